// The ALSA back end, used when no sound server answers: PCM devices by their hint names, streams in
// blocking interleaved mode, and the mixer's playback or capture element for the volume.
#include "platform/audio/AudioBackend.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace audio {
namespace {

// A simple mixer element of the default card: the one named `element`, or (empty name) the first that
// has a volume of this direction.
class AlsaMixer {
public:
    AlsaMixer(Direction d, const std::string& element) : m_dir(d)
    {
        if (snd_mixer_open(&m_mixer, 0) < 0)
            return;
        if (snd_mixer_attach(m_mixer, "default") < 0 || snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_mixer) < 0)
            return;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
            const bool hasVolume = d == Direction::Playback ? snd_mixer_selem_has_playback_volume(e)
                                                            : snd_mixer_selem_has_capture_volume(e);
            const char* name = snd_mixer_selem_get_name(e);
            if (element.empty() ? hasVolume : (name && element == name)) {
                m_elem = e;
                break;
            }
        }
    }
    ~AlsaMixer()
    {
        if (m_mixer)
            snd_mixer_close(m_mixer);
    }
    bool Set(float level)
    {
        long lo = 0, hi = 0;
        if (!m_elem || Range(lo, hi) < 0)
            return false;
        const long v = lo + std::lround(static_cast<double>(std::clamp(level, 0.0f, 1.0f)) * double(hi - lo));
        return (m_dir == Direction::Playback ? snd_mixer_selem_set_playback_volume_all(m_elem, v)
                                             : snd_mixer_selem_set_capture_volume_all(m_elem, v)) >= 0;
    }
    bool Get(float& level)
    {
        long lo = 0, hi = 0, v = 0;
        if (!m_elem || Range(lo, hi) < 0 || hi <= lo)
            return false;
        const int r = m_dir == Direction::Playback
                          ? snd_mixer_selem_get_playback_volume(m_elem, SND_MIXER_SCHN_FRONT_LEFT, &v)
                          : snd_mixer_selem_get_capture_volume(m_elem, SND_MIXER_SCHN_FRONT_LEFT, &v);
        if (r < 0)
            return false;
        level = static_cast<float>(double(v - lo) / double(hi - lo));
        return true;
    }
    bool Switch(bool on)
    {
        if (!m_elem)
            return false;
        if (m_dir == Direction::Playback)
            return snd_mixer_selem_has_playback_switch(m_elem) &&
                   snd_mixer_selem_set_playback_switch_all(m_elem, on ? 1 : 0) >= 0;
        return snd_mixer_selem_has_capture_switch(m_elem) &&
               snd_mixer_selem_set_capture_switch_all(m_elem, on ? 1 : 0) >= 0;
    }

private:
    int Range(long& lo, long& hi)
    {
        return m_dir == Direction::Playback ? snd_mixer_selem_get_playback_volume_range(m_elem, &lo, &hi)
                                            : snd_mixer_selem_get_capture_volume_range(m_elem, &lo, &hi);
    }
    Direction m_dir;
    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_elem = nullptr;
};

class AlsaStream : public IStream {
public:
    AlsaStream(snd_pcm_t* pcm, Direction d, WORD channels) : m_pcm(pcm), m_dir(d), m_channels(channels) {}
    ~AlsaStream() override { snd_pcm_close(m_pcm); }

    bool Start() override
    {
        if (m_failed)
            return false;
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_SETUP)
            snd_pcm_prepare(m_pcm);
        if (m_dir == Direction::Capture && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(m_pcm);
        return true;
    }
    void Reset() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        m_base = m_count;
    }
    bool Write(const int16_t* samples, size_t count) override
    {
        if (m_dir != Direction::Playback || m_failed)
            return false;
        count /= m_channels; // whole frames
        while (count > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, samples, count);
            if (n < 0)
                n = snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0 ? -1 : 0;
            if (n < 0) {
                m_failed = true;
                return false;
            }
            std::lock_guard<std::mutex> l(m_lock);
            m_count += static_cast<uint64_t>(n);
            samples += n * m_channels;
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    long Read(int16_t* samples, size_t count) override
    {
        if (m_dir != Direction::Capture || m_failed)
            return -1;
        snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, samples, count / m_channels);
        if (n < 0)
            n = snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0 ? -1 : 0;
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        std::lock_guard<std::mutex> l(m_lock);
        m_count += static_cast<uint64_t>(n);
        return static_cast<long>(n * m_channels);
    }
    uint64_t Position() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_failed)
            return 0;
        const uint64_t done = m_count - m_base;
        if (m_dir == Direction::Capture)
            return done;
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
            delay = 0;
        return done > uint64_t(delay) ? done - uint64_t(delay) : 0;
    }
    bool Failed() override { return m_failed; }

