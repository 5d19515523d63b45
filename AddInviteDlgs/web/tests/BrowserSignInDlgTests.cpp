// The Facebook, Twitter and web-mail sign-in windows as real modal windows on the browser engine, with
// their pages made on fixture addresses of a real nginx on loopback. The page's events reach the
// windows as the page posts them; a page that would load is kept loading (a throttled fixture), so
// that the window sees only the loading reports the test sends.
#include "AddInviteDlgs/BrowserFacebookDlg.h"
#include "AddInviteDlgs/BrowserMailDlg.h"
#include "AddInviteDlgs/BrowserTwitterDlg.h"

#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/XmlChildReaders.h"
#include "netutils/Xml.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/QtLoop.h"
#include "runtime/ImportHooks.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLimit = 120000;
// What a window still open at the end of a test's steps is ended with.
constexpr int kStillOpen = -7;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

bool Registered(HWND window)
{
    const std::vector<HWND> all = GetBrowserFocusWindows();
    return std::find(all.begin(), all.end(), window) != all.end();
}

class SignInBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the browser engine is not built for the thread checker";
#endif
        loop = std::make_unique<win::ui::QtLoop>();
        win::ui::SetProcessGuiLoop(loop.get());
        // The reload test counts a page's loads by its requests: no load may come from the browser's cache
        // (a file written moments before its first fetch is heuristically fresh for a while).
        nginx.serverExtra = "default_type text/html; location = /slow.html { limit_rate 64; } "
                            "location = /fb.html { add_header Cache-Control no-store; }";
        ASSERT_TRUE(nginx.Start());
        std::ofstream(nginx.Dir() + "/www/slow.html") << "<html><body>" << std::string(200000, 'x') << "</body></html>";
        i18n::MsgCatalog::SetLanguage(u"en_US");
        CBrowserFacebookDlg::RenavigateOnShow() = true;
        CGlobalParams::GetInstance();
    }
    void TearDown() override
    {
        CGlobalParams::ReleaseInstance();
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
    }
    std::u16string Slow() const { return W("http://127.0.0.1:" + std::to_string(nginx.port) + "/slow.html"); }
    FacebookParams& Facebook() { return CGlobalParams::GetInstance()->m_Facebook; }
    // A Facebook window that opens its page at once on the throttled fixture.
    void KnownApplication()
    {
        Facebook().m_sAppLink = Slow();
        Facebook().m_sAppId = u"4711";
    }
    // Runs the window modally with `act` once it is up; its result (kStillOpen when `act` left it open,
    // -5 when nothing ended it in time).
    static int RunModal(CBrowserSignInBaseDlg& dlg, const std::function<void()>& act)
    {
        QTimer::singleShot(0, &dlg, [&] {
            act();
            if (dlg.GetEndResult() == 0 && dlg.IsModalRunning())
                dlg.EndDialog(kStillOpen);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
        guard.start(static_cast<int>(kLimit));
        return dlg.DoModal();
    }

    http_peers::Nginx nginx;
    std::unique_ptr<win::ui::QtLoop> loop;
    velmo_test::ScopedMainDlgHost host;
};

} // namespace

// Steps 1, 2 and 4 in any order end the window only with the third of them (the chat being connected,
// no link is asked for); step 3, repeats and unknown steps count for nothing.
TEST_F(SignInBrowser, FacebookEndsOnlyAfterDetailsFriendsAndNonUsersInAnyOrder)
{
    struct Case {
        std::vector<WPARAM> steps;
        int result;
    } cases[] = {
        {{1, 2, 4}, IDOK},        {{4, 2, 1}, IDOK},        {{2, 3, 4, 1}, IDOK}, {{3}, kStillOpen},
        {{1, 2, 3, 9}, kStillOpen}, {{1, 1, 2, 2}, kStillOpen},
    };
    host.facebookChatConnected = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        KnownApplication();
        CBrowserFacebookDlg dlg(nullptr);
        int endedAt = -1;
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               ASSERT_NE(dlg.GetPage(), nullptr) << "a known application opens the page at once";
                               EXPECT_EQ(dlg.GetPage()->GetPageKind(), PAGE_KIND_FACEBOOK);
                               EXPECT_TRUE(Registered(dlg.GetPage()->GetSafeHwnd()));
                               for (size_t i = 0; i < c.steps.size() && endedAt < 0; ++i) {
                                   dlg.SendMessage(WM_FACEBOOK_STEP, c.steps[i], 0);
                                   if (dlg.GetEndResult())
                                       endedAt = static_cast<int>(i);
                               }
                           }),
                  c.result);
        if (c.result == IDOK) {
            EXPECT_EQ(endedAt, static_cast<int>(c.steps.size()) - 1) << "ended with the last step, not before";
        }
        dlg.DestroyWindow();
        EXPECT_EQ(dlg.GetPage(), nullptr);
    }
}

