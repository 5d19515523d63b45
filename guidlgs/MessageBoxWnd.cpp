#include "guidlgs/MessageBoxWnd.h"

#include "guidlgs/ProxyAuthWnd.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/ui/GuiLoop.h"
#include "runtime/Log.h"
#include "services/GuiTaskQueue.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

constexpr COLORREF kMessageBoxWndBodyColour = RGB(247, 248, 250);
constexpr COLORREF kMessageColour = RGB(68, 75, 87);
constexpr COLORREF kMessageBoxWndWhite = RGB(255, 255, 255);
constexpr COLORREF kMessageBoxWndDisabledButtonText = RGB(137, 145, 156);
constexpr COLORREF kFootnoteLine = RGB(204, 204, 204);
constexpr COLORREF kFootnoteText = RGB(102, 102, 102);
constexpr COLORREF kMessageBoxWndLinkColour = RGB(59, 152, 211);

using i18n::Tr;


// The dialog keys of the box's controls: Escape is the box's cancel wherever the focus is, and Enter
// on a control that is not one of the buttons (they take Enter as their own click) is OK.
LRESULT DialogKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool button)
{
    if (message == WM_KEYDOWN && (wParam == VK_ESCAPE || (wParam == VK_RETURN && !button))) {
        if (win::ui::Window* w = win::ui::Window::FromHandle(hwnd))
            if (win::ui::Window* parent = w->GetParentWindow()) {
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(wParam == VK_ESCAPE ? IDCANCEL : IDOK, 0), 0);
                return 0;
            }
    }
    return win::ui::CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}
LRESULT MessageBoxWndButtonKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DialogKeys(hwnd, message, wParam, lParam, true);
}
LRESULT ControlKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DialogKeys(hwnd, message, wParam, lParam, false);
}

} // namespace

BEGIN_MESSAGE_MAP(CMessageBoxWnd, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CMessageBoxWnd::OnCreate)
ON_COMMAND_RANGE(IDC_MSGBOX_BUTTON1, IDC_MSGBOX_BUTTON3, &CMessageBoxWnd::OnButton)
ON_MESSAGE(WM_CHECKBOX_TOGGLED, &CMessageBoxWnd::OnCheckToggled)
END_MESSAGE_MAP()

CMessageBoxWnd::CMessageBoxWnd(CMessageBoxDlg& box, win::ui::Window* parent)
    : CVelmoBaseDlg(IDD_MESSAGE_BOX, parent), m_box(box), m_nKind(box.GetShownKind())
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_TopBand.LoadPngResource(nullptr, kMsgBoxTopBand);
    m_BottomBand.LoadPngResource(nullptr, kMsgBoxBottomBand);
    m_hTopPattern = MakePatternBitmap(m_TopBand);
    m_hBottomPattern = MakePatternBitmap(m_BottomBand);
    if (box.HasFootnoteIcon())
        m_FootnoteIcon.LoadPngResource(nullptr, kMsgBoxFootnoteIcon);
}

CMessageBoxWnd::~CMessageBoxWnd()
{
    Unregister();
    DeleteObject(m_hTopPattern);
    DeleteObject(m_hBottomPattern);
}

SIZE CMessageBoxWnd::BodySize(const CMessageBoxDlg& box)
{
    const bool footnote = !box.GetFootnote().empty();
    int height = footnote == box.m_bCheckBox ? 200 : 164;
    int width = CMessageBoxDlg::kWidth;
    if (box.m_bLargeBox) {
        width = CMessageBoxDlg::kTallWidth;
        height += CMessageBoxDlg::kTallExtraHeight;
    }
    if (box.m_bCheckBox) {
        width += 50;
        height += 25;
    }
    return SIZE{width, height};
}

int CMessageBoxWnd::Run()
{
    m_box.SetEndHandler([this](int result) { End(result); });
    int result = -1;
    try {
        result = DoModal();
    } catch (...) {
        m_box.SetEndHandler({});
        throw;
    }
    m_box.SetEndHandler({});
    m_box.SetCheckState(m_box.m_bCheckBox ? m_CheckBox.GetState() : 0);
    return result;
}

