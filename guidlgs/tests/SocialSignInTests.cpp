// The social sign-in page window against the SOAP stand-in (FaceboookConfig) and fixture Facebook
// pages of a real nginx, in a network namespace of the test's own (the service's ports are fixed).
#include "guidlgs/EventBrowser.h"
#include "guidlgs/PublishMsgSocialNetworkDlg.h"
#include "model/GlobalParams.h"
#include "runtime/ImportHooks.h"
#include "services/MainDlg.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QTimer>

#include <fstream>
#include <utility>
#include <vector>

namespace social_sign_in_tests {

namespace {

using win::ui::GuiLoopKind;

class ModuleHost : public velmo_test::ScriptedMainDlgHost {
public:
    void OnModuleIsClosing(int module, LPARAM value) override { closings.emplace_back(module, value); }
    std::vector<std::pair<int, LPARAM>> closings;
};

// The page hands back what its query asks for once it has loaded: "?token" the result with a token,
// "?friends" the user details and then the friend list.
const char kFacebookPage[] =
    "<html><body><input type='hidden' id='Result'><input type='hidden' id='Token'>"
    "<input type='hidden' id='ErrorReason'><input type='hidden' id='returnDetails'>"
    "<input type='hidden' id='hdnGetFriends'>\n<script>\n"
    "function fire(id, v) { var el = document.getElementById(id); el.value = v; el.click(); }\n"
    "window.addEventListener('load', function () {\n"
    "  if (location.search == '?token') { document.getElementById('Token').value = 'tok-123'; fire('Result', '1'); }\n"
    "  if (location.search == '?friends') {\n"
    "    fire('returnDetails', '<fbUsr><id>77</id><accessToken>tok-456</accessToken>"
    "<profileImg>http://pic/77.jpg</profileImg></fbUsr>');\n"
    "    fire('hdnGetFriends', '1,2');\n"
    "  }\n"
    "});\n"
    "</script></body></html>";

class SocialSignIn : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        SetMainDlgHost(&host);
    }
    void TearDown() override
    {
        SetMainDlgHost(nullptr);
        CGlobalParams::ReleaseInstance();
        WebEngineTest::TearDown();
    }

    // `reply`: the configuration the service answers (empty: one naming the fixture page).
    void StartServers(std::string reply = {})
    {
        ASSERT_TRUE(pages.Start());
        std::ofstream(pages.Dir() + "/www/fbapp.html") << kFacebookPage;
        std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Common4::CInput_FaceboookConfig")};
        std::string json = soap_tests::CatalogueJson(rows, {});
        if (reply.empty())
            reply = "<iq r='0'><fb><other>x</other><FBAppId>4321</FBAppId><fbapplink>" + PageUrl("?token") +
                    "</fbapplink></fb></iq>";
        json.replace(json.rfind('}'), 1, ",\"replies\":{\"WM001\":\"" + reply + "\"}}");
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    std::string PageUrl(const std::string& query) const
    {
        return "http://127.0.0.1:" + std::to_string(pages.port) + "/fbapp.html" + query;
    }
    // What the fixture pages' server saw, for a failure: whether the page's request reached it.
    std::string PagesServed() const
    {
        return "pages requested: " + testsupport::ReadTextFile(pages.Dir() + "/access.log") +
               "\npages server errors: " + testsupport::ReadTextFile(pages.Dir() + "/error.log");
    }
    // Runs the modal form, bounded: a form still open after the limit ends with -5.
    static int RunModal(CPublishMsgSocialNetworkDlg& dlg)
    {
        QTimer::singleShot(30000, &dlg, [&dlg] { dlg.EndDialog(-5); });
        return dlg.DoModal();
    }

    ModuleHost host;
    testsupport::TempFolder service{"velmo-soap"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    http_peers::Nginx pages;
};

} // namespace

TEST_P(SocialSignIn, FormAsksForThePageAndEndsSignedInOnceThePageHandsBackAToken)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    pages.serverExtra = "default_type text/html;";
    StartServers();
    FacebookParams& fb = CGlobalParams::GetInstance()->m_Facebook;
    {
        // The sign-in form: the configuration comes from the web method, the page hands back a token.
        CPublishMsgSocialNetworkDlg form(nullptr, CPublishMsgSocialNetworkDlg::kModeSignInForm);
        form.m_bModal = TRUE;
        HWND registered = nullptr;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!registered && form.GetPageHwnd())
                for (HWND w : GetBrowserFocusWindows())
                    registered = w == form.GetPageHwnd() ? w : registered;
        });
        probe.start(0);
        EXPECT_EQ(RunModal(form), CPublishMsgSocialNetworkDlg::kStateSignedIn) << PagesServed();
        probe.stop();
        EXPECT_NE(registered, nullptr) << "the page window was a browser focus window";
        EXPECT_EQ(form.GetState(), CPublishMsgSocialNetworkDlg::kStateSignedIn);
        EXPECT_EQ(win::Utf16ToUtf8(fb.m_sAccessToken), "tok-123");
        EXPECT_EQ(win::Utf16ToUtf8(fb.m_sAppId), "4321");
        EXPECT_EQ(win::Utf16ToUtf8(fb.m_sAppLink), PageUrl("?token"));
        EXPECT_TRUE(host.closings.empty()) << "reported when the window goes";
    }
    ASSERT_EQ(host.closings.size(), 1u);
    EXPECT_EQ(host.closings[0], std::make_pair(int(MODULE_PUBLISH_TO_SOCIAL_NETWORK), LPARAM(0)));
    EXPECT_TRUE(GetBrowserFocusWindows().empty());

    // The main window's hidden window refreshing the friend list: the known page (no request), shown
    // when loaded, closed once token and friends are in.
    fb.m_sAppLink = win::Utf8ToUtf16(PageUrl("?friends"));
    fb.m_sAccessToken.clear();
    auto refresh = std::make_unique<CPublishMsgSocialNetworkDlg>(nullptr, CPublishMsgSocialNetworkDlg::kModeHidden);
    refresh->m_bOpenedByMain = TRUE;
    refresh->m_nCloseMode = 0;
    ASSERT_TRUE(refresh->Create());
    EXPECT_FALSE(refresh->isVisible());
    ASSERT_TRUE(Run([&] { return host.closings.size() == 2; })) << PagesServed();
    EXPECT_TRUE(refresh->IsDestroyed());
    EXPECT_EQ(host.closings[1].second, 0);
    EXPECT_EQ(win::Utf16ToUtf8(fb.m_sAccessToken), "tok-456");
    EXPECT_EQ(win::Utf16ToUtf8(fb.m_sProfileImage), "http://pic/77.jpg");
    EXPECT_EQ(win::Utf16ToUtf8(fb.m_sFriends), "1,2");
    refresh.reset();
    EXPECT_EQ(host.closings.size(), 2u) << "reported once";

    // A page that fails to load ends the form without a token, with its close mode reported.
    fb.m_sAppLink = win::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(pages.port) + "/missing.html");
    {
        CPublishMsgSocialNetworkDlg form(nullptr, CPublishMsgSocialNetworkDlg::kModeSignInForm);
        form.m_bModal = TRUE;
        form.m_nCloseMode = 2;
        EXPECT_EQ(RunModal(form), win::ui::IDCANCEL);
        EXPECT_NE(form.GetState(), CPublishMsgSocialNetworkDlg::kStateSignedIn);
    }
    ASSERT_EQ(host.closings.size(), 3u);
    EXPECT_EQ(host.closings[2].second, 2);
}

