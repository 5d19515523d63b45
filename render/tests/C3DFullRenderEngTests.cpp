// The full-screen engine: its kind, controls and children; which participant is big, next and
// previous with their wrap, the big display fitted below the recording notice, the column of tiles at
// 20 participants on 1080 pixels with the pin panel above it, the slides of a switch, the double
// click's order, the record of a new big display in a live recording, the overlay hidden 3 seconds
// after the last mouse move on the frozen tick clock unless pinned, a lost device, and the drawn
// pictures on llvmpipe against kept ones.
#include "render/C3DFullRenderEng.h"

#include "render/C3DFullVideoObject.h"
#include "render/DummyPhoneObject.h"
#include "render/FullScreenLayout.h"
#include "render/RenderButtons.h"
#include "render/RenderEffects.h"
#include "render/RenderModeSwitch.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/TileEngineSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "vcall/RecWriteLock.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace c3d_full_render_eng_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

CObjPtr<CVCUser> Named(const std::u16string& id, DWORD rid)
{
    CObjPtr<CVCUser> user = Participant(id.c_str(), rid);
    user->m_DisplayName = id;
    GiveFrame(user.Get(), BYTE(40 * rid), BYTE(200 - 30 * rid), BYTE(60 + 20 * rid));
    return user;
}

RECT Bounds(IRenderObj* object) { return object->GetPlacement()->Bounds(); }

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// What the engine's layout does, seen from its tree: on an engine without a window (paused, so every
// layout lands at once), on the frozen tick clock.
class FullLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        m_savedOffset = win::GetTickOffset();
        win::FreezeTickClock(true);
        win::SetTickOffset(win::TickOffsetFor(0x20000));
        engine = new CImplC3DFullRenderEng;
        ASSERT_TRUE(engine->CreateLayers());
        engine->SetFullScreen(true);
        engine->SetSize(320, 240, false);
    }
    void TearDown() override
    {
        engine->Shutdown();
        engine->RemoveAllChildren();
        engine = nullptr;
        users.clear();
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
        ReleaseTestThreadContext();
    }
    void Up(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::u16string id = u"p" + std::u16string(1, char16_t(u'a' + users.size()));
            users.push_back(Named(id, 2 + static_cast<DWORD>(users.size())));
            engine->ClientUp(users.back().Get());
        }
    }
    IRenderObj* Tile(int i) { return engine->GetVideoGroup()->GetChild(i).Get(); }
    int Mode(int i) { return QueryRenderInterface<IPhoneObj>(Tile(i))->GetSizeMode(); }
    std::string Big() { return IdOf(engine->GetMainUser().Get()); }
    RECT Saved()
    {
        RECT r{};
        engine->GetSavedRect(r);
        return r;
    }

    ComPtr<CImplC3DFullRenderEng> engine;
    std::vector<CObjPtr<CVCUser>> users;

private:
    int64_t m_savedOffset = 0;
};

} // namespace

