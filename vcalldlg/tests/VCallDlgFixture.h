// What the call-window tests share: the statistics the window reports, a dial pad that records what
// the window does with it, a call window that counts its own messages, and the fixture that opens it
// on the offscreen platform with the main window's scripted host.
#pragma once

#include "vcalldlg/VCallDlg.h"
#include "render/VCRenderIfaces.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Ribbon.h"

#include "avsctrl/AvsSessionClient.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "vcall/CallHosts.h"
#include "vcall/VCUser.h"
#include "vcall/VideoCallMgr.h"
#include "platform/ui/AppBar.h"
#include "platform/ui/GuiLoop.h"
#include "platform/ui/QtLoop.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"
#include "services/AppShell.h"
#include "services/tests/RecordedStatistics.h"
#include "testing/EnvGuard.h"
#include "testing/PipeProcess.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"
#include "testing/VirtualTimerLoop.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

namespace vcalldlg_test {

// How often part occurs in text.
inline size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The desktop's side of docked bars (the window system's service): it takes every bar.
struct TakingDesk : win::ui::IAppBarDesk {
    TakingDesk() { win::ui::SetAppBarDesk(this); }
    ~TakingDesk() override { win::ui::SetAppBarDesk(nullptr); }
    UINT_PTR Message(DWORD, win::ui::APPBARDATA&) override { return TRUE; }
    SIZE ScreenSize() override { return SIZE{1600, 1000}; }
};

// The statistics as the application thread's statistics object gets them, in order.
using Statistics = statistics_test::RecordedStatistics;

// The sounds the window asks call control's sound host for, by id.
struct RecordedSounds : IVCallSounds {
    void PlaySound(int id) override { played.push_back(id); }
    void StopFacility(int) override {}
    void PlayNamedSound(const std::u16string&) override {}
    std::vector<int> played;
};

// A dial pad that records what the call window does with it; its teardown can be made to throw.
struct DialerDouble : incall::IDialerPanel {
    bool Create(win::ui::Window*) override { return created = createAnswer; }
    void Destroy() override
    {
        created = false;
        if (throwOnDestroy)
            throw std::runtime_error("dial pad");
    }
    bool IsWindow() const override { return created; }
    void Place(const RECT& r) override { rect = r; }
    RECT GetWindowRect() const override { return rect; }
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void SetParent(win::ui::Window* w) override { parent = w; }
    void SetUser(const std::vector<CObjPtr<CVCUser>>&, int32_t) override {}
    bool IsCompact() const override { return true; }

    bool createAnswer = true, created = false, visible = false, throwOnDestroy = false;
    win::ui::Window* parent = nullptr;
    RECT rect{0, 0, 139, 24};
};

// Counts the call window's own pending-call message.
class TestCallDlg : public CVCallDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VC_START_PENDING_CALL)
            ++pendingCalls;
        if (message == WM_VC_END_OF_CALL || message == WM_CALLUI_END_CALL)
            endsHandled.push_back({message, static_cast<int>(lParam), isVisible()});
        return CVCallDlg::WindowProc(message, wParam, lParam);
    }
    void ShowPlayerTile(bool withPicture) override
    {
        tiles.push_back(withPicture);
        if (realPlayerTile)
            CVCallDlg::ShowPlayerTile(withPicture);
    }
    // The engine's answer whether it has the watch-together tile, when scripted.
    bool HasPlayerTile() const override { return hasTile ? *hasTile : CVCallDlg::HasPlayerTile(); }
    // The quality score the window reads: the scripted one when set.
    int GetQualityScore() override { return quality ? *quality : CVCallDlg::GetQualityScore(); }
    // The machine the window asks about, and the render manager it works with, when scripted.
    ComPtr<RenderEngine::IRenderMgr> AcquireRenderMgr() override
    {
        return renderMgr ? ComPtr<RenderEngine::IRenderMgr>(renderMgr) : CVCallDlg::AcquireRenderMgr();
    }
    bool IsMultiProcessor() const override { return multiProcessor ? *multiProcessor : CVCallDlg::IsMultiProcessor(); }
    bool IsHDCamera() const override { return hdCamera ? *hdCamera : CVCallDlg::IsHDCamera(); }
    void RemovePlayerTile() override
    {
        ++tileRemovals;
        CVCallDlg::RemovePlayerTile();
    }
    // The local user watches together and the (scripted) engine has the tile.
    void SetPlayerTileShown()
    {
        hasTile = true;
        if (CVideoCallMgr* mgr = GetVideoCallMgr())
            if (CObjPtr<CVCUser> own = mgr->GetSelfUser())
                own->m_Status.SetWatchFlags(own->m_Status.WatchFlags() | 1);
    }
    using CVCallDlg::IsPlayerTileShown;
    // ShowPlayerTile runs the window's own after recording the call.
    bool realPlayerTile = false;
    std::optional<bool> hasTile;
    RenderEngine::IRenderMgr* renderMgr = nullptr;
    std::optional<bool> multiProcessor, hdCamera;
    int tileRemovals = 0;
    // The CPU watch reads the processor times from `statPath` from now on.
    void UseCpuStat(const std::string& statPath) { m_pCpuProbe = std::make_unique<CpuUsageProbe>(statPath); }
    std::optional<int> quality;
    // The timers' handler, for the tests that run one timer's work on its own.
    using CVCallDlg::OnTimer;
    struct End {
        UINT message;
        int lParam;
        bool visible; // the call window was shown when the message was handled
    };
    int pendingCalls = 0;
    std::vector<End> endsHandled;
    std::vector<bool> tiles;
};

