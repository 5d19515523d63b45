// The incoming chat record against scripted chat windows and a scripted main window: which windows
// take a message, the group-chat fields, and what opens when no window shows the chat.
#include "model/IncomingChatMsg.h"
#include "services/MainDlgEvents.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/win/LocalTime.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedChatDlg.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace {

using testing_chat::ScriptedChatDlg;

struct DirectoryCtx : testsupport::QuietJabberCtx {
};

using velmo_test::N;

class IncomingChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSocialChatDomain(u"chat.facebook.com");
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        GetSignedInUser()->SetResource(u"Home");
        GetUserDirectory().RemoveAll();
        bob = User(u"bob@velmo.com/pc");
    }
    void TearDown() override
    {
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->Clear();
        GetSignedInUser()->SetJid(u"");
    }
    CObjPtr<CGUIUser> User(const std::u16string& address)
    {
        int created = 0;
        return GetOrCreateUser(address, created, true);
    }
    // A chat window showing `chatId`, or (empty id) a one-to-one window with these participants.
    ScriptedChatDlg& Window(const std::u16string& chatId, std::vector<CObjPtr<CGUIUser>> people = {})
    {
        windows.push_back(std::make_unique<ScriptedChatDlg>());
        ScriptedChatDlg& w = *windows.back();
        w.m_strGroupId = chatId;
        auto session = CObjPtr<CGUIUsers>(new CGUIUsers);
        for (auto& p : people)
            session->SetAt(p->GetUserName(), p);
        w.session_source = [session](CObjPtr<CGUIUsers>& out) { out = session; };
        host.chats.push_back({chatId, &w});
        return w;
    }
    // Runs one message: `xml` is the whole message element.
    void Deliver(const std::string& xml, const std::u16string& from, const std::u16string& to, const std::u16string& body,
                 BOOL composing, const std::u16string& chatId, ULONGLONG delivery = 0, BOOL rtl = FALSE)
    {
        ComPtr<NETUtils::IXmlNamedNode> element = model_tests::ParseReply(xml);
        CIncomingChatMsg msg(element.Get(), from, to, body, u"", composing, chatId, rtl, delivery, &ctx);
        msg.Process();
        lastDelivery = msg.deliveryTime;
        lastMembers = msg.members;
    }

    // The main window's observer a test answers its questions with (null: none).
    struct ChatHost : velmo_test::ScopedMainDlgHost {
        CObserver* mainObserver = nullptr;
        CObserver* MainWindowObserver() override { return mainObserver; }
    };
    ChatHost host;
    DirectoryCtx ctx;
    CObjPtr<CGUIUser> bob;
    std::vector<std::unique_ptr<ScriptedChatDlg>> windows;
    ULONGLONG lastDelivery = 0;
    CObjPtr<CGUIUsers> lastMembers;
};

TEST_F(IncomingChat, OneToOneReachesOnlyTheWindowOfThatVeryUser)
{
    ScriptedChatDlg& alone = Window(u"", {bob});
    ScriptedChatDlg& two = Window(u"", {bob, User(u"carol@velmo.com")});
    ScriptedChatDlg& group = Window(u"g1", {bob});
    ScriptedChatDlg& copy = Window(u"", {User(u"bob@velmo.com")}); // the directory's one object again
    Deliver("<message/>", u"bob@velmo.com", u"pc", u"hello", FALSE, u"");
    ASSERT_EQ(alone.lines.size(), 1u);
    EXPECT_EQ(N(alone.lines[0].body), "hello");
    EXPECT_EQ(alone.lines[0].sender, bob.Get());
    EXPECT_EQ(N(alone.lines[0].replyAddress), "pc");
    EXPECT_EQ(N(alone.GetReplyTarget(u"bob")), "pc");
    EXPECT_TRUE(two.lines.empty());
    EXPECT_TRUE(group.lines.empty());
    EXPECT_EQ(copy.lines.size(), 1u);
    EXPECT_TRUE(host.shown.empty()) << "a window took it";
}

TEST_F(IncomingChat, BodyIsDecodedForNewClientsOnly)
{
    EXPECT_EQ(N(CIncomingChatMsg::DecodeBody(u"100%% %1b%2 %3 %x %")), "100% <b> & %x %");
    ScriptedChatDlg& w = Window(u"", {bob});
    struct Row {
        uint64_t version;
        const char* shown;
    } rows[] = {{0x0001000000030046ull, "a%<b>&c"}, {0x0001000000030045ull, "a%%%1b%2%3c"}, {0, "a%%%1b%2%3c"}};
    for (const Row& r : rows) {
        bob->m_qwClientVersion = r.version;
        Deliver("<message/>", u"bob@velmo.com", u"pc", u"a%%%1b%2%3c", FALSE, u"");
        ASSERT_FALSE(w.lines.empty());
        EXPECT_EQ(N(w.lines.back().body), r.shown) << std::hex << r.version;
    }
}

