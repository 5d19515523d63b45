#include "guiutils/SendInfoDlg.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace send_info_dlg_tests {

using namespace win::ui;
using namespace skintest;

namespace {

class UploadWindow : public Window {
public:
    UploadWindow() { resize(400, 60); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TRANSFER_RETRY)
            ++retries;
        return Window::WindowProc(message, wParam, lParam);
    }
    int retries = 0;
};

class SendInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg = std::make_unique<CSendInfoDlg>();
        ASSERT_TRUE(dlg->Create(&owner));
        owner.show();
        Deliver();
    }
    QImage Shot() { return dlg->grab().toImage(); }
    static QRgb Rgb24(const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; }
    static QColor Colour(COLORREF c) { return Rgb(c); }
    QPoint RetryPoint() const
    {
        const RECT r = dlg->GetRetryRect();
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    GuiLoopScope loop;
    UploadWindow owner;
    std::unique_ptr<CSendInfoDlg> dlg;
};

TEST_F(SendInfoTest, ProgressShowsThePercentageOfDoneInTheBarAndTheCaption)
{
    EXPECT_EQ(dlg->width(), 380);
    EXPECT_EQ(dlg->height(), 39);
    EXPECT_TRUE(dlg->Progress().isVisible());
    EXPECT_FALSE(dlg->ResultLine().isVisible());
    EXPECT_FALSE(dlg->GetDlgItem(CSendInfoDlg::kHiddenCaptionId)->isVisible());
    struct Case {
        UINT total, done;
        int percent;
        const char16_t* caption;
    } cases[] = {
        {3, 1, 33, u"33%"},
        {0, 5, 33, u"33%"},                   // no total: nothing changes
        {100, 150, 100, u"100%"},             // done past the total
        {4000000000u, 2000000000u, 50, u"50%"}, // bytes times 100 pass 32 bits
        {4000000000u, 4000000000u, 100, u"100%"},
        {7, 0, 0, u"0%"},
    };
    for (const Case& c : cases) {
        dlg->SetProgress(c.total, c.done);
        EXPECT_EQ(dlg->Progress().GetPos(), c.percent) << c.total << "/" << c.done;
        EXPECT_EQ(dlg->RightCaption().GetWindowText(), c.caption) << c.total << "/" << c.done;
    }
    dlg->SetProgress(3, 1);
    const QImage shot = Shot();
    // The bar from the left to a third of its 352 pixels, on the strip's grey.
    EXPECT_EQ(Rgb24(shot, 5, 25), Colour(ProgressCtrl::kDefaultBar).rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb24(shot, 110, 25), Colour(ProgressCtrl::kDefaultBar).rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb24(shot, 200, 25), 0xF0F0F0u);
    EXPECT_EQ(Rgb24(shot, 370, 25), 0xF0F0F0u);
    // The percentage right-aligned in its caption.
    EXPECT_TRUE(AnyNear(shot, QRect(300, 0, 52, 14), QColor(0, 0, 0), 80));
}

