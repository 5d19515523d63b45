#include "vcall/ui/Balloon.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;
using uitest::RecordingSink;

namespace {

// A status item that owns balloons as toolbar items do.
class OwnerItem : public Item, public Item::IEvents {
public:
    explicit OwnerItem(Item::IEvents* sink) : Item(nullptr, u"OWNER", sink), balloon(*this) {}
    bool OpenTimed(UINT timeout, std::shared_ptr<AlertInfo> content)
    {
        return balloon.Open(std::make_shared<BalloonTimer>(this, timeout), std::move(content));
    }
    bool HandleMessage(MSG* msg) override
    {
        balloon.HandleMessage(*msg, GetEvents());
        return Item::HandleMessage(msg);
    }
    void OnClose() override
    {
        ++closes;
        balloon.Close();
    }
    void OnItemClick(const std::u16string& id, POINT) override
    {
        if (!balloon.OnItemClick(id))
            clicks.push_back(id);
    }
    BalloonOwner balloon;
    int closes = 0;
    std::vector<std::u16string> clicks;
};

std::shared_ptr<AlertInfo> Content(const std::u16string& text, const std::u16string& link = {}, int linkId = -1)
{
    auto info = std::make_shared<AlertInfo>();
    info->Icon = kAlertIconInfo;
    info->Text.Text = text;
    info->Link.Text = link;
    info->LinkId = linkId;
    return info;
}

} // namespace

class ToolkitBalloon : public ::testing::Test {
protected:
    void SetUp() override { SetVirtualScreenWidthForTest(1920); }
    void TearDown() override { SetVirtualScreenWidthForTest(0); }
    skintest::GuiLoopScope loop;
    RecordingSink sink;
};

TEST_F(ToolkitBalloon, ItOpensRightLeftOrAgainstTheScreenEdge)
{
    struct Case {
        int anchorX;
        int boundsRight;
        int left, right; // the rect kept
        int windowX;
        int tipX; // client x of the arrow's tip
    } cases[] = {
        {100, 1920, 70, 320, 70, 30},
        {1900, 1920, 1680, 1930, 1663, 250 - 13},
        {1800, 1900, 1580, 1830, 1580, 250 - 30},
    };
    for (const Case& c : cases) {
        BalloonTimer b(&sink, 10000);
        const POINT anchor{c.anchorX, 600};
        const RECT bounds{0, 560, c.boundsRight, 640};
        ASSERT_TRUE(b.Show(&anchor, &bounds, nullptr)) << c.anchorX;
        EXPECT_EQ(b.GetWindowRect().left, c.left) << c.anchorX;
        EXPECT_EQ(b.GetWindowRect().right, c.right) << c.anchorX;
        EXPECT_EQ(b.GetWindowRect().bottom, 612) << "12 pixels under the anchor";
        EXPECT_EQ(b.GetWindowRect().top, 612 - 110);
        const RECT w = b.GetWnd()->GetWindowRect();
        EXPECT_EQ(w.left, c.windowX) << c.anchorX;
        EXPECT_EQ(w.right - w.left, 250);
        EXPECT_TRUE(b.GetRegion().contains(QPoint(c.tipX - 1, 108)) || b.GetRegion().contains(QPoint(c.tipX, 108)))
            << "the arrow's tip, " << c.anchorX;
        EXPECT_FALSE(b.GetRegion().contains(QPoint(c.tipX + 8, 105))) << "beside the arrow, " << c.anchorX;
        EXPECT_TRUE(b.GetRegion().contains(QPoint(125, 50)));
        EXPECT_FALSE(b.GetRegion().contains(QPoint(0, 0))) << "a rounded corner";
    }
    BalloonTimer none(&sink, 10000);
    const RECT bounds{0, 0, 10, 10};
    EXPECT_FALSE(none.Show(nullptr, &bounds, nullptr));
}

