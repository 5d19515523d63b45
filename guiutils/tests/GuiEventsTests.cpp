#include "devices/MediaDeviceMgr.h"
#include "guiutils/AddFriendEvents.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/GuiNotifier.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUser.h"
#include "runtime/EventTypes.h"
#include "services/DeviceEvents.h"
#include "services/InternetDetection.h"
#include "testing/ScriptedHosts.h"
#include "vcall/CallRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace gui_events_tests {

namespace {

// Every event class of the client with the id its family gives it.
TEST(EventTypeTable, OneIdPerClassInItsFamily)
{
    namespace E = EvtId;
    const std::pair<WORD, WORD> ids[] = {
        {E::CEvt_CLIENT_UP, 1}, {E::CEvt_CLIENT_DOWN, 2}, {E::CEvt_CLIENT_STATUS, 3}, {E::CEvt_CLIENT_FRAME, 4},
        {E::CEvt_CALL_ACCEPTED, 11}, {E::CEvt_MIC_ACTIVITY, 12}, {E::CEvt_CLIENT_VOLUME, 13}, {E::CEvt_CALL_STATUS, 14},
        {E::CEvt_CHAT_STATUS, 15}, {E::CEvt_VIEWRENDER_MODE_CHANGED, 16}, {E::CEvt_USER_STATE, 18}, {E::CEvt_VCLR_STATUS, 19},
        {E::CEvt_SHARING_MODE_CHANGED, 20}, {E::CEvt_RENDER_CHANGED, 22}, {E::CEvt_WATCH_TOGETHER_NOTIFICATION, 23},
        {E::VelmoUI::EvtAlertChanged, 500}, {E::VelmoUI::EvtRecordingChanged, 501}, {E::EvtDeviceStateChanging, 502},
        {E::EvtDeviceStateChanged, 503}, {E::EvtMicDeviceAutoConfig, 504}, {E::EvtDeviceMgrConnected, 505},
        {E::EvtVolumeChanged, 506}, {E::VelmoUI::EvtRecordingViewChanged, 507},
        {E::VelmoUI::EvtWatchTogetherActiveChanged, 508}, {E::VelmoUI::EvtWatchTogetherEnableButtonChanged, 509},
        {E::VelmoUI::EvtWatchTogetherMessageChanged, 510}, {E::VelmoUI::EvtWatchTogetherMovePushToTalk, 511},
        {E::VelmoUI::EvtWatchTogetherSearchWndChanged, 512}, {E::VelmoUI::EvtWatchTogetherShowAloneMsg, 513},
        {E::VelmoUI::EvtWatchTogetherShowFacebookPost, 514}, {E::CEvtUserChange, 1000}, {E::CHistoryEvt_CUSER_LOGIN, 3000},
        {E::CEvt_VCMENU, 5000}, {E::CEvtPnpAddAudioDev, 6001}, {E::CEvtPnpDelAudioDev, 6002}, {E::CEvtPnpAddVideoDev, 6003},
        {E::CEvtPnpDelVideoDev, 6004}, {E::CEvtDlgEx_Minimized, 7001}, {E::CEvtDlgEx_Restored, 7002},
        {E::CEvtDlgEx_Maximized, 7003}, {E::CEvtDlgEx_Hide, 7004}, {E::CEvtDlgEx_Show, 7005},
        {E::CEvtIntDetectionConnected, 8100}, {E::CEvtIntDetectionDisconnected, 8101}, {E::CEvtJabberConnected, 8103},
        {E::CEvtJabberDisconnected, 8104}, {E::CEvtLangChanged, 8250}, {E::CEvtTrafficChanged, 8251},
        {E::CEvtDownloadEnded, 8252}, {E::CEvtOnDBPhoneBookGet, 10001}, {E::CEvtOnDBPhoneBookInsert, 10002},
        {E::CEvtOnDBPhoneBookUpdate, 10003}, {E::CEvtOnDBPhoneBookDelete, 10004}, {E::CEvtOnDBLastDialedNumbersGet, 10005},
        {E::CEvtOnDBLastDialedNumberInsert, 10006}, {E::CEvtOnDBLastDialedNumbersDelete, 10007},
        {E::CEvtPhoneBookUISetState, 10008}, {E::CEvtOnDBPhoneBookValidateInsert, 10009},
        {E::CEvtOnDBPhoneBookValidateUpdate, 10010}, {E::CEvtFirstTimeActivitySendReport, 10011}, {E::CEvtDBInitDone, 10012},
        {E::CEvSU_ChangeStatusToAway, 11002}, {E::CEvSU_SignInAutomatically, 11003}, {E::CEvSU_ShowEmoticons, 11005},
        {E::CEvSU_RemoveChatHistory, 11006}, {E::CEvSU_AskVideoMessageStates, 11007}, {E::CEvSU_UpdateEditMyCard, 11008},
        {E::CEvSU_SetPrivacyFlags, 11009}, {E::CEvSU_RecordedFilesLocationChanged, 11010},
        {E::CEvSU_AskRecordingStates, 11011}, {E::CEvSU_AskVideoCallLinkInitParams, 11012},
        {E::CEvSU_SetVideoCallLinkParams, 11013}, {E::CEvSU_AudioDevsChanged, 11016}, {E::CEvtVideoDevChanged, 11018},
        {E::CEvtAudioDevChanged, 11019}, {E::CEvSU_UnblockUsers, 11020}, {E::CEvSU_RemoveUsers, 11021},
        {E::CEvSU_AskHardwareAcceleration, 11023}, {E::CEvAFU_RequestSubscribtion, 12002}, {E::CEvAFU_APIUserState, 12003},
        {E::CEvAFU_MaxAllowedUnknownUsers, 12004}, {E::CEvAFU_UnknownUserCount, 12005}, {E::CEvAFU_UserCount, 12006},
        {E::CEvAFU_AllowSubscribtion, 12007}, {E::CEvAFU_BlockUser, 12008}, {E::CEvAFU_MaxAllowedRoserUsers, 12011},
        {E::CEvAFU_AdviseUser, 12012}, {E::CEvGEN_UpdateStatistics, 14001}, {E::CEvGEN_FindUserID, 14002},
        {E::CEvGEN_FindUserJID, 14003}, {E::CEvGEN_SetSavedTree, 14004}, {E::CEvGEN_ShowModule, 14005},
        {E::CEvGEN_SetModelUsersMenu, 14006}, {E::CEvGEN_StartVideoCall, 14007}, {E::CEvGEN_ModuleIsClosing, 14008},
        {E::CEvGEN_PostMessage, 14009}, {E::CEvGEN_DrawMessageStrip, 14010}, {E::CEvGEN_LoginOK, 14011},
        {E::CEvGEN_UpdateStatisticsText, 14012}, {E::CEvGEN_IsJabberConnected, 14013}, {E::CEvGEN_IsJabberNetUsageValid, 14014},
        {E::CEvGEN_GetVELMOMode, 14015}, {E::CEvGEN_ShowMenuXP, 14016}, {E::CEvGEN_ChangeStatusInTray, 14017},
        {E::CEvGEN_GetVCard, 14018}, {E::CEvChat_GetConnectionSecureState, 15001}, {E::CEvChat_GetFilesSendPermission, 15002},
        {E::CEvChat_GetShowBanner, 15003}, {E::CEvChat_CloseChatPopup, 15004}, {E::CEvChat_PostChatMsg, 15005},
        {E::CEvChat_ShowChatInTray, 15006}, {E::CEvChat_IsHistoryAvailable, 15008}, {E::CEvChat_AddHistory, 15009},
        {E::CEvChat_GetChatUsers, 15010}, {E::CEvChat_CheckAllUsersOnline, 15011},
        {E::CEvChat_CheckAnyUserUnknownOrFacebook, 15012}, {E::CEvChat_ShowBlockedWarning, 15013},
        {E::CEvChat_DrawEmoticonsImage, 15014}, {E::CEvChat_GetEmoticonsImage, 15015},
        {E::CEvChat_GetResourceIdleInterval, 15016}, {E::CEvChat_UpdateStatistics, 15017},
        {E::CEvWelcome_SetSelfPicture, 16001}, {E::CEvWelcome_SetCameraInUse, 16002}, {E::CEvWelcome_IsBiz, 16006},
    };
    std::set<WORD> seen;
    for (const auto& [constant, id] : ids) {
        EXPECT_EQ(constant, id);
        EXPECT_TRUE(seen.insert(constant).second) << "two classes share " << constant;
    }
    EXPECT_EQ(seen.size(), 124u);
    EXPECT_EQ(EvtId::CEvtBase, 65535);
    EXPECT_EQ(EvtId::CEvtPnp, 65535);
}

// The classes answer their table entries: the landed families and this folder's own.
TEST(EventTypeTable, EventClassesAnswerTheirIds)
{
    using Make = std::function<CEvtBase*()>;
    const std::pair<Make, WORD> cases[] = {
        {[] { return new CEvtBase; }, 65535},
        {[] { return new CEvtPnp(u"dev"); }, 65535},
        {[] { return new CEvtPnpAddAudioDev(u"dev"); }, 6001},
        {[] { return new CEvtPnpDelVideoDev(u"dev"); }, 6004},
        {[] { return new CEvt_CLIENT_STATUS(nullptr); }, 3},
        {[] { return new CEvt_CLIENT_FRAME; }, 4},
        {[] { return new CEvt_RENDER_CHANGED; }, 22},
        {[] { return new CEvt_VCMENU(20, nullptr); }, 5000},
        {[] { return new CEvtUserChange(1); }, 1000},
        {[] { return new CEvtIntDetectionDisconnected; }, 8101},
        {[] { return new CEvtDBInitDone; }, 10012},
        {[] { return new CEvtVideoDevChanged(u"cam"); }, 11018},
        {[] { return new CEvtDlgEx_Minimized; }, 7001},
        {[] { return new CEvtDlgEx_Show; }, 7005},
        {[] { return new CEvtLangChanged; }, 8250},
        {[] { return new CEvtTrafficChanged(true); }, 8251},
        {[] { return new CEvtDownloadEnded(1, u"f"); }, 8252},
        {[] { return new CEvAFU_RequestSubscribtion(nullptr, u""); }, 12002},
        {[] { return new CEvAFU_MaxAllowedRoserUsers; }, 12011},
        {[] { return new CEvAFU_AdviseUser(nullptr); }, 12012},
        {[] { return new CEvGEN_UpdateStatistics(5); }, 14001},
        {[] { return new CEvGEN_FindUserID; }, 14002},
        {[] { return new CEvGEN_ShowModule(0); }, 14005},
        {[] { return new CEvGEN_PostMessage(4046, 0, 0); }, 14009},
        {[] { return new CEvGEN_UpdateStatisticsText; }, 14012},
        {[] { return new CEvGEN_GetVCard(nullptr); }, 14018},
    };
    for (const auto& [make, id] : cases) {
        CObjPtr<CEvtBase> e(make());
        EXPECT_EQ(e->GetType(), id);
    }
}

// The main window's side of the questions: answers those it knows by type.
struct Answerer : CObserver {
    std::map<WORD, LONG> answers;
    ~Answerer() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        auto it = answers.find(e->GetType());
        if (it != answers.end()) {
            if (auto* q = dynamic_cast<CEvtQuestion<EvtId::CEvAFU_UserCount>*>(e))
                q->m_Result = it->second;
            else if (auto* mode = dynamic_cast<CEvtQuestion<EvtId::CEvGEN_GetVELMOMode, -1>*>(e))
                mode->m_Result = it->second;
        }
        CObserver::OnNotify(e);
    }
};

