// A chat's Invite on the assembled program, over a private Prosody with independent slixmpp contacts
// (testing/roster_peer.py): a blocked contact chosen in the Invite picker is asked about first, over
// the chat window; kept blocked, it stays out of the chat and hears nothing; unblocked, it joins and
// receives the member list. A contact nobody blocked joins without a question. A participant's member
// lists bring the chat no further than the participant limit, however many it sends. A group chat
// another client starts opens one chat window, which keeps the group's id for all its messages.
#include "app/tests/ProgramOnProsody.h"
#include "guidlgs/ChatWnd.h"
#include "model/IncomingChatMsg.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/GroupTree.h"

#include <QApplication>

#include <algorithm>
#include <initializer_list>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

// The stanzas a peer read, each as "children|..." without its sender, once `count` arrived (or the
// peer's wait ended).
std::vector<std::string> Stanzas(Peer& peer, size_t count)
{
    std::string reply;
    if (!peer.Cmd("stanzas " + std::to_string(count), &reply) || reply.empty())
        return {};
    std::vector<std::string> out;
    std::istringstream in(reply.substr(1));
    for (std::string stanza; std::getline(in, stanza, ';');)
        out.push_back(stanza.substr(stanza.find('|') + 1));
    return out;
}

// Every stanza a peer read up to the first that holds `text`, joined by ";"; empty when none did
// (each wait bounded).
std::string Heard(Peer& peer, const std::string& text)
{
    for (size_t n = 1; n < 64; ++n) {
        const std::vector<std::string> got = Stanzas(peer, n);
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].find(text) != std::string::npos) {
                std::string all;
                for (size_t j = 0; j <= i; ++j)
                    all += got[j] + ";";
                return all;
            }
        if (got.size() < n)
            return {};
    }
    return {};
}

constexpr DWORD kBlockedBit = 0x8; // a contact's subscription flag while blocked

class ChatInvitePeers : public ProgramOnProsody {
protected:
    // A slixmpp contact of alice's, online.
    CObjPtr<CGUIUser> Contact(Peer& peer, const char16_t* name)
    {
        const std::string account = win::Utf16ToUtf8(name);
        if (!peer.Start(prosody.Port(), account + "@localhost/one", "pw-" + account))
            return {};
        return Befriend(name);
    }
    // The chat's Invite, as the user uses it: the check box opens the picker, `contact` is chosen in
    // its list and Add pressed. False when the picker or the contact's row is missing.
    bool Invite(CChatWnd& chat, CGUIUser* contact)
    {
        chat.SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
        CAddContactsDlg* picker = chat.GetPicker();
        if (!picker) {
            ADD_FAILURE() << "Invite opened no picker";
            return false;
        }
        CGroupTree& tree = picker->ContactsPage().GetTree();
        tree.ClearSelection();
        std::list<HTREEITEM> rows;
        tree.GetUserItems(contact, rows);
        if (rows.empty()) {
            ADD_FAILURE() << "the picker lists no " << win::Utf16ToUtf8(contact->GetJid());
            return false;
        }
        tree.GetRecord(rows.front())->SetSelected(TRUE);
        EXPECT_TRUE(picker->CanAddSelection()) << "Add cannot be pressed for " << win::Utf16ToUtf8(contact->GetJid());
        picker->SendMessage(WM_COMMAND, CAddContactsDlg::IDC_ADD, 0);
        QApplication::processEvents();
        return true;
    }
    static bool InChat(CChatWnd& chat, CGUIUser* contact)
    {
        CObjPtr<CGUIUsers> session;
        chat.GetChatSession(session);
        for (size_t i = 0; session && i < session->GetCount(); ++i)
            if (session->GetAt(i) == contact)
                return true;
        return false;
    }
};

