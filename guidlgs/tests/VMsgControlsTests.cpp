#include "guidlgs/VMsgControls.h"

#include "guiutils/HelpTopic.h"
#include "model/ContactPictures.h"
#include "model/SignedInUser.h"
#include "model/tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <vector>

namespace v_msg_controls_tests {

namespace {

// The picture generator's colours (testing/probe_skin/MakeSkinPictures.py).
QColor FrameColour(unsigned id, int frame)
{
    return QColor((40 + 50 * frame) % 256, static_cast<int>((id * 37) % 200 + 40), static_cast<int>((id * 91) % 200 + 40));
}
QColor RowColour(int y) { return QColor(150 + y, 150 + y, 150 + 2 * y); }

bool Near(QRgb a, const QColor& b, int tolerance = 2)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// A parent that records the strip's close requests.
class Parent : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    Parent() { resize(400, 300); }
    LRESULT OnErrorClose(WPARAM wParam, LPARAM lParam)
    {
        closes.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
        return 0;
    }
    std::vector<std::pair<int, int>> closes;
};

BEGIN_MESSAGE_MAP(Parent, win::ui::Window)
ON_MESSAGE(WM_ERRORMSG_CLOSE, &Parent::OnErrorClose)
END_MESSAGE_MAP()

void Click(QWidget* w, QPoint p)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint at = w->mapTo(w->window(), p);
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

class VMsgControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    Parent parent;
};

TEST(MulDivRound, RoundsToTheNearestAndRefusesZero)
{
    EXPECT_EQ(MulDivRound(20000, 267, 60000), 89);
    EXPECT_EQ(MulDivRound(1, 1, 2), 1);
    EXPECT_EQ(MulDivRound(-1, 1, 2), -1);
    EXPECT_EQ(MulDivRound(5, 2, 4), 3);
    EXPECT_EQ(MulDivRound(7, 3, 0), -1);
}

TEST_F(VMsgControls, TheSliderDrawsItsChannelAndTheProgressInTheModesColours)
{
    CVMSlider slider;
    ASSERT_TRUE(slider.Create(TBS_NOTHUMB, RECT{0, 0, 275, 4}, &parent, 2050));
    slider.SetRange(0, 60000);
    struct Case {
        int mode, position;
        int end; // first column after the progress (5: none)
        QColor first, second;
    };
    const Case cases[] = {
        {CVMSlider::kRecording, 20000, 94, QColor(255, 0, 0), QColor(153, 0, 0)},
        {CVMSlider::kRecording, 60000, 272, QColor(255, 0, 0), QColor(153, 0, 0)},
        {CVMSlider::kPlaying, 30000, 5 + 134, QColor(58, 241, 3), QColor(53, 119, 32)},
        {CVMSlider::kIdle, 60000, 272, QColor(0, 0, 0), QColor(32, 32, 32)},
        {CVMSlider::kPlaying, 0, 5, QColor(), QColor()},
        {CVMSlider::kRecording, 0, 5, QColor(), QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.position);
        slider.Mode = c.mode;
        slider.SendMessage(TBM_SETPOS, TRUE, c.position);
        slider.Invalidate();
        const QImage shot = slider.grab().toImage();
        ASSERT_EQ(shot.size(), QSize(275, 4));
        for (int x : {5, 50, 93, 94, 200, 270, 271}) {
            // Past the progress: the track, and the right frame column at x = b.
            const bool progress = x < c.end;
            const QColor frame(80, 80, 80);
            EXPECT_TRUE(Near(shot.pixel(x, 1), progress ? c.first : x == 271 ? frame : QColor(0, 0, 0), 0)) << x;
            EXPECT_TRUE(Near(shot.pixel(x, 2), progress ? c.second : x == 271 ? frame : QColor(32, 32, 32), 0)) << x;
        }
        EXPECT_TRUE(Near(shot.pixel(4, 1), QColor(0, 0, 0), 0)) << "the track at x = a";
        EXPECT_TRUE(Near(shot.pixel(3, 1), QColor(80, 80, 80), 0)) << "the left frame column";
        EXPECT_TRUE(Near(shot.pixel(2, 1), QColor(51, 51, 51), 0));
        EXPECT_TRUE(Near(shot.pixel(100, 0), QColor(80, 80, 80), 0));
        EXPECT_TRUE(Near(shot.pixel(100, 3), QColor(80, 80, 80), 0));
        EXPECT_TRUE(Near(shot.pixel(272, 0), QColor(51, 51, 51), 0));
    }
}

