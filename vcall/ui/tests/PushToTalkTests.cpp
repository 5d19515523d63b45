#include "platform/ui/ToolTip.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/ui/PushToTalk.h"
#include "vcall/ui/tests/RectSupport.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;

namespace {

// The owner: records what the strip posts, with the texts.
class StripOwnerWnd : public win::ui::Window {
public:
    StripOwnerWnd() { setGeometry(30, 30, 900, 300); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CALLUI_PLAYER_TEXT) {
            const auto text = CallUiText();
            texts.push_back(text ? *text : u"<none>");
        }
        if (message == WM_CALLUI_PUSH_TO_TALK || message == WM_CALLUI_WATCH_TOGETHER)
            got.push_back({message, wParam, lParam});
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    struct Msg {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Msg&) const = default;
    };
    std::vector<Msg> got;
    std::vector<std::u16string> texts;
};

// Whether any pixel of `r` is near `colour` (text drawn there in that colour).
bool HasColour(const QImage& img, const RECT& r, COLORREF colour)
{
    for (int x = std::max(0L, static_cast<long>(r.left)); x < r.right && x < img.width(); ++x)
        for (int y = std::max(0L, static_cast<long>(r.top)); y < r.bottom && y < img.height(); ++y)
            if (uitest::Near(img.pixel(x, y), uitest::Rgb(colour), 6))
                return true;
    return false;
}

} // namespace

class PushToTalkTest : public ::testing::Test {
protected:
    void Open(bool compact)
    {
        owner.show();
        strip = std::make_unique<PushToTalk>(kPttId, compact, watch);
        const RECT rect{0, 100, 900, compact ? 170 : 140};
        ASSERT_TRUE(strip->Create(&rect, owner.GetSafeHwnd(), nullptr));
        strip->SetActive(true);
        Flush();
    }
    void Flush()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QPoint TalkCentre() const { return Centre(strip->TalkButton()->GetRect()); }
    QPoint LockCentre() const { return Centre(strip->LockButton()->GetRect()); }
    QImage Grab() const { return strip->GetWnd()->grab().toImage(); }
    using Msg = StripOwnerWnd::Msg;

    skintest::GuiLoopScope loop;
    StripOwnerWnd owner;
    std::shared_ptr<WatchTogetherMgr> watch = std::make_shared<WatchTogetherMgr>();
    std::unique_ptr<PushToTalk> strip;
};

TEST_F(PushToTalkTest, TalkPressAndReleasePostTalkingAndTheLockHoldsItDown)
{
    Open(false);
    const RECT talk = strip->TalkButton()->GetPlacement();
    EXPECT_EQ(talk.left, (900 - 117) / 2);
    EXPECT_EQ(strip->LockButton()->GetPlacement().left, talk.right + 5);
    EXPECT_EQ(strip->GetToolTip()->Control()->GetToolText(PushToTalk::kLockTip), u"Click here to lock the button.");
    Flush();
    const QImage first = Grab();
    EXPECT_TRUE(HasColour(first, RECT{talk.left - 80, 0, talk.left - 7, 40}, PushToTalk::kLabelColour))
        << "the label right against the talk button";
    EXPECT_FALSE(HasColour(first, RECT{talk.left - 6, 0, talk.left, 40}, PushToTalk::kLabelColour));
    EXPECT_TRUE(uitest::Near(first.pixel(talk.left - 3, 5), skintest::RowColour(PushToTalk::kBackground, 5)))
        << "the background tiled from the corner";

    uitest::Press(*strip, TalkCentre());
    Flush();
    EXPECT_TRUE(uitest::Near(Grab().pixel(talk.left + 60, 20), FrameColour(PushToTalkButtonClick::kPicture, 2)));
    uitest::Release(*strip, TalkCentre());
    Flush();
    EXPECT_EQ(owner.got, (std::vector<Msg>{{WM_CALLUI_PUSH_TO_TALK, 1, 0}, {WM_CALLUI_PUSH_TO_TALK, 0, 0}}));

    owner.got.clear();
    uitest::Press(*strip, TalkCentre());
    uitest::Release(*strip, QPoint(20, 20));
    Flush();
    EXPECT_EQ(owner.got, (std::vector<Msg>{{WM_CALLUI_PUSH_TO_TALK, 1, 0}, {WM_CALLUI_PUSH_TO_TALK, 0, 0}}))
        << "a release away ends the talking once";

    owner.got.clear();
    uitest::Press(*strip, LockCentre());
    uitest::Release(*strip, LockCentre());
    Flush();
    EXPECT_EQ(owner.got, (std::vector<Msg>{{WM_CALLUI_PUSH_TO_TALK, 1, 1}}));
    EXPECT_TRUE(strip->TalkButton()->IsLocked());
    EXPECT_EQ(strip->TalkButton()->GetState(), Button::kPressed);
    owner.got.clear();
    uitest::Click(*strip, TalkCentre());
    Flush();
    EXPECT_TRUE(owner.got.empty()) << "the locked talk button ignores the mouse";
    EXPECT_EQ(strip->TalkButton()->GetState(), Button::kPressed);

    uitest::Press(*strip, LockCentre());
    Flush();
    EXPECT_EQ(owner.got.front(), (Msg{WM_CALLUI_PUSH_TO_TALK, 0, 1}));
    EXPECT_FALSE(strip->TalkButton()->IsLocked());
    EXPECT_EQ(strip->TalkButton()->GetState(), Button::kNormal);
    uitest::Release(*strip, LockCentre());
    Flush();
}

