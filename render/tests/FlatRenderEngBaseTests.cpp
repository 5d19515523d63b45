// The 2D engine bases on a real 2D device: a test engine on the test thread with a virtual clock draws
// into a window id whose last-frame slot the tests probe pixel by pixel (the background clear and a
// placed tile), loses and re-creates its device, waits for its size after a resize and takes
// snapshots; its factories, interface lookup and start are checked beside.
#include "render/FlatRenderEngBase.h"

#include "model/BitmapCore.h"
#include "render/FlatVideoObject.h"
#include "render/PhoneObjectBase.h"
#include "render/UIObjs.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/FlatEngineSupport.h"
#include "render/tests/TileEngineSupport.h"

#include <gtest/gtest.h>

namespace flat_render_eng_base_tests {

namespace {

using namespace render_test;

using FlatEngineTest = C3DEngineFixture<FlatTestEngine>;

constexpr COLORREF kBackground = RGB(90, 110, 140);
const QRgb kBackgroundRgb = qRgb(90, 110, 140);

// A tile at (40, 30), 100 x 80, drawn into a running engine, and the frames the window is given.
class FlatEngineFrames : public FlatEngineTest {
protected:
    void SetUp() override
    {
        FlatEngineTest::SetUp();
        win::ui::SetFramePresentedHandler(window, [this] { ++presented; });
        Start(kBackground);
        tile = new PaintedTile(u"tile", qRgb(200, 30, 40));
        engine->AddChild(tile.Get());
        tile->Place(ObjPlacement::FromRect(40, 30, 100, 80));
        engine->SetDirty(true);
    }
    void TearDown() override
    {
        win::ui::SetFramePresentedHandler(window, nullptr);
        tile = nullptr;
        FlatEngineTest::TearDown();
    }
    // The background at the corners and around the tile, the tile's colour at its corners.
    void ExpectPicture(const QImage& frame, QRgb tileColor, const std::string& name, int width = kWidth,
                       int height = kHeight)
    {
        ASSERT_EQ(frame.size(), QSize(width, height)) << name;
        ExpectProbe(frame, 0, 0, kBackgroundRgb, name);
        ExpectProbe(frame, width - 1, height - 1, kBackgroundRgb, name);
        ExpectProbe(frame, 39, 29, kBackgroundRgb, name);
        ExpectProbe(frame, 140, 110, kBackgroundRgb, name);
        ExpectProbe(frame, 40, 30, tileColor, name);
        ExpectProbe(frame, 139, 109, tileColor, name);
    }

