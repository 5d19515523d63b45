// The add-friends hub as the user reaches it: the program assembled as its main assembles it, its main
// window made, and the contacts menu's "Add friends" (command 173). The hub comes up modal over the
// contact pane on the people the user may know; with nobody to suggest (the service's stand-in, nginx's
// TLS in front, in a network namespace of the test's own) it changes to the user search, and the
// invitation row opens the e-mail invitation page. Opened and closed again and again, it leaves nothing.
// Its Gmail row opens the Gmail page in the hub's panel, which links the mail account and then asks the
// service which of the contacts have an account.
#include "AddInviteDlgs/AddFriendsMainDlg.h"
#include "AddInviteDlgs/AddFriendsSignIn.h"
#include "AddInviteDlgs/AddFriendsTree.h"
#include "AddInviteDlgs/AddMailFriendsDlg.h"
#include "runtime/FinishingThreads.h"
#include "app/AppFactories.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

namespace {

using win::ui::GuiLoopKind;

class AddFriendsHubWiring : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        saved = CurrentModuleFactories();
        AssembleProgram();
    }
    void TearDown() override
    {
        host.reset();
        SetAddFriendsSignInRunner(nullptr);
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_Gmail.Clear();
        params->m_Gmail.m_bShow = 0;
        GetSignedInUser()->m_sPassword.clear();
        GetSignedInUser()->m_sAuthKey.clear();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // Nobody to suggest; with `friends`, also GetFriends (answered from friends.xml) and the link methods
    // (answered as the stand-in does by default).
    void StartService(bool friends = false)
    {
        const SOAPUtils::SoapMethodDesc d = SOAPUtils::FindSoapMethod("AddFriends::CInput_PeopleYouMayKnow");
        std::string methods = std::string("\"") + d.method + "\"", canned = std::string("\"") + d.method + "\":\"pymk.xml\"";
        std::string links;
        if (friends) {
            // GetFriends lives in the suggestions' service.
            const SOAPUtils::SoapMethodDesc f = SOAPUtils::FindSoapMethod("AddFriends::CInput_GetFriends");
            methods += std::string(",\"") + f.method + "\"";
            canned += std::string(",\"") + f.method + "\":\"friends.xml\"";
            const SOAPUtils::SoapMethodDesc l = SOAPUtils::FindSoapMethod("Common6::CInput_LinkGMailID");
            links = std::string(",{\"path\":\"/") + l.servicePath + "/" + l.service + ".asmx\",\"ns\":\"" + l.nameSpace +
                    "\",\"methods\":[\"" + l.method + "\"]}";
        }
        const std::string catalogue = std::string("[{\"path\":\"/") + d.servicePath + "/" + d.service +
                                      ".asmx\",\"ns\":\"" + d.nameSpace + "\",\"methods\":[" + methods +
                                      "],\"canned\":{" + canned + "}}" + links + "]";
        service.WriteFile("pymk.xml", "<iq r='0'><query/></iq>");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(catalogue, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

    // The hub that the menu command runs modally, while the user goes on in it: bounded, one that has
    // not got there within a minute of ticks is closed (and null returned).
    static CAddFriendsMainDlg* RunningHub(int& ticks)
    {
        auto* hub = dynamic_cast<CAddFriendsMainDlg*>(QApplication::activeModalWidget());
        if (hub && ++ticks > 3000) {
            hub->EndDialog(win::ui::IDCANCEL);
            return nullptr;
        }
        return hub;
    }

    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    testsupport::TempFolder service{"velmo-hub-wiring"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
};

} // namespace

TEST_P(AddFriendsHubWiring, AddFriendsOpensTheHubOverTheContactPaneAndReachesTheSearchAndTheInvitation)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);
    QWidget* pane = dlg->ContactPane();

    bool suggestionsAsked = false, searchReached = false, inviteReached = false, overPane = false;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        CAddFriendsMainDlg* hub = RunningHub(ticks);
        if (!hub)
            return;
        overPane = hub->parentWidget() == (pane ? pane : static_cast<QWidget*>(dlg));
        if (hub->GetPeopleYouMayKnow())
            suggestionsAsked = true;
        win::ui::Dialog* search = hub->GetSourceDlg(CAddFriendsMainDlg::ROW_SEARCH);
        if (!searchReached) {
            // Nobody to suggest: the hub changes to the user search by itself.
            if (hub->GetCurrentSource() == CAddFriendsMainDlg::ROW_SEARCH && search && search->isVisible()) {
                searchReached = true;
                const RECT& invite = hub->GetRowRect(CAddFriendsMainDlg::ROW_INVITE);
                hub->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(invite.left + 50, invite.top + 20));
            }
            return;
        }
        win::ui::Dialog* invite = hub->GetSourceDlg(CAddFriendsMainDlg::ROW_INVITE);
        if (invite && invite->isVisible() && !search->isVisible()) {
            inviteReached = true;
            // The hub's own Close button.
            hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
        }
    });
    user.start(20);
    // The menu command as the contacts menu sends it; it comes back when the hub is closed.
    dlg->SendMessage(WM_COMMAND, 173, 0);
    user.stop();
    EXPECT_TRUE(overPane);
    EXPECT_TRUE(suggestionsAsked);
    EXPECT_TRUE(searchReached);
    EXPECT_TRUE(inviteReached);
    EXPECT_EQ(testsupport::ReadTextLines(record).size(), 1u) << "the suggestions were asked for once";
    EXPECT_EQ(dynamic_cast<CAddFriendsMainDlg*>(QApplication::activeModalWidget()), nullptr);
}

