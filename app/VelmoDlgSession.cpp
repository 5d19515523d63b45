// The main window keeps a signed-in session alive: the XMPP reconnect after a lost connection (timer
// 11, with a random delay whose range depends on what the user is doing), the reconnect after a resume
// from sleep, the periods of the sign-in's refresh and its grace (timers 12 and 13), and the box that
// tells the user a request cannot be done while the connection is lost.
#include "app/VelmoDlg.h"
#include "app/CampaignTasks.h"
#include "app/MainWindowIds.h"

#include "im/JabberCtxFacebook.h"
#include "im/JabberCtxVelmo.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/threads/Tick.h"
#include "platform/ui/PowerEvents.h"
#include "relayserver/AvsServerPlus.h"
#include "model/XmlChildReaders.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"
#include "services/AppShell.h"
#include "services/SoapMethods.h"
#include "vcall/VideoCallMgr.h"
#include "services/Dialogs.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {
// The reconnect after a resume from sleep waits for the network this long.
constexpr UINT kResumeReconnectDelay = 120000;
// The reconnect bounds in seconds when the sign-in reply gives none: priority 1 low and high,
// priority 2 low and high.
constexpr DWORD kDefaultReconnectBounds[4] = {120, 600, 120, 1800};
constexpr DWORD kDefaultUpdatePeriod = 86400000;       // a day
constexpr DWORD kDefaultGracePeriod = 7 * 86400000u;  // seven days
constexpr DWORD kGraceMargin = 30000;
// The longest a window timer waits; a longer period waits this long.
constexpr uint64_t kLongestTimerPeriod = 0x7FFFFFFF;

DWORD TimerPeriod(uint64_t ms) { return static_cast<DWORD>(std::min(ms, kLongestTimerPeriod)); }

// The help topic of the connection-lost box's "Learn more..." link.
constexpr int kConnectionLostHelpTopic = 81;
// The recorded version is read up to 260 bytes.
constexpr size_t kMaxVersionChars = 130;

int DefaultReconnectRandom() { return std::rand() % 32768; }
} // namespace

int (*CVelmoDlg::s_pfnReconnectRandom)() = &DefaultReconnectRandom;

int CVelmoDlg::GetReconnectPriority() { return IsCallActive() ? 1 : 2; }

void CVelmoDlg::SetReconnectBounds(DWORD activeLow, DWORD activeHigh, DWORD payingLow, DWORD payingHigh)
{
    m_dwReconnectBounds[0] = activeLow;
    m_dwReconnectBounds[1] = activeHigh;
    m_dwReconnectBounds[2] = payingLow;
    m_dwReconnectBounds[3] = payingHigh;
}

void CVelmoDlg::HandlePriority4JReconnect(int priority)
{
    if (GetVelmoMode() != OM_JABBER_DISCONNECTED)
        return;
    if (priority == m_nReconnectPriority && IsXmppConnected())
        return;
    LONG delay = 0;
    if (priority == 1 || priority == 2) {
        const int first = (priority - 1) * 2;
        const auto bound = [&](int i) {
            return m_dwReconnectBounds[i] ? m_dwReconnectBounds[i] : kDefaultReconnectBounds[i];
        };
        const double low = bound(first), high = bound(first + 1);
        const int r = s_pfnReconnectRandom ? s_pfnReconnectRandom() & 0x7FFF : 0;
        const double ms = low * 1000.0 + (r / 32768.0) * (high - low) * 1000.0;
        delay = static_cast<LONG>(std::min(ms, static_cast<double>(kLongestTimerPeriod)));
    }
    m_nReconnectPriority = priority;
    if (m_nReconnectTimer)
        KillTimer(m_nReconnectTimer);
    m_nReconnectTimer = 0;
    const DWORD now = timeGetTime();
    const LONG elapsed = m_dwReconnectStart ? static_cast<LONG>(now - m_dwReconnectStart) : 0;
    if (elapsed != 0 && delay < elapsed) {
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::HandlePriority4JReconnect() : Priority is %d,  timeout (%d) less then time over (%d), "
                 u"make reconnect immediately",
                 priority, int(delay), int(elapsed));
        MakeJabberReconnect();
        m_dwReconnectStart = 0;
    } else {
        m_dwReconnectStart = now;
        m_nReconnectTimer = SetTimer(kTimerJabberReconnect, static_cast<UINT>(delay - elapsed));
    }
    LogWrite(VELMODLG_LOG(LOG_INFO),
             u"CVelmoDlg::HandlePriority4JReconnect() : Priority is %d,  timeout is %d, timer set to %d", priority,
             int(delay), int(delay - elapsed));
}

