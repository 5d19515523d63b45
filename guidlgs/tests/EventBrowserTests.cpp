// The embedded pages against fixture pages of a real nginx on loopback, with a real owner window that
// records what the pages post, and the log read back from its file. Clicks are made by page functions
// called through ExecuteJSFunction. Chromium starts slowly: each test covers a group of behaviours.
#include "guidlgs/EventBrowserPages.h"
#include "guidlgs/EventBrowserSocial.h"
#include "model/GlobalParams.h"
#include "platform/ui/QtLoop.h"
#include "runtime/tests/LogTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/WebEngineEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace event_browser_tests {

namespace {

constexpr DWORD kLimit = 30000;

// The pages of the service's https addresses come from the tests' nginx, whose certificate only the
// tests' own authority signs.
const auto* env =
    ::testing::AddGlobalTestEnvironment(new testsupport::WebEngineEnv("guidlgs_tests", "--ignore-certificate-errors"));

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string N(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

// The owner: records every message of the page range with its payload.
class OwnerWnd : public win::ui::Window {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::shared_ptr<void> payload;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 1000 && message < 0x2000)
            got.push_back(Got{message, wParam, lParam, win::CurrentPayload()});
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    const Got* Find(UINT message, size_t from = 0) const
    {
        for (size_t i = from; i < got.size(); ++i)
            if (got[i].message == message)
                return &got[i];
        return nullptr;
    }
    size_t Count(UINT message) const
    {
        size_t n = 0;
        for (const Got& g : got)
            n += g.message == message;
        return n;
    }
    std::vector<Got> got;
};

// Helpers every fixture page carries: clicks on an element (optionally setting its value first),
// navigation, and an echo of a text argument.
const char kHelpers[] =
    "<script>\n"
    "function clickIt(id, value) { var el = document.getElementById(id);"
    " if (value !== undefined) el.value = value; el.click(); return id; }\n"
    "function go(url) { location.href = url; return url; }\n"
    "var got = null; function echo(t) { got = t; return t; }\n"
    "function gotIs(t) { return got === t; }\n"
    "</script>\n";

// A page whose posts a test makes itself.
class PostingPage : public CEventBrowser {
public:
    using CEventBrowser::CEventBrowser;
    using CEventBrowser::PostPayloadToOwner;
    using CEventBrowser::PostToOwner;
};

class EventBrowserTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
        loop = std::make_unique<win::ui::QtLoop>();
        win::ui::SetProcessGuiLoop(loop.get());
        nginx.serverExtra = "default_type text/html;";
        nginx.secondAddress = "127.0.0.2";
        ASSERT_TRUE(nginx.Start());
        owner = std::make_unique<OwnerWnd>();
        owner->resize(400, 300);
        owner->show();
    }
    void TearDown() override
    {
        pages.clear();
        owner.reset();
        CGlobalParams::ReleaseInstance();
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
        log_tests::LogTest::TearDown();
    }

    void Page(const std::string& name, const std::string& body)
    {
        std::ofstream(nginx.Dir() + "/www/" + name) << "<html><head>" << kHelpers << "</head><body>" << body
                                                    << "</body></html>";
    }
    std::u16string Url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return W("http://" + host + ":" + std::to_string(nginx.port) + "/" + path);
    }
    template <class P> P* Open(std::unique_ptr<P> page)
    {
        P* p = page.get();
        EXPECT_TRUE(p->Create(owner.get()));
        p->setGeometry(0, 0, 400, 300);
        pages.push_back(std::move(page));
        return p;
    }
    bool WaitFor(UINT message, size_t count = 1)
    {
        return loop->RunUntil([&] { return owner->Count(message) >= count; }, kLimit);
    }
    // Calls a page function and waits for its answer.
    std::string Call(CEventBrowser* page, const std::u16string& name, std::vector<CJsArg> args = {})
    {
        bool done = false, ran = false;
        std::u16string value;
        EXPECT_EQ(page->ExecuteJSFunction(name, args.data(), static_cast<int>(args.size()),
                                          [&](bool r, const std::u16string& v) {
                                              done = true;
                                              ran = r;
                                              value = v;
                                          }),
                  S_OK);
        EXPECT_TRUE(loop->RunUntil([&] { return done; }, kLimit)) << N(name);
        return ran ? N(value) : "<failed>";
    }
    // Clicks an element and waits for the message it raises.
    void Click(CEventBrowser* page, const std::u16string& id, UINT message, std::vector<CJsArg> value = {})
    {
        const size_t before = owner->Count(message);
        std::vector<CJsArg> args{id};
        args.insert(args.end(), value.begin(), value.end());
        Call(page, u"clickIt", args);
        EXPECT_TRUE(WaitFor(message, before + 1)) << N(id);
    }
    static std::u16string Text(const OwnerWnd::Got* g)
    {
        return g && g->payload ? *std::static_pointer_cast<std::u16string>(g->payload) : u"<none>";
    }

    http_peers::Nginx nginx;
    std::unique_ptr<win::ui::QtLoop> loop;
    std::unique_ptr<OwnerWnd> owner;
    std::vector<std::unique_ptr<CEventBrowser>> pages;
};

} // namespace