TEST(GuiEvents, QuestionsKeepTheirDefaultsUnlessAnswered)
{
    CSubject window;
    Answerer mainWindow, bystander;
    window.Attach(&bystander);
    window.Attach(&mainWindow);

    CObjPtr<CEvAFU_UserCount> count(new CEvAFU_UserCount);
    window.Notify(count.Get());
    EXPECT_EQ(count->m_Result, 0) << "nobody answers";
    CObjPtr<CEvGEN_GetVELMOMode> mode(new CEvGEN_GetVELMOMode);
    window.Notify(mode.Get());
    EXPECT_EQ(mode->m_Result, -1);

    mainWindow.answers = {{EvtId::CEvAFU_UserCount, 42}, {EvtId::CEvGEN_GetVELMOMode, 1}};
    window.Notify(count.Get());
    window.Notify(mode.Get());
    EXPECT_EQ(count->m_Result, 42);
    EXPECT_EQ(mode->m_Result, 1);

    // The other questions start at 0 (or as given) before anyone answers.
    CObjPtr<CEvAFU_APIUserState> state(new CEvAFU_APIUserState(nullptr));
    EXPECT_EQ(state->m_Result, 0);
    EXPECT_EQ(state->m_State, 5);
    EXPECT_EQ(CObjPtr<CEvGEN_IsJabberNetUsageValid>(new CEvGEN_IsJabberNetUsageValid)->m_Result, 0);
    EXPECT_EQ(CObjPtr<CEvAFU_UnknownUserCount>(new CEvAFU_UnknownUserCount)->m_Result, 0);
    EXPECT_EQ(CObjPtr<CEvGEN_GetVCard>(new CEvGEN_GetVCard(nullptr))->m_Result, 0);
}

