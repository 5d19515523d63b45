// One desktop capture tick's grab at 1904 x 1072 (shared-memory grab, pointer, conversion to the
// encoder's bottom-up 24-bit rows) against the bare XShmGetImage of the same rectangle, both from an
// Xvfb server of the benchmark's own. The goal allows for the conversion, which writes the whole
// picture once more.
// Beside it a Wayland session's share at 1280 x 720: the portal's PipeWire stream (a private server
// with a 30-pictures-a-second source standing in for the compositor's cast, and the portal stand-in),
// its capture tick against the bare 32-to-24-bit conversion that any reader of the stream makes, and
// the stream itself: the time from one picture to the next as the grabber sees it, and the process's
// CPU time for each.
#include "Figures.h"

#include "platform/video/PipeWireVideo.h"
#include "platform/video/PortalScreenCast.h"
#include "platform/video/ScreenCapture.h"
#include "testing/CoreApp.h"
#include "testing/PipeWirePattern.h"
#include "testing/ScreenCastSession.h"
#include "testing/WaitLimit.h"
#include "testing/XRootPicture.h"
#include "testing/XvfbServer.h"

#include <libyuv/convert_from_argb.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <memory>

using namespace velmo_bench;

namespace {

constexpr int kW = 1904, kH = 1072;

struct Session {
    testsupport::XvfbServer xvfb;
    testsupport::XRootPicture picture;
    bool ok = false;
    Session()
    {
        ok = testsupport::StartTwoMonitorSession(xvfb, picture, nullptr);
        picture.MovePointer(1922 + 500, 400);
    }
};

Session& TheSession()
{
    static Session session;
    return session;
}

void BM_Ours_CaptureTick(benchmark::State& state)
{
    Session& s = TheSession();
    auto grabber = s.ok ? video::OpenScreenGrabber(s.xvfb.Display().c_str()) : nullptr;
    if (!grabber || !grabber->CreateSurface(kW, kH)) {
        state.SkipWithError("no X server");
        return;
    }
    std::vector<BYTE> pic(((kW * 24 + 31) / 32) * 4 * static_cast<size_t>(kH));
    for (auto _ : state) {
        if (!grabber->Grab(1922, 2, pic.data())) {
            state.SkipWithError("grab failed");
            return;
        }
        benchmark::DoNotOptimize(pic.data());
    }
}

void BM_Bare_XShmGetImage(benchmark::State& state)
{
    Session& s = TheSession();
    Display* d = s.ok ? XOpenDisplay(s.xvfb.Display().c_str()) : nullptr;
    if (!d) {
        state.SkipWithError("no X server");
        return;
    }
    XShmSegmentInfo shm{};
    Screen* screen = DefaultScreenOfDisplay(d);
    XImage* image = XShmCreateImage(d, DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen), ZPixmap, nullptr,
                                    &shm, kW, kH);
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kH, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    for (auto _ : state) {
        XShmGetImage(d, DefaultRootWindow(d), image, 1922, 2, AllPlanes);
        benchmark::DoNotOptimize(image->data);
    }
    XShmDetach(d, &shm);
    XSync(d, False);
    shmdt(shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(d);
}

constexpr int kWaylandW = 1280, kWaylandH = 720;
constexpr int kTickW = 1264, kTickH = 704; // the capture tick's rectangle: edges off, rounded to 16

struct WaylandSession {
    testsupport::ScreenCastSession session;
    std::unique_ptr<testsupport::PipeWirePattern> source;
    std::unique_ptr<video::IScreenGrabber> grabber;
    WaylandSession()
    {
        testsupport::EnsureCoreApplication("bench_desktop");
        if (!session.Start(nullptr))
            return;
        source = std::make_unique<testsupport::PipeWirePattern>(SPA_VIDEO_FORMAT_BGRx, kWaylandW, kWaylandH, 0x3366CC,
                                                                0xCC6633);
        const uint32_t node = source->Start(testsupport::kWaitLimitMs);
        if (node && session.StartPortal(node, kWaylandW, kWaylandH, 0, nullptr))
            grabber = video::OpenPortalScreenGrabber(testsupport::kWaitLimitMs);
    }
};

WaylandSession& TheWaylandSession()
{
    static WaylandSession session;
    return session;
}

void BM_Ours_PortalCaptureTick(benchmark::State& state)
{
    WaylandSession& s = TheWaylandSession();
    if (!s.grabber || !s.grabber->CreateSurface(kTickW, kTickH)) {
        state.SkipWithError("no portal stream");
        return;
    }
    std::vector<BYTE> pic(((kTickW * 24 + 31) / 32) * 4 * static_cast<size_t>(kTickH));
    for (auto _ : state) {
        if (!s.grabber->Grab(2, 2, pic.data())) {
            state.SkipWithError("grab failed");
            return;
        }
        benchmark::DoNotOptimize(pic.data());
    }
}

void BM_Bare_Convert32To24(benchmark::State& state)
{
    std::vector<uint8_t> frame(static_cast<size_t>(kWaylandW) * kWaylandH * 4, 0x5A);
    std::vector<BYTE> pic(((kTickW * 24 + 31) / 32) * 4 * static_cast<size_t>(kTickH));
    const int row = ((kTickW * 24 + 31) / 32) * 4;
    for (auto _ : state) {
        libyuv::ARGBToRGB24(frame.data() + (2 * kWaylandW + 2) * 4, kWaylandW * 4, pic.data(), row, kTickW, -kTickH);
        benchmark::DoNotOptimize(pic.data());
    }
}

// One iteration a new picture of the stream: the real time is the picture interval, the process's CPU
// time (the stream's own thread included) the cost of each.
void BM_Ours_PortalStreamPicture(benchmark::State& state)
{
    WaylandSession& s = TheWaylandSession();
    if (!s.grabber || !s.grabber->CreateSurface(kTickW, kTickH)) {
        state.SkipWithError("no portal stream");
        return;
    }
    std::vector<BYTE> pic(((kTickW * 24 + 31) / 32) * 4 * static_cast<size_t>(kTickH));
    uint64_t sent = s.source->Sent();
    for (auto _ : state) {
        sent = s.source->WaitSent(sent, 5000);
        if (!s.grabber->Grab(2, 2, pic.data())) {
            state.SkipWithError("grab failed");
            return;
        }
        benchmark::DoNotOptimize(pic.data());
    }
}

} // namespace