TEST_F(EventBrowserTest, PagesReportLoadingAndFailuresWithTheirKind)
{
    Page("ok.html", "ok");
    auto* sideCar = Open(std::make_unique<CEventBrowserSideCar>(owner.get(), Url("ok.html")));
    auto* preRoll = Open(std::make_unique<CEventBrowserPreRoll>(owner.get(), Url("ok.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 2));
    EXPECT_EQ(owner->got[0].wParam + owner->got[1].wParam, WPARAM(PAGE_KIND_SIDE_CAR + PAGE_KIND_PRE_ROLL));
    EXPECT_FALSE(sideCar->IsFailed());
    EXPECT_EQ(preRoll->GetLocationURL(), Url("ok.html"));

    // A missing page, a closed port and a file address fail with the kind; the failed page reports
    // no later load.
    const uint16_t closed = testsupport::PickFreeLoopbackPort();
    const std::u16string bad[] = {Url("missing.html"), W("http://127.0.0.1:" + std::to_string(closed) + "/"),
                                  u"file:///etc/passwd"};
    size_t errors = 0;
    for (const std::u16string& address : bad) {
        auto* abuse = Open(std::make_unique<CEventBrowserReportAbuse>(owner.get(), address));
        ASSERT_TRUE(WaitFor(WM_BROWSER_NAVIGATE_ERROR, ++errors)) << N(address);
        EXPECT_EQ(owner->got.back().wParam, WPARAM(PAGE_KIND_REPORT_ABUSE));
        EXPECT_TRUE(abuse->IsFailed());
        EXPECT_NE(N(abuse->GetLocationURL()).rfind("file:", 0), 0u) << "a file address never loads";
    }
    EXPECT_EQ(owner->Count(WM_BROWSER_PAGE_LOADED), 2u);

    // The owner's own navigation clears the mark.
    pages.back()->Navigate(Url("ok.html"));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 3));
    EXPECT_FALSE(pages.back()->IsFailed());
}

TEST_F(EventBrowserTest, PlayerClickMapAndScriptArgumentsReachTheirEnds)
{
    Page("player.html",
         "<input type='hidden' id='startwatchtogethersearch'><input type='hidden' id='player_event'>"
         "<input type='hidden' id='volume_event'><input type='hidden' id='posted_og'>"
         "<button id='closew2gwin'><span id='inner'>x</span></button>"
         "<div id='player_rtm_state' state='playing' code='5' movieId='abc'></div>"
         "<input type='hidden' id='unmute_event'><input type='hidden' id='hdnCancel'>");
    auto* player = Open(std::make_unique<CEventBrowserWatchTogetherPlayer>(owner.get(), Url("player.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED));
    EXPECT_EQ(owner->got.back().wParam, WPARAM(PAGE_KIND_WATCH_TOGETHER_PLAYER));

    Click(player, u"startwatchtogethersearch", WM_WT_START_SEARCH);
    Click(player, u"player_event", WM_WT_PLAYER_EVENT, {std::u16string(u"play|abc|12")});
    EXPECT_EQ(N(Text(owner->Find(WM_WT_PLAYER_EVENT))), "play|abc|12");
    Click(player, u"volume_event", WM_WT_PLAYER_VOLUME, {std::u16string(u"0.5")});
    EXPECT_EQ(owner->Find(WM_WT_PLAYER_VOLUME)->wParam, 50u);
    Click(player, u"posted_og", WM_VC_PLAYER_COMMAND_TEXT, {std::u16string(u"story-1")});
    EXPECT_EQ(N(Text(owner->Find(WM_VC_PLAYER_COMMAND_TEXT))), "story-1");
    Click(player, u"inner", WM_WT_CLOSE); // a click inside a bound element is the element's
    Click(player, u"player_rtm_state", WM_WT_PLAYER_RTM_STATE);
    const auto* rtm = owner->Find(WM_WT_PLAYER_RTM_STATE);
    ASSERT_TRUE(rtm && rtm->payload);
    const auto& state = *std::static_pointer_cast<CPlayerRtmState>(rtm->payload);
    EXPECT_EQ(N(state.state) + "," + N(state.code) + "," + N(state.movieId), "playing,5,abc");
    EXPECT_EQ(rtm->lParam, reinterpret_cast<LPARAM>(rtm->payload.get()));
    // An empty player event posts nothing; the next click shows it was not merely late.
    Call(player, u"clickIt", {std::u16string(u"player_event"), std::u16string()});
    Click(player, u"unmute_event", WM_WT_UNMUTE);
    EXPECT_EQ(owner->Count(WM_WT_PLAYER_EVENT), 1u);
    // Elements of another kind's map raise nothing here.
    Call(player, u"clickIt", {std::u16string(u"hdnCancel")});
    Click(player, u"startwatchtogethersearch", WM_WT_START_SEARCH);
    EXPECT_EQ(owner->Count(WM_REPORT_ABUSE_CANCEL), 0u);

    // Script arguments reach the page unchanged, whatever they hold; other types in their script form.
    const std::u16string hostile = u"it's a \"quote\", a back\\slash, </script><script>got='hacked'</script>\n\u2028end";
    EXPECT_EQ(Call(player, u"echo", {hostile}), N(hostile));
    EXPECT_EQ(Call(player, u"gotIs", {hostile}), "true");
    EXPECT_EQ(Call(player, u"echo", {true}), "true");
    EXPECT_EQ(Call(player, u"echo", {0.25}), "0.25");
    EXPECT_EQ(Call(player, u"missingFunction"), "<failed>");
    EXPECT_EQ(player->ExecuteJSFunction(u"echo);alert(1", nullptr, 0), E_INVALIDARG);

    // A page keeps a bounded number of messages waiting at its owner; the payload of a dropped one is
    // freed at once.
    PostingPage flood(owner.get(), Url("player.html"));
    auto dropped = std::make_shared<std::u16string>(u"x");
    std::weak_ptr<std::u16string> watch = dropped;
    int accepted = 0;
    for (int i = 0; i < 2 * CEventBrowser::kMaxPendingEvents; ++i)
        accepted += flood.PostPayloadToOwner(WM_WT_PLAYER_EVENT, 0, std::make_shared<std::u16string>(u"y"));
    EXPECT_FALSE(flood.PostPayloadToOwner(WM_WT_PLAYER_EVENT, 0, std::move(dropped)));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(accepted, CEventBrowser::kMaxPendingEvents);
    EXPECT_FALSE(flood.PostToOwner(WM_WT_UNMUTE));
    ASSERT_TRUE(WaitFor(WM_WT_PLAYER_EVENT, 1 + CEventBrowser::kMaxPendingEvents));
    EXPECT_TRUE(loop->RunUntil([&] { return flood.PostToOwner(WM_WT_UNMUTE); }, kLimit)) << "room again once delivered";

    // The report-abuse page's cancel.
    Page("abuse.html", "<input type='hidden' id='hdnCancel'>");
    auto* abuse = Open(std::make_unique<CEventBrowserReportAbuse>(owner.get(), Url("abuse.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 2));
    Click(abuse, u"hdnCancel", WM_REPORT_ABUSE_CANCEL);

    const std::vector<std::u16string> logged = LoggedBy(u"EventBrowser.cpp");
    EXPECT_NE(std::find(logged.begin(), logged.end(), u"CEventBrowser::ExecuteJSFunction() - echo SUCCEEDED!!!"), logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        u"CEventBrowser::ExecuteJSFunction() - missingFunction FAILED!!! - HRESULT is : 0x80020009"),
              logged.end());
}

TEST_F(EventBrowserTest, AdProtocolStoresTheCampaignAndOnlyTheTrustedOriginDrivesIt)
{
    Page("ad.html", "<input type='hidden' id='unmute_event'>");
    Page("next.html", "next");
    // A page of a second origin that clicks a bound element and asks for an ad navigation at once.
    Page("foreign.html", "<input type='hidden' id='unmute_event'><script>"
                         "document.getElementById('unmute_event').click();"
                         "</script>");
    auto* player = Open(std::make_unique<CEventBrowserWatchTogetherPlayer>(owner.get(), Url("ad.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED));
    InCallAdParams& ad = CGlobalParams::GetInstance()->m_InCallAd;
    ad.m_sBannerSrc = u"old-banner";

    // Campaign and artwork: stored (decoded), navigation cancelled, the ad announced.
    Call(player, u"go", {Url("next.html?vcamp_id=42&banner_src=http%3A%2F%2Fads%2Fb.png&bkgimg_src=http%3A%2F%2Fads%2Fbg.png"
                             "&bkgimg_target=http%3A%2F%2Fads%2F%3Fq%3D1")});
    ASSERT_TRUE(WaitFor(WM_AD_STARTED));
    EXPECT_EQ(N(ad.m_sAdCampaignId), "42");
    EXPECT_EQ(N(ad.m_sBannerSrc), "http://ads/b.png");
    EXPECT_EQ(N(ad.m_sBackgroundImageSrc), "http://ads/bg.png");
    EXPECT_EQ(N(ad.m_sBackgroundImageTarget), "http://ads/?q=1");
    EXPECT_EQ(Call(player, u"echo", {std::u16string(u"still")}), "still");
    EXPECT_EQ(player->GetLocationURL(), Url("ad.html")) << "the ad navigation was cancelled";

    // A campaign alone clears the artwork and loads; the statuses are cancelled; a fallback loads.
    Call(player, u"go", {Url("next.html?vcamp_id=7")});
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 2));
    EXPECT_EQ(N(ad.m_sAdCampaignId), "7");
    EXPECT_TRUE(ad.m_sBannerSrc.empty() && ad.m_sBackgroundImageSrc.empty() && ad.m_sBackgroundImageTarget.empty());
    EXPECT_EQ(owner->Count(WM_AD_STARTED), 1u);
    Call(player, u"go", {Url("next.html?status=isShared")});
    ASSERT_TRUE(WaitFor(WM_AD_STATUS, 1));
    EXPECT_EQ(owner->Find(WM_AD_STATUS)->wParam, 0u);
    Call(player, u"go", {Url("next.html?status=isComplete")});
    ASSERT_TRUE(WaitFor(WM_AD_STATUS, 2));
    EXPECT_EQ(owner->got.back().wParam, 1u);
    Call(player, u"go", {Url("next.html?event=fallback")});
    ASSERT_TRUE(WaitFor(WM_AD_NONE));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 3));

    // Kind 12 cancels the ad addresses and posts nothing.
    player->SetPageKind(PAGE_KIND_SHARED_AD);
    const size_t statuses = owner->Count(WM_AD_STATUS);
    Call(player, u"go", {Url("next.html?vcamp_id=99&bkgimg_src=x&bkgimg_target=y")});
    Call(player, u"go", {Url("next.html?status=isComplete")});
    EXPECT_EQ(Call(player, u"echo", {std::u16string(u"here")}), "here");
    EXPECT_EQ(N(ad.m_sAdCampaignId), "7");
    EXPECT_EQ(owner->Count(WM_AD_STATUS), statuses);
    EXPECT_EQ(owner->Count(WM_AD_STARTED), 1u);

    // A document of another origin neither raises events nor drives the ad protocol.
    player->SetPageKind(PAGE_KIND_WATCH_TOGETHER_PLAYER);
    const size_t loads = owner->Count(WM_BROWSER_PAGE_LOADED);
    Call(player, u"go", {Url("foreign.html", "127.0.0.2")});
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, loads + 1));
    Call(player, u"go", {Url("next.html?vcamp_id=66&bkgimg_src=a&bkgimg_target=b", "127.0.0.2")});
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, loads + 2)) << "not intercepted: it loads";
    EXPECT_EQ(N(ad.m_sAdCampaignId), "7");
    EXPECT_EQ(owner->Count(WM_AD_STARTED), 1u);
    // Back on the trusted origin the same click counts, and is the first to arrive.
    player->Navigate(Url("ad.html"));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, loads + 3));
    Click(player, u"unmute_event", WM_WT_UNMUTE);
    EXPECT_EQ(owner->Count(WM_WT_UNMUTE), 1u);
}

