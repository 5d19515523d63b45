#include "guidlgs/DesktopViewDlg.h"

#include "guidlgs/ScrollDesktopDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MenuXP.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/win/Format.h"
#include "render/VCRenderIfaces.h"
#include "render/VideoCallState.h"
#include "runtime/Log.h"
#include "vcall/ui/RenderWnd.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

using namespace win::ui;
using RenderEngine::IRenderMgr;

namespace {

#define DVD_LOG(level) LOG_SITE_NAMED("gdgs", u"DesktopViewDlg", level)

constexpr COLORREF kStripFill = 0x313131, kStripFrame = 0x666666, kDesktopViewWhite = 0xFFFFFF;
constexpr int kCellHeight = 20;

using i18n::Tr;

// The mode icons of the menu, shared by every viewer: the menu's picture map keeps their address.
void RegisterMenuIcons()
{
    static BitmapCore icons;
    static const bool loaded = [] {
        EnsureSkinPictures();
        icons.LoadPngResource(nullptr, CDesktopViewDlg::kMenuIcons);
        return true;
    }();
    (void)loaded;
    MenuImageMap()[CDesktopViewDlg::ID_ACTUAL_SIZE] = CImgDescXP{&icons, 1};
    MenuImageMap()[CDesktopViewDlg::ID_FIT_TO_SIZE] = CImgDescXP{&icons, 0};
    MenuImageMap()[CDesktopViewDlg::ID_FULL_SCREEN] = CImgDescXP{&icons, 2};
}

WPARAM DesktopViewVirtualKey(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Escape: return VK_ESCAPE;
    default: return 0;
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CDesktopViewDlg, CVelmoBaseDlg)
ON_COMMAND(CDesktopViewDlg::ID_ACTUAL_SIZE, &CDesktopViewDlg::OnActualSize)
ON_COMMAND(CDesktopViewDlg::ID_ACTUAL_SIZE_KEY, &CDesktopViewDlg::OnActualSize)
ON_COMMAND(CDesktopViewDlg::ID_FIT_TO_SIZE, &CDesktopViewDlg::OnFitToSize)
ON_COMMAND(CDesktopViewDlg::ID_FIT_TO_SIZE_KEY, &CDesktopViewDlg::OnFitToSize)
ON_COMMAND(CDesktopViewDlg::ID_FULL_SCREEN, &CDesktopViewDlg::OnFullScreen)
ON_COMMAND(CDesktopViewDlg::ID_FULL_SCREEN_KEY, &CDesktopViewDlg::OnFullScreen)
ON_COMMAND(CDesktopViewDlg::kModeButtonId, &CDesktopViewDlg::OnModeMenu)
ON_MESSAGE(WM_CLOSE, &CDesktopViewDlg::OnClose)
ON_MESSAGE(WM_DSKVIEW_SHOW_UI, &CDesktopViewDlg::OnShowOverlay)
ON_MESSAGE(WM_DESTROY, &CDesktopViewDlg::OnDestroyMsg)
ON_WM_SIZE()
END_MESSAGE_MAP()

CDesktopViewDlg::CDesktopViewDlg(ComPtr<IRenderMgr> mgr) : CVelmoBaseDlg(IDD, nullptr), m_pRenderMgr(std::move(mgr))
{
    // Minimize only: no maximize box, no sizing frame.
    ModifyStyle(WS_MAXIMIZEBOX | WS_THICKFRAME, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_POPUP);
    m_bHelpShown = FALSE;
    RegisterMenuIcons();
    EnsureSkinPictures();
    m_ModeIcons.LoadPngResource(nullptr, kModeIcons);
}

CDesktopViewDlg::~CDesktopViewDlg()
{
    Unregister();
    if (!IsDestroyed() && m_bCreated)
        DestroyWindow();
    m_pScroll.reset();
}

bool CDesktopViewDlg::Create(Window*)
{
    if (IsWindow())
        return true;
    if (!m_pRenderMgr)
        m_pRenderMgr = CScrollDesktopDlg::ProcessRenderMgr();
    m_bCreated = CreateModeless() != FALSE;
    return m_bCreated;
}

void CDesktopViewDlg::Destroy()
{
    if (IsWindow())
        DestroyWindow();
}

void CDesktopViewDlg::Place(const RECT& screen)
{
    setGeometry(screen.left, screen.top, RectWidth(screen), RectHeight(screen));
}

std::u16string CDesktopViewDlg::GetTitle() const { return win::FormatW(Tr(u"%s's Desktop").c_str(), m_sSharerName.c_str()); }

std::u16string CDesktopViewDlg::ModeText(DesktopViewMode mode)
{
    switch (mode) {
    case DVM_FIT_TO_SIZE: return Tr(u"Fit to size");
    case DVM_ACTUAL_SIZE: return Tr(u"Actual size");
    default: return Tr(u"Full screen");
    }
}

BOOL CDesktopViewDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_bFullScreen = false;
    m_nMode = DVM_ACTUAL_SIZE;
    m_ModeBtn.Create(u"", kModeButtonStrip, this, kModeButtonId, 0, 0, 0);
    m_ModeBtn.m_bEnterClicks = false;
    m_ModeBtn.installEventFilter(this);

