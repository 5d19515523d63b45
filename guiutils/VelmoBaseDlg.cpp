#include "guiutils/VelmoBaseDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/SkinSource.h"
#include "runtime/Log.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include <map>
#include <mutex>
#include <thread>

namespace {

// The per-thread filter that gives a double click on a caption icon to its dialog, before an open
// menu or anything else takes it.
class CaptionDoubleClickFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const QPoint g = me->globalPosition().toPoint();
        win::ui::Window* w = win::ui::Window::WindowFromPoint(POINT{g.x(), g.y()});
        if (!w)
            return false;
        const POINT client = w->ScreenToClient(POINT{g.x(), g.y()});
        const LPARAM at = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
        if (w->SendMessage(WM_CAPTION_HITTEST, 0, at) != kCapIcon)
            return false;
        win::ui::EndMenu();
        w->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        return true;
    }
};

// One record per GUI thread: the filter and how many dialogs of the thread use it.
struct CMouseHookNode {
    std::thread::id threadId;
    std::unique_ptr<CaptionDoubleClickFilter> hook;
    int useCount = 0;
    ~CMouseHookNode()
    {
        if (hook && qApp)
            qApp->removeEventFilter(hook.get());
    }
};

std::mutex g_hookLock;
std::map<std::thread::id, std::unique_ptr<CMouseHookNode>> g_hooks;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CVelmoBaseDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CVelmoBaseDlg::OnCreate)
ON_MESSAGE(WM_SHOWWINDOW, &CVelmoBaseDlg::OnShowWindow)
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_NCPAINT, &CVelmoBaseDlg::OnNcPaint)
ON_MESSAGE(WM_ACTIVATE, &CVelmoBaseDlg::OnActivate)
ON_MESSAGE(WM_NCACTIVATE, &CVelmoBaseDlg::OnNcActivate)
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SIZE()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_MOVE, &CVelmoBaseDlg::OnMove)
ON_MESSAGE(WM_CAPTION_HITTEST, &CVelmoBaseDlg::OnCaptionHitTest)
ON_MESSAGE(WM_HELP, &CVelmoBaseDlg::OnHelp)
ON_MESSAGE(WM_DISPLAYCHANGE, &CVelmoBaseDlg::OnDisplayChange)
ON_MESSAGE(WM_KEYDOWN, &CVelmoBaseDlg::OnKeyDown)
ON_MESSAGE(WM_SETICON, &CVelmoBaseDlg::OnSetIcon)
ON_MESSAGE(WM_GETICON, &CVelmoBaseDlg::OnGetIcon)
ON_MESSAGE(WM_TIMER, &CVelmoBaseDlg::OnTimerMsg)
ON_MESSAGE(WM_NCDESTROY, &CVelmoBaseDlg::OnNcDestroy)
END_MESSAGE_MAP()

CVelmoBaseDlg::CVelmoBaseDlg(UINT /*templateId*/, win::ui::Window* parent) : win::ui::Dialog(parent)
{
    LoadImageDlgEx();
    InitCaptionButtons();
    AddThreadMouseHook();
    SetNonClientInsets(QMargins(m_nFrameWidth, 5, m_nFrameWidth, m_nFrameHeight));
    ModifyStyle(0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
}

CVelmoBaseDlg::~CVelmoBaseDlg()
{
    try {
        for (auto& b : m_Buttons)
            b.reset();
        if (win::ui::IsMenu(m_hSysMenu))
            win::ui::DestroyMenu(m_hSysMenu);
        m_hSysMenu = nullptr;
        m_SmallIcon = QImage();
        m_BigIcon = QImage();
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("guts", u"DialogEx", LOG_EXCEPTION), u"CDialogEx::~CDialogEx()");
    }
    RemoveThreadMouseHook();
    if (GetCapture() == this)
        ReleaseCapture();
    DeleteObject(m_hActivePattern);
    DeleteObject(m_hInactivePattern);
}

void CVelmoBaseDlg::LoadImageDlgEx()
{
    try {
        EnsureSkinPictures();
        const QImage icon = LoadSkinPicture(IDR_MAINFRAME_ICON, SkinKind::Icon);
        if (!icon.isNull()) {
            m_BigIcon = icon.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_SmallIcon = icon.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("guts", u"DialogEx", LOG_EXCEPTION), u"CDialogEx::LoadImageDlgEx");
    }
}