TEST_F(IncomingChat, GroupMessagesOpenWindowsAndPopUps)
{
    // A new group chat: a minimised window with every member, the message in it, then a pop-up.
    size_t popUpUsers = 0;
    host.onShow = [this, &popUpUsers](const velmo_test::ScriptedMainDlgHost::Shown& s) {
        if (s.module == MODULE_CHAT)
            Window(s.chatStart.chatId);
        else
            popUpUsers = s.users->GetCount(); // the pop-up's collection lives only for the call
    };
    const std::string members = "<message><c_guid>g7-new</c_guid><c_members><item>bob@velmo.com/pc</item>"
                                "<x>carol@velmo.com/laptop</x><item/><item>me@velmo.com/Other</item></c_members></message>";
    Deliver(members, u"bob@velmo.com", u"pc", u"hi all", FALSE, u"g7", 0, TRUE);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0].module, MODULE_CHAT);
    EXPECT_EQ(N(host.shown[0].text), "Minimized");
    EXPECT_EQ(N(host.shown[0].chatStart.chatId), "g7");
    EXPECT_EQ(host.shown[0].chatStart.rightToLeft, 1);
    ASSERT_TRUE(lastMembers);
    EXPECT_EQ(lastMembers->GetCount(), 3u);
    EXPECT_TRUE(lastMembers->Lookup(u"carol"));
    EXPECT_TRUE(lastMembers->Lookup(u"me"));
    EXPECT_EQ(N(User(u"carol@velmo.com")->GetResource()), "laptop");
    EXPECT_EQ(N(GetSignedInUser()->GetResource()), "Home") << "the own resource stays";
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(windows[0]->lines.size(), 1u);
    EXPECT_EQ(windows[0]->invited.size(), 1u);
    EXPECT_EQ(N(windows[0]->m_strGroupId), "g7-new");
    EXPECT_EQ(host.shown[1].module, MODULE_POP_DLG);
    EXPECT_EQ(N(host.shown[1].text), "Enter chat session");
    EXPECT_EQ(host.shown[1].object, 3u);
    EXPECT_EQ(N(host.shown[1].text2), "rtl");
    EXPECT_EQ(popUpUsers, 1u);

    // A delayed message of another group opens its window only when the main window lets it, never a pop-up.
    host.shown.clear();
    Deliver(members, u"bob@velmo.com", u"pc", u"old", FALSE, u"g8", 1234);
    EXPECT_TRUE(host.shown.empty());
    host.chatNotification = true;
    Deliver(members, u"bob@velmo.com", u"pc", u"old", FALSE, u"g8", 1234);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].module, MODULE_CHAT);
    EXPECT_EQ(windows.back()->lines.back().deliveryTime, 1234u);

    // A typing notification for which no window exists opens nothing; nor does the chat domain itself.
    host.shown.clear();
    Deliver("<message/>", u"dave@velmo.com", u"pc", u"", TRUE, u"");
    Deliver("<message/>", u"chat.facebook.com", u"", u"service text", FALSE, u"");
    EXPECT_TRUE(host.shown.empty());
}

// The main window's answer to the participant-limit question.
struct LimitAnswer : CObserver {
    explicit LimitAnswer(LONG n) : limit(n) {}
    ~LimitAnswer() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* q = dynamic_cast<CEvChat_GetChatUsers*>(e))
            q->m_Result = limit;
        CObserver::OnNotify(e);
    }
    LONG limit;
};