    m_pScroll = std::make_unique<CScrollDesktopDlg>(this, m_pRenderMgr);
    if (VelmoUI::CRenderWnd* render = m_pScroll->GetRenderChild())
        render->installEventFilter(this);
    m_pScroll->installEventFilter(this);

    show();
    showMaximized();
    PlaceScrollChild();
    raise();
    activateWindow();
    UpdateLayout();
    return TRUE;
}

void CDesktopViewDlg::UpdateLayout()
{
    if (IsDestroyed())
        return;
    SetCaption(GetTitle());
    GdiTFont font(u"Arial", 14, 1);
    int widest = 0;
    HDC screen = win::ui::GetDC(nullptr);
    for (DesktopViewMode mode : {DVM_FULL_SCREEN, DVM_ACTUAL_SIZE, DVM_FIT_TO_SIZE}) {
        const std::u16string text = ModeText(mode);
        widest = std::max<int>(widest, CDCEx(screen).MeasureText(text.c_str(), int(text.size()), font).cx);
    }
    win::ui::ReleaseDC(nullptr, screen);
    m_nWidestText = widest;
    // Children sit in the window's coordinates, after the frame.
    m_ModeBtn.MoveTo(std::max(widest + kButtonGap, kMinButtonX) + NonClientInsets().left(), NonClientInsets().top());
    m_ModeBtn.ApplyRect();
}

void CDesktopViewDlg::OnLangChanged()
{
    UpdateLayout();
    Invalidate();
    PaintFrame();
}

void CDesktopViewDlg::PlaceScrollChild()
{
    if (!m_pScroll || m_pScroll->IsDestroyed())
        return;
    RECT body;
    GetBodyRect(&body);
    m_pScroll->setGeometry(body.left, body.top, RectWidth(body), RectHeight(body));
    m_pScroll->show();
}

void CDesktopViewDlg::GetBodyRect(RECT* rect) const
{
    if (m_bFullScreen)
        *rect = GetClientRect();
    else
        CVelmoBaseDlg::GetBodyRect(rect);
}

RECT CDesktopViewDlg::GetModeStripRect() const
{
    const int top = NonClientInsets().top();
    return RECT{kStripLeft, top - 1, GetModeButtonRight() + 6, top + 22};
}

int CDesktopViewDlg::GetModeButtonRight() const { return m_ModeBtn.GetRect().right - NonClientInsets().left(); }

void CDesktopViewDlg::RepaintModeStrip()
{
    RECT strip = GetModeStripRect();
    OffsetRect(&strip, -NonClientInsets().left(), -NonClientInsets().top());
    InvalidateRect(&strip);
}

void CDesktopViewDlg::DrawCaption(HDC dc, const RECT& window)
{
    if (!m_bFullScreen)
        CVelmoBaseDlg::DrawCaption(dc, window);
}

void CDesktopViewDlg::DrawBorder(HDC dc, const RECT& outer, const RECT& body)
{
    if (!m_bFullScreen)
        CVelmoBaseDlg::DrawBorder(dc, outer, body);
}

