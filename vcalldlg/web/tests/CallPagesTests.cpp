// The service pages around a call and the survey window on the browser engine against nginx on
// loopback: the pre-roll page shows once loaded and the call is placed after it (or the window goes
// when nobody is left to call), the end-of-call page loads with a fresh "nocash" value and shows after
// the animation, a failing page ends the window, and the survey window shows only a loaded page.
#include "vcalldlg/VCSurvey.h"
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "guidlgs/EventBrowser.h"
#include "runtime/SettingsReg.h"
#include "testing/HttpPeers.h"
#include "testing/WaitLimit.h"
#include "vcall/CallHosts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <fstream>
#include <regex>
#include <set>

using namespace vcalldlg_test;

namespace {

struct CallAttempts : IVCallUsage {
    void SetStatistic(DWORD id, LONG) override { ids.push_back(id); }
    size_t Attempts() const { return size_t(std::count(ids.begin(), ids.end(), 3u)); }
    std::vector<DWORD> ids;
    float SpentCredits() override { return 0.0f; }
    void StopTracking(DWORD, const std::u16string&, int) override {}
};

class CallPagesTest : public CallEventsTest {
protected:
    void SetUp() override
    {
        SetVCallHosts({.usage = &usage});
        CallEventsTest::SetUp();
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        for (const char* page : {"preroll.html", "sidecar.html", "survey.html"})
            std::ofstream(nginx.Dir() + "/www/" + page) << "<html><body>" << page << "</body></html>";
        Close(*dlg);
        dlg.reset();
    }
    void TearDown() override
    {
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_PreCall = {};
        params->m_nPostCallCount = params->m_nPostCallDelay = 0;
        CallEventsTest::TearDown();
        SetVCallHosts({});
    }
    std::u16string Url(const std::string& path) const
    {
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path).toStdU16String();
    }
    CObjPtr<CGUIUsers> Bob()
    {
        CObjPtr<CGUIUser> bob(new CGUIUser);
        bob->SetJid(u"bob@velmo.com");
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(bob->GetUserName(), bob);
        return users;
    }
    bool Wait(const std::function<bool()>& done) { return qt.RunUntil(done, testsupport::kWaitLimitMs); }

    CallAttempts usage;
    http_peers::Nginx nginx;
};

} // namespace

TEST_F(CallPagesTest, ThePreRollShowsOnceLoadedAndTheCallIsPlacedAfterIt)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pages load in Qt WebEngine, whose Chromium is not built for the thread checker";
#endif
    CGlobalParams::GetInstance()->m_PreCall.m_sPreCallVideo = Url("preroll.html");
    dlg = Open(Bob().Get());
    EXPECT_EQ(dlg->pendingCalls, 1);
    ASSERT_TRUE(Wait([&] { return dlg->GetPreRollPage() != nullptr; }));
    win::ui::Window* page = dlg->GetPreRollPage();
    EXPECT_EQ(dlg->GetRibbon(), nullptr) << "no ribbon and no call while the pre-roll plays";
    EXPECT_EQ(usage.Attempts(), 0u);
    ASSERT_TRUE(Wait([&] { return page->isVisible(); })) << nginx.AccessLog();
    const RECT client = dlg->GetClientRect();
    EXPECT_EQ(page->geometry(), QRect(client.left, client.top, RectWidth(client), RectHeight(client) - 34));

    // The page's video is over: the page goes, the ribbon comes and Bob is called.
    dlg->PostMessage(WM_VC_PREROLL_DONE, 0, 0);
    ASSERT_TRUE(Wait([&] { return dlg->GetPreRollPage() == nullptr; }));
    EXPECT_TRUE(dlg->IsPreRollDone());
    EXPECT_NE(dlg->GetRibbon(), nullptr);
    EXPECT_EQ(usage.Attempts(), 1u);
    EXPECT_FALSE(dlg->IsDestroyed());
}

TEST_F(CallPagesTest, AFailingPreRollGoesOnAndAWindowWithNobodyToCallCloses)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pages load in Qt WebEngine, whose Chromium is not built for the thread checker";
#endif
    // Without a campaign's page the call is placed at once.
    dlg = Open(Bob().Get());
    ASSERT_TRUE(Wait([&] { return usage.Attempts() == 1; }));
    EXPECT_EQ(dlg->GetPreRollPage(), nullptr);
    Close(*dlg);

    // Bob declined: after the failed pre-roll nobody is left and the window closes without a call.
    CObjPtr<CGUIUsers> bob = Bob();
    host.userById = [&](const std::u16string&) { return CObjPtr<CGUIUser>(bob->GetAt(0)).Detach(); };
    mgr->SetRejectedUsers(true, u"bob@velmo.com");
    ASSERT_EQ(mgr->GetRejectedUsers()->GetCount(), 1u);
    CGlobalParams::GetInstance()->m_PreCall.m_sPreCallVideo = Url("missing.html");
    dlg = Open(bob.Get());
    ASSERT_TRUE(Wait([&] { return dlg->IsDestroyed(); })) << nginx.AccessLog();
    EXPECT_EQ(usage.Attempts(), 1u);
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /missing.html"), 1u);
}

