#include "devices/AudioSink.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>

CAudioSink::~CAudioSink() { Free(); }

void CAudioSink::Free()
{
    m_in.Destroy();
    m_out.Destroy();
    m_inBlock.clear();
    m_outBlock.clear();
    m_mono.clear();
    m_resampled.clear();
    if (m_src)
        src_delete(m_src);
    m_src = nullptr;
}

void CAudioSink::SetFormats(const WAVEFORMATEX& input, const WAVEFORMATEX& output)
{
    Free();
    m_inFormat = input;
    m_outFormat = output;
    const DWORD inBytes = input.nAvgBytesPerSec * 200 / 1000;
    const DWORD outBytes = output.nAvgBytesPerSec * 200 / 1000;
    m_in.Create(inBytes, 0);
    m_out.Create(outBytes, 0);
    m_inBlock.resize(inBytes);
    m_outBlock.resize(outBytes);
    const DWORD larger = std::max(inBytes, outBytes);
    m_mono.resize(larger);
    m_resampled.resize(larger);
    int error = 0;
    m_src = src_new(SRC_SINC_FASTEST, 1, &error);
}

DWORD CAudioSink::PutData(const void* data, DWORD frames)
{
    return m_in.Write(data, frames * m_inFormat.nBlockAlign) ? frames : 0;
}

DWORD CAudioSink::GetData(void* destination, DWORD frames, DWORD* flags)
{
    const DWORD outAlign = m_outFormat.nBlockAlign;
    if (!destination || frames == 0) {
        if (flags)
            *flags = AUDCLNT_BUFFERFLAGS_SILENT;
        if (destination)
            std::memset(destination, 0, static_cast<size_t>(frames) * outAlign);
        return frames;
    }
    if (flags)
        *flags = 0;
    if (outAlign == 0 || m_inFormat.nBlockAlign == 0 || m_inFormat.nSamplesPerSec == 0 ||
        m_outFormat.nSamplesPerSec == 0)
        return 0;
    if (m_out.Available() >= static_cast<ULONGLONG>(frames) * outAlign)
        return m_out.Read(destination, frames * outAlign, false) / outAlign;

    const DWORD inRate = m_inFormat.nSamplesPerSec, outRate = m_outFormat.nSamplesPerSec;
    DWORD minimum = 10;
    if (inRate == 11025 || outRate == 11025)
        minimum = 40;
    else if (inRate == 22050 || outRate == 22050)
        minimum = 20;
    const DWORD ms = std::max<DWORD>(static_cast<DWORD>(static_cast<ULONGLONG>(frames) * 1000 / outRate), minimum);
    const DWORD inFrames = inRate * ms / 1000;
    const DWORD inBytes = inFrames * m_inFormat.nBlockAlign;
    const DWORD maxOut = outRate * ms / 1000;
    // A chunk larger than the work buffers (a request of more than 100 ms) cannot be converted.
    if (inBytes > m_inBlock.size() || inFrames > m_mono.size() || maxOut > m_resampled.size() ||
        static_cast<size_t>(maxOut) * outAlign > m_outBlock.size())
        return 0;
    if (m_in.Read(m_inBlock.data(), inBytes, true) != inBytes)
        return 0;

    const bool inEngineScale = m_inFormat.wFormatTag == WAVE_FORMAT_PCM;
    for (DWORD i = 0; i < inFrames; ++i) {
        float v;
        std::memcpy(&v, m_inBlock.data() + static_cast<size_t>(i) * m_inFormat.nBlockAlign, sizeof v);
        m_mono[i] = inEngineScale ? (v < 0 ? v / 32768.0f : v / 32767.0f) : v;
    }
    const float* converted = m_mono.data();
    DWORD count = inFrames;
    if (inRate != outRate) {
        SRC_DATA d{};
        d.data_in = m_mono.data();
        d.data_out = m_resampled.data();
        d.input_frames = inFrames;
        d.output_frames = maxOut;
        d.src_ratio = static_cast<double>(outRate) / inRate;
        d.end_of_input = 0;
        if (!m_src || src_process(m_src, &d) != 0)
            return 0;
        converted = m_resampled.data();
        count = static_cast<DWORD>(d.output_frames_gen);
    }
    count = std::min<DWORD>(count, static_cast<DWORD>(m_outBlock.size() / outAlign));
    const bool outEngineScale = m_outFormat.wFormatTag == WAVE_FORMAT_PCM;
    std::memset(m_outBlock.data(), 0, static_cast<size_t>(count) * outAlign);
    for (DWORD i = 0; i < count; ++i) {
        const float s = converted[i];
        const float v = outEngineScale ? (s < 0 ? s * 32768.0f : s * 32767.0f) : s;
        BYTE* frame = m_outBlock.data() + static_cast<size_t>(i) * outAlign;
        std::memcpy(frame, &v, sizeof v);
        if (m_outFormat.nChannels >= 2 && outAlign >= 8)
            std::memcpy(frame + 4, &v, sizeof v);
    }
    m_out.Write(m_outBlock.data(), count * outAlign);
    return m_out.Read(destination, frames * outAlign, false) / outAlign;
}