// The page shows no sooner than timer 1: a page loaded before it waits for it, one loaded after it
// shows at once; without a page neither shows anything.
TEST_F(SignInBrowser, FacebookShowsThePageOnlyOnceLoadedAndTheMinimumTimeIsOver)
{
    for (const bool loadFirst : {true, false}) {
        SCOPED_TRACE(loadFirst ? "loaded first" : "timer first");
        KnownApplication();
        CBrowserFacebookDlg dlg(nullptr);
        RunModal(dlg, [&] {
            ASSERT_NE(dlg.GetPage(), nullptr);
            EXPECT_TRUE(dlg.GetSpinner().isVisible() && dlg.GetSpinner().m_bRunning);
            EXPECT_EQ(dlg.GetPage()->height(), 0) << "loads out of sight";
            dlg.SendMessage(loadFirst ? WM_PAGE_DOCUMENT_COMPLETE : WM_TIMER, loadFirst ? PAGE_KIND_FACEBOOK : 1, 0);
            EXPECT_FALSE(dlg.IsPageShown());
            EXPECT_TRUE(dlg.GetSpinner().isVisible());
            dlg.SendMessage(loadFirst ? WM_TIMER : WM_PAGE_DOCUMENT_COMPLETE, loadFirst ? 1 : PAGE_KIND_FACEBOOK, 0);
            EXPECT_TRUE(dlg.IsPageShown());
            EXPECT_TRUE(dlg.IsMinTimeDone());
            const RECT c = dlg.GetClientRect();
            const QMargins in = dlg.NonClientInsets();
            EXPECT_EQ(dlg.GetPage()->geometry(), QRect(in.left(), in.top(), c.right, c.bottom - 48));
            EXPECT_FALSE(dlg.GetSpinner().isVisible() || dlg.GetSpinner().m_bRunning);
        });
    }
}

// The page's refusals: "user_denied", a cancel on the page and refused details cancel (the last two
// also forget the token); any other failed result hides the page and leaves the window open; a
// successful result changes nothing.
TEST_F(SignInBrowser, FacebookRefusalsCancelAndOtherFailuresHideThePage)
{
    // Posts a result record as the page does; the record is released once the window handled it.
    const auto post = [](CBrowserFacebookDlg& d, bool result, const char16_t* reason) -> std::weak_ptr<void> {
        auto info = std::make_shared<CFacebookInfo>();
        info->m_bResult = result;
        info->m_sErrorReason = reason;
        EXPECT_TRUE(win::PostMessagePayload(d.GetSafeHwnd(), WM_FACEBOOK_INFO, 0, info));
        return info;
    };
    struct Case {
        const char* name;
        std::function<std::weak_ptr<void>(CBrowserFacebookDlg&)> event;
        int result;
        bool tokenKept;
    } cases[] = {
        {"user_denied", [&](CBrowserFacebookDlg& d) { return post(d, false, u"user_denied"); }, IDCANCEL, true},
        {"other error", [&](CBrowserFacebookDlg& d) { return post(d, false, u"server_error"); }, kStillOpen, true},
        {"success", [&](CBrowserFacebookDlg& d) { return post(d, true, u""); }, kStillOpen, true},
        {"cancel on the page",
         [](CBrowserFacebookDlg& d) {
             d.SendMessage(WM_FACEBOOK_LOGOUT, 1, 0);
             return std::weak_ptr<void>();
         },
         IDCANCEL, false},
        {"refused details",
         [](CBrowserFacebookDlg& d) {
             d.SendMessage(WM_FACEBOOK_DETAILS_ERROR, 0, 0);
             return std::weak_ptr<void>();
         },
         IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KnownApplication();
        Facebook().m_sAccessToken = u"tok";
        CBrowserFacebookDlg dlg(nullptr);
        bool hidden = false;
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               dlg.SendMessage(WM_TIMER, 1, 0);
                               dlg.SendMessage(WM_PAGE_DOCUMENT_COMPLETE, PAGE_KIND_FACEBOOK, 0);
                               ASSERT_TRUE(dlg.IsPageShown());
                               const std::weak_ptr<void> record = c.event(dlg);
                               ASSERT_TRUE(loop->RunUntil([&] { return record.expired(); }, kLimit));
                               hidden = !dlg.IsPageShown();
                           }),
                  c.result);
        EXPECT_EQ(Facebook().m_sAccessToken == u"tok", c.tokenKept);
        if (c.result == kStillOpen) {
            EXPECT_EQ(hidden, std::string(c.name) != "success");
        }
    }
}

