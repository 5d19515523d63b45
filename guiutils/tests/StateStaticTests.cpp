#include "guiutils/HelpTopic.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/StateStatic.h"

#include "SkinTestHelpers.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <vector>

namespace state_static_tests {

using skintest::FrameColour;
using skintest::Near;

namespace {

QColor Rgb(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A 16 x 16 icon of one colour.
void EnsureIcon(BitmapCore& icon)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(icon.LoadFromImageBytes(reinterpret_cast<const BYTE*>(png.constData()), static_cast<size_t>(png.size())));
}

std::vector<int> g_topics;
void RecordTopic(int topic) { g_topics.push_back(topic); }

class StaticParent : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::pair<WPARAM, LPARAM>> clicks;
    StaticParent() { resize(300, 80); }
    LRESULT OnClick(WPARAM w, LPARAM l)
    {
        clicks.push_back({w, l});
        return 0;
    }
};

BEGIN_MESSAGE_MAP(StaticParent, win::ui::Window)
ON_MESSAGE(WM_STATESTATIC_CLICK, &StaticParent::OnClick)
END_MESSAGE_MAP()

class StateStaticTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_topics.clear();
        previous = SetHelpTopicOpener(&RecordTopic);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    void TearDown() override { SetHelpTopicOpener(previous); }
    HelpTopicOpener previous = nullptr;
    // Posted messages arrive through the GUI loop, which the windows bind to when they are made.
    skintest::GuiLoopScope holder;
    StaticParent parent;
};

TEST_F(StateStaticTest, EmptyTextDrawsOnlyBackgroundAndFrame)
{
    CStateStatic state;
    auto icon = std::make_unique<BitmapCore>();
    EnsureIcon(*icon);
    state.SetIcon(std::move(icon));
    ASSERT_TRUE(state.Create(u"", RECT{0, 0, 200, 30}, &parent, 1));
    QImage p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(100, 0), Rgb(0xDBD5D5))) << "frame";
    EXPECT_TRUE(Near(p.pixel(12 + 8, 15), Rgb(0xF0F0F0))) << "no icon without text";
    state.SetWindowText(u"Connected");
    state.Invalidate();
    p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(12 + 8, 7 + 8), QColor(200, 10, 10))) << "the icon, centred";
}

TEST_F(StateStaticTest, LinkOpensOnlyOverTheTextAndEmptyAddressOpensTheHelpTopic)
{
    CStateStatic state;
    state.m_bLinkMode = true;
    state.m_nHelpTopic = 42;
    ASSERT_TRUE(state.Create(u"Help", RECT{0, 0, 250, 30}, &parent, 1));
    const int textX = state.TextLeft();
    EXPECT_EQ(textX, 12 + 16 + 7);
    skintest::Move(&state, QPoint(200, 15));
    skintest::Click(&state, QPoint(200, 15));
    EXPECT_TRUE(g_topics.empty()) << "beside the text";
    skintest::Move(&state, QPoint(textX + 3, 15));
    skintest::Click(&state, QPoint(textX + 3, 15));
    EXPECT_EQ(g_topics, std::vector<int>{42});
    // An address that is not http or https is refused: no help topic, nothing else opened.
    state.m_strLink = u"file:///etc/passwd";
    skintest::Click(&state, QPoint(textX + 3, 15));
    EXPECT_EQ(g_topics, std::vector<int>{42});
}

TEST_F(StateStaticTest, HotRectangleClicksArePostedToTheParent)
{
    CStateStatic state;
    state.m_bHotRectMode = true;
    state.m_rcHot = RECT{100, 0, 150, 30};
    ASSERT_TRUE(state.Create(u"Retry", RECT{0, 0, 250, 30}, &parent, 1));
    skintest::Click(&state, QPoint(50, 10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(parent.clicks.empty());
    skintest::Click(&state, QPoint(120, 10));
    holder.loop.RunUntil([&] { return !parent.clicks.empty(); }, testsupport::kWaitLimitMs);
    EXPECT_EQ(parent.clicks, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}));
}

// GIF 9664: four 20 x 20 frames, each of one colour. The per-window timer is driven directly.
TEST_F(StateStaticTest, AnimationAdvancesOnItsTimerOnlyWhileAnimating)
{
    CStateStatic state;
    ASSERT_TRUE(state.Create(u"Connecting", RECT{0, 0, 200, 30}, &parent, 1));
    ASSERT_TRUE(state.LoadAnimation());
    ASSERT_EQ(state.Animation().GetFrameCount(), 4u);
    EXPECT_EQ(state.TextLeft(), 12 + 20 + 7) << "the text after the animation";
    const QPoint probe(12 + 10, 5 + 10); // the picture's centre: at the left margin, centred vertically
    const QRgb back = parent.grab().toImage().pixel(probe);
    EXPECT_TRUE(Near(back, Rgb(0xF0F0F0))) << "loaded: no frame ready yet";
    state.SetAnimating(true);
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(probe), Rgb(0xF0F0F0))) << "started: nothing until a tick";
    state.SendMessage(WM_TIMER, 1, 0);
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(probe), FrameColour(9664, 1)));
    state.SendMessage(WM_TIMER, 1, 0);
    QImage p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(probe), FrameColour(9664, 2))) << "the next frame after a tick";
    EXPECT_TRUE(Near(p.pixel(12 + 19, 5 + 19), FrameColour(9664, 2))) << "bottom-right of the picture";
    EXPECT_TRUE(state.KillTimer(1)) << "each tick starts the timer again";
    state.SetAnimating(true);
    state.SendMessage(WM_TIMER, 1, 0);
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(probe), FrameColour(9664, 1))) << "restarted from the first";
    state.SetAnimating(false);
    EXPECT_FALSE(state.KillTimer(1)) << "stopped: no timer";
    p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(probe), Rgb(0xF0F0F0))) << "stopped: the frame is cleared";
    EXPECT_EQ(parent.grab().toImage().pixel(probe), p.pixel(probe)) << "and stays";
    EXPECT_EQ(state.TextLeft(), 12 + 16 + 7) << "the text back after the icon";
}

TEST_F(StateStaticTest, PngStaticAndPanelCaption)
{
    EnsureSkinPictures();
    CStaticPNG png;
    png.m_crBack = 0x0000FF;
    ASSERT_TRUE(png.Create(RECT{0, 0, 40, 20}, &parent, 1));
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(20, 10), Rgb(0x0000FF))) << "no picture: the colour";
    png.m_Picture.LoadPngResource(nullptr, 2334);
    png.Invalidate();
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(20, 10), FrameColour(2334, 0))) << "stretched over it";
    CPanelCaption caption;
    EXPECT_TRUE(caption.HasPicture());
    caption.m_bFrame = true;
    ASSERT_TRUE(caption.Create(u"Devices", RECT{0, 30, 200, 48}, &parent, 2));
    const QImage p = parent.grab().toImage();
    EXPECT_TRUE(Near(p.pixel(100, 30), Rgb(0xD3C2A9))) << "frame with a picture";
    EXPECT_TRUE(Near(p.pixel(190, 40), FrameColour(2179, 0))) << "background picture";
}

} // namespace

} // namespace state_static_tests
