// The render manager's call operations against recording video-call engines on the real "RenderMgr"
// worker, with GUI tasks run by a headless GUI loop.
#include "render/RenderMgrImpl.h"

#include "avsctrl/CodecsLib/tests/VideoTestSupport.h"
#include "platform/threads/Sync.h"
#include "platform/ui/HeadlessLoop.h"
#include "model/GUIUsers.h"
#include "platform/threads/Tick.h"
#include "render/RenderModeSwitch.h"
#include "render/VCallRenderHost.h"
#include "vcall/REC.h"
#include "vcall/RecWriteLock.h"
#include "render/tests/DesktopPackets.h"
#include "avsctrl/AvsSessionClient.h"
#include "avsctrl/tests/StubAvsEvents.h"
#include "platform/audio/FakeAudio.h"
#include "platform/win/Text.h"
#include "relayserver/AvsServer.h"
#include "relayserver/tests/RelayPeers.h"
#include "render/tests/TileEngineSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "guiutils/SystemButton.h"
#include "runtime/SysUtils.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/GuiTaskQueue.h"
#include "testing/FnTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace render_mgr_calls_tests {

namespace {

using namespace render_test;

HWND Window(uintptr_t n) { return reinterpret_cast<HWND>(0x7000 + n); }

CObjPtr<CVCUser> User(const char16_t* id, bool self = false)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    user->m_bSelf = self ? 1 : 0;
    return user;
}

class CallsTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        log_tests::LogTest::SetUp();
        LogInit();
        SysUtilsInitialize();
        ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
        impl = static_cast<CImplRenderMgr*>(mgr.Get());
    }
    void TearDown() override
    {
        SetRenderModeSwitch(nullptr);
        mgr->SetRenderEvents(nullptr);
        mgr = nullptr;
        ReleaseTestThreadContext();
        log_tests::LogTest::TearDown();
    }
    // A recording engine registered for the window (the manager keeps the only reference).
    RecordingVCEngine* Attach(HWND window, Journal& j)
    {
        ComPtr<RecordingVCEngine> engine(new RecordingVCEngine(&j));
        engine->CreateLayers();
        EXPECT_TRUE(mgr->SetRender(engine.Get(), window, true));
        return engine.Get();
    }
    // Runs `fn` on the render thread after everything queued before, and waits for it.
    void OnRenderThread(std::function<void()> fn = [] {})
    {
        RunOnRenderThread(impl, fn);
    }
    // Holds the render thread until the returned event is set.
    HANDLE Block()
    {
        HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        impl->Push(testsupport::Task([gate] { WaitForSingleObject(gate, 20000); }).Get());
        return gate;
    }
    void Release(HANDLE gate)
    {
        SetEvent(gate);
        OnRenderThread();
        CloseHandle(gate);
    }
    // Runs the GUI tasks posted so far (each posted from the render thread after everything before).
    void RunGuiTasks(win::ui::HeadlessLoop& loop, Journal& j, size_t expected)
    {
        OnRenderThread();
        loop.RunUntil([&] {
            std::lock_guard g(j.lock);
            return j.lines.size() >= expected;
        }, 20000);
    }

    ComPtr<IRenderMgr> mgr;
    CImplRenderMgr* impl = nullptr;
};

TEST_F(CallsTest, EventsFanOutInOrderAndAFailingEngineDoesNotStopTheOthers)
{
    Journal j;
    CObjPtr<CVCUser> a = User(u"a");
    mgr->ClientFrame(a.Get());
    mgr->UpdateState();
    OnRenderThread();
    EXPECT_TRUE(j.Take().empty()) << "no window, nothing called";

    Journal j1, j2, j3;
    Attach(Window(1), j1);
    RecordingVCEngine* failing = Attach(Window(2), j2);
    Attach(Window(3), j3);
    failing->throwInFrame = true;
    mgr->ClientUp(a.Get());
    mgr->ClientFrame(a.Get());
    mgr->ClientStatus(a.Get());
    mgr->ClientDown(17);
    mgr->CallBusy(u"x", u"y");
    mgr->StartRecording(true, false);
    mgr->CallAccepted(u"x", u"y", true);
    mgr->SwitchUser(u"x", u"y", a.Get());
    mgr->RenderModeChangeInfo(a.Get(), 3);
    mgr->LeaveSession();
    a = nullptr; // the tasks keep the participant
    OnRenderThread();
    const std::vector<std::string> all = {"ClientUp a", "ClientFrame a", "ClientStatus a", "ClientDown 17", "CallBusy x y",
                                          "StartRecording 10", "CallAccepted x 1", "SwitchUser x a",
                                          "RenderModeChangeInfo a 3", "LeaveSession"};
    EXPECT_EQ(j1.Take(), all);
    EXPECT_EQ(j3.Take(), all) << "the engine after the failing one still gets every event";
    std::vector<std::string> second = all;
    second.erase(second.begin() + 1);
    EXPECT_EQ(j2.Take(), second);
    const auto logged = LoggedBy(u"RenderMgr");
    EXPECT_EQ(logged, (std::vector<std::u16string>{u"Exception in function ClientFrame"}));
}

