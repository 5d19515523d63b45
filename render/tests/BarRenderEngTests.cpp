// The side-bar engines' layout, on the Direct3D and the 2D engine alike: the layout mode, gap and
// column chosen for the bar's height, where participant tiles, the desktop-sharing strip and contact
// status tiles land, the phone strip's 41 pixels, a bar too narrow to lay out, and which tiles move
// and which grow in.
#include "render/BarRenderEng.h"

#include "render/BarPhoneList.h"
#include "render/BarUIObjs.h"
#include "render/BarVideoObject.h"
#include "render/RenderEffects.h"
#include "render/tests/TileEngineSupport.h"
#include "platform/ui/FrameSlot.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

namespace bar_render_eng_tests {

namespace {

using namespace render_test;

CObjPtr<CVCUser> Sharer(const char16_t* id, DWORD rid, bool self)
{
    CObjPtr<CVCUser> user = Participant(id, rid, self);
    user->m_Status.SetSharingFlags(1);
    return user;
}

RECT Bounds(IRenderObj* object) { return object->GetPlacement()->Bounds(); }

// Where an object's running effect takes it, and whether it grows in ("show") or slides ("move").
std::string EffectOf(IRenderObj* object)
{
    auto* effect = dynamic_cast<CImpl2DMoveEffectBase*>(object->GetEffect());
    if (!effect)
        return "none";
    const RECT r = effect->GetDestination().Bounds();
    const char* kind = dynamic_cast<CImpl2DShowEffect*>(object->GetEffect()) ? "show" : "move";
    return std::string(kind) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom);
}

std::string Rect(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Where an object is going: its effect's destination, else where it stands.
std::string Destination(IRenderObj* object)
{
    auto* effect = dynamic_cast<CImpl2DMoveEffectBase*>(object->GetEffect());
    return Rect(effect ? effect->GetDestination().Bounds() : Bounds(object));
}

template <class Engine>
class BarLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        Reset();
    }
    void TearDown() override
    {
        if (window) {
            engine->Shutdown();
            win::ui::ForgetFrameSlot(window);
            win::DestroyWindowId(window);
        }
        engine->RemoveAllChildren();
        engine = nullptr;
        users.clear();
        ReleaseTestThreadContext();
    }
    // A new engine with its layers and no participants.
    void Reset()
    {
        if (engine) {
            if (window)
                engine->Shutdown();
            engine->RemoveAllChildren();
        }
        engine = new Engine;
        users.clear();
        ASSERT_TRUE(engine->CreateLayers());
        if (window)
            Attach();
    }
    // The engine attached to a window of its own and running (a paused engine ends every effect at
    // once); its render ticks are never run here.
    void Run()
    {
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        win::ui::SetRenderClientSize(window, SIZE{160, 400});
        Attach();
    }
    void Attach()
    {
        ASSERT_TRUE(engine->Init(window, nullptr, false));
        engine->SetSize(160, 400, false);
        engine->Pause(false);
        ASSERT_FALSE(engine->IsPaused());
    }
    // A participant's tile joins its group as the group adds it (the own one first), not yet laid out;
    // telephone participants go to the phone strip.
    void Up(CObjPtr<CVCUser> user)
    {
        users.push_back(user);
        const bool phone = user->m_Status.IsTelephone() != 0;
        auto* group = dynamic_cast<CImplUsersGroupBase*>(phone ? engine->GetPhoneGroup() : engine->GetVideoGroup());
        ComPtr<IVCRenderObj> tile = phone ? engine->CreatePhoneObject(user.Get()) : engine->CreateVideoObject(user.Get());
        group->AddUserObject(user->m_bSelf ? 0 : group->GetChildCount(), tile.Get());
    }
    // Every running effect run to its end and dropped.
    void Settle()
    {
        engine->Animate(nullptr, 1.0f);
        engine->Animate(nullptr, 0.0f);
    }
    void Up(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::u16string id = u"p" + std::u16string(1, char16_t(u'0' + users.size()));
            Up(Participant(id.c_str(), 100 + static_cast<DWORD>(users.size())));
        }
    }
    // The calling status to a contact (or a telephone participant).
    ComPtr<IRenderObj> Calling(int type = IUIObj::uiMyCall, bool telephone = false)
    {
        CObjPtr<CVCUser> callee = Participant(telephone ? u"+15550100" : u"callee", 900, false, telephone);
        users.push_back(callee);
        return engine->AddUI(UIRecord{users.front(), callee, type, -1.0f});
    }
    IRenderObj* Tile(int index) { return engine->GetVideoGroup()->GetChild(index).Get(); }
    void Layout(int cx, int cy, bool instant = true)
    {
        engine->SetSize(cx, cy, false);
        engine->LayoutScene(instant);
    }

    ComPtr<Engine> engine;
    std::vector<CObjPtr<CVCUser>> users;
    HWND window = nullptr;
};