int g_topic = -1;

TEST_F(VMsgControls, TheStripShowsItsMessagesAndOpensTheirHelpOrClosesOnRequest)
{
    CErrorMsg strip;
    ASSERT_TRUE(strip.Create(RECT{10, 10, 310, 50}, &parent, 2061));
    EXPECT_FALSE(strip.isVisible());
    EXPECT_EQ(strip.CloseButton().geometry(), QRect(300 - 25, 2, 19, 11));
    struct Row {
        int code;
        std::u16string text;
        int icon;
    };
    const Row rows[] = {
        {13, u"The video message cannot be found.", CErrorMsg::kWarningIcon},
        {14, u"The file is not in a video message format", CErrorMsg::kWarningIcon},
        {30, u"We can't recognize your camera, click to fix.", CErrorMsg::kCameraIcon},
        {32, u"No speech was detected.", CErrorMsg::kMicrophoneIcon},
        {33, u"A microphone was not detected.", CErrorMsg::kMicrophoneIcon},
        {68, u"Your audio device is not working properly.", CErrorMsg::kMicrophoneIcon},
        {69, u"Your audio device is not working properly.", CErrorMsg::kNoIcon},
        {99, u"Your audio device is not working properly.", CErrorMsg::kCameraIcon}, // unknown: text kept
    };
    const unsigned icons[] = {5686, 5687, 0, 2019};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        strip.ShowMessage(row.code);
        EXPECT_TRUE(strip.isVisible());
        EXPECT_EQ(strip.GetCode(), row.code);
        EXPECT_EQ(strip.GetWindowText(), row.text);
        EXPECT_EQ(strip.IconKind, row.icon);
        const QImage shot = strip.grab().toImage();
        // The band: 32 rows of the tile from y 7 (40 - 32 - 1) on; the icon at (10, 10).
        const QColor expected = row.icon == CErrorMsg::kNoIcon ? RowColour(20 - 7) : FrameColour(icons[row.icon], 0);
        EXPECT_TRUE(Near(shot.pixel(20, 20), expected)) << "icon place";
        EXPECT_TRUE(Near(shot.pixel(150, 3), QColor(0, 0, 0), 0)) << "above the band";
        EXPECT_TRUE(Near(shot.pixel(0, 20), QColor(194, 194, 194), 0)) << "the frame";
    }
    // One line (up to 13 pixels) is drawn from y 12; two lines from y 2.
    auto firstTextRow = [&] {
        const QImage shot = strip.grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 35; x < shot.width() - 30; ++x)
                if (Near(shot.pixel(x, y), QColor(238, 201, 22), 40))
                    return y;
        return -1;
    };
    const int oneLine = firstTextRow();
    EXPECT_GE(oneLine, 12);
    EXPECT_LE(oneLine, 16);
    strip.SetWindowText(u"A much longer message that has to wrap onto a second line in this strip");
    strip.Invalidate();
    const int twoLines = firstTextRow();
    EXPECT_GE(twoLines, 2);
    EXPECT_LT(twoLines, 6);

    const HelpTopicOpener previous = SetHelpTopicOpener([](int topic) { g_topic = topic; });
    g_topic = -1;
    strip.ShowMessage(33);
    Click(&strip, QPoint(15, 20)); // the icon: outside the hot area
    Click(&strip, QPoint(100, 12)); // above the hot area
    EXPECT_EQ(g_topic, -1);
    Click(&strip, QPoint(100, 20));
    EXPECT_EQ(g_topic, 33);
    SetHelpTopicOpener(previous);

    Click(&strip.CloseButton(), QPoint(9, 5));
    EXPECT_EQ(parent.closes, (std::vector<std::pair<int, int>>{{0, 0}}));
}

