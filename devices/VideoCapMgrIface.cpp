#include "devices/VideoCapMgrIface.h"

#include <atomic>

namespace {
std::atomic<CameraCaptureMaker> g_cameraMaker{nullptr};
}

void SetCameraCaptureMaker(CameraCaptureMaker maker) { g_cameraMaker.store(maker, std::memory_order_release); }

bool HasCameraCaptureMaker() { return g_cameraMaker.load(std::memory_order_acquire) != nullptr; }

CObjPtr<ICameraCapture> MakeCameraCapture()
{
    const CameraCaptureMaker maker = g_cameraMaker.load(std::memory_order_acquire);
    return maker ? maker() : CObjPtr<ICameraCapture>();
}