TEST_F(CallsTest, OnSizeSequences)
{
    // Each step: the size event, then the engine's first call it caused ("" for none), whether it is
    // paused afterwards and its size.
    struct Step {
        int type, cx, cy;
        std::string first;
        bool paused;
        int w, h;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"too small to resize", {{0, 9, 300, "", true, 64, 64}, {0, 300, 9, "", true, 64, 64}}},
        {"other types do nothing", {{3, 400, 300, "", true, 64, 64}, {4, 400, 300, "", true, 64, 64}}},
        {"minimize then restore", {{1, 0, 0, "Pause", true, 64, 64}, {0, 400, 300, "Resume", false, 400, 300}}},
        {"minimize, maximize, restore",
         {{1, 0, 0, "Pause", true, 64, 64},
          {2, 640, 480, "Resume", false, 640, 480},
          {0, 320, 240, "SetSize 320x240", false, 320, 240}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal j;
        RecordingVCEngine* engine = Attach(Window(10), j);
        j.Take();
        for (const Step& s : c.steps) {
            mgr->OnSize(Window(10), s.type, s.cx, s.cy);
            bool paused = false;
            SIZE size{};
            OnRenderThread([&] {
                paused = engine->IsPaused();
                size = engine->CImplRenderEngineBase::GetSize();
            });
            const auto calls = j.Take();
            EXPECT_EQ(calls.empty() ? "" : calls.front(), s.first) << s.type;
            EXPECT_EQ(paused, s.paused) << s.type;
            EXPECT_EQ(size.cx, s.w) << s.type;
            EXPECT_EQ(size.cy, s.h) << s.type;
        }
        mgr->RemoveWindowRender(Window(10));
    }

    // Three sizes before the render thread runs: only the last one resizes.
    Journal j;
    Attach(Window(11), j);
    j.Take();
    HANDLE gate = Block();
    for (int n : {100, 200, 300})
        mgr->OnSize(Window(11), 0, n, n);
    Release(gate);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"SetSize 300x300"}));
}

TEST_F(CallsTest, ShowCallUIChoosesTheCallingMessage)
{
    struct Case {
        bool self, phone;
        int type;
        LONG numberType;
    };
    const Case cases[] = {{true, true, IUIObj::uiMyCallPhone, 1},
                          {false, true, IUIObj::uiSomeCallPhone, 0},
                          {true, false, IUIObj::uiMyCall, 0},
                          {false, false, IUIObj::uiSomeCall, 0}};
    Journal j;
    Attach(Window(20), j);
    j.Take();
    for (const Case& c : cases) {
        CObjPtr<CVCUser> first = User(u"f", c.self), second = User(u"s");
        mgr->ShowCallUI(first.Get(), second.Get(), c.phone);
        OnRenderThread();
        EXPECT_EQ(j.Take(), (std::vector<std::string>{"AddUI " + std::to_string(c.type) + " f s"}));
        EXPECT_EQ(second->m_nHasNumberType.load(), c.numberType);
    }
}

TEST_F(CallsTest, GuiRequestsReachTheSinkInPostingOrderUntilTheMarshalDies)
{
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    Journal j;
    CObjPtr<RenderEvents> sink(new JournalEvents(j));
    mgr->SetRenderEvents(sink.Get());
    CObjPtr<CVCUser> a = User(u"a"), b = User(u"b"), c = User(u"c");
    a->m_nHasNumberType = 2;
    b->SetRemoteId(42);
    mgr->CancelCallTo(a.Get());
    mgr->DropCall(b.Get());
    mgr->MinimizeUser(c.Get());
    mgr->RestoreUser(c.Get());
    mgr->StopSharing();
    mgr->UserChanged();
    RunGuiTasks(loop, j, 7);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"CancelCallTo a 1", "DropCall 42", "Minimize c 1", "Minimize c 0",
                                                  "SetSharingState 010", "StopSharing", "UserChanged"}));

    impl->Shutdown(); // the marshal dies
    mgr->CancelCallTo(a.Get());
    loop.RunUntil([] { return false; }, 50);
    EXPECT_TRUE(j.Take().empty()) << "nothing posted after shutdown";
}