TEST_F(FullLayoutTest, TheEngineIsTheFullScreenKindWithItsControlsAndChildren)
{
    EXPECT_EQ(engine->GetEngineType(), 9);
    IFullScreenControl* controls = nullptr;
    ASSERT_EQ(engine->QueryInterface(IRenderMgr::kIID, reinterpret_cast<void**>(&controls)), S_OK);
    EXPECT_EQ(controls, static_cast<IFullScreenControl*>(engine.Get()));
    controls->Release();
    EXPECT_FALSE(engine->AreControlsShown());
    EXPECT_FALSE(engine->IsPinned());
    EXPECT_EQ(engine->GetBigIndex(), -1);
    EXPECT_EQ(engine->GetShownIndex(), -1);

    std::vector<std::u16string> names;
    for (int i = 0; i < engine->GetChildCount(); ++i)
        names.push_back(engine->GetChild(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Video", engine->GetPhoneGroup()->GetName(), u"LOGO", u"PIN", u"UI"}));
    EXPECT_EQ(engine->GetChild(1).Get(), static_cast<IRenderObj*>(engine->GetPhoneGroup()));
    EXPECT_FALSE(engine->GetPhoneGroup()->GetFirstFlag()) << "a minimized participant keeps its column tile";

    CObjPtr<CVCUser> a = Named(u"alice", 2), phone = Participant(u"+15550100", 3, false, true);
    ComPtr<IVCRenderObj> tile = engine->CreateVideoObject(a.Get());
    ASSERT_TRUE(dynamic_cast<CImpl3DFullVideoObject*>(tile.Get()));
    EXPECT_EQ(tile->GetName(), u"alice");
    EXPECT_EQ(QueryRenderInterface<IPhoneObj>(tile.Get())->GetSizeMode(), 0);
    ComPtr<IVCRenderObj> placeholder = engine->CreatePhoneObject(phone.Get());
    ASSERT_TRUE(dynamic_cast<CImplDummyPhoneObject*>(placeholder.Get()));
    EXPECT_EQ(placeholder->GetName(), u"");
    engine->ClientUp(phone.Get());
    EXPECT_EQ(engine->GetVideoGroup()->GetChildCount(), 0);
    EXPECT_EQ(engine->GetPhoneGroup()->GetChildCount(), 1) << "telephone participants get the placeholder";

    // The render-mode switch's full-screen creator makes this engine.
    ComPtr<IVCRenEng> made = CreateFullScreenEngineVC();
    ASSERT_TRUE(made);
    EXPECT_TRUE(dynamic_cast<CImplC3DFullRenderEng*>(made.Get()));
    EXPECT_EQ(made->GetWindow(), nullptr);
}

// One participant is big over the fitted rectangle of its 4:3 frame and stays big on next and
// previous; the layout keeps the logo centred 2 pixels above the bottom.
TEST_F(FullLayoutTest, OneParticipantIsBigAndStaysBigOnNextAndPrevious)
{
    engine->SetSize(1920, 1080, false);
    Up(1);
    EXPECT_EQ(Big(), "pa") << "no current participant: the only tile is picked";
    EXPECT_EQ(Text(Bounds(Tile(0))), "240,0,1680,1080");
    EXPECT_EQ(Text(Saved()), "240,0,1680,1080");
    EXPECT_EQ(Mode(0), 2);
    EXPECT_TRUE(Tile(0)->IsVisible());
    EXPECT_EQ(engine->GetBigIndex(), 0);
    EXPECT_EQ(engine->GetShownIndex(), 0);
    for (const bool next : {true, false}) {
        if (next)
            engine->ShowNextUser(false);
        else
            engine->ShowPrevUser(false);
        EXPECT_EQ(Big(), "pa") << next;
        EXPECT_EQ(Mode(0), 2) << next;
        EXPECT_EQ(Text(Bounds(Tile(0))), "240,0,1680,1080") << next;
    }
    EXPECT_EQ(Text(Bounds(engine->FindChild(u"LOGO").Get())), "920,1050,1000,1078");
    EXPECT_TRUE(engine->FindChild(u"LOGO")->IsVisible());
}

// Next takes the participant before the current one and previous the one after it, each wrapping;
// without a current participant both take the first tile; a current one without a tile gets a tile
// at random. The tile shown before leaves, the new one is shown big.
TEST_F(FullLayoutTest, NextIsThePreviousTileAndPreviousTheNextOneWrapping)
{
    Up(3);
    const struct {
        const char* current;
        bool next;
        const char* shown;
    } cases[] = {{"pb", true, "pa"}, {"pa", true, "pc"}, {"pb", false, "pc"}, {"pc", false, "pa"},
                 {nullptr, true, "pa"}, {nullptr, false, "pa"}};
    for (const auto& c : cases) {
        CObjPtr<CVCUser> current;
        for (const CObjPtr<CVCUser>& u : users)
            if (c.current && IdOf(u.Get()) == c.current)
                current = u;
        engine->SetMainUser(current.Get());
        if (c.next)
            engine->ShowNextUser(false);
        else
            engine->ShowPrevUser(false);
        const std::string label = std::string(c.current ? c.current : "none") + (c.next ? " next" : " previous");
        EXPECT_EQ(Big(), c.shown) << label;
        EXPECT_EQ(engine->GetSwitchDirection(), !c.next) << label;
        for (int i = 0; i < 3; ++i) {
            const bool big = IdOf(users[static_cast<size_t>(i)].Get()) == c.shown;
            EXPECT_EQ(Mode(i), big ? 2 : 0) << label << " tile " << i;
            EXPECT_EQ(Tile(i)->IsVisible(), big) << label << " tile " << i;
        }
        EXPECT_EQ(engine->GetBigIndex(), engine->GetShownIndex()) << label;
    }
    CObjPtr<CVCUser> stranger = Named(u"zed", 40);
    for (int round = 0; round < 20; ++round) {
        engine->SetMainUser(stranger.Get());
        engine->ShowNextUser(false);
        const int index = engine->GetVideoGroup()->FindUserById(engine->GetMainUser()->GetId());
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 3);
        engine->SetMainUser(stranger.Get());
        CObjPtr<CVCUser> picked = engine->GetBigUser();
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked.Get(), engine->GetMainUser().Get()) << "the pick becomes the current participant";
        EXPECT_GE(engine->GetVideoGroup()->FindUserById(picked->GetId()), 0);
    }
}

