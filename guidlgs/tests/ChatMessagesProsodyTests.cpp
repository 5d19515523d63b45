// Chat messages on the whole road: the chat window's sends go through the main window's part (here the
// test's observer) to the own-service context signed in to a private Prosody, and slixmpp contacts read
// each stanza with its group-membership children; what they send back reaches the window through the
// context's incoming-message dispatcher.
#include "guidlgs/ChatWnd.h"

#include "guidlgs/ChatEvents.h"
#include "rosterui/AddContactsDlg.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/win/LocalTime.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <QApplication>
#include <QDate>
#include <QLocale>

#include <ctime>
#include <sstream>

namespace jabber_worker_tests {
namespace {

// The main window's part of a chat: it answers the window's questions and hands each message to the
// own-service context.
struct ChatMainWindow : CObserver {
    explicit ChatMainWindow(CJabberCtxVelmo& context) : jab(context) {}
    ~ChatMainWindow() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* q = dynamic_cast<CEvGEN_GetVELMOMode*>(e))
            q->m_Result = 0;
        else if (auto* q = dynamic_cast<CEvGEN_IsJabberNetUsageValid*>(e))
            q->m_Result = 1;
        else if (auto* q = dynamic_cast<CEvGEN_IsJabberConnected*>(e))
            q->m_Result = jab.IsConnected() ? 1 : 0;
        else if (auto* q = dynamic_cast<CEvChat_IsHistoryAvailable*>(e))
            q->m_Result = 1;
        else if (auto* q = dynamic_cast<CEvChat_GetResourceIdleInterval*>(e))
            q->m_Result = idle;
        else if (auto* q = dynamic_cast<CEvChat_GetChatUsers*>(e))
            q->m_Result = participantLimit;
        else if (auto* p = dynamic_cast<CEvChat_PostChatMsg*>(e)) {
            p->m_Result = refuse ? 0
                                 : jab.SendChatMsg(p->m_pUser.Get(), p->m_Text, p->m_Composing != FALSE, p->m_GroupId,
                                                   p->m_pProperties, p->m_Resource, p->m_RightToLeft != FALSE,
                                                   p->m_pChatDlg)
                                       ? 1
                                       : 0;
            ++posts;
        } else if (auto* h = dynamic_cast<CEvChat_AddHistory*>(e))
            history.push_back({h->m_Sender, h->m_Text, h->m_Time, h->m_Participants});
        else if (auto* f = dynamic_cast<CEvGEN_FindUserJID*>(e)) {
            for (CGUIUser* user : contacts)
                if (user->GetJid() == f->m_Jid)
                    f->m_pResult = user;
        } else if (auto* w = dynamic_cast<CEvChat_ShowBlockedWarning*>(e))
            w->m_Result = 1; // nobody is blocked
        CObserver::OnNotify(e);
    }
    struct Stored {
        std::u16string sender, text;
        ULONGLONG time;
        std::array<std::u16string, CEvChat_AddHistory::kParticipants> participants;
    };
    CJabberCtxVelmo& jab;
    ULONGLONG idle = 3000000000ull; // five minutes
    long participantLimit = 0; // the own user counted; 0: none
    bool refuse = false;
    int posts = 0;
    std::vector<CGUIUser*> contacts; // whom the picker's ids name
    std::vector<Stored> history;
};

std::vector<std::string> Split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at))
        parts.push_back(part);
    return parts;
}

// The stanzas a peer read, each without its sender, after waiting for `count` of them.
std::vector<std::string> Stanzas(Peer& peer, size_t count, std::string* from = nullptr)
{
    std::string reply;
    if (!peer.Cmd("stanzas " + std::to_string(count), &reply))
        return {};
    std::vector<std::string> out;
    for (const std::string& stanza : Split(reply.empty() ? reply : reply.substr(1), ';')) {
        const size_t bar = stanza.find('|');
        if (from)
            *from = stanza.substr(0, bar);
        out.push_back(stanza.substr(bar + 1));
    }
    return out;
}

// Whether `peer` heard a message whose body or children hold `text`, reading its stanzas one more at
// a time (each wait bounded).
bool Heard(Peer& peer, const std::string& text, std::vector<std::string>* all = nullptr)
{
    for (size_t n = 1; n < 64; ++n) {
        const std::vector<std::string> got = Stanzas(peer, n);
        if (all)
            *all = got;
        if (std::any_of(got.begin(), got.end(), [&](const std::string& s) { return s.find(text) != s.npos; }))
            return true;
        if (got.size() < n)
            return false;
    }
    return false;
}

