// Desktop capture driven by hand on the test's thread: a screen of the test's own, an encoder that
// gives pictures of chosen sizes and a virtual clock, so sizes, chunking, pacing and the flow-control
// states are checked without timing.
#include "devices/DesktopCapMgr.h"
#include "avsctrl/CodecsLib/VideoCodec.h"
#include "devices/tests/DesktopCapTestSupport.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

using namespace desktop_tests;

namespace {

struct FakeScreen {
    std::vector<video::ScreenMonitor> monitors;
    video::ScreenRect desktop{0, 0, 1920, 1080};
    bool gone = false;
};

class FakeGrabber : public video::IScreenGrabber {
public:
    explicit FakeGrabber(FakeScreen& s) : m_s(s) {}
    bool GetMonitors(std::vector<video::ScreenMonitor>& out) override
    {
        out = m_s.monitors;
        return !m_s.gone;
    }
    bool GetDesktopRect(video::ScreenRect& out) override
    {
        out = m_s.desktop;
        return !m_s.gone;
    }
    bool CreateSurface(LONG w, LONG h) override { return w >= 16 && h >= 16; }
    void ReleaseSurface() override {}
    bool Grab(LONG, LONG, BYTE*) override { return !m_s.gone; }
    bool GrabRaw(LONG, LONG) override { return !m_s.gone; }

private:
    FakeScreen& m_s;
};

struct EncoderLog {
    DWORD size = 1300;       // bytes of each coded picture
    bool makeKey = true;     // whether a requested key picture is made
    std::vector<int> keyAsked;
};

class FakeEncoder : public CVideoEncoder {
public:
    explicit FakeEncoder(EncoderLog& log) : CVideoEncoder(enVC_VP8), m_log(log) {}
    int Init(const BITMAPINFOHEADER*, int, int, int, int) override { return 1; }
    int Encode(const BYTE*, DWORD, const BYTE** data, DWORD* size, int* key) override
    {
        m_log.keyAsked.push_back(*key);
        m_out.assign(m_log.size, 0);
        for (DWORD i = 0; i < m_log.size; ++i)
            m_out[i] = static_cast<BYTE>(i * 7 + m_log.keyAsked.size());
        *data = m_out.data();
        *size = m_log.size;
        *key = (*key && m_log.makeKey) ? 1 : 0;
        return 1;
    }

private:
    EncoderLog& m_log;
    std::vector<BYTE> m_out;
};

// Runs every task at once on the pushing thread: the worker's bodies then run on the test's thread.
class InlineProcessor final : public SYSUtils::CImplUncounted<SYSUtils::ITaskProcessor> {
public:
    void Push(ITask* task) override
    {
        ComPtr<ITask> hold(task);
        task->Execute();
    }
};

class DesktopCapMgrTest : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override
    {
        if (mgr)
            mgr->UnInitialize();
        mgr = nullptr;
        SysUtilsUninitialize();
    }

    // A manager whose worker is this thread; `frameRate` is "VCFrameRate".
    void Make(int frameRate = 1, int ignoreChunks = 5)
    {
        if (mgr)
            mgr->UnInitialize();
        CDesktopCapMgr::Options o;
        o.clock = [this] { return now; };
        o.openGrabber = [this] {
            ++opened;
            return std::make_unique<FakeGrabber>(screen);
        };
        o.createEncoder = [this](int) -> CVideoEncoder* { return new FakeEncoder(enc); };
        o.readGeneral = [=] {
            CSettingsReg::CGeneral g;
            g.Reset();
            g.VCFrameRate = frameRate;
            g.VCIgnoreChunks = ignoreChunks;
            return g;
        };
        o.postGui = gui.Poster();
        o.createWorker = [](SYSUtils::ITaskProcessor** out) {
            *out = new InlineProcessor;
            (*out)->AddRef();
        };
        mgr = new CDesktopCapMgr(o);
    }
    // Initialize, mode and run as call control does, with one monitor "DP-1" of that geometry.
    void Start(const video::ScreenRect& monitor, int activeMonitors, int wholeMonitor = 1)
    {
        StartWith({monitor, monitor}, activeMonitors, wholeMonitor);
    }
    void StartWith(const CDesktopCapMgr::Geometry& g, int activeMonitors, int wholeMonitor)
    {
        screen.monitors = {{u"DP-1", g.monitor, g.work, true}};
        mgr->Initialize(1, activeMonitors, u"DP-1");
        mgr->SetMode(11, wholeMonitor, 0);
        mgr->Run(&host);
    }
    // Every send-timer event until the picture is out, `step` ms apart.
    int DrainSend(DWORD step)
    {
        int events = 0;
        while (mgr->SendTimer().IsRunning() && events < 1000) {
            now += step;
            mgr->_OnSend();
            ++events;
        }
        return events;
    }