void CDesktopViewDlg::DrawBodyBackground(HDC dc, const RECT& rect)
{
    if (!m_bFullScreen)
        CVelmoBaseDlg::DrawBodyBackground(dc, rect);
}

void CDesktopViewDlg::DrawBackground(HDC dc, const RECT& rect)
{
    CVelmoBaseDlg::DrawBackground(dc, rect);
    CDCEx out(dc);
    const RECT strip = GetModeStripRect();
    out.FillSolidRect(kStripFill, strip);
    out.FrameRect(GdiTPen(kStripFrame, 1), strip);
    GdiTFont font(u"Arial", 11, 1);
    const RECT text{kModeTextLeft, 6, kModeTextLeft + m_nWidestText, 27};
    out.DrawText(ModeText(m_nMode), font, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX, kDesktopViewWhite);
    if (!m_ModeIcons.IsEmpty()) {
        const int cell = m_ModeIcons.GetWidth() / 3;
        m_ModeIcons.DrawPart(dc, 64, 6, cell, kCellHeight, cell * int(m_nMode), 0, cell, kCellHeight);
    }
}

void CDesktopViewDlg::DrawCaptionText(HDC dc, const RECT&)
{
    const std::u16string title = GetTitle();
    GdiTFont font(u"Arial", 14, 1);
    CDCEx out(dc);
    const int w = out.MeasureText(title.c_str(), int(title.size()), font).cx + 30;
    const RECT caption = WindowRectLocal();
    const int left = caption.left + (RectWidth(caption) - w) / 2;
    out.DrawText(title, font, RECT{left, 4, left + w, 30},
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS, kDesktopViewWhite);
}

void CDesktopViewDlg::ShowViewMode(DesktopViewMode mode)
{
    m_nMode = mode;
    Invalidate();
    PaintFrame();
}

void CDesktopViewDlg::SwitchTo(DesktopViewMode mode)
{
    if (!m_pScroll || m_pScroll->IsDestroyed())
        return;
    mode == DVM_FIT_TO_SIZE ? m_pScroll->FitToSize() : m_pScroll->ActualSize();
    m_nMode = mode;
    RepaintModeStrip();
}

void CDesktopViewDlg::OnFitToSize() { SwitchTo(DVM_FIT_TO_SIZE); }

void CDesktopViewDlg::OnActualSize() { SwitchTo(DVM_ACTUAL_SIZE); }

void CDesktopViewDlg::OnFullScreen()
{
    if (!m_pScroll || m_pScroll->IsDestroyed())
        return;
    m_pScroll->FitToSize();
    m_bFullScreen = true;
    // Over the whole desktop, on top, without the skinned frame.
    const QMargins none;
    SetNonClientInsets(none);
    ModifyStyleEx(0, WS_EX_TOPMOST);
    // The desktop window's rectangle: the primary screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, 1024, 768));
    setWindowState(Qt::WindowFullScreen);
    show();
    m_ModeBtn.hide();
    m_nMode = DVM_FULL_SCREEN;
    PlaceScrollChild();
    PostMessage(WM_DSKVIEW_SHOW_UI, RenderEngine::IUIObj::uiSharingExitMsg, 0);
}

void CDesktopViewDlg::LeaveFullScreen()
{
    m_bFullScreen = false;
    SetNonClientInsets(QMargins(m_nFrameWidth, 5, m_nFrameWidth, m_nFrameHeight));
    ModifyStyleEx(WS_EX_TOPMOST, 0);
    // Back on the primary screen's work area, maximized as it opened.
    setWindowState(Qt::WindowMaximized);
    show();
    m_ModeBtn.show();
    PlaceScrollChild();
    OnFitToSize();
    Invalidate();
    PaintFrame();
}

