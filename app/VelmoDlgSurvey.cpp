// The main window's web-page pop-ups: the post-call survey (its address asked of the Survey service at
// the end of a call), the welcome page after sign-in and the marketing page every N-th sign-in, all in
// the one reusable pop-up window; and the offers after a call: the social-network invitation of the
// call's participants, the new phone-book entry, and the dialogs for a contact that did not answer.
#include "app/VelmoDlg.h"

#include "app/CampaignReplies.h"

#include "app/ModuleWindows.h"
#include "app/PostedReference.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/XmlChildReaders.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/SoapMethods.h"
#include "vcalldlg/VCallDlg.h"

#include <QGuiApplication>
#include <QScreen>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

const char16_t* Flag(bool on) { return on ? u"1" : u"0"; }
std::u16string VelmoDlgSurveyNumber(LONG value) { return win::FormatW(u"%d", static_cast<int>(value)); }

} // namespace

// ---- the post-call survey ----

static_assert(CVelmoDlg::kMsgShowVCSurvey == WM_SHOW_VC_SURVEY, "the call window's survey message");

LRESULT CVelmoDlg::OnShowVCSurveyMsg(WPARAM, LPARAM)
{
    if (!m_bSignedIn)
        return 0;
    const PostCallSurveyRecord& r = m_surveyRecord;
    SOAPUtils::Survey::CInput_InitSurvey request;
    SOAPUtils::CSoapElement& params = request.Group("params");
    params["velmo_id"] = r.userId;
    params["avs_country"] = r.relayServer;
    params["user_country"] = r.callerAddress;
    params["cpu_model"] = r.cpuModel;
    params["cpu_speed"] = VelmoDlgSurveyNumber(r.cpuSpeed);
    params["camera"] = r.camera;
    params["call_duration"] = VelmoDlgSurveyNumber(r.minutes);
    params["velmo_users"] = VelmoDlgSurveyNumber(r.serviceUsers);
    params["phone_users"] = VelmoDlgSurveyNumber(r.phoneUsers);
    params["call_type"] = Flag(r.centralRelay);
    params["avg_pl_in"] = VelmoDlgSurveyNumber(r.lossIn);
    params["avg_pl_out"] = VelmoDlgSurveyNumber(r.lossOut);
    params["avg_upload"] = VelmoDlgSurveyNumber(r.upload);
    params["avg_latency_in"] = VelmoDlgSurveyNumber(r.latencyIn);
    params["avg_latency_out"] = VelmoDlgSurveyNumber(r.latencyOut);
    params["memory"] = VelmoDlgSurveyNumber(r.memoryMB);
    params["lang"] = i18n::MsgCatalog::GetLanguage();
    params["post_call_add"] = Flag(r.postCallAdShown);
    params["post_call_add_viewed"] = Flag(r.postCallAdViewed);
    m_survey.m_usage.Init(GUID{});
    request.Send(&m_survey, SOAPUtils::COwner{m_survey.m_usage});
    return 0;
}

void CVelmoDlg::CSurvey::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    if (!m_dlg.m_bSignedIn)
        return;
    // The result is the reply's first element; the address is that element or one beside it.
    const std::u16string url = ReadSurveyUrl(reply);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CSurvey::OnSoapRes() - survey url is : %s", url.c_str());
    if (url.empty())
        return;
    if (!IsWebAddress(url)) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::CSurvey::OnSoapRes() - not a web address, not shown");
        return;
    }
    m_dlg.ShowVCSurvey(url, CModuleWebPopup::kModeSurvey);
}

// ---- the web-page pop-up ----

