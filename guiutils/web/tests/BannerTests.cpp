// The banner pane on Qt WebEngine against pages of a real nginx on loopback. Chromium starts slowly,
// so each test covers a group of behaviours in one process.
#include "guiutils/web/BannerDlg.h"

#include "guiutils/GuiEvents.h"
#include "guiutils/VelmoBaseDlg.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/SessionLock.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/WebEngineEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLimit = 30000;

const auto* env = ::testing::AddGlobalTestEnvironment(new testsupport::WebEngineEnv("guiutils_web_tests"));

std::u16string Wide(const std::string& s)
{
    const QString q = QString::fromStdString(s);
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}

// A pane that keeps the browser events it handles.
class RecordingBanner : public CBannerDlg {
public:
    using CBannerDlg::CBannerDlg;
    std::vector<WPARAM> events;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_BANNER_BROWSER_EVENT)
            events.push_back(wParam);
        return CBannerDlg::WindowProc(message, wParam, lParam);
    }
};

void DrainPosted()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class BannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = std::make_unique<win::ui::QtLoop>();
        win::ui::SetProcessGuiLoop(loop.get());
        nginx.serverExtra = "default_type text/html; location = /proxy { return 407; }";
        ASSERT_TRUE(nginx.Start());
        Page("banner.html", "<html><body style='background:#ff0000'>banner</body></html>");
        Page("other.html", "<html><body>other</body></html>");
        Page("opener.html", "<html><body><script>"
                            "window.open('" + Narrow(Url("other.html")) + "');"
                            "window.open('file:///etc/passwd');"
                            "</script></body></html>");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        win::ui::SetAddressLauncher([this](const std::u16string& a) {
            opened.push_back(a);
            return true;
        });
        owner = std::make_unique<CVelmoBaseDlg>(0, nullptr);
        owner->resize(400, 700);
    }
    void TearDown() override
    {
        win::ui::SetAddressLauncher(nullptr);
        owner.reset();
        win::ui::SetProcessGuiLoop(nullptr);
        loop.reset();
    }

    static std::string Narrow(const std::u16string& s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }
    void Page(const std::string& name, const std::string& html) { std::ofstream(nginx.Dir() + "/www/" + name) << html; }
    std::u16string Url(const std::string& path) const
    {
        return Wide("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path);
    }
    bool WaitFor(const std::function<bool()>& done) { return loop->RunUntil(done, kLimit); }

    std::unique_ptr<win::ui::QtLoop> loop;
    http_peers::Nginx nginx;
    velmo_test::ScopedMainDlgHost host;
    std::vector<std::u16string> opened;
    std::unique_ptr<CVelmoBaseDlg> owner;
};