    int presented = 0;
    ComPtr<PaintedTile> tile;
};

TEST_F(FlatEngineFrames, ADirtyTickClearsWithTheBackgroundAndPresentsTheTreeIntoTheWindow)
{
    Tick();
    EXPECT_EQ(presented, 1);
    ExpectPicture(Frame(), qRgb(200, 30, 40), "flat_first_frame");
    Tick();
    EXPECT_EQ(presented, 1) << "an idle engine draws nothing";
    EXPECT_EQ(tile->draws, 1);
}

TEST_F(FlatEngineFrames, AMissingBackBufferSkipsTheTickAndTheNextTickMakesTheDeviceAnew)
{
    Tick();
    ASSERT_EQ(presented, 1);
    // The device loses its back buffer (it could not be made again for the window).
    ComPtr<IDevice> before(engine->GetDevice());
    EXPECT_FALSE(before->Create(window, 0, 0));
    tile->color = qRgb(0, 200, 0);
    engine->SetDirty(true);
    Tick();
    EXPECT_EQ(presented, 1) << "nothing drawn or presented without a back buffer";
    EXPECT_EQ(tile->draws, 1);
    EXPECT_TRUE(engine->IsDeviceLost());

    const int deletes = tile->deletes;
    Tick();
    EXPECT_NE(engine->GetDevice(), before.Get()) << "a new device";
    EXPECT_FALSE(engine->IsDeviceLost());
    EXPECT_GT(tile->deletes, deletes) << "the tree let go of the old device's resources";
    EXPECT_EQ(presented, 1) << "the recovery skips its frame";
    Tick();
    EXPECT_EQ(presented, 2);
    ExpectPicture(Frame(), qRgb(0, 200, 0), "flat_after_recovery");

    // A size no back buffer can be made for: the recovery fails and is tried again on every tick
    // that has something to draw.
    engine->SetSize(0, 0, false);
    EXPECT_TRUE(engine->IsDeviceLost());
    for (int i = 0; i < 3; ++i) {
        engine->SetDirty(true);
        Tick();
        EXPECT_TRUE(engine->IsDeviceLost()) << i;
    }
    EXPECT_EQ(presented, 2);
    engine->SetSize(kWidth, kHeight, false);
    Tick();
    Tick();
    EXPECT_FALSE(engine->IsDeviceLost());
    EXPECT_EQ(presented, 3);
    ExpectPicture(Frame(), qRgb(0, 200, 0), "flat_after_failed_recovery");

    // An engine without a device has nothing to recover.
    ComPtr<FlatTestEngine> idle(new FlatTestEngine);
    idle->SetDeviceLost(true);
    EXPECT_TRUE(idle->OnDeviceLost());
    EXPECT_FALSE(idle->IsDeviceLost());
}

// A device loss whose recovery raises at every tick leaves the engine lost and one line in the log,
// naming the engine, the step and the error; once the device can be made again the engine draws.
TEST_F(FlatEngineFrames, ARecoveryThatRaisesIsLoggedOnceAndTriedAgainAtEveryTick)
{
    Tick();
    ASSERT_EQ(presented, 1);
    ComPtr<IDevice> device(engine->GetDevice());
    EXPECT_FALSE(device->Create(window, 0, 0)) << "the device loses its back buffer";
    engine->throwInEnvironment = true;
    for (int i = 0; i < 1000; ++i) {
        engine->SetDirty(true);
        Tick();
    }
    EXPECT_TRUE(engine->IsDeviceLost());
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(LoggedFailures(),
              (std::vector<std::u16string>{
                  u"RE: render_test::FlatTestEngine: OnDeviceLost failed: the back buffer cannot be made"}));
    engine->throwInEnvironment = false;
    Tick();
    Tick();
    EXPECT_FALSE(engine->IsDeviceLost());
    EXPECT_EQ(presented, 2);
}

TEST_F(FlatEngineFrames, AResizedWindowGetsNoPresentUntilTheEngineHasItsSize)
{
    Tick();
    ASSERT_EQ(presented, 1);
    win::ui::SetRenderClientSize(window, SIZE{400, 300});
    tile->color = qRgb(0, 0, 220);
    engine->SetDirty(true);
    Tick();
    Tick();
    EXPECT_EQ(presented, 1) << "the window has another size than the engine";
    EXPECT_TRUE(tile->IsDirty()) << "the whole tree is to be drawn again";
    engine->SetSize(400, 300, false);
    Tick();
    EXPECT_EQ(presented, 2);
    ExpectPicture(Frame(), qRgb(0, 0, 220), "flat_resized", 400, 300);
}

TEST_F(FlatEngineFrames, ASnapshotRedrawsEverythingAndReplacesThePictureOnlyWhenDrawingSucceeded)
{
    Tick();
    ASSERT_EQ(presented, 1);
    // Nothing is dirty: the snapshot draws the whole tree anew, without presenting it.
    tile->color = qRgb(0, 200, 0);
    BitmapCore shot;
    engine->GetSnapShot(shot);
    EXPECT_EQ(presented, 1);
    ExpectPicture(shot.GetImage(), qRgb(0, 200, 0), "flat_snapshot");

    // A draw that fails, a lost back buffer and a paused engine without device leave the picture.
    tile->color = qRgb(0, 0, 220);
    engine->failRender = true;
    engine->GetSnapShot(shot);
    engine->failRender = false;
    ExpectPicture(shot.GetImage(), qRgb(0, 200, 0), "flat_snapshot_failed_draw");
    EXPECT_FALSE(engine->GetDevice()->Create(window, 0, 0));
    engine->GetSnapShot(shot);
    ExpectPicture(shot.GetImage(), qRgb(0, 200, 0), "flat_snapshot_no_back_buffer");
    engine->Pause(true);
    EXPECT_EQ(engine->GetDevice(), nullptr);
    engine->GetSnapShot(shot);
    ExpectPicture(shot.GetImage(), qRgb(0, 200, 0), "flat_snapshot_paused");
    EXPECT_EQ(presented, 1);
}

TEST_F(FlatEngineFrames, ShutdownStopsTheTimerAndLetsGoOfResourcesLayersChildrenAndDevice)
{
    Tick();
    ASSERT_TRUE(engine->IsTimerArmed());
    const int deletes = tile->deletes;
    engine->Shutdown();
    EXPECT_FALSE(engine->IsTimerArmed());
    EXPECT_GT(tile->deletes, deletes);
    EXPECT_EQ(engine->GetDevice(), nullptr);
    EXPECT_EQ(engine->GetChildCount(), 0);
    EXPECT_EQ(engine->GetVideoGroup(), nullptr);
    EXPECT_EQ(engine->GetPhoneGroup(), nullptr);
    EXPECT_EQ(engine->GetUILayer(), nullptr);
    Tick();
    EXPECT_EQ(presented, 1);
}

TEST_F(FlatEngineTest, InitBuildsTheLayersFirstAndAFailureLeavesTheCallStateAlone)
{
    CObjPtr<CVCUser> a = Participant(u"a", 2);
    CObjPtr<CVideoCallState> state(new CVideoCallState);
    state->m_renderMode = 3;
    state->m_featured = a;
    state->m_participants.push_back(a);

    ComPtr<FlatTestEngine> failing(new FlatTestEngine);
    failing->failLayers = true;
    EXPECT_FALSE(failing->Init(window, state, true));
    EXPECT_EQ(failing->layersMade.load(), 1);
    EXPECT_EQ(failing->GetWindow(), nullptr);
    EXPECT_EQ(failing->GetRenderMode(), 0);
    EXPECT_FALSE(failing->GetMainUser());
    EXPECT_EQ(state->m_participants.size(), 1u);
    EXPECT_EQ(state->m_featured.Get(), a.Get());

    // A working engine takes the state over, its tiles from the maker slot with the background colour.
    std::vector<std::string> made;
    SetFlatVideoObjectMaker([&](const std::u16string& name, CVCUser* user, COLORREF background) {
        made.push_back(std::string(name.begin(), name.end()) + "|" +
                       std::string(user->GetId().begin(), user->GetId().end()) + "|" + std::to_string(background));
        return ComPtr<IVCRenderObj>(new TestVideoTile(user));
    });
    std::shared_ptr<void> restore(nullptr, [](void*) { SetFlatVideoObjectMaker(nullptr); });
    engine->SetBackgroundColor(RGB(5, 6, 7));
    EXPECT_TRUE(engine->Init(window, state, false));
    EXPECT_EQ(engine->layersMade.load(), 1);
    EXPECT_EQ(engine->GetWindow(), window);
    EXPECT_EQ(engine->GetRenderMode(), 3);
    EXPECT_EQ(engine->GetMainUser().Get(), a.Get());
    EXPECT_TRUE(engine->IsFlatLayout());
    EXPECT_EQ(made, (std::vector<std::string>{"|a|" + std::to_string(RGB(5, 6, 7))}));
    EXPECT_EQ(TileEngine::Ids(engine->GetVideoGroup()), "a");
    // The UI layer is the last child.
    ASSERT_GT(engine->GetChildCount(), 0);
    EXPECT_EQ(engine->GetChild(engine->GetChildCount() - 1).Get(), engine->GetUILayer());
}

TEST(FlatEngineBases, GridStartInterfacesAndFactories)
{
    ComPtr<FlatTestEngine> engine(new FlatTestEngine);
    EXPECT_EQ(engine->GetScale(), 1.0f);
    EXPECT_EQ(engine->GetGridLeft(), 0);
    EXPECT_EQ(engine->GetGridTop(), 0);
    EXPECT_EQ(engine->GetTileWidth(), 356);
    EXPECT_EQ(engine->GetTileHeight(), 292);

    const struct {
        IID iid;
        void* want;
        const char* name;
    } lookups[] = {
        {IUnknown::kIID, static_cast<IRenderObj*>(engine.Get()), "IUnknown"},
        {IRenderObj::kIID, static_cast<IRenderObj*>(engine.Get()), "IRenderObj"},
        {IVCRenEng::kIID, static_cast<IVCRenEng*>(engine.Get()), "IVCRenEng"},
        {IRenderEngine::kIID, static_cast<IRenderEngine*>(engine.Get()), "IRenderEngine"},
        {I3DRenderEngine::kIID, nullptr, "I3DRenderEngine"},
        {IUIObj::kIID, nullptr, "IUIObj"},
        {IVCRenEng::IUsersGroup::kIID, nullptr, "IUsersGroup"},
    };
    int sentinel = 0;
    for (const auto& l : lookups) {
        void* out = &sentinel;
        const HRESULT hr = engine->QueryInterface(l.iid, &out);
        EXPECT_EQ(out, l.want) << l.name;
        if (!l.want) {
            EXPECT_EQ(hr, E_NOINTERFACE) << l.name;
            continue;
        }
        EXPECT_EQ(hr, S_OK) << l.name;
        EXPECT_EQ(engine->AddRef(), 3u) << l.name << ": the answer holds a reference";
        engine->Release();
        engine->Release();
    }

    // Messages: none for the recording notes, the 2D message for any other type.
    for (int32_t type : {int32_t(IUIObj::uiRecordingNote), int32_t(IUIObj::uiRecordingNoteOther)})
        EXPECT_FALSE(engine->CreateUIObj(UIRecord{nullptr, nullptr, type, 0})) << type;
    for (int32_t type : {int32_t(IUIObj::uiWaitForConnect), int32_t(2)}) {
        ComPtr<IUIObj> message = engine->CreateUIObj(UIRecord{nullptr, nullptr, type, 0});
        EXPECT_NE(dynamic_cast<CImplFlatUIObj*>(message.Get()), nullptr) << type;
        EXPECT_EQ(message ? message->GetType() : -1, type);
    }

    // Phone tiles are the 2D ones, set up for their participant: the own one shows video.
    engine->SetBackgroundColor(RGB(9, 8, 7));
    for (bool self : {true, false}) {
        CObjPtr<CVCUser> user = Participant(u"p", 3, self);
        ComPtr<IVCRenderObj> phone = engine->CreatePhoneObject(user.Get());
        ASSERT_NE(dynamic_cast<CImplFlatPhoneObject*>(phone.Get()), nullptr);
        EXPECT_EQ(phone->GetUser().Get(), user.Get());
        EXPECT_EQ(phone->GetVideoFlag(), self);
    }
    // Without a maker of its own the slot makes the grid's flat tile in the engine's colour.
    CObjPtr<CVCUser> user = Participant(u"v", 4);
    ComPtr<IVCRenderObj> tile = engine->CreateVideoObject(user.Get());
    auto* flat = dynamic_cast<CImplFlatVideoObject*>(tile.Get());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->GetUser().Get(), user.Get());
    EXPECT_EQ(flat->GetBackground(), RGB(9, 8, 7));
}

} // namespace

} // namespace flat_render_eng_base_tests