void CVelmoBaseDlg::InitCaptionButtons()
{
    static constexpr UINT kStrips[kBtnCount] = {2005, 2006, 2007, 2002, 2008, 2365, 2366};
    for (int i = 0; i < kBtnCount; ++i)
        m_Buttons[static_cast<size_t>(i)] = std::make_unique<CSystemButton>(nullptr, kStrips[i], false);
    m_ActiveCaption.LoadPngResource(nullptr, 2209);
    m_InactiveCaption.LoadPngResource(nullptr, 2212);
    m_hActivePattern = MakePatternBitmap(m_ActiveCaption);
    m_hInactivePattern = MakePatternBitmap(m_InactiveCaption);
}

void CVelmoBaseDlg::AddThreadMouseHook()
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    auto& node = g_hooks[std::this_thread::get_id()];
    if (node) {
        ++node->useCount;
        return;
    }
    node = std::make_unique<CMouseHookNode>();
    node->threadId = std::this_thread::get_id();
    node->useCount = 1;
    node->hook = std::make_unique<CaptionDoubleClickFilter>();
    if (qApp)
        qApp->installEventFilter(node->hook.get());
}

void CVelmoBaseDlg::RemoveThreadMouseHook()
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    auto it = g_hooks.find(std::this_thread::get_id());
    if (it != g_hooks.end() && --it->second->useCount == 0)
        g_hooks.erase(it);
}

LRESULT CVelmoBaseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    ++m_nMessageDepth;
    LRESULT r = 0;
    try {
        r = win::ui::Dialog::WindowProc(message, wParam, lParam);
    } catch (...) {
        --m_nMessageDepth;
        throw;
    }
    if (--m_nMessageDepth == 0) {
        // The window is gone and no message of it is running any more: the object goes once the
        // current event has ended.
        m_nMessageDepth = -1;
        deleteLater();
    }
    return r;
}

LRESULT CVelmoBaseDlg::OnNcDestroy(WPARAM, LPARAM)
{
    if (m_bAutoDelete)
        --m_nMessageDepth;
    return 0;
}

BOOL CVelmoBaseDlg::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    return TRUE;
}

LRESULT CVelmoBaseDlg::OnCreate(WPARAM, LPARAM)
{
    SetNonClientInsets(QMargins(m_nFrameWidth, 5, m_nFrameWidth, m_nFrameHeight));
    if (!m_BigIcon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(m_BigIcon)));
    m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    m_dwCreationStyle = GetStyle();
    m_bSysMenuAllowed = (m_dwCreationStyle & WS_SYSMENU) ? TRUE : FALSE;
    SetSizingBorder((m_dwCreationStyle & WS_THICKFRAME) ? m_nFrameWidth : 0);
    auto enable = [](CSystemButton& b, bool on) {
        b.SetEnabled(true);
        b.SetState(on ? 0 : 3);
        b.SetEnabled(on);
    };
    enable(*m_Buttons[kBtnMaximize], (m_dwCreationStyle & WS_MAXIMIZEBOX) != 0);
    enable(*m_Buttons[kBtnRestore], (m_dwCreationStyle & WS_MAXIMIZEBOX) != 0);
    enable(*m_Buttons[kBtnMinimize], (m_dwCreationStyle & WS_MINIMIZEBOX) != 0);
    enable(*m_Buttons[kBtnClose], m_bCloseEnabled);
    // The copy of the system menu, item by item.
    win::ui::HMENU system = win::ui::CreateSystemMenu();
    win::ui::HMENU copy = win::ui::CreatePopupMenu();
    for (const win::ui::MenuItem& item : system->items)
        win::ui::AppendMenuW(copy, item.flags, item.id, item.text.substr(0, 100));
    win::ui::DestroyMenu(system);
    if (win::ui::IsMenu(m_hSysMenu))
        win::ui::DestroyMenu(m_hSysMenu);
    m_hSysMenu = copy;
    return 0;
}