// The window the main window's "Connect with Facebook" shows at once: a configuration without the
// page's address (as a service without Facebook answers) leaves it on the screen with the failure
// text, without a page, until the user closes it; only then does it report its close mode.
TEST_P(SocialSignIn, AWindowShownAtOnceThatGetsNoPageShowsTheFailureUntilTheUserClosesIt)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartServers("<iq r='0'><fb><fbappid>4321</fbappid></fb></iq>");
    auto window = std::make_unique<CPublishMsgSocialNetworkDlg>(nullptr, CPublishMsgSocialNetworkDlg::kModeShowAtOnce);
    window->m_bOpenedByMain = TRUE;
    window->m_nCloseMode = 2;
    ASSERT_TRUE(window->Create());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(Run([&] { return window->IsFailed() || window->IsDestroyed(); }));
    EXPECT_TRUE(window->IsFailed());
    EXPECT_FALSE(window->IsDestroyed());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->GetPageHwnd(), nullptr);
    EXPECT_TRUE(GetBrowserFocusWindows().empty());
    EXPECT_EQ(win::Utf16ToUtf8(window->GetFailureText()), "Failed to connect to Facebook.\nPlease try again later.");
    EXPECT_TRUE(host.closings.empty());
    window->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->IsDestroyed());
    ASSERT_EQ(host.closings.size(), 1u);
    EXPECT_EQ(host.closings[0], std::make_pair(int(MODULE_PUBLISH_TO_SOCIAL_NETWORK), LPARAM(2)));

    // Hidden, the same failure ends the window at once.
    auto hidden = std::make_unique<CPublishMsgSocialNetworkDlg>(nullptr, CPublishMsgSocialNetworkDlg::kModeHidden);
    hidden->m_nCloseMode = 1;
    ASSERT_TRUE(hidden->Create());
    ASSERT_TRUE(Run([&] { return hidden->IsDestroyed(); }));
    EXPECT_FALSE(hidden->IsFailed());
    ASSERT_EQ(host.closings.size(), 2u);
    EXPECT_EQ(host.closings[1].second, 1);
}

INSTANTIATE_TEST_SUITE_P(Qt, SocialSignIn, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace social_sign_in_tests
