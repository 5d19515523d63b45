// The main window's application messages over a private Prosody with independent slixmpp contacts
// (testing/call_peer.py): call signalling reaches the call manager unless the server stored it while
// the user was away, an owner's invitation to the full room is answered with code 20, a system message
// counts only from the service's own account, and a contact list reaches each recipient.
#include "app/AppFactories.h"
#include "app/MainDlgHost.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/RecordingModuleWindows.h"
#include "im/AIMsg.h"
#include "im/tests/AIMsgTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "rosterui/SendContactListDlg.h"
#include "services/Dialogs.h"
#include "testing/RunTool.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/tests/CallProsodyFixture.h"

#include <QApplication>

#include <string>
#include <vector>

namespace jabber_worker_tests {
namespace {

using vcall_tests::CallPeer;

struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return win::ui::IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        texts.push_back(box.GetCaption() + u": " + box.GetText());
        return win::ui::IDOK;
    }
    std::vector<std::u16string> texts;
};

// The contact-list document a recipient's client printed for a contact-list message, or empty for
// any other line.
std::string SentContactList(const std::string& line)
{
    const std::string prefix = std::to_string(AIMSGID_SEND_CLIST) + " t:";
    if (line.rfind(prefix, 0) != 0)
        return {};
    std::u16string text;
    const std::string hex = line.substr(prefix.size());
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        text += char16_t(std::stoul(hex.substr(i, 2), nullptr, 16) | (std::stoul(hex.substr(i + 2, 2), nullptr, 16) << 8));
    return win::Utf16ToUtf8(text);
}

class MainWindowAIMsgPeers : public JabberCtxVelmoPeers {
protected:
    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makePopup = [this](int, int, bool) {
            auto p = std::make_unique<apptest::RecordingPopup>();
            popups.push_back(p.get());
            return p;
        };
        SetDialogHost(&boxes);
    }
    void TearDown() override
    {
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        JabberCtxVelmoPeers::TearDown();
    }
    // Prosody keeping messages for absent users, with alice, bob and the service's account iis01.
    bool StartServerKeepingOffline()
    {
        testsupport::ProsodyOptions options;
        options.certificate = Pki("server.pem");
        options.key = Pki("server.key");
        options.cyrusMechanisms = "DIGEST-MD5 PLAIN";
        options.extraModules = {"privacy_lists", "offline"};
        std::string why;
        for (const char* name : {"", "alice", "bob", "carol", "iis01"}) {
            const bool ok = *name ? prosody.AddUser(name, std::string("pw-") + name, &why) : prosody.Start(options, &why);
            if (!ok) {
                ADD_FAILURE() << why;
                return false;
            }
        }
        return true;
    }
    std::string PeerJid(const char* name) { return std::string(name) + "@localhost/one"; }
    bool StartPeer(CallPeer& peer, const char* name)
    {
        return peer.Start(prosody.Port(), PeerJid(name), std::string("pw-") + name);
    }
    // The next application message a peer received from alice.
    static std::string NextLine(CallPeer& peer)
    {
        std::string from, line;
        if (!peer.Next(from, line))
            return "(none)";
        return from.rfind("alice@localhost", 0) == 0 ? line : "from " + from;
    }

    ModuleFactories saved;
    std::vector<apptest::RecordingPopup*> popups;
    RecordedBoxes boxes;
};

ComPtr<CImplAIMsg> CallQuery(const std::u16string& caller)
{
    ComPtr<CImplAIMsg> query = CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY);
    auto q = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(query.Get());
    q->SetCallerId(caller);
    q->SetDisplayName(u"Bob");
    q->SetSessionId(u"s-1");
    q->SetCallKind(CImplAIMsg_VIDEO_CALL_QUERY::kKindVideo);
    return query;
}

