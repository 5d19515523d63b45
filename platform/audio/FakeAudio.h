// A sound back end without sound: a virtual clock that the test moves drives a speaker that consumes
// queued samples and a microphone that produces samples from a given signal. The speaker and
// microphone rates can differ, as two real devices' clocks drift apart. The devices take any format
// unless told to take only one, as a sound card's hardware device does.
#pragma once

#include "platform/audio/AudioBackend.h"

#include <functional>
#include <mutex>

namespace audio {

class FakeBackend : public IBackend {
public:
    FakeBackend();

    const char* Name() const override { return "fake"; }
    std::vector<Endpoint> Endpoints(Direction direction) override;
    std::unique_ptr<IStream> Open(Direction direction, const std::string& name, const Format& format,
                                  std::string& error) override;
    bool NativeFormat(Direction direction, const std::string& name, const Format& wanted, Format& native) override;
    // The first device of the list, as a sound server's default would be.
    std::string DefaultEndpoint(Direction direction) override;
    uint64_t NowMs() override;
    bool SetSessionVolume(Direction direction, float level) override;
    bool GetSessionVolume(Direction direction, float& level) override;
    bool SetSessionMute(Direction direction, bool mute) override;
    bool SetMixerVolume(Direction direction, const std::string& element, float level) override;
    bool GetMixerVolume(Direction direction, const std::string& element, float& level) override;
    bool SetMixerSwitch(Direction direction, const std::string& element, bool on) override;

    // The device list (replaces the default "fake_spk" and "fake_mic").
    void SetEndpoints(Direction direction, std::vector<Endpoint> endpoints);
    // The devices of this direction take only `format` (a rate of 0: any format again).
    void SetDeviceFormat(Direction direction, Format format);
    // Real frames per virtual second of each device (nominally the rate the stream was opened with).
    void SetRates(double speakerRate, double micRate);
    // The microphone's signal: frame number -> value, the same on every channel. Silence by default.
    void SetMicSignal(std::function<int16_t(uint64_t)> signal);
    // Opening a device of this direction fails.
    void FailOpen(Direction direction, bool fail);
    // The back end disappears: every stream call fails from now on.
    void Disappear();

    // Moves the virtual clock on by `ms`: started speakers play queued samples (silence and an
    // underrun count when the queue is empty), started microphones record.
    void Advance(uint64_t ms);

    // Everything the speakers played, underrun silence included, in order (channels interleaved).
    std::vector<int16_t> Played();
    // Samples queued on the speakers and not yet played.
    size_t Queued();
    // How many times a started speaker found its queue empty.
    uint64_t Underruns();
    // The session volume and mute switch last set for this direction.
    float SessionVolume(Direction direction);
    bool SessionMuted(Direction direction);

    // A sound card mixer with these elements (all at level 1, switched on) in place of sessions.
    struct MixerElement {
        float level = 1.0f;
        bool on = true;
    };
    void UseMixer(std::vector<std::pair<Direction, std::string>> elements);
    // An element's state; level -1 when there is no such element.
    MixerElement Mixer(Direction direction, const std::string& element);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace audio
