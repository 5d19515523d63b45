#include "platform/audio/FakeAudio.h"

#include <algorithm>
#include <deque>
#include <map>

namespace audio {

struct FakeBackend::State {
    std::mutex lock;
    std::vector<Endpoint> endpoints[2];
    double rate[2] = {0, 0}; // 0: the stream's own rate
    std::function<int16_t(uint64_t)> micSignal;
    bool failOpen[2] = {false, false};
    Format only[2]; // rate 0: any format
    bool gone = false;
    uint64_t now = 0;
    std::vector<int16_t> played;
    uint64_t underruns = 0;
    float volume[2] = {1.0f, 1.0f};
    bool muted[2] = {false, false};
    bool sessions = true;
    std::map<std::pair<int, std::string>, MixerElement> mixer;
    uint64_t micSample = 0; // next frame number of the signal
    struct Stream;
    std::vector<Stream*> streams;
};

struct FakeBackend::State::Stream : IStream {
    Stream(std::shared_ptr<State> s, Direction d, const Format& f)
        : state(std::move(s)), dir(d), rate(f.rate), channels(f.channels)
    {
        std::lock_guard<std::mutex> l(state->lock);
        state->streams.push_back(this);
    }
    ~Stream() override
    {
        std::lock_guard<std::mutex> l(state->lock);
        state->streams.erase(std::find(state->streams.begin(), state->streams.end(), this));
    }
    bool Start() override
    {
        std::lock_guard<std::mutex> l(state->lock);
        if (state->gone)
            return false;
        running = true;
        return true;
    }
    void Reset() override
    {
        std::lock_guard<std::mutex> l(state->lock);
        running = false;
        queue.clear();
        position = 0;
        elapsedMs = 0;
        ticks = 0;
    }
    bool Write(const int16_t* samples, size_t count) override
    {
        std::lock_guard<std::mutex> l(state->lock);
        if (state->gone || dir != Direction::Playback)
            return false;
        queue.insert(queue.end(), samples, samples + (count - count % channels));
        return true;
    }
    long Read(int16_t* samples, size_t count) override
    {
        std::lock_guard<std::mutex> l(state->lock);
        if (state->gone || dir != Direction::Capture)
            return -1;
        const size_t n = std::min(count - count % channels, queue.size());
        std::copy_n(queue.begin(), n, samples);
        queue.erase(queue.begin(), queue.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    uint64_t Position() override
    {
        std::lock_guard<std::mutex> l(state->lock);
        return state->gone ? 0 : position;
    }
    bool Failed() override
    {
        std::lock_guard<std::mutex> l(state->lock);
        return state->gone;
    }
    // Under the state's lock.
    void Advance(uint64_t ms)
    {
        if (!running)
            return;
        const double r = state->rate[int(dir)] > 0 ? state->rate[int(dir)] : rate;
        // Counted from the start so that no rounding error accumulates.
        elapsedMs += ms;
        const auto due = static_cast<uint64_t>(r * static_cast<double>(elapsedMs) / 1000.0 + 1e-9);
        const uint64_t n = due - ticks;
        ticks = due;
        for (uint64_t i = 0; i < n; ++i) {
            if (dir == Direction::Playback) {
                if (queue.empty()) {
                    if (!underrun)
                        ++state->underruns;
                    underrun = true;
                    state->played.insert(state->played.end(), channels, int16_t(0));
                    continue;
                }
                underrun = false;
                state->played.insert(state->played.end(), queue.begin(), queue.begin() + channels);
                queue.erase(queue.begin(), queue.begin() + channels);
                ++position;
            } else {
                const uint64_t k = state->micSample++;
                queue.insert(queue.end(), channels, state->micSignal ? state->micSignal(k) : int16_t(0));
                ++position;
            }
        }
    }

    std::shared_ptr<State> state;
    Direction dir;
    DWORD rate;
    WORD channels;
    bool running = false;
    bool underrun = false;
    std::deque<int16_t> queue; // whole frames
    uint64_t position = 0;     // frames
    uint64_t elapsedMs = 0; // virtual time run since the start or the last reset
    uint64_t ticks = 0;     // frames due in that time
};

FakeBackend::FakeBackend() : m_state(std::make_shared<State>())
{
    m_state->endpoints[int(Direction::Playback)] = {{"fake_spk", "Fake speaker", 0}};
    m_state->endpoints[int(Direction::Capture)] = {{"fake_mic", "Fake microphone", 0}};
}

std::vector<Endpoint> FakeBackend::Endpoints(Direction direction)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    return m_state->gone ? std::vector<Endpoint>{} : m_state->endpoints[int(direction)];
}

std::string FakeBackend::DefaultEndpoint(Direction direction)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    const auto& list = m_state->endpoints[int(direction)];
    return m_state->gone || list.empty() ? std::string() : list.front().name;
}

std::unique_ptr<IStream> FakeBackend::Open(Direction direction, const std::string& name, const Format& format,
                                           std::string& error)
{
    {
        std::lock_guard<std::mutex> l(m_state->lock);
        const auto& list = m_state->endpoints[int(direction)];
        if (m_state->gone || m_state->failOpen[int(direction)] || format.rate == 0 || format.channels == 0) {
            error = "the device cannot be opened";
            return nullptr;
        }
        const Format& only = m_state->only[int(direction)];
        if (only.rate != 0 && !(format == only)) {
            error = "the device takes no such format";
            return nullptr;
        }
        if (!name.empty() &&
            std::none_of(list.begin(), list.end(), [&](const Endpoint& e) { return e.name == name; })) {
            error = "no such device: " + name;
            return nullptr;
        }
    }
    return std::make_unique<State::Stream>(m_state, direction, format);
}

bool FakeBackend::NativeFormat(Direction direction, const std::string&, const Format&, Format& native)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    if (m_state->gone || m_state->only[int(direction)].rate == 0)
        return false;
    native = m_state->only[int(direction)];
    return true;
}

