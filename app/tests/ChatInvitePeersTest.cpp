// A chat's Invite on the assembled program, over a private Prosody with independent slixmpp contacts
// (testing/roster_peer.py): a blocked contact chosen in the Invite picker is asked about first, over
// the chat window; kept blocked, it stays out of the chat and hears nothing; unblocked, it joins and
// receives the member list. A contact nobody blocked joins without a question.
#include "app/MainDlgHost.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "guidlgs/ChatWnd.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/GroupTree.h"
#include "testing/ScriptedHosts.h"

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

constexpr DWORD kBlockedBit = 0x8; // a contact's subscription flag while blocked

class ChatInvitePeers : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        saved = CurrentModuleFactories();
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        JabberCtxVelmoPeers::TearDown();
    }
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

    ModuleFactories saved;
    velmo_test::ScriptedDialogHost boxes;
};

TEST_P(ChatInvitePeers, ABlockedContactIsAskedAboutFirstAndAnotherJoinsAtOnce)
{
    ProgramEdges edges;
    edges.playSound = [](UINT) {}; // the test machine has no sound server
    AssembleProgram(edges);
    ASSERT_TRUE(StartServer({"carol", "dan"}));
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    // The context was signed in directly, not through the sign-in pane that sets the window's flag.
    dlg->m_bSignedIn = TRUE;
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
    dlg->m_bSignedIn = FALSE;
    dlg->DestroyWindow();
    QApplication::processEvents();
}

INSTANTIATE_ON_HEADLESS_LOOP(ChatInvitePeers);

} // namespace
} // namespace jabber_worker_tests