    FakeScreen screen;
    int opened = 0; // grabbers made (a Wayland session's portal asks the user at each fresh session)
    EncoderLog enc;
    RecordingHost host;
    GuiTasks gui;
    DWORD now = 100000;
    CObjPtr<CDesktopCapMgr> mgr;
};

TEST_F(DesktopCapMgrTest, CaptureSizeAndBitRateFollowTheMonitorAndTheMonitorCount)
{
    struct Case {
        video::ScreenRect monitor;
        int active;
        LONG width, height;
        int bitrate;
        bool encoder;
    } cases[] = {
        {{0, 0, 1920, 1080}, 1, 1904, 1072, 400, true},
        {{0, 0, 2560, 1440}, 1, 1904, 1184, 400, true},  // cut at 1920 x 1200
        {{0, 0, 2560, 1440}, 2, 2544, 1424, 512, true},  // whole with two monitors
        {{1920, 0, 3840, 1080}, 2, 1904, 1072, 400, true},
        {{0, 0, 0, 0}, 1, 0, 0, 0, false},               // no monitor found
        {{0, 0, 19, 19}, 1, 0, 0, 0, false},             // too small for a 16 x 16 surface
        {{50, 50, 10, 10}, 1, 0, 0, 0, false},           // an odd, inverted rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Make();
        Start(c.monitor, c.active);
        EXPECT_EQ(mgr->CaptureWidth(), c.width);
        EXPECT_EQ(mgr->CaptureHeight(), c.height);
        EXPECT_EQ(mgr->Bitrate(), c.bitrate);
        enc.keyAsked.clear();
        mgr->OnCaptureTimer();
        EXPECT_EQ(enc.keyAsked.size(), c.encoder ? 1u : 0u) << "a tick without a surface does nothing";
        mgr->UnInitialize();
    }
}

TEST_F(DesktopCapMgrTest, BitRateTable)
{
    struct Case {
        int w, h, rate;
    } cases[] = {{2560, 1440, 512}, {1920, 1080, 400}, {1920, 1200, 400}, {1440, 1000, 300}, {1440, 900, 285},
                 {1280, 720, 256}, {800, 600, 225},   {640, 480, 0},     {1000, 480, 225}};
    for (const Case& c : cases)
        EXPECT_EQ(CDesktopCapMgr::GetBitrateByResolution(c.w, c.h), c.rate) << c.w << "x" << c.h;
}