// Logging out on the page forgets the token and reloads the page without it; the token travels only
// to an https application link, percent-encoded.
TEST_F(SignInBrowser, FacebookLogoutReloadsWithoutTheTokenWhichGoesOnlyToAnHttpsLink)
{
    struct Case {
        const char16_t* link;
        const char16_t* token;
        const char* url;
    } cases[] = {
        {u"https://fb.example/app", u"a b&c=d", "https://fb.example/app?access_token=a%20b%26c%3Dd"},
        {u"https://fb.example/app", u"", "https://fb.example/app"},
        {u"http://fb.example/app", u"tok", "http://fb.example/app"},
    };
    for (const Case& c : cases) {
        Facebook().m_sAppLink = c.link;
        Facebook().m_sAccessToken = c.token;
        CBrowserFacebookDlg dlg(nullptr);
        EXPECT_EQ(N(dlg.GetPageUrl()), c.url);
    }

    KnownApplication();
    Facebook().m_sAccessToken = u"tok";
    CBrowserFacebookDlg dlg(nullptr);
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           dlg.SendMessage(WM_FACEBOOK_LOGOUT, 0, 0);
                           EXPECT_TRUE(Facebook().m_sAccessToken.empty());
                           ASSERT_NE(dlg.GetPage(), nullptr);
                           EXPECT_EQ(dlg.GetPage()->GetStartAddress(), Slow());
                       }),
              kStillOpen);
}

