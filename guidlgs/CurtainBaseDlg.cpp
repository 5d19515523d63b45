#include "guidlgs/CurtainBaseDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "platform/ui/WindowShape.h"

using namespace win::ui;

namespace {
// The curtain and its box are frameless windows over their owner.
constexpr Qt::WindowFlags kPopupFlags = Qt::Dialog | Qt::FramelessWindowHint;

// The window region: a rounded rectangle (the window owns it from here).
void SetRoundRegion(Window& window, int left, int top, int right, int bottom)
{
    SetWindowRgn(window.GetSafeHwnd(),
                 CreateRoundRectRgn(left, top, right, bottom, CCurtainBaseDlg::kCorner.cx, CCurtainBaseDlg::kCorner.cy),
                 TRUE);
}
} // namespace

// ---- the curtain ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCurtainBaseDlg, Dialog)
ON_MESSAGE(WM_CREATE, &CCurtainBaseDlg::OnCreateMsg)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

CCurtainBaseDlg::CCurtainBaseDlg(Window* parent, int left, int top, int right, int bottom)
    : Dialog(parent), m_rect{left, top, right, bottom}
{
    setWindowFlags(kPopupFlags);
    ModifyStyle(0, WS_POPUP | WS_SYSMENU);
}

int CCurtainBaseDlg::OnCreate()
{
    if (Window::DefWindowProc(WM_CREATE, 0, 0) == -1)
        return -1;
    setGeometry(m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    return 0;
}

BOOL CCurtainBaseDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_LAYERED);
    SetLayeredWindowAttributes(GetSafeHwnd(), 0, static_cast<BYTE>(m_nOpacity * 255 / 100), LWA_ALPHA);
    return TRUE;
}

BOOL CCurtainBaseDlg::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx(dc).FillSolidRect(0xFFFFFF, client);
    return TRUE;
}

void CCurtainBaseDlg::OnSize(UINT type, int width, int height)
{
    Dialog::DefWindowProc(WM_SIZE, type, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    SetRoundRegion(*this, 1, 1, width + 2, height + 2);
}

// ---- the message box ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCurtainMessageBoxDlg, Dialog)
ON_MESSAGE(WM_CREATE, &CCurtainMessageBoxDlg::OnCreateMsg)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

CCurtainMessageBoxDlg::CCurtainMessageBoxDlg(Window* parent, const std::u16string& message, const std::u16string& title)
    : Dialog(parent), m_pParent(parent), m_sMessage(message), m_sTitle(title)
{
    setWindowFlags(kPopupFlags);
    ModifyStyle(0, WS_POPUP | WS_SYSMENU);
}

int CCurtainMessageBoxDlg::OnCreate()
{
    if (Window::DefWindowProc(WM_CREATE, 0, 0) == -1)
        return -1;
    const RECT parent = m_pParent ? m_pParent->GetWindowRect() : RECT{};
    const int x = parent.left + (parent.right - parent.left - kWidth) / 2;
    const int y = parent.top + (parent.bottom - parent.top - kHeight) / 3;
    setGeometry(x, y, kWidth, kHeight);
    return 0;
}

BOOL CCurtainMessageBoxDlg::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto dc(target, &client);
    CDCEx out(dc);
    out.FillSolidRect(0xFFFFFF, client);
    {
        GdiTPen outline(kDark, 1);
        out.RoundFrame(outline, client, POINT{CCurtainBaseDlg::kCorner.cx, CCurtainBaseDlg::kCorner.cy});
    }
    const RECT strip{client.left, client.top, client.right, client.top + kTitleHeight};
    out.FillSolidRect(kDark, strip);
    GdiTFont titleFont(u"Arial", 15, 1);
    out.DrawText(m_sTitle, titleFont, strip, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0xFFFFFF, CLR_INVALID, true);
    GdiTFont messageFont(u"Arial", 12, 0);
    const RECT body{client.left + kMessageInset, client.top + kMessageInset, client.right - kMessageInset,
                    client.bottom - kMessageInset};
    out.DrawText(m_sMessage, messageFont, body, DT_CENTER | DT_VCENTER | DT_WORDBREAK, kMessageText, CLR_INVALID, true);
    return TRUE;
}

void CCurtainMessageBoxDlg::OnSize(UINT type, int width, int height)
{
    Dialog::DefWindowProc(WM_SIZE, type, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    SetRoundRegion(*this, 0, 0, width + 1, height + 1);
}