TEST_F(CallPagesTest, TheEndOfCallPageIsDueByThePeriodAndLoadsFresh)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pages load in Qt WebEngine, whose Chromium is not built for the thread checker";
#endif
    CGlobalParams* params = CGlobalParams::GetInstance();
    host.bannerMode = 1;
    host.bannerUrls[53] = Url("sidecar.html?site=velmo");
    dlg = Open();
    // Every third call: the counter moves only when asked to count.
    params->m_nPostCallDelay = 3;
    EXPECT_FALSE(dlg->ShouldShowEndBanner(true));
    EXPECT_FALSE(dlg->ShouldShowEndBanner(false));
    EXPECT_EQ(params->m_nPostCallCount, 1);
    EXPECT_FALSE(dlg->ShouldShowEndBanner(true));
    EXPECT_TRUE(dlg->ShouldShowEndBanner(false));
    EXPECT_TRUE(dlg->ShouldShowEndBanner(true));
    EXPECT_EQ(params->m_nPostCallCount, 0) << "reset when it is shown";
    params->m_nPostCallCount = 2;
    host.bannerUrls.erase(53);
    EXPECT_FALSE(dlg->ShouldShowEndBanner(false)) << "no page address";
    host.bannerUrls[53] = Url("sidecar.html?site=velmo");

    // The call ends with the page due: the window stays, the animation runs, the page loads hidden.
    dlg->SendMessage(WM_RENDER_FINISHED, 0, 0);
    ASSERT_FALSE(dlg->IsDestroyed());
    win::ui::Window* page = dlg->GetSideCarPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(dlg->Sponsor().isVisible());
    EXPECT_FALSE(page->isVisible());
    ASSERT_TRUE(Wait([&] { return page->isVisible(); })) << nginx.AccessLog();
    EXPECT_FALSE(dlg->Sponsor().isVisible()) << "the animation goes when the page shows";
    const RECT client = dlg->GetClientRect();
    EXPECT_EQ(page->height(), RectHeight(client) - CVCallDlg::kBannerHeight - 34);

    // A second page: another "nocash" value.
    dlg->ShowSideCar();
    ASSERT_TRUE(Wait([&] { return Count(nginx.AccessLog(), "GET /sidecar.html") == 2; }));
    const std::string log = nginx.AccessLog();
    std::set<std::string> values;
    const std::regex nocash("GET /sidecar\\.html\\?site=velmo&nocash=([0-9]+) ");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), nocash); it != std::sregex_iterator(); ++it)
        values.insert((*it)[1]);
    EXPECT_EQ(values.size(), 2u) << log;

    // The page asks to close: the window goes.
    dlg->PostMessage(WM_VC_SIDECAR_CLOSE, 0, 0);
    ASSERT_TRUE(Wait([&] { return dlg->IsDestroyed(); }));

    // A page that fails closes the window at once.
    host.bannerUrls[53] = Url("missing.html?x=1");
    dlg = Open();
    dlg->ShowSideCar();
    ASSERT_TRUE(Wait([&] { return dlg->IsDestroyed(); })) << nginx.AccessLog();
}

namespace {

class SurveyTest : public VCallDlgTest {
protected:
    void SetUp() override
    {
        VCallDlgTest::SetUp();
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        for (const char* page : {"survey.html", "tips.html"})
            std::ofstream(nginx.Dir() + "/www/" + page) << "<html><body>" << page << "</body></html>";
    }
    std::u16string Url(const std::string& path) const
    {
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path).toStdU16String();
    }
    bool Wait(const std::function<bool()>& done) { return qt.RunUntil(done, testsupport::kWaitLimitMs); }
    static int ShowTips()
    {
        CSettingsReg::CNotifications n;
        n.Reset();
        n.Load();
        return n.ShowTips;
    }
    http_peers::Nginx nginx;
};

} // namespace