void CVelmoDlg::ShowVCSurvey(const std::u16string& address, int mode)
{
    win::ui::EndMenu();
    OpenModuleWindow<CModuleWebPopup>& popup = Modules().webPopup;
    if (popup.object && !popup.window)
        popup = {}; // its window went without telling
    if (popup.object) {
        popup.window->hide();
        popup.object->Navigate(address);
        popup.object->SetMode(mode);
    } else {
        const ModuleFactories& factories = CurrentModuleFactories();
        std::unique_ptr<CModuleWebPopup> made = factories.makeWebPopup ? factories.makeWebPopup() : nullptr;
        if (!made || !made->Create(address, mode) || !made->Window())
            return;
        popup.object = made.get();
        popup.window = made->Window();
        popup.id = made->Window()->GetSafeHwnd();
        popup.owned = std::move(made);
        m_bPopupShown = TRUE;
    }
    popup.window->show();
    popup.window->raise();
    popup.window->activateWindow();
}

void CVelmoDlg::OnWebPopupClosed()
{
    m_bPopupShown = FALSE;
}

// ---- welcome and marketing ----

LRESULT CVelmoDlg::OnShowWelcomeDlg(WPARAM, LPARAM)
{
    LogWrite(VELMODLG_LOG(LOG_INFO),
             u"CVelmoDlg::OnShowWelcomeDlg() - server version [%ld], stored version [%ld], show welcome popup [%ld], "
             u"m_bUserHasChosenNotToSeeWelcomePopup [%ld]",
             long(m_nServerWelcomeVersion), long(m_nWelcomePopupVersion), long(m_bServerShowWelcome),
             long(m_bUserHasChosenNotToSeeWelcomePopup ? 1 : 0));
    bool show = false;
    if (m_bServerShowWelcome) {
        if (m_nWelcomePopupVersion == -1 || m_nWelcomePopupVersion != m_nServerWelcomeVersion) {
            CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
            show = roster && roster->IfShowWelcomePopup(m_nServerWelcomeVersion);
        } else {
            // The may-show-again flag of the user's data.
            show = m_bUserHasChosenNotToSeeWelcomePopup;
        }
    }
    if (m_bStartMinimized)
        show = false;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnShowWelcomeDlg() - show welcome popup [%ld]", long(show ? 1 : 0));
    if (!show) {
        PostMessage(kMsgNoWelcomeShown, 0, 0);
        return 0;
    }
    CSettingsReg::CConn conn;
    conn.Load();
    const std::u16string page = CWebEndpoint::MakeUrl(conn.WebPortal, u"welcome.aspx?id=" + m_strWelcomePageId);
    ShowModule(MODULE_WELCOME, nullptr, page, nullptr, 0, u"", 0);
    return 0;
}

LRESULT CVelmoDlg::OnNoWelcomeShownMsg(WPARAM, LPARAM)
{
    if (!m_bPopupShown) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"since no popup was displayed calling WM_SHOW_MARKETING_POPUP");
        PostMessage(WM_SHOW_MARKETING_POPUP, 0, 0);
    }
    return 0;
}

