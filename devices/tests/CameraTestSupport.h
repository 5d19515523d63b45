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
                    std::shared_ptr<video::CFrameClock> clock = nullptr)
    {
        video::VideoDeviceMoniker m;
        m.DevicePath = std::move(path);
        m.FriendlyName = std::move(name);
        m.BindToObject = [formats = std::move(formats), clock = std::move(clock),
                          n = m.FriendlyName](IBaseFilter** out) -> HRESULT {
            *out = video::CreatePatternSource(formats, clock, n.c_str());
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