using Engines = testing::Types<CImplBar3DRenderEng, CImplBarRenderEng>;
TYPED_TEST_SUITE(BarLayoutTest, Engines);

TYPED_TEST(BarLayoutTest, TheEngineIsTheBarOfItsDevice)
{
    IRenderEngine* engine = this->engine.Get();
    EXPECT_EQ(this->engine->GetEngineType(), kEngineBar);
    constexpr bool direct3D = std::is_same_v<TypeParam, CImplBar3DRenderEng>;
    EXPECT_EQ(static_cast<bool>(QueryRenderInterface<I3DRenderEngine>(engine)), direct3D);
    EXPECT_TRUE(QueryRenderInterface<IVCRenEng>(engine));
    ASSERT_EQ(engine->GetChildCount(), 3);
    EXPECT_EQ(engine->GetChild(0).Get(), static_cast<IRenderObj*>(this->engine->GetVideoGroup()));
    EXPECT_EQ(engine->GetChild(1)->GetName(), u"Phone List");
    EXPECT_EQ(engine->GetChild(2)->GetName(), u"UI");
    if constexpr (direct3D)
        EXPECT_TRUE(dynamic_cast<CImplBar3DPhoneList*>(engine->GetChild(1).Get()));
    else
        EXPECT_TRUE(dynamic_cast<CImplBarPhoneList*>(engine->GetChild(1).Get()));
    // The phone list's group is the engine's phone group.
    auto* list = dynamic_cast<CImplBarPhoneListBase*>(engine->GetChild(1).Get());
    EXPECT_EQ(this->engine->GetPhoneGroup(), static_cast<IVCRenEng::IUsersGroup*>(list->GetPhoneGroup().Get()));

    // The statuses the bar shows, with the device's class; no other.
    CObjPtr<CVCUser> a = Participant(u"a", 1), b = Participant(u"b", 2);
    for (int type = -1; type <= 27; ++type) {
        ComPtr<IUIObj> ui = this->engine->CreateUIObj(UIRecord{a, b, type, -1.0f});
        const bool shown = type == 0 || type == 2 || type == 5 || type == 9 || type == 10;
        ASSERT_EQ(static_cast<bool>(ui), shown) << type;
        if (!ui)
            continue;
        if constexpr (direct3D)
            EXPECT_TRUE(dynamic_cast<CImpl3DBarUIObj*>(ui.Get())) << type;
        else
            EXPECT_TRUE(dynamic_cast<CImplBarUIObj*>(ui.Get())) << type;
    }
    ComPtr<IVCRenderObj> tile = this->engine->CreateVideoObject(a.Get());
    if constexpr (direct3D)
        EXPECT_TRUE(dynamic_cast<CImplBar3DVideoObject*>(tile.Get()));
    else
        EXPECT_TRUE(dynamic_cast<CImplBarVideoObject*>(tile.Get()));
    EXPECT_TRUE(QueryRenderInterface<IPhoneObj>(tile.Get()));
}