void CVelmoBaseDlg::OnCancel()
{
    try {
        if (IsModalRunning())
            EndDialog(win::ui::IDCANCEL);
        else
            DestroyWindow();
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("guts", u"DialogEx", LOG_EXCEPTION), u"CDialogEx::OnCancel()");
    }
}

void CVelmoBaseDlg::OnTimer(UINT_PTR id)
{
    if (id == IDT_CAPTION_SYSMENU) {
        KillTimer(IDT_CAPTION_SYSMENU);
        RECT body;
        GetBodyRect(&body);
        const POINT at = ClientToScreen(POINT{body.left, body.top});
        TrackSystemMenu(at.x, at.y);
    }
}

LRESULT CVelmoBaseDlg::OnTimerMsg(WPARAM id, LPARAM)
{
    OnTimer(static_cast<UINT_PTR>(id));
    return 0;
}

void CVelmoBaseDlg::GetBodyRect(RECT* rect) const
{
    *rect = GetClientRect();
    rect->top += 26;
}

RECT CVelmoBaseDlg::WindowRectLocal() const { return RECT{0, 0, width(), height()}; }

RECT CVelmoBaseDlg::GetCaptionButtonRect(const RECT& r, int which) const
{
    auto w = [this](CaptionButton b) { return m_Buttons[b]->GetWidth(); };
    const int h = m_Buttons[kBtnClose]->GetHeight();
    const int top = r.top + (31 - h) / 2;
    int left = r.right - 5 - w(kBtnClose) - 6 + (IsMaximized() ? 0 : 4);
    int width = w(kBtnClose);
    if (which >= 1) {
        left -= w(kBtnMaximize) + 2;
        width = w(kBtnMaximize);
    }
    if (which >= 3) {
        left -= w(kBtnMinimize) + 2;
        width = w(kBtnMinimize);
    }
    if (which == 4) {
        left -= w(kBtnHelp) + 2;
        width = w(kBtnHelp);
    }
    if (which == 5) {
        if (m_bHelpShown)
            left -= w(kBtnHelp) + 2;
        left -= w(kBtnPin) + 2;
        width = w(kBtnPin);
    }
    return RECT{left, top, left + width, top + h};
}

int CVelmoBaseDlg::HitTestCaption(POINT client) const
{
    const POINT p = ClientToScreen(client);
    const RECT r = GetWindowRect();
    const DWORD style = GetStyle();
    auto in = [&p](const RECT& rc) { return PtInRect(&rc, p.x, p.y); };
    if (p.x >= r.left && p.x < r.left + 26 && p.y >= r.top && p.y < r.top + 33 && m_bSysMenuAllowed)
        return kCapIcon;
    if (in(GetCaptionButtonRect(r, kBtnClose)))
        return kCapClose;
    if (m_bHelpShown && in(GetCaptionButtonRect(r, kBtnHelp)))
        return kCapHelp;
    if (m_bPinShown && in(GetCaptionButtonRect(r, kBtnPin)))
        return (GetExStyle() & WS_EX_TOPMOST) ? kCapUnpin : kCapPin;
    if (in(GetCaptionButtonRect(r, kBtnMaximize)) && (style & WS_MAXIMIZEBOX))
        return kCapMaximize;
    if (in(GetCaptionButtonRect(r, kBtnMinimize)) && m_bMinimizeAllowed && (style & WS_MINIMIZEBOX))
        return kCapMinimize;
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.top + 33)
        return kCapCaption;
    const RECT c = GetClientRect();
    const POINT origin = ClientToScreen(POINT{0, 0});
    const RECT clientScreen{origin.x, origin.y, origin.x + c.right, origin.y + c.bottom};
    if (in(clientScreen))
        return kCapClient;
    if (in(r))
        return kCapFrame;
    return kCapNowhere;
}

CSystemButton* CVelmoBaseDlg::ButtonOfHit(int hit)
{
    switch (hit) {
    case kCapClose:
        return m_Buttons[kBtnClose].get();
    case kCapMaximize:
        return m_Buttons[IsMaximized() ? kBtnRestore : kBtnMaximize].get();
    case kCapMinimize:
        return m_Buttons[kBtnMinimize].get();
    case kCapHelp:
        return m_Buttons[kBtnHelp].get();
    case kCapPin:
        return m_Buttons[kBtnPin].get();
    case kCapUnpin:
        return m_Buttons[kBtnUnpin].get();
    default:
        return nullptr;
    }
}

