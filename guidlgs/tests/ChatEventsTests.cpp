#include "guidlgs/ChatEvents.h"

#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "runtime/EventTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace chat_events_tests {

namespace {

// Every chat event answers its own type id.
TEST(ChatEvents, EachClassAnswersItsTypeId)
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    const std::pair<std::function<CEvtBase*()>, WORD> cases[] = {
        {[] { return new CEvt_CHAT_STATUS(u"chat", CEvt_CHAT_STATUS::kOpen); }, 15},
        {[] { return new CEvChat_GetConnectionSecureState; }, 15001},
        {[] { return new CEvChat_GetShowBanner; }, 15003},
        {[] { return new CEvChat_CloseChatPopup(nullptr); }, 15004},
        {[] { return new CEvChat_PostChatMsg(nullptr, u"hi", FALSE, {}, nullptr, {}, FALSE, nullptr); }, 15005},
        {[] { return new CEvChat_ShowChatInTray; }, 15006},
        {[] { return new CEvChat_IsHistoryAvailable; }, 15008},
        {[] { return new CEvChat_AddHistory(u"a", u"t", 0, {}); }, 15009},
        {[] { return new CEvChat_GetChatUsers; }, 15010},
        {[&] { return new CEvChat_CheckAllUsersOnline(users.Get()); }, 15011},
        {[&] { return new CEvChat_CheckAnyUserUnknownOrFacebook(users.Get()); }, 15012},
        {[&] { return new CEvChat_ShowBlockedWarning(users.Get(), nullptr); }, 15013},
        {[] { return new CEvChat_DrawEmoticonsImage(3, nullptr, 1, 2); }, 15014},
        {[] { return new CEvChat_GetEmoticonsImage(3, 0xffffff); }, 15015},
        {[] { return new CEvChat_GetResourceIdleInterval; }, 15016},
        {[] { return new CEvChat_UpdateStatistics(2); }, 15017},
    };
    for (const auto& [make, id] : cases) {
        CObjPtr<CEvtBase> e(make());
        EXPECT_EQ(e->GetType(), id);
    }
}

// The main window's side: answers the questions it is given, records every event it hears.
struct MainWindowStandIn : CObserver {
    LONG answer = 0;
    std::vector<WORD> heard;
    ~MainWindowStandIn() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        heard.push_back(e->GetType());
        if (auto* q = dynamic_cast<CEvChat_GetConnectionSecureState*>(e))
            q->m_Result = answer;
        else if (auto* post = dynamic_cast<CEvChat_PostChatMsg*>(e))
            post->m_Result = answer;
        else if (auto* online = dynamic_cast<CEvChat_CheckAllUsersOnline*>(e))
            online->m_Result = answer;
        else if (auto* idle = dynamic_cast<CEvChat_GetResourceIdleInterval*>(e))
            idle->m_Result = ULONGLONG(answer) * 10'000'000;
        CObserver::OnNotify(e);
    }
};

TEST(ChatEvents, UnansweredQuestionsSayNoAndAnswersComeBackToTheSender)
{
    CSubject window;
    CObjPtr<CGUIUsers> users(new CGUIUsers);

    // Nobody attached: every answer keeps its default, so a send reports failure.
    EXPECT_EQ(SendChatEvent<CEvChat_GetConnectionSecureState>(window)->m_Result, 0);
    EXPECT_EQ(SendChatEvent<CEvChat_PostChatMsg>(window, nullptr, u"hi", FALSE, u"", nullptr, u"", FALSE, nullptr)->m_Result,
              0);
    EXPECT_EQ(SendChatEvent<CEvChat_CheckAllUsersOnline>(window, users.Get())->m_Result, 0);
    EXPECT_EQ(SendChatEvent<CEvChat_ShowBlockedWarning>(window, users.Get(), nullptr)->m_Result, 0);
    EXPECT_EQ(SendChatEvent<CEvChat_GetEmoticonsImage>(window, 0, 0)->m_hResult, nullptr);
    EXPECT_EQ(SendChatEvent<CEvChat_GetResourceIdleInterval>(window)->m_Result, 0u);
    EXPECT_EQ(SendChatEvent<CEvGEN_GetVELMOMode>(window)->m_Result, -1);

    MainWindowStandIn mainWindow;
    mainWindow.answer = 1;
    window.Attach(&mainWindow);
    EXPECT_EQ(SendChatEvent<CEvChat_GetConnectionSecureState>(window)->m_Result, 1);
    auto post = SendChatEvent<CEvChat_PostChatMsg>(window, nullptr, u"hi", TRUE, u"g1", nullptr, u"res", TRUE, nullptr);
    EXPECT_EQ(post->m_Result, 1);
    EXPECT_EQ(post->m_GroupId, u"g1");
    EXPECT_EQ(post->m_Resource, u"res");
    EXPECT_EQ(SendChatEvent<CEvChat_CheckAllUsersOnline>(window, users.Get())->m_Result, 1);
    EXPECT_EQ(SendChatEvent<CEvChat_GetResourceIdleInterval>(window)->m_Result, 10'000'000u);
    EXPECT_EQ(mainWindow.heard, (std::vector<WORD>{15001, 15005, 15011, 15016}));
    window.Detach(&mainWindow);
}

} // namespace

} // namespace chat_events_tests