TEST_F(SendInfoTest, EachResultShowsItsTextIconAndColours)
{
    struct Case {
        int state;
        const char16_t* text;
        UINT icon;
        COLORREF back, textColour;
        bool retry;
    } cases[] = {
        {CSendInfoDlg::kFailed, u"The files could not be sent", CSendInfoDlg::kFailedIcon, 0xE8FFFF, 0x000099, true},
        {CSendInfoDlg::kCompleted, u"Sending completed", CSendInfoDlg::kCompletedIcon, 0xF7FDF7, 0x000000, false},
        {CSendInfoDlg::kNoLogs, u"No log files were found.", CSendInfoDlg::kNoLogsIcon, 0xE8FFFF, 0x000099, false},
        // A failure again after another result, and a completion right after a failure: no link left over.
        {CSendInfoDlg::kFailed, u"The files could not be sent", CSendInfoDlg::kFailedIcon, 0xE8FFFF, 0x000099, true},
        {CSendInfoDlg::kCompleted, u"Sending completed", CSendInfoDlg::kCompletedIcon, 0xF7FDF7, 0x000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        dlg->SetResult(c.state);
        EXPECT_EQ(dlg->GetState(), c.state);
        EXPECT_FALSE(dlg->Progress().isVisible());
        EXPECT_FALSE(dlg->LeftCaption().isVisible());
        EXPECT_FALSE(dlg->RightCaption().isVisible());
        EXPECT_TRUE(dlg->ResultLine().isVisible());
        EXPECT_FALSE(dlg->GetDlgItem(CSendInfoDlg::kHiddenCaptionId)->isVisible());
        EXPECT_EQ(dlg->ResultLine().GetWindowText(), c.text);
        EXPECT_EQ(dlg->IsRetryShown(), c.retry);
        const QImage shot = Shot();
        // The state colour right of the result line and the line's own background.
        EXPECT_EQ(Rgb24(shot, 345, 35), Colour(c.back).rgb() & 0xFFFFFF);
        EXPECT_EQ(Rgb24(shot, 295, 20), Colour(c.back).rgb() & 0xFFFFFF);
        // The icon at the line's left margin, centred; the text in the state's colour after it.
        EXPECT_TRUE(Near(shot.pixel(2 + 10 + 8, 16 + 3 + 8), FrameColour(c.icon, 0)));
        EXPECT_TRUE(AnyNear(shot, QRect(40, 18, 150, 18), Colour(c.textColour), 60));
        // "Retry" in the link colour.
        const RECT link = dlg->GetRetryRect();
        EXPECT_EQ(AnyNear(shot, QRect(link.left, link.top, link.right - link.left, 39 - link.top), Colour(0xFF9900), 60),
                  c.retry);
    }
    dlg->SetResult(7); // no such state: nothing changes
    EXPECT_EQ(dlg->GetState(), CSendInfoDlg::kCompleted);
    dlg->SetResult(CSendInfoDlg::kProgress);
    EXPECT_TRUE(dlg->Progress().isVisible());
    EXPECT_FALSE(dlg->ResultLine().isVisible());
    EXPECT_EQ(Rgb24(Shot(), 345, 35), 0xF0F0F0u);
}

TEST_F(SendInfoTest, RetryAfterAFailureGoesBackToProgressAndTellsTheOwnerOnce)
{
    dlg->SetProgress(10, 7);
    dlg->LeftCaption().SetWindowText(u"Uploading");
    // No failure: the link is not there.
    dlg->SetResult(CSendInfoDlg::kCompleted);
    Click(dlg.get(), RetryPoint());
    Deliver();
    EXPECT_EQ(owner.retries, 0);
    EXPECT_EQ(dlg->GetState(), CSendInfoDlg::kCompleted);

    dlg->SetResult(CSendInfoDlg::kFailed);
    Click(dlg.get(), QPoint(dlg->GetRetryRect().left - 5, 30)); // beside the link
    Deliver();
    EXPECT_EQ(owner.retries, 0);
    Move(dlg.get(), RetryPoint());
    EXPECT_EQ(dlg->cursor().shape(), Qt::PointingHandCursor);

    Click(dlg.get(), RetryPoint());
    Deliver();
    EXPECT_EQ(owner.retries, 1);
    EXPECT_EQ(dlg->GetState(), CSendInfoDlg::kProgress);
    EXPECT_FALSE(dlg->IsRetryShown());
    EXPECT_TRUE(dlg->Progress().isVisible());
    EXPECT_FALSE(dlg->ResultLine().isVisible());
    EXPECT_EQ(dlg->Progress().GetPos(), 0);
    EXPECT_EQ(dlg->LeftCaption().GetWindowText(), u"");
    EXPECT_EQ(dlg->RightCaption().GetWindowText(), u"");
    Click(dlg.get(), RetryPoint());
    Deliver();
    EXPECT_EQ(owner.retries, 1);
}

} // namespace

} // namespace send_info_dlg_tests
