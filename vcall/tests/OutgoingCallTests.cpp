// Starting a call: the call entry point, the call queries as a peer decodes them, the call information
// of a telephone call, and the answers to an incoming call.
#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

using namespace vcall_tests;

namespace {

class OutgoingCallTest : public SignedInCallTest {
protected:
    void SetUp() override
    {
        SignedInCallTest::SetUp();
        mgr->m_CenterServer = u"relay.velmo.com";
        mgr->m_ConfId = u"conf-7";
    }
    // The ids of the contacts of each chat window opened, taken while the window is being opened.
    void WatchChats()
    {
        main.onShow = [this](const auto& shown) {
            if (shown.module != MODULE_CHAT)
                return;
            std::u16string ids;
            for (size_t i = 0; shown.users && i < shown.users->GetCount(); ++i)
                ids += (i ? u" " : u"") + shown.users->GetAt(i)->GetJid();
            chatWith.push_back(ids);
        };
    }
    std::vector<std::u16string> chatWith;
    CObjPtr<CGUIUsers> Users(std::initializer_list<const char16_t*> ids)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const char16_t* id : ids)
            users->SetAt(id, User(id));
        return users;
    }
};

TEST_F(OutgoingCallTest, CallToFeedsTheCallEventUnlessTheCollectionIsEmpty)
{
    CObjPtr<CGUIUsers> empty(new CGUIUsers);
    mgr->CallTo(empty.Get(), nullptr, 1, 5);
    EXPECT_TRUE(state->fed.empty());
    EXPECT_TRUE(usage.statistics.empty());
    EXPECT_EQ(mgr->m_SendCallOrigin, 5u);

    mgr->CallTo(nullptr, nullptr, 1, 0);
    CObjPtr<CGUIUsers> users = Users({u"bob@velmo.com"});
    mgr->CallTo(users.Get(), nullptr, 1, 0);
    ASSERT_EQ(state->fed.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(state->fed[i].code, vcCallTo);
        auto* callTo = dynamic_cast<CCallTo*>(state->fed[i].record.Get());
        ASSERT_NE(callTo, nullptr);
        EXPECT_EQ(callTo->m_bPhone, i == 0 ? 0 : 1) << "the telephone flag only with users";
    }
    EXPECT_EQ(usage.statistics, (std::vector<std::pair<DWORD, LONG>>{{3, 0}, {3, 0}}));
}

TEST_F(OutgoingCallTest, TheFirstCallAfterStartUpFetchesTheServerList)
{
    WriteCallOptions("[config]\nServers=a.velmo.com;b.velmo.com\n");
    mgr->LoadCallConfig();
    mgr->m_CenterServer.clear();
    const ULONGLONG constructed = mgr->m_NextServerCheck;
    CObjPtr<CGUIUsers> users = Users({u"bob@velmo.com"});
    auto queries = [&] {
        return std::count_if(messages.sentAIMsgs.begin(), messages.sentAIMsgs.end(),
                             [](const auto& m) { return m.type == AIMSGID_VIDEO_CALL_QUERY; });
    };
    mgr->StartCall(users.Get(), 0, 0, 0);
    EXPECT_GT(mgr->m_NextServerCheck, constructed) << "the server list was requested and its next check scheduled";
    EXPECT_EQ(queries(), 0) << "the queries wait for the server list";

    // With a fresh list the next call goes out at once over the first server.
    state->fed.clear();
    mgr->StartCall(users.Get(), 0, 0, 0);
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(mgr->m_CenterServer, u"a.velmo.com");
    EXPECT_EQ(mgr->m_bWebRequestActive, 0);
}

