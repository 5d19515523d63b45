// The machine's speakers and microphones as the sound back end lists them, each with a stable GUID
// made from the back-end device name, and the volume-level helpers that live beside the list.
#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

// The name of the first entry of each list: the sound server's or the system's default device.
inline constexpr WCHAR kDefaultDeviceName[] = u"Default device";

struct DSDevice {
    GUID Id = GUID_NULL;       // GUID_NULL: the system's default device
    std::u16string Name;       // the back end's description
    int32_t waveId = -1;       // the back end's device index, -1 when unknown
    int32_t mixerId = -1;      // the same index (the device's own volume), -1 when unknown
    std::u16string Interface;  // the back end's device name; empty for the default entry
};

class DSDeviceList {
public:
    // Lists the devices of the back end in use (audio::CurrentBackend).
    DSDeviceList();
    // Lists the devices of `backend`.
    explicit DSDeviceList(std::shared_ptr<audio::IBackend> backend);

    // Lists again: for each direction the default entry, then the devices in the back end's order.
    // S_OK, also when there are none.
    HRESULT Refresh();

    // The record whose Id is `id` (GUID_NULL when none is given); when none matches, the first record.
    // An empty list raises E_INVALIDARG (as an HRESULT exception).
    static const DSDevice& FindDevice(const std::vector<DSDevice>& devices, const GUID* id);

    // The entry at `index`; past the end raises E_INVALIDARG.
    static const DSDevice& At(const std::vector<DSDevice>& devices, size_t index);

    std::vector<DSDevice> SpkDevices;
    std::vector<DSDevice> MicDevices;

private:
    std::shared_ptr<audio::IBackend> m_backend;
};

// An HRESULT raised by the device list.
struct DeviceListError {
    HRESULT hr;
};

// The largest absolute value among the first min(count, 700) samples, at most 32767.
int16_t GetPeakAmplitude(const int16_t* samples, DWORD count);
// 20 * ln(p * 0.01), p taken as 0.1 when not above it.
float PercentToLevel(float percent);
// 100 * e^(level * 0.05).
float LevelToPercent(float level);