// The configuration reply fills what is still missing (names compared without case, the first of
// each kind wins) and opens the page; a failed request shows the failure view. The Close buttons
// give IDOK only once the page handed over its three steps.
TEST_F(SignInBrowser, FacebookConfigurationReplyOpensThePageAndCloseGivesOkOnlyAfterTheSteps)
{
    {
        CBrowserFacebookDlg dlg(nullptr);
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               EXPECT_EQ(dlg.GetPage(), nullptr) << "the configuration is asked for first";
                               ComPtr<NETUtils::IXmlElement> fb = NewXmlElement(u"fb");
                               ComPtr<NETUtils::IXmlElement> id = NETUtils::XmlAddTextElement(nullptr, u"FBAPPID", u"11");
                               ComPtr<NETUtils::IXmlElement> link = NETUtils::XmlAddTextElement(id.Get(), u"fbAppLink", Slow());
                               NETUtils::XmlAddTextElement(link.Get(), u"fbappid", u"22");
                               fb->SetFirstChild(id.Get());
                               ComPtr<NETUtils::IXmlElement> root = NewXmlElement(u"res");
                               root->SetFirstChild(fb.Get());
                               static_cast<SOAPUtils::CEvents&>(dlg).OnSoapRes(root.Get());
                               EXPECT_EQ(N(Facebook().m_sAppId), "11");
                               EXPECT_EQ(Facebook().m_sAppLink, Slow());
                               ASSERT_NE(dlg.GetPage(), nullptr);
                               EXPECT_EQ(dlg.GetPage()->GetStartAddress(), Slow());
                               dlg.SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
                           }),
                  IDCANCEL)
            << "closed before the steps";
    }
    CGlobalParams::ReleaseInstance();
    {
        CBrowserFacebookDlg dlg(nullptr);
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               static_cast<SOAPUtils::CEvents&>(dlg).OnWebErr(nullptr);
                               EXPECT_TRUE(dlg.IsFailed());
                               EXPECT_EQ(dlg.GetPage(), nullptr);
                               EXPECT_EQ(N(dlg.GetFailureText()), "Failed to connect to Facebook.\nPlease try again later.");
                               dlg.SendMessage(WM_CLOSE, 0, 0);
                           }),
                  IDCANCEL)
            << "closed in the failure view";
    }
    KnownApplication();
    // Refused details keep the window open after the steps (the link reply would end nothing).
    Facebook().m_bDetailsError = 1;
    host.facebookChatConnected = true;
    CBrowserFacebookDlg dlg(nullptr);
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           for (WPARAM step : {1, 2, 4})
                               dlg.SendMessage(WM_FACEBOOK_STEP, step, 0);
                           EXPECT_EQ(dlg.GetEndResult(), 0);
                           dlg.SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
                       }),
              IDOK);
}

// Twitter ends with IDOK when the tokens, the friends and every announced chunk are in; more chunks
// than announced, or none announced, never end it.
TEST_F(SignInBrowser, TwitterEndsWhenTokensFriendsAndAllAnnouncedChunksAreIn)
{
    struct Message {
        UINT id;
        WPARAM value;
    };
    const UINT S = WM_TWITTER_STEP, C = WM_TWITTER_CHUNKS;
    struct Case {
        const char* name;
        std::vector<Message> messages;
        int result;
    } cases[] = {
        {"no chunks", {{C, 0}, {S, 1}, {S, 2}}, IDOK},
        {"two chunks", {{S, 2}, {C, 2}, {S, 3}, {S, 1}, {S, 3}}, IDOK},
        {"three chunks, one missing", {{C, 3}, {S, 1}, {S, 2}, {S, 3}, {S, 3}}, kStillOpen},
        {"more chunks than announced", {{C, 1}, {S, 3}, {S, 3}, {S, 1}, {S, 2}}, kStillOpen},
        {"no count", {{S, 1}, {S, 2}}, kStillOpen},
    };
    CGlobalParams::GetInstance()->m_Twitter.m_sLinkInvite = Slow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBrowserTwitterDlg dlg(nullptr);
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               ASSERT_NE(dlg.GetPage(), nullptr);
                               EXPECT_EQ(dlg.GetPage()->GetPageKind(), PAGE_KIND_TWITTER);
                               EXPECT_EQ(dlg.GetPage()->GetStartAddress(), Slow());
                               EXPECT_EQ(dlg.GetPendingChunks(), -1);
                               for (const Message& m : c.messages)
                                   if (!dlg.GetEndResult())
                                       dlg.SendMessage(m.id, m.value, 0);
                           }),
                  c.result);
    }
    CBrowserTwitterDlg dlg(nullptr);
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           EXPECT_EQ(N(dlg.GetConnectingText()), "Connecting to Twitter...");
                           dlg.SendMessage(WM_TWITTER_ERROR, 0, 0);
                           EXPECT_TRUE(dlg.IsFailed());
                           EXPECT_EQ(dlg.GetPage(), nullptr);
                           dlg.SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
                       }),
              IDCANCEL);
}