TEST_F(ToolkitBalloon, ContentIsLaidOutInItsColumnAndALongTextMovesUp)
{
    BalloonTimer b(&sink, 10000);
    const POINT anchor{400, 600};
    const RECT bounds{0, 0, 1920, 1080};
    ASSERT_TRUE(b.Show(&anchor, &bounds, nullptr));
    auto root = b.GetRoot();
    ASSERT_EQ(root->GetChildren().size(), 5u);
    EXPECT_EQ(root->GetChildren()[0]->GetId(), kBalloonCloseBtn);
    EXPECT_EQ(root->FindChild(kBalloonCloseBtn)->GetPlacement().left, 250 - 22);
    EXPECT_EQ(root->FindChild(kBalloonCloseBtn)->GetPlacement().top, 11);
    EXPECT_EQ(root->FindChild(kBalloonText)->GetEvents(), &sink) << "content clicks reach the owner";

    b.SetContent(Content(u"Recording...", u"Stop recording", 13), true);
    const RECT text = root->FindChild(kBalloonText)->GetPlacement();
    const RECT link = root->FindChild(kBalloonLink)->GetPlacement();
    EXPECT_EQ(text.left, 40);
    EXPECT_EQ(text.top, 28);
    EXPECT_EQ(link.top, text.bottom) << "the link under the text";
    EXPECT_EQ(link.left, 40);
    EXPECT_FALSE(root->FindChild(kBalloonTextExtra)->IsVisible());
    EXPECT_EQ(root->FindChild(kBalloonImage)->GetPlacement().left, 8);
    EXPECT_EQ(root->FindChild(kBalloonImage)->GetPlacement().top, 33);
    EXPECT_EQ(root->FindChild(kBalloonImage)->GetPlacement().right, 8 + 24) << "the icon loaded";
    EXPECT_EQ(b.GetLinkId(), 13);
    EXPECT_NE(b.GetTimerId(), 0u);

    auto longer = Content(u"A first line of the message.\nA second line of it.\nA third line.\nA fourth line.",
                          u"Learn more", 5);
    longer->TextExtra.Text = u"And one more line.";
    b.SetContent(longer, false);
    const RECT moved = root->FindChild(kBalloonText)->GetPlacement();
    const RECT extra = root->FindChild(kBalloonTextExtra)->GetPlacement();
    EXPECT_TRUE(root->FindChild(kBalloonTextExtra)->IsVisible());
    EXPECT_LT(moved.top, 28) << "moved up";
    EXPECT_GE(moved.top, 0) << "never above the top";
    EXPECT_EQ(extra.top, root->FindChild(kBalloonLink)->GetPlacement().bottom);

    // An empty text leaves what the item showed.
    auto empty = std::make_shared<AlertInfo>();
    b.SetContent(empty, false);
    EXPECT_EQ(std::static_pointer_cast<TextItem>(root->FindChild(kBalloonText))->GetStyle().Text, longer->Text.Text);
}

TEST_F(ToolkitBalloon, TheCloseButtonAsksTheOwnerToClose)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open(RECT{300, 700, 900, 740}));
    auto owner = bar.Add(std::make_shared<OwnerItem>(&sink), RECT{100, 5, 140, 35});
    ASSERT_TRUE(owner->OpenTimed(10000, Content(u"Bandwidth", u"Learn more", 5)));
    auto balloon = owner->balloon.Get();
    ASSERT_TRUE(balloon && balloon->IsShown());
    EXPECT_EQ(owner->GetChildren().back(), balloon->GetRoot());
    EXPECT_EQ(balloon->GetWindowRect().left, 300 + 120 - 30) << "anchored at the item's top centre";
    EXPECT_EQ(balloon->GetRoot()->GetPlacement().top, 5 + 12 - 110) << "placed relative to its owner";

    // Painted: the frame, the black body and the close button.
    const QImage p = balloon->GetWnd()->grab().toImage();
    EXPECT_TRUE(uitest::Near(p.pixel(125, 0), uitest::Rgb(BalloonWindow::kFrameColour)));
    EXPECT_TRUE(uitest::Near(p.pixel(125, 20), uitest::Rgb(0)));
    EXPECT_TRUE(uitest::Near(p.pixel(250 - 22 + 8, 11 + 8), FrameColour(11224, 0)));

    std::weak_ptr<BalloonWindow> gone = balloon;
    balloon.reset();
    uitest::Click(*gone.lock(), QPoint(250 - 22 + 8, 11 + 8));
    loop.loop.RunUntil([&] { return owner->closes > 0; }, 5000);
    EXPECT_EQ(owner->closes, 1);
    EXPECT_TRUE(gone.expired()) << "the owner let go of it";
    EXPECT_TRUE(owner->GetChildren().empty());
    EXPECT_TRUE(owner->clicks.empty()) << "the close button's click reaches no one else";
    QCoreApplication::processEvents();
}

TEST_F(ToolkitBalloon, TheLinkIsReportedToTheOwnersSinkAndCloses)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open(RECT{300, 700, 900, 740}));
    auto owner = bar.Add(std::make_shared<OwnerItem>(&sink), RECT{100, 5, 140, 35});
    ASSERT_TRUE(owner->OpenTimed(15000, Content(u"Recording...", u"Stop recording", 13)));
    auto balloon = owner->balloon.Get();
    const RECT link = balloon->GetRoot()->FindChild(kBalloonLink)->GetPlacement();
    uitest::Click(*balloon, QPoint(link.left + 3, link.top + 3));
    balloon.reset();
    loop.loop.RunUntil([&] { return !sink.links.empty(); }, 5000);
    EXPECT_EQ(sink.links, std::vector<int>{13});
    EXPECT_FALSE(owner->balloon.IsOpen());
    bar.GetWnd()->SendMessage(WM_CALLUI_CLOSE_POPUPS);
    QCoreApplication::processEvents();
}