TEST_F(CallsTest, FullScreenRequestsAndStart)
{
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    Journal sinkJournal, source, full;
    CObjPtr<RenderEvents> sink(new JournalEvents(sinkJournal));
    Attach(Window(30), source);
    CObjPtr<CVCUser> a = User(u"a");

    mgr->SetFullScreenMode(Window(30), a.Get(), false, true, false);
    OnRenderThread();
    EXPECT_TRUE(mgr->TryLock()) << "no sink: nothing taken";
    mgr->Unlock();
    mgr->SetRenderEvents(sink.Get());
    mgr->SetFullScreenMode(Window(30), a.Get(), false, true, false);
    RunGuiTasks(loop, sinkJournal, 1);
    EXPECT_EQ(sinkJournal.Take(), (std::vector<std::string>{"SetFullscreen a 10"}));
    mgr->SetFullScreenMode(Window(30), a.Get(), false, true, true);
    loop.RunUntil([] { return false; }, 50);
    OnRenderThread();
    loop.RunUntil([] { return false; }, 50);
    EXPECT_TRUE(sinkJournal.Take().empty()) << "the lock is taken: nothing posted";

    int switches = 0;
    SetRenderModeSwitch([&](CImplRenderMgr& m, HWND window, int32_t mode, CVCUser* user, bool flag, CVideoCallState* state) {
        ++switches;
        EXPECT_EQ(mode, 4);
        EXPECT_EQ(state->m_featured.Get(), user);
        ComPtr<RecordingVCEngine> engine(new RecordingVCEngine(&full));
        engine->CreateLayers();
        if (engine->Init(window, state, flag))
            m.Register(engine.Get(), window, flag);
    });
    mgr->Unlock();
    mgr->InitFullScreen(Window(30), Window(31), a.Get());
    OnRenderThread();
    EXPECT_EQ(switches, 0) << "the lock flag is clear: nothing at all";
    EXPECT_FALSE(mgr->GetRender(Window(31)));

    ASSERT_TRUE(mgr->TryLock());
    mgr->InitFullScreen(Window(30), Window(31), a.Get());
    RunGuiTasks(loop, sinkJournal, 1);
    EXPECT_EQ(switches, 1);
    ComPtr<IRenderEngine> made = mgr->GetRender(Window(31));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsFullScreen());
    EXPECT_FALSE(made->IsPaused()) << "started";
    EXPECT_TRUE(mgr->TryLock()) << "the start released the lock";
    mgr->Unlock();
    EXPECT_EQ(sinkJournal.Take(), (std::vector<std::string>{"UserChanged"}));
    OnRenderThread();
    const std::vector<std::string> fullCalls = full.Take();
    EXPECT_NE(std::find(fullCalls.begin(), fullCalls.end(), "AddUI 25 - -"), fullCalls.end()) << "the exit message";
    made = nullptr;

    // The render-mode switch's own creator makes the full-screen engine (Direct3D on llvmpipe).
    SetRenderModeSwitch(nullptr);
    ASSERT_TRUE(mgr->TryLock());
    mgr->InitFullScreen(Window(30), Window(32), a.Get());
    RunGuiTasks(loop, sinkJournal, 2);
    EXPECT_EQ(sinkJournal.Take(), (std::vector<std::string>{"OnRenderChanged 411", "UserChanged"}));
    OnRenderThread([&] {
        ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(mgr->GetRender(Window(32)).Get());
        ASSERT_TRUE(engine);
        EXPECT_EQ(dynamic_cast<CImplRenderEngineBase*>(engine.Get())->GetEngineType(), kEngineFullScreen);
        EXPECT_TRUE(engine->IsFullScreen());
        EXPECT_EQ(engine->GetMainUser().Get(), a.Get());
        engine->Shutdown();
    });
    mgr->RemoveWindowRender(Window(32));

    // No engine could be made: the application is told to leave full screen.
    SetEngineMaker(EngineKind::FullScreen, [] { return ComPtr<CImplRenderEngineBase>(); });
    ASSERT_TRUE(mgr->TryLock());
    mgr->InitFullScreen(Window(30), Window(33), a.Get());
    RunGuiTasks(loop, sinkJournal, 2);
    SetEngineMaker(EngineKind::FullScreen, nullptr);
    EXPECT_EQ(sinkJournal.Take(), (std::vector<std::string>{"OnRenderChanged 401", "SetFullscreen - 00"}));
    mgr->Unlock();
    OnRenderThread([&] { mgr->GetRender(Window(31))->Pause(true); });
}

TEST_F(CallsTest, CallControlsRenderHostMapsEachOperation)
{
    Journal j;
    Attach(Window(40), j);
    j.Take();
    CVCallRenderHost host;
    VCallHosts hosts;
    hosts.render = &host;
    SetVCallHosts(hosts);
    CObjPtr<CVCUser> a = User(u"a");
    IVCallRender& r = CallRender();
    r.ParticipantStatus(a.Get());
    r.SessionEnded();
    r.SetRecordingIndicator(true, true);
    r.CallFailed();
    r.ConnectFailed();
    r.ClientDown(9);
    r.StartConnect();
    r.StopConnect();
    r.EndOfCall();
    r.StopWaiting();
    r.SwitchingToConf();
    r.StartSkypeCall();
    r.CancelCall(u"c", u"d");
    r.SwitchUser(u"x", u"y", a.Get());
    r.RenderModeChangeInfo(a.Get(), 2);
    r.ShowCallUI(a.Get(), nullptr, false);
    r.SetHighQualitySender(a.Get(), 1, 2);
    OnRenderThread();
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"ClientStatus a", "LeaveSession", "StartRecording 11", "CallFailed",
                                                  "CallFailed", "ClientDown 9", "StartConnect", "StopConnect",
                                                  "EndOfCall", "StopWaiting", "SwitchingToConf", "StartSkypeCall", "CancelCall c",
                                                  "SwitchUser x a", "RenderModeChangeInfo a 2", "AddUI 3 a -"}));
    SetVCallHosts(VCallHosts{});
}