// Web mail: Gmail needs own id, contacts and token, Yahoo and AOL only the first two in any order;
// the page's close element ends it before any step; an error shows the kind's failure text without
// a page.
TEST_F(SignInBrowser, MailEndsAfterTheStepsOfItsKindOrOnThePagesClose)
{
    const UINT S = WM_MAIL_STEP;
    struct Case {
        int kind;
        std::vector<std::pair<UINT, WPARAM>> messages;
        int result;
    } cases[] = {
        {CBrowserMailDlg::MAIL_GMAIL, {{S, 1}, {S, 2}}, kStillOpen},
        {CBrowserMailDlg::MAIL_GMAIL, {{S, 3}, {S, 1}, {S, 2}}, IDOK},
        {CBrowserMailDlg::MAIL_YAHOO, {{S, 2}, {S, 1}}, IDOK},
        {CBrowserMailDlg::MAIL_AOL, {{S, 1}, {S, 3}}, kStillOpen},
        {CBrowserMailDlg::MAIL_AOL, {{WM_MAIL_CLOSED, 0}}, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CBrowserMailDlg dlg(nullptr, Slow(), c.kind);
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               ASSERT_NE(dlg.GetPage(), nullptr);
                               EXPECT_EQ(dlg.GetPage()->GetPageKind(), c.kind == 0 ? PAGE_KIND_GMAIL : PAGE_KIND_MAIL);
                               for (const auto& [id, value] : c.messages)
                                   if (!dlg.GetEndResult())
                                       dlg.SendMessage(id, value, 0);
                           }),
                  c.result);
    }
    struct Texts {
        int kind;
        const char* connecting;
        const char* failure;
    } texts[] = {
        {CBrowserMailDlg::MAIL_GMAIL, "Connecting to Gmail...", "Failed to connect to Gmail.\nPlease try again later."},
        {CBrowserMailDlg::MAIL_YAHOO, "Connecting to Yahoo...", "Failed to connect to Yahoo.\nPlease try again later."},
        {CBrowserMailDlg::MAIL_AOL, "Connecting to AOL...", "Failed to connect to AOL.\nPlease try again later."},
    };
    for (const Texts& t : texts) {
        CBrowserMailDlg dlg(nullptr, Slow(), t.kind);
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               EXPECT_EQ(N(dlg.GetConnectingText()), t.connecting);
                               dlg.SendMessage(WM_PAGE_DOCUMENT_COMPLETE, 0, 0);
                               EXPECT_TRUE(dlg.IsPageShown()) << "no minimum time";
                               dlg.SendMessage(WM_MAIL_ERROR, 0, 0);
                               EXPECT_TRUE(dlg.IsFailed());
                               EXPECT_EQ(dlg.GetPage(), nullptr);
                               EXPECT_EQ(N(dlg.GetFailureText()), t.failure);
                               dlg.SendMessage(WM_COMMAND, CAddFriendsBaseDlg::IDC_ADDF_CLOSE, 0);
                           }),
                  IDCANCEL);
    }
}

// Only http and https addresses are opened: an empty address, a file, script or data address gives
// the failure view at once, with no page made or registered.
TEST_F(SignInBrowser, AnAddressThatIsNoWebAddressShowsTheFailureWithoutAPage)
{
    for (const std::u16string& url : {std::u16string(), std::u16string(u"file:///etc/passwd"),
                                     std::u16string(u"javascript:alert(1)"), std::u16string(u"data:text/html,x")}) {
        SCOPED_TRACE(N(url));
        const size_t registered = GetBrowserFocusWindows().size();
        CBrowserMailDlg mail(nullptr, url, CBrowserMailDlg::MAIL_YAHOO);
        EXPECT_EQ(RunModal(mail,
                           [&] {
                               EXPECT_TRUE(mail.IsFailed());
                               EXPECT_EQ(mail.GetPage(), nullptr);
                               EXPECT_FALSE(mail.GetSpinner().isVisible());
                               EXPECT_EQ(GetBrowserFocusWindows().size(), registered);
                           }),
                  kStillOpen);
        CGlobalParams::GetInstance()->m_Twitter.m_sLinkInvite = url;
        CBrowserTwitterDlg twitter(nullptr);
        EXPECT_EQ(RunModal(twitter,
                           [&] {
                               EXPECT_TRUE(twitter.IsFailed());
                               EXPECT_EQ(twitter.GetPage(), nullptr);
                           }),
                  kStillOpen);
        Facebook().m_sAppId = u"1";
        Facebook().m_sAppLink = url.empty() ? u"ftp://x" : url;
        CBrowserFacebookDlg facebook(nullptr);
        EXPECT_EQ(RunModal(facebook,
                           [&] {
                               EXPECT_TRUE(facebook.IsFailed());
                               EXPECT_EQ(facebook.GetPage(), nullptr);
                           }),
                  kStillOpen);
    }
}