void CVelmoDlg::MakeJabberReconnect()
{
    if (!m_bSignedIn) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::MakeJabberReconnect() - there was a call to reconnect to jabber, "
                                         u"but we are not connected to the ISS --> ignored...");
        return;
    }
    if (IJabberCtx* jabber = MainJabberCtx()) {
        const CObjPtr<CGUIUser> me = GetSignedInUser();
        jabber->SetConnectionOption();
        jabber->Init(me->GetUserName(), me->m_sPassword, u"home");
    }
    ConnectFacebookJabber(true);
}

void CVelmoDlg::OnResumeReconnect()
{
    KillTimer(kTimerResumeReconnect);
    if (m_pLoginDlg && m_pLoginDlg->m_bSigningIn) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"received ITNDET_EVENT_CONNECTED after returning from sleep and is during "
                                         u"login do nothing");
        return;
    }
    LogWrite(VELMODLG_LOG(LOG_INFO), u"received ITNDET_EVENT_CONNECTED after returning from sleep");
    // The hosted relay server listens again, on the ports and the address in force now.
    if (CAvsServerPlus* server = AvsServer())
        server->Start();
    if (!IsXmppConnected())
        MakeJabberReconnect();
    m_bResumedFromSleep = FALSE;
}

void CVelmoDlg::StartUpdatePeriodTimer(LONG minutes)
{
    KillTimer(kTimerUpdatePeriod);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::StartUpdatePeriodTimer() - received from login dwVal [%ld]",
             long(minutes));
    const DWORD period = minutes > 0 ? TimerPeriod(static_cast<uint64_t>(minutes) * 60000u) : kDefaultUpdatePeriod;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::StartUpdatePeriodTimer() - setting timer with [%ld] in miliseconds",
             long(period));
    m_dwUpdatePeriod = period;
    SetTimer(kTimerUpdatePeriod, period);
}

void CVelmoDlg::StartGracePeriodTimer(LONG minutes)
{
    KillTimer(kTimerGracePeriod);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::StartGracePeriodTimer() - received from login dwVal [%ld]",
             long(minutes));
    const DWORD grace =
        TimerPeriod((minutes >= 1 ? static_cast<uint64_t>(minutes) * 60000u : kDefaultGracePeriod) + kGraceMargin);
    LogWrite(VELMODLG_LOG(LOG_INFO),
             u"CVelmoDlg::StartGracePeriodTimer() - adding 30 seconds to timer and setting timer with [%ld] in "
             u"miliseconds",
             long(grace));
    m_dwGracePeriod = grace;
    SetTimer(kTimerGracePeriod, grace);
}

void CVelmoDlg::ForceLogin()
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::ForceLogin() - killing timer IDT_UPDATE_PERIOD and calling "
                                     u"CallWebserviceToUpdateLogin with flag true --> force!");
    KillTimer(kTimerUpdatePeriod);
    CallWebserviceToUpdateLogin(true);
}

bool CVelmoDlg::ShowConnectionLostDlg(void* parent)
{
    // Only a connection lost after sign-in counts; before the first connection there is none to lose.
    if (GetVelmoMode() != OM_JABBER_DISCONNECTED)
        return false;
    // The asking window, when `parent` is one of the program's windows (its address is compared, never
    // followed, before it is known to be one).
    HWND owner = nullptr;
    if (parent)
        for (QWidget* widget : QApplication::allWidgets())
            if (static_cast<void*>(widget) == parent)
                if (auto* window = dynamic_cast<win::ui::Window*>(widget))
                    owner = window->GetSafeHwnd();
    CMessageBoxDlg box(owner, kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo"),
                       i18n::MsgCatalog::GetText(u"Velmo lost its connection and cannot complete this request. "
                                                 u"Please try again later when the connection is restored."),
                       false);
    box.SetHelpLink(u"Learn more...", kConnectionLostHelpTopic);
    box.DoModal();
    return true;
}

std::u16string CVelmoDlg::GetStatusText(int presence, bool checkConnection, bool parentheses)
{
    if (checkConnection && GetVelmoMode() == OM_JABBER_DISCONNECTED) {
        const std::u16string text = i18n::MsgCatalog::GetText(u"Reconnecting");
        return parentheses ? u"(" + text + u")" : text;
    }
    return GetStatusText(presence, parentheses);
}

void CVelmoDlg::CallWebserviceToUpdateLogin(bool force)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CallWebserviceToUpdateLogin() - bForce [%d]", force ? 1 : 0);
    m_bForcedUpdate = force ? TRUE : FALSE;
    SOAPUtils::Common3::CInput_UpdateLogin request;
    SOAPUtils::CSoapElement& params = request.Group("params");
    params["lang"] = i18n::Locale::Get().GetLanguage();
    params["macaddress"] = GetMacAddressText();
    params["ver"] = GetAppVersionString();
    params["clientType"] = u"0";
    params["sct"] = u"Win PC";
    params["grace"] = force ? u"1" : u"0";
    params["default_xml"] = m_pLoginDlg && m_pLoginDlg->m_bDefaultConfig ? u"1" : u"0";
    params["operatingsystem"] = GetOSVersion();
    m_updateLogin.m_usage.Init(GUID{});
    request.Send(&m_updateLogin, SOAPUtils::COwner{m_updateLogin.m_usage});
}