TEST_F(DesktopCapMgrTest, WorkAreaIsCapturedWithoutTheWholeMonitorFlag)
{
    Make();
    StartWith({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 1, 0);
    EXPECT_EQ(mgr->CaptureWidth(), 1904);
    EXPECT_EQ(mgr->CaptureHeight(), 1024); // 1036 rounded down
    EXPECT_EQ(mgr->Bitrate(), 400);        // from the monitor, whatever is captured
}

TEST_F(DesktopCapMgrTest, PicturesAreCutIntoChunksWithFirstLastAndKeyFlags)
{
    struct Case {
        DWORD size;
        bool key;
        std::vector<size_t> sizes;
        std::vector<uint16_t> flags;
    } cases[] = {
        {1300, false, {512, 512, 276}, {2, 0, 4}},
        {1300, true, {512, 512, 276}, {3, 1, 5}},
        {300, false, {300}, {6}},
        {300, true, {300}, {7}},
        {512, false, {512}, {6}},
        {1024, false, {512, 512}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Make();
        host.chunks.clear();
        enc = EncoderLog{c.size, c.key, {}};
        Start({0, 0, 1920, 1080}, 1);
        mgr->OnCaptureTimer();
        DrainSend(1000);
        const auto chunks = host.Chunks();
        ASSERT_EQ(chunks.size(), c.sizes.size());
        std::vector<BYTE> joined;
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].data.size(), c.sizes[i]);
            EXPECT_EQ(chunks[i].flags, c.flags[i]);
            EXPECT_EQ(chunks[i].picture, 1);
            EXPECT_EQ(chunks[i].counter, i);
            EXPECT_EQ(chunks[i].width, 1904);
            EXPECT_EQ(chunks[i].height, 1072);
            EXPECT_EQ(chunks[i].codec, 11u);
            joined.insert(joined.end(), chunks[i].data.begin(), chunks[i].data.end());
        }
        ASSERT_EQ(joined.size(), c.size);
        for (DWORD i = 0; i < c.size; ++i)
            ASSERT_EQ(joined[i], static_cast<BYTE>(i * 7 + 1)) << "byte " << i;
        EXPECT_EQ(mgr->Outstanding(), static_cast<LONG>(c.sizes.size()));
        mgr->UnInitialize();
    }
}

// The grabber that measured the mode is the one that captures: on Wayland each grabber made without
// one held asks the user to choose a monitor again.
TEST_F(DesktopCapMgrTest, AShareOpensTheScreenOnceAndCapturesWithTheGrabberThatMeasuredIt)
{
    Make();
    Start({0, 0, 1920, 1080}, 1);
    mgr->OnCaptureTimer();
    DrainSend(1000);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(host.Chunks().empty());
    // A mode set again while capturing measures with a grabber of its own and keeps the thread's.
    mgr->SetMode(11, 1, 0);
    EXPECT_EQ(opened, 2);
    mgr->OnCaptureTimer();
    DrainSend(1000);
    EXPECT_EQ(opened, 2);
}

TEST_F(DesktopCapMgrTest, ChunksAreSpreadOverThreeQuartersOfTheInterval)
{
    struct Case {
        int frameRate;
        DWORD size;
        int interval, encoderRate;
        DWORD msPerChunk;
        size_t chunks;
    } cases[] = {
        {1, 5000, 1000, 1, 83, 10},  // 750 / 9
        {3, 10240, 500, 2, 18, 20},  // 375 / 20
        {0, 5000, 2000, 1, 166, 10}, // 1500 / 9
        {2, 2048, 670, 2, 125, 4},   // 502 / 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        Make(c.frameRate, 1000);
        host.chunks.clear();
        enc.size = c.size;
        Start({0, 0, 1920, 1080}, 1);
        EXPECT_EQ(mgr->CaptureInterval(), c.interval);
        EXPECT_EQ(mgr->EncoderFrameRate(), c.encoderRate);
        mgr->OnCaptureTimer();
        EXPECT_EQ(mgr->MsPerChunk(), c.msPerChunk);
        EXPECT_EQ(host.Chunks().size(), 1u) << "the first chunk goes at once";
        ASSERT_TRUE(mgr->SendTimer().IsRunning());
        EXPECT_EQ(mgr->SendTimer().Period(), c.msPerChunk);
        // One chunk per event when the events come on time.
        EXPECT_EQ(DrainSend(c.msPerChunk), static_cast<int>(c.chunks - 1));
        EXPECT_EQ(host.Chunks().size(), c.chunks);
        mgr->UnInitialize();
    }
}

