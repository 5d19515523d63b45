// The PulseAudio back end: streams on pa_simple, and a short-lived context of the asynchronous API for
// the device lists and for the volume of the program's own streams (its sink inputs and source outputs).
#include "platform/audio/AudioBackend.h"
#include "platform/threads/Tick.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace audio {
namespace {

constexpr char kAppName[] = "Velmo";

// A connected context on its own main loop; operations run to their end one at a time.
class PaContext {
public:
    PaContext()
    {
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return;
        m_ctx = pa_context_new(pa_mainloop_get_api(m_loop), kAppName);
        if (!m_ctx || pa_context_connect(m_ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        for (;;) {
            const pa_context_state_t st = pa_context_get_state(m_ctx);
            if (st == PA_CONTEXT_READY) {
                m_ready = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(st) || pa_mainloop_iterate(m_loop, 1, nullptr) < 0)
                return;
        }
    }
    ~PaContext()
    {
        if (m_ctx) {
            pa_context_disconnect(m_ctx);
            pa_context_unref(m_ctx);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }
    PaContext(const PaContext&) = delete;
    PaContext& operator=(const PaContext&) = delete;

    bool Ready() const { return m_ready; }
    pa_context* Get() const { return m_ctx; }

    // Runs the loop until `op` is done; false when the connection broke.
    bool Run(pa_operation* op)
    {
        if (!op)
            return false;
        bool ok = true;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_ctx)) || pa_mainloop_iterate(m_loop, 1, nullptr) < 0) {
                ok = false;
                break;
            }
        }
        pa_operation_unref(op);
        return ok;
    }

private:
    pa_mainloop* m_loop = nullptr;
    pa_context* m_ctx = nullptr;
    bool m_ready = false;
};

struct ListResult {
    std::vector<Endpoint> list;
};

template <typename Info> void CollectEndpoint(pa_context*, const Info* info, int eol, void* user)
{
    if (eol || !info)
        return;
    auto* r = static_cast<ListResult*>(user);
    r->list.push_back({info->name ? info->name : "", info->description ? info->description : "",
                       static_cast<int>(info->index)});
}

// This process's own streams of one direction (sink inputs or source outputs), with their volumes.
struct OwnStreams {
    std::string pid;
    std::vector<uint32_t> index;
    std::vector<pa_cvolume> volume;
};

template <typename Info> void CollectOwn(pa_context*, const Info* info, int eol, void* user)
{
    if (eol || !info)
        return;
    auto* s = static_cast<OwnStreams*>(user);
    const char* app = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (app && pid && std::string(app) == kAppName && s->pid == pid) {
        s->index.push_back(info->index);
        s->volume.push_back(info->volume);
    }
}

void Done(pa_context*, int, void*) {}

std::atomic<unsigned> g_streamNumber{0};

// The session's volume and mute of each direction, given to every stream opened later too.
std::mutex g_sessionLock;
float g_sessionVolume[2] = {1.0f, 1.0f};
bool g_sessionMuted[2] = {false, false};

bool FindOwn(PaContext& c, Direction d, OwnStreams& s)
{
    if (!c.Ready())
        return false;
    s.pid = std::to_string(getpid());
    pa_operation* op = d == Direction::Playback
                           ? pa_context_get_sink_input_info_list(c.Get(), CollectOwn<pa_sink_input_info>, &s)
                           : pa_context_get_source_output_info_list(c.Get(), CollectOwn<pa_source_output_info>, &s);
    return c.Run(op);
}

