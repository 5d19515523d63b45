// The sponsor picture of the call view: the banner document as it is read (the last banner wins,
// documents with a type or beyond the bound are refused), the fetch of document and picture from
// nginx on loopback into the render window's engine, the fetch again for an ad's sponsor values, and
// the sponsor line above the animation.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "vcalldlg/SponsorResults.h"

#include "model/BitmapCore.h"
#include "render/tests/VCEngineSupport.h"
#include "services/GuiTaskQueue.h"
#include "testing/HttpPeers.h"
#include "testing/WaitLimit.h"
#include "vcall/ui/tests/RenderWndSupport.h"

#include <fstream>

using namespace vcalldlg_test;

namespace {

} // namespace

TEST(SponsorDocument, TheLastBannerWinsAndUnusableDocumentsGiveNone)
{
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::pair<std::string, std::string>> banner;
    };
    const std::string big = "<ads><banner img=\"http://a/p.png\" click=\"http://a/c\"/>" +
                            std::string(kMaxSponsorDocumentBytes, ' ') + "</ads>";
    const Case cases[] = {
        {"one banner", R"(<banner img="http://s.test/a.png" click="http://s.test/go"/>)",
         std::pair{"http://s.test/a.png", "http://s.test/go"}},
        {"two banners", R"(<ads><banner img="http://s.test/1.png" click="http://c/1"/><banner img="http://s.test/2.png" click="http://c/2"/></ads>)",
         std::pair{"http://s.test/2.png", "http://c/2"}},
        {"a missing attribute keeps the earlier one",
         R"(<ads><banner img="http://s.test/1.png" click="http://c/1"/><banner img="http://s.test/2.png"/></ads>)",
         std::pair{"http://s.test/2.png", "http://c/1"}},
        {"other elements do not count", R"(<ads><img img="http://x/y.png"/><banner img="http://s/b.png"/></ads>)",
         std::pair{"http://s/b.png", ""}},
        {"no banner", "<ads><other img=\"http://s/b.png\"/></ads>", std::nullopt},
        {"an empty picture address", R"(<banner img="" click="http://c"/>)", std::nullopt},
        {"not a document", "<banner img=\"http://s/b.png\"", std::nullopt},
        {"not XML at all", "<html><body>404</body>", std::nullopt},
        {"a document type", "<!DOCTYPE banner [<!ENTITY a \"http://s/b.png\">]><banner img=\"&a;\"/>", std::nullopt},
        {"an external entity", "<!DOCTYPE b [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><banner img=\"x\">&e;</banner>",
         std::nullopt},
        {"beyond the bound", big, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SponsorBanner> got = ParseSponsorDocument(c.body);
        ASSERT_EQ(got.has_value(), c.banner.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->image, c.banner->first) << c.name;
            EXPECT_EQ(got->click, c.banner->second) << c.name;
        }
    }
}

namespace {

class SponsorTest : public VCallDlgTest {
protected:
    void SetUp() override
    {
        VCallDlgTest::SetUp();
        ASSERT_TRUE(nginx.Start());
        WritePicture("one.png", 40, 20);
        WritePicture("two.png", 64, 32);
        std::ofstream(nginx.Dir() + "/www/sponsor.xml")
            << "<ads><banner img=\"" << Url("one.png") << "\" click=\"http://click.test/1\"/>"
            << "<banner img=\"" << Url("two.png") << "\" click=\"http://click.test/2\"/></ads>";
        engine->CreateLayers();
        render.engine = engine.Get();
        scriptedRender = &render;
        host.bannerMode = 1;
        host.bannerUrls[60] = QString::fromStdString(Url("sponsor.xml")).toStdU16String();
        queue = std::make_unique<GuiTaskQueue>(qt);
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            Close(*dlg);
        dlg.reset();
        queue.reset();
        CGlobalParams::GetInstance()->m_InCallAd = {};
        VCallDlgTest::TearDown();
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path;
    }
    void WritePicture(const std::string& name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(qRgb(200, 30, 30));
        ASSERT_TRUE(image.save(QString::fromStdString(nginx.Dir() + "/www/" + name), "PNG"));
    }
    bool WaitSponsors(size_t n)
    {
        return qt.RunUntil([&] { return render.Named("SetSponsor").size() >= n; }, testsupport::kWaitLimitMs);
    }