TEST_F(DesktopCapMgrTest, LateSendEventsCatchUpAndKeepTheRemainder)
{
    Make();
    enc.size = 5000;
    Start({0, 0, 1920, 1080}, 1);
    mgr->OnCaptureTimer(); // chunk 1, 83 ms per chunk
    now += 200;            // 2 chunks due, 34 ms carried
    mgr->_OnSend();
    EXPECT_EQ(host.Chunks().size(), 3u);
    now += 49;             // 83 ms with the carried time: one more
    mgr->_OnSend();
    EXPECT_EQ(host.Chunks().size(), 4u);
    now += 10;             // early event: still one chunk
    mgr->_OnSend();
    EXPECT_EQ(host.Chunks().size(), 5u);
    now += 5000;           // far behind: everything that is left, the timer stops
    mgr->_OnSend();
    EXPECT_EQ(host.Chunks().size(), 10u);
    EXPECT_FALSE(mgr->SendTimer().IsRunning());
    EXPECT_EQ(host.Chunks().back().flags, 5) << "the first picture is a key picture";
}

TEST_F(DesktopCapMgrTest, NoTickWhileAPictureIsBeingSent)
{
    Make(1, 1000);
    enc.size = 5000;
    Start({0, 0, 1920, 1080}, 1);
    mgr->OnCaptureTimer();
    mgr->OnCaptureTimer(); // the send timer still runs
    EXPECT_EQ(enc.keyAsked.size(), 1u);
    DrainSend(83);
    mgr->OnCaptureTimer();
    EXPECT_EQ(enc.keyAsked, (std::vector<int>{1, 0})) << "only the first picture is asked for a key";
}

TEST_F(DesktopCapMgrTest, UnconfirmedChunksHoldCaptureBackUntilConfirmed)
{
    Make();
    enc.size = 300;
    Start({0, 0, 1920, 1080}, 1);
    for (int i = 0; i < 6; ++i)
        mgr->OnCaptureTimer();
    ASSERT_EQ(mgr->Outstanding(), 6);
    mgr->OnCaptureTimer(); // the sixth unconfirmed chunk stops capture at this tick
    EXPECT_EQ(enc.keyAsked.size(), 6u);
    EXPECT_FALSE(mgr->CaptureTimer().IsRunning());
    EXPECT_TRUE(mgr->PauseTimer().IsRunning());
    EXPECT_TRUE(mgr->WarningTimer().IsRunning());
    EXPECT_EQ(mgr->PauseTimer().Period(), 100u);
    EXPECT_EQ(mgr->WarningTimer().Period(), 6000u);

    mgr->OnPauseTimer(); // still unconfirmed: nothing
    EXPECT_FALSE(mgr->CaptureTimer().IsRunning());
    for (int i = 0; i < 7; ++i) // one more confirmation than chunks never goes below 0
        mgr->SetDesktopCaptureState(0);
    EXPECT_EQ(mgr->Outstanding(), 0);
    mgr->OnPauseTimer();
    EXPECT_TRUE(mgr->CaptureTimer().IsRunning());
    EXPECT_FALSE(mgr->PauseTimer().IsRunning());
    EXPECT_FALSE(mgr->WarningTimer().IsRunning());
    gui.RunAll();
    EXPECT_TRUE(host.notices.empty()) << "no warning when every chunk was confirmed in time";
}

TEST_F(DesktopCapMgrTest, StallWarningFollowsWhenChunksStayUnconfirmed)
{
    SetDesktopShareHost(&host);
    Make();
    enc.size = 300;
    Start({0, 0, 1920, 1080}, 1);
    for (int i = 0; i < 7; ++i)
        mgr->OnCaptureTimer();
    ASSERT_TRUE(mgr->WarningTimer().IsRunning());
    mgr->OnWarningTimer(); // 6000 ms later
    mgr->OnWarningTimer(); // and not repeated
    gui.RunAll();
    EXPECT_EQ(host.notices, (std::vector<int>{1}));
    for (int i = 0; i < 6; ++i)
        mgr->SetDesktopCaptureState(0);
    mgr->OnPauseTimer();
    gui.RunAll();
    EXPECT_EQ(host.notices, (std::vector<int>{1, 0})) << "the shown warning is taken back";
    EXPECT_FALSE(mgr->WarningShown());
    SetDesktopShareHost(nullptr);
}