// Opened from the menu and closed twenty times, each time once its suggestions were asked for and it
// changed to the user search: no window, page or search thread of the hub stays behind (what it
// allocated and did not free, the address checker reports at the end of the run).
TEST_P(AddFriendsHubWiring, OpenedAndClosedTwentyTimesTheHubLeavesNoWindowPageOrThread)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);

    int closed = 0, ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* hub = dynamic_cast<CAddFriendsMainDlg*>(QApplication::activeModalWidget());
        if (!hub)
            return;
        win::ui::Dialog* search = hub->GetSourceDlg(CAddFriendsMainDlg::ROW_SEARCH);
        const bool there = hub->GetCurrentSource() == CAddFriendsMainDlg::ROW_SEARCH && search && search->isVisible();
        if (there || ++ticks > 3000) {
            ticks = 0;
            ++closed;
            hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
        }
    });
    user.start(5);
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    // The first opening makes what the program keeps for all later ones (the web profile, fonts).
    dlg->SendMessage(WM_COMMAND, 173, 0);
    settle();
    const qsizetype widgets = QApplication::allWidgets().size();
    for (int i = 1; i < 20; ++i)
        dlg->SendMessage(WM_COMMAND, 173, 0);
    user.stop();
    settle();
    EXPECT_EQ(closed, 20);
    EXPECT_EQ(testsupport::ReadTextLines(record).size(), 20u) << "each opening asked for suggestions once";
    EXPECT_EQ(QApplication::allWidgets().size(), widgets) << "a window or page of the hub stayed";
    EXPECT_EQ(FinishingThreadCount(), 0u) << "a search thread outlived its hub";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The Gmail row as the user reaches it: "Add friends", the Gmail row, the sign-in at Gmail, and the
