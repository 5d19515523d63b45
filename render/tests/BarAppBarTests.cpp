// The side bar as the call window's app bar makes it: attached with the fall-back from Direct3D
// (llvmpipe) to the 2D device on the real render manager, its frames read from the window's
// last-frame slot; clicks on the bar reaching the application as the manager's requests; the bar's
// pictures on both devices against kept ones.
#include "render/BarRenderEng.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/threads/Tick.h"
#include "platform/gfx/D3D9.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/HeadlessLoop.h"
#include "render/BarUIObjs.h"
#include "render/BarVideoObject.h"
#include "render/UsersGroup.h"
#include "render/tests/CallWindowSupport.h"
#include "render/tests/TileEngineSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "services/GuiTaskQueue.h"
#include "vcall/VCUser.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace bar_app_bar_tests {

namespace {

using namespace render_test;

constexpr int kBarWidth = 160;
constexpr int kTall = 300;

class AppBarTest : public testing::Test, protected CallWindowEnv {
protected:
    void SetUp() override
    {
        Open(SIZE{kBarWidth, kTall});
        presented = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        win::ui::SetFramePresentedHandler(window, [this] { SetEvent(presented); });
    }
    void TearDown() override
    {
        OnRenderThread([&] {
            if (ComPtr<IRenderEngine> engine = mgr->GetRender(window))
                engine->Shutdown();
        });
        mgr->RemoveWindowRender(window);
        OnRenderThread([&] { engine = nullptr; });
        win::ui::SetFramePresentedHandler(window, nullptr);
        CloseHandle(presented);
        gfx::testing::GetSeam() = {};
        Close();
    }
    void OnRenderThread(const std::function<void()>& fn = [] {}) { RunOnRenderThread(impl, fn); }

    // The app bar's attach; the engine it got.
    void Attach()
    {
        ASSERT_TRUE(AttachBarEngine(*mgr, window, false));
        OnRenderThread([&] { engine = QueryRenderInterface<IVCRenEng>(mgr->GetRender(window).Get()); });
        ASSERT_TRUE(engine);
    }
    // The scene laid out at once and the next frame drawn from it.
    QImage Frame()
    {
        OnRenderThread([&] {
            engine->LayoutScene(true);
            engine->SetDirtyEx(true, true);
            ResetEvent(presented);
        });
        EXPECT_EQ(WaitForSingleObject(presented, 20000), WAIT_OBJECT_0);
        OnRenderThread();
        return win::ui::LastPresentedFrame(window).convertToFormat(QImage::Format_RGB32);
    }

