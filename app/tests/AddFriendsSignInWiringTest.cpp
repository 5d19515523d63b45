// The add-friends hub's sign-in rows as the user goes through them in the assembled program: the main
// window's "Add friends" (command 173) opens the hub, the Facebook or the Gmail row runs its sign-in
// window modally over the hub, whose page (a fixture of nginx on loopback) signs the user in and hands
// over what it found, and the hub goes on to that source's friends, asked of the service's stand-in
// (nginx's TLS in front, in a network namespace of the test's own). The pages need the browser engine,
// whose application set-up differs from this binary's: each test runs in a child process of the binary.
#include "AddInviteDlgs/AddFacebookFriendsDlg.h"
#include "AddInviteDlgs/AddFriendsMainDlg.h"
#include "AddInviteDlgs/AddMailFriendsDlg.h"
#include "AddInviteDlgs/BrowserFacebookDlg.h"
#include "AddInviteDlgs/BrowserMailDlg.h"
#include "AddInviteDlgs/BrowserShareDlg.h"
#include "app/tests/AddFriendsHubEnv.h"
#include "app/AppFactories.h"
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace add_friends_sign_in_wiring_test {

namespace {

using win::ui::GuiLoopKind;

constexpr char kChildMark[] = "VELMO_ADDF_SIGNIN_CHILD";

// The child shows web pages: the engine shares its contexts, which must be asked for before the
// application is made.
const bool kSharedContexts =
    std::getenv(kChildMark) ? (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true) : false;

// The Facebook application's page: once loaded it hands over the user's details, the friends who
// have accounts and those who have none, as the network's page does after the user signed in.
const char kFacebookPage[] =
    "<html><body><input type='hidden' id='returnDetails'><input type='hidden' id='hdnGetFriends'>"
    "<input type='hidden' id='hdnGetNonVelmoFriends'>\n<script>\n"
    "function fire(id, v) { var el = document.getElementById(id); el.value = v; el.click(); }\n"
    "window.addEventListener('load', function () {\n"
    "  fire('returnDetails', '<fbUsr><id>77</id><email>ann@fb.example</email><accessToken>fbtok-never-logged</accessToken>"
    "<fbJson>{}</fbJson></fbUsr>');\n"
    "  fire('hdnGetFriends', '101,102');\n"
    "  fire('hdnGetNonVelmoFriends', '103');\n"
    "});\n"
    "</script></body></html>";

// The Gmail page: the own address, the contacts and the access token.
const char kGmailPage[] =
    "<html><body><input type='hidden' id='GetMyGmail'><input type='hidden' id='GetGmailContacts'>"
    "<input type='hidden' id='GetMyGmailToken'>\n<script>\n"
    "function fire(id, v) { var el = document.getElementById(id); el.value = v; el.click(); }\n"
    "window.addEventListener('load', function () {\n"
    "  fire('GetMyGmail', 'me@gmail.example');\n"
    "  fire('GetGmailContacts', 'pal@gmail.example');\n"
    "  fire('GetMyGmailToken', 'gtok-never-logged');\n"
    "});\n"
    "</script></body></html>";

class AddFriendsSignInWiring : public apptest::AddFriendsHubTest {
protected:
    // The stand-in's services: each path with its methods and canned answers (method -> file).
    void StartService(const std::vector<std::pair<const char*, std::string>>& methods)
    {
        struct Service {
            std::string ns;
            std::map<std::string, std::string> canned;
        };
        std::map<std::string, Service> services;
        for (const auto& [className, reply] : methods) {
            const SOAPUtils::SoapMethodDesc d = SOAPUtils::FindSoapMethod(className);
            Service& s = services[std::string("/") + d.servicePath + "/" + d.service + ".asmx"];
            s.ns = d.nameSpace;
            const std::string file = std::string(d.service) + "-" + d.method + ".xml";
            service.WriteFile(file, reply);
            s.canned[d.method] = file;
        }
        std::string catalogue = "[";
        for (const auto& [path, s] : services) {
            std::string names, canned;
            for (const auto& [method, file] : s.canned) {
                names += std::string(names.empty() ? "" : ",") + "\"" + method + "\"";
                canned += std::string(canned.empty() ? "" : ",") + "\"" + method + "\":\"" + file + "\"";
            }
            catalogue += std::string(catalogue.size() > 1 ? "," : "") + "{\"path\":\"" + path + "\",\"ns\":\"" + s.ns +
                         "\",\"methods\":[" + names + "],\"canned\":{" + canned + "}}";
        }
        catalogue += "]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(catalogue, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    void StartPages()
    {
        pages.serverExtra = "default_type text/html;";
        ASSERT_TRUE(pages.Start());
        std::ofstream(pages.Dir() + "/www/fb.html") << kFacebookPage;
        std::ofstream(pages.Dir() + "/www/gmail.html") << kGmailPage;
        std::ofstream(pages.Dir() + "/www/share.html")
            << "<html><body><input type='hidden' id='hdnClosed'>"
               "<script>function closeIt() { document.getElementById('hdnClosed').click(); return 1; }</script>"
               "<p>Share</p></body></html>";
    }
    std::u16string PageUrl(const std::string& name) const
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(pages.port) + "/" + name;
        return std::u16string(url.begin(), url.end());
    }
    // The methods the stand-in was asked, in order, and each one's request text.
    std::vector<std::pair<std::string, std::string>> Calls() const
    {
        std::vector<std::pair<std::string, std::string>> calls;
        for (const std::string& line : testsupport::ReadTextLines(record)) {
            const size_t path = line.find("\"path\": \"");
            const size_t method = line.find("\"method\": \"");
            if (path == std::string::npos || method == std::string::npos)
                continue;
            const std::string p = line.substr(path + 9, line.find('"', path + 9) - path - 9);
            const std::string m = line.substr(method + 11, line.find('"', method + 11) - method - 11);
            calls.emplace_back(p.substr(p.rfind('/') + 1) + " " + m, line);
        }
        return calls;
    }
    // The run's log, read back at the end: no record holds a secret the pages handed over.
    static void ExpectNoSecretLogged()
    {
        const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
        ASSERT_EQ(log.error, "");
        EXPECT_FALSE(log.records.empty());
        for (const log_tests::LogRecord& r : log.records)
            EXPECT_EQ(r.text.find(u"never-logged"), std::u16string::npos) << win::Utf16ToUtf8(r.text);
    }
    static std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& calls)
    {
        std::vector<std::string> names;
        for (const auto& c : calls)
            names.push_back(c.first);
        return names;
    }
    // Runs the hub from the main window's command 173; `user` acts on the modal window at the top every
    // 20 ms (bounded: after two minutes every window is cancelled).
    void RunHub(CVelmoDlg* dlg, const std::function<void(QWidget* modal)>& user)
    {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (++ticks > 6000) {
                if (auto* d = dynamic_cast<win::ui::Dialog*>(modal))
                    d->EndDialog(win::ui::IDCANCEL);
                return;
            }
            user(modal);
        });
        timer.start(20);
        dlg->SendMessage(WM_COMMAND, 173, 0);
        timer.stop();
    }
    // The hub at the top once the user chose `row` in it (after it changed to the user search by
    // itself); null until then, and in the tick of the choice.
    static CAddFriendsMainDlg* HubWithRowChosen(QWidget* modal, int row, bool& chosen)
    {
        auto* hub = dynamic_cast<CAddFriendsMainDlg*>(modal);
        if (!hub || chosen)
            return hub;
        if (hub->GetCurrentSource() == CAddFriendsMainDlg::ROW_SEARCH) {
            chosen = true;
            const RECT& r = hub->GetRowRect(row);
            // Posted: the sign-in window runs its own loop, in which the user's timer must go on.
            hub->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 50, r.top + 20));
        }
        return nullptr;
    }
    // Whether `modal` is a sign-in window of kind `SignIn`; `overHub` then tells whether it is the hub's.
    template <class SignIn>
    static bool IsSignInWindow(QWidget* modal, bool& overHub)
    {
        auto* window = dynamic_cast<SignIn*>(modal);
        if (window)
            overHub = dynamic_cast<CAddFriendsMainDlg*>(window->parentWidget()) != nullptr;
        return window != nullptr;
    }

    http_peers::Nginx pages;
};

