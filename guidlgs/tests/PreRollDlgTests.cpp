// The pre-roll page window against fixture pages of a real nginx: run modally over its parent, its
// page fills the body and loads the address, a new address while it runs goes to the same page, and
// the page goes with the window.
#include "guidlgs/PreRollDlg.h"

#include "guidlgs/tests/DocumentComplete.h"
#include "platform/ui/QtLoop.h"
#include "testing/HttpPeers.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>

namespace pre_roll_dlg_tests {

namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class PreRollWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&loop);
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        const char script[] = "<script>function state() { return document.readyState; }</script>";
        std::ofstream(nginx.Dir() + "/www/video.html") << "<html><body>video" << script << "</body></html>";
        std::ofstream(nginx.Dir() + "/www/optout.html") << "<html><body>opt out" << script << "</body></html>";
    }
    void TearDown() override { win::ui::SetProcessGuiLoop(nullptr); }
    std::u16string Url(const char* page) const
    {
        return W("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + page);
    }

    win::ui::QtLoop loop;
    http_peers::Nginx nginx;
};

TEST_F(PreRollWindow, ThePageFillsTheModalWindowAndTakesANewAddress)
{
    win::ui::Window parent;
    parent.resize(800, 600);
    parent.show();
    CPreRollDlg dlg(&parent, Url("video.html"));

    // The steps while the window runs, each once its condition holds; a window still open after the
    // wait limit ends, and the steps not reached fail below.
    int step = 0;
    bool modal = false, fills = false, overParent = false;
    std::function<bool()> firstComplete, secondComplete;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        CEventBrowser* page = dlg.GetPage();
        if (!page || !dlg.isVisible())
            return;
        if (step == 0) {
            if (!firstComplete)
                firstComplete = guidlgs_tests::DocumentComplete(*page);
            if (page->GetLocationURL() != Url("video.html") || !firstComplete())
                return;
            step = 1;
            modal = dlg.isModal();
            overParent = dlg.parentWidget() == &parent &&
                         parent.frameGeometry().contains(dlg.frameGeometry().center());
            RECT body;
            dlg.GetBodyRect(&body);
            fills = page->geometry() == QRect(body.left, body.top, body.right - body.left, body.bottom - body.top) &&
                    page->width() == CPreRollDlg::kBodyWidth && page->height() == CPreRollDlg::kBodyHeight;
            EXPECT_EQ(page->GetPageKind(), PAGE_KIND_PRE_ROLL);
            dlg.Navigate(Url("optout.html"));
            secondComplete = guidlgs_tests::DocumentComplete(*page);
        } else if (step == 1 && page->GetLocationURL() == Url("optout.html") && secondComplete()) {
            step = 2;
            EXPECT_EQ(dlg.GetAddress(), Url("optout.html"));
            dlg.EndDialog(win::ui::IDOK);
        }
    });
    ticker.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(win::ui::IDCANCEL); });
    guard.start(static_cast<int>(testsupport::kWaitLimitMs));
    EXPECT_EQ(dlg.DoModal(), win::ui::IDOK);
    ticker.stop();
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(overParent);
    EXPECT_TRUE(fills);
    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("GET /video.html"), std::string::npos);
    EXPECT_NE(log.find("GET /optout.html"), std::string::npos);

    // The window's going takes its page along.
    const QPointer<CEventBrowser> page(dlg.GetPage());
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetPage(), nullptr);
    EXPECT_TRUE(page.isNull());
}

} // namespace

} // namespace pre_roll_dlg_tests
