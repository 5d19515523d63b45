#include "devices/DSDevice.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#define DSDEVICE_SITE(level) LOG_SITE_NAMED("mdut", u"DSDevice", level)

namespace {

// The sound library's complaints, in the program's log.
void LogAudioDiagnostic(const std::string& text)
{
    LogWrite(DSDEVICE_SITE(LOG_WARNING), u"%s", win::Utf8ToUtf16(text).c_str());
}

std::shared_ptr<audio::IBackend> LoggedBackend()
{
    audio::SetDiagnosticSink(&LogAudioDiagnostic);
    return audio::CurrentBackend();
}

} // namespace

DSDeviceList::DSDeviceList() : DSDeviceList(LoggedBackend()) {}

DSDeviceList::DSDeviceList(std::shared_ptr<audio::IBackend> backend) : m_backend(std::move(backend)) { Refresh(); }

namespace {

// One line per listed device, so that a user's log says which devices the program saw.
void LogDevice(const DSDevice& d, audio::Direction direction)
{
    const std::u16string id = win::GuidToString(d.Id);
    if (direction == audio::Direction::Capture)
        LogWrite(DSDEVICE_SITE(LOG_INFO), u"DSDevice: MIC Name: %s Id: %s waveId: %ld mixerId: %ld Interface: %s",
                 d.Name.c_str(), id.c_str(), long(d.waveId), long(d.mixerId), d.Interface.c_str());
    else
        LogWrite(DSDEVICE_SITE(LOG_INFO), u"DSDevice: SPK Name: %s Id: %s waveId: %ld mixerId: %ld Interface: %s",
                 d.Name.c_str(), id.c_str(), long(d.waveId), long(d.mixerId), d.Interface.c_str());
}

std::vector<DSDevice> ListOf(audio::IBackend* backend, audio::Direction direction)
{
    std::vector<DSDevice> out;
    if (!backend)
        return out;
    const std::vector<audio::Endpoint> endpoints = backend->Endpoints(direction);
    if (endpoints.empty())
        return out;
    DSDevice def;
    def.Name = kDefaultDeviceName;
    out.push_back(def);
    for (const auto& e : endpoints) {
        DSDevice d;
        d.Id = audio::DeviceGuid(e.name);
        d.Name = win::Utf8ToUtf16(e.description.empty() ? e.name : e.description);
        d.waveId = e.index;
        d.mixerId = e.index;
        d.Interface = win::Utf8ToUtf16(e.name);
        out.push_back(std::move(d));
    }
    for (const DSDevice& d : out)
        LogDevice(d, direction);
    return out;
}

} // namespace

HRESULT DSDeviceList::Refresh()
{
    MicDevices = ListOf(m_backend.get(), audio::Direction::Capture);
    SpkDevices = ListOf(m_backend.get(), audio::Direction::Playback);
    return S_OK;
}

const DSDevice& DSDeviceList::FindDevice(const std::vector<DSDevice>& devices, const GUID* id)
{
    if (devices.empty())
        throw DeviceListError{E_INVALIDARG};
    const GUID wanted = id ? *id : GUID_NULL;
    for (const auto& d : devices)
        if (d.Id == wanted)
            return d;
    return devices.front();
}

const DSDevice& DSDeviceList::At(const std::vector<DSDevice>& devices, size_t index)
{
    if (index >= devices.size())
        throw DeviceListError{E_INVALIDARG};
    return devices[index];
}

int16_t GetPeakAmplitude(const int16_t* samples, DWORD count)
{
    int peak = 0;
    const DWORD n = std::min<DWORD>(count, 700);
    for (DWORD i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return static_cast<int16_t>(std::min(peak, 32767));
}

float PercentToLevel(float percent)
{
    if (percent <= 0.1f)
        percent = 0.1f;
    return 20.0f * std::log(percent * 0.01f);
}

float LevelToPercent(float level) { return 100.0f * std::exp(level * 0.05f); }