LRESULT CVelmoDlg::OnShowMarketingPopup(WPARAM, LPARAM)
{
    if (m_bWelcomeDlgOpen)
        return 0;
    CSettingsReg::CNotifications notifications;
    notifications.Reset();
    notifications.Load();
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnShowMarketingPopup() - ShowTips [%ld]", long(notifications.ShowTips));
    if (notifications.ShowTips == 0)
        return 0;
    const CGlobalParams* params = CGlobalParams::GetInstance();
    const int period = params->m_nMarketPopup;
    const std::u16string page = params->m_sMarketPopupUrl;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnShowMarketingPopup() - m_nMarketingPopupNum [%ld]", long(period));
    if (period <= 0 || m_bPopupShown || page.empty())
        return 0;
    CObjPtr<CGUIUser> me = GetSignedInUser();
    const DWORD counter = me->m_dwLoginCount;
    const long remainder = static_cast<long>(counter % static_cast<DWORD>(period));
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnShowMarketingPopup() - after mod operation %ld", remainder);
    if (remainder == 0 && IsWebAddress(page)) {
        const ModuleFactories& factories = CurrentModuleFactories();
        std::unique_ptr<CModuleWebPopup> made = factories.makeWebPopup ? factories.makeWebPopup() : nullptr;
        const std::u16string address = page + (page.find(u'?') == std::u16string::npos ? u"?" : u"&") + u"n=" +
                                       win::FormatW(u"%d", period);
        if (made && made->Create(address, CModuleWebPopup::kModeMarketing) && made->Window()) {
            win::ui::Window* window = made->Window();
            // The page's size inside the window's borders (known once it is shown), centred in the
            // work area.
            window->resize(kMarketingWidth, kMarketingHeight);
            made->PlaceCloseButton(kMarketingWidth - kMarketingCloseLeft, kMarketingHeight - kMarketingCloseUp);
            window->show();
            const QRect frame = window->frameGeometry();
            if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
                const QRect work = screen->availableGeometry();
                window->move(work.x() + (work.width() - frame.width()) / 2, work.y() + (work.height() - frame.height()) / 2);
            }
            // It becomes the pop-up window; one open before goes.
            OpenModuleWindow<CModuleWebPopup>& popup = Modules().webPopup;
            if (popup.window)
                popup.window->hide();
            popup = {};
            popup.object = made.get();
            popup.window = window;
            popup.id = window->GetSafeHwnd();
            popup.owned = std::move(made);
            m_bPopupShown = TRUE;
        }
    }
    if (me->m_dwLoginCount > 10000) {
        me->m_dwLoginCount = 0;
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::OnShowMarketingPopup() - login counter reset to 0");
    }
    return 0;
}

// ---- the offers after a call ----

LRESULT CVelmoDlg::OnInviteFacebookUserMsg(WPARAM value, LPARAM lParam)
{
    const CObjPtr<CGUIUsers> users = TakePosted<CGUIUsers>(lParam);
    if (!users) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::OnInviteFacebookUser() - spUsers is NULL!!!!");
        return 0;
    }
    if (!m_bSignedIn)
        return 0;
    OpenModuleWindow<CModuleInviteSocialUsers>& open = Modules().inviteSocialUsers;
    if (open.object && !open.window)
        open = {}; // its window has gone
    if (open.object) {
        CGUIUsers* listed = open.object->Users();
        bool added = false;
        for (size_t i = 0; listed && i < users->GetCount(); ++i) {
            CObjPtr<CGUIUser> user = users->GetAt(i);
            if (user && !listed->Lookup(user->GetUserName())) {
                listed->SetAt(user->GetUserName(), user);
                added = true;
            }
        }
        if (added)
            open.object->Refresh();
        return 0;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CModuleInviteSocialUsers> made =
        factories.makeInviteSocialUsers ? factories.makeInviteSocialUsers(users.Get(), value) : nullptr;
    if (!made || !made->Window())
        return 0;
    open.object = made.get();
    open.window = made->Window();
    open.id = made->Window()->GetSafeHwnd();
    open.owned = std::move(made);
    open.window->show();
    return 0;
}

LRESULT CVelmoDlg::OnSavePhoneNumberMsg(WPARAM, LPARAM lParam)
{
    const CObjPtr<CGUIUser> contact = TakePosted<CGUIUser>(lParam);
    if (!m_bSignedIn)
        return -1;
    const ModuleFactories& factories = CurrentModuleFactories();
    if (contact && factories.makeNewPhoneEntry)
        if (std::unique_ptr<CModuleModalDlg> entry = factories.makeNewPhoneEntry(contact->GetGuiName(), GetSafeHwnd()))
            entry->DoModal();
    return 0;
}

LRESULT CVelmoDlg::OnNoResponseMsg(WPARAM, LPARAM lParam)
{
    const CObjPtr<CGUIUser> contact = TakePosted<CGUIUser>(lParam);
    return OnUnansweredCallOffer(contact.Get());
}