TEST_F(DesktopCapMgrTest, FlowControlStates)
{
    SetDesktopShareHost(&host);
    Make();
    enc.size = 300;
    Start({0, 0, 1920, 1080}, 1);
    mgr->OnCaptureTimer();
    ASSERT_EQ(enc.keyAsked.size(), 1u);

    // 1: pause; ticks do nothing, the warning comes once.
    mgr->SetDesktopCaptureState(1);
    EXPECT_TRUE(mgr->Paused());
    EXPECT_TRUE(mgr->WarningTimer().IsRunning());
    mgr->OnCaptureTimer();
    EXPECT_EQ(enc.keyAsked.size(), 1u);
    mgr->OnWarningTimer();
    mgr->OnWarningTimer();
    gui.RunAll();
    EXPECT_EQ(host.notices, (std::vector<int>{1}));

    // 2: resume; unconfirmed chunks forgotten, the warning taken back.
    mgr->SetDesktopCaptureState(2);
    EXPECT_FALSE(mgr->Paused());
    EXPECT_EQ(mgr->Outstanding(), 0);
    EXPECT_FALSE(mgr->WarningTimer().IsRunning());
    gui.RunAll();
    EXPECT_EQ(host.notices, (std::vector<int>{1, 0}));
    mgr->OnCaptureTimer();
    EXPECT_EQ(enc.keyAsked, (std::vector<int>{1, 0}));

    // 3: a key picture at the next key-picture tick, which also ends a pause.
    mgr->SetDesktopCaptureState(1);
    mgr->SetDesktopCaptureState(3);
    mgr->OnCaptureTimer();
    EXPECT_EQ(enc.keyAsked.size(), 2u) << "paused until the key-picture tick";
    mgr->OnResendKeyFrameTimer();
    EXPECT_FALSE(mgr->Paused());
    EXPECT_EQ(mgr->KeyRequest(), 1);
    EXPECT_FALSE(mgr->WarningTimer().IsRunning());
    mgr->OnCaptureTimer();
    EXPECT_EQ(enc.keyAsked, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(host.Chunks().back().flags, 7);
    mgr->OnResendKeyFrameTimer(); // no request: nothing
    EXPECT_EQ(mgr->KeyRequest(), 0);

    // Any other state: nothing.
    mgr->SetDesktopCaptureState(9);
    EXPECT_FALSE(mgr->Paused());
    SetDesktopShareHost(nullptr);
}

TEST_F(DesktopCapMgrTest, GeometryChangeRequestsARestartAndAGoneServerStopsSharing)
{
    SetDesktopShareHost(&host);
    Make();
    Start({0, 0, 1920, 1080}, 1);
    screen.monitors[0].rect = {0, 0, 1280, 1024};
    mgr->OnCaptureTimer();
    EXPECT_TRUE(mgr->GetRestart());
    EXPECT_FALSE(mgr->CaptureTimer().IsRunning());
    EXPECT_TRUE(enc.keyAsked.empty());
    gui.RunAll();
    EXPECT_EQ(host.restarts, (std::vector<int>{1}));

    Make();
    Start({0, 0, 1920, 1080}, 1);
    screen.gone = true;
    mgr->OnCaptureTimer();
    EXPECT_FALSE(mgr->CaptureTimer().IsRunning());
    EXPECT_FALSE(mgr->GetRestart());
    screen.gone = false;
    mgr->OnCaptureTimer(); // the encoder went with the sharing
    EXPECT_TRUE(enc.keyAsked.empty());
    SetDesktopShareHost(nullptr);
}

} // namespace