class ChatOnProsody : public JabberCtxVelmoPeers {
protected:
    CChatWnd* Open(ChatMainWindow& main)
    {
        auto* wnd = new CChatWnd;
        wnd->Attach(&main);
        EXPECT_TRUE(wnd->Create());
        wnd->show();
        host.chats.emplace_back(u"chat", wnd);
        return wnd;
    }
    static CObjPtr<CGUIUsers> UsersOf(std::initializer_list<CGUIUser*> users)
    {
        CObjPtr<CGUIUsers> out(new CGUIUsers);
        for (CGUIUser* user : users)
            out->SetAt(user->GetUserName(), user);
        return out;
    }
    static std::u16string HistoryText(CChatWnd* wnd) { return wnd->GetHistoryView().GetWindowText(); }
    // Prosody with alice signed in; bob (and carol) signed in through slixmpp as her two-way contacts,
    // and alice's own other place, which takes what is sent to her bare address.
    bool MeetPeople(bool withCarol, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> accounts{"carol"};
        accounts.insert(accounts.end(), more.begin(), more.end());
        if (!StartServer(accounts) || !SignIn()) {
            ADD_FAILURE() << ::testing::PrintToString(jab->calls) << prosody.Log();
            return false;
        }
        if (!bob.Start(prosody.Port(), "bob@localhost/one", "pw-bob") || !(b = Befriend(u"bob")))
            return false;
        if (withCarol && (!carol.Start(prosody.Port(), "carol@localhost/one", "pw-carol") || !(c = Befriend(u"carol"))))
            return false;
        return aliceElsewhere.Start(prosody.Port(), "alice@localhost/slix", "pw-alice") &&
               aliceElsewhere.Cmd("presence 100 elsewhere");
    }
    // The user's group chat with bob and carol under the participant limit 10: its group id and the
    // full JID the window sends from (empty when bob heard nothing).
    CChatWnd* OpenGroupOfTwo(ChatMainWindow& main, std::string& group, std::string& alice)
    {
        main.participantLimit = 10;
        host.mainWindow = &main;
        CChatWnd* wnd = Open(main);
        wnd->InviteUsers(UsersOf({b.Get(), c.Get()}).Get(), TRUE, TRUE);
        group = velmo_test::N(wnd->m_strGroupId);
        Stanzas(bob, 1, &alice);
        return wnd;
    }
    // The window sends `line`: bob and carol hear it, eve, kept out of the chat, does not. A line to eve
    // after it marks the end: what the window sent her came before.
    void ExpectOnlyParticipantsHear(CChatWnd* wnd, Peer& eve, const std::string& line)
    {
        EXPECT_TRUE(wnd->SendInputText(win::Utf8ToUtf16(line), FALSE));
        EXPECT_TRUE(Heard(bob, line));
        EXPECT_TRUE(Heard(carol, line));
        CObjPtr<CGUIUser> e = jab->GetUserEx(true, u"eve@localhost", false);
        ASSERT_TRUE(e);
        ASSERT_TRUE(jab->SendChatMsg(e.Get(), u"marker", false, u"", nullptr, u"", false, nullptr));
        std::vector<std::string> toEve;
        ASSERT_TRUE(Heard(eve, "marker", &toEve)) << eve.Transcript();
        for (const std::string& stanza : toEve)
            EXPECT_EQ(stanza.find(line), stanza.npos) << stanza;
    }
    // Closes the window and lets everyone go.
    void CloseAll(CChatWnd* wnd, Peer& eve)
    {
        wnd->SendMessage(WM_CLOSE);
        host.chats.clear();
        host.mainWindow = nullptr;
        eve.Quit();
        bob.Quit();
        carol.Quit();
        jab->Disconnect(false);
    }
    Peer bob, carol, aliceElsewhere;
    CObjPtr<CGUIUser> b, c;
};

using velmo_test::N;

} // namespace

