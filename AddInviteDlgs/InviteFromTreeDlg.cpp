#include "AddInviteDlgs/InviteFromTreeDlg.h"

#include "AddInviteDlgs/AddFriendsTree.h"
#include "AddInviteDlgs/AddMessageBoxDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/ClientMetric.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/UrlEncoding.h"
#include "model/WebAddress.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/HttpRequestHelper.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/SoapMethods.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"
#include "services/UsageReporting.h"

#include <array>

namespace {

using i18n::Tr;

const LogSite* InviteFromTreeSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"InviteFromTreeDlg", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"InviteFromTreeDlg", LOG_INFO);
}

using Channel = CInviteFromTreeDlg::Channel;
using win::ui::IDCANCEL;
using win::ui::IDOK;

// In the order of AddFriendsSource.
const std::array<CInviteFromTreeDlg::SourceRow, 8> kSources{{
    {14008, 0, Channel::SocialChat, u"1", 275, 1, false},  // Facebook
    {14009, 1, Channel::TwitterPost, u"2", 0, 0, true},    // Twitter
    {14010, 2, Channel::Mail, u"3", 268, 0, true},         // Gmail
    {14011, -1, Channel::Mail, u"5", 0, 0, false},         // AOL
    {14012, 3, Channel::Mail, u"4", 0, 0, true},           // Yahoo
    {0, -1, Channel::None, u"", 0, 0, false},              // people you may know
    {14013, 4, Channel::Mail, u"7", 266, 0, true},         // Outlook
    {0, -1, Channel::None, u"", 0, 0, false},              // the service's user search
}};

// The host of an https address; empty for any other address.
std::u16string HttpsHost(const std::u16string& url)
{
    static constexpr std::u16string_view kScheme = u"https://";
    if (!HasUrlScheme(url, kScheme))
        return {};
    const size_t end = url.find_first_of(u"/?#:", kScheme.size());
    return url.substr(kScheme.size(), end == std::u16string::npos ? std::u16string::npos : end - kScheme.size());
}

// The gateway's answer, back on the GUI thread; dropped with the dialog's token.
class CTaskGui_TwitterPosted : public CTaskGui {
public:
    CTaskGui_TwitterPosted(CInviteFromTreeDlg& dlg, DWORD status) : m_dlg(dlg), m_status(status) {}
    void Execute() override { m_dlg.OnTwitterPosted(m_status); }

private:
    CInviteFromTreeDlg& m_dlg;
    DWORD m_status;
};

// The post to the Twitter gateway, on the shared web worker: it waits for the answer or the helper's
// time-out there instead of on the GUI thread.
class CTaskEx_TwitterPost : public CTaskEx {
public:
    CTaskEx_TwitterPost(CInviteFromTreeDlg& dlg, std::u16string url) : m_dlg(dlg), m_url(std::move(url)) {}
    void Run(IUnknown*) override
    {
        DWORD status = 0;
        if (!CHttpRequestHelper::PostRequest(m_url, &status))
            status = 0;
        if (CUIMarshal* owner = GetOwner()) {
            ComPtr<CTaskGui> done(new CTaskGui_TwitterPosted(m_dlg, status));
            owner->PostGuiTask(done);
        }
    }
    void OnUnhandledError(SYSUtils::IErrorInfoEx*) override
    {
        if (CUIMarshal* owner = GetOwner()) {
            ComPtr<CTaskGui> done(new CTaskGui_TwitterPosted(m_dlg, 0));
            owner->PostGuiTask(done);
        }
    }

private:
    CInviteFromTreeDlg& m_dlg; // reached only through a GUI task of the dialog's live token
    const std::u16string m_url;
};

} // namespace

const CInviteFromTreeDlg::SourceRow& CInviteFromTreeDlg::Source(AddFriendsSource source)
{
    const auto index = static_cast<size_t>(source);
    return index < kSources.size() ? kSources[index] : kSources[AFS_PEOPLE_YOU_MAY_KNOW];
}

BEGIN_MESSAGE_MAP(CInviteFromTreeDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CInviteFromTreeDlg::OnCreate)
ON_COMMAND(CInviteFromTreeDlg::IDC_INVITE_SEND, &CInviteFromTreeDlg::OnBtnSend)
END_MESSAGE_MAP()

CInviteFromTreeDlg::CInviteFromTreeDlg(win::ui::Window* parent, CAddFriendsUser* user)
    : CAddFriendsBaseDlg(IDD, parent), m_pUser(user)
{
    m_bShowCloseBtn = TRUE;
    m_picFrameTop.LoadPngResource(nullptr, kFrameTop);
    m_picFrameMiddle.LoadPngResource(nullptr, kFrameMiddle);
    m_picFrameBottom.LoadPngResource(nullptr, kFrameBottom);
    if (m_pUser)
        if (const UINT logo = Source(m_pUser->m_nSource).logo)
            m_picLogo.LoadPngResource(nullptr, logo);
    m_picDefault.LoadPngResource(nullptr, kDefaultPicture);
}