std::string TypeOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// A call query the server kept while alice was away arrives stored and gets no answer; the same query
// sent live reaches the call manager, which answers and takes the call. The service's own account then
// ends it with a system message and its box; the same message from bob is dropped. An owner's invitation
// to the full room opens the full-room pop-up and is answered with code 20.
TEST_P(MainWindowAIMsgPeers, SignallingRoomsAndSystemMessagesBetweenRealClients)
{
    ASSERT_TRUE(StartServerKeepingOffline());
    CallPeer bob, service;
    ASSERT_TRUE(StartPeer(bob, "bob"));
    const std::string query = aimsg_tests::DumpLine(CallQuery(u"bob@localhost").Get());
    ASSERT_TRUE(bob.Send("alice@localhost", query)); // alice is away: the server keeps it

    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();
    const auto received = [&] {
        return std::count_if(jab->calls.begin(), jab->calls.end(),
                             [](const std::string& c) { return c.rfind("Msg bob@localhost ", 0) == 0; });
    };
    ASSERT_TRUE(Run([&] { return received() == 1; })) << ::testing::PrintToString(jab->calls);
    EXPECT_FALSE(dlg->IsCallActive()) << "the stored query rang nobody";
    // Live messages go to alice's session itself.
    const std::string alice = win::Utf16ToUtf8(me->GetFullJid());
    ASSERT_NE(alice.find('/'), std::string::npos) << alice;

    // The owner's invitation to the room alice is in, which is full.
    CVideoCallMgr& calls = dlg->CallMgr();
    calls.m_bRoomCall = 1;
    calls.m_CenterServer = u"center-1";
    calls.m_ConfId = u"conf-1";
    calls.m_RoomId = u"room-7";
    dlg->m_dwMaxVideoUsers = 1;
    ComPtr<CImplAIMsg> invitation = CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY_ROOM);
    auto room = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY_ROOM>(invitation.Get());
    room->SetText1(u"Bob");
    room->SetText2(u"bob@localhost");
    room->SetText3(u"center-1");
    room->SetText4(u"conf-1");
    room->SetText5(u"room-7");
    room->SetFlag(1);
    ASSERT_TRUE(bob.Send(alice, aimsg_tests::DumpLine(invitation.Get())));
    ASSERT_TRUE(Run([&] { return received() == 2; })) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(NextLine(bob), std::to_string(AIMSGID_VIDEO_CALL_ANSWER_ROOM) + " n:20") << bob.Transcript();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0]->kind, 14);
    calls.m_bRoomCall = 0;

    // Live, the same query reaches the call manager: the callee's information comes back first.
    ASSERT_TRUE(bob.Send(alice, query));
    ASSERT_TRUE(Run([&] { return received() == 3; })) << ::testing::PrintToString(jab->calls);
    const std::string answer = NextLine(bob);
    EXPECT_EQ(TypeOf(answer), std::to_string(AIMSGID_VIDEO_CALLEE_INFO)) << answer;
    ASSERT_TRUE(Run([&] { return dlg->IsCallActive(); }));

    // A system message from bob is no service notice; from iis01 it ends the call and is shown.
    ComPtr<CImplAIMsg> notice = CreateAIMsg(AIMSGID_SYSTEM_MESSAGE);
    AIMsgAs<CImplAIMsg_SYSTEM_MESSAGE>(notice.Get())->SetCode(1);
    AIMsgAs<CImplAIMsg_SYSTEM_MESSAGE>(notice.Get())->SetMessage(u"Your balance is used up");
    const std::string noticeLine = aimsg_tests::DumpLine(notice.Get());
    ASSERT_TRUE(bob.Send(alice, noticeLine));
    ASSERT_TRUE(Run([&] { return received() == 4; })) << ::testing::PrintToString(jab->calls);
    EXPECT_TRUE(boxes.texts.empty());
    ASSERT_TRUE(StartPeer(service, "iis01"));
    ASSERT_TRUE(service.Send(alice, noticeLine));
    ASSERT_TRUE(Run([&] { return !boxes.texts.empty(); })) << ::testing::PrintToString(jab->calls);
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{u"Velmo video call: Your balance is used up"});
    EXPECT_TRUE(Run([&] { return !dlg->IsCallActive(); })) << "the call ended";

    bob.Quit();
    service.Quit();
    dlg->DestroyWindow();
    QApplication::processEvents();
}