void CVelmoBaseDlg::ReleaseOwnCapture()
{
    if (GetCapture() == this)
        ReleaseCapture();
    m_bCaptured = FALSE;
}

void CVelmoBaseDlg::ResetCaptionButtons()
{
    for (int i = 0; i < kBtnCount; ++i) {
        CSystemButton& b = *m_Buttons[static_cast<size_t>(i)];
        if (!b.IsEnabled())
            continue;
        if ((i == kBtnHelp || i == kBtnRestore) && b.GetState() == 3)
            continue;
        b.SetState(0);
    }
}

void CVelmoBaseDlg::OnMouseMove(UINT, POINT pt)
{
    const int hit = HitTestCaption(pt);
    if (!m_bClosing && hit != kCapClient && GetCapture() != this) {
        SetCapture();
        m_bCaptured = TRUE;
    }
    const POINT screen = ClientToScreen(pt);
    if (CSystemButton* button = ButtonOfHit(hit)) {
        std::u16string tip;
        switch (hit) {
        case kCapMinimize:
            tip = Tr(u"Minimize");
            break;
        case kCapMaximize:
            tip = IsMaximized() ? Tr(u"Restore Down") : Tr(u"Maximize");
            break;
        case kCapClose:
            tip = Tr(u"Close");
            break;
        case kCapHelp:
            tip = Tr(u"Help");
            break;
        case kCapPin:
            tip = Tr(u"Pin");
            break;
        case kCapUnpin:
            tip = Tr(u"Unpin");
            break;
        default:
            break;
        }
        if (button->GetState() == 0 && button->IsEnabled() && !m_bButtonHeld)
            button->SetState(1);
        // The button's rect in client coordinates.
        const RECT w = GetCaptionButtonRect(GetWindowRect(), hit == kCapClose     ? kBtnClose
                                                             : hit == kCapMaximize ? kBtnMaximize
                                                             : hit == kCapMinimize ? kBtnMinimize
                                                             : hit == kCapHelp     ? kBtnHelp
                                                                                   : kBtnPin);
        const POINT tl = ScreenToClient(POINT{w.left, w.top});
        const RECT local{tl.x, tl.y, tl.x + RectWidth(w), tl.y + RectHeight(w)};
        m_ToolTip.HoverTool(this, local, tip, pt);
    } else {
        m_ToolTip.LeaveTool();
    }
    if (m_bCaptured && !m_bButtonHeld) {
        RECT body;
        GetBodyRect(&body);
        if (WindowFromPoint(screen) != this || pt.y < 3 || (!ButtonOfHit(hit) && !PtInRect(&body, pt.x, pt.y)))
            ReleaseOwnCapture();
    }
    PaintFrame();
}

void CVelmoBaseDlg::OnLButtonDown(UINT, POINT pt)
{
    ReleaseOwnCapture();
    const int hit = HitTestCaption(pt);
    const POINT screen = ClientToScreen(pt);
    if (hit == kCapCaption) {
        // The window system drags the window: one request, nothing when the window is gone.
        if (!IsMaximized() && !IsDestroyed())
            SendMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
                        MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    } else if (hit == kCapIcon) {
        RECT body;
        GetBodyRect(&body);
        const POINT at = ClientToScreen(POINT{body.left, body.top});
        TrackSystemMenu(at.x, at.y);
    } else if (CSystemButton* button = ButtonOfHit(hit)) {
        if (button->IsEnabled()) {
            button->SetState(2);
            SetCapture();
            m_bButtonHeld = TRUE;
        }
    }
    PaintFrame();
}