    HANDLE presented = nullptr;
    ComPtr<IVCRenEng> engine;
};

// The app bar gets the Direct3D bar where Direct3D works and the 2D bar where it does not; either is
// registered for the window, resumed and drawing (an empty bar: nothing but its ground).
TEST_F(AppBarTest, TheAppBarAttachesTheDirect3DBarAndFallsBackToThe2DBar)
{
    for (bool direct3D : {true, false}) {
        SCOPED_TRACE(direct3D ? "Direct3D" : "2D");
        gfx::testing::GetSeam().noContext = !direct3D;
        Attach();
        OnRenderThread([&] {
            EXPECT_EQ(dynamic_cast<CImplBar3DRenderEng*>(engine.Get()) != nullptr, direct3D);
            EXPECT_EQ(dynamic_cast<CImplBarRenderEng*>(engine.Get()) != nullptr, !direct3D);
            EXPECT_FALSE(engine->IsPaused()) << "resumed by the attach";
            EXPECT_EQ(engine->GetSize().cx, kBarWidth);
            EXPECT_EQ(engine->GetLayoutMode(), 2) << "nobody yet: large tiles";
        });
        const QImage frame = Frame();
        ASSERT_EQ(frame.size(), QSize(kBarWidth, kTall));
        EXPECT_EQ(frame.pixel(80, 150), qRgb(0, 0, 0));
        OnRenderThread([&] { engine->Shutdown(); });
        mgr->RemoveWindowRender(window);
        OnRenderThread([&] { engine = nullptr; });
    }
    gfx::testing::GetSeam() = {};
}


// ---- clicks --------------------------------------------------------------------------------------

// A 2D bar laid out and painted on the test thread; clicks go through the engine's mouse dispatch
// and the render manager's requests reach the application on the GUI loop.
TEST(AppBarClicks, TheStopSharingLinkStopsSharingAndTheCancelButtonCancelsTheCall)
{
    SysUtilsInitialize();
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    Journal reports;
    ComPtr<IRenderMgr> mgr;
    ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    CObjPtr<RenderEvents> sink(new JournalEvents(reports));
    mgr->SetRenderEvents(sink.Get());
    {
        ComPtr<CImplBarRenderEng> engine(new CImplBarRenderEng);
        ASSERT_TRUE(engine->CreateLayers());
        engine->SetSize(kBarWidth, kTall, false);
        engine->Pause(false); // a paused engine takes no mouse input
        CObjPtr<CVCUser> self = Participant(u"me", 1, true), dave = Participant(u"dave", 5);
        self->m_Status.SetSharingFlags(1);
        auto* group = dynamic_cast<CImplUsersGroupBase*>(engine->GetVideoGroup());
        ComPtr<IVCRenderObj> strip = engine->CreateVideoObject(self.Get());
        group->AddUserObject(0, strip.Get());
        const UIRecord record{self, dave, IUIObj::uiMyCall, -1.0f};
        ComPtr<IRenderObj> calling = engine->AddUI(record);
        ASSERT_TRUE(calling);
        QueryRenderInterface<IUIObj>(calling.Get())->Init(record);
        // Laid out, painted, laid out again: the link and the button react where they were drawn.
        engine->LayoutScene(true);
        engine->StopEffects();
        dynamic_cast<CImplBarVideoObject*>(strip.Get())->DrawTile();
        dynamic_cast<CImplBarUIObjBase*>(calling.Get())->PaintContent();
        engine->LayoutScene(true);

        auto click = [&](const RECT& r) {
            const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
            engine->OnMouseMove(0, x, y);
            engine->OnLButtonDown(0, x, y);
            const bool handled = !engine->OnLButtonUp(0, x, y);
            mgr->CancelCallTo(nullptr); // a marker after the request
            loop.RunUntil([&] {
                std::lock_guard g(reports.lock);
                return !reports.lines.empty() && reports.lines.back().rfind("CancelCallTo  ", 0) == 0;
            }, 20000);
            std::vector<std::string> got = reports.Take();
            if (!got.empty())
                got.pop_back();
            EXPECT_TRUE(handled);
            return got;
        };
        const RECT link = dynamic_cast<CImplBarVideoObject*>(strip.Get())->GetActiveLinkRect();
        ASSERT_LT(link.left, link.right);
        EXPECT_EQ(click(link), (std::vector<std::string>{"SetSharingState 010", "StopSharing"}));
        EXPECT_EQ(engine->GetCursor(), win::ui::LoadSystemCursor(IDC_HAND_ID));
        const RECT cancel = QueryRenderInterface<IButton>(calling->FindChild(u"cancel").Get())->GetScreenRect();
        ASSERT_LT(cancel.left, cancel.right);
        EXPECT_EQ(click(cancel), (std::vector<std::string>{"CancelCallTo dave 0"}));
        engine->Shutdown();
        engine->RemoveAllChildren();
    }
    mgr->SetRenderEvents(nullptr);
    ReleaseTestThreadContext();
}

// ---- the bar's pictures --------------------------------------------------------------------------

CObjPtr<CVCUser> Named(const char16_t* id, DWORD rid, const char16_t* name, bool self = false, bool telephone = false)
{
    CObjPtr<CVCUser> user = Participant(id, rid, self, telephone);
    user->m_DisplayName = name;
    return user;
}

// A bar engine on the test thread drawing into a window id of the app bar's size (Direct3D on
// llvmpipe or the 2D device), its ticks run by hand on a frozen clock.
template <class Engine>
class BarPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        m_savedOffset = win::GetTickOffset();
        win::FreezeTickClock(true);
        win::SetTickOffset(win::TickOffsetFor(0x20000));
        window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
        win::ui::SetRenderClientSize(window, SIZE{kBarWidth, kTall});
        ASSERT_TRUE(engine->Init(window, nullptr, false));
        engine->SetSize(kBarWidth, kTall, false);
        engine->Pause(false);
    }
    void TearDown() override
    {
        engine->Shutdown();
        engine->RemoveAllChildren();
        engine = nullptr;
        win::ui::ForgetFrameSlot(window);
        win::DestroyWindowId(window);
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
        ReleaseTestThreadContext();
    }
    void Resize(int height)
    {
        win::ui::SetRenderClientSize(window, SIZE{kBarWidth, height});
        engine->SetSize(kBarWidth, height, true);
    }
    // The scene laid out at once with every effect at its end, drawn twice (the second frame with the
    // links and buttons where the first drew them).
    QImage Frame()
    {
        for (int i = 0; i < 2; ++i) {
            engine->LayoutScene(true);
            engine->StopEffects();
            engine->SetDirtyEx(true, true);
            win::SetTickOffset(win::GetTickOffset() + kRenderTickMs + 1);
            engine->RenderFrame();
        }
        return win::ui::LastPresentedFrame(window).convertToFormat(QImage::Format_RGB32);
    }
    void Calling(CVCUser* called)
    {
        engine->AddUI(UIRecord{self, CObjPtr<CVCUser>(called),
                               called->m_Status.IsTelephone() ? IUIObj::uiMyCallPhone : IUIObj::uiMyCall, -1.0f});
    }
    void DownAll()
    {
        for (IVCRenEng::IUsersGroup* group : {engine->GetVideoGroup(), engine->GetPhoneGroup()})
            group->RemoveAllChildren();
        engine->GetUILayer()->RemoveAllChildren();
    }
    // Side by side: one participant in a tall bar; three in a short one, then with a call to a
    // contact; the own shared desktop; a call to a telephone number.
    QImage Scenes()
    {
        CObjPtr<CVCUser> alice = Named(u"alice", 2, u"Alice Smith"), bob = Named(u"bob", 3, u"Bob Jones"),
                         carol = Named(u"carol", 4, u"Carol"), dave = Named(u"dave", 5, u"Dave"),
                         number = Named(u"+15550100", 6, u"+1 555 0100", false, true);
        GiveFrame(alice.Get(), 0, 128, 128);
        bob->m_bVideoSuspended = 1;
        carol->m_Status.SetByte(CVCUserStatus::kReserved19, 1); // on hold
        carol->m_Status.SetByte(CVCUserStatus::kCameraOffNotice, 1);
        std::vector<QImage> shots;
        engine->ClientUp(alice.Get());
        shots.push_back(Frame());
        Resize(200);
        engine->ClientUp(bob.Get());
        engine->ClientUp(carol.Get());
        shots.push_back(Frame());
        EXPECT_EQ(engine->GetLayoutMode(), 0);
        Calling(dave.Get());
        shots.push_back(Frame());
        DownAll();
        Resize(kTall);
        self->m_Status.SetSharingFlags(1);
        engine->ClientUp(self.Get());
        engine->ClientUp(alice.Get());
        shots.push_back(Frame());
        DownAll();
        self->m_Status.SetSharingFlags(0);
        engine->ClientUp(alice.Get());
        Calling(number.Get());
        shots.push_back(Frame());
        QImage all(kBarWidth * int(shots.size()), kTall, QImage::Format_RGB32);
        all.fill(Qt::white);
        QPainter p(&all);
        for (size_t i = 0; i < shots.size(); ++i)
            p.drawImage(int(i) * kBarWidth, 0, shots[i]);
        p.end();
        return all;
    }

    ComPtr<Engine> engine{new Engine};
    HWND window = nullptr;
    CObjPtr<CVCUser> self = Named(u"me", 1, u"Me", true);

private:
    int64_t m_savedOffset = 0;
};

using Bar3DPictureTest = BarPictureTest<CImplBar3DRenderEng>;
using Bar2DPictureTest = BarPictureTest<CImplBarRenderEng>;

TEST_F(Bar3DPictureTest, TheTallShortSharingAndTelephoneBarsOnDirect3D)
{
    ExpectLikeKeptPicture(Scenes(), "bar_engine_3d");
}

TEST_F(Bar2DPictureTest, TheTallShortSharingAndTelephoneBarsOnThe2DDevice)
{
    ExpectLikeKeptPicture(Scenes(), "bar_engine_2d");
}

} // namespace

} // namespace bar_app_bar_tests