void CDesktopViewDlg::OnModeMenu()
{
    HMENU menu = LoadMenuFromTable({{MF_POPUP, 0, u"DS_SCREEN_MODE",
                                     {{MF_STRING, ID_ACTUAL_SIZE, u"Actual size", {}},
                                      {MF_STRING, ID_FIT_TO_SIZE, u"Fit to size", {}},
                                      {MF_STRING, ID_FULL_SCREEN, u"Full screen", {}}}}});
    HMENU popup = GetSubMenu(menu, 0);
    if (!popup) {
        DestroyMenu(menu);
        return;
    }
    for (UINT id : {ID_ACTUAL_SIZE, ID_FIT_TO_SIZE, ID_FULL_SCREEN})
        ModifyMenuW(popup, id, MF_BYCOMMAND | MF_STRING, id,
                    ModeText(id == ID_ACTUAL_SIZE ? DVM_ACTUAL_SIZE : id == ID_FIT_TO_SIZE ? DVM_FIT_TO_SIZE : DVM_FULL_SCREEN));
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(popup);
    const RECT button = m_ModeBtn.GetRect();
    xp.SetFixedWidth(GetModeButtonRight() - 73);
    const POINT corner = ClientToScreen(POINT{GetModeButtonRight(), button.bottom - NonClientInsets().top()});
    xp.TrackPopup(this, corner.x, corner.y, corner.x, corner.y, TPM_RIGHTALIGN);
    xp.Detach();
    DestroyMenu(menu);
}

bool CDesktopViewDlg::PreTranslateKey(WPARAM key)
{
    if (key == VK_RETURN || key == VK_SPACE)
        return true;
    if (key == VK_ESCAPE && m_bFullScreen) {
        LeaveFullScreen();
        return true;
    }
    return false;
}

bool CDesktopViewDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const WPARAM key = DesktopViewVirtualKey(*static_cast<QKeyEvent*>(event));
        if (key && PreTranslateKey(key))
            return true;
    }
    return CVelmoBaseDlg::eventFilter(watched, event);
}

void CDesktopViewDlg::keyPressEvent(QKeyEvent* e)
{
    const WPARAM key = DesktopViewVirtualKey(*e);
    if (key && PreTranslateKey(key))
        return;
    CVelmoBaseDlg::keyPressEvent(e);
}

LRESULT CDesktopViewDlg::OnShowOverlay(WPARAM type, LPARAM)
{
    // The participant's reference travels with the message and goes with it.
    const std::shared_ptr<CObjPtr<CVCUser>> participant = win::CurrentPayloadAs<CObjPtr<CVCUser>>();
    try {
        if (m_pRenderMgr) {
            RenderEngine::UIRecord record;
            record.first = participant ? *participant : CObjPtr<CVCUser>();
            record.type = static_cast<int32_t>(type);
            record.time = kOverlayTime;
            m_pRenderMgr->AddUI(&record);
        }
    } catch (...) {
        LogWrite(DVD_LOG(LOG_EXCEPTION), u"CDesktopViewDlg::OnShowOverlay");
    }
    return 0;
}

void CDesktopViewDlg::OnSize(UINT kind, int cx, int cy)
{
    if (kind == SIZE_MINIMIZED) {
        // The body stops drawing while nothing of it shows.
        if (m_pScroll && !m_pScroll->IsDestroyed())
            m_pScroll->SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
        CVelmoBaseDlg::OnSize(kind, cx, cy);
        return;
    }
    if (kind == SIZE_RESTORED) {
        CVelmoBaseDlg::OnSize(kind, cx, cy);
    } else if (!m_bFullScreen) {
        ModifyStyleEx(WS_EX_TOPMOST, 0);
        CVelmoBaseDlg::OnSize(kind, cx, cy);
    }
    // The body follows every size change and draws again once the window is back from the taskbar.
    PlaceScrollChild();
    if (m_pScroll && !m_pScroll->IsDestroyed()) {
        const RECT client = m_pScroll->GetClientRect();
        m_pScroll->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
    }
}

void CDesktopViewDlg::changeEvent(QEvent* e)
{
    CVelmoBaseDlg::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || IsDestroyed())
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    const RECT client = GetClientRect();
    const LPARAM size = MAKELPARAM(WORD(client.right), WORD(client.bottom));
    if (isMinimized())
        CallProc(WM_SIZE, SIZE_MINIMIZED, size);
    else if (change->oldState() & Qt::WindowMinimized)
        CallProc(WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED, size);
}

LRESULT CDesktopViewDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    if (m_pScroll) {
        if (!m_pScroll->IsDestroyed())
            m_pScroll->DestroyWindow();
        m_pScroll.reset();
    }
    return 0;
}
