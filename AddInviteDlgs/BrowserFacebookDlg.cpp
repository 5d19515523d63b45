#include "AddInviteDlgs/BrowserFacebookDlg.h"

#include "model/ClientMetric.h"
#include "model/FacebookConfig.h"
#include "model/GlobalParams.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/UrlEncoding.h"
#include "model/WebAddress.h"
#include "model/XmlChildReaders.h"
#include "netutils/Xml.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/SoapMethods.h"
#include "services/UsageReporting.h"

namespace {

// The log lines of this window keep the source name and line numbers its log readers know.
#define FACEBOOK_SITE(line, level)                                                                           \
    ([]() -> const LogSite* {                                                                                \
        static const LogSite site{LogTag("addf"), u"BrowserDlgs\\BrowserFacebookDlg", (line), (level)};     \
        return &site;                                                                                        \
    }())

constexpr int kMetricGui = 40;

using i18n::Tr;

FacebookParams& FacebookSettings() { return CGlobalParams::GetInstance()->m_Facebook; }

} // namespace

std::u16string BuildFacebookLinkRequest(const std::u16string& user, const std::u16string& password)
{
    const FacebookParams& fb = FacebookSettings();
    ComPtr<NETUtils::IXmlElement> vcard = NewXmlElement(u"vcard");
    ComPtr<NETUtils::IXmlElement> id = NETUtils::XmlAddTextElement(nullptr, u"velmoid", user);
    NETUtils::XmlAddTextElement(id.Get(), u"password", password);
    vcard->SetFirstChild(id.Get());
    ComPtr<NETUtils::IXmlElement> fbUsr = NewXmlElement(u"fbUsr");
    ComPtr<NETUtils::IXmlElement> fbId = NETUtils::XmlAddTextElement(nullptr, u"id", fb.m_sFacebookId);
    ComPtr<NETUtils::IXmlElement> mail = NETUtils::XmlAddTextElement(fbId.Get(), u"mail", fb.m_sEmail);
    NETUtils::XmlAddTextElement(mail.Get(), u"fbJson", fb.m_sJson);
    fbUsr->SetFirstChild(fbId.Get());
    vcard->SetNext(fbUsr.Get());
    std::u16string text;
    SOAPUtils::XmlToStr_UserPass(vcard.Get(), u"", u"", u"", u"", text, u"2");
    return text;
}

BEGIN_MESSAGE_MAP(CBrowserFacebookDlg, CBrowserSignInBaseDlg)
ON_WM_TIMER()
ON_MESSAGE(WM_FACEBOOK_INFO, &CBrowserFacebookDlg::OnFacebookInfo)
ON_MESSAGE(WM_FACEBOOK_LOGOUT, &CBrowserFacebookDlg::OnFacebookLogout)
ON_MESSAGE(WM_FACEBOOK_INVITE_COUNT, &CBrowserFacebookDlg::OnInviteCount)
ON_MESSAGE(WM_FACEBOOK_STEP, &CBrowserFacebookDlg::OnStep)
ON_MESSAGE(WM_FACEBOOK_DETAILS_ERROR, &CBrowserFacebookDlg::OnDetailsError)
END_MESSAGE_MAP()

CBrowserFacebookDlg::CBrowserFacebookDlg(win::ui::Window* parent) : CBrowserSignInBaseDlg(IDD, parent, kWidth, kHeight) {}

CBrowserFacebookDlg::~CBrowserFacebookDlg()
{
    // Late replies find no window.
    AbortQuietly(m_usage);
    AbortQuietly(m_LinkAccounts.m_usage);
}

bool& CBrowserFacebookDlg::RenavigateOnShow()
{
    static bool once = true;
    return once;
}

BOOL CBrowserFacebookDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    SetWindowText(Tr(u"ADD FRIENDS"));
    const FacebookParams& fb = FacebookSettings();
    if (!fb.m_sAppLink.empty() && !fb.m_sAppId.empty()) {
        OpenPage(GetPageUrl());
    } else {
        LogWrite(FACEBOOK_SITE(163, LOG_INFO), u"CBrowserFacebookDlg::OnInitDialog CInput_FaceboookConfig");
        try {
            SOAPUtils::Common4::CInput_FaceboookConfig request;
            request.Send(this, SOAPUtils::COwner{m_usage});
        } catch (...) {
            LogWrite(FACEBOOK_SITE(163, LOG_ERROR), u"CBrowserFacebookDlg::OnInitDialog");
            ShowFailure();
        }
    }
    ArrangeControls();
    return TRUE;
}

void CBrowserFacebookDlg::InitData()
{
    CBrowserSignInBaseDlg::InitData();
    // The spinner shows for at least this long, so that a fast page does not flash it.
    SetTimer(kMinTimeTimer, kMinTimeMs);
}

std::unique_ptr<CEventBrowser> CBrowserFacebookDlg::MakePage(const std::u16string& address)
{
    return std::make_unique<CEventBrowserFacebook>(this, address);
}

std::u16string CBrowserFacebookDlg::GetPageUrl() const
{
    const FacebookParams& fb = FacebookSettings();
    std::u16string url = fb.m_sAppLink;
    // The token goes only to a link that keeps it off the wire in the clear.
    if (!fb.m_sAccessToken.empty() && HasUrlScheme(url, u"https://"))
        url += u"?access_token=" + win::Utf8ToUtf16(UrlPercentEncode(fb.m_sAccessToken));
    return url;
}

void CBrowserFacebookDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    LogWrite(FACEBOOK_SITE(328, LOG_INFO), u"CBrowserFacebookDlg::OnSoapRes");
    ReadFacebookConfigReply(result, FacebookSettings());
    OpenPage(GetPageUrl());
    ArrangeControls();
}

void CBrowserFacebookDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    ShowFailure();
    LogWrite(FACEBOOK_SITE(359, LOG_INFO), u"CBrowserFacebookDlg::OnWebErr() - retrieve web service initialize input error!");
}

void CBrowserFacebookDlg::ShowPageWhenReady()
{
    if (!m_bPageLoaded || !m_bMinTimeDone || !m_pPage)
        return;
    ShowPage();
    if (i18n::IsRightToLeft() && RenavigateOnShow()) {
        RenavigateOnShow() = false;
        m_pPage->Navigate(GetPageUrl());
    }
}

LRESULT CBrowserFacebookDlg::OnPageLoaded(WPARAM, LPARAM)
{
    m_bPageLoaded = TRUE;
    ShowPageWhenReady();
    return 0;
}

void CBrowserFacebookDlg::OnTimer(UINT_PTR id)
{
    if (id != kMinTimeTimer)
        return;
    KillTimer(kMinTimeTimer);
    m_bMinTimeDone = TRUE;
    ShowPageWhenReady();
}

LRESULT CBrowserFacebookDlg::OnFacebookInfo(WPARAM, LPARAM)
{
    const auto info = win::CurrentPayloadAs<CFacebookInfo>();
    if (!info || info->m_bResult)
        return 0;
    if (info->m_sErrorReason == u"user_denied") {
        LogWrite(FACEBOOK_SITE(305, LOG_INFO), u"CBrowserFacebookDlg::OnFacebookInfo() - user_denied");
        End(win::ui::IDCANCEL);
    }
    LogWrite(FACEBOOK_SITE(309, LOG_INFO), u"CBrowserFacebookDlg::OnFacebookInfo() - facebook returned error --> show error ui");
    HidePage();
    Invalidate();
    return 0;
}

LRESULT CBrowserFacebookDlg::OnFacebookLogout(WPARAM cancelled, LPARAM)
{
    if (cancelled == 1) {
        LogWrite(FACEBOOK_SITE(256, LOG_INFO),
                 u"CBrowserFacebookDlg::OnFacebookLogout() - received cancel from facebook --> closing window");
        End(win::ui::IDCANCEL);
    }
    FacebookSettings().m_sAccessToken.clear();
    LogWrite(FACEBOOK_SITE(266, LOG_INFO), u"CBrowserFacebookDlg::OnFacebookLogout - empty token");
    if (m_pPage && !m_pPage->IsDestroyed())
        m_pPage->Navigate(GetPageUrl());
    return 0;
}

LRESULT CBrowserFacebookDlg::OnDetailsError(WPARAM, LPARAM)
{
    FacebookSettings().m_sAccessToken.clear();
    End(win::ui::IDCANCEL);
    return 0;
}

LRESULT CBrowserFacebookDlg::OnInviteCount(WPARAM count, LPARAM)
{
    PostStatistic(kInviteCountStatistic, static_cast<DWORD>(count));
    return 0;
}

LRESULT CBrowserFacebookDlg::OnStep(WPARAM step, LPARAM)
{
    if (step == 1)
        m_bGotDetails = TRUE;
    else if (step == 2)
        m_bGotFriends = TRUE;
    else if (step == 4)
        m_bGotNonUsers = TRUE;
    if (!GotAllSteps())
        return 0;
    IMainDlgHost* host = GetMainDlgHost();
    if (host && host->IsFacebookChatConnected()) {
        Finish();
        return 0;
    }
    try {
        auto metric = NewClientMetric<CMetricEvent_FacebookConnect>();
        metric->m_nGUI = kMetricGui;
        AddMetric(metric.release());
    } catch (...) {
        LogWrite(FACEBOOK_SITE(0, LOG_ERROR), u"CBrowserFacebookDlg::OnStep");
    }
    LinkAccounts();
    return 0;
}

void CBrowserFacebookDlg::LinkAccounts()
{
    try {
        std::u16string user, password, key;
        GetSignedInCredentials(user, password, key);
        SOAPUtils::Common4::CInput_MapByFaceboook request;
        request.text() = BuildFacebookLinkRequest(user, password);
        request.Send(&m_LinkAccounts, SOAPUtils::COwner{m_LinkAccounts.m_usage});
    } catch (...) {
        LogWrite(FACEBOOK_SITE(0, LOG_ERROR), u"CBrowserFacebookDlg::LinkAccounts");
        Finish();
    }
}

void CBrowserFacebookDlg::Finish()
{
    if (FacebookSettings().m_bDetailsError)
        return;
    StopSpinner();
    HidePage();
    End(win::ui::IDOK);
}

void CBrowserFacebookDlg::OnCloseButton()
{
    // The hub goes on to the friends only when the page handed them over; a failed or unfinished
    // sign-in is a cancel.
    End(!m_bError && GotAllSteps() ? win::ui::IDOK : win::ui::IDCANCEL);
}

std::u16string CBrowserFacebookDlg::GetFailureText() const { return Tr(u"Failed to connect to Facebook.\nPlease try again later."); }

std::u16string CBrowserFacebookDlg::GetConnectingText() const { return Tr(u"Connecting to Facebook..."); }