TEST_P(ChatInvitePeers, ABlockedContactIsAskedAboutFirstAndAnotherJoinsAtOnce)
{
    CVelmoDlg* dlg = SignedInProgram({"carol", "dan"});
    ASSERT_NE(dlg, nullptr);
    Peer bobPeer, carolPeer, danPeer;
    const CObjPtr<CGUIUser> bob = Contact(bobPeer, u"bob"), carol = Contact(carolPeer, u"carol"),
                            dan = Contact(danPeer, u"dan");
    ASSERT_TRUE(bob && carol && dan);
    // carol is blocked as the contact menu's Block does it, her privacy list entry left out so that
    // she stays online to be picked.
    dlg->SetUserBlocked(carol.Get(), true, true, true);

    CObjPtr<CGUIUsers> withBob(new CGUIUsers);
    withBob->SetAt(bob->GetUserName(), bob);
    auto* chat = dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, withBob.Get(), u"", nullptr, 0, u"", 0));
    ASSERT_NE(chat, nullptr);
    QApplication::processEvents();

    // Kept blocked: asked over the chat window, carol is not added.
    boxes.boxAnswer = IDNO;
    ASSERT_TRUE(Invite(*chat, carol.Get()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Blocked contact");
    EXPECT_EQ(boxes.boxes[0].text, u"The selected contact is blocked and cannot communicate with you. Would you like "
                                   u"to unblock this contact?");
    EXPECT_EQ(boxes.boxes[0].parent, chat->GetSafeHwnd()) << "the question stands over the chat";
    EXPECT_FALSE(InChat(*chat, carol.Get()));
    EXPECT_NE(carol->m_dwSubscription & kBlockedBit, 0u) << "kept blocked";

    // Unblocked: carol joins, and the member list reaches her and bob.
    boxes.boxAnswer = IDYES;
    ASSERT_TRUE(Invite(*chat, carol.Get()));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(carol->m_dwSubscription & kBlockedBit, 0u) << "unblocked";
    EXPECT_TRUE(InChat(*chat, carol.Get()));
    const std::vector<std::string> toCarol = Stanzas(carolPeer, 1);
    ASSERT_EQ(toCarol.size(), 1u) << carolPeer.Transcript();
    EXPECT_NE(toCarol[0].find("c_members(bob@localhost,carol@localhost)"), std::string::npos) << toCarol[0];

    // dan is blocked by nobody: no question, he joins and hears the members.
    ASSERT_TRUE(Invite(*chat, dan.Get()));
    EXPECT_EQ(boxes.boxes.size(), 2u) << "nobody to ask about";
    EXPECT_TRUE(InChat(*chat, dan.Get()));
    const std::vector<std::string> toDan = Stanzas(danPeer, 1);
    ASSERT_EQ(toDan.size(), 1u) << danPeer.Transcript();
    EXPECT_NE(toDan[0].find("c_members("), std::string::npos) << toDan[0];
    EXPECT_NE(toDan[0].find("dan@localhost"), std::string::npos) << toDan[0];
    // What carol heard first was the list that took her in: nothing reached her while blocked.
    const std::vector<std::string> carolAll = Stanzas(carolPeer, 2);
    ASSERT_GE(carolAll.size(), 1u);
    EXPECT_EQ(carolAll[0], toCarol[0]);

    for (Peer* peer : {&bobPeer, &carolPeer, &danPeer})
        peer->Quit();
    chat->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    CloseProgram(dlg);
}

// alice opens a group chat with bob and mallory, and mallory sends it ten member lists of 99
// addresses each, every one new: the chat holds no more participants than a received list may bring
// (the program has no participant limit of its own), shows no limit box, and eve, listed in the last
// list, hears nothing of alice's next line while bob does.
TEST_P(ChatInvitePeers, MemberListsFromAParticipantStopAtTheLimitOfTheWholeChat)
{
    CVelmoDlg* dlg = SignedInProgram({"mallory", "eve"});
    ASSERT_NE(dlg, nullptr);
    Peer bobPeer, malloryPeer, evePeer;
    const CObjPtr<CGUIUser> bob = Contact(bobPeer, u"bob"), mallory = Contact(malloryPeer, u"mallory");
    ASSERT_TRUE(bob && mallory);
    ASSERT_TRUE(evePeer.Start(prosody.Port(), "eve@localhost/one", "pw-eve"));

    CObjPtr<CGUIUsers> both(new CGUIUsers);
    both->SetAt(bob->GetUserName(), bob);
    both->SetAt(mallory->GetUserName(), mallory);
    auto* chat = dynamic_cast<CChatWnd*>(dlg->ShowModule(MODULE_CHAT, both.Get(), u"", nullptr, 0, u"", 0));
    ASSERT_NE(chat, nullptr);
    const std::string group = win::Utf16ToUtf8(chat->m_strGroupId);
    ASSERT_FALSE(group.empty());
    ASSERT_EQ(Stanzas(malloryPeer, 1).size(), 1u) << "mallory heard the member list";
    const std::string alice = win::Utf16ToUtf8(me->GetFullJid());

    for (int list = 0; list < 10; ++list) {
        std::string items;
        for (int i = 0; i < 99; ++i)
            items += list == 9 && i == 0 ? std::string("<item>eve@localhost/one</item>")
                                         : "<item>m" + std::to_string(list * 99 + i) + "@localhost</item>";
        ASSERT_TRUE(malloryPeer.Cmd("raw " + alice + " - <c_id>" + group + "</c_id><c_members>" + items + "</c_members>"));
    }
    // Everything mallory sent has been read once her next line shows in the chat.
    ASSERT_TRUE(malloryPeer.Cmd("raw " + alice + " read-all <c_id>" + group + "</c_id>"));
    ASSERT_TRUE(Run([&] { return chat->GetHistoryView().GetWindowText().find(u"read-all") != std::u16string::npos; }));
    EXPECT_EQ(dlg->Modules().chats.size(), 1u);

    const CObjPtr<CGUIUsers> users = chat->GetUsers();
    EXPECT_LE(users->GetCount(), CIncomingChatMsg::kMaxListedMembers);
    EXPECT_TRUE(users->Lookup(u"bob") && users->Lookup(u"mallory"));
    EXPECT_FALSE(users->Lookup(u"eve"));
    QApplication::processEvents(); // a limit box would be asked for by a posted message
    EXPECT_TRUE(boxes.boxes.empty()) << "a received list is cut without a box";

    EXPECT_TRUE(chat->SendInputText(u"after-the-lists", FALSE));
    EXPECT_NE(Heard(bobPeer, "after-the-lists"), std::string()) << bobPeer.Transcript();
    // A line to eve after it marks the end: what the chat sent her came before.
    CObjPtr<CGUIUser> e = jab->GetUserEx(true, u"eve@localhost", false);
    ASSERT_TRUE(e);
    ASSERT_TRUE(jab->SendChatMsg(e.Get(), u"marker", false, u"", nullptr, u"", false, nullptr));
    const std::string toEve = Heard(evePeer, "marker");
    ASSERT_NE(toEve, std::string()) << evePeer.Transcript();
    EXPECT_EQ(toEve.find("after-the-lists"), std::string::npos) << toEve;

    for (Peer* peer : {&bobPeer, &malloryPeer, &evePeer})
        peer->Quit();
    chat->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    CloseProgram(dlg);
}

// bob starts a group chat with alice and carol as another client does: the member list with the
// group's id, then three lines with it. One chat window opens, holds the three lines and keeps bob's
// group id, and alice's reply reaches bob and carol with that id.
TEST_P(ChatInvitePeers, AGroupChatAPeerStartsOpensOneWindowThatKeepsItsId)
{
    CVelmoDlg* dlg = SignedInProgram({"carol"});
    ASSERT_NE(dlg, nullptr);
    Peer bobPeer, carolPeer;
    const CObjPtr<CGUIUser> bob = Contact(bobPeer, u"bob");
    ASSERT_TRUE(bob);
    ASSERT_TRUE(carolPeer.Start(prosody.Port(), "carol@localhost/one", "pw-carol"));
    const std::string alice = win::Utf16ToUtf8(me->GetFullJid());
    const std::string group = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    const std::string id = "<c_id>" + group + "</c_id>";

    ASSERT_TRUE(bobPeer.Cmd("raw " + alice + " - " + id +
                            "<c_members><item>bob@localhost/one</item><item>carol@localhost/one</item>"
                            "<item>alice@localhost</item></c_members>"));
    for (const char* line : {"line-1", "line-2", "line-3"})
        ASSERT_TRUE(bobPeer.Cmd("raw " + alice + " " + line + " " + id));
    const auto shown = [&] {
        for (const auto& entry : dlg->Modules().chats)
            if (entry.object->GetHistoryView().GetWindowText().find(u"line-3") != std::u16string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(Run(shown)) << dlg->Modules().chats.size() << " chat windows";
    ASSERT_EQ(dlg->Modules().chats.size(), 1u);
    CChatWnd* chat = dlg->Modules().chats.front().object;
    EXPECT_EQ(win::Utf16ToUtf8(chat->m_strGroupId), group);
    const std::u16string history = chat->GetHistoryView().GetWindowText();
    for (const char16_t* line : {u"line-1", u"line-2", u"line-3"})
        EXPECT_NE(history.find(line), std::u16string::npos) << win::Utf16ToUtf8(history);
    const CObjPtr<CGUIUsers> users = chat->GetUsers();
    EXPECT_TRUE(users->Lookup(u"bob") && users->Lookup(u"carol"));

    EXPECT_TRUE(chat->SendInputText(u"the-reply", FALSE));
    for (Peer* peer : {&bobPeer, &carolPeer}) {
        const std::string heard = Heard(*peer, "the-reply");
        ASSERT_NE(heard, std::string()) << peer->Transcript();
        const std::string reply = heard.substr(heard.rfind(';', heard.size() - 2) + 1);
        EXPECT_NE(reply.find("c_id=" + group), std::string::npos) << reply;
    }
    EXPECT_EQ(dlg->Modules().chats.size(), 1u);

    for (Peer* peer : {&bobPeer, &carolPeer})
        peer->Quit();
    chat->SendMessage(WM_CLOSE, 0, 0);
    QApplication::processEvents();
    CloseProgram(dlg);
}

INSTANTIATE_ON_HEADLESS_LOOP(ChatInvitePeers);

} // namespace
} // namespace jabber_worker_tests