// The audio-only picture needs a user folder for the contact's cached picture.
class AudioOnly : public model_tests::HomeFixture {
protected:
    struct Me : ISignedInUserHost {
        std::u16string SignedInUserName() override { return u"me"; }
    };
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetSignedInUserHost(&me);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ASSERT_TRUE(pic.Create(RECT{0, 0, 298, 242}, &parent, 2059));
        pic.show();
    }
    void TearDown() override
    {
        SetSignedInUserHost(nullptr);
        HomeFixture::TearDown();
    }
    Me me;
    Parent parent;
    CPicAudioOnly pic;
};

TEST(AudioOnlyFit, PicturesKeepTheirAspectCentredInTheField)
{
    const RECT client{0, 0, 298, 242};
    struct Row {
        SIZE size;
        RECT drawn;
    };
    const Row rows[] = {
        {{200, 100}, {29, 61, 269, 181}},
        {{292, 238}, {30, 24, 268, 218}},
        {{100, 400}, {125, 24, 173, 218}}, // 48.5 wide cut to 48
        {{0, 10}, {0, 0, 0, 0}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CPicAudioOnly::FitPicture(client, r.size), r.drawn) << r.size.cx << " x " << r.size.cy;
}

TEST_F(AudioOnly, TheDefaultPictureGivesWayToTheContactsPictureWhenItChanges)
{
    QImage shot = pic.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(298, 242));
    EXPECT_TRUE(Near(shot.pixel(149, 121), FrameColour(5689, 0))) << "the default person";
    EXPECT_TRUE(Near(shot.pixel(10, 121), QColor(0, 0, 0), 0)) << "black beside it";
    EXPECT_TRUE(Near(shot.pixel(16, 16), FrameColour(5128, 0))) << "the microphone icon";
    EXPECT_TRUE(Near(shot.pixel(149, 200), FrameColour(5689, 0))) << "no caption plate";

    CObjPtr<CGUIUser> alice(new CGUIUser);
    alice->SetJid(u"alice@velmo.com");
    pic.SetUser(alice);
    EXPECT_EQ(pic.GetUser(), alice.Get());
    // Another change kind reloads nothing; a picture change of the shown contact does.
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    const std::vector<BYTE> jpeg = EncodeJpegWithComment(red, 95, {});
    alice->SaveCachedPicture(u"{A1}", jpeg.data(), jpeg.size(), true);
    shot = pic.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(149, 121), QColor(220, 20, 20), 12)) << "the contact's picture";
    EXPECT_TRUE(Near(shot.pixel(30, 62), QColor(220, 20, 20), 12)) << "drawn 240 x 120 from (29, 61)";
    EXPECT_TRUE(Near(shot.pixel(268, 180), QColor(220, 20, 20), 12));
    EXPECT_TRUE(Near(shot.pixel(149, 59), QColor(0, 0, 0), 0)) << "above it";
    EXPECT_TRUE(Near(shot.pixel(149, 183), QColor(0, 0, 0), 0)) << "below it";

    pic.SetCaption(u"Click 'Play' to start");
    shot = pic.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(5, 190), FrameColour(5135, 0), 3)) << "the plate";
    int white = 0;
    for (int y = 196; y < 228; ++y)
        for (int x = 9; x < 288; ++x)
            white += Near(shot.pixel(x, y), QColor(255, 255, 255), 30);
    EXPECT_GT(white, 20) << "the caption in white";
    pic.SetCaption(u"");
    EXPECT_TRUE(Near(pic.grab().toImage().pixel(5, 190), QColor(0, 0, 0), 0));
}

} // namespace

} // namespace v_msg_controls_tests
