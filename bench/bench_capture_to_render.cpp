// Capture to render: how long after the camera took a picture the other side's render presents it.
// Two clients' media managers, each in a process of its own as two clients in a call are: the sender
// (this program started again with kSenderArg) runs a synthetic camera at 30 frames a second on the
// machine's monotonic clock and encodes VP8 at 400 kbit/s; each coded frame is cut into 1200-byte
// stream packets in their wire form, one UDP datagram each to the receiver's socket on 127.0.0.1. The
// receiver (the benchmark's process) hands each datagram, parsed, to its media manager, whose render
// releases the decoded pictures at its own pace. The sender's camera clock reports, line by line on its
// output, the monotonic time at which it drew each frame, keyed by the frame counter the pattern burns
// into the picture's top rows; the receiver's render reads that counter back from the picture it
// presents and looks the stamp up (one machine: both processes read the same monotonic clock). Each
// picture counts once, at its first presentation; the first second (the first key frame, the render's
// queue filling) is left out. The delays' median and 95th percentile over 30 s (a few seconds in the
// test command's run) are the benchmarks' times, against the floor of one frame interval (a picture is
// taken over that long). Beside them, the part of the delay up to the arrival of a frame's last packet
// at the receiver (capture, encoding, the socket) and the rest (the render's queue and decoding).
// Left out of the path: the relay server between the two, the session client's pacing of a frame's
// packets, and the sound (with none, the render does not hold pictures for lip sync; it still keeps
// its queue of about a third of a second's frames).
#include "avsctrl/tests/MediaMgrTestSupport.h"
#include "devices/VideoCapMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "platform/video/TestPattern.h"
#include "testing/PipeProcess.h"

#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using mediamgr_tests::Side;

constexpr REFERENCE_TIME kFrame = 333333; // 30 frames a second
constexpr double kFrameMs = 1000.0 / 30;
constexpr LONG kW = 320, kH = 240;
constexpr int kFormat = 9; // 320 x 240
constexpr WORD kStream = 30;
constexpr DWORD kSourceA = 100, kClientB = 200;
constexpr DWORD kFragment = 1200;
// The first argument that makes this program the sender; the receiver's UDP port follows.
constexpr char kSenderArg[] = "--capture-to-render-sender";
// Entries kept at most in the receiver's tables of stamps and arrivals: far more than a run's frames.
constexpr size_t kMostEntries = 4000;

// A line of the sender's output to the receiver ("c2r <word> ..."); the camera's thread and the main
// thread both write.
void Say(const std::string& line)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    std::cout << "c2r " << line << std::endl;
}

int64_t MonotonicNs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// ---- the sender ------------------------------------------------------------------------------

// The camera's clock: the machine's monotonic one, reporting when each frame's time came (the camera
// draws the frame then). The source takes its base from Now() when it starts and waits for
// base + n frame times before it draws counter n (its first counter is 0).
class StampingClock final : public video::CFrameClock {
public:
    REFERENCE_TIME Now() override
    {
        const REFERENCE_TIME now = m_system.Now();
        m_base = now;
        return now;
    }
    bool WaitUntil(REFERENCE_TIME t, std::stop_token stop) override
    {
        if (!m_system.WaitUntil(t, stop))
            return false;
        const auto counter = uint32_t((t - m_base.load() + kFrame / 2) / kFrame);
        Say("stamp " + std::to_string(counter) + " " + std::to_string(MonotonicNs(Clock::now())));
        return true;
    }

private:
    video::CSystemFrameClock m_system;
    std::atomic<REFERENCE_TIME> m_base{0};
};

