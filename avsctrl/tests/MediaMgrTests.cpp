// The media manager: its settings, commands, start and tear-down, the audio packets it sends and the
// audio between two managers back to back.
#include "avsctrl/tests/MediaMgrTestSupport.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/ui/WindowClass.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"

#include <cmath>
#include <thread>

using namespace mediamgr_tests;

namespace {

// ---- Settings -------------------------------------------------------------------------------------

struct IniCase {
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> keys; // empty: no file at all
    int plc, pec, loss, disableAec, aecMode;
    float thr;
    int delay;
};

class MediaMgrSettingsTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(MediaMgrSettingsTest, CreateReadsVelmoIni)
{
    const IniCase& c = GetParam();
    testsupport::TempFolder dir("velmo-mm");
    const std::u16string ini = win::Utf8ToUtf16(dir.Path()) + u"/velmo.ini";
    for (const auto& [k, v] : c.keys)
        ASSERT_TRUE(WritePrivateProfileStringW(u"config", k, v, ini.c_str()));

    Side side;
    side.mgr = new CMediaMgr(&side, side.backend, false);
    side.mgr->SetIniPath(ini);
    CObjPtr<CMediaParams> params = new CMediaParams;
    ASSERT_TRUE(side.mgr->Create(params.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(side.mgr->GetEnablePLC(), c.plc);
    EXPECT_EQ(side.mgr->GetEnablePEC(), c.pec);
    EXPECT_EQ(side.mgr->GetLossOneEvery(), c.loss);
    EXPECT_EQ(g_DbgDisableAEC.load(), c.disableAec);
    EXPECT_EQ(side.mgr->EchoCanceller().GetAECMode(), c.aecMode);
    EXPECT_FLOAT_EQ(side.mgr->EchoCanceller().GetHalfDuplexTHR(), c.thr);
    EXPECT_EQ(side.mgr->EchoCanceller().GetEchoDelay(), c.delay);
    ASSERT_TRUE(side.mgr->Destroy()->Wait(kWaitMs));
    g_DbgDisableAEC = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MediaMgrSettingsTest,
    ::testing::Values(IniCase{"NoFileGivesDefaults", {}, 1, 1, 0, 0, 1, -5.0f, 100},
                      IniCase{"EnablePLC2TurnsSmoothingOff", {{u"EnablePLC", u"2"}}, 0, 1, 0, 0, 1, -5.0f, 100},
                      IniCase{"EveryKeyRead",
                              {{u"EnablePLC", u"1"},
                               {u"EnablePEC", u"0"},
                               {u"LossOneEvery", u"3"},
                               {u"DisableAEC", u"2"},
                               {u"AECMode", u"2"},
                               {u"HalfDuplexTHR", u"-9"},
                               {u"AudioDelay", u"60"}},
                              1, 0, 3, 2, 2, -9.0f, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Commands, start and tear-down ----------------------------------------------------------------

// A camera whose loading reports from a thread of its own, as the capture manager's thread does.
class ThreadCamera : public ICameraCapture {
public:
    explicit ThreadCamera(int code = 0) : m_code(code) {}
    ~ThreadCamera() override { Close(); }
    int Open(const CVideoCapParams& params, CVideoCapMgrNotify* notify) override
    {
        Close();
        opened = params;
        ++opens;
        m_thread = std::thread([this, notify] {
            notify->OnVideoDeviceCreated(m_code);
            if (m_code == 0)
                notify->OnCaptureState(1);
        });
        return 0;
    }
    std::u16string GetCurrentDevicePath() override { return u"\\\\?\\usb#vid_1234#cam"; }
    void Stop() override { ++stops; }
    void Close() override
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void SetEncodeBitRate(DWORD kbps) override { bitRate = kbps; }
    void ForceKeyFrame() override {}
    bool GetEncodedFormat(BITMAPINFOHEADER&) override { return m_code == 0; }
    bool GetPreviewFormat(BITMAPINFOHEADER&) override { return m_code == 0; }

    CVideoCapParams opened;
    std::atomic<int> opens{0}, stops{0};
    std::atomic<DWORD> bitRate{0};

private:
    const int m_code;
    std::thread m_thread;
};

TEST(MediaMgrTest, CommandWithoutHandlerCompletesAtOnceWithZero)
{
    Side side;
    side.mgr = new CMediaMgr(&side, side.backend, false);
    for (int code : {10, 11, 12, 16, 99}) {
        CObjPtr<CMediaManagerCommandTask> t = side.mgr->PushCommand(code);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->Wait(kWaitMs)) << code;
        EXPECT_EQ(t->GetResult(), S_OK) << code;
    }
    ASSERT_TRUE(side.mgr->SetAudioOption(0));
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(side.mgr->GetAudioOption(), 0);
}

TEST(MediaMgrTest, WindowClassLivesWithTheManager)
{
    {
        Side side;
        side.mgr = new CMediaMgr(&side, side.backend, false);
        const auto cls = win::ui::FindWindowClass(kMediaMgrWindowClass);
        ASSERT_TRUE(cls);
        EXPECT_EQ(cls->menuName, u"MainMenu");
        EXPECT_EQ(cls->style, win::ui::kClassStyleDoubleClicks);
        side.mgr = nullptr;
    }
    EXPECT_FALSE(win::ui::FindWindowClass(kMediaMgrWindowClass));
}

TEST(MediaMgrTest, FailedCameraIsLoggedAndAudioRunsRegardless)
{
    Side side;
    CObjPtr<ThreadCamera> camera = new ThreadCamera(3);
    side.mgr = new CMediaMgr(&side, side.backend, false, camera.Get());
    CObjPtr<CMediaParams> params = new CMediaParams;
    params->SetCamera(u"\\\\?\\usb#missing#cam");
    ASSERT_TRUE(side.mgr->Create(params.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    camera->Close(); // its report has been made; the command it queued follows
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(side.videoStatus, 3);
    EXPECT_TRUE(side.mgr->GetVideoDeviceName().empty());
    EXPECT_TRUE(side.mgr->IsAudioEngineRunning());
    EXPECT_EQ(side.renderStatus, 0);
    EXPECT_EQ(side.captureStatus, 0);
    EXPECT_EQ(camera->opened.branches, 5);
    ASSERT_TRUE(side.mgr->Destroy()->Wait(kWaitMs));
}

TEST(MediaMgrTest, EngineStatusesForFailedDevices)
{
    struct Case {
        bool spkFails, micFails;
        int render, capture;
    };
    for (const Case c : {Case{false, true, 0, 2}, Case{true, false, 2, 0}}) {
        Side side;
        side.backend->FailOpen(audio::Direction::Playback, c.spkFails);
        side.backend->FailOpen(audio::Direction::Capture, c.micFails);
        side.mgr = new CMediaMgr(&side, side.backend, false);
        CObjPtr<CMediaParams> params = new CMediaParams;
        ASSERT_TRUE(side.mgr->Create(params.Get()));
        ASSERT_TRUE(Settle(*side.mgr));
        EXPECT_EQ(side.renderStatus, c.render);
        EXPECT_EQ(side.captureStatus, c.capture);
        ASSERT_TRUE(side.mgr->Destroy()->Wait(kWaitMs));
    }
    // No devices at all: the engine fails as a whole and neither device is used.
    Side side;
    side.backend->SetEndpoints(audio::Direction::Capture, {});
    side.mgr = new CMediaMgr(&side, side.backend, false);
    CObjPtr<CMediaParams> params = new CMediaParams;
    ASSERT_TRUE(side.mgr->Create(params.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(side.renderStatus, 1);
    EXPECT_EQ(side.captureStatus, 1);
    EXPECT_FALSE(side.mgr->GetAudioEngine());
}

TEST(MediaMgrTest, SetVideoDeviceBeforeCreateOnlyStoresThePath)
{
    Side side;
    CObjPtr<ThreadCamera> camera = new ThreadCamera(0);
    side.mgr = new CMediaMgr(&side, side.backend, false, camera.Get());
    ASSERT_TRUE(side.mgr->SetVideoDevice(u"cam-a", nullptr));
    ASSERT_TRUE(side.mgr->SetVideoDevice(u"cam-a", nullptr));
    ASSERT_TRUE(Settle(*side.mgr));
    EXPECT_EQ(camera->opens, 0);
    EXPECT_EQ(side.mgr->GetVideoDeviceName(), u"cam-a");
}

// Create and Destroy again and again with the camera reporting from its thread and the engine running.
TEST(MediaMgrTest, CreateDestroyLoopEndsClean)
{
    Side side;
    CObjPtr<ThreadCamera> camera = new ThreadCamera(0);
    side.mgr = new CMediaMgr(&side, side.backend, true, camera.Get());
    for (int i = 0; i < 20; ++i) {
        CObjPtr<CMediaParams> params = new CMediaParams;
        params->m_WallClockId = WORD(i + 1);
        ASSERT_TRUE(side.mgr->Create(params.Get()));
        ASSERT_TRUE(side.mgr->AudioOutOn(5));
        ASSERT_TRUE(side.mgr->AudioInOn(6));
        ASSERT_TRUE(side.mgr->SetSpkVolume(DWORD(i * 5)));
        ASSERT_TRUE(Settle(*side.mgr));
        EXPECT_TRUE(side.mgr->IsCreated());
        EXPECT_TRUE(side.mgr->HasTimer());
        EXPECT_TRUE(side.mgr->HasVideoPools());
        camera->Close();
        ASSERT_TRUE(Settle(*side.mgr));
        EXPECT_TRUE(side.mgr->IsAudioEngineRunning());
        EXPECT_EQ(side.mgr->GetVideoDeviceName(), u"\\\\?\\usb#vid_1234#cam");
        CObjPtr<CMediaManagerCommandTask> done = side.mgr->Destroy();
        ASSERT_TRUE(done && done->Wait(kWaitMs));
        EXPECT_FALSE(side.mgr->IsCreated());
        EXPECT_FALSE(side.mgr->HasTimer());
        EXPECT_FALSE(side.mgr->HasVideoPools());
        EXPECT_FALSE(side.mgr->GetAudioEngine());
        EXPECT_EQ(side.mgr->GetWallClockId(), 0);
    }
    EXPECT_EQ(camera->opens, 20);
    side.mgr = nullptr; // the thread ends with the manager
    // Pool workers that a busy machine kept past the pools' own wait end too.
    EXPECT_EQ(WaitAsyncWorkersEnded(kWaitMs), WAIT_OBJECT_0);
}

// A video job still counted holds Destroy at most 5 s; one that ends lets it go at once.
TEST(MediaMgrTest, DestroyWaitsForVideoJobsWithinItsLimit)
{
    Side side;
    side.mgr = new CMediaMgr(&side, side.backend, false);
    CObjPtr<CMediaParams> params = new CMediaParams;
    ASSERT_TRUE(side.mgr->Create(params.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    CMediaMgr::s_renderJobs.Add();
    const int64_t start = win::TickCount64();
    CObjPtr<CMediaManagerCommandTask> done = side.mgr->Destroy();
    ASSERT_TRUE(done && done->Wait(kWaitMs));
    EXPECT_GE(win::TickCount64() - start, int64_t(CMediaMgr::kVideoJobWaitMs) - 20);
    CMediaMgr::s_renderJobs.Done();

    ASSERT_TRUE(side.mgr->Create(params.Get()));
    ASSERT_TRUE(Settle(*side.mgr));
    CMediaMgr::s_encodeJobs.Add();
    done = side.mgr->Destroy();
    std::thread job([] { CMediaMgr::s_encodeJobs.Done(); });
    ASSERT_TRUE(done->Wait(kWaitMs));
    job.join();
    EXPECT_EQ(CMediaMgr::s_encodeJobs.Count(), 0);
}

// ---- Packets --------------------------------------------------------------------------------------

struct PacketCase {
    const char* name;
    int frameMs;
    WORD packetTime;
    std::vector<int> statuses; // one per coded frame
    // Expected messages: timestamp and flags of each.
    std::vector<std::pair<DWORD, BYTE>> messages;
};

class PacketizerTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(PacketizerTest, FramesIntoMessages)
{
    const PacketCase& c = GetParam();
    CAudioPacketizer p;
    CAudioPacketizer::Settings s;
    s.codecId = 9;
    s.frameDuration = c.frameMs;
    s.codedBytes = 4;
    s.packetTime = c.packetTime;
    s.streamId = 33;
    std::vector<std::pair<DWORD, BYTE>> got;
    ULONGLONG t = 1000;
    for (int status : c.statuses) {
        const BYTE frame[4] = {1, 2, 3, 4};
        p.Add(frame, 4, status, t, s, [&](CAvsMsg_AUDIO_STREAM* m) {
            EXPECT_EQ(m->m_wStreamId, 33);
            EXPECT_EQ(m->m_bCodecId, 9);
            got.emplace_back(m->m_dwTimestamp, m->m_bFrameFlags);
        });
        t += c.frameMs;
    }
    EXPECT_EQ(got, c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    PacketTime, PacketizerTest,
    ::testing::Values(PacketCase{"ZeroGivesOneFramePerMessage", 20, 0, {1, 2, 1}, {{1000, 1}, {1020, 0}, {1040, 1}}},
                      PacketCase{"SixtyWithTwentyMsFrames", 20, 60, {1, 2, 1, 1, 1, 1}, {{1000, 5}, {1060, 7}}},
                      PacketCase{"TwentyWithTenMsFrames", 10, 20, {2, 1, 1, 2}, {{1000, 2}, {1020, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacketizerTest, LossOneEveryThreeWithParityGroupsOfFive)
{
    struct Case {
        const char* name;
        bool parity;
        std::vector<int> sentCounters; // data messages that went out, by counter
        std::vector<DWORD> parityTimestamps;
    };
    for (const Case& c : {Case{"parity", true, {0, 1, 3, 4, 6, 7, 9}, {0, 100}},
                          Case{"no parity (TCP)", false, {0, 1, 3, 4, 6, 7, 9}, {}}}) {
        CAudioPacketizer p;
        CAudioPacketizer::Settings s;
        s.codecId = 5;
        s.frameDuration = 20;
        s.codedBytes = 2;
        s.packetTime = 20;
        s.lossOneEvery = 3;
        s.parity = c.parity;
        std::vector<int> sent;
        std::vector<DWORD> parity;
        std::vector<BYTE> xorPayload(2, 0);
        BYTE xorFlags = 0;
        for (int i = 0; i < 10; ++i) {
            const BYTE frame[2] = {BYTE(i * 3), BYTE(i + 7)};
            if (i < 5) {
                xorPayload[0] ^= frame[0];
                xorPayload[1] ^= frame[1];
                xorFlags ^= BYTE(i % 2);
            }
            p.Add(frame, 2, i % 2 ? 1 : 2, ULONGLONG(i) * 20, s, [&](CAvsMsg_AUDIO_STREAM* m) {
                if (m->m_bCodecId == CAudioPacketizer::kParityCodecId) {
                    parity.push_back(m->m_dwTimestamp);
                    if (m->m_dwTimestamp == 0) {
                        EXPECT_EQ(m->m_bFrameFlags, BYTE(xorFlags | 0x80));
                        EXPECT_EQ(m->m_payload.GetData()[0], xorPayload[0]);
                        EXPECT_EQ(m->m_payload.GetData()[1], xorPayload[1]);
                    }
                } else {
                    sent.push_back(int(m->m_dwTimestamp / 20));
                }
            });
        }
        EXPECT_EQ(sent, c.sentCounters) << c.name;
        EXPECT_EQ(parity, c.parityTimestamps) << c.name;
        EXPECT_EQ(p.GetCounter(), 10) << c.name;
    }
}

TEST(PacketizerTest, VideoHoldKeepsBackAllSilentMessages)
{
    CAudioPacketizer p;
    CAudioPacketizer::Settings s;
    s.codecId = 5;
    s.frameDuration = 20;
    s.codedBytes = 2;
    s.packetTime = 40;
    s.videoHold = true;
    int sent = 0;
    const BYTE frame[2] = {};
    const auto send = [&](CAvsMsg_AUDIO_STREAM*) { ++sent; };
    EXPECT_FALSE(p.Add(frame, 2, 2, 0, s, send));
    EXPECT_TRUE(p.Add(frame, 2, 2, 0, s, send)); // all silent: held back, its time taken back
    EXPECT_FALSE(p.Add(frame, 2, 1, 0, s, send));
    EXPECT_FALSE(p.Add(frame, 2, 2, 0, s, send)); // one voice frame: sent
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(p.GetCounter(), 1);
}

TEST(AudioDelayMeterTest, TwentyPacketsOf400msOver460msReport60)
{
    CAudioDelayMeter m;
    int delay = -1;
    // The first packet sets the base and counts as the first of the 20.
    EXPECT_FALSE(m.OnPacket(5000, 100000, delay));
    for (int i = 1; i < 19; ++i)
        EXPECT_FALSE(m.OnPacket(5000 + 20 * i, 100000 + 23 * i, delay));
    ASSERT_TRUE(m.OnPacket(5400, 100460, delay));
    EXPECT_EQ(delay, 60);
    // Early packets (negative delay) report nothing.
    for (int i = 1; i < 20; ++i)
        EXPECT_FALSE(m.OnPacket(5400 + 20 * i, 100460, delay));
    EXPECT_FALSE(m.OnPacket(5800, 100470, delay));
}

} // namespace