TEST_F(ToolkitBalloon, TimeOutClosesAtOnceOrOnceThePointerLeaves)
{
    uitest::TestWindow bar;
    ASSERT_TRUE(bar.Open(RECT{300, 700, 900, 740}));
    auto owner = bar.Add(std::make_shared<OwnerItem>(&sink), RECT{100, 5, 140, 35});

    ASSERT_TRUE(owner->OpenTimed(10000, Content(u"Bandwidth")));
    auto b = std::dynamic_pointer_cast<BalloonTimer>(owner->balloon.Get());
    const UINT_PTR first = b->GetTimerId();
    ASSERT_NE(first, 0u);
    b->GetWnd()->SendMessage(WM_TIMER, first + 1, 0);
    EXPECT_EQ(owner->closes, 0) << "another timer's id";
    b->GetWnd()->SendMessage(WM_TIMER, first, 0);
    EXPECT_EQ(owner->closes, 1) << "pointer away: closed on time";
    b.reset();
    QCoreApplication::processEvents();

    ASSERT_TRUE(owner->OpenTimed(10000, Content(u"Bandwidth")));
    b = std::dynamic_pointer_cast<BalloonTimer>(owner->balloon.Get());
    EXPECT_NE(b->GetTimerId(), first) << "a new balloon never reuses a timer id";
    uitest::Move(*b, QPoint(125, 50));
    EXPECT_TRUE(b->IsHovered());
    b->GetWnd()->SendMessage(WM_TIMER, b->GetTimerId(), 0);
    EXPECT_EQ(owner->closes, 1) << "waits while the pointer rests on it";
    EXPECT_TRUE(b->IsExpired());
    uitest::Move(*b, QPoint(100, 60));
    EXPECT_EQ(owner->closes, 1) << "still on it";
    b->GetWnd()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-50), 20));
    EXPECT_EQ(owner->closes, 2) << "closed once it leaves";
    b.reset();
    QCoreApplication::processEvents();
}

TEST_F(ToolkitBalloon, AlertsPageWithNumberAndButtons)
{
    BalloonAlertWindow b(&sink);
    const POINT anchor{400, 600};
    const RECT bounds{0, 0, 1920, 1080};
    ASSERT_TRUE(b.Show(&anchor, &bounds, nullptr));
    b.SetContent(Content(u"You're in a video call."), true);
    auto root = b.GetRoot();
    auto num = std::static_pointer_cast<TextItem>(root->FindChild(kAlertNum));
    auto prev = std::static_pointer_cast<Button>(root->FindChild(kAlertPrevBtn));
    auto next = std::static_pointer_cast<Button>(root->FindChild(kAlertNextBtn));
    ASSERT_TRUE(num && prev && next);
    EXPECT_EQ(prev->GetPlacement().left, 98);
    EXPECT_EQ(next->GetPlacement().left, 132);
    EXPECT_EQ(num->GetPlacement().left, 112);
    EXPECT_EQ(prev->GetEvents(), &sink) << "paging reaches the owner";

    struct Case {
        int position, count;
        bool shown;
        int prevState, nextState;
    } cases[] = {
        {1, 1, false, Button::kNormal, Button::kDisabled},
        {1, 3, true, Button::kDisabled, Button::kNormal},
        {2, 3, true, Button::kNormal, Button::kNormal},
        {3, 3, true, Button::kNormal, Button::kDisabled},
    };
    for (const Case& c : cases) {
        b.SetPage(c.position, c.count);
        EXPECT_EQ(num->IsVisible(), c.shown) << c.position << "/" << c.count;
        EXPECT_EQ(prev->IsVisible(), c.shown);
        EXPECT_EQ(next->IsVisible(), c.shown);
        EXPECT_EQ(num->GetStyle().Text, std::u16string(1, static_cast<char16_t>(u'0' + c.position)));
        EXPECT_EQ(num->GetStyle().Style, TextInfo::kBold);
        EXPECT_EQ(num->GetStyle().Align, 1);
        EXPECT_EQ(prev->GetState(), c.prevState) << c.position << "/" << c.count;
        EXPECT_EQ(next->GetState(), c.nextState) << c.position << "/" << c.count;
    }
}
