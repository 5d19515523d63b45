#include "rosterui/CallMeLinkDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "history/ClipboardText.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

constexpr UINT kHeaderFormat = DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS;
constexpr UINT kCallMeLinkLineFormat = DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS;

using i18n::Tr;

IMainDlgHost* CallMeLinkMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

const LogSite* CallMeLinkErrorSite()
{
    static const LogSite site = *LOG_SITE_NAMED("rstr", u"CallMeLinkDlg", LOG_ERROR);
    return &site;
}

} // namespace

BEGIN_MESSAGE_MAP(CCallMeLinkDlg, win::ui::Dialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CCallMeLinkDlg::CCallMeLinkDlg() : Dialog(nullptr)
{
    setWindowFlags(Qt::Widget);
    EnsureSkinPictures();
    ReadOwnLink();
    m_linkBox.LoadPngResource(nullptr, kLinkBoxPicture);
    m_emailIcon.LoadPngResource(nullptr, kEMailIcon);
    m_facebookIcon.LoadPngResource(nullptr, kFacebookIcon);
}

CCallMeLinkDlg::~CCallMeLinkDlg() { Unregister(); }

BOOL CCallMeLinkDlg::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

void CCallMeLinkDlg::ReadOwnLink()
{
    m_strLink.clear();
    m_bEnabled = 0;
    try {
        if (IMainDlgHost* host = CallMeLinkMainHost()) {
            m_strLink = host->CallMeLink();
            // Only the exact text "1" enables the link.
            m_bEnabled = host->CallMeLinkEnabled() == u"1" ? 1 : 0;
        }
    } catch (...) {
        LogWrite(CallMeLinkErrorSite(), u"CCallMeLinkDlg::ReadOwnLink");
    }
}

void CCallMeLinkDlg::SetMode(int broadcast, const std::u16string& text)
{
    if (broadcast) {
        m_bBroadcast = 1;
        m_strLink = text;
        m_bEnabled = 1;
        return;
    }
    m_bBroadcast = 0;
    ReadOwnLink();
}

void CCallMeLinkDlg::ShowLinkInEdit()
{
    if (m_edtLink.IsDestroyed() || !m_edtLink.GetDlgCtrlID())
        return;
    m_edtLink.SetCueText(m_strLink);
    m_edtLink.SetWindowText(m_strLink);
    m_edtLink.SetSel(0, 0);
    m_edtLink.SendMessage(EM_SCROLLCARET);
    m_edtLink.Invalidate();
}

void CCallMeLinkDlg::SetLink(const std::u16string& text, int flag)
{
    m_strLink = text;
    ShowLinkInEdit();
    m_bEnabled = flag;
    RecordLinkState(flag);
    Invalidate();
}

void CCallMeLinkDlg::RecordLinkState(int enabled) { PostStatistic(kStatisticLinkEnabled, enabled ? 1 : 0); }

BOOL CCallMeLinkDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setMouseTracking(true);
    m_edtLink.m_crText = kText;
    m_edtLink.m_crDisabledText = kText;
    m_edtLink.m_crCueText = kText;
    m_edtLink.m_crBack = kField;
    m_edtLink.m_crDisabledBack = kField;
    m_edtLink.m_crFrame = kField;
    m_edtLink.m_crInnerFrame = kField;
    m_edtLink.m_crDisabledInnerFrame = kField;
    m_edtLink.m_nTextLimit = 0x7FFFFFFE;
    m_edtLink.CreateSubclassed(WS_CHILD | ES_AUTOHSCROLL, RECT{17, 72, 17 + 197, 72 + 19}, this, IDC_LINK);
    m_edtLink.RecreateBrushes();
    m_edtLink.SetReadOnly(true);
    ShowLinkInEdit();
    m_edtLink.show();
    UpdateLayout();
    return TRUE;
}

void CCallMeLinkDlg::OnSize(UINT, int, int) { UpdateLayout(); }

void CCallMeLinkDlg::UpdateLayout()
{
    const RECT c = GetClientRect();
    const int l = c.left, t = c.top;
    CClientDC dc(this);
    const auto measure = [&](const std::u16string& text, GdiTFont& font, int x, int y) {
        const SIZE size = CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
        return RECT{x, y, x + size.cx, y + size.cy};
    };
    GdiTFont underlined(u"Arial", 11, 4);
    GdiTFont bold(u"Arial", 12, 1);
    m_rcCopy = measure(Tr(u"Copy link"), underlined, l + 14, t + 95);
    m_rcEMail = measure(Tr(u"Send by E-mail"), bold, l + 35, t + 124);
    m_rcFacebook = measure(Tr(u"Send by Facebook"), bold, l + 35, t + 144);
    if (!m_edtLink.IsDestroyed() && m_edtLink.GetDlgCtrlID()) {
        const int boxWidth = m_linkBox.IsEmpty() ? 219 : m_linkBox.GetWidth();
        const int boxHeight = m_linkBox.IsEmpty() ? 24 : m_linkBox.GetHeight();
        m_edtLink.setGeometry(l + 17, t + 72, std::max(boxWidth - l - 22, 0), std::max(boxHeight - 5, 0));
        m_edtLink.SetSel(0, 0);
        m_edtLink.SendMessage(EM_SCROLLCARET);
        m_edtLink.Invalidate();
    }
    Invalidate();
}