TEST_F(PushToTalkTest, DisablingWhileLockedReleasesAndClearsTheTalkingFlag)
{
    Open(false);
    strip->SetLocked(true);
    EXPECT_TRUE(strip->TalkButton()->IsLocked());
    watch->SetPushToTalkPressed(true);
    strip->SetEnabled(false);
    EXPECT_FALSE(watch->IsPushToTalkPressed());
    EXPECT_FALSE(strip->TalkButton()->IsLocked());
    EXPECT_FALSE(strip->TalkButton()->IsPressed());
    EXPECT_EQ(strip->TalkButton()->GetState(), Button::kDisabled);
    EXPECT_EQ(strip->LockButton()->GetState(), Button::kDisabled);
    uitest::Click(*strip, TalkCentre());
    Flush();
    EXPECT_TRUE(owner.got.empty());
    strip->SetEnabled(true);
    EXPECT_TRUE(strip->TalkButton()->IsLocked()) << "the lock's look comes back";
    EXPECT_EQ(strip->LockButton()->GetState(), Button::kPressed);
}

TEST_F(PushToTalkTest, TheNoticeOffersRemoveForItsTimeAndTheClipsLinkOnlyWithoutAnAd)
{
    Open(false);
    const QPoint clips = Centre(strip->ClipsLinkRect());
    const RECT clipsRect = strip->ClipsLinkRect();
    EXPECT_GT(clipsRect.right, clipsRect.left);
    EXPECT_TRUE(HasColour(Grab(), clipsRect, 0xFFFFFF)) << "a white link";
    watch->SetAdPlaying(true);
    strip->GetWnd()->Invalidate();
    Flush();
    EXPECT_TRUE(HasColour(Grab(), clipsRect, PushToTalk::kLabelColour)) << "a grey link under an ad";
    EXPECT_FALSE(HasColour(Grab(), clipsRect, 0xFFFFFF));
    uitest::Click(*strip, clips);
    Flush();
    EXPECT_TRUE(owner.got.empty()) << "inert while an ad plays";
    watch->SetAdPlaying(false);
    uitest::Click(*strip, clips);
    Flush();
    EXPECT_EQ(owner.got, (std::vector<Msg>{{WM_CALLUI_WATCH_TOGETHER, 1, 0}}));

    owner.got.clear();
    watch->ShowFacebookPost(true, u"post 42");
    strip->ShowFacebookNotice(u"post 42");
    EXPECT_TRUE(strip->IsNoticeShown());
    EXPECT_TRUE(strip->GetRoot()->FindChild(kPttImageNotice)->IsVisible());
    EXPECT_FALSE(strip->GetRoot()->FindChild(kPttImageClips)->IsVisible());
    Flush();
    EXPECT_TRUE(HasColour(Grab(), strip->RemoveLinkRect(), PushToTalk::kRemoveColour)) << "Remove in grey";
    uitest::Click(*strip, clips);
    Flush();
    EXPECT_TRUE(owner.got.empty()) << "the clips link is gone under the notice";
    uitest::Click(*strip, Centre(strip->RemoveLinkRect()));
    Flush();
    EXPECT_EQ(owner.texts, (std::vector<std::u16string>{u"post 42"}));
    EXPECT_TRUE(watch->GetFacebookPostText().empty()) << "the manager is told to hide the post";

    strip->GetWnd()->SendMessage(WM_TIMER, PushToTalk::kNoticeTimer, 0); // the 200 s are up
    EXPECT_FALSE(strip->IsNoticeShown());
    EXPECT_TRUE(strip->GetRoot()->FindChild(kPttImageClips)->IsVisible());
    EXPECT_FALSE(strip->GetRoot()->FindChild(kPttImageNotice)->IsVisible());
}

TEST_F(PushToTalkTest, TheStatusLineShowsItsMarkerAndTheCompactLookPutsTheButtonsBelow)
{
    Open(true);
    EXPECT_FALSE(strip->GetRoot()->FindChild(kPttImageClips)) << "no clips link in the compact look";
    EXPECT_FALSE(strip->GetRoot()->FindChild(kPttImage)->IsVisible());
    strip->SetMessage(u"Anna is watching");
    EXPECT_TRUE(strip->GetRoot()->FindChild(kPttImage)->IsVisible());
    const RECT talk = strip->TalkButton()->GetPlacement();
    EXPECT_EQ(talk.top, 70 / 2 - 2);
    EXPECT_EQ(talk.left, (900 - 117) / 2 - 17);
    EXPECT_EQ(strip->LockButton()->GetPlacement().top, 70 / 2 + 4);
    Flush();
    const QImage img = Grab();
    EXPECT_TRUE(uitest::Near(img.pixel(talk.left + 60, talk.top + 20), FrameColour(PushToTalkButtonClick::kPicture, 0)));
    EXPECT_TRUE(uitest::Near(img.pixel(600, 70 / 2 - 1), uitest::Rgb(PushToTalk::kCompactLine), 6)) << "divider";
    strip->SetMessage(u"");
    EXPECT_FALSE(strip->GetRoot()->FindChild(kPttImage)->IsVisible());
}