// In a right-to-left language the shown page is loaded once more, the first time a Facebook window
// of the process shows it (the page lays itself out for the direction only when loaded in sight);
// a later window, and any window in a left-to-right language, loads it once. The page is a real one
// that loads; the requests nginx logs count the loads. The test looks from a timer of the window's
// own loop and waits inside none of its handlers.
TEST_F(SignInBrowser, FacebookReloadsTheShownPageOnceAProcessInARightToLeftLanguage)
{
    std::ofstream(nginx.Dir() + "/www/fb.html") << "<html><body>page</body></html>";
    // An hour old, as a served page would be: without the no-store header the browser would answer
    // later loads from its cache, whatever the machine's pace.
    std::filesystem::last_write_time(nginx.Dir() + "/www/fb.html",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const std::u16string page = W("http://127.0.0.1:" + std::to_string(nginx.port) + "/fb.html");
    const auto loads = [&] {
        const std::string log = nginx.AccessLog();
        size_t n = 0;
        for (size_t at = log.find("GET /fb.html"); at != std::string::npos; at = log.find("GET /fb.html", at + 1))
            ++n;
        return n;
    };
    struct Case {
        const char16_t* language;
        size_t loadsAfter; // the page's loads counted at the end of this window
    } cases[] = {{u"en_US", 1}, {u"he_IL", 3}, {u"he_IL", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.language));
        // No catalogue is installed for the tests: the language changes all the same, untranslated.
        i18n::MsgCatalog::SetLanguage(c.language);
        ASSERT_EQ(i18n::IsRightToLeft(), c.language[0] == u'h');
        Facebook().m_sAppLink = page;
        Facebook().m_sAppId = u"4711";
        CBrowserFacebookDlg dlg(nullptr);
        bool shown = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!shown && dlg.IsPageShown()) {
                shown = true;
                return;
            }
            // Settled: the page's loads are all in and the page is shown.
            if (shown && loads() >= c.loadsAfter && dlg.GetPage() && dlg.GetPage()->GetLocationURL() == page)
                dlg.EndDialog(kStillOpen);
        });
        look.start(20);
        QTimer::singleShot(0, &dlg, [&] { dlg.SendMessage(WM_TIMER, 1, 0); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(-5); });
        guard.start(static_cast<int>(kLimit));
        EXPECT_EQ(dlg.DoModal(), kStillOpen) << nginx.AccessLog();
        look.stop();
        EXPECT_TRUE(shown);
        EXPECT_EQ(loads(), c.loadsAfter) << nginx.AccessLog();
        dlg.DestroyWindow();
    }
    i18n::MsgCatalog::SetLanguage(u"en_US");
}

// The account-link body: "iq" rv="2" holding the user's card and the Facebook details the page
// stored, every value escaped.
TEST_F(SignInBrowser, TheLinkRequestHoldsTheCardAndTheFacebookDetails)
{
    Facebook().m_sFacebookId = u"1001";
    Facebook().m_sEmail = u"ann@fb.example";
    Facebook().m_sJson = u"{\"n\":\"<a&b>\"}";
    const std::string body = N(BuildFacebookLinkRequest(u"ann", u"p<&>w"));
    EXPECT_NE(body.find("rv=\"2\""), std::string::npos) << body;
    EXPECT_EQ(body.rfind("<iq", 0), 0u) << body;
    EXPECT_NE(body.find("<vcard><velmoid>ann</velmoid><password>p&lt;&amp;&gt;w</password></vcard>"
                        "<fbUsr><id>1001</id><mail>ann@fb.example</mail><fbJson>{\"n\":\"&lt;a&amp;b&gt;\"}</fbJson></fbUsr>"),
              std::string::npos)
        << body;
}