TEST_F(OutgoingCallTest, TheCallQueryAsThePeerDecodesIt)
{
    CGlobalParams::GetInstance()->SetPictureStoreUrl(u"https://pics.velmo.com");
    struct Row {
        const char* name;
        bool selfCanHost;
        const char16_t* external;
        BYTE conference;
        std::string addresses;
        const char16_t* logLine;
    };
    // Only the first row's line is checked: the log is read back once, after all rows.
    const Row rows[] = {
        {"cannot host: empty addresses and ports 0", false, u"198.51.100.2", 0, PeerText(u"") + " " + PeerText(u"") + " n:0 n:0",
         u"VCALL: Send call query ;:0:0 relay.velmo.com conf-7  to"},
        {"hosts: its addresses and ports", true, u"198.51.100.2", 1,
         PeerText(u"198.51.100.2") + " " + PeerText(u"10.0.0.2") + " n:7000 n:5000",
         u"VCALL: Send call query 198.51.100.2;10.0.0.2:7000:5000 relay.velmo.com conf-7 to conference to"},
        {"no own address: never offers its server", true, u"", 0, PeerText(u"") + " " + PeerText(u"") + " n:0 n:0",
         u"VCALL: Send call query ;:0:0 relay.velmo.com conf-7  to"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        messages.sentAIMsgs.clear();
        mgr->SetLocalPorts(7000, 5000, 0);
        mgr->m_bSelfCanHost = row.selfCanHost;
        mgr->m_ExternalAddress = row.external;
        mgr->m_LocalAddress = *row.external ? u"10.0.0.2" : u"";
        CObjPtr<CGUIUsers> users = Users({u"bob@velmo.com"});
        mgr->SendCallQuery(users.Get(), row.conference, 1, 0, 0, 0, 0);

        auto query = std::find_if(messages.sentAIMsgs.begin(), messages.sentAIMsgs.end(),
                                  [](const auto& m) { return m.type == AIMSGID_VIDEO_CALL_QUERY; });
        ASSERT_NE(query, messages.sentAIMsgs.end());
        EXPECT_EQ(query->to, u"bob@velmo.com");
        const std::string expected = "10 " + row.addresses + " " + PeerText(u"relay.velmo.com") + " " + PeerText(u"conf-7") +
                                     " n:" + std::to_string(row.conference) + " n:0 n:1 " +
                                     PeerText(GetSignedInUser()->GetGuiName()) + " " + PeerText(u"me@velmo.com") + " " +
                                     PeerText(u"https://pics.velmo.com/me.jpeg") + " n:0\n";
        EXPECT_EQ(PeerReads(query->message.Get()), expected);
    }
    CGlobalParams::ReleaseInstance();
    // The log shows the values as they went into the query: two empty addresses and ports 0 and 0.
    EXPECT_NE(FindLine(Records(), rows[0].logLine), nullptr);
}

TEST_F(OutgoingCallTest, ATelephoneCallSendsNoQueryButInformsTheOthers)
{
    StartCall({u"carol@velmo.com"});
    mgr->AddUserToCall(u"carol@velmo.com", false, 0);
    CObjPtr<CGUIUsers> users = Users({u"15551234567@phone.velmo.com"});
    messages.sent.clear();
    mgr->SendCallQuery(users.Get(), 0, 1, 0, 0, 1, 0);
    EXPECT_TRUE(std::none_of(messages.sentAIMsgs.begin(), messages.sentAIMsgs.end(),
                             [](const auto& m) { return m.type == AIMSGID_VIDEO_CALL_QUERY; }));
    ASSERT_FALSE(messages.sent.empty());
    EXPECT_NE(std::find(messages.sent.begin(), messages.sent.end(),
                        u"CALLINFO carol@velmo.com " + mgr->GetSelfUser()->GetId() +
                            u" 15551234567@phone.velmo.com " + CallAnswerName(vcPhoneCall)),
              messages.sent.end());
}

TEST_F(OutgoingCallTest, ATimedOutPopUpIsARejectionWithTheTimeOutFlag)
{
    CObjPtr<CCallQuery> query(new CCallQuery);
    query->m_CallerId = u"bob@velmo.com";
    mgr->m_pPopInfo = new CPopInfo(query.Get());
    mgr->CallAnswer(u"bob@velmo.com", -1);
    ASSERT_EQ(state->fed.size(), 1u);
    EXPECT_EQ(state->fed[0].code, vcCallAnswerSelf);
    auto* answer = dynamic_cast<CCallAnswer*>(state->fed[0].record.Get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->m_Answer, vcReject);
    EXPECT_EQ(answer->m_bTimeout, 1);
    EXPECT_FALSE(mgr->m_pPopInfo);
    EXPECT_NE(FindLine(Records(), u"VCALL: CallAnswer: Answer to bob@velmo.com: Timeout Reject"), nullptr);
}

// The pop-up answered: the event record, the call history's outcome, and for "chat" the chat window
// and the request to chat.
TEST_F(OutgoingCallTest, EachAnswerToThePopUp)
{
    WatchChats();
    struct Row {
        int answer;
        BYTE code;
        BYTE timeout;
        const char16_t* history;
        bool chat;
    };
    for (const Row& row : {Row{1, vcAccept, 0, u"Accept", false}, Row{2, vcChat, 0, u"Reject", true},
                           Row{0, vcReject, 0, u"Reject", false}, Row{-1, vcReject, 1, u"Timeout", false}}) {
        SCOPED_TRACE(row.answer);
        state->fed.clear();
        history.incomingEnds.clear();
        chatWith.clear();
        messages.sentAIMsgs.clear();
        CObjPtr<CCallQuery> query(new CCallQuery);
        query->m_CallerId = u"bob@velmo.com";
        mgr->m_pPopInfo = new CPopInfo(query.Get());

        mgr->CallAnswer(u"bob@velmo.com", row.answer);

        ASSERT_EQ(state->fed.size(), 1u);
        auto* answer = dynamic_cast<CCallAnswer*>(state->fed[0].record.Get());
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_Answer, row.code);
        EXPECT_EQ(answer->m_bTimeout, row.timeout);
        EXPECT_EQ(history.incomingEnds,
                  (std::vector<std::pair<std::u16string, std::u16string>>{{u"bob@velmo.com", row.history}}));
        EXPECT_EQ(chatWith, row.chat ? std::vector<std::u16string>{u"bob@velmo.com"} : std::vector<std::u16string>{});
        ASSERT_EQ(messages.sentAIMsgs.size(), row.chat ? 1u : 0u);
        if (row.chat) {
            EXPECT_EQ(messages.sentAIMsgs[0].type, AIMSGID_REQUEST_CHAT);
            EXPECT_EQ(messages.sentAIMsgs[0].to, u"bob@velmo.com");
        }
    }

    // Without a pop-up nothing is fed or recorded; "chat" still opens the chat, but with IM down it sends
    // no request.
    state->fed.clear();
    history.incomingEnds.clear();
    chatWith.clear();
    messages.sentAIMsgs.clear();
    messages.connected = false;
    mgr->CallAnswer(u"bob@velmo.com", 2);
    EXPECT_TRUE(state->fed.empty());
    EXPECT_TRUE(history.incomingEnds.empty());
    EXPECT_EQ(chatWith.size(), 1u);
    EXPECT_TRUE(messages.sentAIMsgs.empty());
}