bool ApplySession(Direction d, bool volume, bool mute)
{
    PaContext c;
    OwnStreams s;
    if (!FindOwn(c, d, s))
        return false;
    float level;
    bool muted;
    {
        std::lock_guard<std::mutex> l(g_sessionLock);
        level = g_sessionVolume[int(d)];
        muted = g_sessionMuted[int(d)];
    }
    bool ok = true;
    for (size_t i = 0; i < s.index.size(); ++i) {
        if (volume) {
            pa_cvolume v;
            pa_cvolume_set(&v, s.volume[i].channels ? s.volume[i].channels : 1,
                           static_cast<pa_volume_t>(std::max(0.0f, level) * PA_VOLUME_NORM + 0.5f));
            ok &= c.Run(d == Direction::Playback
                            ? pa_context_set_sink_input_volume(c.Get(), s.index[i], &v, Done, nullptr)
                            : pa_context_set_source_output_volume(c.Get(), s.index[i], &v, Done, nullptr));
        }
        if (mute)
            ok &= c.Run(d == Direction::Playback
                            ? pa_context_set_sink_input_mute(c.Get(), s.index[i], muted, Done, nullptr)
                            : pa_context_set_source_output_mute(c.Get(), s.index[i], muted, Done, nullptr));
    }
    return ok;
}

class PulseStream : public IStream {
public:
    PulseStream(pa_simple* s, Direction d, const Format& format)
        : m_s(s), m_dir(d), m_rate(format.rate), m_channels(format.channels)
    {
    }
    ~PulseStream() override
    {
        if (m_s)
            pa_simple_free(m_s);
    }

    bool Start() override { return !m_failed; }
    void Reset() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        int err = 0;
        if (!m_failed && pa_simple_flush(m_s, &err) < 0)
            m_failed = true;
        m_base = m_count; // positions count from here again
        m_guard = PlayedPositionGuard(m_rate);
    }
    bool Write(const int16_t* samples, size_t count) override
    {
        if (m_dir != Direction::Playback || m_failed)
            return false;
        int err = 0;
        if (pa_simple_write(m_s, samples, count * 2, &err) < 0) {
            m_failed = true;
            return false;
        }
        std::lock_guard<std::mutex> l(m_lock);
        m_count += count / m_channels;
        return true;
    }
    long Read(int16_t* samples, size_t count) override
    {
        if (m_dir != Direction::Capture || m_failed)
            return -1;
        int err = 0;
        count -= count % m_channels; // whole frames
        if (pa_simple_read(m_s, samples, count * 2, &err) < 0) {
            m_failed = true;
            return -1;
        }
        std::lock_guard<std::mutex> l(m_lock);
        m_count += count / m_channels;
        return static_cast<long>(count);
    }
    uint64_t Position() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_failed)
            return 0;
        if (m_dir == Direction::Capture)
            return m_count - m_base;
        // Played = queued so far minus what still waits in the server and the device.
        int err = 0;
        const pa_usec_t latency = pa_simple_get_latency(m_s, &err);
        const uint64_t queued = m_count - m_base;
        if (latency == static_cast<pa_usec_t>(-1)) // the server cannot tell now: nothing more known played
            return m_guard.Check(0, queued, PlayedPositionGuard::kLongestWaitMs, win::TickCount64());
        const uint64_t waiting = latency * m_rate / 1000000;
        const uint64_t played = queued > waiting ? queued - waiting : 0;
        return m_guard.Check(played, queued, static_cast<int64_t>(latency / 1000), win::TickCount64());
    }

    bool Failed() override { return m_failed; }

private:
    pa_simple* m_s;
    Direction m_dir;
    DWORD m_rate;
    WORD m_channels;
    std::atomic<bool> m_failed{false};
    std::mutex m_lock;
    uint64_t m_count = 0; // frames written or read since opening
    uint64_t m_base = 0;  // m_count at the last reset
    PlayedPositionGuard m_guard{m_rate};
};

