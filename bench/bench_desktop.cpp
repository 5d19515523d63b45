// One desktop capture tick's grab at 1904 x 1072 (shared-memory grab, pointer, conversion to the
// encoder's bottom-up 24-bit rows) against the bare XShmGetImage of the same rectangle, both from an
// Xvfb server of the benchmark's own. The goal allows for the conversion, which writes the whole
// picture once more.
#include "Figures.h"

#include "platform/video/ScreenCapture.h"
#include "testing/XRootPicture.h"
#include "testing/XvfbServer.h"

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

} // namespace

BENCHMARK(BM_Ours_CaptureTick)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_XShmGetImage)->UseRealTime()->Unit(benchmark::kMillisecond);

const Figures kFigures{
    Figure{"Desktop capture tick 1904x1072 / bare XShmGetImage", "BM_Ours_CaptureTick/real_time",
           "BM_Bare_XShmGetImage/real_time",
           Goal::TimeAtMost, 5.0, Clock::Real},
};

BENCHMARK_MAIN();