// Desktop pictures coded by ffmpeg (VP8), cut as the sharing side cuts them.
std::vector<CObjPtr<CVideoFrame>> DesktopPackets()
{
    video_tests::Tool("ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=5 -frames:v 3 -c:v libvpx -g 10 -f ivf -y "
                      "mgr_desktop.ivf");
    const auto pictures = desktop_tests::SplitIvf(velmo_test::ReadFileBytes(video_tests::Dir().File("mgr_desktop.ivf")));
    return desktop_tests::CutIntoPackets(pictures, 160, 120, enVC_VP8);
}

TEST_F(CallsTest, TheSharedDesktopIsAssembledFromItsOwnSourceAndGivenToEnginesAsTheyRegister)
{
    const auto packets = DesktopPackets();
    ASSERT_FALSE(packets.empty());
    Journal j;
    Attach(Window(50), j);
    j.Take();
    for (const auto& p : packets)
        mgr->OnDskViewStream(7, p.Get());
    mgr->OnDskViewStream(8, packets[0].Get()); // another source while the first is received: dropped
    OnRenderThread();
    const auto got = j.Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "DskViewFrame");
    CObjPtr<CAObject> last;
    int32_t source = 0;
    OnRenderThread([&] {
        last = impl->GetLastDesktopFrame();
        source = impl->GetDesktopSource();
    });
    ASSERT_TRUE(last);
    EXPECT_EQ(source, 7);

    // A window registered now, or registered again, shows the stored frame at once.
    Journal again;
    RecordingVCEngine* later = Attach(Window(51), again);
    EXPECT_EQ(again.Take(), (std::vector<std::string>{"DskViewFrame"}));
    CObjPtr<CAObject> shown;
    OnRenderThread([&] { shown = later->lastDesktopFrame; });
    EXPECT_EQ(shown.Get(), last.Get());
    Journal replaced;
    Attach(Window(50), replaced);
    EXPECT_EQ(replaced.Take(), (std::vector<std::string>{"DskViewFrame"}));

    mgr->CleanFrameMgr();
    mgr->OnDskViewStream(8, packets[0].Get());
    OnRenderThread([&] {
        last = impl->GetLastDesktopFrame();
        source = impl->GetDesktopSource();
    });
    EXPECT_FALSE(last);
    EXPECT_EQ(source, 8) << "after cleaning the next source starts";
    Journal none;
    Attach(Window(52), none);
    EXPECT_TRUE(none.Take().empty()) << "nothing stored, nothing sent";
    const auto logged = LoggedBy(u"RenderMgr");
    EXPECT_NE(std::find(logged.begin(), logged.end(), u"First: 1 s:0"), logged.end());
}

template <class T, class V>
size_t Count(const std::vector<T>& lines, const V& line)
{
    return size_t(std::count(lines.begin(), lines.end(), T(line)));
}

// A share at `width` x `height` coded by ffmpeg (VP8, a key picture first), cut as the sharing side
// cuts it, pictures numbered from `firstNumber`.
std::vector<CObjPtr<CVideoFrame>> DesktopShare(int width, int height, WORD firstNumber)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string file = "share_" + size + ".ivf";
    video_tests::Tool("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=5 -frames:v 3 -c:v libvpx -g 10 "
                      "-f ivf -y " + file);
    const auto pictures = desktop_tests::SplitIvf(velmo_test::ReadFileBytes(video_tests::Dir().File(file)));
    return desktop_tests::CutIntoPackets(pictures, width, height, enVC_VP8, firstNumber);
}

// The size of the stored last desktop picture (0 x 0 for none).
std::pair<int, int> LastDesktopSize(CImplRenderMgr* impl)
{
    std::pair<int, int> size{0, 0};
    RunOnRenderThread(impl, [&] {
        if (auto* f = dynamic_cast<CVideoFrame*>(impl->GetLastDesktopFrame().Get()))
            size = {f->m_nWidth, f->m_nHeight};
    });
    return size;
}

// Three shares coded by ffmpeg, at 640x480, 800x600 and a genuine new size, 1024x768; and the packets
// of a sender alternating the first two sizes, each the first packet of a key picture.
struct AlternatingShares {
    bool Made() const { return !small.empty() && !large.empty() && !genuine.empty(); }
    // The `i`th alternating packet: 640x480 for even `i`, 800x600 for odd.
    CObjPtr<CVideoFrame> Alternating(int i) const
    {
        const CObjPtr<CVideoFrame>& model = (i % 2 ? large : small).front();
        return desktop_tests::MakePacket(WORD(100 + i), WORD(i), FF_FIRST_FRAME | FF_KEY_FRAME, model->m_pData,
                                         model->m_dwSize, model->m_nWidth, model->m_nHeight, enVC_VP8);
    }
    std::vector<CObjPtr<CVideoFrame>> small = DesktopShare(640, 480, 1);
    std::vector<CObjPtr<CVideoFrame>> large = DesktopShare(800, 600, 2000);
    std::vector<CObjPtr<CVideoFrame>> genuine = DesktopShare(1024, 768, 3000);
};