// With the overlay shown, 20 participants on a 1080-pixel screen sit in a column of 60 x 49 tiles
// bottom-up at the right edge, the pin panel just above it; the big participant is drawn by a second
// tile of its own over the fitted rectangle. Hidden again, the pin panel is disabled and the column
// tiles are out of sight.
TEST_F(FullLayoutTest, TwentyParticipantsOn1080PixelsMakeAColumnOf60By49Tiles)
{
    engine->SetSize(1920, 1080, false);
    Up(20);
    engine->SetMainUser(users[4].Get());
    engine->ShowControls(true);
    EXPECT_TRUE(engine->AreControlsShown());
    const float s = ColumnScale(20, 1080);
    EXPECT_NEAR(s, (1080.0f - 79.0f) / 20.0f / 108.0f, 1e-6);
    for (int i = 0; i < 20; ++i) {
        const RECT r = Bounds(Tile(i));
        EXPECT_EQ(Text(r), Text(ColumnSlot(i, s, 1920, 1080))) << i;
        EXPECT_EQ(r.right - r.left, 60) << i;
        EXPECT_EQ(r.bottom - r.top, 49) << i;
        EXPECT_EQ(Mode(i), 0) << i;
        EXPECT_TRUE(Tile(i)->IsVisible() && Tile(i)->IsShown()) << i;
    }
    EXPECT_EQ(Text(Bounds(Tile(0))), "1858,980,1918,1029") << "the first tile at the bottom";
    EXPECT_EQ(Text(Bounds(Tile(19))), "1858,11,1918,60");
    IVCRenderObj* display = engine->GetBigDisplay();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->GetUser().Get(), users[4].Get());
    EXPECT_NE(static_cast<IRenderObj*>(display), Tile(4)) << "a second tile";
    EXPECT_EQ(QueryRenderInterface<IPhoneObj>(display)->GetSizeMode(), 2);
    EXPECT_EQ(Text(Bounds(display)), "240,0,1680,1080");
    EXPECT_EQ(Text(Saved()), "240,0,1680,1080");
    IRenderObj* pin = engine->FindChild(u"PIN").Get();
    EXPECT_EQ(Text(Bounds(pin)), "1858,-18,1923,10");
    EXPECT_TRUE(pin->IsVisible() && pin->IsShown());

    // Another participant while shown: a new second tile; the column stays.
    engine->SetMainUser(users[7].Get());
    engine->LayoutScene(true);
    ASSERT_TRUE(engine->GetBigDisplay());
    EXPECT_EQ(engine->GetBigDisplay()->GetUser().Get(), users[7].Get());
    EXPECT_EQ(engine->GetShownIndex(), 7);

    engine->ShowControls(false);
    EXPECT_FALSE(pin->IsShown());
    EXPECT_EQ(Mode(7), 2);
    EXPECT_EQ(Text(Bounds(Tile(7))), "240,0,1680,1080");
    EXPECT_FALSE(Tile(6)->IsVisible());
}

// A new big display during a live recording writes one record 69: the render id and the
// participant's key, after the tick; a layout that keeps the big display, or no recording, writes none.
TEST_F(FullLayoutTest, ANewBigDisplayIsRecordedWhileALiveRecordingRuns)
{
    Up(3);
    engine->SetMainUser(users[0].Get());
    engine->LayoutScene(true);
    MemoryRecording rec;
    rec.rid = 7;
    IRecordingAccess* previous = SetRecordingAccess(&rec);
    std::shared_ptr<void> restore(nullptr, [&](void*) { SetRecordingAccess(previous); });

    engine->LayoutScene(true);
    EXPECT_TRUE(rec.data.bytes.empty()) << "the same big display";
    engine->ShowPrevUser(false);
    EXPECT_EQ(Big(), "pb");
    // tick 0x20000, type 69, render id 7, the participant's key.
    EXPECT_EQ(Hex(rec.data.bytes), "00000200" "45" "07000000" "010c0b0a");
    EXPECT_EQ(Hex(rec.index.bytes), "00000000") << "the record's offset";

    rec.data.bytes.clear();
    rec.recording = false;
    engine->ShowPrevUser(false);
    EXPECT_EQ(Big(), "pc");
    EXPECT_TRUE(rec.data.bytes.empty()) << "nothing without a running recording";
}

