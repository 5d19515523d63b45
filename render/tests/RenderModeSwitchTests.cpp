// The render-mode switch on the real manager and "RenderMgr" worker, reports read by a headless GUI
// loop: the 3D room on llvmpipe, the flat fall-back when GL is missing (a test flat engine through its
// maker slot), the keep path with its recorded participant key, and the windows' attach-with-fall-back.
#include "render/RenderModeSwitch.h"

#include "platform/gfx/D3D9.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/ui/Window.h"
#include "render/C3DImages.h"
#include "render/C3DRenderEngine.h"
#include "render/RenderMgrImpl.h"
#include "render/VCallRenderHost.h"
#include "render/tests/CallWindowSupport.h"
#include "render/tests/FlatEngineSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "runtime/SysUtils.h"
#include "services/GuiTaskQueue.h"
#include "vcall/RecWriteLock.h"

#include <gtest/gtest.h>

#include <QImage>

namespace render_mode_switch_tests {

using namespace RenderEngine;
using namespace render_test;

namespace {

class ModeSwitchTest : public testing::Test, protected CallWindowEnv {
protected:
    void SetUp() override
    {
        Open(SIZE{320, 240});
        loop = std::make_unique<win::ui::HeadlessLoop>();
        queue = std::make_unique<GuiTaskQueue>(*loop);
        sink = new JournalEvents(reports);
        mgr->SetRenderEvents(sink.Get());
        SetEngineMaker(EngineKind::Flat, [this] {
            ComPtr<FlatTestEngine> made(new FlatTestEngine);
            ++flatMade;
            return ComPtr<CImplRenderEngineBase>(made.Get());
        });
    }
    void TearDown() override
    {
        OnRenderThread([&] {
            if (ComPtr<IRenderEngine> engine = mgr->GetRender(window))
                engine->Shutdown();
        });
        mgr->RemoveWindowRender(window);
        OnRenderThread();
        SetEngineMaker(EngineKind::Flat, nullptr);
        gfx::testing::GetSeam() = {};
        mgr->SetRenderEvents(nullptr);
        Close();
        queue.reset();
        loop.reset();
    }
    void OnRenderThread(const std::function<void()>& fn = [] {}) { RunOnRenderThread(impl, fn); }
    // Switches and waits for the switch and the reports it posted.
    std::vector<std::string> Switch(int32_t mode, CVCUser* user, bool flag)
    {
        mgr->SetRenderMode(window, mode, user, flag);
        // A marker posted from the render thread after the switch: everything the switch reported is before it.
        OnRenderThread([&] { impl->PostSinkCall([](RenderEvents& s) { s.CancelCallTo(u"marker", false); }); });
        loop->RunUntil([&] {
            std::lock_guard g(reports.lock);
            return !reports.lines.empty() && reports.lines.back() == "CancelCallTo marker 0";
        }, 20000);
        std::vector<std::string> got = reports.Take();
        if (!got.empty())
            got.pop_back();
        return got;
    }
    // Engines run timers of the render thread: the test's references go there.
    template <class... T>
    void Drop(ComPtr<T>&... engines)
    {
        OnRenderThread([&] { ((engines = nullptr), ...); });
    }
    ComPtr<IVCRenEng> Current() { return QueryRenderInterface<IVCRenEng>(mgr->GetRender(window).Get()); }
    // A test engine registered for the window in `mode`, running unless `paused`.
    ComPtr<RecordingVCEngine> AttachOld(int32_t mode, bool paused, bool fullScreen = false)
    {
        ComPtr<RecordingVCEngine> old(new RecordingVCEngine(&oldCalls));
        old->CreateLayers();
        EXPECT_TRUE(mgr->SetRender(old.Get(), window, true));
        OnRenderThread([&] {
            old->SetRenderMode(mode);
            old->SetFullScreen(fullScreen);
        });
        if (!paused)
            mgr->Pause(window, false);
        OnRenderThread();
        return old;
    }