TEST_F(BannerTest, ContactListPaneGrowsOnLoadHidesOnErrorAndFollowsItsOwnerAndTheSession)
{
    host.bannerUrls[43] = Url("banner.html");
    RecordingBanner pane(owner.get(), 6);
    ASSERT_TRUE(pane.Create(RECT{0, 0, 170, 610}));
    ASSERT_NE(pane.Browser(), nullptr);
    EXPECT_EQ(win::ui::SessionNotificationCount(), 1u);
    EXPECT_EQ(pane.Browser()->width(), 0) << "0 x 0 before the page has loaded";

    pane.SetBanner(43);
    ASSERT_TRUE(WaitFor([&] { return pane.IsLoaded(); }));
    EXPECT_EQ(pane.Address(), Url("banner.html"));
    EXPECT_EQ(pane.Browser()->geometry(), QRect(1, 1, 160, 600));
    const QImage shown = pane.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(0x98, 0x98, 0x98)) << "the outline";
    EXPECT_EQ(QColor(shown.pixel(165, 300)), QColor(0x1A, 0x1A, 0x1A)) << "the background";

    // Minimised: blanked and 0 x 0; restored: the column widened, the page loaded again.
    owner->Notify(CObjPtr<CEvtBase>(new CEvtDlgEx_Minimized).Get());
    EXPECT_TRUE(pane.IsHidden());
    EXPECT_EQ(pane.Browser()->width(), 0);
    owner->Notify(CObjPtr<CEvtBase>(new CEvtDlgEx_Restored).Get());
    EXPECT_EQ(host.bannerWidenings, 1);
    ASSERT_TRUE(WaitFor([&] { return pane.IsLoaded(); }));
    EXPECT_EQ(pane.Browser()->geometry(), QRect(1, 1, 160, 600));

    // A page that is not there: the error hides the pane until the next navigation.
    host.bannerUrls[43] = Url("missing.html");
    pane.SetBanner(43);
    ASSERT_TRUE(WaitFor([&] { return pane.HasError(); }));
    EXPECT_EQ(pane.Browser()->width(), 0);

    // The service's own addresses fail quietly: the load ends with no error event.
    host.bannerUrls[43] = Url("velmo-missing.html");
    pane.events.clear();
    pane.SetBanner(43);
    ASSERT_TRUE(WaitFor([&] {
        return std::count(pane.events.begin(), pane.events.end(), CBannerDlg::EVT_DOWNLOAD_END) > 0;
    }));
    DrainPosted(); // what the same load posted after its end
    EXPECT_EQ(std::count(pane.events.begin(), pane.events.end(), CBannerDlg::EVT_NAVIGATE_ERROR), 0);
    EXPECT_FALSE(pane.HasError());

    // Locked: blanked, and a new selector only stored; unlocked: the new page loads.
    win::ui::NotifySessionChange(WTS_SESSION_LOCK);
    ASSERT_TRUE(WaitFor([&] { return pane.IsSessionLocked(); }));
    host.bannerUrls[44] = Url("other.html");
    const size_t asked = host.bannerUrlRequests.size();
    pane.SetBanner(44);
    EXPECT_EQ(host.bannerUrlRequests.size(), asked) << "nothing navigates while locked";
    win::ui::NotifySessionChange(WTS_SESSION_UNLOCK);
    ASSERT_TRUE(WaitFor([&] { return !pane.IsSessionLocked() && pane.IsLoaded(); }));
    EXPECT_EQ(pane.Address(), Url("other.html"));

    // A proxy-authentication answer: one more navigation once the next page completes.
    host.bannerUrls[44] = Url("proxy");
    pane.SetBanner(44);
    ASSERT_TRUE(WaitFor([&] { return pane.IsProxyRetry(); }));
    EXPECT_FALSE(pane.HasError()) << "407 only marks the retry";
    host.bannerUrls[44] = Url("banner.html");
    pane.PostMessage(WM_BANNER_BROWSER_EVENT, CBannerDlg::EVT_DOCUMENT_COMPLETE, 0);
    ASSERT_TRUE(WaitFor([&] { return pane.IsLoaded() && !pane.IsProxyRetry(); }));
    EXPECT_EQ(pane.Address(), Url("banner.html"));

    pane.ReleaseWB();
    EXPECT_EQ(pane.Browser(), nullptr);
    EXPECT_EQ(win::ui::SessionNotificationCount(), 0u);
}

TEST_F(BannerTest, NewWindowsOpenOutsideOnlyForWebAddressesAndOtherLayoutsKeepTheirPlace)
{
    host.bannerUrls[0] = Url("opener.html");
    CBannerDlg pane(owner.get(), 2);
    ASSERT_TRUE(pane.Create(RECT{0, 0, 310, 260}));
    EXPECT_EQ(pane.Browser()->geometry(), QRect(1, 1, 300, 250));
    pane.SetBanner(0);
    ASSERT_TRUE(WaitFor([&] { return !opened.empty(); }));
    // The file address never reaches the opener; give the page its turn to ask for it.
    loop->RunUntil([] { return false; }, 500);
    EXPECT_EQ(opened, std::vector<std::u16string>{Url("other.html")});

    CBannerDlg call(owner.get(), 1);
    ASSERT_TRUE(call.Create(RECT{0, 0, 800, 100}));
    EXPECT_EQ(call.Browser()->geometry(), QRect(36, 3, 728, 90)) << "centred, 3 pixels down";
    // An empty address shows the empty page.
    call.SetBanner(99);
    EXPECT_EQ(call.Address(), u"");
    pane.ReleaseWB();
    call.ReleaseWB();
}

} // namespace