// Gmail page comes up in the hub's panel; it links the mail account (the own id at Gmail known) and
// then finds, and the service's answer fills its two groups.
TEST_P(AddFriendsHubWiring, TheGmailRowOpensTheGmailPageWhichLinksThenFinds)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService(true));
    service.WriteFile("friends.xml", "<iq r='0'><query>"
                                     "<item uid='ann' displayname='Ann' value='ann@mail.example'/>"
                                     "<item value='zed@mail.example' socialdn='Zed'/>"
                                     "</query></iq>");
    CGlobalParams* params = CGlobalParams::GetInstance();
    // The sign-in reply's share settings show the Gmail row.
    params->m_Gmail.m_bShow = 1;
    params->m_Gmail.m_sLinkInvite = u"https://mail.example/linkinvite";
    GetSignedInUser()->m_sPassword = u"secret";
    GetSignedInUser()->m_sAuthKey = u"key1";
    // The sign-in page itself is the sign-in browsers' work, which the program does not have yet: the
    // slot is empty, and what stands in here is what Gmail's page hands over when the user signs in
    // there. Once the program fills the slot, this test drives that page (on a page of the stand-in's)
    // instead.
    ASSERT_FALSE(GetAddFriendsSignInRunner()) << "the program has its sign-in page now: sign in on it";
    int signIns = 0;
    SetAddFriendsSignInRunner([&](win::ui::Window*, int row, const std::u16string& address) {
        ++signIns;
        EXPECT_EQ(row, CAddFriendsMainDlg::ROW_GMAIL);
        EXPECT_EQ(address, u"https://mail.example/linkinvite");
        params->m_Gmail.m_sOwnId = u"me@gmail.example";
        params->m_Gmail.m_sFriends = u"ann@mail.example,zed@mail.example";
        return win::ui::IDOK;
    });

    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);

    bool clicked = false, pageInPanel = false;
    std::vector<std::string> groups;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        CAddFriendsMainDlg* hub = RunningHub(ticks);
        if (!hub)
            return;
        if (!clicked) {
            // Once it has settled on the user search (nobody to suggest), the Gmail row.
            win::ui::Dialog* search = hub->GetSourceDlg(CAddFriendsMainDlg::ROW_SEARCH);
            if (hub->GetCurrentSource() == CAddFriendsMainDlg::ROW_SEARCH && search && search->isVisible()) {
                clicked = true;
                const RECT& row = hub->GetRowRect(CAddFriendsMainDlg::ROW_GMAIL);
                hub->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(row.left + 100, row.top + 20));
                hub->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(row.left + 100, row.top + 20));
            }
            return;
        }
        auto* gmail = dynamic_cast<CAddGmailFriendsDlg*>(hub->GetSourceDlg(CAddFriendsMainDlg::ROW_GMAIL));
        if (!gmail || !gmail->isVisible() || !gmail->GetTree().isVisible() || gmail->GetTree().GetRoots().size() != 2)
            return;
        pageInPanel = gmail->parentWidget() == hub && hub->GetCurrentSource() == CAddFriendsMainDlg::ROW_GMAIL &&
                      !hub->GetSourceDlg(CAddFriendsMainDlg::ROW_SEARCH)->isVisible();
        for (const AddFriendsTreeItem* group : gmail->GetTree().GetRoots())
            for (const AddFriendsTreeItem* person : group->children)
                if (person->kind == AddFriendsTreeItem::KIND_PERSON)
                    groups.push_back(win::Utf16ToUtf8(group->name) + ":" + win::Utf16ToUtf8(person->user->GetKey()));
        hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
    });
    user.start(20);
    dlg->SendMessage(WM_COMMAND, 173, 0);
    user.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(signIns, 1);
    EXPECT_TRUE(pageInPanel);
    EXPECT_EQ(groups, (std::vector<std::string>{"Gmail contacts who have Velmo:ann", "Gmail contacts without Velmo:zed@mail.example"}));
    // The suggestions, then one link with the own Gmail id, then one find with the contact list.
    const std::vector<std::string> lines = testsupport::ReadTextLines(record);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("<gmailUsr><id>me@gmail.example</id></gmailUsr>"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("<velmoid>me</velmoid>"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("<data source=\\\"3\\\">ann@mail.example,zed@mail.example</data>"), std::string::npos) << lines[2];
    EXPECT_EQ(dynamic_cast<CAddFriendsMainDlg*>(QApplication::activeModalWidget()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Qt, AddFriendsHubWiring, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);