CInviteFromTreeDlg::~CInviteFromTreeDlg()
{
    // Late replies and the gateway's late answer are dropped before the sinks go.
    m_TwitterUsage.Abort();
    m_SendInviteUsage.Abort();
    m_InviteReportUsage.Abort();
    m_editMsg.DestroyWindow();
    m_btnSend.DestroyWindow();
    for (BitmapCore* b : {&m_picFrameTop, &m_picFrameMiddle, &m_picFrameBottom, &m_picLogo, &m_picDefault})
        b->Destroy();
}

LRESULT CInviteFromTreeDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    m_btnSend.Create(u"*Send", kSendStrip, this, IDC_INVITE_SEND, 0, 0, 0);
    m_editMsg.m_nTextLimit = kMessageLimit;
    m_editMsg.m_bSystemFrame = true; // the template's bordered edit
    m_editMsg.Create(WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN, RECT{0, 0, kMessageWidth, kMessageHeight}, this,
                     IDC_INVITE_MESSAGE);
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    return 0;
}

BOOL CInviteFromTreeDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(Tr(u"ADD FRIENDS"));
    return TRUE;
}

void CInviteFromTreeDlg::InitControls()
{
    CAddFriendsBaseDlg::InitControls();
    m_btnSend.m_bUseBackColour = true;
    m_btnSend.m_crBack = kBar;
    m_btnSend.m_strFontFace = u"Arial";
    m_btnSend.m_nFontHeight = 14;
    m_btnSend.m_crText = RGB(26, 26, 26);
    m_btnClose.m_crBack = kBar;
    m_editMsg.m_crText = m_editMsg.m_crDisabledText = kMessageText;
    m_editMsg.m_crBack = m_editMsg.m_crDisabledBack = kMessageBack;
    m_editMsg.SetFontFace(u"Arial");
    m_editMsg.SetFontHeight(-13);
    m_editMsg.SetFontWeight(400);
    m_editMsg.SetLimitText(kMessageLimit);
}

void CInviteFromTreeDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    if (m_btnSend.IsDestroyed() || !m_btnSend.GetStrip())
        return;
    // Children sit in the window's coordinates: the client area begins after the frame's insets.
    const RECT c = GetClientRect();
    const QMargins in = NonClientInsets();
    m_btnSend.MoveTo(in.left() + c.right - 100, in.top() + c.bottom - 38);
    m_btnClose.MoveTo(in.left() + c.right - 200, in.top() + c.bottom - 38);
    m_editMsg.setGeometry(in.left() + c.left + kMessageLeft, in.top() + c.top + kMessageTop, kMessageWidth,
                          kMessageHeight);
}

void CInviteFromTreeDlg::UpdateTexts()
{
    m_btnSend.SetText(Tr(u"Send"));
    m_btnClose.SetText(Tr(u"Cancel"));
    if (!m_pUser || m_editMsg.IsDestroyed())
        return;
    const SourceRow& row = Source(m_pUser->m_nSource);
    // Without a text of its own the box keeps what the user wrote.
    if (row.textIndex < 0)
        return;
    std::u16string text = CGlobalParams::GetInstance()->GetInviteText(row.textIndex) + u"\r\n";
    if (IMainDlgHost* host = GetMainDlgHost())
        text += host->CallMeLink();
    if (m_pUser->m_nSource == AFS_TWITTER)
        text += u" " + m_pUser->m_sShownId;
    m_editMsg.SetWindowText(text);
}

void CInviteFromTreeDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    out.FillSolidRect(0xFFFFFF, c);
    const int left = c.left + kMessageLeft, top = c.top + kMessageTop;

    // The source's logo and the title beside it.
    if (!m_picLogo.IsEmpty())
        m_picLogo.DrawAt(dc, left, c.top + 10);
    const int logoRight = left + (m_picLogo.IsEmpty() ? 0 : m_picLogo.GetWidth());
    const int logoHeight = m_picLogo.IsEmpty() ? 32 : m_picLogo.GetHeight();
    GdiTFont title(u"Arial", 17, 0);
    out.DrawText(Tr(u"Invite friends to Velmo"), title, RECT{logoRight + 10, c.top + 10, c.right - 10, c.top + 10 + logoHeight},
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kTitle);

    // The person.
    if (m_pUser) {
        const BitmapCore& picture = m_pUser->m_Picture.IsEmpty() ? m_picDefault : m_pUser->m_Picture;
        if (!picture.IsEmpty())
            picture.Draw(dc, left, c.top + 66, 32, 32);
        GdiTFont name(u"Arial", 14, 1);
        out.DrawPlainText(m_pUser->m_sDisplayName, name, RECT{left + 42, c.top + 64, left + kMessageWidth, c.top + 81},
                          DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, kTitle);
        if (Source(m_pUser->m_nSource).showsId && !m_pUser->m_sShownId.empty()) {
            GdiTFont id(u"Arial", 13, 1);
            out.DrawPlainText(m_pUser->m_sShownId, id, RECT{left + 42, c.top + 82, left + kMessageWidth, c.top + 98},
                              DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, kShownId);
        }
    }

    GdiTFont note(u"Arial", 11, 0);
    out.DrawText(Tr(u"HERE'S THE INVITATION YOUR FRIENDS WILL RECEIVE. (YOU CAN MAKE CHANGES BELOW)."), note,
                 RECT{left, top - 24, left + kMessageWidth, top - 4}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                 kTitle);

    // The frame around the message box.
    const int frameLeft = left - 2;
    if (!m_picFrameTop.IsEmpty())
        m_picFrameTop.DrawAt(dc, frameLeft, top - m_picFrameTop.GetHeight());
    if (!m_picFrameMiddle.IsEmpty())
        out.TilePattern(m_picFrameMiddle.GetHBitmap(),
                        RECT{frameLeft, top, frameLeft + m_picFrameMiddle.GetWidth(), top + kMessageHeight},
                        POINT{frameLeft, top});
    if (!m_picFrameBottom.IsEmpty())
        m_picFrameBottom.DrawAt(dc, frameLeft, top + kMessageHeight);

    out.FillSolidRect(kBar, RECT{c.left, c.top + kButtonBarTop, c.right, c.bottom});
}

// ---- Sending ---------------------------------------------------------------------------------------

void CInviteFromTreeDlg::OnBtnSend()
{
    if (!m_pUser || m_bSending)
        return;
    switch (Source(m_pUser->m_nSource).channel) {
    case Channel::SocialChat:
        SendFacebookInvite();
        break;
    case Channel::TwitterPost:
        SendTwitterInvite();
        break;
    case Channel::Mail:
        SendMailInvite();
        break;
    case Channel::None:
        break;
    }
}

void CInviteFromTreeDlg::Finish(int result)
{
    m_bSending = false;
    setEnabled(true);
    EndDialog(result);
}

void CInviteFromTreeDlg::SendMetric()
{
    auto metric = NewClientMetric<CMetricEvent_InviteSent>();
    metric->m_nInviteSource = CAddFriendsTree::SourceInviteFrom(m_pUser->m_nSource);
    metric->SetInviteesCount("1");
    metric->SetIsVelmoID(false);
    AddMetric(metric.release());
}

void CInviteFromTreeDlg::SendMailInvite()
{
    try {
        std::u16string text = m_editMsg.GetWindowText();
        if (IMainDlgHost* host = GetMainDlgHost())
            win::ReplaceAll(text, host->CallMeLink(), u" ");
        SOAPUtils::Common::CInput_Invitations request;
        SOAPUtils::CSoapElement& invite = request.Group("invite");
        const CObjPtr<CGUIUser> me = GetSignedInUser();
        invite["dn"] = me ? me->GetDisplayName() : std::u16string();
        invite["txt"] = text;
        invite["lang"] = i18n::Locale::Get().GetLanguageCode(false);
        invite.Add("mail")["add"] = m_pUser->m_sContactValue;
        LogWrite(InviteFromTreeSite(LOG_INFO), u"CInviteFromTreeDlg::SendMailInvite m_SendInvite");
        m_SendInviteUsage.Init(GUID{});
        request.Send(&m_SendInvite, SOAPUtils::COwner{m_SendInviteUsage});
        m_bSending = true;
        // Counted at once: the reply decides only how the dialog ends.
        SendMetric();
        const SourceRow& row = Source(m_pUser->m_nSource);
        if (row.statistic)
            PostStatistic(row.statistic, row.statisticValue);
        PostStatistic(kStatMailInvite, 1);
    } catch (...) {
        LogWrite(InviteFromTreeSite(LOG_ERROR), u"CImportContactsDlg::SendInvitations");
        m_SendInviteUsage.Abort();
        Finish(IDCANCEL);
    }
}