TEST_P(ChatOnProsody, OwnMessagesCarryTheGroupMembershipAndAnswersBindTheResource)
{
    ASSERT_TRUE(MeetPeople(true));
    Peer bobElsewhere;

    ChatMainWindow main(*jab);
    CChatWnd* wnd = Open(main);
    wnd->InviteUsers(UsersOf({b.Get()}).Get(), TRUE, FALSE);
    EXPECT_TRUE(wnd->m_strGroupId.empty()) << "one participant: no group";

    // A composing notice and a text to bob alone; the first text also tells the own account once.
    EXPECT_TRUE(wnd->SendInputText(u"", TRUE));
    EXPECT_TRUE(wnd->SendInputText(u"hello bob", FALSE));
    EXPECT_TRUE(wnd->SendInputText(u"again", FALSE));
    std::string alice;
    EXPECT_EQ(Stanzas(bob, 3, &alice), (std::vector<std::string>{"|x(composing)", "hello bob", "again"}));
    ASSERT_EQ(alice.rfind("alice@localhost/", 0), 0u) << alice;
    EXPECT_EQ(Stanzas(aliceElsewhere, 1), (std::vector<std::string>{"|c_off="}));
    EXPECT_NE(HistoryText(wnd).find(u"hello bob"), std::u16string::npos);
    ASSERT_EQ(main.history.size(), 2u) << "texts are stored, the composing notice is not";
    EXPECT_EQ(main.history[0].sender, u"alice");
    EXPECT_EQ(main.history[0].participants[0], u"bob");
    EXPECT_EQ(main.history[0].participants[1], u"");

    // Inviting carol makes a group: bob learns its id, then both get the member list.
    wnd->InviteUsers(UsersOf({c.Get()}).Get(), TRUE, TRUE);
    const std::string group = N(wnd->m_strGroupId);
    ASSERT_EQ(group.size(), 38u);
    const std::string members = "c_id=" + group + "|c_members(bob@localhost,carol@localhost)";
    // The first group text is preceded by the member list once more, to each participant.
    EXPECT_TRUE(wnd->SendInputText(u"hi all", FALSE));
    EXPECT_TRUE(wnd->SendInputText(u"and more", FALSE));
    const std::vector<std::string> toBob = Stanzas(bob, 8);
    ASSERT_EQ(toBob.size(), 8u) << bob.Transcript();
    EXPECT_EQ(std::vector<std::string>(toBob.begin() + 3, toBob.end()),
              (std::vector<std::string>{"|c_guid=" + group, "|" + members, "|" + members, "hi all|c_id=" + group,
                                        "and more|c_id=" + group}));
    EXPECT_EQ(Stanzas(carol, 4), (std::vector<std::string>{"|" + members, "|" + members, "hi all|c_id=" + group,
                                                            "and more|c_id=" + group}));
    EXPECT_EQ(Stanzas(aliceElsewhere, 1).size(), 1u) << "the own account heard once only";

    // bob answers from another place: the reply goes there, not to his first resource.
    ASSERT_TRUE(bobElsewhere.Start(prosody.Port(), "bob@localhost/two", "pw-bob"));
    ASSERT_TRUE(bobElsewhere.Cmd("raw " + alice + " from-two <c_id>" + group + "</c_id>"));
    ASSERT_TRUE(Run([&] { return HistoryText(wnd).find(u"from-two") != std::u16string::npos; }))
        << N(HistoryText(wnd));
    EXPECT_EQ(wnd->GetReplyTarget(u"bob"), u"two");
    ASSERT_EQ(main.history.size(), 5u);
    EXPECT_EQ(main.history[4].sender, u"bob") << "the received line is stored under its sender";
    EXPECT_EQ(main.history[4].participants[1], u"carol") << "bob, the sender, leaves his slot empty";
    EXPECT_EQ(main.history[4].participants[0], u"alice") << "the own user takes the first free one";
    EXPECT_EQ(main.history[4].participants[2], u"");
    EXPECT_TRUE(wnd->SendInputText(u"to two", FALSE));
    EXPECT_EQ(Stanzas(bobElsewhere, 1), (std::vector<std::string>{"to two|c_id=" + group}));

    // A member list from carol after the window was made: the new member joins with a notice.
    ASSERT_TRUE(prosody.AddUser("dave", "pw-dave", nullptr));
    ASSERT_TRUE(carol.Cmd("raw " + alice + " - <c_id>" + group +
                          "</c_id><c_members><item>bob@localhost</item><item>dave@localhost/pc</item></c_members>"));
    ASSERT_TRUE(Run([&] { return static_cast<bool>(wnd->GetUsers()->Lookup(u"dave")); }));
    EXPECT_NE(HistoryText(wnd).find(u"has joined the chat session."), std::u16string::npos) << N(HistoryText(wnd));
    EXPECT_EQ(wnd->GetReplyTarget(u"dave"), u"pc");

    // A line written long ago shows its date.
    const ULONGLONG written = 132223104000000000ull; // 2020-01-01 00:00 UTC
    ASSERT_TRUE(carol.Cmd("raw " + alice + " old-line <c_id>" + group + "</c_id><c_time>" + std::to_string(written) +
                          "</c_time>"));
    ASSERT_TRUE(Run([&] { return HistoryText(wnd).find(u"old-line") != std::u16string::npos; }));
    ULONGLONG local = 0;
    ASSERT_TRUE(win::UtcFileTimeToLocal(written, local));
    std::tm day{};
    const std::time_t seconds = static_cast<std::time_t>((local - 116444736000000000ull) / 10000000ull);
    ASSERT_TRUE(gmtime_r(&seconds, &day));
    const std::u16string date =
        QLocale::system().toString(QDate(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday), QLocale::ShortFormat)
            .toStdU16String();
    ASSERT_FALSE(date.empty());
    EXPECT_NE(HistoryText(wnd).find(date + u" "), std::u16string::npos) << N(HistoryText(wnd));
    EXPECT_EQ(CChatWnd::LineTimeText(0).find(u' '), std::u16string::npos) << "today's lines show no date";
    EXPECT_EQ(main.history.back().time, written) << "stored at the time it was written";

    // Closing ends typing, then leaves the group: every participant hears it; the own account was told
    // already.
    wnd->SendMessage(WM_CLOSE);
    host.chats.clear();
    const std::vector<std::string> closing{"|c_id=" + group, "|c_id=" + group + "|c_off="};
    const std::vector<std::string> toCarol = Stanzas(carol, 7);
    ASSERT_EQ(toCarol.size(), 7u);
    EXPECT_EQ(toCarol[4], "to two|c_id=" + group);
    EXPECT_EQ(std::vector<std::string>(toCarol.begin() + 5, toCarol.end()), closing);
    const std::vector<std::string> toTwo = Stanzas(bobElsewhere, 3);
    EXPECT_EQ(std::vector<std::string>(toTwo.begin() + 1, toTwo.end()), closing);
    EXPECT_EQ(Stanzas(aliceElsewhere, 2).size(), 1u) << aliceElsewhere.Transcript();
    bob.Quit();
    carol.Quit();
    jab->Disconnect(false);
}

