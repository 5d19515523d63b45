// The hidden sign-out page window against a real nginx page and a closed port: the page loads and
// lives in the never-shown window; a navigation error takes the page away and keeps the window.
#include "guidlgs/EventBrowserDlg.h"

#include "guiutils/tests/SkinTestHelpers.h"
#include "platform/ui/QtLoop.h"
#include "testing/HttpPeers.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>

namespace event_browser_dlg_tests {

namespace {

constexpr DWORD kLimit = 30000;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class SignOutWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&loop);
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        std::ofstream(nginx.Dir() + "/www/logout") << "<html><body>signed out</body></html>";
    }
    void TearDown() override { win::ui::SetProcessGuiLoop(nullptr); }

    win::ui::QtLoop loop;
    http_peers::Nginx nginx;
};

TEST_F(SignOutWindow, ThePageLivesInTheHiddenWindowUntilANavigationError)
{
    const std::u16string address = W("http://127.0.0.1:" + std::to_string(nginx.port) + "/logout?action=logout");
    CEventBrowserDlg dlg(nullptr, address);
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.hide();
    EXPECT_FALSE(dlg.GetStyle() & WS_CAPTION);
    ASSERT_NE(dlg.GetPage(), nullptr);
    EXPECT_EQ(dlg.GetPage()->geometry(), QRect(0, 0, 0, 0));
    EXPECT_EQ(dlg.GetPage()->GetStartAddress(), address);
    ASSERT_TRUE(loop.RunUntil([&] { return dlg.GetPage()->GetLocationURL() == address; }, kLimit));
    // The loaded message is answered and changes nothing.
    EXPECT_EQ(dlg.SendMessage(WM_EVENTBROWSER_LOADED, 0, 0), 0);
    EXPECT_NE(dlg.GetPage(), nullptr);
    EXPECT_FALSE(dlg.isVisible());
    // The body is black.
    dlg.resize(200, 150);
    const QImage shot = dlg.grab().toImage();
    RECT body;
    dlg.GetBodyRect(&body);
    const QPoint mid((body.left + body.right) / 2 + dlg.NonClientInsets().left(),
                     (body.top + body.bottom) / 2 + dlg.NonClientInsets().top());
    EXPECT_TRUE(skintest::Near(shot.pixel(mid), QColor(0, 0, 0))) << mid.x() << "," << mid.y();

    // A closed port: the page reports the error, the window drops it and stays.
    const uint16_t closed = testsupport::PickFreeLoopbackPort();
    CEventBrowserDlg failing(nullptr, W("http://127.0.0.1:" + std::to_string(closed) + "/?action=logout"));
    ASSERT_TRUE(failing.CreateModeless());
    failing.hide();
    ASSERT_NE(failing.GetPage(), nullptr);
    ASSERT_TRUE(loop.RunUntil([&] { return failing.GetPage() == nullptr; }, kLimit));
    EXPECT_FALSE(failing.IsDestroyed());
    EXPECT_FALSE(failing.isVisible());

    // The window's going takes its page along.
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetPage(), nullptr);
}

} // namespace

} // namespace event_browser_dlg_tests
