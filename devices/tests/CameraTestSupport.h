// Synthetic cameras for the device-manager and capture-manager tests: the pattern source registered
// in the device registry under a friendly name and path, plus a headless GUI loop as the process's.
#pragma once

#include "devices/MediaDeviceMgr.h"
#include "platform/ui/HeadlessLoop.h"
#include "platform/video/DeviceRegistry.h"
#include "platform/video/PatternSource.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace camera_tests {

inline std::u16string UsbPath(const char16_t* vidPid, const char16_t* instance)
{
    return std::u16string(u"\\\\?\\usb#") + vidPid + u"#" + instance +
           u"#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

// A pattern-source camera in the device registry while it lives; its removal raises the change.
class SyntheticCamera {
public:
    SyntheticCamera(std::u16string name, std::u16string path,
                    std::vector<video::PatternFormat> formats = video::DefaultPatternFormats(),
                    std::shared_ptr<video::CFrameClock> clock = nullptr, uint32_t firstCounter = 0)
    {
        video::VideoDeviceMoniker m;
        m.DevicePath = std::move(path);
        m.FriendlyName = std::move(name);
        m.BindToObject = [formats = std::move(formats), clock = std::move(clock), n = m.FriendlyName,
                          firstCounter](IBaseFilter** out) -> HRESULT {
            *out = video::CreatePatternSource(formats, clock, n.c_str(), firstCounter);
            return *out ? S_OK : E_FAIL;
        };
        m_id = video::RegisterVideoInputDevice(std::move(m));
    }
    ~SyntheticCamera() { Unplug(); }
    SyntheticCamera(const SyntheticCamera&) = delete;
    SyntheticCamera& operator=(const SyntheticCamera&) = delete;

    void Unplug()
    {
        if (m_id)
            video::UnregisterVideoInputDevice(m_id);
        m_id = 0;
    }

private:
    int m_id = 0;
};

// An observer that keeps the (type, path) of every device event.
class CRecordingObserver final : public CObserver {
public:
    ~CRecordingObserver() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* p = dynamic_cast<CEvtPnp*>(e)) {
            std::lock_guard lock(m);
            events.emplace_back(e->GetType(), p->strDevicePath);
        }
        CObserver::OnNotify(e);
    }
    std::vector<std::pair<WORD, std::u16string>> Take()
    {
        std::lock_guard lock(m);
        return std::exchange(events, {});
    }
    std::mutex m;
    std::vector<std::pair<WORD, std::u16string>> events;
};

// The process's GUI loop on the test's thread, and the device manager made on it.
struct DeviceMgrFixture {
    std::unique_ptr<win::ui::HeadlessLoop> loop = std::make_unique<win::ui::HeadlessLoop>();
    DeviceMgrFixture() { win::ui::SetProcessGuiLoop(loop.get()); }
    ~DeviceMgrFixture()
    {
        DestroyMediaDeviceMgr();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Runs what the plug-and-play window has queued.
    void Pump()
    {
        while (loop->PumpPending()) {
        }
    }
};

} // namespace camera_tests

#include "devices/VideoCapMgrIface.h"

#include <chrono>
#include <condition_variable>
#include <functional>

namespace camera_tests {

// A capture consumer that keeps what the capture manager reports.
class CRecordingCapNotify final : public CVideoCapMgrNotify {
public:
    void OnVideoDeviceCreated(int code) override { Add([&] { codes.push_back(code); }); }
    void OnVideoFormats(const BITMAPINFOHEADER* p, const BITMAPINFOHEADER* e) override
    {
        Add([&] {
            ++formatReports;
            preview = *p;
            encoded = *e;
        });
    }
    void OnCaptureFrame(int, bool key, const BYTE*, int size) override
    {
        Add([&] {
            ++captureFrames;
            keyFrames += key;
            lastCaptureSize = size;
        });
    }
    void OnPreviewFrame(int, const BYTE*, int size) override
    {
        Add([&] {
            ++previewFrames;
            lastPreviewSize = size;
        });
        if (onPreview)
            onPreview();
    }
    void OnCaptureState(int state) override { Add([&] { states.push_back(state); }); }

    // Waits (bounded) until `done` holds, calling `step` between short waits (to move a clock).
    bool Until(const std::function<bool()>& done, const std::function<void()>& step = {},
               std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(m);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            if (step) {
                lock.unlock();
                step();
                lock.lock();
            }
            cv.wait_for(lock, std::chrono::milliseconds(step ? 20 : 200));
        }
        return true;
    }
    bool HasCode(int code)
    {
        for (int c : codes)
            if (c == code)
                return true;
        return false;
    }
    bool HasState(int state, size_t times = 1)
    {
        size_t n = 0;
        for (int s : states)
            n += s == state;
        return n >= times;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes, states;
    int formatReports = 0, captureFrames = 0, keyFrames = 0, previewFrames = 0;
    int lastCaptureSize = 0, lastPreviewSize = 0;
    BITMAPINFOHEADER preview, encoded;
    // Run on the frame's own thread after each preview frame is counted (set before frames come).
    std::function<void()> onPreview;

private:
    void Add(const std::function<void()>& f)
    {
        {
            std::lock_guard lock(m);
            f();
        }
        cv.notify_all();
    }
};

} // namespace camera_tests