TEST_P(ChatOnProsody, AWindowOpenedForOthersTellsTheOwnAccountWhenItCloses)
{
    ASSERT_TRUE(MeetPeople(true));

    // As the main window opens a window for a received group message: the users given, no invitation.
    ChatMainWindow main(*jab);
    CChatWnd* wnd = Open(main);
    wnd->m_strGroupId = u"{00000000-0000-0000-0000-000000000042}";
    wnd->InviteUsers(UsersOf({b.Get(), c.Get()}).Get(), FALSE, FALSE);
    EXPECT_EQ(main.posts, 0) << "nothing goes out for users who were not invited";
    EXPECT_EQ(HistoryText(wnd).find(u"has joined"), std::u16string::npos) << "no join notice at creation";

    wnd->SendMessage(WM_CLOSE);
    host.chats.clear();
    const std::string off = "|c_id={00000000-0000-0000-0000-000000000042}|c_off=";
    // The end of typing is this window's first group message: the member list goes before it.
    const std::vector<std::string> closing{
        "|c_id={00000000-0000-0000-0000-000000000042}|c_members(bob@localhost,carol@localhost)",
        "|c_id={00000000-0000-0000-0000-000000000042}", off};
    EXPECT_EQ(Stanzas(bob, 3), closing);
    EXPECT_EQ(Stanzas(carol, 3), closing);
    EXPECT_EQ(Stanzas(aliceElsewhere, 1), std::vector<std::string>{off});
    jab->Disconnect(false);
}