// The sender's sink: every coded frame in stream packets, one datagram each, to the receiver.
class SenderSide : public Side {
public:
    explicit SenderSide(int socket) : m_socket(socket) {}
    void SendVideoFrame(CVideoFrame* f) override
    {
        for (const auto& p : mediamgr_tests::CutIntoPackets(*f, kStream, kFragment, m_frameNum, m_packetNum)) {
            p->GetSize();
            BYTE buffer[4096];
            DWORD written = 0;
            if (p->Write(buffer, DWORD(sizeof buffer), written))
                ::send(m_socket, buffer, written, 0); // a datagram the kernel drops is a lost packet
        }
        ++m_frameNum;
    }

private:
    const int m_socket;
    // Used on the encode worker only.
    WORD m_packetNum = 0, m_frameNum = 0;
};

// Polls `done` until it holds, at most the tests' hang guard; whether it does.
template <class Done>
bool Await(Done done)
{
    const auto end = Clock::now() + std::chrono::milliseconds(mediamgr_tests::kWaitMs);
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

CObjPtr<CVideoOutParams> VideoParams()
{
    CObjPtr<CVideoOutParams> params = new CVideoOutParams;
    params->m_VideoFormat = kFormat;
    params->m_Value2 = 30;
    params->m_Bitrate = 400;
    params->m_EncoderCodec = enVC_VP8;
    return params;
}

bool CreateManager(Side& side, const std::u16string& camera)
{
    CObjPtr<CMediaParams> p = new CMediaParams;
    p->SetCamera(camera);
    p->m_pVideoOut = VideoParams();
    p->m_AcceptedFormats = {kFourCC_I420};
    return side.mgr->Create(p.Get()) && mediamgr_tests::Settle(*side.mgr);
}

// The sender's process: sends to the receiver's UDP port on 127.0.0.1 from the camera's start until a
// line "stop" (or the end of its input), then stops its media manager; a line "key" asks its encoder
// for a key frame. Its output: "c2r sending" once
// the camera runs, the stamps, and "c2r stopped", "c2r failed <why>" or "c2r did-not-stop".
int RunSender(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        Say("failed no socket to the receiver");
        return 1;
    }
    camera_tests::DeviceMgrFixture devices;
    const std::u16string path = camera_tests::UsbPath(u"vid_4949&pid_0003&mi_00", u"c2r&0");
    camera_tests::SyntheticCamera camera(u"Synthetic (capture to render)", path,
                                         std::vector<video::PatternFormat>{{MEDIASUBTYPE_I420, kW, kH, kFrame}},
                                         std::make_shared<StampingClock>());
    CreateMediaDeviceMgr();
    SenderSide a(fd);
    a.mgr = new CMediaMgr(&a, a.backend, false, CObjPtr<ICameraCapture>(new CVideoCapMgr()));
    const std::string why = [&]() -> std::string {
        if (!CreateManager(a, path))
            return "the media manager did not start";
        if (!Await([&] { return a.videoStatus.load() == 0; }))
            return "the camera did not open";
        a.mgr->m_wOwnVideoStreamId = kStream;
        CObjPtr<CVideoOutParams> params = VideoParams();
        if (!a.mgr->VideoOutOn(params.Get()) || !mediamgr_tests::Settle(*a.mgr))
            return "the camera did not start sending";
        return "";
    }();
    if (why.empty()) {
        Say("sending");
        std::string line;
        while (std::getline(std::cin, line) && line != "stop")
            if (line == "key")
                a.mgr->FastUpdatePicture();
    }
    if (!a.mgr->Destroy()->Wait(mediamgr_tests::kWaitMs)) {
        Say("did-not-stop");
        ::_exit(1); // the manager's threads are stuck: nothing here can end them
    }
    a.mgr = nullptr;
    ::close(fd);
    Say(why.empty() ? "stopped" : "failed " + why);
    return why.empty() ? 0 : 1;
}

// ---- the receiver ----------------------------------------------------------------------------

// What the receiver learns, from its socket, its render and the sender's output.
struct Log {
    struct Shown {
        uint32_t counter;
        WORD frame;
        Clock::time_point at;
    };
    std::mutex lock;
    std::vector<Shown> shown;                            // each first presentation, in order
    std::map<uint32_t, Clock::time_point> captured;      // by counter
    std::map<WORD, Clock::time_point> arrived;           // a frame's last packet so far, by frame number
    std::optional<uint32_t> last;                        // the newest counter presented
    int presented = 0;
    std::atomic<bool> sending{false};