LRESULT CMessageBoxWnd::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    m_body = BodySize(m_box);
    resize(m_body.cx + 10, m_body.cy + 36);
    // Centred on the work area of the primary screen, then on the screen that holds it.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect work = screen->availableGeometry();
        move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
        if (QScreen* at = QGuiApplication::screenAt(geometry().center()); at && at != screen) {
            work = at->availableGeometry();
            move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
        }
    }
    SetCaption(m_box.GetCaption());
    return 0;
}

BOOL CMessageBoxWnd::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    const std::array<UINT, 3> ids = {IDC_MSGBOX_BUTTON1, IDC_MSGBOX_BUTTON2, IDC_MSGBOX_BUTTON3};
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        CBtnEx& b = m_Buttons[i];
        b.m_strFontFace = u"Arial";
        b.m_nFontStyle = 1;
        b.m_crText = kMessageBoxWndWhite;
        b.m_crDisabledText = kMessageBoxWndDisabledButtonText;
        // Off the window until laid out.
        b.Create(u"", kMsgBoxButtonStrip, this, ids[i], -1000, -1000, 0);
        b.SetSubclassProc(&MessageBoxWndButtonKeys);
    }
    m_Link.Create(u"Learn more...*", RECT{0, 0, 240, 13}, this, IDC_MSGBOX_LINK);
    m_Link.hide();
    m_CheckBox.m_crText = RGB(0, 0, 0);
    m_CheckBox.m_crBack = RGB(240, 240, 240);
    m_CheckBox.Create(m_box.m_strCheckBox, this, IDC_MSGBOX_CHECK, RECT{0, 0, 350, 13}, 0);
    m_CheckBox.hide();
    m_CheckBox.setFocusPolicy(Qt::StrongFocus);
    m_CheckBox.SetSubclassProc(&ControlKeys);
    m_Link.SetSubclassProc(&ControlKeys);
    Layout();
    ApplyTexts();
    FocusDefaultButton();
    // Once the modal run has shown the window.
    QTimer::singleShot(0, this, [this] {
        if (!IsDestroyed() && windowHandle())
            BringWindowToForeground(windowHandle());
    });
    return FALSE;
}

void CMessageBoxWnd::Layout()
{
    const int W = m_body.cx;
    const int H = m_body.cy;
    // Child windows are placed in the window's own coordinates: the body's corner lies past the frame.
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const POINT at{body.left + in.left(), body.top + in.top()};
    if (!m_box.GetLinkText().empty()) {
        const int linkWidth = m_box.m_bCheckBox ? 290 : 240;
        m_Link.m_nLeftMargin = 1;
        m_Link.m_bNoIconSpace = true;
        m_Link.m_bFrame = false;
        m_Link.m_bLinkMode = true;
        m_Link.m_crText = kMessageBoxWndLinkColour;
        m_Link.m_crBack = kMessageBoxWndBodyColour;
        m_Link.m_nHelpTopic = m_box.GetHelpTopic();
        m_Link.setGeometry(at.x + 60, at.y + H - 55, linkWidth, 13);
        m_Link.show();
    } else {
        m_Link.hide();
    }
    const int w = m_Buttons[0].GetStrip() ? m_Buttons[0].GetStrip()->GetWidth() : 0;
    const int h = m_Buttons[0].GetStrip() ? m_Buttons[0].GetStrip()->GetHeight() : 0;
    const int y = at.y + H - h - 2;
    std::array<int, 3> x{};
    std::array<bool, 3> shown{};
    switch (m_nKind) {
    case kMsgBoxYesNoCancel:
        x = {W - 3 * w - 15, W - 2 * w - 10, W - w - 5};
        shown = {true, true, true};
        break;
    case kMsgBoxOk:
        x[0] = m_box.m_bAlignRight ? W - w - 5 : (W - w) / 2;
        shown = {true, false, false};
        break;
    default: // Yes/No and OK/Cancel
        x = {W - 2 * w - 10, W - w - 5, 0};
        shown = {true, true, false};
        break;
    }
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        m_Buttons[i].MoveTo(at.x + x[i], y);
        m_Buttons[i].ApplyRect();
        m_Buttons[i].setVisible(shown[i]);
    }
    if (m_box.m_bCheckBox) {
        m_CheckBox.m_crText = kMessageColour;
        m_CheckBox.m_crBack = kMessageBoxWndBodyColour;
        m_CheckBox.setGeometry(at.x + 60, at.y + H - 49, 350, 13);
        m_CheckBox.show();
    }
    // The copyable line stands under the message's first lines, selectable but not editable.
    if (!m_box.GetCopyableText().empty()) {
        m_Copyable.setReadOnly(true);
        m_Copyable.setFrame(false);
        m_Copyable.setText(QString::fromStdU16String(m_box.GetCopyableText()));
        m_Copyable.setCursorPosition(0);
        m_Copyable.setStyleSheet(QStringLiteral("QLineEdit { background: #F7F8FA; color: #444B57; }"));
        m_Copyable.setGeometry(at.x + 12, at.y + 84, W - 24, 18);
        m_Copyable.show();
    } else {
        m_Copyable.hide();
    }
}