// Contacts picked one after the other: the first makes a one-to-one chat that sends nothing; the
// second makes the group, whose id the first learns, both get the member list, and the own account
// hears once that the group is held here.
TEST_P(ChatOnProsody, PickedContactsMakeTheGroupAndTellTheOwnAccount)
{
    ASSERT_TRUE(MeetPeople(true));
    ChatMainWindow main(*jab);
    main.contacts = {b.Get(), c.Get()};
    CChatWnd* wnd = Open(main);
    auto pick = [&](const std::u16string& jid) {
        wnd->SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(new CStringArray{jid}));
    };
    pick(u"bob@localhost");
    ASSERT_EQ(wnd->GetUsers()->GetCount(), 1u);
    EXPECT_TRUE(wnd->m_strGroupId.empty());
    EXPECT_EQ(main.posts, 0) << "a one-to-one chat announces nothing";

    pick(u"carol@localhost");
    const std::string group = N(wnd->m_strGroupId);
    ASSERT_EQ(group.size(), 38u);
    const std::string members = "|c_id=" + group + "|c_members(bob@localhost,carol@localhost)";
    EXPECT_EQ(Stanzas(bob, 2), (std::vector<std::string>{"|c_guid=" + group, members}));
    EXPECT_EQ(Stanzas(carol, 1), (std::vector<std::string>{members}));
    EXPECT_EQ(Stanzas(aliceElsewhere, 1), (std::vector<std::string>{"|c_id=" + group + "|c_off="}));
    EXPECT_TRUE(wnd->m_bSelfOffSent);

    // The first text still brings the member list before it and, being the window's first text, tells
    // the own account again; closing tells it nothing more.
    EXPECT_TRUE(wnd->SendInputText(u"welcome", FALSE));
    EXPECT_EQ(Stanzas(carol, 3), (std::vector<std::string>{members, members, "welcome|c_id=" + group}));
    EXPECT_EQ(Stanzas(aliceElsewhere, 2), (std::vector<std::string>(2, "|c_id=" + group + "|c_off=")));
    wnd->SendMessage(WM_CLOSE);
    host.chats.clear();
    EXPECT_EQ(Stanzas(carol, 5).back(), "|c_id=" + group + "|c_off=") << "carol hears that the user left";
    // A line sent after the close marks the end: nothing came before it.
    ASSERT_TRUE(jab->SendChatMsg(GetSignedInUser().Get(), u"marker", false, u"", nullptr, u"", false, nullptr));
    EXPECT_EQ(Stanzas(aliceElsewhere, 3).back(), "marker") << aliceElsewhere.Transcript();
    jab->Disconnect(false);
}

TEST_P(ChatOnProsody, ARefusedPostStopsTheSendAndTheInputKeepsTheText)
{
    ASSERT_TRUE(MeetPeople(false));
    ChatMainWindow main(*jab);
    CChatWnd* wnd = Open(main);
    wnd->InviteUsers(UsersOf({b.Get()}).Get(), TRUE, FALSE);

    main.refuse = true;
    wnd->GetInputPane().Input().ReplaceSel(u"kept");
    wnd->GetInputPane().SendMessage(WM_COMMAND, IDC_CHAT_SEND, 0);
    EXPECT_EQ(wnd->GetInputPane().Input().GetWindowText(), u"kept") << "a refused send keeps the text";
    EXPECT_EQ(HistoryText(wnd).find(u"kept"), std::u16string::npos) << "and shows nothing";
    EXPECT_TRUE(main.history.empty()) << "and stores nothing";
    EXPECT_TRUE(wnd->m_bNoTextSent);

    main.refuse = false;
    wnd->GetInputPane().SendMessage(WM_COMMAND, IDC_CHAT_SEND, 0);
    EXPECT_EQ(wnd->GetInputPane().Input().GetTextLength(), 0);
    const std::vector<std::string> toBob = Stanzas(bob, 1);
    ASSERT_FALSE(toBob.empty());
    EXPECT_EQ(toBob.back(), "kept");
    wnd->SendMessage(WM_CLOSE);
    host.chats.clear();
    jab->Disconnect(false);
}

