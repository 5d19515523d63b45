// The end of a call in the call window: the user's end request (asked first while others may still
// join), the posted end of call, the teardown of the controls, the render engine's release of the
// window after its end-of-call display, and the call-quality survey with the values it carries.
#include "vcalldlg/VCallDlg.h"

#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/UsageReporting.h"
#include "services/VelmoStatistics.h"
#include "vcall/DeviceMgr.h"
#include "vcall/JoinKinds.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/Ribbon.h"

#include <random>

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

bool IsPhoneKind(int kind) { return kind == USER_PHONE_NUMBER || kind == USER_MOBILE; }

// The call's users as phone users and the others.
void CountCallUsers(CVideoCallMgr* mgr, LONG& regular, LONG& phone)
{
    regular = phone = 0;
    if (!mgr)
        return;
    const CObjPtr<CGUIUsers> users = mgr->GetCallUsers();
    if (!users)
        return;
    for (size_t i = 0; i < users->GetCount(); ++i)
        if (CObjPtr<CGUIUser> user = users->GetAt(i))
            ++(IsPhoneKind(user->GetUserType()) ? phone : regular);
}

int DrawFrom1To(int n)
{
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(1, n)(generator);
}

} // namespace

void CVCallDlg::KeepCallUsers()
{
    CVideoCallMgr* mgr = GetVideoCallMgr();
    m_pCallUsersAtEnd = mgr ? mgr->GetCallUsers() : CObjPtr<CGUIUsers>();
}

void CVCallDlg::EndCall()
{
    if (m_pPlayer && !m_pPlayer->IsDestroyed() && m_pPlayer->isVisible())
        m_pPlayer->hide();
    CVideoCallMgr* mgr = GetVideoCallMgr();
    if (mgr && mgr->ConversationStaysOpen()) {
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNo, i18n::MsgCatalog::GetText(u"End call"),
                           i18n::MsgCatalog::GetText(u"If you hang up this call, your friend will not be able to join your "
                                                     u"conversation.\n\nAre you sure that you want to end this call?"),
                           false);
        box.m_nDefaultButton = 2;
        ModalScope modal(*this);
        if (box.DoModal() != IDYES)
            return;
    }
    LogWrite(VCAL_SITE(LOG_INFO), u"EndOfCall");
    m_bEndRequestedByUser = 1;
    if (m_bRecordingSession)
        KeepCallUsers();
    if (!m_bEndPosted) {
        m_bEndPosted = 1;
        PostMessage(WM_VC_END_OF_CALL, 0, 1);
    }
}

void CVCallDlg::OnConfFailed()
{
    LogWrite(VCAL_SITE(LOG_INFO), u"ConfFailed");
    if (!m_bEndPosted) {
        m_bEndPosted = 1;
        PostMessage(WM_VC_END_OF_CALL, 0, 0);
    }
}

