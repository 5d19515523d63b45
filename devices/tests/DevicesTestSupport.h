// Shared pieces of the device tests: a fixture that reads back the log lines of one source, and an
// engine driven by hand on the fake back end's virtual clock.
#pragma once

#include "devices/MMFullDuplex.h"
#include "platform/audio/FakeAudio.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace devices_tests {

class DevicesLogTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
    }
    std::vector<std::u16string> Logged(const std::u16string& file) { return LoggedBy(file); }
    static size_t CountStarting(const std::vector<std::u16string>& texts, const std::u16string& start)
    {
        return size_t(std::count_if(texts.begin(), texts.end(), [&](const auto& t) { return t.rfind(start, 0) == 0; }));
    }
};

// Records every frame the engine hands over and answers with a ramp on the speaker.
class RecordingEvents : public IFullDuplex_Events {
public:
    void Process(float* speaker, float* microphone, int count) override
    {
        ++frames;
        mic.insert(mic.end(), microphone, microphone + count);
        for (int i = 0; i < count; ++i)
            speaker[i] = static_cast<float>(value);
        value = (value + 1) % 1000;
    }
    int frames = 0;
    int value = 1;
    std::vector<float> mic;
};

// The engine on a fake back end, moved 10 ms at a time by the test.
struct FakeEngine {
    std::shared_ptr<audio::FakeBackend> backend = std::make_shared<audio::FakeBackend>();
    CObjPtr<IMMFullDuplex> engine = new IMMFullDuplex(backend, false);

    HRESULT Initialize(HRESULT* spk = nullptr, HRESULT* mic = nullptr)
    {
        DSDeviceList list(backend);
        if (list.SpkDevices.empty() || list.MicDevices.empty())
            return engine->Initialize(DSDevice{}, DSDevice{}, spk, mic);
        return engine->Initialize(list.SpkDevices[0], list.MicDevices[0], spk, mic);
    }
    // One 10 ms step: the devices move on, the microphone's blocks reach the ring, the speaker is topped up.
    void Step(uint64_t ms = 10)
    {
        backend->Advance(ms);
        engine->PumpCapture();
        engine->TopUp();
    }
    ~FakeEngine()
    {
        engine->SetEvents(nullptr);
        engine->Close();
    }
};

} // namespace devices_tests