    http_peers::Nginx nginx;
    rwtest::ScriptedRenderMgr render;
    ComPtr<render_test::RecordingVCEngine> engine{new render_test::RecordingVCEngine};
    std::unique_ptr<GuiTaskQueue> queue;
    std::unique_ptr<TestCallDlg> dlg;
};

} // namespace

TEST_F(SponsorTest, TheLastBannersPictureGoesToTheEngineOnceAndAnAdsValuesFetchAgain)
{
    dlg = Open();
    ASSERT_TRUE(WaitSponsors(1)) << nginx.AccessLog();
    const std::string hwnd = rwtest::Hwnd(dlg->RenderWnd().GetSafeHwnd());
    EXPECT_EQ(render.Named("SetSponsor")[0], "SetSponsor " + hwnd + " http://click.test/2");
    ASSERT_TRUE(render.sponsor);
    EXPECT_EQ(render.sponsor->GetWidth(), 64);
    EXPECT_EQ(render.sponsor->GetHeight(), 32);
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /sponsor.xml"), 1u);
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /two.png"), 1u) << "one picture download per document";
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /one.png"), 0u);

    // An ad page's new sponsor values: the picture is fetched again with the ad's link.
    InCallAdParams& ad = CGlobalParams::GetInstance()->m_InCallAd;
    ad.m_sBackgroundImageSrc = QString::fromStdString(Url("one.png")).toStdU16String();
    ad.m_sBackgroundImageTarget = u"http://click.test/ad";
    dlg->PostMessage(WM_AD_STARTED, 0, 0);
    ASSERT_TRUE(WaitSponsors(2)) << nginx.AccessLog();
    EXPECT_EQ(render.Named("SetSponsor")[1], "SetSponsor " + hwnd + " http://click.test/ad");
    EXPECT_EQ(render.sponsor->GetWidth(), 40);
}

TEST_F(SponsorTest, WithoutBannersNothingIsFetched)
{
    host.bannerMode = 0;
    dlg = Open();
    CGlobalParams::GetInstance()->m_InCallAd.m_sBackgroundImageSrc = QString::fromStdString(Url("one.png")).toStdU16String();
    dlg->SendMessage(WM_AD_STARTED, 0, 0);
    // A document fetched in spite of it would show in the log by the time a fetch of our own is done.
    nginx.Curl(Url("text.txt"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /sponsor.xml"), 0u);
    EXPECT_EQ(Count(nginx.AccessLog(), "GET /one.png"), 0u);
}

TEST_F(SponsorTest, TheSponsorLineShowsOnlyWithTheAnimation)
{
    host.bannerUrls.erase(60);
    dlg = Open();
    dlg->RenderWnd().hide();
    const RECT band = dlg->SponsorLineRect();
    const RECT body = dlg->Body();
    EXPECT_EQ(band.top, (body.bottom - CVCallDlg::kBannerHeight - body.top - CVCallDlg::kToolbarHeight) / 2 - 45);
    EXPECT_EQ(band.bottom - band.top, 30);
    auto whitePixels = [&] {
        dlg->repaint();
        const QImage shot = dlg->grab().toImage();
        int n = 0;
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x)
                n += Near(shot.pixel(x, y), qRgb(255, 255, 255));
        return n;
    };
    ASSERT_FALSE(dlg->Sponsor().isVisible());
    EXPECT_EQ(whitePixels(), 0) << "no line while the animation is hidden";
    dlg->Sponsor().setGeometry(300, 400, 20, 20);
    dlg->Sponsor().show();
    EXPECT_GT(whitePixels(), 20) << "the line in white";
}