// A member list is anybody's to send: entries that are no address make no user, and the list is cut
// at the participant limit the user's own invites get (the signed-in user counted), or at a fixed bound
// when the main window sets none; a list within the limit reads whole.
TEST_F(IncomingChat, MemberListsHoldOnlyAddressesUpToTheParticipantLimit)
{
    std::string flood = "<message><c_guid>g9</c_guid><c_members><m>me@velmo.com/Other</m><m>bob@velmo.com/pc</m>";
    for (const char* bad : {"nodomain", "@velmo.com", "x@", "a@b@velmo.com", "ctl&#133;@velmo.com", "tab&#9;x@velmo.com",
                            "x@velmo.com/res&#127;", "/res", ""})
        flood += std::string("<m>") + bad + "</m>";
    for (int i = 0; i < 5000; ++i)
        flood += "<m>u" + std::to_string(i) + "@velmo.com</m>";
    flood += "</c_members></message>";
    struct Row {
        LONG limit;
        size_t others; // members besides the signed-in user
    };
    for (const Row row : {Row{5, 4}, Row{12, 11}, Row{0, CIncomingChatMsg::kMaxListedMembers}}) {
        SCOPED_TRACE(row.limit);
        GetUserDirectory().RemoveAll();
        LimitAnswer answer(row.limit);
        host.mainObserver = &answer;
        Deliver(flood, u"bob@velmo.com", u"pc", u"hi", FALSE, u"g9");
        host.mainObserver = nullptr;
        ASSERT_TRUE(lastMembers);
        EXPECT_TRUE(lastMembers->Lookup(u"me"));
        EXPECT_TRUE(lastMembers->Lookup(u"bob"));
        EXPECT_EQ(lastMembers->GetCount(), row.others + 1);
        EXPECT_TRUE(lastMembers->Lookup(u"u" + win::Utf8ToUtf16(std::to_string(row.others - 2))));
        EXPECT_FALSE(lastMembers->Lookup(u"u" + win::Utf8ToUtf16(std::to_string(row.others - 1))));
        EXPECT_LE(GetUserDirectory().GetCount(), row.others + 2) << "no user records for the dropped entries";
        for (const char16_t* bad : {u"nodomain", u"x", u"a"})
            EXPECT_FALSE(lastMembers->Lookup(bad));
    }

    // Within the limit the list reads as it did.
    LimitAnswer answer(12);
    host.mainObserver = &answer;
    Deliver("<message><c_members><m>bob@velmo.com/pc</m><m>carol@velmo.com/laptop</m><m>dave@velmo.com</m></c_members>"
            "</message>",
            u"bob@velmo.com", u"pc", u"hi", FALSE, u"g10");
    host.mainObserver = nullptr;
    ASSERT_TRUE(lastMembers);
    EXPECT_EQ(lastMembers->GetCount(), 3u);
    EXPECT_EQ(N(User(u"carol@velmo.com")->GetResource()), "laptop");
}

TEST_F(IncomingChat, LeavingClosesTheOwnOtherSignInsWindowQuietly)
{
    CObjPtr<CGUIUser> me = GetSignedInUser();
    ScriptedChatDlg& fresh = Window(u"g9");
    Deliver("<message><c_off/></message>", u"me@velmo.com", u"Other", u"", FALSE, u"g9");
    EXPECT_EQ(fresh.destroyed, 1);
    EXPECT_TRUE(fresh.m_bSelfClose);
    EXPECT_TRUE(fresh.left.empty());
    EXPECT_TRUE(fresh.lines.empty());
    EXPECT_TRUE(host.shown.empty());

    // Someone else leaving a chat with messages is announced and the reply address forgotten.
    ScriptedChatDlg& busy = Window(u"g10");
    busy.m_bSelfOffSent = TRUE;
    busy.m_mapResource[u"bob"] = u"PC";
    Deliver("<message><c_off/></message>", u"bob@velmo.com", u"pc", u"", FALSE, u"g10");
    EXPECT_EQ(busy.destroyed, 0);
    ASSERT_EQ(busy.left.size(), 1u);
    EXPECT_EQ(busy.left[0], bob.Get());
    EXPECT_EQ(N(busy.GetReplyTarget(u"bob")), "");
}

TEST_F(IncomingChat, WriteTimeBecomesLocalTimeOrStaysWhenNoCalendarTime)
{
    testsupport::EnvGuard env;
    env.Set("TZ", "EET-2"); // two hours east of UTC, no daylight saving
    tzset();
    Window(u"g1");
    // 2020-01-02 03:04:05.5 UTC as a FILETIME.
    const ULONGLONG utc = (13222177445ull) * 10000000ull + 5000000ull;
    const ULONGLONG twoHours = 2ull * 3600 * 10000000ull;
    struct Row {
        std::string text;
        ULONGLONG stamp;
        ULONGLONG expect;
    } rows[] = {
        {std::to_string(utc), 0, utc + twoHours},
        {std::to_string(utc), 99, utc + twoHours},
        {"not a number", 0, twoHours},            // read as 0: the epoch, in local time
        {"18446744073709551615", 77, 77},         // no calendar time: left as it was
        {"9223372036854775807", 77, 77},          // beyond the year 30827
    };
    for (const Row& r : rows) {
        Deliver("<message><c_time>" + r.text + "</c_time></message>", u"bob@velmo.com", u"pc", u"x", FALSE, u"g1",
                r.stamp);
        EXPECT_EQ(lastDelivery, r.expect) << r.text;
    }
    env.Unset("TZ");
    tzset();
}

} // namespace