    template <class K>
    static void Put(std::map<K, Clock::time_point>& m, K key, Clock::time_point t)
    {
        m[key] = t;
        while (m.size() > kMostEntries)
            m.erase(m.begin());
    }
};

// The receiver's sink: each picture its render presents, by the counter it carries.
class ReceiverSide : public Side {
public:
    explicit ReceiverSide(Log& log) : m_log(log) {}
    void OnVideoFrame(DWORD source, CVideoFrame* decoded, CVideoFrame*) override
    {
        const Clock::time_point now = Clock::now();
        if (!decoded || source != kSourceA || decoded->m_nType != enVC_I420 || decoded->m_nWidth != kW)
            return;
        const auto counter = m_pattern.ReadCounter(decoded->m_pData, decoded->m_dwSize);
        if (!counter)
            return;
        std::lock_guard<std::mutex> g(m_log.lock);
        ++m_log.presented;
        if (m_log.last && *counter <= *m_log.last)
            return; // shown again
        m_log.last = *counter;
        m_log.shown.push_back({*counter, WORD(decoded->m_dwFrameId), now});
    }

private:
    Log& m_log;
    video::CTestPattern m_pattern{MEDIASUBTYPE_I420, kW, kH};
};

struct Delays {
    std::string error; // empty when measured
    double medianMs = 0, p95Ms = 0;
    double arrivalMedianMs = 0, arrivalP95Ms = 0; // capture to the frame's last packet received
    double heldMedianMs = 0;                      // that arrival to the presentation
    size_t pictures = 0;
    int queueTarget = 0; // the frames the render held back at the end, as it aims to
    int keyFramesAsked = 0; // after a frame lost on the socket
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The receiver's UDP socket on 127.0.0.1 (port 0: the kernel's choice); -1 when it cannot be had.
int BindLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    // Room for a key frame's burst of datagrams while the receiving thread waits for the processor.
    const int room = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(at.sin_port);
    return fd;
}

// Hands each datagram on `fd`, parsed, to `mgr` until `stop`; notes each frame's packets' arrival.
void Receive(int fd, CMediaMgr& mgr, Log& log, std::stop_token stop)
{
    std::vector<BYTE> buffer(65536);
    while (!stop.stop_requested()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        const Clock::time_point now = Clock::now();
        if (n <= 0)
            continue;
        CObjPtr<CAvsMsg> msg = CAvsMsg::Create(buffer.data(), DWORD(n));
        auto* packet = dynamic_cast<CAvsMsg_VIDEO_STREAM2*>(msg.Get());
        if (!packet)
            continue;
        {
            std::lock_guard<std::mutex> g(log.lock);
            Log::Put(log.arrived, packet->m_wFrameNum, now);
        }
        mgr.OnVideoPacket(packet, false);
    }
}

// Reads the sender's output until its last line; the rest of that line ("stopped", "failed ...",
// "did-not-stop"), or empty when the output ended or stalled without one.
std::string ReadSender(testsupport::PipeProcess& sender, Log& log)
{
    std::string line;
    // A hang guard past the sender's own bound on its stop.
    while (sender.ReadLine(line, int(mediamgr_tests::kWaitMs) + 10000)) {
        std::istringstream in(line);
        std::string tag, word;
        in >> tag >> word;
        if (tag != "c2r")
            continue; // the sender's log or its sanitizer's report: kept in the transcript
        if (word == "stamp") {
            uint32_t counter = 0;
            int64_t ns = 0;
            if (in >> counter >> ns) {
                std::lock_guard<std::mutex> g(log.lock);
                Log::Put(log.captured, counter, Clock::time_point(std::chrono::nanoseconds(ns)));
            }
        } else if (word == "sending") {
            log.sending = true;
        } else {
            return line.substr(4);
        }
    }
    return "";
}