LRESULT CCallMeLinkDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    const int l = c.left, t = c.top, r = c.right;
    CMemDcAuto mem(target, &c);
    CDCEx out(mem);
    out.FillSolidRect(0x000000, c);
    GdiTFont regular(u"Arial", 12, 0);
    const std::u16string header =
        m_bBroadcast ? Tr(u"Be a star! Broadcast your Velmo call live and share it with the world, anytime, anywhere:")
                     : Tr(u"To start a video call with friends who don't have Velmo, send them your\n"
                          u"<COLOR$3843308><B>Call Me link</B></COLOR>:");
    out.DrawText(header, regular, RECT{l + 13, t + 18, r - 12, t + 73}, kHeaderFormat, kText);
    GdiTFont underlined(u"Arial", 11, 4);
    out.DrawText(Tr(u"Copy link"), underlined, m_rcCopy, kCallMeLinkLineFormat, kHover);
    const POINT cursor = ScreenToClient(GetCursorPos());
    if (!m_bBroadcast) {
        out.DrawText(Tr(u"Send by <B>E-mail</B>"), regular, m_rcEMail, kCallMeLinkLineFormat,
                     Inside(m_rcEMail, cursor) ? kHover : kText);
        out.DrawText(Tr(u"Send by <B>Facebook</B>"), regular, m_rcFacebook, kCallMeLinkLineFormat,
                     Inside(m_rcFacebook, cursor) ? kHover : kText);
    }
    if (!m_linkBox.IsEmpty())
        m_linkBox.Draw(mem, l + 13, t + 70, m_linkBox.GetWidth(), m_linkBox.GetHeight());
    if (!m_bBroadcast) {
        if (!m_emailIcon.IsEmpty())
            m_emailIcon.Draw(mem, m_rcEMail.left - 24, m_rcEMail.top + 1, m_emailIcon.GetWidth(), m_emailIcon.GetHeight());
        if (!m_facebookIcon.IsEmpty())
            m_facebookIcon.Draw(mem, m_rcFacebook.left - 24, m_rcFacebook.top, m_facebookIcon.GetWidth(),
                                m_facebookIcon.GetHeight());
    }
    return TRUE;
}

bool CCallMeLinkDlg::WantsHand(POINT pt) const
{
    return Inside(m_rcCopy, pt) || (!m_bBroadcast && (Inside(m_rcFacebook, pt) || Inside(m_rcEMail, pt)));
}

void CCallMeLinkDlg::OnMouseMove(UINT, POINT pt)
{
    // The window system's cursor choice: the hand over an action, else the arrow; the two sending
    // texts are drawn again when it changes, so that their hover colour follows.
    const bool hand = WantsHand(pt);
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(Qt::ArrowCursor);
    if (hand != m_bHand) {
        m_bHand = hand;
        InvalidateRect(&m_rcFacebook);
        InvalidateRect(&m_rcEMail);
    }
}

void CCallMeLinkDlg::OnLButtonDown(UINT, POINT pt)
{
    if (!m_bBroadcast && Inside(m_rcFacebook, pt))
        OnFacebook();
    else if (!m_bBroadcast && Inside(m_rcEMail, pt))
        OnEMail();
    else if (Inside(m_rcCopy, pt))
        OnCopy();
}

void CCallMeLinkDlg::OnFacebook()
{
    if (!m_bEnabled) {
        ShowLinkDisabled();
        return;
    }
    std::unique_ptr<IPublishLinkDialog> publish =
        MakePublishLinkDialog(this, kPublishMode, kPublishEntryPoint, false, true);
    if (!publish)
        return;
    publish->DoModal();
    if (publish->GetState() != kPublishFinished)
        return;
    try {
        IMainDlgHost* host = CallMeLinkMainHost();
        if (!host)
            return;
        IJabberCtx* social = host->SocialJabberCtx();
        if (!social || !social->IsReady())
            host->PostToMainDlg(kMainDlgMsgConnectFacebook, 0, 0);
    } catch (...) {
        LogWrite(CallMeLinkErrorSite(), u"CCallMeLinkDlg::OnFacebook");
    }
}

void CCallMeLinkDlg::OnEMail()
{
    if (!m_bEnabled) {
        ShowLinkDisabled();
        return;
    }
    if (std::unique_ptr<IAddEMailDialog> mail = MakeAddEMailDialog(this, nullptr, kEMailMode))
        mail->DoModal();
}

void CCallMeLinkDlg::OnCopy()
{
    if (!m_bEnabled) {
        ShowLinkDisabled();
        return;
    }
    const bool copied = CopyTextToClipboard(m_strLink, GetSafeHwnd());
    // The box says what happened: a clipboard that did not take the text is no copied link.
    const std::u16string text = !copied       ? Tr(u"The link could not be copied to the clipboard.")
                                : m_bBroadcast ? Tr(u"Your broadcast link was copied to the clipboard.")
                                               : Tr(u"Your call me link was copied to the clipboard.");
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Velmo"), text, false);
    box.DoModal();
}

void CCallMeLinkDlg::ShowLinkDisabled()
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Call Me link"),
                       Tr(u"Your Call Me link is currently disabled.\nGo to 'Settings', click the 'Video calls' tab, "
                          u"click 'Call Me link' and select the 'Enable calls' option."),
                       false);
    box.DoModal();
}

void CCallMeLinkDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_edtLink.GetDlgCtrlID())
        return;
    UpdateLayout();
    Invalidate();
}

void RegisterCallMeLinkPage()
{
    RegisterPickerLinkPageMaker([] { return std::make_unique<CCallMeLinkDlg>(); });
}