LRESULT CVCallDlg::OnEndOfCall(WPARAM wParam, LPARAM lParam)
{
    LogWrite(VCAL_SITE(LOG_INFO), u"Start to close window by click on 'endcall' button");
    if (m_pPreRoll) {
        DestroyWindow();
        return 0;
    }
    if (m_bCallAccepted) {
        SendVideoEndedMetric(wParam == 1, lParam == 1);
        if (m_pAdvertisementDlg && !m_pAdvertisementDlg->IsDestroyed())
            m_pAdvertisementDlg->PostMessage(WM_VC_AD_STATUS, 1, 1);
        m_bSurvey = DecideSurvey() ? 1 : 0;
        if (m_bSurvey) {
            LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::OnDestroy() - calling to HandleVCSurveyFromCall");
            HandleVCSurveyFromCall();
        }
    } else {
        LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::OnEndOfCall() - WE DO NOT HANDLE SURVEY SINCE CALL WAS NOT ACCEPTED");
    }
    if (m_pToolbar)
        m_pToolbar->DisableAll();
    if (m_pRibbon) {
        using namespace VelmoUI;
        Ribbon& r = *m_pRibbon;
        r.SetItemEnabled(kRibbonAddToCall, u"CONTACTS", false);
        r.SetItemEnabled(kRibbonAddToCall, u"PHONE", false);
        r.SetItemEnabled(kRibbonAddToCall, u"CALL ME LINK", true);
        r.SetItemEnabled(kRibbonModeration, u"MODERATOR PANEL", true);
        r.SetItemEnabled(kRibbonModeration, u"BROADCAST", true);
        for (const char16_t* entry : {u"3D", u"2D"})
            r.SetItemEnabled(kRibbonView, entry, false);
        for (const char16_t* entry : {u"TAKE SNAPSHOT", u"SCREEN SHARING", u"RECORD", u"DIALPAD"})
            r.SetItemEnabled(kRibbonActions, entry, false);
        for (const char16_t* entry : {u"LOW RESOLUTION", u"STANDARD RESOLUTION", u"HIGH RESOLUTION", u"HD"})
            r.SetItemEnabled(kRibbonVideoSettings, entry, false);
    }
    // The in-call devices go with the call; call control feeds the end of call to its states.
    if (m_pDeviceMgr)
        m_pDeviceMgr->RemoveAll();
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->OnEndOfCall();
    return 0;
}

LRESULT CVCallDlg::OnRenderFinished(WPARAM, LPARAM)
{
    if (IsDestroyed() || m_bClosing)
        return 0;
    m_bClosing = 1;
    if (!m_RenderWnd.IsDestroyed())
        m_RenderWnd.DestroyWindow();
    if (m_bCallAccepted)
        SendVideoEndedMetric(true, FALSE);
    if (m_pRibbon) {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        video.PinnedRibbon = m_pRibbon->IsPinned() ? 1 : 0;
        video.Save();
        m_pRibbon->DestroyWindow();
        m_pRibbon.reset();
    }
    CloseOwnedPanels();
    if (!ShouldShowEndBanner(true) || m_pSideCar) {
        DestroyWindow();
        return 0;
    }
    // The window stays for the end-of-call page.
    if (m_pSideBar) {
        ShowSideBar(false);
    }
    if (m_pSharingArea)
        m_pSharingArea->Hide();
    if (m_pDesktopView)
        m_pDesktopView->Hide();
    if (m_pPlayer && !m_pPlayer->IsDestroyed())
        m_pPlayer->hide();
    ShowSideCar();
    return 0;
}

// ---- Survey ----------------------------------------------------------------------------------------------