void RunChild(const char* test)
{
    testsupport::EnvGuard env;
    env.Set(kChildMark, "1");
    apptest::RunBrowserEngineChild(env, std::string("Qt/AddFriendsSignInWiring.") + test + "/Qt");
}

} // namespace

TEST(AddFriendsSignInWiringParent, TheFacebookRowSignsInOnThePageLinksTheAccountAndShowsTheFriends)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the browser engine is not built for the thread checker";
#endif
    RunChild("DISABLED_Facebook");
}

TEST(AddFriendsSignInWiringParent, TheGmailRowSignsInOnTheMailPageAndTheFoundContactsReachTheHub)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the browser engine is not built for the thread checker";
#endif
    RunChild("DISABLED_Gmail");
}

// The Facebook row: the application's configuration from the service names the page; the page's three
// steps, with the chat not connected, link the accounts (MapByFaceboook with the card and the page's
// details); the link's answer ends the window with IDOK and the hub shows the Facebook friends, whom
// it matches with the service. Its "Post to your wall" opens the share browser over it on the wall
// page, whose own close report ends it.
TEST_P(AddFriendsSignInWiring, DISABLED_Facebook)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(kSharedContexts);
    ASSERT_TRUE(log_tests::StartTestLog());
    ASSERT_NO_FATAL_FAILURE(StartPages());
    const std::string config = "<iq r='0'><fb><fbappid>4711</fbappid><fbapplink>" +
                               win::Utf16ToUtf8(PageUrl("fb.html")) + "</fbapplink></fb></iq>";
    ASSERT_NO_FATAL_FAILURE(StartService({{"AddFriends::CInput_PeopleYouMayKnow", "<iq r='0'><query/></iq>"},
                                          {"Common4::CInput_FaceboookConfig", config},
                                          {"Common4::CInput_MapByFaceboook", "<iq r='0'/>"},
                                          {"Matching::CInput_FacebookMatching", "<iq r='0'/>"}}));
    CGlobalParams::GetInstance()->m_Facebook.m_bShow = 1;
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);

    // The share values of the sign-in reply: the wall page.
    CGlobalParams::GetInstance()->m_Facebook.m_sLink = PageUrl("share.html");
    bool clicked = false, overHub = false, friendsShown = false, shareSeen = false, shared = false;
    std::u16string shareAddress;
    RunHub(dlg, [&](QWidget* modal) {
        if (auto* share = dynamic_cast<CBrowserShareDlg*>(modal)) {
            if (!shareSeen && share->GetPage() && !share->GetSpinner().isVisible()) {
                shareSeen = true;
                shareAddress = share->GetPage()->GetStartAddress();
                share->GetPage()->ExecuteJSFunction(u"closeIt", nullptr, 0);
            }
            return;
        }
        if (IsSignInWindow<CBrowserFacebookDlg>(modal, overHub))
            return;
        CAddFriendsMainDlg* hub = HubWithRowChosen(modal, CAddFriendsMainDlg::ROW_FACEBOOK, clicked);
        if (!hub)
            return;
        auto* friends = dynamic_cast<CAddFacebookFriendsDlg*>(hub->GetSourceDlg(CAddFriendsMainDlg::ROW_FACEBOOK));
        if (!friendsShown && friends && friends->isVisible() && Calls().size() >= 4) {
            friendsShown = true;
            const RECT& link = friends->GetLinkRect();
            friends->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                                 MAKELPARAM((link.left + link.right) / 2, (link.top + link.bottom) / 2));
            return;
        }
        if (friendsShown && shareSeen && !shared) {
            shared = true;
            hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
        }
    });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(overHub) << "the sign-in window is modal over the hub";
    // The page's steps came before its minimum showing time: it was loaded but never needed showing.
    EXPECT_NE(pages.AccessLog().find("GET /fb.html"), std::string::npos) << pages.AccessLog();
    EXPECT_TRUE(friendsShown) << "the hub went on to the Facebook friends";
    EXPECT_TRUE(shareSeen) << "the wall link opened the share browser on its loaded page";
    EXPECT_TRUE(shared) << "the page's close report ended the share browser";
    EXPECT_EQ(win::Utf16ToUtf8(shareAddress).rfind(win::Utf16ToUtf8(PageUrl("share.html?new=1&link=")), 0), 0u)
        << win::Utf16ToUtf8(shareAddress);
    const auto calls = Calls();
    std::vector<std::string> names = Names(calls);
    // With the token the page handed over, the main window connects the chat and matches the friends
    // again on its own: that later matching may come in before the hub closes or after.
    if (names.size() == 5 && names[4] == "WS1.asmx WM01")
        names.pop_back();
    EXPECT_EQ(names, (std::vector<std::string>{"ws01.asmx WM002", "WS18.asmx WM001", "WS18.asmx WM003", "WS1.asmx WM01"}))
        << testsupport::ReadTextFile(record);
    if (calls.size() >= 3) {
        const std::string& link = calls[2].second;
        EXPECT_NE(link.find("rv=\\\"2\\\""), std::string::npos) << link;
        EXPECT_NE(link.find("<fbUsr><id>77</id><mail>ann@fb.example</mail>"), std::string::npos) << link;
        EXPECT_NE(link.find("<velmoid>"), std::string::npos) << link;
    }
    if (calls.size() >= 4) {
        EXPECT_NE(calls[3].second.find("101,102"), std::string::npos) << calls[3].second;
    }
    const FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    EXPECT_EQ(win::Utf16ToUtf8(fb.m_sFacebookId), "77");
    EXPECT_EQ(win::Utf16ToUtf8(fb.m_sFriends), "101,102");
    EXPECT_EQ(win::Utf16ToUtf8(fb.m_sAccessToken), "fbtok-never-logged");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ExpectNoSecretLogged();
}