// A sharing peer that alternates the picture size of every packet: the frame manager is restarted
// only by the first packet of a key picture and at most twice a second, so the decoders made stay
// within that, the refusals are logged once a restart, and a genuine share at a new size, key picture
// first, shows pictures of that size.
TEST_F(CallsTest, ASenderAlternatingPictureSizesGetsNoDecoderForEveryPacket)
{
    const AlternatingShares shares;
    ASSERT_TRUE(shares.Made());
    const auto& small = shares.small;
    const auto& genuine = shares.genuine;
    win::FreezeTickClock(true);
    const int64_t savedOffset = win::GetTickOffset();
    // The clock moves on the render thread between the packets, so each packet sees its own time.
    auto advance = [&](int64_t ms) {
        impl->Push(testsupport::Task([ms] { win::SetTickOffset(win::GetTickOffset() + ms); }).Get());
    };
    Journal j;
    Attach(Window(60), j);
    for (const auto& p : small)
        mgr->OnDskViewStream(7, p.Get());
    EXPECT_EQ(LastDesktopSize(impl), std::make_pair(640, 480));

    // 1,000 packets over two seconds, each the first of a key picture, sizes alternating.
    for (int i = 0; i < 1000; ++i) {
        mgr->OnDskViewStream(7, shares.Alternating(i).Get());
        advance(2);
    }
    // Half a second later a genuine share at a new size starts with its key picture.
    advance(500);
    j.Take();
    for (const auto& p : genuine)
        mgr->OnDskViewStream(7, p.Get());
    EXPECT_EQ(LastDesktopSize(impl), std::make_pair(1024, 768));
    EXPECT_EQ(Count(j.Take(), "DskViewFrame"), 3u) << "every picture of the new share is shown";
    win::SetTickOffset(savedOffset);
    win::FreezeTickClock(false);

    // The first share started a new manager (no stop); every restart after it stopped the one before.
    const size_t restarts = Count(LoggedBy(u"DesktopFrameMgr"), u"Stop desktop render mgr for : 7") - 1;
    EXPECT_LE(restarts, 4u) << "at most twice a second over two seconds";
    EXPECT_GE(restarts, 2u) << "the restarts that are due still happen";
    const auto lines = LoggedBy(u"RenderMgr");
    const size_t refused = size_t(std::count_if(lines.begin(), lines.end(), [](const std::u16string& l) {
        return l.find(u"Desktop view restart for") != l.npos;
    }));
    EXPECT_GE(refused, 1u);
    EXPECT_LE(refused, restarts + 1) << "one line a refused restart, not one a packet";
}

// The viewer's media-session client: joins a session of the embedded relay server over a stream
// connection and hands every desktop-view packet to the program's render host, as call control does.
class DesktopViewer : public CAvsClientImpl {
public:
    class Events : public avsclient_tests::StubEvents {
    public:
        void OnDesktopViewFrame(DWORD sender, CVideoFrame* f) override
        {
            Change([&] { ++packets; });
            host.DesktopViewFrame(sender, f);
        }
        bool WaitPackets(size_t n)
        {
            return WaitFor([&] { return packets >= n; });
        }
        size_t packets = 0;
        CVCallRenderHost host;
    };
    DesktopViewer() : CAvsClientImpl(std::make_shared<audio::FakeBackend>(), false, nullptr, false) { Init(); }
    ~DesktopViewer() override { Uninit(); }
    void Join(WORD port, const std::u16string& user, const std::u16string& session)
    {
        CObjPtr<CJoinSessionParams> p = new CJoinSessionParams;
        p->m_Host = u"127.0.0.1";
        p->m_Port = port;
        p->m_User = user;
        p->m_Session = session;
        p->m_Timeout = 5000;
        p->m_LocalUdpPort = WORD(testsupport::PickFreeLoopbackPort());
        p->m_pEvents = CObjPtr<CAvsClient_Events>(events.Get());
        m_bUdpEnabled = 0; // the stream connection carries the media
        JoinSession(p.Get());
    }
    bool Settle()
    {
        CObjPtr<CTaskMarshl> mark = new CTask_LeaveSession(this, [] {}, true);
        return Queue(mark) && WaitForSingleObject(mark->GetCompletionEvent(), relaysock_tests::kWaitLimitMs) == WAIT_OBJECT_0;
    }
    CObjPtr<Events> events = new Events;
};