TEST(SurveySizes, EveryModeHasItsContentSize)
{
    const std::pair<int, SIZE> cases[] = {{-1, {550, 395}}, {1, {550, 395}}, {2, {455, 276}}, {3, {615, 506}},
                                         {4, {556, 434}},  {0, {0, 0}},     {5, {0, 0}},     {-2, {0, 0}}};
    for (const auto& [mode, size] : cases) {
        EXPECT_EQ(CVCSurvey::ContentSize(mode, false).cx, size.cx) << mode;
        EXPECT_EQ(CVCSurvey::ContentSize(mode, false).cy, size.cy) << mode;
    }
    for (int mode : {-1, 0, 7})
        EXPECT_EQ(CVCSurvey::ContentSize(mode, true).cx, 721) << "tips mode";
}

TEST_F(SurveyTest, AShowBeforeTheLoadWaitsAndReuseKeepsOneWindowResized)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pages load in Qt WebEngine, whose Chromium is not built for the thread checker";
#endif
    CVCSurvey survey(Url("survey.html"), nullptr);
    ASSERT_TRUE(survey.CreateModeless());
    survey.SizeForMode(-1);
    survey.show(); // as the main window does at once
    EXPECT_FALSE(survey.isVisible()) << "not before the page loaded";
    ASSERT_TRUE(Wait([&] { return survey.isVisible(); })) << nginx.AccessLog();
    const RECT client = survey.GetClientRect();
    EXPECT_EQ(RectWidth(client), 550);
    EXPECT_EQ(RectHeight(client), 395);
    EXPECT_EQ(survey.CloseButton().pos(), QPoint(client.right - 85, client.bottom - 23));
    EXPECT_EQ(survey.GetPage()->height(), 395 - CVCSurvey::kPageBottom);
    EXPECT_FALSE(survey.TipsBox().isVisible());
    // Centred in the work area.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(survey.frameGeometry().center().x() - work.center().x()), 2);

    // The same window for the next page, sized for its mode.
    survey.hide();
    survey.Navigate(Url("tips.html"));
    survey.SizeForMode(3);
    EXPECT_EQ(survey.width(), 615 + survey.NonClientInsets().left() + survey.NonClientInsets().right()) << survey.width() << "x" << survey.height();
    survey.show();
    ASSERT_TRUE(Wait([&] { return survey.isVisible(); }));
    // The platform settles the shown window's size after the show.
    EXPECT_TRUE(Wait([&] { return RectWidth(survey.GetClientRect()) == 615 && RectHeight(survey.GetClientRect()) == 506; }))
        << RectWidth(survey.GetClientRect()) << " x " << RectHeight(survey.GetClientRect());
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /tips.html"), 1u);
    survey.DestroyWindow();
}

TEST_F(SurveyTest, AFailingPageNeverShowsAndTheWindowCloses)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pages load in Qt WebEngine, whose Chromium is not built for the thread checker";
#endif
    for (const std::u16string& address : {Url("missing.html"), std::u16string(u"file:///etc/hostname")}) {
        CVCSurvey survey(address, nullptr);
        ASSERT_TRUE(survey.CreateModeless());
        survey.SizeForMode(-1);
        bool everShown = false;
        survey.show();
        ASSERT_TRUE(qt.RunUntil(
            [&] {
                everShown = everShown || survey.isVisible();
                return survey.IsDestroyed();
            },
            testsupport::kWaitLimitMs));
        EXPECT_FALSE(everShown);
        EXPECT_TRUE(survey.HasNavigationError());
    }
    ASSERT_EQ(host.moduleClosings.size(), 2u) << "each window told the main window it went";
    for (const auto& [module, value] : host.moduleClosings)
        EXPECT_EQ(module, MODULE_VC_SURVEY);
}

TEST_F(SurveyTest, TheTipsBoxTurnsTheTipsOffOnlyWhenChecked)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the pages load in Qt WebEngine, whose Chromium is not built for the thread checker";
#endif
    ASSERT_EQ(ShowTips(), 1);
    for (bool checked : {false, true}) {
        CVCSurvey survey(Url("tips.html"), nullptr);
        survey.SetTipsMode(true);
        ASSERT_TRUE(survey.CreateModeless());
        survey.SizeForMode(1);
        EXPECT_EQ(RectWidth(survey.GetClientRect()), 721);
        EXPECT_TRUE(survey.TipsBox().isVisibleTo(&survey));
        EXPECT_EQ(survey.TipsBox().geometry(), QRect(10, RectHeight(survey.GetClientRect()) - 41, 400, 13));
        survey.TipsBox().SetState(checked ? 2 : 0);
        survey.ApplyTipsChoice();
        EXPECT_FALSE(survey.IsTipsMode());
        EXPECT_EQ(ShowTips(), checked ? 0 : 1) << checked;
        survey.DestroyWindow();
    }
}