// The mode, gap and column for a bar of (cx, cy) with n participants: mode 2 while 120 k fits, mode 1
// while 79 k is strictly less, else two columns of small tiles.
TYPED_TEST(BarLayoutTest, TheModeGapAndColumnFollowTheHeight)
{
    struct Case {
        int participants, cx, cy;
        int mode;
        bool shown;
        int tileLeft, rowGap;
        const char* first; // the first tile's placement, "" for none
    };
    const Case cases[] = {
        {0, 160, 300, 2, true, 7, 0, ""},                  // nobody: k = 0
        {1, 160, 400, 2, true, 7, 15, "7,15,153,135"},    // gap 280, capped at 15
        {1, 160, 130, 2, true, 7, 10, "7,10,153,130"},    // gap 10
        {1, 120, 300, 2, true, 0, 15, "0,15,146,135"},    // narrower than the tile: left at 0
        {2, 160, 240, 2, true, 7, 0, "7,0,153,120"},      // 120 k = H
        {2, 160, 239, 1, true, 32, 12, "32,12,128,91"},   // just below: mode 1, gap (239 - 158) / 2
        {3, 160, 237, 0, true, 5, 5, "5,5,79,66"},        // 79 k = H: mode 0, not 1
        {3, 160, 238, 1, true, 32, 0, "32,0,128,79"},     // 79 k < H: mode 1, gap 1 / 3 = 0
        {5, 160, 100, 0, false, 5, 5, "5,5,79,66"},       // three small rows do not fit
    };
    for (const Case& c : cases) {
        this->Reset();
        this->Up(c.participants);
        this->Layout(c.cx, c.cy);
        SCOPED_TRACE(std::to_string(c.participants) + " in " + std::to_string(c.cx) + "x" + std::to_string(c.cy));
        EXPECT_EQ(this->engine->GetLayoutMode(), c.mode);
        EXPECT_EQ(this->engine->IsShown(), c.shown);
        EXPECT_EQ(this->engine->GetTileLeft(), c.tileLeft);
        EXPECT_EQ(this->engine->GetRowGap(), c.rowGap);
        EXPECT_EQ(this->engine->GetUserCount(), c.participants);
        if (*c.first) {
            EXPECT_EQ(Rect(Bounds(this->Tile(0))), c.first);
            EXPECT_EQ(QueryRenderInterface<IPhoneObj>(this->Tile(0))->GetSizeMode(), c.mode);
        }
    }
}

TYPED_TEST(BarLayoutTest, SmallTilesGoTwoToARowAndAnOddLastOneIsCentredWithoutStatusTiles)
{
    this->Run();
    this->Up(3);
    this->Layout(160, 200);
    ASSERT_EQ(this->engine->GetLayoutMode(), 0);
    EXPECT_EQ(Rect(Bounds(this->Tile(0))), "5,5,79,66");
    EXPECT_EQ(Rect(Bounds(this->Tile(1))), "81,5,155,66");
    EXPECT_EQ(Rect(Bounds(this->Tile(2))), "43,71,117,132") << "(160 - 74) / 2";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(this->engine->GetVideoGroup()->GetChild(i)->GetEffect(), nullptr) << "instant: no effect";

    // A status tile to a contact: the third participant stays in the left column, the status takes
    // the right one of the same row (index N + i = 3, odd), and grows in there.
    ComPtr<IRenderObj> calling = this->Calling();
    this->Layout(160, 200);
    ASSERT_EQ(this->engine->GetLayoutMode(), 0);
    EXPECT_EQ(Rect(Bounds(this->Tile(2))), "5,71,79,132");
    EXPECT_EQ(EffectOf(calling.Get()), "show 81,71,155,132");

    // Four participants and the status: the status is the odd fifth cell, centred in its row.
    this->Up(1);
    this->Layout(160, 250);
    ASSERT_EQ(this->engine->GetLayoutMode(), 0);
    EXPECT_EQ(Rect(Bounds(this->Tile(3))), "81,71,155,132") << "an even count is not centred";
    EXPECT_EQ(Destination(calling.Get()), "43,137,117,198");
}

TYPED_TEST(BarLayoutTest, TheLocalSharerTakesAFullWidthStripAtTheTop)
{
    this->Run();
    this->Up(Participant(u"r", 2));
    this->Up(Sharer(u"me", 1, true));
    this->Layout(160, 400, false);
    EXPECT_EQ(this->engine->GetLocalSharerCount(), 1);
    EXPECT_EQ(this->engine->GetUserCount(), 1);
    EXPECT_EQ(this->engine->GetLayoutMode(), 2);
    // The own tile comes first in the group; it is placed at once, the other grows in below it.
    IRenderObj* strip = this->Tile(0);
    EXPECT_EQ(Rect(Bounds(strip)), "0,0,160,62");
    EXPECT_EQ(strip->GetEffect(), nullptr);
    EXPECT_EQ(EffectOf(this->Tile(1)), "show 7,92,153,212") << "15 + 15 + 62";
    // 62 pixels less for the rows: three participants fit mode 2 only without the strip.
    this->Up(2);
    this->Layout(160, 62 + 360);
    EXPECT_EQ(this->engine->GetLayoutMode(), 2);
    this->Layout(160, 62 + 359);
    EXPECT_EQ(this->engine->GetLayoutMode(), 1);

    // A remote sharer counts as a row of its own and is not a strip.
    this->Reset();
    this->Up(Sharer(u"s", 3, false));
    this->Layout(160, 300);
    EXPECT_EQ(this->engine->GetRemoteSharerCount(), 1);
    EXPECT_EQ(Rect(Bounds(this->Tile(0))), "7,15,153,135");
}