// A double click goes to the column tiles, then to the big display, the messages and the pin panel;
// the big display's toggles full screen through the manager. A click nobody takes answers true; the
// big tile of the group itself is never offered it.
TEST_F(FullLayoutTest, ADoubleClickGoesToTheColumnThenTheBigDisplay)
{
    engine->SetSize(400, 240, false);
    Up(2);
    engine->SetMainUser(users[0].Get());
    engine->LayoutScene(true);
    EXPECT_EQ(Text(Bounds(Tile(0))), "40,0,360,240");
    EXPECT_TRUE(engine->OnLButtonDblClk(0, 160, 120)) << "overlay hidden: the big tile of the group is not asked";
    engine->ShowControls(true);
    const RECT slot = Bounds(Tile(1));
    EXPECT_FALSE(engine->OnLButtonDblClk(0, slot.left + 5, slot.top + 5)) << "a column tile takes it";
    EXPECT_FALSE(engine->OnLButtonDblClk(0, 100, 120)) << "the big display takes it";
    EXPECT_TRUE(engine->OnLButtonDblClk(0, 10, 220)) << "beside the big display: nobody";
}

// ---- on a device --------------------------------------------------------------------------------

namespace {

class FullEngineTest : public C3DEngineFixture<CImplC3DFullRenderEng> {
protected:
    void SetUp() override
    {
        C3DEngineFixture::SetUp();
        Start(RGB(0, 0, 0), true);
        engine->SetFullScreen(true);
    }
    void TearDown() override
    {
        users.clear();
        C3DEngineFixture::TearDown();
    }
    void Up(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::u16string id = u"p" + std::u16string(1, char16_t(u'a' + users.size()));
            users.push_back(Named(id, 2 + static_cast<DWORD>(users.size())));
            engine->ClientUp(users.back().Get());
        }
    }
    // The tick clock moved on by `ms` and one render tick run.
    void Advance(int ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        ctx->RunSchedules();
    }
    // Every running effect to its end, then two drawn frames.
    QImage Settled()
    {
        for (int i = 0; i < 3; ++i)
            Advance(600);
        engine->SetDirtyEx(true, true);
        Tick();
        engine->SetDirtyEx(true, true);
        Tick();
        return Frame().convertToFormat(QImage::Format_RGB32);
    }
    IRenderObj* Tile(int i) { return engine->GetVideoGroup()->GetChild(i).Get(); }
    int Mode(int i) { return QueryRenderInterface<IPhoneObj>(Tile(i))->GetSizeMode(); }
    RECT Saved()
    {
        RECT r{};
        engine->GetSavedRect(r);
        return r;
    }

    std::vector<CObjPtr<CVCUser>> users;
};

} // namespace

// The overlay shows on a mouse move and goes 3 seconds after the last one; pinned (here through the
// pin button's own action) it stays, moves schedule nothing and a switch keeps it; unpinned, a switch
// hides it.
TEST_F(FullEngineTest, TheOverlayHidesThreeSecondsAfterTheLastMoveUnlessPinned)
{
    Up(2);
    engine->OnMouseMove(0, 100, 100);
    EXPECT_TRUE(engine->AreControlsShown());
    EXPECT_NE(engine->GetHideTimeout(), -1);
    EXPECT_EQ(engine->GetTimeoutCount(), 1u);
    Advance(2900);
    EXPECT_TRUE(engine->AreControlsShown());
    EXPECT_TRUE(engine->OnMouseMove(0, 120, 100));
    EXPECT_EQ(engine->GetTimeoutCount(), 1u) << "the pending hide was replaced";
    Advance(2900);
    EXPECT_TRUE(engine->AreControlsShown()) << "3 seconds after the last move, not the first";
    Advance(200);
    EXPECT_FALSE(engine->AreControlsShown());
    EXPECT_FALSE(engine->FindChild(u"PIN")->IsShown());

    engine->OnMouseMove(0, 100, 100);
    ComPtr<IRenderObj> button = engine->FindChild(u"PIN")->FindChild(u"pin");
    ASSERT_TRUE(button);
    button->RunUIAction();
    EXPECT_TRUE(engine->IsPinned());
    EXPECT_EQ(QueryRenderInterface<IButton>(button.Get())->GetState(), 2);
    EXPECT_EQ(engine->GetHideTimeout(), -1);
    EXPECT_EQ(engine->GetTimeoutCount(), 0u);
    engine->OnMouseMove(0, 130, 100);
    EXPECT_EQ(engine->GetTimeoutCount(), 0u) << "pinned: no hide scheduled";
    Advance(5000);
    EXPECT_TRUE(engine->AreControlsShown());
    engine->ShowNextUser(false);
    EXPECT_TRUE(engine->AreControlsShown()) << "a switch keeps a pinned overlay";

    button->RunUIAction();
    EXPECT_FALSE(engine->IsPinned());
    engine->ShowNextUser(false);
    EXPECT_FALSE(engine->AreControlsShown()) << "a switch hides the overlay";
}