// A packet as the sharing side puts it on the wire.
CObjPtr<CAvsMsg_DESKTOP_VIEW_STREAM> OnTheWire(DWORD sender, const CVideoFrame& p)
{
    CObjPtr<CAvsMsg_DESKTOP_VIEW_STREAM> m = new CAvsMsg_DESKTOP_VIEW_STREAM;
    m->m_dwClientId = sender;
    m->m_wPictureNum = WORD(p.m_dwFrameId >> 16);
    m->m_wChunkCounter = WORD(p.m_dwFrameId);
    m->m_bFlags = p.m_bFlags;
    m->m_wWidth = WORD(p.m_nWidth);
    m->m_wHeight = WORD(p.m_nHeight);
    m->m_bCodecId = BYTE(p.m_nType);
    m->m_payload.Write(p.m_pData, p.m_dwSize);
    return m;
}

class DesktopShareOverRelay : public CallsTest {
protected:
    void SetUp() override
    {
        CallsTest::SetUp();
        SockApiInitialize();
        server = std::make_unique<CAvsServer>(
            Poco::SharedPtr<Velmo::Net::TaskProcessor>(new Velmo::Net::TaskProcessor("CAvsServer", 1)));
    }
    void TearDown() override
    {
        bob.reset();
        sharer.reset();
        server.reset();
        SockApiUninitialize();
        EXPECT_EQ(SYSUtils::WaitThreadPoolsEnded(relaysock_tests::kWaitLimitMs), WAIT_OBJECT_0);
        EXPECT_EQ(WaitAsyncWorkersEnded(relaysock_tests::kWaitLimitMs), DWORD(WAIT_OBJECT_0));
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        CallsTest::TearDown();
    }
    // The viewer bob and the sharer mallory in one session of the embedded relay.
    void Meet()
    {
        server->SetGroupId(u"s1");
        const WORD port = relay_peers::StartOnFreePort(*server);
        ASSERT_NE(port, 0);
        bob = std::make_unique<DesktopViewer>();
        bob->Join(port, u"bob", u"s1");
        ASSERT_TRUE(bob->events->Has("Join:0"));
        sharer = std::make_unique<relay_peers::MediaPeer>(port, u"mallory", 7, u"s1");
        ASSERT_NE(sharer->clientId, 0u);
        ASSERT_TRUE(bob->events->Has("Up:mallory:" + std::to_string(sharer->clientId)));
    }
    // Both leave.
    void Part()
    {
        bob->LeaveSession();
        ASSERT_TRUE(bob->Settle());
        bob.reset();
        sharer->control.Close();
        sharer->udp.Close();
    }
    std::unique_ptr<CAvsServer> server;
    std::unique_ptr<DesktopViewer> bob;
    std::unique_ptr<relay_peers::MediaPeer> sharer;
};

// A participant of a call on the embedded relay, a raw client, shares its desktop (VP8 coded by
// ffmpeg) and then sends packets alternating two picture sizes, each the first of a key picture. The
// viewer's session client hands them to the render manager: the decoders made stay within the
// restarts allowed in the time the packets took, and a genuine share at a new size, key picture
// first, shows pictures of that size. Floods of empty and repeated packets and of pictures that
// never end stay within the frame manager's packet bound and byte budget.
TEST_F(DesktopShareOverRelay, AlternatingSizesFromACallPeerStayWithinTheAllowedRestarts)
{
    const AlternatingShares shares;
    ASSERT_TRUE(shares.Made());
    const auto& small = shares.small;
    const auto& genuine = shares.genuine;
    Journal j;
    Attach(Window(70), j);

    ASSERT_NO_FATAL_FAILURE(Meet());
    relay_peers::MediaPeer& mallory = *sharer;
    const std::u16string stops = u"Stop desktop render mgr for : " + win::Utf8ToUtf16(std::to_string(mallory.clientId));

    size_t sent = 0;
    auto share = [&](const std::vector<CObjPtr<CVideoFrame>>& packets) {
        for (const auto& p : packets)
            mallory.Control(*OnTheWire(mallory.clientId, *p));
        sent += packets.size();
        return bob->events->WaitPackets(sent);
    };
    ASSERT_TRUE(share(small));
    OnRenderThread();
    EXPECT_EQ(LastDesktopSize(impl), std::make_pair(640, 480));

    // 1,000 packets in batches the viewer takes in before the next goes out.
    const auto begun = std::chrono::steady_clock::now();
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<CObjPtr<CVideoFrame>> packets;
        for (int i = batch * 50; i < (batch + 1) * 50; ++i)
            packets.push_back(shares.Alternating(i));
        ASSERT_TRUE(share(packets)) << "batch " << batch;
    }
    OnRenderThread();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);

    // Once the last restart is half a second old, a genuine share at a new size, key picture first.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    j.Take();
    ASSERT_TRUE(share(genuine));
    OnRenderThread();
    EXPECT_EQ(LastDesktopSize(impl), std::make_pair(1024, 768));
    EXPECT_EQ(Count(j.Take(), "DskViewFrame"), 3u) << "every picture of the new share is shown";

    // The first share started a new manager (no stop); every restart after it stopped the one before:
    // the alternating packets' restarts and the genuine share's one.
    const size_t restarts = Count(LoggedBy(u"DesktopFrameMgr"), stops);
    EXPECT_GE(restarts, 1u);
    EXPECT_LE(restarts, size_t(took.count() / 500 + 2)) << "at most twice a second, over " << took.count() << " ms";

    // 70,000 empty packets of one picture, their sequence numbers wrapping into repeats: the manager
    // holds at most its packet bound and its byte budget, and the next genuine picture still shows.
    for (int batch = 0; batch < 14; ++batch) {
        std::vector<CObjPtr<CVideoFrame>> packets;
        for (int i = batch * 5000; i < (batch + 1) * 5000; ++i)
            packets.push_back(desktop_tests::MakePacket(5000, WORD(i), 0, nullptr, 0, 1024, 768, enVC_VP8));
        ASSERT_TRUE(share(packets)) << "batch " << batch;
    }
    size_t held = 0;
    uint64_t bytes = 0, budget = 0;
    OnRenderThread([&] {
        if (CObjPtr<CDesktopFrameMgr> frames = impl->GetDesktopFrameMgr()) {
            held = frames->GetPendingPacketCount();
            bytes = frames->GetPendingBytes();
            budget = frames->GetPendingBudget();
        }
    });
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, CDesktopFrameMgr::kMaxPackets);
    EXPECT_LE(bytes, budget);
    // Three pictures just under raw size, in the chunks a sharer sends, that never end: together
    // they would hold more than the budget.
    const std::vector<BYTE> junk(512, 0x5A);
    for (WORD picture = 7000; picture < 7003; ++picture) {
        std::vector<CObjPtr<CVideoFrame>> packets;
        for (WORD i = 0; i < 3800; ++i)
            packets.push_back(desktop_tests::MakePacket(picture, i, 0, junk.data(), junk.size(), 1024, 768, enVC_VP8));
        ASSERT_TRUE(share(packets)) << "picture " << picture;
    }
    OnRenderThread([&] {
        if (CObjPtr<CDesktopFrameMgr> frames = impl->GetDesktopFrameMgr()) {
            bytes = frames->GetPendingBytes();
            budget = frames->GetPendingBudget();
        }
    });
    EXPECT_GT(bytes, budget / 4) << "the last of them is held";
    EXPECT_LE(bytes, budget) << "one budget for every pending picture";
    j.Take();
    const auto after = DesktopShare(1024, 768, 8000);
    ASSERT_TRUE(share(after));
    OnRenderThread();
    EXPECT_GE(Count(j.Take(), "DskViewFrame"), 1u) << "a genuine picture still shows after the flood";

    Part();
}