// The Gmail row: the mail page signs the user in and hands over the own address, the contacts and the
// token; the window ends with IDOK, the hub shows the Gmail source in its panel, which links the
// account and then finds the contacts; the contact the service knows is shown in the hub's tree.
TEST_P(AddFriendsSignInWiring, DISABLED_Gmail)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(kSharedContexts);
    ASSERT_TRUE(log_tests::StartTestLog());
    ASSERT_NO_FATAL_FAILURE(StartPages());
    ASSERT_NO_FATAL_FAILURE(StartService(
        {{"AddFriends::CInput_PeopleYouMayKnow", "<iq r='0'><query/></iq>"},
         {"Common6::CInput_LinkGMailID", "<iq r='0'/>"},
         {"AddFriends::CInput_GetFriends",
          "<iq r='0'><query><item uid='pal' displayname='Pal' value='pal@gmail.example' jabberdomain='velmo.com'/>"
          "</query></iq>"}}));
    CGmail& gmail = CGlobalParams::GetInstance()->m_Gmail;
    gmail.m_bShow = 1;
    gmail.m_sLinkInvite = PageUrl("gmail.html");
    host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
    ASSERT_TRUE(host->Create());
    CVelmoDlg* dlg = host->MainDlg();
    ASSERT_NE(dlg, nullptr);

    bool clicked = false, overHub = false, found = false;
    RunHub(dlg, [&](QWidget* modal) {
        if (IsSignInWindow<CBrowserMailDlg>(modal, overHub))
            return;
        CAddFriendsMainDlg* hub = HubWithRowChosen(modal, CAddFriendsMainDlg::ROW_GMAIL, clicked);
        if (!hub)
            return;
        auto* page = dynamic_cast<CAddGmailFriendsDlg*>(hub->GetSourceDlg(CAddFriendsMainDlg::ROW_GMAIL));
        if (!page || !page->isVisible())
            return;
        const AddFriendsTreeItem* members = page->GetTree().FindGroup(u"Gmail contacts who have Velmo");
        if (members && members->childCount > 0 && page->GetTree().isVisible()) {
            found = true;
            hub->SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
        }
    });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(overHub) << "the mail window is modal over the hub";
    EXPECT_TRUE(found) << "the found contact reached the hub's tree\n" << pages.AccessLog();
    const auto calls = Calls();
    EXPECT_EQ(Names(calls), (std::vector<std::string>{"ws01.asmx WM002", "WS19.asmx WM002", "ws01.asmx WM001"}))
        << testsupport::ReadTextFile(record);
    if (calls.size() >= 3) {
        EXPECT_NE(calls[1].second.find("me@gmail.example"), std::string::npos) << calls[1].second;
        EXPECT_NE(calls[2].second.find("pal@gmail.example"), std::string::npos) << calls[2].second;
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ExpectNoSecretLogged();
}

INSTANTIATE_TEST_SUITE_P(Qt, AddFriendsSignInWiring, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace add_friends_sign_in_wiring_test