TYPED_TEST(BarLayoutTest, ThePhoneStripTakesItsPixelsOnlyWhileThePhonesBarIsEnabled)
{
    this->Up(1);
    this->Layout(160, 150);
    EXPECT_EQ(this->engine->GetLayoutMode(), 2) << "no telephone participant: 150 for the rows";
    this->Up(Participant(u"tel", 50, false, true));
    ASSERT_EQ(this->engine->GetPhoneGroup()->CountUsers(), 1);
    this->Layout(160, 150);
    EXPECT_EQ(this->engine->GetLayoutMode(), 1) << "109 left";
    this->engine->SetPhonesBarEnabled(false);
    this->Layout(160, 150);
    EXPECT_EQ(this->engine->GetLayoutMode(), 2);

    // A call to a telephone number in progress takes the strip as well.
    this->Reset();
    this->Up(1);
    this->Calling(IUIObj::uiMyCallPhone, true);
    this->Layout(160, 150);
    EXPECT_EQ(this->engine->GetLayoutMode(), 1);
}

TYPED_TEST(BarLayoutTest, ABarTooNarrowForTwoColumnsMovesNothing)
{
    this->Up(3);
    this->Layout(140, 200);
    EXPECT_EQ(this->engine->GetLayoutMode(), 0);
    EXPECT_EQ(this->engine->GetTileLeft(), -5) << "not clamped in mode 0";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Rect(Bounds(this->Tile(i))), "0,0,0,0") << i;
        EXPECT_EQ(QueryRenderInterface<IPhoneObj>(this->Tile(i))->GetSizeMode(), 2) << "nor resized";
    }
}

TYPED_TEST(BarLayoutTest, NewTilesGrowInPlacedOnesSlideAndInstantOnesJump)
{
    this->Run();
    this->Up(1);
    this->Layout(160, 400, false);
    EXPECT_EQ(EffectOf(this->Tile(0)), "show 7,15,153,135");
    this->Settle();
    EXPECT_EQ(Rect(Bounds(this->Tile(0))), "7,15,153,135");
    EXPECT_EQ(EffectOf(this->Tile(0)), "none");

    this->Up(1);
    this->Layout(160, 400, false);
    EXPECT_EQ(EffectOf(this->Tile(0)), "move 7,15,153,135");
    EXPECT_EQ(EffectOf(this->Tile(1)), "show 7,150,153,270");
    this->Layout(160, 400, true);
    EXPECT_EQ(EffectOf(this->Tile(1)), "none");
    EXPECT_EQ(Rect(Bounds(this->Tile(1))), "7,150,153,270");
}

// A contact's status tile that has to move: the Direct3D bar slides it, the 2D bar grows it in anew.
TYPED_TEST(BarLayoutTest, AMovedStatusTileSlidesOnDirect3DAndGrowsAnewIn2D)
{
    this->Run();
    this->Up(1);
    ComPtr<IRenderObj> calling = this->Calling();
    this->Layout(160, 400);
    EXPECT_EQ(EffectOf(calling.Get()), "show 7,150,153,270") << "after the participant: 15 + 120 + 15";
    this->Settle();
    ASSERT_EQ(Rect(Bounds(calling.Get())), "7,150,153,270");
    this->Layout(160, 400);
    EXPECT_EQ(EffectOf(calling.Get()), "none") << "in place: nothing starts";

    this->Up(1);
    this->Layout(160, 400);
    const bool direct3D = std::is_same_v<TypeParam, CImplBar3DRenderEng>;
    EXPECT_EQ(EffectOf(calling.Get()), std::string(direct3D ? "move" : "show") + " 7,279,153,399")
        << "the gap is (400 - 360) / 3 now";

    // A status to a telephone number is not placed in the grid but over the phone strip.
    ComPtr<IRenderObj> phone = this->Calling(IUIObj::uiMyCallPhone, true);
    this->Layout(160, 400);
    IRenderObj* list = this->engine->FindChild(u"Phone List").Get();
    EXPECT_EQ(phone->GetEffect(), nullptr);
    EXPECT_EQ(*phone->GetPlacement(), ObjPlacement::FromRect(list->GetPlacement()->pt[0], list->GetPlacement()->pt[1], 158, 41));
}

} // namespace

} // namespace bar_render_eng_tests