// A call peer on the embedded relay, a raw client, shares with a codec that no decoder has and a
// picture of 0 x 0, key pictures all: the viewer takes every packet in and keeps receiving the share,
// and the render side logs one line for the share besides the packets' own "First:" and "Last:".
TEST_F(DesktopShareOverRelay, AShareWithoutADecoderOrASizeGoesOnWithOneLogLine)
{
    Journal j;
    Attach(Window(70), j);
    ASSERT_NO_FATAL_FAILURE(Meet());
    relay_peers::MediaPeer& mallory = *sharer;

    constexpr int kNoCodec = 0xEE;
    const std::vector<BYTE> junk(300, 0x5A);
    size_t sent = 0;
    auto share = [&](WORD firstPicture, WORD pictures) {
        for (WORD picture = firstPicture; picture < firstPicture + pictures; ++picture)
            for (WORD chunk = 0; chunk < 3; ++chunk) {
                const BYTE flags =
                    BYTE(FF_KEY_FRAME | (chunk == 0 ? FF_FIRST_FRAME : 0) | (chunk == 2 ? FF_LAST_FRAME : 0));
                const auto p = desktop_tests::MakePacket(picture, WORD(picture * 3 + chunk), flags, junk.data(),
                                                         junk.size(), 0, 0, kNoCodec);
                mallory.Control(*OnTheWire(mallory.clientId, *p));
                ++sent;
            }
        return bob->events->WaitPackets(sent);
    };
    ASSERT_TRUE(share(1, 10));
    // Read where the render thread keeps it: packets may still be reaching it.
    int32_t source = 0;
    OnRenderThread([&] { source = impl->GetDesktopSource(); });
    EXPECT_EQ(source, int32_t(mallory.clientId)) << "the share is the viewer's";
    // The share goes on: later pictures still reach the viewer's render manager.
    ASSERT_TRUE(share(11, 10));
    OnRenderThread();
    EXPECT_EQ(Count(j.Take(), "DskViewFrame"), 0u) << "nothing to show";

    Part();
    std::vector<std::u16string> lines;
    for (const char16_t* file : {u"RenderMgr", u"DesktopFrameMgr", u"RenderEngine", u"VideoCodec"})
        for (const std::u16string& line : LoggedBy(file))
            if (!line.starts_with(u"First: ") && !line.starts_with(u"Last: "))
                lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::u16string>{u"CDesktopFrameMgr::Start() - picture of 0x0 refused"});
}

} // namespace