private:
    snd_pcm_t* m_pcm;
    Direction m_dir;
    WORD m_channels;
    std::atomic<bool> m_failed{false};
    std::mutex m_lock;
    uint64_t m_count = 0;
    uint64_t m_base = 0;
};

class AlsaBackend : public IBackend {
public:
    const char* Name() const override { return "alsa"; }
    bool SetMixerVolume(Direction d, const std::string& element, float level) override
    {
        return AlsaMixer(d, element).Set(level);
    }
    bool GetMixerVolume(Direction d, const std::string& element, float& level) override
    {
        return AlsaMixer(d, element).Get(level);
    }
    bool SetMixerSwitch(Direction d, const std::string& element, bool on) override
    {
        return AlsaMixer(d, element).Switch(on);
    }
    std::vector<Endpoint> Endpoints(Direction direction) override
    {
        std::vector<Endpoint> out;
        void** hints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &hints) < 0)
            return out;
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            char* io = snd_device_name_get_hint(*h, "IOID"); // null: both directions
            const bool fits = !io || (direction == Direction::Playback ? std::string(io) == "Output"
                                                                       : std::string(io) == "Input");
            if (name && fits)
                out.push_back({name, desc ? desc : name, -1});
            free(name);
            free(desc);
            free(io);
        }
        snd_device_name_free_hint(hints);
        return out;
    }
    std::unique_ptr<IStream> Open(Direction direction, const std::string& name, const Format& format,
                                  std::string& error) override
    {
        if (format.channels == 0) {
            error = "no channels";
            return nullptr;
        }
        snd_pcm_t* pcm = nullptr;
        int r = snd_pcm_open(&pcm, DeviceName(name), StreamOf(direction), 0);
        if (r >= 0) {
            // 10 ms periods, 400 ms of buffer: room for the 110 ms the engine keeps queued. A plug
            // device converts any format; a hardware one refuses what the card does not take.
            r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                   format.rate, 1, 400000);
            if (r < 0)
                snd_pcm_close(pcm);
        }
        if (r < 0) {
            error = snd_strerror(r);
            return nullptr;
        }
        return std::make_unique<AlsaStream>(pcm, direction, format.channels);
    }
    // The card's own channel count and rate nearest to those wanted, as its hardware parameters give
    // them (16-bit interleaved samples assumed, as every stream here uses them).
    bool NativeFormat(Direction direction, const std::string& name, const Format& wanted, Format& native) override
    {
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, DeviceName(name), StreamOf(direction), SND_PCM_NONBLOCK) < 0)
            return false;
        snd_pcm_hw_params_t* hw = nullptr;
        bool ok = snd_pcm_hw_params_malloc(&hw) >= 0;
        unsigned int channels = wanted.channels, rate = wanted.rate;
        ok = ok && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
             snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
             snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
             snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) >= 0 &&
             snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0;
        if (hw)
            snd_pcm_hw_params_free(hw);
        snd_pcm_close(pcm);
        if (!ok || channels == 0 || channels > 0xFFFF || rate == 0)
            return false;
        native = Format(rate, static_cast<WORD>(channels));
        return true;
    }

private:
    static const char* DeviceName(const std::string& name) { return name.empty() ? "default" : name.c_str(); }
    static snd_pcm_stream_t StreamOf(Direction d)
    {
        return d == Direction::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
    }
};

} // namespace

namespace {

std::atomic<DiagnosticSink> g_diagnosticSink{nullptr};
std::atomic<bool> g_diagnosticReported{false};

// ALSA's error handler: the first complaint goes to the sink with where it came from, the others are
// dropped (one a process is enough to tell that the machine has no usable card).
void OnAlsaError(const char* file, int line, const char* function, int error, const char* format, ...)
{
    if (g_diagnosticReported.exchange(true))
        return;
    const DiagnosticSink sink = g_diagnosticSink.load();
    if (!sink)
        return;
    char text[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    std::string line_text = std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
                            (function ? function : "") + ") " + text;
    if (error)
        line_text += std::string(": ") + snd_strerror(error);
    sink(line_text + " (the sound library's further messages are not logged)");
}

} // namespace

void SetDiagnosticSink(DiagnosticSink sink) { g_diagnosticSink.store(sink); }

std::shared_ptr<IBackend> MakeAlsaBackend()
{
    static std::once_flag handler;
    std::call_once(handler, [] { snd_lib_error_set_handler(&OnAlsaError); });
    return std::make_shared<AlsaBackend>();
}

} // namespace audio