void CVelmoBaseDlg::OnLButtonUp(UINT, POINT pt)
{
    m_bButtonHeld = FALSE;
    if (GetCapture() == this)
        ReleaseCapture();
    m_bCaptured = FALSE;
    const int hit = HitTestCaption(pt);
    CSystemButton* button = ButtonOfHit(hit);
    const bool pressed = button && button->GetState() == 2;
    switch (hit) {
    case kCapMinimize:
        if (pressed)
            SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case kCapMaximize:
        if (pressed && button->IsEnabled())
            SendMessage(WM_SYSCOMMAND, IsMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
        break;
    case kCapClose:
        if (pressed) {
            button->SetState(0);
            PaintFrame();
            setFocus();
            SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        break;
    case kCapHelp:
        if (pressed) {
            if (!m_bHelpSuppressed)
                OpenHelpTopic(GetHelpTopic());
            m_bHelpSuppressed = FALSE;
        }
        break;
    case kCapPin:
        ModifyStyleEx(0, WS_EX_TOPMOST);
        break;
    case kCapUnpin:
        ModifyStyleEx(WS_EX_TOPMOST, 0);
        break;
    default:
        break;
    }
    if (IsDestroyed())
        return;
    PaintFrame();
    ResetCaptionButtons();
}

void CVelmoBaseDlg::OnLButtonDblClk(UINT, POINT pt)
{
    ReleaseOwnCapture();
    const int hit = HitTestCaption(pt);
    if (hit == kCapCaption && (GetStyle() & WS_MAXIMIZEBOX)) {
        SendMessage(WM_SYSCOMMAND, IsMaximized() ? SC_RESTORE : SC_MAXIMIZE, 0);
    } else if (hit == kCapIcon && m_bCloseEnabled) {
        KillTimer(IDT_CAPTION_SYSMENU);
        SendMessage(WM_CLOSE, 0, 0);
        m_bClosing = TRUE;
    }
}

void CVelmoBaseDlg::OnRButtonUp(UINT, POINT pt)
{
    ReleaseOwnCapture();
    if (HitTestCaption(pt) == kCapCaption) {
        const POINT at = ClientToScreen(pt);
        TrackSystemMenu(at.x, at.y);
    }
}

void CVelmoBaseDlg::UpdateSystemMenu()
{
    if (!win::ui::IsMenu(m_hSysMenu))
        return;
    const DWORD style = GetStyle();
    const bool maximized = IsMaximized(), minimized = IsMinimized();
    auto set = [this](UINT id, bool greyed) {
        win::ui::EnableMenuItem(m_hSysMenu, id, greyed ? (win::ui::MF_GRAYED | win::ui::MF_DISABLED) : win::ui::MF_ENABLED);
    };
    set(SC_MINIMIZE, minimized || !(style & WS_MINIMIZEBOX));
    set(SC_MAXIMIZE, maximized || !(style & WS_MAXIMIZEBOX));
    // Restore is the one useful item of a maximized or minimized window.
    set(SC_RESTORE, !(maximized || minimized));
    set(SC_MOVE, maximized || minimized);
    set(SC_SIZE, maximized || minimized || !(style & WS_THICKFRAME));
    set(SC_CLOSE, !m_bCloseEnabled);
}

void CVelmoBaseDlg::TrackSystemMenu(int x, int y)
{
    if (!m_bSysMenuAllowed || !win::ui::IsMenu(m_hSysMenu))
        return;
    UpdateSystemMenu();
    raise();
    activateWindow();
    const UINT_PTR cmd =
        win::ui::TrackPopupMenu(m_hSysMenu, win::ui::TPM_RETURNCMD | win::ui::TPM_RIGHTBUTTON, x, y, this);
    switch (cmd) {
    case SC_SIZE:
    case SC_MOVE:
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_CLOSE:
    case SC_RESTORE:
        if (!IsDestroyed())
            SendMessage(WM_SYSCOMMAND, cmd, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        break;
    default:
        break;
    }
}

LRESULT CVelmoBaseDlg::OnNcHitTest(POINT screen)
{
    const LRESULT hit = win::ui::Dialog::DefWindowProc(WM_NCHITTEST, 0,
                                                       MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    if (hit == HTBORDER && (m_dwCreationStyle & WS_THICKFRAME) && screen.y < GetWindowRect().top + 5)
        return HTTOP;
    return hit;
}

void CVelmoBaseDlg::SetCaption(const std::u16string& text)
{
    SetWindowText(text);
    const int w = m_Buttons[kBtnClose]->GetWidth();
    const RECT title{6, 9, width() + (IsMaximized() ? 0 : 4) - 4 * w - 5 - 12, 20};
    // Window coordinates into client ones.
    RECT r = title;
    OffsetRect(&r, -NonClientInsets().left(), -NonClientInsets().top());
    InvalidateRect(&r);
}

bool CentreInWorkArea(QWidget& window)
{
    QScreen* screen = QGuiApplication::screenAt(window.geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect work = screen->availableGeometry();
    window.move(work.left() + (work.width() - window.width()) / 2, work.top() + (work.height() - window.height()) / 2);
    return true;
}

bool CVelmoBaseDlg::CentreInWorkArea() { return ::CentreInWorkArea(*this); }

void CVelmoBaseDlg::CenterOnMonitor()
{
    if (CentreInWorkArea())
        show();
}

RECT CVelmoBaseDlg::MaximizedPlacement(const RECT& work, int rightInset)
{
    RECT r{work.left - 3, work.top - 3, work.right + 3, work.bottom + 3};
    if (rightInset != 0)
        r.right = work.right - rightInset;
    return r;
}

void CVelmoBaseDlg::OnSize(UINT kind, int, int)
{
    if (kind == SIZE_RESTORED)
        Notify(new CEvtDlgEx_Restored);
    else if (kind == SIZE_MINIMIZED)
        Notify(new CEvtDlgEx_Minimized);
    else if (kind == SIZE_MAXIMIZED)
        Notify(new CEvtDlgEx_Maximized);
    if (kind == SIZE_MAXIMIZED && isWindow()) {
        QScreen* screen = QGuiApplication::screenAt(geometry().center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect a = screen->availableGeometry();
            const RECT r = MaximizedPlacement(RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()},
                                              m_nRightInset);
            const QRect target(r.left, r.top, RectWidth(r), RectHeight(r));
            if (geometry() != target)
                setGeometry(target);
        }
    }
}

LRESULT CVelmoBaseDlg::OnMove(WPARAM, LPARAM)
{
    // Children with scroll bars redraw their frames so that skinned scroll bars follow.
    for (QObject* child : children())
        if (auto* w = dynamic_cast<win::ui::Window*>(child); w && (w->GetStyle() & (WS_VSCROLL | WS_HSCROLL)))
            w->Invalidate();
    return 0;
}

LRESULT CVelmoBaseDlg::OnShowWindow(WPARAM show, LPARAM)
{
    if (show)
        Notify(new CEvtDlgEx_Show);
    else
        Notify(new CEvtDlgEx_Hide);
    return 0;
}

LRESULT CVelmoBaseDlg::OnCaptionHitTest(WPARAM, LPARAM point)
{
    return HitTestCaption(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
}

LRESULT CVelmoBaseDlg::OnHelp(WPARAM, LPARAM)
{
    OpenHelpTopic(GetHelpTopic());
    return 0;
}

LRESULT CVelmoBaseDlg::OnKeyDown(WPARAM key, LPARAM)
{
    if (key == 0x70) // F1
        SendMessage(WM_HELP, 0, 0);
    return 0;
}

LRESULT CVelmoBaseDlg::OnDisplayChange(WPARAM, LPARAM)
{
    CMemDcAuto::ReplaceSharedBuffer();
    return 0;
}

LRESULT CVelmoBaseDlg::OnSetIcon(WPARAM kind, LPARAM icon)
{
    // lParam: a QImage owned by the caller.
    const QImage* image = reinterpret_cast<const QImage*>(icon);
    if (kind == ICON_SMALL)
        m_SmallIcon = image ? *image : QImage();
    else
        m_BigIcon = image ? *image : QImage();
    return 0;
}

LRESULT CVelmoBaseDlg::OnGetIcon(WPARAM kind, LPARAM)
{
    const QImage& image = kind == ICON_SMALL ? m_SmallIcon : m_BigIcon;
    return image.isNull() ? 0 : reinterpret_cast<LRESULT>(&image);
}

LRESULT CVelmoBaseDlg::OnActivate(WPARAM state, LPARAM) { return OnNcActivate(state != WA_INACTIVE, 0); }

LRESULT CVelmoBaseDlg::OnNcActivate(WPARAM active, LPARAM)
{
    m_bActive = active ? TRUE : FALSE;
    if (!IsDestroyed())
        Invalidate();
    return TRUE;
}
