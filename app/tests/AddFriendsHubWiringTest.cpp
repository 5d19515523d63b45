// The add-friends hub as the user reaches it: the program assembled as its main assembles it, its main
// window made, and the contacts menu's "Add friends" (command 173). The hub comes up modal over the
// contact pane on the people the user may know; with nobody to suggest (the service's stand-in, nginx's
// TLS in front, in a network namespace of the test's own) it changes to the user search, and the
// invitation row opens the e-mail invitation page. Opened and closed again and again, it leaves nothing.
#include "AddInviteDlgs/AddFriendsMainDlg.h"
#include "AddInviteDlgs/BrowserFacebookDlg.h"
#include "AddInviteDlgs/InviteFriendsDlg.h"
#include "model/GlobalParams.h"
#include "runtime/FinishingThreads.h"
#include "app/tests/AddFriendsHubEnv.h"
#include "app/AppFactories.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

namespace add_friends_hub_wiring_test {

namespace {

using win::ui::GuiLoopKind;

class AddFriendsHubWiring : public apptest::AddFriendsHubTest {
protected:
    static std::string Entry(const char* className, const char* canned)
    {
        const SOAPUtils::SoapMethodDesc d = SOAPUtils::FindSoapMethod(className);
        return std::string("{\"path\":\"/") + d.servicePath + "/" + d.service + ".asmx\",\"ns\":\"" + d.nameSpace +
               "\",\"methods\":[\"" + d.method + "\"],\"canned\":{\"" + d.method + "\":\"" + canned + "\"}}";
    }
    void StartService()
    {
        const std::string catalogue = "[" + Entry("AddFriends::CInput_PeopleYouMayKnow", "pymk.xml") + "," +
                                      Entry("Common4::CInput_FaceboookConfig", "fbconfig.xml") + "," +
                                      Entry("Common::CInput_Invitations", "invite.xml") + "]";
        service.WriteFile("invite.xml", "<iq r='0'/>");
        service.WriteFile("pymk.xml", "<iq r='0'><query/></iq>");
        // The Facebook application's id, but no link to its page.
        service.WriteFile("fbconfig.xml", "<iq r='0'><fb><fbappid>4711</fbappid></fb></iq>");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(catalogue, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }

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
        auto* hub = dynamic_cast<CAddFriendsMainDlg*>(QApplication::activeModalWidget());
        if (!hub)
            return;
        // Bounded: a hub that never gets there is closed after a minute.
        if (++ticks > 3000) {
            hub->EndDialog(win::ui::IDCANCEL);
            return;
        }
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

// The hub's Facebook row runs the Facebook sign-in window modally over the hub. Without a known
// application it asks the service for its configuration; a reply without the page's link leaves the
// window on its failure view, whose Close button cancels: the hub shows no Facebook friends.
TEST_P(AddFriendsHubWiring, TheFacebookRowRunsTheFacebookSignInWindowOverTheHub)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    // The sign-in reply's share values: the Facebook row is offered.
    CGlobalParams::GetInstance()->m_Facebook.m_bShow = 1;
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);

    bool rowClicked = false, overHub = false, failed = false, hubLeftOnSearch = false;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (++ticks > 3000) {
            if (auto* d = dynamic_cast<win::ui::Dialog*>(modal))
                d->EndDialog(win::ui::IDCANCEL);
            return;
        }
        if (auto* signIn = dynamic_cast<CBrowserFacebookDlg*>(modal)) {
            overHub = dynamic_cast<CAddFriendsMainDlg*>(signIn->parentWidget()) != nullptr;
            if (signIn->IsFailed()) {
                failed = true;
                signIn->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
            }
            return;
        }
        auto* hub = dynamic_cast<CAddFriendsMainDlg*>(modal);
        if (!hub)
            return;
        if (!rowClicked) {
            if (hub->GetCurrentSource() != CAddFriendsMainDlg::ROW_SEARCH)
                return;
            rowClicked = true;
            const RECT& row = hub->GetRowRect(CAddFriendsMainDlg::ROW_FACEBOOK);
            // Posted: the sign-in window runs its own loop, in which this timer must go on.
            hub->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(row.left + 50, row.top + 20));
            return;
        }
        if (failed) {
            hubLeftOnSearch = hub->GetSourceDlg(CAddFriendsMainDlg::ROW_FACEBOOK) == nullptr;
            hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
        }
    });
    user.start(20);
    dlg->SendMessage(WM_COMMAND, 173, 0);
    user.stop();
    EXPECT_TRUE(rowClicked);
    EXPECT_TRUE(overHub) << "the sign-in window is modal over the hub";
    EXPECT_TRUE(failed) << "a configuration without the page's link shows the failure view";
    EXPECT_TRUE(hubLeftOnSearch) << "a cancelled sign-in opens no Facebook friends";
    EXPECT_EQ(CGlobalParams::GetInstance()->m_Facebook.m_sAppId, u"4711");
    EXPECT_EQ(testsupport::ReadTextLines(record).size(), 2u) << "the suggestions and the configuration";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The hub's e-mail row: the invitation page takes two typed addresses and sends them to the service,
// which records one invitation request holding both; the page then shows that they were sent.
TEST_P(AddFriendsHubWiring, TheInvitationRowSendsTwoTypedAddressesToTheService)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(StartService());
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);

    bool clicked = false, typed = false, sent = false;
    int ticks = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* hub = dynamic_cast<CAddFriendsMainDlg*>(QApplication::activeModalWidget());
        if (!hub)
            return;
        if (++ticks > 3000) {
            hub->EndDialog(win::ui::IDCANCEL);
            return;
        }
        if (!clicked) {
            if (hub->GetCurrentSource() != CAddFriendsMainDlg::ROW_SEARCH)
                return;
            clicked = true;
            const RECT& row = hub->GetRowRect(CAddFriendsMainDlg::ROW_INVITE);
            hub->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(row.left + 50, row.top + 20));
            return;
        }
        auto* page = dynamic_cast<CInviteFriendsDlg*>(hub->GetSourceDlg(CAddFriendsMainDlg::ROW_INVITE));
        if (!page || !page->isVisible())
            return;
        if (!typed) {
            typed = true;
            page->GetAddressEdit().SetWindowText(u"ann@x.org, bob@y.org");
            page->SendMessage(WM_COMMAND, CInviteFriendsDlg::IDC_INVITE_SEND, 0);
            return;
        }
        if (page->GetState() == CInviteFriendsDlg::STATE_SENT) {
            sent = true;
            hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
        }
    });
    user.start(20);
    dlg->SendMessage(WM_COMMAND, 173, 0);
    user.stop();
    EXPECT_TRUE(typed);
    EXPECT_TRUE(sent) << "the page showed the invitations sent";
    const std::vector<std::string> lines = testsupport::ReadTextLines(record);
    ASSERT_EQ(lines.size(), 2u) << "the suggestions and one invitation request";
    EXPECT_NE(lines[1].find("\"method\": \"WM004\""), std::string::npos) << lines[1];
    const size_t ann = lines[1].find("ann@x.org"), bob = lines[1].find("bob@y.org");
    EXPECT_NE(ann, std::string::npos) << lines[1];
    EXPECT_NE(bob, std::string::npos) << lines[1];
    EXPECT_LT(ann, bob) << "in the order typed";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Qt, AddFriendsHubWiring, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace add_friends_hub_wiring_test