// The "watchtogether" tiles of the engine that draws into the window, once the render thread ran what
// it was given (the snapshot, the manager's own, waits for the tasks queued before it); -1 without an
// engine.
inline int WatchTogetherTiles(VelmoUI::CRenderWnd& window)
{
    RenderEngine::IRenderMgr* render = window.RenderMgr();
    if (!render)
        return -1;
    render->GetSnapShot(window.GetSafeHwnd());
    const ComPtr<RenderEngine::IVCRenEng> engine =
        RenderEngine::QueryRenderInterface<RenderEngine::IVCRenEng>(render->GetRender(window.GetSafeHwnd()).Get());
    RenderEngine::IVCRenEng::IUsersGroup* group = engine ? engine->GetVideoGroup() : nullptr;
    if (!group)
        return -1;
    CriticalSectionLock lock(*engine->GetLock());
    int n = 0;
    for (int i = 0; i < group->GetChildCount(); ++i)
        n += group->GetChild(i)->GetName() == u"watchtogether";
    return n;
}

inline bool Near(QRgb a, QRgb b) { return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) < 24; }

class VCallDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", dir.Path() + "/config");
        env.Set("XDG_DATA_HOME", dir.Path() + "/data");
        env.Set("HOME", dir.Path());
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.Path() + "/no-bus");
        SysUtilsInitialize();
        if (virtualTimers)
            win::ui::SetProcessGuiLoop(&timers);
        else
            win::ui::SetProcessGuiLoop(&qt);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        ASSERT_NE(CGlobalParams::GetInstance(), nullptr);
    }
    void TearDown() override
    {
        incall::SetInCallWindowMakers({});
        SetStatisticsTarget(0, nullptr);
        // The render manager's end used this thread's context: leave nothing of it behind.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    std::unique_ptr<TestCallDlg> Open(CGUIUsers* users = nullptr)
    {
        auto dlg = std::make_unique<TestCallDlg>();
        dlg->renderMgr = scriptedRender;
        dlg->SetUsers(users);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->show();
        QCoreApplication::processEvents();
        return dlg;
    }
    static void Close(CVCallDlg& dlg)
    {
        dlg.DestroyWindow();
        QCoreApplication::processEvents();
    }
    // Starts a bus and the stand-in services on it; both bus addresses lead there.
    void StartBus()
    {
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address"}));
        std::string address;
        ASSERT_TRUE(bus.ReadLine(address)) << bus.Transcript();
        ASSERT_TRUE(peer.Start({"/usr/bin/python3", testsupport::SourceDir() + "/testing/keepawake_peer.py", address}));
        std::string line;
        ASSERT_TRUE(peer.ReadLine(line)) << peer.Transcript();
        ASSERT_EQ(line, "ready");
        env.Set("DBUS_SESSION_BUS_ADDRESS", address);
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", address);
    }
    std::string PeerLine()
    {
        std::string line;
        EXPECT_TRUE(peer.ReadLine(line)) << peer.Transcript();
        return line;
    }

    testsupport::TempFolder dir{"velmo-vcalldlg"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    // Window timers on a virtual clock, for the fixtures that set virtualTimers before SetUp.
    testsupport::VirtualTimerLoop timers{qt};
    bool virtualTimers = false;
    // The render manager the windows Open makes work with, when a fixture scripts one.
    RenderEngine::IRenderMgr* scriptedRender = nullptr;
    velmo_test::ScopedMainDlgHost host;
    Statistics stats;
    testsupport::PipeProcess bus;
    testsupport::PipeProcess peer;
};

// The call window over a real call manager of the signed-in "alice@velmo.com/home".
class CallEventsTest : public VCallDlgTest {
protected:
    void SetUp() override
    {
        VCallDlgTest::SetUp();
        GetSignedInUser()->SetJid(u"alice@velmo.com/home");
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        mgr = std::make_unique<CVideoCallMgr>(std::make_unique<CAvsClientImpl>(), std::move(qoc));
        mgr->RefreshOwnParticipant();
        own = mgr->GetSelfUser();
        ASSERT_TRUE(own);
        own->m_Status.SetCameraPresent(1);
        dlg = Open();
    }
    void TearDown() override
    {
        if (dlg && !dlg->IsDestroyed())
            Close(*dlg);
        dlg.reset();
        own = nullptr;
        mgr.reset();
        GetSignedInUser()->SetJid(u"");
        VCallDlgTest::TearDown();
    }
    // Hands the event to the window as a subject does (one reference for the observer), then lets the
    // posted messages run.
    void Notify(CEvtBase* raw)
    {
        CObjPtr<CEvtBase> event(raw);
        event->AddRefObj();
        dlg->OnNotify(event.Get());
        QCoreApplication::processEvents();
        // The window's reference, also one posted on with a message, is given back.
        EXPECT_EQ(event->RefCountObj(), 1) << event->GetType();
    }
    void Accept(CVCUser* user)
    {
        auto* accepted = new CEvt_CALL_ACCEPTED;
        accepted->m_pUser = user;
        Notify(accepted);
    }
    CObjPtr<CVCUser> Participant(const std::u16string& id, DWORD remote)
    {
        CObjPtr<CVCUser> user = mgr->GetCVCUser(id);
        user->SetRemoteId(remote);
        user->m_bClientUp = 1;
        mgr->GetAVSUsers().SetAt(remote, user);
        return user;
    }
    bool Enabled(const char16_t* button, const char16_t* entry)
    {
        return dlg->GetRibbon()->FindButton(button)->IsItemEnabled(entry);
    }
    bool Checked(const char16_t* button, const char16_t* entry)
    {
        return dlg->GetRibbon()->FindButton(button)->IsItemChecked(entry);
    }

    std::unique_ptr<CVideoCallMgr> mgr;
    CObjPtr<CVCUser> own;
    std::unique_ptr<TestCallDlg> dlg;
};

} // namespace vcalldlg_test