// One call of `seconds` scored after a second's lead-in.
Delays MeasureCall(int seconds)
{
    Delays out;
    camera_tests::DeviceMgrFixture devices;
    CreateMediaDeviceMgr();
    int port = 0;
    const int fd = BindLoopback(port);
    if (fd < 0)
        return {"no UDP socket on 127.0.0.1"};
    Log log;
    ReceiverSide b(log);
    b.mgr = new CMediaMgr(&b, b.backend, false);
    testsupport::PipeProcess sender;
    std::string last;          // the sender's last line
    std::atomic<bool> senderEnded{false}; // it gave its last line
    std::jthread reader;
    std::optional<std::jthread> receiver;
    CObjPtr<CVideoRender> render;
    const auto run = [&]() -> std::string {
        if (!CreateManager(b, u""))
            return "the receiver's media manager did not start";
        render = b.mgr->VideoInOn(kSourceA, kClientB);
        if (!render)
            return "no render for the peer's video";
        CObjPtr<CAvsMsg_SOURCE_VIDEO_ON> on = new CAvsMsg_SOURCE_VIDEO_ON;
        on->m_dwClientId = kSourceA;
        on->m_wStreamId = kStream;
        on->m_wVideoFormat = kFormat;
        on->m_dwVideoCodec = enVC_VP8;
        if (!b.mgr->OnSourceVideoOn(on.Get()))
            return "the render did not take the peer's video";
        receiver.emplace([&](std::stop_token stop) { Receive(fd, *b.mgr, log, stop); });
        char self[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string why;
        if (n <= 0 || !sender.Start({std::string(self, size_t(n)), kSenderArg, std::to_string(port)}, &why))
            return "the sender did not start: " + why;
        reader = std::jthread([&] {
            last = ReadSender(sender, log);
            senderEnded = !last.empty();
        });
        // The window starts a second after the first picture shown, however long the camera and
        // the encoder took to start on a loaded machine.
        if (!Await([&] {
                std::lock_guard<std::mutex> g(log.lock);
                return !log.shown.empty() || senderEnded;
            }) ||
            senderEnded)
            return log.sending ? "no picture presented" : "no picture presented: the sender's camera never sent";
        // A frame lost on the socket leaves the render waiting for a key frame, which it asks the
        // sender for as the session client does.
        for (const auto end = Clock::now() + std::chrono::seconds(1 + seconds); Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (render->TakeKeyFrameWanted()) {
                sender.WriteLine("key");
                ++out.keyFramesAsked;
            }
        }
        out.queueTarget = render->GetTargetQueueLength();
        return "";
    };
    out.error = run();
    sender.WriteLine("stop");
    if (reader.joinable())
        reader.join();
    if (senderEnded) {
        const int status = sender.Finish();
        if (out.error.empty() && (last != "stopped" || status != 0))
            out.error = "the sender's media manager: " + last + " (exit " + std::to_string(status) + ")";
    } else if (out.error.empty()) {
        // Its output ended or stalled without its last line: the pipe's end kills it.
        const std::string& said = sender.Transcript();
        out.error = "the sender ended without its last line: " + said.substr(said.size() - std::min<size_t>(said.size(), 2000));
    }
    if (receiver)
        receiver.reset(); // asks the thread to stop and joins it
    render = nullptr;
    if (!b.mgr->Destroy()->Wait(mediamgr_tests::kWaitMs) && out.error.empty())
        out.error = "the receiver's media manager did not stop";
    b.mgr = nullptr;
    ::close(fd);
    if (!out.error.empty())
        return out;

    std::lock_guard<std::mutex> g(log.lock);
    if (log.shown.empty())
        return {"no picture presented"};
    // The test command's short run only shows that the path works: a loaded machine's encoder may
    // fall far behind the camera, so every picture counts there and one is enough.
    const bool smoke = velmo_bench::SmokeRun();
    const Clock::time_point scoreFrom =
        smoke ? Clock::time_point::min() : log.shown.front().at + std::chrono::seconds(1);
    std::vector<double> delays, arrivals, held;
    for (const Log::Shown& s : log.shown) {
        const auto captured = log.captured.find(s.counter);
        if (captured == log.captured.end() || captured->second < scoreFrom)
            continue;
        delays.push_back(Ms(s.at - captured->second));
        const auto arrived = log.arrived.find(s.frame);
        if (arrived != log.arrived.end() && arrived->second >= captured->second && arrived->second <= s.at) {
            arrivals.push_back(Ms(arrived->second - captured->second));
            held.push_back(Ms(s.at - arrived->second));
        }
    }
    out.pictures = delays.size();
    // Fewer than a third of the camera's pictures shown: the path is broken, not slow.
    if (out.pictures == 0 || (!smoke && double(out.pictures) < seconds * 30.0 / 3)) {
        out.error = "only " + std::to_string(out.pictures) + " pictures presented with their stamp (" +
                    std::to_string(log.presented) + " presented)";
        return out;
    }
    out.medianMs = Percentile(delays, 0.5);
    out.p95Ms = Percentile(delays, 0.95);
    out.arrivalMedianMs = Percentile(arrivals, 0.5);
    out.arrivalP95Ms = Percentile(arrivals, 0.95);
    out.heldMedianMs = Percentile(held, 0.5);
    return out;
}

// The one call of the run, made by whichever benchmark comes first.
const Delays& Call()
{
    static const Delays delays = MeasureCall(velmo_bench::SmokeRun() ? 3 : 30);
    return delays;
}

void Report(benchmark::State& state, double ms)
{
    const Delays& d = Call();
    for (auto _ : state) {
        if (!d.error.empty()) {
            state.SkipWithError(d.error.c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = d.medianMs;
    state.counters["p95_ms"] = d.p95Ms;
    state.counters["arrival_median_ms"] = d.arrivalMedianMs;
    state.counters["arrival_p95_ms"] = d.arrivalP95Ms;
    state.counters["held_median_ms"] = d.heldMedianMs;
    state.counters["pictures"] = double(d.pictures);
    state.counters["median_over_floor"] = d.medianMs / kFrameMs;
    state.counters["p95_over_floor"] = d.p95Ms / kFrameMs;
    state.counters["render_queue_target"] = d.queueTarget;
    state.counters["key_frames_asked"] = d.keyFramesAsked;
}

void BM_CaptureToRender_Median(benchmark::State& state) { Report(state, Call().medianMs); }
void BM_CaptureToRender_P95(benchmark::State& state) { Report(state, Call().p95Ms); }
// The part up to the receiver's socket: capture, encoding, the send and the loopback.
void BM_CaptureToArrival_Median(benchmark::State& state) { Report(state, Call().arrivalMedianMs); }
// The floor: one frame interval of the camera.
void BM_FrameInterval(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(kFrameMs / 1000);
}

BENCHMARK(BM_CaptureToRender_Median)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToRender_P95)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToArrival_Median)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameInterval)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The goal is the median itself (at most 50 ms); its ratio to the frame interval is shown beside.
const velmo_bench::Figures kFigures{
    {"capture to render, median / frame interval", "BM_CaptureToRender_Median/iterations:1/manual_time",
     "BM_FrameInterval/iterations:1/manual_time", velmo_bench::Goal::SecondsAtMost, 0.050, velmo_bench::Clock::Real},
    {"capture to render, 95th percentile / frame interval", "BM_CaptureToRender_P95/iterations:1/manual_time",
     "BM_FrameInterval/iterations:1/manual_time", velmo_bench::Goal::None, 0, velmo_bench::Clock::Real},
    {"capture to arrival at the receiver, median / frame interval",
     "BM_CaptureToArrival_Median/iterations:1/manual_time", "BM_FrameInterval/iterations:1/manual_time",
     velmo_bench::Goal::None, 0, velmo_bench::Clock::Real},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == kSenderArg)
        return RunSender(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