// A switch slides the new big tile in from half its size beyond the side it names, and the old one
// out to half its size beyond the other; both end with their display mode.
TEST_F(FullEngineTest, ASwitchSlidesTheNewTileInAndTheOldOneOut)
{
    Up(3);
    const RECT screen{0, 0, kWidth, kHeight};
    const RECT fitted{0, 0, 320, 240};
    const struct {
        bool next, vertical;
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        engine->SetMainUser(users[1].Get());
        engine->LayoutScene(true);
        const RECT old = Bounds(Tile(1));
        if (c.next)
            engine->ShowNextUser(c.vertical);
        else
            engine->ShowPrevUser(c.vertical);
        const int to = c.next ? 0 : 2;
        const std::string label = std::string(c.next ? "next" : "previous") + (c.vertical ? " vertical" : "");
        EXPECT_EQ(engine->IsVerticalSwitch(), c.vertical) << label;
        auto* in = dynamic_cast<CImpl2DShowEffect*>(Tile(to)->GetEffect());
        auto* out = dynamic_cast<CImpl2DHideEffect*>(Tile(1)->GetEffect());
        ASSERT_TRUE(in && out) << label;
        EXPECT_EQ(Text(in->GetStart().Bounds()), Text(EnteringRect(fitted, screen, c.vertical, c.next))) << label;
        EXPECT_EQ(Text(in->GetDestination().Bounds()), Text(fitted)) << label;
        EXPECT_EQ(Text(out->GetDestination().Bounds()), Text(LeavingRect(old, screen, c.vertical, c.next))) << label;
        EXPECT_EQ(Mode(to), 2) << label << ": shown big at once";
        for (int i = 0; i < 3; ++i)
            Advance(300);
        EXPECT_FALSE(Tile(to)->GetEffect()) << label;
        EXPECT_EQ(Text(Bounds(Tile(to))), Text(fitted)) << label;
        EXPECT_FALSE(Tile(1)->IsVisible()) << label;
        EXPECT_EQ(Mode(1), 0) << label;
    }
}

// While the recording notice shows, the big display is fitted below its 35 pixels; the other tiles go
// at half size just outside the screen on the side of the last switch.
TEST_F(FullEngineTest, TheBigDisplayKeepsClearOfTheRecordingNoticeAndTheOthersLeaveSideways)
{
    Up(2);
    engine->SetMainUser(users[1].Get());
    engine->AddUI(UIRecord{users[0], nullptr, IUIObj::uiRecordingNote, -1.0f});
    ASSERT_TRUE(engine->GetUILayer()->FindChild(u"IUIObj::uiRecordingNote"));
    engine->LayoutScene(true);
    // 4:3 in 320 x 205: 273 wide, centred.
    EXPECT_EQ(Text(Bounds(Tile(1))), "23,35,296,240");
    EXPECT_EQ(Text(Saved()), "23,35,296,240");
    const RECT before = Bounds(Tile(0));
    const RECT screen{0, 35, 320, 240};
    engine->LayoutScene(true);
    EXPECT_EQ(Text(Bounds(Tile(0))), Text(LeavingRect(before, screen, false, false)))
        << "after a previous: at the right edge minus its width";
    EXPECT_FALSE(Tile(0)->IsVisible());
}

