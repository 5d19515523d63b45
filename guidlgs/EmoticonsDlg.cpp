#include "guidlgs/EmoticonsDlg.h"

#include "guidlgs/ChatEvents.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/RichEditEmoticons.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/Format.h"

namespace {

constexpr UINT kEmoticonsClosePicture = 4043;
constexpr UINT kEmoticonTool = 1;
// Cell n spans x from 4 + 22n to 25 + 22n and y from 3 to 25; its picture is drawn at (7 + 22n, 6).
constexpr int kCellLeft = 4, kCellPitch = 22, kCellTop = 3, kCellBottom = 25;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CEmoticonsDlg, win::ui::Dialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_COMMAND(IDC_CHAT_EMOTICONS_CLOSE, &CEmoticonsDlg::OnCloseButton)
END_MESSAGE_MAP()

CEmoticonsDlg::CEmoticonsDlg() = default;

CEmoticonsDlg::~CEmoticonsDlg()
{
    if (!IsDestroyed())
        DestroyWindow();
}

BOOL CEmoticonsDlg::Create(win::ui::Window* owner, CSubject* subject, const RECT& rect)
{
    m_pOwner = owner;
    m_pSubject = subject;
    setParent(owner);
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return CreateModeless();
}

BOOL CEmoticonsDlg::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    m_Close.Create(u"", kEmoticonsClosePicture, this, IDC_CHAT_EMOTICONS_CLOSE, width() - 16, 3, 0);
    if (!m_ToolTip.IsCreated())
        m_ToolTip.Create(this, win::ui::TTS_ALWAYSTIP);
    m_ToolTip.Activate(true);
    SetTexts();
    return FALSE;
}

void CEmoticonsDlg::SetTexts() { m_Close.SetToolTipText(true, Tr(u"Close emoticons")); }

void CEmoticonsDlg::OnLangChanged()
{
    if (!GetSafeHwnd() || IsDestroyed())
        return;
    SetTexts();
    update();
}

void CEmoticonsDlg::OnSize(UINT, int cx, int)
{
    if (m_Close.GetSafeHwnd()) {
        m_Close.MoveTo(cx - 16, 3);
        m_Close.ApplyRect();
    }
}

int CEmoticonsDlg::HitTest(int x, int y)
{
    if (y < kCellTop || y > kCellBottom || x < kCellLeft)
        return -1;
    const int n = (x - kCellLeft) / kCellPitch;
    return n < kEmoticonCount ? n : -1;
}

LRESULT CEmoticonsDlg::OnEraseBkgnd(HDC dc)
{
    CDCEx d(dc);
    const RECT client = GetClientRect();
    // The strip is drawn whole each time, as into a fresh black buffer: the window keeps what was
    // painted before, so a cell hovered earlier would keep its frame.
    d.FillSolidRect(0x000000, client);
    GdiTPen frame(kFrameColour, 1);
    d.FrameRect(frame, client);
    if (m_nHover >= 0) {
        const int left = kCellLeft + kCellPitch * m_nHover;
        d.FrameRect(frame, RECT{left, kCellTop, left + 22, kCellBottom});
        d.FillSolidRect(kHoverColour, RECT{left + 1, kCellTop + 1, left + 21, kCellBottom - 1});
    }
    if (m_pOwner && m_pOwner->GetParentWindow() && m_pSubject)
        for (int n = 0; n < kEmoticonCount; ++n)
            SendChatEvent<CEvChat_DrawEmoticonsImage>(*m_pSubject, n, dc, 7 + kCellPitch * n, 6);
    return TRUE;
}

void CEmoticonsDlg::OnMouseMove(UINT, POINT pt)
{
    const bool held = win::ui::Window::GetCapture() == this;
    if (!held)
        SetCapture();
    const int n = HitTest(pt.x, pt.y);
    if (n < 0) {
        m_nHover = -1;
        update();
        m_ToolTip.DelTool(kEmoticonTool);
        if (held)
            win::ui::Window::ReleaseCapture();
        return;
    }
    if (n == m_nHover)
        return;
    m_nHover = n;
    setCursor(Qt::PointingHandCursor);
    update();
    if (m_ToolTip.IsCreated()) {
        m_ToolTip.DelTool(kEmoticonTool);
        const std::u16string text =
            win::FormatW(u"%s %s", Tr(EmoticonNameOf(n)).c_str(), EmoticonCodeOf(n).c_str());
        m_ToolTip.AddTool(kEmoticonTool, GetClientRect(), text);
        m_ToolTip.SetRightToLeft(i18n::IsRightToLeft());
        m_ToolTip.Activate(true);
        m_ToolTip.SetTopmost();
        m_ToolTip.RelayEvent(WM_MOUSEMOVE, pt);
    }
}

void CEmoticonsDlg::OnLButtonDown(UINT, POINT)
{
    if (m_nHover != -1 && m_pOwner)
        m_pOwner->PostMessage(WM_CHAT_INSERT_EMOTICON, static_cast<WPARAM>(m_nHover), 0);
}

void CEmoticonsDlg::OnCloseButton()
{
    if (m_pOwner)
        m_pOwner->PostMessage(WM_CHAT_CLOSE_EMOTICONS);
}