// A contact list of three contacts sent to two recipients reaches both as the same well-formed
// "send_clist" text with the three contacts in order.
// The send-contact-list window as lower code opens it through the main window's host: OK sends the
// contact the user ticked to the recipient, who is a real XMPP client.
TEST_P(MainWindowAIMsgPeers, TheSendContactListWindowSendsTheTickedContactToTheRecipient)
{
    AssembleProgram(); // the program's own windows; the fixture puts its factories back
    ASSERT_TRUE(StartServerKeepingOffline());
    CallPeer bob;
    ASSERT_TRUE(StartPeer(bob, "bob"));
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();

    CObjPtr<CGUIUser> dan = dlg->GetUserById(u"dan@localhost", false);
    dan->SetSubscriptionFlags(3); // on the contact list
    CObjPtr<CGUIUsers> recipients(new CGUIUsers);
    CObjPtr<CGUIUser> to = dlg->GetUserById(u"bob@localhost", false);
    recipients->SetAt(to->GetUserName(), to);
    mainHost.ShowModule(MODULE_SEND_CONTACT_LIST, recipients.Get(), u"", nullptr, 0, u"", 0);
    auto* list = dynamic_cast<CSendContactListDlg*>(dlg->FindSendContactListDlg(recipients.Get(), u""));
    ASSERT_NE(list, nullptr);
    int row = -1;
    for (int r = 0; r < list->Contacts().CountRows(); ++r)
        if (list->Contacts().ContactAt(r) == dan.Get())
            row = r;
    ASSERT_GE(row, 0) << "dan is offered";
    list->Contacts().SetRowCheck(row, TRUE);
    list->SendMessage(WM_COMMAND, CContactEditDlg::IDC_OK_BUTTON, 0);

    const std::string line = NextLine(bob);
    const std::string xml = SentContactList(line);
    ASSERT_FALSE(xml.empty()) << line;
    EXPECT_NE(xml.find("dan@localhost"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("bob@localhost"), std::string::npos) << "the recipient is not sent to himself: " << xml;

    bob.Quit();
    if (dlg->FindSendContactListDlg(recipients.Get(), u""))
        list->SendMessage(WM_CLOSE, 0, 0);
    dlg->DestroyWindow();
    QApplication::processEvents();
    SetAppFactories({});
}

TEST_P(MainWindowAIMsgPeers, AContactListReachesEachRecipientAsTheSameDocument)
{
    ASSERT_TRUE(StartServerKeepingOffline());
    CallPeer bob, carol;
    ASSERT_TRUE(StartPeer(bob, "bob"));
    ASSERT_TRUE(StartPeer(carol, "carol"));
    CMainDlgHost mainHost(jab.get(), nullptr);
    ASSERT_TRUE(mainHost.Create());
    CVelmoDlg* dlg = mainHost.MainDlg();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(SignIn()) << ::testing::PrintToString(jab->calls) << prosody.Log();

    CObjPtr<CGUIUsers> contacts(new CGUIUsers), recipients(new CGUIUsers);
    for (const char16_t* jid : {u"dan@localhost", u"erin@localhost", u"MOBILE:15550001"}) {
        CObjPtr<CGUIUser> u = dlg->GetUserById(jid, false);
        contacts->SetAt(u->GetUserName(), u);
    }
    for (const char16_t* jid : {u"bob@localhost", u"carol@localhost"}) {
        CObjPtr<CGUIUser> u = dlg->GetUserById(jid, false);
        recipients->SetAt(u->GetUserName(), u);
    }
    dlg->SendContactListToUsers(recipients.Get(), contacts.Get());
    const std::string bobLine = NextLine(bob), carolLine = NextLine(carol);
    EXPECT_EQ(bobLine, carolLine);
    const std::string xml = SentContactList(bobLine);
    ASSERT_FALSE(xml.empty()) << bobLine;
    const auto lint = testsupport::RunTool({"/usr/bin/xmllint", "--noout", "-"}, xml);
    EXPECT_EQ(lint.status, 0) << lint.err << xml;
    const auto users = testsupport::RunTool({"/usr/bin/xmllint", "--xpath", "string(/send_clist/user[1]/@jid)", "-"}, xml);
    EXPECT_EQ(users.out, win::Utf16ToUtf8(contacts->GetAt(0)->GetJid()) + "\n") << xml;
    size_t count = 0;
    for (size_t at = xml.find("<user "); at != std::string::npos; at = xml.find("<user ", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << xml;
    EXPECT_EQ(xml.find("<?xml"), std::string::npos);

    bob.Quit();
    carol.Quit();
    dlg->DestroyWindow();
    QApplication::processEvents();
}

INSTANTIATE_ON_HEADLESS_LOOP(MainWindowAIMsgPeers);

} // namespace
} // namespace jabber_worker_tests