void CVelmoDlg::CUpdateLogin::OnSoapRes(NETUtils::IXmlNamedNode* reply)
{
    CVelmoDlg& dlg = m_dlg;
    const bool forced = dlg.m_bForcedUpdate != FALSE;
    dlg.m_bForcedUpdate = FALSE;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CUpdateLogin::OnSoapRes() - received update login result");
    try {
        NETUtils::IXmlNamedNode* params = FindChildElement(reply, u"params");
        if (!params)
            throw std::runtime_error("the reply has no params element");
        uint32_t defaultXml = 0;
        ReadXmlChildUInt32(params, u"default_xml", defaultXml);
        if (static_cast<int32_t>(defaultXml) == 1 && !forced) {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CUpdateLogin::OnSoapRes() - we are in update service and we "
                                             u"got default xml ==> do nothing...");
            LogWrite(VELMODLG_LOG(LOG_INFO),
                     u"CVelmoDlg::CUpdateLogin::OnSoapRes() - restarting timer IDT_UPDATE_PERIOD for [%ld] mili-seconds",
                     long(dlg.m_dwUpdatePeriod));
            dlg.SetTimer(kTimerUpdatePeriod, dlg.m_dwUpdatePeriod);
            return;
        }
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::CUpdateLogin::OnSoapRes() - no error has found --> new login parameters received!!!");
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CUpdateLogin::OnSoapRes() - parsing parameters");
        // Read as a sign-in reply: this also arms timers 12 and 13 from the reply's periods.
        if (!dlg.m_pLoginDlg || !dlg.m_pLoginDlg->ReadLoginReply(reply))
            LogWrite(VELMODLG_LOG(LOG_INFO),
                     u"CVelmoDlg::CUpdateLogin::OnSoapRes()  - parsing xml return false --> not good!!!");
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CUpdateLogin::OnSoapRes() - updating GUI");
        if (dlg.m_pLoginDlg)
            dlg.m_pLoginDlg->SyncPhoneBook(false);
        if (dlg.m_nInviteInfoState == -1) {
            dlg.m_nInviteInfoCount = 0;
            const CampaignTaskFactories& rows = CurrentCampaignTaskFactories();
            if (rows.makeInviteInfo && dlg.m_pCampaignWorker)
                if (ComPtr<SYSUtils::ITaskProcessor::ITask> task = rows.makeInviteInfo(&dlg))
                    dlg.m_pCampaignWorker->Push(task.Get());
        }
    } catch (...) {
        dlg.SetTimer(kTimerUpdatePeriod, dlg.m_dwUpdatePeriod);
    }
}

void CVelmoDlg::CUpdateLogin::OnWebErr(SYSUtils::IErrorInfoEx* error)
{
    CVelmoDlg& dlg = m_dlg;
    const bool forced = dlg.m_bForcedUpdate != FALSE;
    dlg.m_bForcedUpdate = FALSE;
    SYSUtils::WStrRef description;
    if (error)
        error->GetDescription(description);
    const std::u16string text(description.View());
    LogWrite(VELMODLG_LOG(LOG_INFO),
             u"CVelmoDlg::CUpdateLogin::OnWebErr() - received ERROR from UPDATE LOGIN service [%s]", text.c_str());
    if (text.rfind(u"-1605", 0) == 0) {
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::CUpdateLogin::OnWebErr() - error returned SERVICE_UNAVAILABLE --> do nothing");
        LogWrite(VELMODLG_LOG(LOG_INFO),
                 u"CVelmoDlg::CUpdateLogin::OnWebErr() - restarting timer IDT_UPDATE_PERIOD for [%ld] mili-seconds",
                 long(dlg.m_dwUpdatePeriod));
        dlg.SetTimer(kTimerUpdatePeriod, dlg.m_dwUpdatePeriod);
    } else if (forced) {
        // Even the forced refresh failed: the session ends, and the sign-in starts again once the
        // connection allows.
        dlg.DisconnectAll();
        if (dlg.m_pLoginDlg)
            dlg.m_pLoginDlg->PrepareConnectionTimer();
    } else {
        dlg.SetTimer(kTimerUpdatePeriod, dlg.m_dwUpdatePeriod);
    }
}