// An event an observer keeps outlives what its sender held: the contact and the texts go with it.
TEST(GuiEvents, PayloadsAreTheEventsOwn)
{
    struct Keeper : CObserver {
        CObjPtr<CEvtBase> kept;
        void OnNotify(CEvtBase* e) override
        {
            kept = e;
            CObserver::OnNotify(e);
        }
    } keeper;
    CSubject window;
    window.Attach(&keeper);

    CObjPtr<CGUIUser> user = CGUIUser::Create(false, false, u"anna@velmo.example", 0, u"");
    std::u16string text = u"Please add me";
    window.Notify(new CEvAFU_RequestSubscribtion(user.Get(), text));
    text.assign(u"changed");
    user = nullptr; // the sender's reference goes; the kept event holds its own
    auto* request = dynamic_cast<CEvAFU_RequestSubscribtion*>(keeper.kept.Get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->m_Text, u"Please add me");
    EXPECT_EQ(request->m_Flag, 1u);
    EXPECT_EQ(request->m_pUser->GetJid(), u"anna@velmo.example");
    EXPECT_EQ(CObjPtr<CEvAFU_BlockUser>(new CEvAFU_BlockUser(nullptr))->m_Block, 1u);

    // The module request carries the main window's ShowModule arguments unchanged.
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    ChatStartRecord start{u"chat-1", 0, 1, 7};
    window.Notify(new CEvGEN_ShowModule(MODULE_CHAT, users.Get(), u"hello", &start, 3, u"second", 1));
    auto* show = dynamic_cast<CEvGEN_ShowModule*>(keeper.kept.Get());
    ASSERT_NE(show, nullptr);
    velmo_test::ScriptedMainDlgHost host;
    host.ShowModule(show->m_Module, show->m_pUsers.Get(), show->m_Text, show->GetChatStart(), show->m_Object,
                    show->m_Text2, show->m_Flag);
    ASSERT_EQ(host.shown.size(), 1u);
    const auto& shown = host.shown[0];
    EXPECT_EQ(shown.module, MODULE_CHAT);
    EXPECT_EQ(shown.users, users.Get());
    EXPECT_EQ(shown.text, u"hello");
    ASSERT_TRUE(shown.hasChatStart);
    EXPECT_EQ(shown.chatStart.chatId, u"chat-1");
    EXPECT_EQ(shown.chatStart.rightToLeft, 1);
    EXPECT_EQ(shown.chatStart.flags, 7u);
    EXPECT_EQ(shown.object, 3u);
    EXPECT_EQ(shown.text2, u"second");
    EXPECT_EQ(shown.flag, 1u);
    EXPECT_EQ(CObjPtr<CEvGEN_ShowModule>(new CEvGEN_ShowModule(5))->GetChatStart(), nullptr);
}

} // namespace

} // namespace gui_events_tests