// A lost device leaves the frame undrawn and the engine flagged; once the device is back it draws.
TEST_F(FullEngineTest, ALostDeviceDrawsNothingUntilItIsBack)
{
    Up(1);
    ASSERT_FALSE(Settled().isNull());
    win::ui::ForgetFrameSlot(window);
    gfx::testing::GetSeam().cooperativeLevel = D3DERR_DEVICELOST;
    engine->SetDirtyEx(true, true);
    EXPECT_FALSE(engine->Render(engine->GetDevice()));
    EXPECT_TRUE(engine->IsDeviceLost());
    Tick();
    Tick();
    EXPECT_TRUE(Frame().isNull()) << "nothing presented while lost";
    gfx::testing::GetSeam().cooperativeLevel = S_OK;
    engine->SetDirtyEx(true, true);
    Tick();
    Tick();
    EXPECT_FALSE(engine->IsDeviceLost());
    EXPECT_FALSE(Frame().isNull());
}

// The drawn view: one participant big with the logo below; then three with the overlay, the
// translucent column with its frame and the highlight behind the tile of the one shown big.
TEST_F(FullEngineTest, TheBigParticipantAndTheOverlayAsDrawn)
{
    Up(1);
    const QImage big = Settled();
    ExpectProbe(big, 160, 120, RgbOf(0xFF000000u | 80u << 16 | 140u << 8 | 100u), "FullScreen_big");
    ExpectLikeKeptPicture(big, "fullscreen_big");

    Up(2);
    engine->SetMainUser(users[1].Get());
    engine->LayoutScene(true);
    engine->OnMouseMove(0, 10, 10);
    const QImage overlay = Settled();
    ASSERT_EQ(engine->GetShownIndex(), 1);
    // Three tiles on 240 pixels: scale (161 / 3) / 108, tiles 64 x 52, pitch 54; the column's band of
    // slot 1 is y 82 .. 135, the tile inside it from y 83; x0 = 256, the background from x 252.
    const SIZE tile = ColumnTileSize(ColumnScale(3, kHeight));
    ASSERT_EQ(tile.cx, 64);
    ASSERT_EQ(tile.cy, 52);
    ExpectProbe(overlay, 253, 110, 0x00CCFF, "FullScreen_overlay_highlight_side");
    ExpectProbe(overlay, 290, 82, 0x00CCFF, "FullScreen_overlay_highlight_top");
    ExpectLikeKeptPicture(overlay, "fullscreen_overlay");
}

// Leaving the full-screen view unzooms every engine of the render manager (the call window's among
// them) before the device goes.
TEST(FullEngineShutdownTest, ShuttingDownUnzoomsEveryEngine)
{
    SysUtilsInitialize();
    ComPtr<IRenderMgr> mgr;
    ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    auto* impl = static_cast<CImplRenderMgr*>(mgr.Get());
    const HWND window = reinterpret_cast<HWND>(0x7000 + 77);
    Journal journal;
    {
        ComPtr<RecordingVCEngine> other(new RecordingVCEngine(&journal));
        other->CreateLayers();
        ASSERT_TRUE(mgr->SetRender(other.Get(), window, true));
    }
    RunOnRenderThread(impl, [] {});
    journal.Take();
    ComPtr<CImplC3DFullRenderEng> full(new CImplC3DFullRenderEng);
    ASSERT_TRUE(full->CreateLayers());
    full->Shutdown();
    RunOnRenderThread(impl, [] {});
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"Zoom -"}));
    full->RemoveAllChildren();
    full = nullptr;
    mgr->RemoveWindowRender(window);
    mgr = nullptr;
    ReleaseTestThreadContext();
}

// The render manager lets the engine go by its last reference while the overlay's big display is up:
// that display's own ending takes the engine's lock and must find no engine, not one already going.
TEST(FullEngineReleaseTest, TheLastReferenceGoesWithTheBigDisplayUp)
{
    SysUtilsInitialize();
    CObjPtr<CVCUser> user = Named(u"pa", 2);
    {
        ComPtr<CImplC3DFullRenderEng> engine(new CImplC3DFullRenderEng);
        ASSERT_TRUE(engine->CreateLayers());
        engine->SetFullScreen(true);
        engine->SetSize(400, 240, false);
        engine->ClientUp(user.Get());
        engine->SetMainUser(user.Get());
        engine->ShowControls(true);
        engine->LayoutScene(true);
        EXPECT_EQ(IdOf(engine->GetMainUser().Get()), "pa");
    }
    ReleaseTestThreadContext();
}

} // namespace c3d_full_render_eng_tests