class PulseBackend : public IBackend {
public:
    const char* Name() const override { return "pulse"; }
    std::vector<Endpoint> Endpoints(Direction direction) override
    {
        PaContext c;
        ListResult r;
        if (!c.Ready())
            return {};
        pa_operation* op = direction == Direction::Playback
                               ? pa_context_get_sink_info_list(c.Get(), CollectEndpoint<pa_sink_info>, &r)
                               : pa_context_get_source_info_list(c.Get(), CollectEndpoint<pa_source_info>, &r);
        if (!c.Run(op))
            return {};
        return r.list;
    }
    std::string DefaultEndpoint(Direction direction) override
    {
        PaContext c;
        if (!c.Ready())
            return {};
        struct Names {
            Direction direction;
            std::string name;
        } names{direction, {}};
        pa_operation* op = pa_context_get_server_info(
            c.Get(),
            [](pa_context*, const pa_server_info* info, void* user) {
                auto* n = static_cast<Names*>(user);
                const char* name = !info ? nullptr
                                   : n->direction == Direction::Playback ? info->default_sink_name
                                                                         : info->default_source_name;
                n->name = name ? name : "";
            },
            &names);
        return c.Run(op) ? names.name : std::string();
    }
    std::unique_ptr<IStream> Open(Direction direction, const std::string& name, const Format& format,
                                  std::string& error) override
    {
        pa_sample_spec spec{PA_SAMPLE_S16LE, format.rate, static_cast<uint8_t>(format.channels)};
        if (format.rate == 0 || format.channels == 0 || format.channels > PA_CHANNELS_MAX ||
            !pa_sample_spec_valid(&spec)) {
            error = "invalid sample format";
            return nullptr;
        }
        const uint32_t block = format.rate * 2 * format.channels / 100; // 10 ms
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        // The server sizes the device's own latency from the target (the stream asks for adjusted
        // latency), so that what is queued here plus what the device holds stays near the 100-110 ms
        // the engine keeps queued, on which the played position is measured.
        attr.tlength = block * 12;
        attr.prebuf = block; // play as soon as a block is there, also after an underrun
        attr.minreq = block;
        attr.fragsize = block;
        const bool play = direction == Direction::Playback;
        const std::string streamName = std::string(play ? "Velmo speaker " : "Velmo microphone ") +
                                       std::to_string(getpid()) + "." + std::to_string(++g_streamNumber);
        int err = 0;
        pa_simple* s = pa_simple_new(nullptr, kAppName, play ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD,
                                     name.empty() ? nullptr : name.c_str(), streamName.c_str(), &spec, nullptr,
                                     &attr, &err);
        if (!s) {
            error = pa_strerror(err);
            return nullptr;
        }
        bool changed;
        {
            std::lock_guard<std::mutex> l(g_sessionLock);
            changed = g_sessionVolume[int(direction)] != 1.0f || g_sessionMuted[int(direction)];
        }
        auto stream = std::make_unique<PulseStream>(s, direction, format);
        if (changed) // the new stream joins the session at its volume
            ApplySession(direction, true, true);
        return stream;
    }
    bool SetSessionVolume(Direction direction, float level) override
    {
        {
            std::lock_guard<std::mutex> l(g_sessionLock);
            g_sessionVolume[int(direction)] = level;
        }
        return ApplySession(direction, true, false);
    }
    bool GetSessionVolume(Direction direction, float& level) override
    {
        PaContext c;
        OwnStreams s;
        if (!FindOwn(c, direction, s))
            return false;
        std::lock_guard<std::mutex> l(g_sessionLock);
        if (!s.volume.empty())
            g_sessionVolume[int(direction)] = static_cast<float>(pa_cvolume_avg(&s.volume[0])) / PA_VOLUME_NORM;
        level = g_sessionVolume[int(direction)];
        return true;
    }
    bool SetSessionMute(Direction direction, bool mute) override
    {
        {
            std::lock_guard<std::mutex> l(g_sessionLock);
            g_sessionMuted[int(direction)] = mute;
        }
        return ApplySession(direction, false, true);
    }

};

} // namespace

std::shared_ptr<IBackend> MakePulseBackend()
{
    PaContext c;
    if (!c.Ready())
        return nullptr;
    return std::make_shared<PulseBackend>();
}

} // namespace audio