// A participant of a group chat sends a member list of 5,000 addresses and a few that are no address:
// the window holds no more participants than the user's own invites may add, none of the malformed
// ones, and eve, an account far down the list, gets nothing of the user's next message, while the
// participants do.
TEST_P(ChatOnProsody, AHugeMemberListFromAParticipantIsCutAtTheParticipantLimit)
{
    ASSERT_TRUE(MeetPeople(true, {"eve"}));
    Peer eve;
    ASSERT_TRUE(eve.Start(prosody.Port(), "eve@localhost/one", "pw-eve"));
    ChatMainWindow main(*jab);
    std::string group, alice;
    CChatWnd* wnd = OpenGroupOfTwo(main, group, alice);
    ASSERT_EQ(group.size(), 38u);
    ASSERT_FALSE(alice.empty());

    std::string list = "<item>bob@localhost</item><item>carol@localhost</item><item>nobody</item>"
                       "<item>@localhost</item><item>x@</item><item>two@at@localhost</item>"
                       "<item>tab&#9;x@localhost</item>";
    for (int i = 0; i < 4998; ++i)
        list += i == 4000 ? std::string("<item>eve@localhost/one</item>")
                          : "<item>m" + std::to_string(i) + "@localhost</item>";
    ASSERT_TRUE(carol.Cmd("raw " + alice + " - <c_id>" + group + "</c_id><c_members>" + list +
                          "</c_members>"));
    ASSERT_TRUE(Run([&] { return wnd->GetUsers()->GetCount() > 2; })) << "the list was read";
    // Everything carol sent has been read once her next line shows.
    ASSERT_TRUE(carol.Cmd("raw " + alice + " read-all <c_id>" + group + "</c_id>"));
    ASSERT_TRUE(Run([&] { return HistoryText(wnd).find(u"read-all") != std::u16string::npos; }));

    const CObjPtr<CGUIUsers> users = wnd->GetUsers();
    EXPECT_LE(users->GetCount(), 9u) << "the user and at most nine others";
    EXPECT_TRUE(users->Lookup(u"bob") && users->Lookup(u"carol"));
    EXPECT_FALSE(users->Lookup(u"eve"));
    for (size_t i = 0; i < users->GetCount(); ++i) {
        const std::u16string jid = users->GetAt(i)->GetJid();
        EXPECT_TRUE(jid == u"bob@localhost" || jid == u"carol@localhost" || (jid[0] == u'm' && jid.find(u'@') != jid.npos))
            << N(jid);
    }

    ExpectOnlyParticipantsHear(wnd, eve, "after-the-list");
    CloseAll(wnd, eve);
}

// Member lists that each stay within the participant limit but together pass it: carol sends ten lists
// of 99 new addresses to one group chat. The window still holds no more participants than the limit,
// shows no limit box (the user invited nobody), and eve, at the head of the last list, gets nothing of
// the user's next message.
TEST_P(ChatOnProsody, MemberListsTogetherStopAtTheParticipantLimit)
{
    ASSERT_TRUE(MeetPeople(true, {"eve"}));
    Peer eve;
    ASSERT_TRUE(eve.Start(prosody.Port(), "eve@localhost/one", "pw-eve"));
    velmo_test::ScriptedDialogHost dialogs;
    ChatMainWindow main(*jab);
    std::string group, alice;
    CChatWnd* wnd = OpenGroupOfTwo(main, group, alice);
    ASSERT_EQ(group.size(), 38u);
    ASSERT_FALSE(alice.empty());

    for (int list = 0; list < 10; ++list) {
        std::string items;
        for (int i = 0; i < 99; ++i)
            items += list == 9 && i == 0 ? std::string("<item>eve@localhost/one</item>")
                                         : "<item>m" + std::to_string(list * 99 + i) + "@localhost</item>";
        ASSERT_TRUE(carol.Cmd("raw " + alice + " - <c_id>" + group + "</c_id><c_members>" + items + "</c_members>"));
    }
    ASSERT_TRUE(carol.Cmd("raw " + alice + " read-all <c_id>" + group + "</c_id>"));
    ASSERT_TRUE(Run([&] { return HistoryText(wnd).find(u"read-all") != std::u16string::npos; }));
    QApplication::processEvents(); // a limit box would be asked for by a posted message

    const CObjPtr<CGUIUsers> users = wnd->GetUsers();
    EXPECT_LE(users->GetCount(), 9u) << "the user and at most nine others";
    EXPECT_TRUE(users->Lookup(u"bob") && users->Lookup(u"carol"));
    EXPECT_FALSE(users->Lookup(u"eve"));
    EXPECT_TRUE(dialogs.boxes.empty()) << "a received list is cut without a box";

    ExpectOnlyParticipantsHear(wnd, eve, "after-the-lists");
    CloseAll(wnd, eve);
}

INSTANTIATE_TEST_SUITE_P(Loops, ChatOnProsody, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace jabber_worker_tests