// The call history files an answered call under the person who called: a social-network chat contact
// under its "-" id, a caller from outside the service under the outside user the query named.
TEST_F(OutgoingCallTest, TheHistoryNamesWhoCalled)
{
    WatchChats();
    CGlobalParams::GetInstance()->m_Facebook.m_sXmppDomain = u"chat.facebook.com";
    struct Row {
        const char16_t* caller;
        const char16_t* recorded;
        const char16_t* chatWith;
    };
    for (const Row& row : {Row{u"100@chat.facebook.com", u"-100@chat.facebook.com", u"-100@chat.facebook.com"},
                           Row{u"APPLET:guest42", u"guest42@outside.example", u"applet:guest42"}}) {
        SCOPED_TRACE(testing::Message() << win::Utf16ToUtf8(row.caller));
        history.incomingEnds.clear();
        chatWith.clear();
        CObjPtr<CCallQuery> query(new CCallQuery);
        query->m_CallerId = row.caller;
        query->m_OutsideUserId = u"guest42@outside.example";
        mgr->m_pPopInfo = new CPopInfo(query.Get());
        mgr->CallAnswer(row.caller, 2);
        ASSERT_EQ(history.incomingEnds.size(), 1u);
        EXPECT_EQ(history.incomingEnds[0].first, row.recorded);
        EXPECT_EQ(chatWith, std::vector<std::u16string>{row.chatWith});
    }
    CGlobalParams::ReleaseInstance();
}

TEST_F(OutgoingCallTest, ABusyAnswerEndsTheIncomingCallInTheHistory)
{
    mgr->SendAnswer(u"bob@velmo.com", vcReject, false);
    EXPECT_TRUE(history.incomingEnds.empty());
    mgr->SendAnswer(u"bob@velmo.com", vcBusy, false);
    EXPECT_EQ(history.incomingEnds,
              (std::vector<std::pair<std::u16string, std::u16string>>{{u"bob@velmo.com", u"Timeout"}}));
    ASSERT_EQ(messages.sentAIMsgs.size(), 2u);
    EXPECT_EQ(AIMsgAs<CImplAIMsg_VIDEO_CALL_ANSWER>(messages.sentAIMsgs[1].message.Get())->GetAnswer(), vcBusy);
}

TEST_F(OutgoingCallTest, AnAnswerCarriesAnExtensionOnlyWhenTheQueryHadOne)
{
    for (WORD queryExt : {0, 1}) {
        SCOPED_TRACE(queryExt);
        messages.sentAIMsgs.clear();
        auto last = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY));
        last->SetExtLevel(queryExt);
        mgr->m_pLastCallQuery = last.Get();
        mgr->SendAnswer(u"bob@velmo.com", vcAccept, false);
        ASSERT_EQ(messages.sentAIMsgs.size(), 1u);
        const std::string read = PeerReads(messages.sentAIMsgs[0].message.Get());
        if (queryExt == 0)
            EXPECT_EQ(read, "15 n:0 n:0 " + PeerText(u"") + " " + PeerText(u"") + " " + PeerText(u"") + " n:0\n");
        else
            EXPECT_EQ(read.rfind("15 n:0 n:1 ", 0), 0u) << read;
    }
}

} // namespace