void FakeBackend::SetDeviceFormat(Direction direction, Format format)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->only[int(direction)] = format;
}

uint64_t FakeBackend::NowMs()
{
    std::lock_guard<std::mutex> l(m_state->lock);
    return m_state->now;
}

void FakeBackend::SetEndpoints(Direction direction, std::vector<Endpoint> endpoints)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->endpoints[int(direction)] = std::move(endpoints);
}

void FakeBackend::SetRates(double speakerRate, double micRate)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->rate[int(Direction::Playback)] = speakerRate;
    m_state->rate[int(Direction::Capture)] = micRate;
}

void FakeBackend::SetMicSignal(std::function<int16_t(uint64_t)> signal)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->micSignal = std::move(signal);
}

void FakeBackend::FailOpen(Direction direction, bool fail)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->failOpen[int(direction)] = fail;
}

void FakeBackend::Disappear()
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->gone = true;
}

void FakeBackend::Advance(uint64_t ms)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    // One millisecond at a time so that speakers and microphones interleave as real devices do.
    for (uint64_t i = 0; i < ms; ++i) {
        ++m_state->now;
        for (auto* s : m_state->streams)
            s->Advance(1);
    }
}

std::vector<int16_t> FakeBackend::Played()
{
    std::lock_guard<std::mutex> l(m_state->lock);
    return m_state->played;
}

size_t FakeBackend::Queued()
{
    std::lock_guard<std::mutex> l(m_state->lock);
    size_t n = 0;
    for (auto* s : m_state->streams)
        if (s->dir == Direction::Playback)
            n += s->queue.size();
    return n;
}

uint64_t FakeBackend::Underruns()
{
    std::lock_guard<std::mutex> l(m_state->lock);
    return m_state->underruns;
}

bool FakeBackend::SetSessionVolume(Direction direction, float level)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    if (m_state->gone || !m_state->sessions)
        return false;
    m_state->volume[int(direction)] = level;
    return true;
}

bool FakeBackend::GetSessionVolume(Direction direction, float& level)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    if (m_state->gone || !m_state->sessions)
        return false;
    level = m_state->volume[int(direction)];
    return true;
}

bool FakeBackend::SetSessionMute(Direction direction, bool mute)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    if (m_state->gone || !m_state->sessions)
        return false;
    m_state->muted[int(direction)] = mute;
    return true;
}

bool FakeBackend::SetMixerVolume(Direction direction, const std::string& element, float level)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    auto it = m_state->mixer.find({int(direction), element});
    if (m_state->gone || it == m_state->mixer.end())
        return false;
    it->second.level = level;
    return true;
}

bool FakeBackend::GetMixerVolume(Direction direction, const std::string& element, float& level)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    auto it = m_state->mixer.find({int(direction), element});
    if (m_state->gone || it == m_state->mixer.end())
        return false;
    level = it->second.level;
    return true;
}

bool FakeBackend::SetMixerSwitch(Direction direction, const std::string& element, bool on)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    auto it = m_state->mixer.find({int(direction), element});
    if (m_state->gone || it == m_state->mixer.end())
        return false;
    it->second.on = on;
    return true;
}

void FakeBackend::UseMixer(std::vector<std::pair<Direction, std::string>> elements)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    m_state->sessions = false;
    m_state->mixer.clear();
    for (auto& e : elements)
        m_state->mixer[{int(e.first), e.second}] = MixerElement{};
}

FakeBackend::MixerElement FakeBackend::Mixer(Direction direction, const std::string& element)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    auto it = m_state->mixer.find({int(direction), element});
    return it == m_state->mixer.end() ? MixerElement{-1.0f, false} : it->second;
}

bool FakeBackend::SessionMuted(Direction direction)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    return m_state->muted[int(direction)];
}

float FakeBackend::SessionVolume(Direction direction)
{
    std::lock_guard<std::mutex> l(m_state->lock);
    return m_state->volume[int(direction)];
}

} // namespace audio