void CMessageBoxWnd::ApplyTexts()
{
    SetWindowText(u"Velmo");
    if (!m_box.GetLinkText().empty())
        m_Link.SetWindowText(Tr(m_box.GetLinkText()));
    static constexpr std::u16string_view kTexts[4][3] = {
        {u"Yes", u"No", u""}, {u"OK", u"Cancel", u""}, {u"Yes", u"No", u"Cancel"}, {u"OK", u"", u""}};
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        const std::u16string_view english = kTexts[m_nKind][i];
        m_Buttons[i].SetText(english.empty() ? std::u16string() : Tr(english));
    }
    m_CheckBox.SetWindowText(m_box.m_strCheckBox);
}

void CMessageBoxWnd::FocusDefaultButton()
{
    const int n = std::clamp(m_box.m_nDefaultButton, 1, 3);
    Button(n).setFocus();
}

void CMessageBoxWnd::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int W = m_body.cx;
    const int H = m_body.cy;
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx d(dc);
    d.FillSolidRect(kMessageBoxWndBodyColour, at(0, 0, W, H));
    d.TilePattern(m_hTopPattern, at(0, 0, W + 1, m_TopBand.GetHeight() + 1), POINT{body.left, body.top});
    GdiTFont caption(u"Arial", 13, 1);
    d.DrawText(m_box.GetCaption(), caption, at(8, 10, 298, 35), DT_WORDBREAK | DT_END_ELLIPSIS, kMessageBoxWndWhite);
    const int bandTop = H - m_BottomBand.GetHeight() + 1;
    d.TilePattern(m_hBottomPattern, at(0, bandTop, W + 1, H + 2), POINT{body.left, body.top + bandTop});
    GdiTFont message(u"Arial", 12, 0);
    const std::u16string& text = m_box.GetText();
    const SIZE size = d.MeasureText(text.c_str(), static_cast<int>(text.size()), message, W - 24);
    d.DrawText(text, message, at(12, 56, 12 + size.cx, 56 + size.cy), DT_WORDBREAK | DT_END_ELLIPSIS, kMessageColour);
    const std::u16string& footnote = m_box.GetFootnote();
    if (!footnote.empty()) {
        GdiTPen line(kFootnoteLine, 1);
        d.DrawLine(line, POINT{body.left + 27, body.top + H - 83}, POINT{body.left + 310, body.top + H - 83});
        int x = 27;
        if (!m_FootnoteIcon.IsEmpty()) {
            m_FootnoteIcon.DrawAt(dc, body.left + 27, body.top + H - 79);
            x += m_FootnoteIcon.GetWidth() + 5;
        }
        GdiTFont small(u"Arial", 11, 0);
        d.DrawText(footnote, small, at(x, H - 79, x + 250, H - 27), DT_WORDBREAK | DT_END_ELLIPSIS, kFootnoteText);
    }
}

void CMessageBoxWnd::OnButton(UINT id)
{
    const int n = static_cast<int>(id - IDC_MSGBOX_BUTTON1) + 1;
    if (n == 1)
        m_box.OnButton1();
    End(m_box.ButtonResult(n));
}

void CMessageBoxWnd::OnOK() { End(IDOK); }

void CMessageBoxWnd::OnCancel() { End(m_box.CancelResult()); }

void CMessageBoxWnd::End(int result) { EndDialog(result); }