namespace {

TEST_F(CallsTest, PlayedSoundReachesTheRunningRecordingOnly)
{
    GetSignedInUser()->SetJid(u"me@velmo.com");
    CLiveRecordingSink sink;
    const std::vector<int16_t> samples(2205, 1000);
    int source = 0;
    EXPECT_FALSE(sink.IsLiveRecordingActive());
    sink.OnAudioMix(samples.data(), DWORD(samples.size()), timeGetTime(), reinterpret_cast<IUnknown*>(&source));
    OnRenderThread(); // nothing records: dropped

    mgr->StartRecorder();
    EXPECT_TRUE(sink.IsLiveRecordingActive());
    REC* rec = mgr->GetRecorder(0);
    ASSERT_NE(rec, nullptr);
    const DWORD tick = timeGetTime() + 100;
    sink.OnAudioMix(samples.data(), DWORD(samples.size()), tick, reinterpret_cast<IUnknown*>(&source));
    OnRenderThread();
    {
        CriticalSectionLock lock(GetRecordingLock());
        EXPECT_EQ(rec->GetMixer().GetSourceCount(), 1u) << "one source's block in the mix";
        EXPECT_GE(rec->GetMixer().GetLatestTime(), tick);
    }
    RecordedCallInfo info;
    mgr->StopRecorder(&info);
    EXPECT_FALSE(sink.IsLiveRecordingActive());
    GetSignedInUser()->SetJid(u"");
}

// Clicks in the render tree reach call control: a tile's double clicks, the drop button (once), and a
// departure of the participant shown full screen.
TEST_F(CallsTest, TileClicksTheDropButtonAndAFullScreenDepartureReachCallControl)
{
    constexpr UINT kControl = 0x0008, kShift = 0x0004;
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    Journal j;
    CObjPtr<RenderEvents> sink(new JournalEvents(j));
    mgr->SetRenderEvents(sink.Get());
    RecordingVCEngine* engine = Attach(Window(50), j);
    CObjPtr<CVCUser> a = Participant(u"a", 11), b = Participant(u"b", 42);
    CSystemButton strip(nullptr, 10109, false);
    ComPtr<TestVideoTile> tile(new TestVideoTile(a.Get()));
    ComPtr<CImpl2DButton> drop(new CImpl2DButton(u"drop", &strip));
    OnRenderThread([&] {
        engine->GetVideoGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
        tile->SetHotRect(RECT{0, 0, 100, 100});
        EXPECT_FALSE(tile->OnLButtonDblClk(kControl, 5, 5));
        EXPECT_FALSE(tile->OnLButtonDblClk(kControl | kShift, 5, 5));
        drop->SetUIAction(ComPtr<IRenderObj::IUIAction>(new CImplStdButtonAction(CImplStdButtonAction::kDrop, b.Get(), 0)).Get());
        tile->AddChild(static_cast<IRenderObj*>(drop.Get()));
        drop->Place(ObjPlacement::FromRect(200, 200, 32, 16));
        for (int click = 0; click < 2; ++click) {
            drop->OnMouseMove(0, 201, 201);
            drop->OnLButtonDown(0, 201, 201);
            drop->OnLButtonUp(0, 201, 201);
        }
        EXPECT_EQ(drop->GetState(), 3) << "the drop button disabled itself";
        for (int32_t kind : {int32_t(CImplStdButtonAction::kMinimize), int32_t(CImplStdButtonAction::kRestore), int32_t(CImplStdButtonAction::kNone), int32_t(9)}) {
            ComPtr<IRenderObj::IUIAction> action(new CImplStdButtonAction(kind, a.Get(), 0));
            action->SetOwner(tile.Get());
            action->Execute();
        }
    });
    RunGuiTasks(loop, j, 5);
    std::vector<std::string> lines = j.Take();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"DropCall 42", "Minimize a 0", "Minimize a 1", "SetFullscreen a 10", "Zoom a"}));

    mgr->Unlock();
    OnRenderThread([&] {
        engine->SetFullScreen(true);
        tile->OnLButtonDblClk(0, 5, 5);
    });
    RunGuiTasks(loop, j, 1);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"SetFullscreen a 00"})) << "in full screen the double click leaves it";
    mgr->Unlock();

    ComPtr<TileEngine> full(new TileEngine), other(new TileEngine);
    full->CreateLayers();
    other->CreateLayers();
    ASSERT_TRUE(mgr->SetRender(full.Get(), Window(51), true));
    ASSERT_TRUE(mgr->SetRender(other.Get(), Window(52), true));
    OnRenderThread([&] {
        for (TileEngine* e : {full.Get(), other.Get()}) {
            e->SetMainUser(a.Get());
            e->ClientUp(a.Get());
        }
        full->SetFullScreen(true);
        full->ClientDown(11);
        other->ClientDown(11);
    });
    RunGuiTasks(loop, j, 1);
    loop.RunUntil([] { return false; }, 50);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"SetFullscreen a 00"})) << "only the full-screen engine asks";
    mgr->Unlock();
    OnRenderThread([&] { tile->RemoveAllChildren(); });
}

} // namespace

} // namespace render_mgr_calls_tests