bool CVelmoDlg::StartPowerEvents()
{
    if (!m_pPowerEvents)
        m_pPowerEvents = std::make_unique<win::ui::PowerEvents>(
            [this](bool start) {
                OnPowerBroadcast(start ? win::ui::PBT_APMSUSPEND : win::ui::PBT_APMRESUMESUSPEND, 0);
            },
            // The machine shuts down or the session ends: the window's session-end path runs.
            [this](bool start) {
                if (start)
                    SendMessage(win::ui::WM_QUERYENDSESSION, 0, 0);
            });
    return m_pPowerEvents->Start();
}

void CVelmoDlg::UpdateSleepBlock()
{
    // The refusal of sleep during a call while connected: held for as long as both hold.
    if (m_pPowerEvents)
        m_pPowerEvents->HoldSleepBlock(IsXmppConnected() && !CallMgr().m_bNoCall,
                                       QStringLiteral("A call is running"));
}

LRESULT CVelmoDlg::OnPowerBroadcast(WPARAM event, LPARAM)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"POWER: %u", unsigned(event));
    switch (event) {
    case win::ui::PBT_APMQUERYSUSPEND:
        LogWrite(VELMODLG_LOG(LOG_INFO), u"POWER: PBT_APMQUERYSUSPEND");
        if (IsXmppConnected()) {
            if (!CallMgr().m_bNoCall)
                return win::ui::BROADCAST_QUERY_DENY;
            m_bSuspendedWhileConnected = TRUE;
        }
        return TRUE;
    case win::ui::PBT_APMSUSPEND:
        LogWrite(VELMODLG_LOG(LOG_INFO), u"POWER: PBT_APMSUSPEND");
        if (IsXmppConnected()) {
            m_bSuspendedWhileConnected = TRUE;
            m_pJabberCtx->Disconnect(false);
            SetVelmoMode(OM_JABBER_DISCONNECTED);
        }
        if (IJabberCtx* social = SocialJabberCtx(); social && (social->IsConnected() || social->IsConnecting()))
            social->Disconnect(false);
        if (CAvsServerPlus* server = AvsServer())
            server->Stop();
        KillTimer(kTimerUpdatePeriod);
        KillTimer(kTimerGracePeriod);
        UpdateSleepBlock();
        return TRUE;
    case win::ui::PBT_APMRESUMESUSPEND:
        if (AvsServer()) {
            LogWrite(VELMODLG_LOG(LOG_INFO), u"POWER: PBT_APMRESUMESUSPEND");
            m_bResumedFromSleep = TRUE;
            SetTimer(kTimerResumeReconnect, kResumeReconnectDelay);
            if (m_dwUpdatePeriod)
                SetTimer(kTimerUpdatePeriod, m_dwUpdatePeriod);
            if (m_dwGracePeriod)
                SetTimer(kTimerGracePeriod, m_dwGracePeriod);
        }
        return TRUE;
    default:
        return TRUE;
    }
}

bool CVelmoDlg::IsNewerVersion(const std::u16string& running, const std::u16string& recorded)
{
    // The dot-separated numbers; a missing or unreadable one counts as 0. Only the first three count.
    const auto numbers = [](const std::u16string& text) {
        std::array<long, 3> out{0, 0, 0};
        size_t at = 0;
        for (long& n : out) {
            if (at > text.size())
                break;
            const size_t dot = text.find(u'.', at);
            const std::string part = win::Utf16ToUtf8(text.substr(at, dot == std::u16string::npos ? dot : dot - at));
            n = std::strtol(part.c_str(), nullptr, 10);
            at = dot == std::u16string::npos ? text.size() + 1 : dot + 1;
        }
        return out;
    };
    const std::array<long, 3> mine = numbers(running), stored = numbers(recorded);
    for (size_t i = 0; i < mine.size(); ++i)
        if (mine[i] != stored[i])
            return mine[i] > stored[i];
    return false;
}

void CVelmoDlg::ShowUpgradePopup()
{
    const std::u16string running = GetAppVersionString();
    CRegSettings key;
    if (!key.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_READ)) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::ShowUpgradePopup() : could not open the key, the version %s is "
                                         u"not recorded", running.c_str());
        return;
    }
    std::u16string recorded = key.ReadStringRaw(u"version");
    if (recorded.size() > kMaxVersionChars)
        recorded.resize(kMaxVersionChars);
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::ShowUpgradePopup() : sMSIVersion is %s", recorded.c_str());
    if (recorded.empty()) {
        LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::ShowUpgradePopup() : no version is recorded, the version %s is "
                                         u"not recorded", running.c_str());
        return;
    }
    if (IsNewerVersion(running, recorded))
        m_bJustUpgraded = TRUE;
    CRegSettings write;
    if (write.OpenKey(HKEY_CURRENT_USER, u"Software\\Velmo\\Main", false, KEY_ALL_ACCESS))
        write.WriteString(u"version", running);
}