TEST_F(EventBrowserTest, SocialPagesStoreWhatTheyHandOverAndLogNoSecret)
{
    const std::string token = "EAAtoken-SECRET-1";
    Page("fb.html", "<input type='hidden' id='returnDetails'><input type='hidden' id='hdnGetFriends'>"
                    "<input type='hidden' id='sendRTM'><input type='hidden' id='hdnGetNonVelmoFriends'>"
                    "<input type='hidden' id='Result'><input type='hidden' id='Token'>"
                    "<input type='hidden' id='ErrorReason'><input type='hidden' id='hdnFriendsNum'>"
                    "<input type='hidden' id='hiddenGatewayCancel'><input type='hidden' id='fbstatus'>");
    auto* fb = Open(std::make_unique<CEventBrowserFacebook>(owner.get(), Url("fb.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED));
    CGlobalParams* params = CGlobalParams::GetInstance();

    const std::u16string details = W("<fbUsr><id>1001</id><email>a@b.c</email><accessToken>" + token +
                                     "</accessToken><profileImg>http://pic/1.jpg</profileImg>"
                                     "<fbJson>{\"k\":1}</fbJson><name>Ann &amp; Bo</name></fbUsr>");
    Click(fb, u"returnDetails", WM_FACEBOOK_STEP, {details});
    EXPECT_EQ(owner->got.back().wParam, 1u);
    EXPECT_EQ(N(params->m_Facebook.m_sFacebookId), "1001");
    EXPECT_EQ(N(params->m_Facebook.m_sEmail), "a@b.c");
    EXPECT_EQ(N(params->m_Facebook.m_sAccessToken), token);
    EXPECT_EQ(N(params->m_Facebook.m_sProfileImage), "http://pic/1.jpg");
    EXPECT_EQ(N(params->m_Facebook.m_sJson), "{\"k\":1}");
    EXPECT_EQ(N(params->m_Facebook.m_sName), "Ann & Bo");
    Click(fb, u"hdnGetFriends", WM_FACEBOOK_STEP, {std::u16string(u"1,2,3")});
    EXPECT_EQ(N(params->m_Facebook.m_sFriends), "1,2,3");
    Click(fb, u"sendRTM", WM_FACEBOOK_STEP, {std::u16string(u"true")});
    EXPECT_EQ(owner->got.back().wParam, 3u);
    EXPECT_EQ(owner->got.back().lParam, 1);
    Click(fb, u"hdnGetNonVelmoFriends", WM_FACEBOOK_STEP, {std::u16string(u"<friends/>")});
    EXPECT_EQ(owner->got.back().wParam, 4u);
    EXPECT_EQ(N(params->m_Facebook.m_sNonUserFriends), "<friends/>");
    Call(fb, u"clickIt", {std::u16string(u"Token"), W(token)});
    Call(fb, u"clickIt", {std::u16string(u"ErrorReason"), std::u16string(u"none")});
    Click(fb, u"Result", WM_FACEBOOK_INFO, {std::u16string(u"1")});
    const auto& info = *std::static_pointer_cast<CFacebookInfo>(owner->Find(WM_FACEBOOK_INFO)->payload);
    EXPECT_TRUE(info.m_bResult);
    EXPECT_EQ(N(info.m_sToken), token);
    EXPECT_EQ(N(info.m_sErrorReason), "none");
    Click(fb, u"hdnFriendsNum", WM_FACEBOOK_INVITE_COUNT, {std::u16string(u"7")});
    EXPECT_EQ(owner->got.back().wParam, 7u);
    Click(fb, u"hiddenGatewayCancel", WM_FACEBOOK_LOGOUT);
    EXPECT_EQ(owner->got.back().wParam, 1u);
    Click(fb, u"fbstatus", WM_FACEBOOK_LOGOUT);
    EXPECT_EQ(owner->got.back().wParam, 0u);
    // Details in error: the flag, the message, nothing stored; no XML at all: nothing.
    Call(fb, u"clickIt", {std::u16string(u"returnDetails"), std::u16string(u"not xml <")});
    Click(fb, u"returnDetails", WM_FACEBOOK_DETAILS_ERROR, {std::u16string(u"<r><fbUsr><er>1</er><id>9</id></fbUsr></r>")});
    EXPECT_EQ(params->m_Facebook.m_bDetailsError, 1);
    EXPECT_EQ(N(params->m_Facebook.m_sFacebookId), "1001");
    EXPECT_EQ(owner->Count(WM_FACEBOOK_STEP), 4u);

    // Twitter: the chunk count starts the friend details again; chunks are joined.
    Page("tw.html", "<input type='hidden' id='TwitterId'><input type='hidden' id='AccessToken' value='" + token +
                        "-tw'><input type='hidden' id='AccessTokenSecret' value='" + token +
                        "-sec'><input type='hidden' id='GetMyTwitterFriends'>"
                        "<input type='hidden' id='GetMyTwitterFriendsView'><input type='hidden' id='NumOfChunks'>"
                        "<input type='hidden' id='Error'>");
    params->m_Twitter.m_sFriendsView = u"stale";
    auto* tw = Open(std::make_unique<CEventBrowserTwitter>(owner.get(), Url("tw.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 2));
    Click(tw, u"TwitterId", WM_TWITTER_STEP, {std::u16string(u"555")});
    EXPECT_EQ(N(params->m_Twitter.m_sTwitterId), "555");
    EXPECT_EQ(N(params->m_Twitter.m_sAccessToken), token + "-tw");
    EXPECT_EQ(N(params->m_Twitter.m_sAccessTokenSecret), token + "-sec");
    Click(tw, u"NumOfChunks", WM_TWITTER_CHUNKS, {std::u16string(u"2")});
    EXPECT_EQ(owner->got.back().wParam, 2u);
    Click(tw, u"GetMyTwitterFriendsView", WM_TWITTER_STEP, {std::u16string(u"<r><f>")});
    Click(tw, u"GetMyTwitterFriendsView", WM_TWITTER_STEP, {std::u16string(u"</f></r>")});
    EXPECT_EQ(N(params->m_Twitter.m_sFriendsView), "<r><f></f></r>");
    Click(tw, u"GetMyTwitterFriends", WM_TWITTER_STEP, {std::u16string(u"a,b")});
    EXPECT_EQ(owner->got.back().wParam, 2u);
    EXPECT_EQ(N(params->m_Twitter.m_sFriends), "a,b");
    Click(tw, u"Error", WM_TWITTER_ERROR);

    // Web mail: Gmail's three steps, and Yahoo and AOL on the other kind.
    Page("mail.html", "<input type='hidden' id='GetMyGmail'><input type='hidden' id='GetGmailContacts'>"
                      "<input type='hidden' id='GetMyGmailToken'><input type='hidden' id='GetMyYahoo'>"
                      "<input type='hidden' id='GetAOLContacts'><input type='hidden' id='hdnClosed'>"
                      "<input type='hidden' id='Error'>");
    auto* gmail = Open(std::make_unique<CEventBrowserMail>(owner.get(), FALSE, Url("mail.html")));
    auto* yahoo = Open(std::make_unique<CEventBrowserMail>(owner.get(), TRUE, Url("mail.html")));
    ASSERT_TRUE(WaitFor(WM_BROWSER_PAGE_LOADED, 4));
    EXPECT_EQ(gmail->GetPageKind(), PAGE_KIND_GMAIL);
    EXPECT_EQ(yahoo->GetPageKind(), PAGE_KIND_MAIL);
    Click(gmail, u"GetMyGmail", WM_MAIL_STEP, {std::u16string(u"me@gmail")});
    Click(gmail, u"GetGmailContacts", WM_MAIL_STEP, {std::u16string(u"c1;c2")});
    Click(gmail, u"GetMyGmailToken", WM_MAIL_STEP, {W(token + "-g")});
    EXPECT_EQ(owner->got.back().wParam, 3u);
    EXPECT_EQ(N(params->m_Gmail.m_sOwnId), "me@gmail");
    EXPECT_EQ(N(params->m_Gmail.m_sFriends), "c1;c2");
    EXPECT_EQ(N(params->m_Gmail.m_sAccessToken), token + "-g");
    Click(yahoo, u"GetMyYahoo", WM_MAIL_STEP, {std::u16string(u"me@yahoo")});
    Click(yahoo, u"GetAOLContacts", WM_MAIL_STEP, {std::u16string(u"aol-list")});
    EXPECT_EQ(N(params->m_Yahoo.m_sOwnId), "me@yahoo");
    EXPECT_EQ(N(params->m_Aol.m_sFriends), "aol-list");
    Call(yahoo, u"clickIt", {std::u16string(u"GetMyGmailToken"), std::u16string(u"x")}); // not Yahoo's
    Click(yahoo, u"Error", WM_MAIL_ERROR);
    Click(yahoo, u"hdnClosed", WM_MAIL_CLOSED);
    EXPECT_EQ(N(params->m_Gmail.m_sAccessToken), token + "-g");

    // No token or page value reached the log.
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    EXPECT_FALSE(log.records.empty());
    for (const log_tests::LogRecord& r : log.records)
        EXPECT_EQ(N(r.text).find(token), std::string::npos) << N(r.text);
}

} // namespace event_browser_tests