LRESULT CMessageBoxWnd::OnCheckToggled(WPARAM, LPARAM)
{
    FocusDefaultButton();
    return 0;
}

void CMessageBoxWnd::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    Invalidate();
}

// ---- Camera boxes ---------------------------------------------------------------------------------

namespace {
std::vector<CCameraMsgBox*>& CameraBoxes()
{
    static std::vector<CCameraMsgBox*> boxes;
    return boxes;
}
} // namespace

CCameraMsgBox::CCameraMsgBox(HWND parent, int kind, std::u16string caption, std::u16string text, bool tall)
    : CMessageBoxDlg(parent, kind, std::move(caption), std::move(text), tall)
{
    CameraBoxes().push_back(this);
}

CCameraMsgBox::~CCameraMsgBox()
{
    auto& boxes = CameraBoxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

const std::vector<CCameraMsgBox*>& CCameraMsgBox::OpenBoxes() { return CameraBoxes(); }

void CCameraMsgBox::OnButton1()
{
    if (!m_bCloseOthers)
        return;
    // Ending a box can end its owner's scope and so change the list: work from a copy, and end only
    // boxes that are still listed.
    const std::vector<CCameraMsgBox*> snapshot = CameraBoxes();
    for (CCameraMsgBox* other : snapshot) {
        const auto& now = CameraBoxes();
        if (other != this && std::find(now.begin(), now.end(), other) != now.end())
            other->EndDialog(IDCANCEL);
    }
}

// ---- The GUI's dialog host ------------------------------------------------------------------------

namespace {
// A prompt or a wait may be run by a GUI task: the tasks behind it (other requests that ask the same)
// run in its loop.
void WakeQueuedTasks()
{
    if (GuiTaskQueue* queue = GuiTaskQueue::Instance())
        queue->WakeForNestedLoop();
}
} // namespace

namespace {
// The prompt window on screen, while RunProxyAuth shows it.
CProxyAuthWnd* g_promptWnd = nullptr;
} // namespace

int CDialogHost::RunProxyAuth(CProxyAuthDlg& dlg)
{
    WakeQueuedTasks();
    CProxyAuthWnd* const previous = g_promptWnd;
    try {
        CProxyAuthWnd wnd(dlg, nullptr);
        g_promptWnd = &wnd;
        const int button = wnd.DoModal();
        g_promptWnd = previous;
        return button;
    } catch (...) {
        g_promptWnd = previous;
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CDialogHost::RunProxyAuth");
        return IDCANCEL;
    }
}

void CDialogHost::ShowProxyAuth()
{
    if (g_promptWnd && g_promptWnd->IsModalRunning())
        g_promptWnd->show();
}

bool CDialogHost::PumpUntil(const std::function<bool()>& done)
{
    win::ui::IGuiLoop* loop = win::ui::ProcessGuiLoop();
    if (!loop)
        return false;
    WakeQueuedTasks();
    // The program is asked to end: the wait gives up and the WM_QUIT goes on to the loop that ends it,
    // taken here in front of the loop's own filter.
    const win::ui::IGuiLoop::MessageFilter previous = loop->GetMessageFilter();
    bool quit = false;
    WPARAM exitCode = 0;
    loop->SetMessageFilter([&quit, &exitCode, previous](MSG& msg) {
        if (!quit && !msg.hwnd && msg.message == WM_QUIT) {
            quit = true;
            exitCode = msg.wParam;
            return true;
        }
        return previous ? previous(msg) : false;
    });
    bool ended = false;
    try {
        ended = loop->RunUntil([&] { return quit || done(); });
    } catch (...) {
        loop->SetMessageFilter(previous);
        throw;
    }
    loop->SetMessageFilter(previous);
    if (quit) {
        PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, exitCode, 0);
        return false;
    }
    return ended;
}

int CDialogHost::RunMessageBox(CMessageBoxDlg& box)
{
    try {
        CMessageBoxWnd wnd(box, win::ui::Window::FromHandle(box.GetParent()));
        return wnd.Run();
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CDialogHost::RunMessageBox");
        box.SetEndHandler({});
        return -1;
    }
}

void CDialogHost::Install()
{
    static CDialogHost host;
    SetDialogHost(&host);
}