BENCHMARK(BM_Ours_PortalCaptureTick)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_Convert32To24)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_PortalStreamPicture)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CaptureTick)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_XShmGetImage)->UseRealTime()->Unit(benchmark::kMillisecond);

const Figures kFigures{
    Figure{"Desktop capture tick 1904x1072 / bare XShmGetImage", "BM_Ours_CaptureTick/real_time",
           "BM_Bare_XShmGetImage/real_time",
           Goal::TimeAtMost, 5.0, Clock::Real},
    Figure{"Wayland capture tick 1264x704 / bare 32-to-24-bit conversion", "BM_Ours_PortalCaptureTick/real_time",
           "BM_Bare_Convert32To24/real_time", Goal::TimeAtMost, 1.5, Clock::Real},
    // A source of 30 pictures a second: the share keeps its pace when each comes within 40 ms.
    Figure{"Wayland share 1280x720: seconds from one stream picture to the next", "BM_Ours_PortalStreamPicture/process_time/real_time",
           "BM_Bare_Convert32To24/real_time", Goal::SecondsAtMost, 0.040, Clock::Real},
    Figure{"Wayland share 1280x720: process CPU a picture / bare conversion", "BM_Ours_PortalStreamPicture/process_time/real_time",
           "BM_Bare_Convert32To24/real_time", Goal::TimeAtMost, 4.0, Clock::Cpu},
};

BENCHMARK_MAIN();