void CInviteFromTreeDlg::SendTwitterInvite()
{
    std::u16string text = m_editMsg.GetWindowText();
    win::ReplaceAll(text, u"\r\n", u" ");
    // A line break typed here is a bare new-line character.
    win::ReplaceAll(text, u"\n", u" ");
    win::ReplaceAll(text, u"\r", u" ");
    if (text.size() > kTwitterMaxChars) {
        CAddMessageBoxDlg(this, Tr(u"Please enter up to 140 characters."), u"", 1).DoModal();
        return;
    }
    const std::u16string url =
        CGlobalParams::GetInstance()->GetTwitterPageUrl() + u"&message=" + win::Utf8ToUtf16(UrlPercentEncodeUnreserved(text));
    // The address carries the account's tokens: only the host is logged, and only over TLS is it sent.
    const std::u16string host = HttpsHost(url);
    if (host.empty()) {
        LogWrite(InviteFromTreeSite(LOG_ERROR), u"CInviteFromTreeDlg::SendTwitterInvite() - the gateway is not an https address");
        Finish(IDCANCEL);
        return;
    }
    LogWrite(InviteFromTreeSite(LOG_INFO), u"CInviteFromTreeDlg::SendTwitterInvite() - posting to [%s]", host.c_str());
    try {
        m_TwitterUsage.Init(GUID{});
        ComPtr<CTaskEx> post(new CTaskEx_TwitterPost(*this, url));
        post->PostToWorker(m_TwitterUsage);
    } catch (...) {
        LogWrite(InviteFromTreeSite(LOG_ERROR), u"CInviteFromTreeDlg::SendTwitterInvite()");
        m_TwitterUsage.Abort();
        Finish(IDCANCEL);
        return;
    }
    // Nothing else is done until the answer arrives.
    m_bSending = true;
    setEnabled(false);
}

void CInviteFromTreeDlg::OnTwitterPosted(DWORD status)
{
    m_TwitterUsage.Abort();
    setEnabled(true);
    if (status != 200) {
        Finish(IDCANCEL);
        return;
    }
    LogWrite(InviteFromTreeSite(LOG_INFO), u"CInviteFromTreeDlg::SendTwitterInvite() - Message was sent successfully\n");
    SendInviteReport();
    SendMetric();
}

void CInviteFromTreeDlg::SendFacebookInvite()
{
    const std::u16string text = m_editMsg.GetWindowText();
    IMainDlgHost* host = GetMainDlgHost();
    IJabberCtx* social = host ? host->SocialJabberCtx() : nullptr;
    const CObjPtr<CGUIUser> contact = social ? social->GetUserEx(true, u"-" + m_pUser->m_sContactValue, false)
                                             : CObjPtr<CGUIUser>();
    if (!contact || !social->SendChatMsg(contact.Get(), text, false, u"", nullptr, u"", false, nullptr)) {
        Finish(IDCANCEL);
        return;
    }
    PostStatistic(Source(AFS_FACEBOOK).statistic, Source(AFS_FACEBOOK).statisticValue);
    SendInviteReport();
    SendMetric();
}

void CInviteFromTreeDlg::SendInviteReport()
{
    SOAPUtils::AddFriends::CInput_InviteReport request;
    SOAPUtils::CSoapElement& params = request.Group("params");
    params["value"] = m_pUser->GetKey();
    params["type"] = std::u16string(Source(m_pUser->m_nSource).reportType);
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    params["inviter_jabberdomain"] = me ? me->GetDomain() : std::u16string();
    LogWrite(InviteFromTreeSite(LOG_INFO), u"CInviteFromTreeDlg::CSendInvite::OnSoapRes m_InviteReport");
    m_bSending = true;
    try {
        m_InviteReportUsage.Init(GUID{});
        request.Send(&m_InviteReport, SOAPUtils::COwner{m_InviteReportUsage});
    } catch (...) {
        // The invitation went out: a report that cannot be sent ends the dialog as its failure would.
        LogWrite(InviteFromTreeSite(LOG_ERROR), u"CInviteFromTreeDlg::SendInviteReport()");
        Finish(IDOK);
    }
}

void CInviteFromTreeDlg::CSendInvite::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(InviteFromTreeSite(LOG_ERROR), u"CInviteFromTreeDlg::CSendInvite::OnWebErr");
    m_owner.Finish(IDCANCEL);
}

void CInviteFromTreeDlg::CSendInvite::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(InviteFromTreeSite(LOG_INFO), u"CInviteFromTreeDlg::CSendInvite::OnSoapRes");
    m_owner.SendInviteReport();
}

void CInviteFromTreeDlg::CInviteReport::OnWebErr(SYSUtils::IErrorInfoEx*) { m_owner.Finish(IDOK); }

void CInviteFromTreeDlg::CInviteReport::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(InviteFromTreeSite(LOG_INFO), u"CInviteFromTreeDlg::CInviteReport::OnSoapRes");
    m_owner.Finish(IDOK);
}