int CVCallDlg::DecideSurvey()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host)
            return 0;
        LONG regular = 0, phone = 0;
        CountCallUsers(GetVideoCallMgr(), regular, phone);
        // One call out of N (uniformly from 1..N); N of 0 or less offers none.
        const int n = host->GetSurveyRatio(phone > 0 && m_bCallAccepted);
        const int r = n > 0 ? DrawFrom1To(n) : 0;
        LogWrite(VCAL_SITE(LOG_INFO), u"<======== Survey random number : %d", r);
        CSettingsReg::CGeneral general;
        general.Reset();
        general.Load();
        return r == 1 && general.VCSurvey == 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void CVCallDlg::HandleVCSurveyFromCall()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        PostCallSurveyRecord* record = host ? host->GetSurveyRecord() : nullptr;
        if (!record)
            return;
        CVideoCallMgr* mgr = GetVideoCallMgr();
        const CObjPtr<CGUIUser> self = GetSignedInUser();
        record->userId = self ? self->GetFullJid() : std::u16string();
        LogWrite(VCAL_SITE(LOG_INFO), u"Velmo ID: %s", record->userId.c_str());
        LONG regular = 0, phone = 0;
        CountCallUsers(mgr, regular, phone);
        record->phoneUsers = phone;
        LogWrite(VCAL_SITE(LOG_INFO), u"number of phone users: %ld", static_cast<long>(phone));
        record->serviceUsers = regular + 1;
        LogWrite(VCAL_SITE(LOG_INFO), u"number of Velmo users: %ld", static_cast<long>(record->serviceUsers));
        std::u16string server;
        int kind = 0;
        if (mgr)
            mgr->GetRelayServerInfo(server, kind);
        record->centralRelay = kind == join_kinds::kServerCentral;
        LogWrite(VCAL_SITE(LOG_INFO), u"Call though AVS: %ld", static_cast<long>(record->centralRelay ? 1 : 0));
        record->relayServer = server;
        LogWrite(VCAL_SITE(LOG_INFO), u"AVS ip: %s", server.c_str());
        record->callerAddress = mgr ? mgr->GetCallerAddress() : std::u16string();
        LogWrite(VCAL_SITE(LOG_INFO), u"caller ip: %s", record->callerAddress.c_str());
        DWORD clock = 0;
        std::u16string cpu;
        host->GetCPUInfo(clock, cpu);
        record->cpuSpeed = static_cast<LONG>(clock);
        record->cpuModel = cpu;
        LogWrite(VCAL_SITE(LOG_INFO), u"CPU Speed : %ld, CPU Model : %s", static_cast<long>(clock), cpu.c_str());
        record->memoryMB = static_cast<LONG>(host->GetPhysicalMemoryMB());
        LogWrite(VCAL_SITE(LOG_INFO), u"Computer RAM: %ld", static_cast<long>(record->memoryMB));
        LogWrite(VCAL_SITE(LOG_INFO), u"post_call_add: %ld", static_cast<long>(record->postCallAdShown ? 1 : 0));
        LogWrite(VCAL_SITE(LOG_INFO), u"post_call_add_viewed: %ld", static_cast<long>(record->postCallAdViewed ? 1 : 0));
    } catch (...) {
    }
}

LONG CVCallDlg::CallMinutes(DWORD milliseconds)
{
    const DWORD seconds = milliseconds / 1000;
    return static_cast<LONG>((seconds + 59) / 60);
}

void CVCallDlg::HandleVCSurveyFromStatistics()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        PostCallSurveyRecord* record = host ? host->GetSurveyRecord() : nullptr;
        CVelmoStatistics* statistics = GetVelmoStatistics();
        if (!record || !statistics)
            return;
        const CVelmoStatistics::LastCallSummary call = statistics->GetLastCallSummary();
        auto line = [](const char16_t* format, DWORD value) {
            LogWrite(VCAL_SITE(LOG_INFO), format, static_cast<long>(value));
        };
        LogWrite(VCAL_SITE(LOG_INFO), u"* * * * collected information from statistics: * * * *");
        line(u"Duration before calculation to minutes : %ld", call.durationMs);
        const LONG minutes = CallMinutes(call.durationMs);
        line(u"Duration after calculation: %ld", static_cast<DWORD>(minutes));
        line(u"AverageLetancyIn : %ld", call.latencyIn);
        line(u"AverageLetancyOut   : %ld", call.latencyOut);
        line(u"AveragePacketLostIn : %ld", call.lossIn);
        line(u"AveragePacketLostOut : %ld", call.lossOut);
        line(u"AverageBandwidthUpload : %ld", call.uploadBandwidth);
        LogWrite(VCAL_SITE(LOG_INFO), u"Webcam model : %s", call.webcam.c_str());
        LogWrite(VCAL_SITE(LOG_INFO), u"* * * * * * * * * * * * * * * * * * * * * * * * *");
        record->minutes = minutes;
        record->latencyIn = static_cast<LONG>(call.latencyIn);
        record->latencyOut = static_cast<LONG>(call.latencyOut);
        record->lossIn = static_cast<LONG>(call.lossIn);
        record->lossOut = static_cast<LONG>(call.lossOut);
        record->upload = static_cast<LONG>(call.uploadBandwidth);
        record->camera = call.webcam;
        host->PostToMainDlg(WM_SHOW_VC_SURVEY, 0, 0);
    } catch (...) {
    }
}
