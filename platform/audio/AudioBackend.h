// Sound devices of the machine: the speakers (sinks) and microphones (sources) of the sound server,
// and 16-bit PCM streams on them. PulseAudio serves when a server answers, ALSA otherwise; tests
// put a fake back end with a virtual clock in their place.
#pragma once

#include "platform/win/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

enum class Direction { Playback, Capture };

// One device as the back end lists it.
struct Endpoint {
    std::string name;        // the back end's device name (stable across runs)
    std::string description; // human-readable name
    int index = -1;          // the back end's index, -1 when it has none
};

// The shape of a stream's 16-bit PCM: samples per second and interleaved channels. A rate alone means
// mono.
struct Format {
    Format(DWORD samplesPerSec = 0, WORD channelCount = 1) : rate(samplesPerSec), channels(channelCount) {}
    DWORD rate;
    WORD channels;
    bool operator==(const Format&) const = default;
};

// One open stream of 16-bit PCM, channels interleaved. Playback and capture streams share the
// interface; the calls of the other direction fail. Counts are samples (a frame holds one sample per
// channel), positions are frames.
class IStream {
public:
    virtual ~IStream() = default;
    // Starts (or resumes) the flow of sound.
    virtual bool Start() = 0;
    // Stops the flow and drops what is queued; the position starts again from 0.
    virtual void Reset() = 0;
    // Playback: queues `count` samples. False when the back end failed.
    virtual bool Write(const int16_t* samples, size_t count) = 0;
    // Capture: up to `count` recorded samples; a real back end waits for them (a 10 ms block arrives
    // every 10 ms), the fake one gives what its clock has produced. -1 when the back end failed.
    virtual long Read(int16_t* samples, size_t count) = 0;
    // Samples played (playback) or recorded (capture) since opening or the last reset.
    virtual uint64_t Position() = 0;
    // Whether the back end has failed under this stream (server gone, device unplugged).
    virtual bool Failed() = 0;
};

// The played position of a playback stream as a server reports it, kept from freezing. After an
// underrun a server may stop updating the stream's timing: the wait it reports stays where it was
// (or is far beyond anything queued) although nothing is left to play, and a writer that paces itself
// on the position would wait for ever, or as long as the wrong wait says. When the position has not
// moved for longer than the reported wait would take to play (never counted as more than a second,
// longer than any device holds), and a margin, everything queued counts as played and from then on
// the position follows the clock, as a device plays, until the server's own figure catches up with
// it. The position never goes back.
class PlayedPositionGuard {
public:
    static constexpr int64_t kMarginMs = 50;
    static constexpr int64_t kLongestWaitMs = 1000;
    PlayedPositionGuard() = default;
    explicit PlayedPositionGuard(uint32_t rate) : m_rate(rate) {}
    // `played` and `queued` in samples (of the rate given at construction), `waitMs` the wait the
    // server reports, `nowMs` a millisecond clock.
    uint64_t Check(uint64_t played, uint64_t queued, int64_t waitMs, int64_t nowMs)
    {
        if (m_clocked) {
            // Played as a device plays since the stuck figure was found, no more than was queued; with
            // nothing left the device idles, and plays on from where new samples come.
            const uint64_t elapsed = nowMs > m_clockSinceMs ? uint64_t(nowMs - m_clockSinceMs) : 0;
            const uint64_t byClock = m_clockFrom + elapsed * m_rate / 1000;
            if (byClock >= queued) {
                m_clockFrom = queued;
                m_clockSinceMs = nowMs;
            }
            m_floor = std::max(m_floor, std::min(byClock, queued));
            if (played >= m_floor) // the server's figure is right again
                m_clocked = false;
        }
        if (!m_started || played != m_lastPlayed || queued != m_lastQueued) {
            m_started = true;
            m_lastPlayed = played;
            m_lastQueued = queued;
            m_sinceMs = nowMs;
        } else if (!m_clocked && nowMs - m_sinceMs > std::min(waitMs, kLongestWaitMs) + kMarginMs) {
            m_floor = queued;
            if (m_rate) {
                m_clocked = true;
                m_clockFrom = queued;
                m_clockSinceMs = nowMs;
            }
        }
        m_floor = std::min(std::max(m_floor, played), queued);
        return m_floor;
    }
    // Whether the position follows the clock now (the server's figure was found stuck).
    bool Clocked() const { return m_clocked; }

private:
    uint32_t m_rate = 0; // 0: no clock to follow, everything queued counts as played at once
    bool m_started = false;
    bool m_clocked = false;
    uint64_t m_lastPlayed = 0;
    uint64_t m_lastQueued = 0;
    int64_t m_sinceMs = 0;
    uint64_t m_floor = 0;
    uint64_t m_clockFrom = 0;
    int64_t m_clockSinceMs = 0;
};

class IBackend {
public:
    virtual ~IBackend() = default;
    // "pulse", "alsa" or "fake".
    virtual const char* Name() const = 0;
    // The devices in the back end's order; an empty list when none or the back end failed.
    virtual std::vector<Endpoint> Endpoints(Direction direction) = 0;
    // Opens a stream of `format` on the device `name` (empty: the default device). Null with a reason
    // in `error` on failure, also when the device takes no such format.
    virtual std::unique_ptr<IStream> Open(Direction direction, const std::string& name, const Format& format,
                                          std::string& error) = 0;
    // The format the device `name` takes when it refuses `wanted`: the nearest rate and channel count it
    // offers. False when the back end converts any format itself (a sound server) or cannot tell.
    virtual bool NativeFormat(Direction direction, const std::string& name, const Format& wanted, Format& native);
    // The name of the device that an open of the default device (an empty name) uses; empty when the
    // back end cannot tell.
    virtual std::string DefaultEndpoint(Direction direction);
    // The back end's millisecond clock; the fake one gives its virtual time.
    virtual uint64_t NowMs();

    // The program's own sound of one direction (its session: every stream it has open there, and the
    // ones it opens later), volume 0..1 and mute. False when the back end has no sessions.
    virtual bool SetSessionVolume(Direction direction, float level);
    virtual bool GetSessionVolume(Direction direction, float& level);
    virtual bool SetSessionMute(Direction direction, bool mute);

    // The sound card's mixer: the element `element` (empty: the main playback or capture element),
    // volume 0..1 and on/off switch. False when there is no such element or no mixer.
    virtual bool SetMixerVolume(Direction direction, const std::string& element, float level);
    virtual bool GetMixerVolume(Direction direction, const std::string& element, float& level);
    virtual bool SetMixerSwitch(Direction direction, const std::string& element, bool on);
};

// The back end in use: the one set for tests, else PulseAudio when a server answers now, else ALSA.
std::shared_ptr<IBackend> CurrentBackend();
// Makes `backend` the one in use (null: choose again each time). Process-wide.
void SetBackend(std::shared_ptr<IBackend> backend);

std::shared_ptr<IBackend> MakePulseBackend(); // null when no server answers
std::shared_ptr<IBackend> MakeAlsaBackend();

// Where the sound library's own complaints go (ALSA prints them on the standard error by itself: a
// machine without a sound card gets dozens at every start). Only the first of a process reaches the
// sink, as one line; without a sink they are dropped. Process-wide; the sink may be called on any
// thread.
using DiagnosticSink = void (*)(const std::string& text);
void SetDiagnosticSink(DiagnosticSink sink);

// The name-based (version 5, SHA-1) UUID of a device name in the namespace of this program's devices:
// the same name always gives the same id.
GUID DeviceGuid(const std::string& name);

} // namespace audio