    std::unique_ptr<win::ui::HeadlessLoop> loop;
    std::unique_ptr<GuiTaskQueue> queue;
    Journal reports, oldCalls;
    CObjPtr<RenderEvents> sink;
    std::atomic<int> flatMade{0};
};

CObjPtr<CVCUser> User(const char16_t* id) { return CObjPtr<CVCUser>(new CVCUser(id)); }

TEST_F(ModeSwitchTest, TheRoomIsKeptForTheSameFlagAndRebuiltForAnotherOneWithItsColourAndBackground)
{
    CObjPtr<CVCUser> a = User(u"a"), b = User(u"b");
    // The window starts on a flat test engine in mode 1 with a colour and a linked background picture.
    ComPtr<RecordingVCEngine> old = AttachOld(1, false);
    QImage picture(32, 16, QImage::Format_ARGB32);
    picture.fill(qRgb(200, 30, 40));
    BitmapCore core;
    ASSERT_TRUE(core.CreateFromImage(picture));
    OnRenderThread([&] {
        old->SetBackgroundColor(RGB(90, 110, 140));
        ComPtr<CImpl3DLinkImage> image(new CImpl3DLinkImage(u"background", u"https://example.com/"));
        image->SetImage(&core);
        old->AddChild(image.Get());
    });

    EXPECT_EQ(Switch(0, a.Get(), true), (std::vector<std::string>{"OnRenderChanged 011"}));
    ComPtr<IVCRenEng> room = Current();
    ASSERT_TRUE(room);
    EXPECT_NE(room.Get(), static_cast<IVCRenEng*>(old.Get()));
    OnRenderThread([&] {
        EXPECT_NE(dynamic_cast<CImplC3DRenderEng*>(room.Get()), nullptr);
        EXPECT_EQ(room->GetRenderMode(), 0);
        EXPECT_EQ(room->GetMainUser().Get(), a.Get());
        EXPECT_EQ(room->GetBackgroundColor(), RGB(90, 110, 140));
        EXPECT_FALSE(room->IsPaused()) << "a running old engine: the new one runs";
        ComPtr<IRenderObj> background = room->FindChild(u"background");
        ComPtr<IImage> image = QueryRenderInterface<IImage>(background.Get());
        ComPtr<ILinkObject> link = QueryRenderInterface<ILinkObject>(background.Get());
        ASSERT_TRUE(image && image->GetImage() && link);
        EXPECT_EQ(image->GetImage()->GetWidth(), 32u);
        EXPECT_EQ(link->GetLink(), u"https://example.com/");
        EXPECT_EQ(room->GetClientRect().right, 320);
    });
    EXPECT_EQ(impl->GetStoredRenderMode(), 0);
    EXPECT_EQ(impl->GetFeaturedUser().Get(), a.Get());

    // Same mode and flag: kept, only the featured participant changes; no report.
    EXPECT_TRUE(Switch(0, b.Get(), true).empty());
    EXPECT_EQ(Current().Get(), room.Get());
    OnRenderThread([&] { EXPECT_EQ(room->GetMainUser().Get(), b.Get()); });

    // Another flag: a new room.
    EXPECT_EQ(Switch(0, b.Get(), false), (std::vector<std::string>{"OnRenderChanged 010"}));
    EXPECT_NE(Current().Get(), room.Get());
    EXPECT_FALSE(impl->GetWindowFlag());
    EXPECT_EQ(flatMade.load(), 0);
    Drop(old, room);
}

TEST_F(ModeSwitchTest, TableOfSwitchesWithoutGL)
{
    gfx::testing::GetSeam().noContext = true;
    CObjPtr<CVCUser> a = User(u"a"), b = User(u"b");
    ComPtr<RecordingVCEngine> old = AttachOld(3, true);
    OnRenderThread([&] { old->SetBackgroundColor(RGB(1, 2, 3)); });

    // Mode 2 on an engine of mode 3: nothing made, the engine stays.
    EXPECT_EQ(Switch(2, a.Get(), true), (std::vector<std::string>{"OnRenderChanged 201"}));
    EXPECT_EQ(Current().Get(), static_cast<IVCRenEng*>(old.Get()));
    EXPECT_EQ(impl->GetStoredRenderMode(), 2);

    // Mode 7 and a negative mode: stored, nothing else.
    EXPECT_TRUE(Switch(7, b.Get(), true).empty());
    EXPECT_EQ(impl->GetStoredRenderMode(), 7);
    EXPECT_EQ(impl->GetFeaturedUser().Get(), b.Get());
    EXPECT_TRUE(Switch(-1, a.Get(), true).empty());
    EXPECT_EQ(impl->GetStoredRenderMode(), -1);
    EXPECT_EQ(Current().Get(), static_cast<IVCRenEng*>(old.Get()));

    // Mode 4 without a full-screen engine: created false, and mode, flag and participant untouched.
    EXPECT_EQ(Switch(4, b.Get(), false), (std::vector<std::string>{"OnRenderChanged 400"}));
    EXPECT_EQ(impl->GetStoredRenderMode(), -1);
    EXPECT_TRUE(impl->GetWindowFlag());
    EXPECT_EQ(impl->GetFeaturedUser().Get(), a.Get());

    // Mode 0 without GL: the flat engine, reported with the flag false; a paused old engine leaves it paused.
    EXPECT_EQ(Switch(0, b.Get(), true), (std::vector<std::string>{"OnRenderChanged 010"}));
    EXPECT_EQ(flatMade.load(), 1);
    EXPECT_FALSE(impl->GetWindowFlag());
    ComPtr<IVCRenEng> flat = Current();
    ASSERT_TRUE(flat);
    OnRenderThread([&] {
        EXPECT_NE(dynamic_cast<FlatTestEngine*>(flat.Get()), nullptr);
        EXPECT_TRUE(flat->IsPaused());
        EXPECT_EQ(flat->GetBackgroundColor(), RGB(1, 2, 3));
        EXPECT_EQ(flat->GetMainUser().Get(), b.Get());
        EXPECT_EQ(flat->GetSize().cx, 320);
        EXPECT_EQ(flat->GetSize().cy, 240);
        EXPECT_EQ(flat->GetDevice(), nullptr) << "never resumed, so no device";
    });

    // Both engines failing: created false, the flat engine stays registered.
    SetEngineMaker(EngineKind::Flat, [] {
        ComPtr<FlatTestEngine> made(new FlatTestEngine);
        made->failLayers = true;
        return ComPtr<CImplRenderEngineBase>(made.Get());
    });
    EXPECT_EQ(Switch(0, a.Get(), true), (std::vector<std::string>{"OnRenderChanged 000"}));
    EXPECT_EQ(Current().Get(), flat.Get());
    Drop(old, flat);
}

TEST_F(ModeSwitchTest, ADeviceThatCannotBeMadeGivesARunningFlatEngineThatClearsWithTheOldColour)
{
    // Direct3D is there, but no device can be made for the window.
    gfx::testing::GetSeam().createDevice = D3DERR_OUTOFVIDEOMEMORY;
    ComPtr<RecordingVCEngine> old = AttachOld(1, false);
    OnRenderThread([&] { old->SetBackgroundColor(RGB(90, 110, 140)); });
    HANDLE presented = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    win::ui::SetFramePresentedHandler(window, [presented] { SetEvent(presented); });
    std::shared_ptr<void> restore(nullptr, [&](void*) {
        win::ui::SetFramePresentedHandler(window, nullptr);
        CloseHandle(presented);
    });

    EXPECT_EQ(Switch(0, nullptr, true), (std::vector<std::string>{"OnRenderChanged 010"}));
    EXPECT_EQ(flatMade.load(), 1);
    EXPECT_FALSE(impl->GetWindowFlag());
    ComPtr<IVCRenEng> flat = Current();
    ASSERT_TRUE(flat);
    OnRenderThread([&] {
        auto* made = dynamic_cast<FlatTestEngine*>(flat.Get());
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->IsPaused()) << "a running old engine: the flat engine runs";
        EXPECT_EQ(made->GetEngineType(), kEngine2DRoom);
    });
    // Its first tick draws the cleared back buffer into the window's last-frame slot.
    ASSERT_EQ(WaitForSingleObject(presented, 20000), WAIT_OBJECT_0);
    const QImage frame = win::ui::LastPresentedFrame(window);
    ASSERT_EQ(frame.size(), QSize(320, 240));
    for (const QPoint p : {QPoint(0, 0), QPoint(160, 120), QPoint(319, 239)})
        EXPECT_EQ(frame.pixel(p) | 0xFF000000u, qRgb(90, 110, 140)) << p.x() << "," << p.y();
    Drop(old, flat);
}

TEST_F(ModeSwitchTest, AFullScreenEngineIsKeptForEveryModeAndTheSwitchIsRecorded)
{
    MemoryRecording rec;
    rec.rid = 5;
    mgr->SetRecorderRid(5);
    IRecordingAccess* previous = SetRecordingAccess(&rec);
    std::shared_ptr<void> restore(nullptr, [&](void*) {
        SetRecordingAccess(previous);
        mgr->SetRecorderRid(-1);
    });
    CObjPtr<CVCUser> a = User(u"a");
    ComPtr<RecordingVCEngine> full = AttachOld(2, false, true);
    OnRenderThread([&] { full->SetMainUser(a.Get()); });
    for (int32_t mode = 0; mode <= 4; ++mode) {
        rec.data.bytes.clear();
        EXPECT_TRUE(Switch(mode, mode == 1 ? nullptr : a.Get(), !impl->GetWindowFlag()).empty()) << mode;
        EXPECT_EQ(Current().Get(), static_cast<IVCRenEng*>(full.Get())) << mode;
        // tick (4), type, the participant's key (0 for none).
        ASSERT_EQ(rec.data.bytes.size(), 9u) << mode;
        EXPECT_EQ(rec.data.bytes[4], 0x89);
        const DWORD key = rec.data.bytes[5] | rec.data.bytes[6] << 8 | rec.data.bytes[7] << 16 | DWORD(rec.data.bytes[8]) << 24;
        if (mode == 1)
            EXPECT_EQ(key, 0u);
        else
            EXPECT_EQ(key & 0xFFFFFF00u, 0x0A0B0C00u);
    }
    OnRenderThread([&] { EXPECT_EQ(full->GetMainUser().Get(), a.Get()) << "a full-screen engine keeps its participant"; });
    EXPECT_EQ(flatMade.load(), 0);
    Drop(full);
}

TEST_F(ModeSwitchTest, WindowsAttachTheSecondEngineOnlyWhenTheFirstCannotBeUsed)
{
    auto none = [] { return ComPtr<IUnknown>(); };
    auto failing = [] {
        ComPtr<FlatTestEngine> made(new FlatTestEngine);
        made->failLayers = true;
        return ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IRenderEngine*>(made.Get())));
    };
    auto working = [&] {
        ComPtr<FlatTestEngine> made(new FlatTestEngine);
        return ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IRenderEngine*>(made.Get())));
    };
    for (const auto& first : {std::function<ComPtr<IUnknown>()>(none), std::function<ComPtr<IUnknown>()>(failing)}) {
        ASSERT_TRUE(AttachWithFallback(*mgr, window, false, first, working));
        OnRenderThread();
        ComPtr<IRenderEngine> engine = mgr->GetRender(window);
        ASSERT_TRUE(engine);
        OnRenderThread([&] { EXPECT_FALSE(engine->IsPaused()); });
        EXPECT_FALSE(impl->GetWindowFlag());
        OnRenderThread([&] { engine->Shutdown(); });
        mgr->RemoveWindowRender(window);
        Drop(engine);
    }
    EXPECT_FALSE(AttachWithFallback(*mgr, window, false, failing, none));
    EXPECT_FALSE(mgr->GetRender(window));
}

} // namespace

} // namespace render_mode_switch_tests
