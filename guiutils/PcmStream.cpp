#include "guiutils/PcmStream.h"

#include "avsctrl/CodecsLib/AudioCoder.h"
#include "model/SkinSource.h"
#include "platform/threads/CompletionPort.h"
#include "platform/threads/File.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Tick.h"
#include "platform/win/LeBytes.h"
#include "platform/win/VirtualMem.h"
#include "runtime/SysUtilsException.h"

#include <QResource>
#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// Formats these streams give out: what the players and the mixer take.
constexpr WORD kMaxChannels = 8;
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 192000;
// Source bytes fed to the MP3 decoder at a time, and how far it may search for the first frame.
constexpr size_t kMp3Feed = 4096;
constexpr size_t kMp3SearchLimit = 1 << 20;
// Most samples one MP3 frame gives on one channel, and the room the decoder is given.
constexpr size_t kMp3FrameSamples = 1152;
constexpr size_t kMp3Room = 2 * kMp3FrameSamples;
// Empty drains after the last feed before the stream counts as ended (parsing a header and skipping
// an information frame each take a call without sound).
constexpr int kMp3IdleDrains = 4;

[[noreturn]] void RaiseInvalid() { SYSUtils::RaiseInvalidArgError(&IID_IUnknown); }
[[noreturn]] void RaiseFail() { SYSUtils::RaiseFailError(&IID_IUnknown); }

uint32_t Le32(const BYTE* p) { return win::LoadLe32(p); }
uint16_t Le16(const BYTE* p) { return win::LoadLe16(p); }
void PutLe16(BYTE* p, int16_t v) { win::StoreLe16(p, static_cast<uint16_t>(v)); }

WAVEFORMATEX Pcm16(WORD channels, DWORD rate)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

bool PlayableShape(DWORD channels, DWORD rate)
{
    return channels >= 1 && channels <= kMaxChannels && rate >= kMinRate && rate <= kMaxRate;
}

template <class T> void Hand(T* stream, PcmStreamEx** out)
{
    stream->AddRef();
    *out = stream;
}

// A resource's bytes when they had to be uncompressed.
class ResourceCopy : public CUnknownGeneric {
public:
    explicit ResourceCopy(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(m_bytes.constData()); }
    size_t Size() const { return static_cast<size_t>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

} // namespace

// ---- PcmStreamEx_Unk ---------------------------------------------------------------------------

HRESULT PcmStreamEx_Unk::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == PcmStreamEx::kIID) {
        *out = static_cast<PcmStreamEx*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG PcmStreamEx_Unk::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG PcmStreamEx_Unk::Release()
{
    const ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

// ---- PcmStreamEx_Wav ---------------------------------------------------------------------------

PcmStreamEx_Wav::PcmStreamEx_Wav(const BYTE* data, size_t size, IUnknown* holder, const WAVEFORMATEX& format)
    : PcmStreamEx_Base(data, size, holder)
{
    m_format = format;
    m_format.cbSize = 0;
}

DWORD PcmStreamEx_Wav::Read(void* buffer, DWORD bytes)
{
    const size_t n = std::min<size_t>(bytes, m_size - m_position);
    if (n) {
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
    }
    return static_cast<DWORD>(n);
}

// ---- PcmStreamEx_OnDemandGen -------------------------------------------------------------------

DWORD PcmStreamEx_OnDemandGen::Read(void* buffer, DWORD bytes)
{
    auto* to = static_cast<BYTE*>(buffer);
    DWORD copied = 0;
    while (copied < bytes) {
        if (m_available == 0) {
            if (m_consumed >= m_size)
                break;
            Generate();
            if (m_available == 0)
                break;
        }
        const size_t n = std::min<size_t>(bytes - copied, m_available);
        std::memcpy(to + copied, m_read, n);
        m_read += n;
        m_available -= n;
        copied += static_cast<DWORD>(n);
    }
    return copied;
}

void PcmStreamEx_OnDemandGen::Reset()
{
    m_consumed = 0;
    m_available = 0;
    m_read = m_out;
}

PcmStreamEx_OnDemandGen_VMem::PcmStreamEx_OnDemandGen_VMem(const BYTE* data, size_t size, IUnknown* holder,
                                                           size_t capacity)
    : PcmStreamEx_OnDemandGen(data, size, holder), m_capacity(capacity)
{
    const size_t page = win::PageSize();
    const size_t committed = (capacity + page - 1) / page * page;
    m_regionSize = committed + 2 * page;
    m_region = win::ReserveMemory(m_regionSize);
    if (!m_region)
        SYSUtils::RaiseOutOfMemory(m_regionSize);
    BYTE* buffer = static_cast<BYTE*>(m_region) + page;
    if (!win::CommitMemory(buffer, committed)) {
        win::ReleaseMemory(m_region, m_regionSize);
        SYSUtils::RaiseOutOfMemory(committed);
    }
    m_out = buffer;
    m_read = buffer;
}

PcmStreamEx_OnDemandGen_VMem::~PcmStreamEx_OnDemandGen_VMem() { win::ReleaseMemory(m_region, m_regionSize); }

// ---- PcmStreamEx_AcmConvert (libsndfile) -------------------------------------------------------

struct PcmStreamEx_AcmConvert::Source {
    const BYTE* data;
    sf_count_t size;
    sf_count_t at = 0;
};

namespace {

sf_count_t SourceLength(void* user) { return static_cast<PcmStreamEx_AcmConvert::Source*>(user)->size; }

sf_count_t SourceSeek(sf_count_t offset, int whence, void* user)
{
    auto* s = static_cast<PcmStreamEx_AcmConvert::Source*>(user);
    sf_count_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
    if (offset < -base || offset > s->size - base)
        return -1;
    s->at = base + offset;
    return s->at;
}

sf_count_t SourceRead(void* ptr, sf_count_t count, void* user)
{
    auto* s = static_cast<PcmStreamEx_AcmConvert::Source*>(user);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, s->size - s->at));
    if (n > 0)
        std::memcpy(ptr, s->data + s->at, static_cast<size_t>(n));
    s->at += n;
    return n;
}

sf_count_t SourceWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SourceTell(void* user) { return static_cast<PcmStreamEx_AcmConvert::Source*>(user)->at; }

SNDFILE* File(void* p) { return static_cast<SNDFILE*>(p); }

} // namespace

PcmStreamEx_AcmConvert::PcmStreamEx_AcmConvert(const BYTE* data, size_t size, IUnknown* holder)
    : PcmStreamEx_OnDemandGen_VMem(data, size, holder, kCapacity)
{
    m_source = std::make_unique<Source>(Source{data, static_cast<sf_count_t>(size)});
    Open();
}

PcmStreamEx_AcmConvert::~PcmStreamEx_AcmConvert() { Close(); }

void PcmStreamEx_AcmConvert::Open()
{
    SF_VIRTUAL_IO io{SourceLength, SourceSeek, SourceRead, SourceWrite, SourceTell};
    SF_INFO info{};
    m_source->at = 0;
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, m_source.get());
    if (!f)
        RaiseInvalid(); // a codec the decoder does not know, or a damaged header
    if (!PlayableShape(static_cast<DWORD>(info.channels), static_cast<DWORD>(info.samplerate))) {
        sf_close(f);
        RaiseInvalid();
    }
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_file = f;
    m_format = Pcm16(static_cast<WORD>(info.channels), static_cast<DWORD>(info.samplerate));
    m_start = true;
}

void PcmStreamEx_AcmConvert::Close()
{
    if (m_file)
        sf_close(File(m_file));
    m_file = nullptr;
}

void PcmStreamEx_AcmConvert::Generate()
{
    m_available = 0;
    m_read = m_out;
    m_start = false;
    const WORD channels = m_format.nChannels;
    const sf_count_t frames = static_cast<sf_count_t>(kCapacity / (2u * channels));
    short samples[kCapacity / 2];
    const sf_count_t n = m_file ? sf_readf_short(File(m_file), samples, frames) : 0;
    if (n <= 0) {
        // The end, or a damaged block: either way nothing more plays.
        m_consumed = m_size;
        return;
    }
    const size_t count = static_cast<size_t>(n) * channels;
    for (size_t i = 0; i < count; ++i)
        PutLe16(m_out + 2 * i, samples[i]);
    m_available = count * 2;
    m_consumed = std::min(m_size - 1, static_cast<size_t>(m_source->at));
}

void PcmStreamEx_AcmConvert::Reset()
{
    PcmStreamEx_OnDemandGen::Reset();
    m_start = true;
    if (m_file && sf_seek(File(m_file), 0, SEEK_SET) == 0)
        return;
    Close();
    Open();
}

// ---- PcmStreamEx_Mp3 (LAME's decoder) ----------------------------------------------------------

namespace {
hip_t Hip(void* p) { return static_cast<hip_t>(p); }
void Quiet(const char*, va_list) {}

// The bytes of an ID3v2 tag at the start of `data`, 0 when there is none.
size_t Id3Length(const BYTE* data, size_t size)
{
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0 || data[3] == 0xFF || data[4] == 0xFF)
        return 0;
    size_t length = 0;
    for (int i = 6; i < 10; ++i) {
        if (data[i] & 0x80)
            return 0;
        length = length << 7 | data[i];
    }
    length += 10;
    if (data[5] & 0x10)
        length += 10; // a footer
    return std::min(length, size);
}
} // namespace

PcmStreamEx_Mp3::PcmStreamEx_Mp3(const BYTE* data, size_t size, IUnknown* holder)
    : PcmStreamEx_OnDemandGen_VMem(data, size, holder, kCapacity), m_left(kMp3Room), m_right(kMp3Room)
{
    m_start = Id3Length(data, size);
    try {
        OpenDecoder();
        FindFormat();
    } catch (...) {
        if (m_decoder)
            hip_decode_exit(Hip(m_decoder));
        throw;
    }
}

PcmStreamEx_Mp3::~PcmStreamEx_Mp3()
{
    if (m_decoder)
        hip_decode_exit(Hip(m_decoder));
}

void PcmStreamEx_Mp3::OpenDecoder()
{
    if (m_decoder)
        hip_decode_exit(Hip(m_decoder));
    m_decoder = hip_decode_init();
    if (!m_decoder)
        SYSUtils::RaiseOutOfMemory(sizeof(void*));
    hip_set_errorf(Hip(m_decoder), Quiet);
    hip_set_debugf(Hip(m_decoder), Quiet);
    hip_set_msgf(Hip(m_decoder), Quiet);
}

// Decodes the first frame; its header gives the format. A header seen without sound gives the
// decoder's starting values (2 channels, 44100 Hz); no frame at all refuses the data.
void PcmStreamEx_Mp3::FindFormat()
{
    m_channels = 0;
    m_consumed = m_start;
    m_fed = m_start;
    m_available = 0;
    m_read = m_out;
    Generate();
    if (m_channels == 0)
        RaiseFail();
}

void PcmStreamEx_Mp3::Generate()
{
    m_available = 0;
    m_read = m_out;
    mp3data_struct info{};
    int idle = 0; // drains in a row that gave nothing after everything was fed
    for (bool feed = false;; feed = !feed) {
        int r;
        if (m_fed >= m_size)
            feed = false; // nothing left to feed: the decoder may still finish frames it holds
        if (!feed) {
            if (m_fed >= m_size && idle++ >= kMp3IdleDrains) {
                m_consumed = m_size;
                return;
            }
            r = hip_decode1_headers(Hip(m_decoder), nullptr, 0, m_left.data(), m_right.data(), &info);
        } else {
            // No frame near the start: not MP3.
            if (m_channels == 0 && m_fed - m_start >= kMp3SearchLimit) {
                m_consumed = m_size;
                return;
            }
            const size_t n = std::min(kMp3Feed, m_size - m_fed);
            r = hip_decode1_headers(Hip(m_decoder), const_cast<BYTE*>(m_data + m_fed), n, m_left.data(),
                                    m_right.data(), &info);
            m_fed += n;
        }
        if (r < 0) {
            // A damaged stream ends here: the player then finishes what it has.
            m_consumed = m_size;
            return;
        }
        if (info.header_parsed && m_channels == 0) {
            const bool known = (info.stereo == 1 || info.stereo == 2) && PlayableShape(1, DWORD(info.samplerate));
            m_channels = known ? static_cast<WORD>(info.stereo) : 2;
            m_format = Pcm16(m_channels, known ? static_cast<DWORD>(info.samplerate) : 44100);
        }
        if (r == 0)
            continue; // a drain that gave nothing is followed by a feed, a feed by a drain
        if (r > 0 && m_channels != 0) {
            const size_t samples = std::min<size_t>(static_cast<size_t>(r), kMp3FrameSamples);
            const bool stereoFrame = info.stereo == 2;
            BYTE* at = m_out;
            for (size_t i = 0; i < samples; ++i) {
                const short l = m_left[i];
                const short rr = stereoFrame ? m_right[i] : l;
                if (m_channels == 2) {
                    PutLe16(at, l);
                    PutLe16(at + 2, rr);
                    at += 4;
                } else {
                    PutLe16(at, static_cast<int16_t>((int(l) + int(rr)) / 2));
                    at += 2;
                }
            }
            m_available = static_cast<size_t>(at - m_out);
            // The decoder may still hold frames of what it was fed: the source counts as used up only
            // once a drain gives nothing.
            m_consumed = std::min(m_fed, m_size - 1);
            return;
        }
    }
}

void PcmStreamEx_Mp3::Reset()
{
    OpenDecoder();
    FindFormat();
}

// ---- Factories ---------------------------------------------------------------------------------

ObjFileMappingRO::ObjFileMappingRO(const std::u16string& path)
{
    m_file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        SYSUtils::RaiseLastError();
    }
    try {
        Open(m_file);
    } catch (...) {
        CloseHandle(m_file);
        throw;
    }
}

ObjFileMappingRO::~ObjFileMappingRO()
{
    Close();
    if (m_file)
        CloseHandle(m_file);
}

void OpenPcmStreamFile(const std::u16string& path, PcmStreamEx** out)
{
    *out = nullptr;
    ComPtr<ObjFileMappingRO> mapping(new ObjFileMappingRO(path));
    CreatePcmStream(mapping->Data(), static_cast<size_t>(mapping->Size()), mapping.Get(), out);
}

// The built-in sounds are compiled into this library; their resource table is registered on first use.
static void InitBuiltInSounds() { Q_INIT_RESOURCE(guiutils_sounds); }

void OpenPcmStreamResource(HMODULE, UINT number, PcmStreamEx** out)
{
    *out = nullptr;
    static const bool registered = (InitBuiltInSounds(), true);
    (void)registered;
    if (const ISkinSource* source = InstalledSkinSource()) {
        const QByteArray bytes = source->Sound(number);
        if (!bytes.isEmpty()) {
            ComPtr<ResourceCopy> copy(new ResourceCopy(bytes));
            CreatePcmStream(copy->Data(), copy->Size(), copy.Get(), out);
            return;
        }
    }
    QResource resource(QStringLiteral(":/WAVE/%1").arg(number));
    if (!resource.isValid() || resource.size() <= 0)
        SYSUtils::RaiseHResult(HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND));
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        CreatePcmStream(resource.data(), static_cast<size_t>(resource.size()), nullptr, out);
        return;
    }
    ComPtr<ResourceCopy> copy(new ResourceCopy(resource.uncompressedData()));
    CreatePcmStream(copy->Data(), copy->Size(), copy.Get(), out);
}

void CreatePcmStream(const BYTE* data, size_t size, IUnknown* holder, PcmStreamEx** out)
{
    *out = nullptr;
    if (!data || size < 4)
        RaiseInvalid();
    if (std::memcmp(data, "RIFF", 4) == 0) {
        CreateWaveStream(data, size, holder, out);
        return;
    }
    Hand(new PcmStreamEx_Mp3(data, size, holder), out);
}

// The RIFF walk: the "WAVE" form's "fmt " and "data" chunks, each length checked against the bytes
// left; a "data" chunk that runs past the end is cut to the block, any other such chunk refused.
void CreateWaveStream(const BYTE* data, size_t size, IUnknown* holder, PcmStreamEx** out)
{
    *out = nullptr;
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        RaiseInvalid();
    const size_t end = std::min<size_t>(size, size_t(8) + Le32(data + 4));
    const BYTE* fmt = nullptr;
    size_t fmtLength = 0;
    const BYTE* pcm = nullptr;
    size_t pcmLength = 0;
    for (size_t at = 12; at + 8 <= end && !(fmt && pcm);) {
        const BYTE* id = data + at;
        size_t length = Le32(data + at + 4);
        const size_t body = at + 8;
        const size_t left = end - body;
        const bool isData = std::memcmp(id, "data", 4) == 0;
        if (length > left) {
            if (!isData)
                RaiseInvalid();
            length = left;
        }
        if (std::memcmp(id, "fmt ", 4) == 0 && !fmt) {
            fmt = data + body;
            fmtLength = length;
        } else if (isData && !pcm) {
            pcm = data + body;
            pcmLength = length;
        }
        at = body + length + (length & 1);
    }
    if (!fmt || fmtLength < 16 || !pcm)
        RaiseInvalid();

    WAVEFORMATEX f;
    f.wFormatTag = Le16(fmt);
    f.nChannels = Le16(fmt + 2);
    f.nSamplesPerSec = Le32(fmt + 4);
    f.nAvgBytesPerSec = Le32(fmt + 8);
    f.nBlockAlign = Le16(fmt + 12);
    f.wBitsPerSample = Le16(fmt + 14);
    f.cbSize = 0;
    if (f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16)) {
        // In place; the shape must be one the players can take and the block size must fit it.
        if (!PlayableShape(f.nChannels, f.nSamplesPerSec) || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
            RaiseInvalid();
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        Hand(new PcmStreamEx_Wav(pcm, pcmLength, holder, f), out);
        return;
    }
    Hand(new PcmStreamEx_AcmConvert(data, end, holder), out);
}

// ---- Recording feed ----------------------------------------------------------------------------

namespace Snd {

namespace {
std::mutex g_sinkLock;
std::shared_ptr<ILiveRecordingSink> g_sink;
std::mutex g_sinkCall; // held while a call into the sink runs

std::shared_ptr<ILiveRecordingSink> Sink()
{
    std::lock_guard<std::mutex> l(g_sinkLock);
    return g_sink;
}
} // namespace

void SetLiveRecordingSink(std::shared_ptr<ILiveRecordingSink> sink)
{
    {
        std::lock_guard<std::mutex> l(g_sinkLock);
        g_sink = std::move(sink);
    }
    std::lock_guard<std::mutex> wait(g_sinkCall);
}

void RecordingResampler::Configure(DWORD rate, WORD channels)
{
    const DWORD g = std::gcd(rate, kOutputRate);
    m_inBlock = rate / g;
    m_outBlock = kOutputRate / g;
    while (m_inBlock < 128 && m_outBlock < 128) {
        m_inBlock *= 2;
        m_outBlock *= 2;
    }
    m_channels = channels;
    m_blockBytes = size_t(channels) * m_inBlock * 2;
    m_block.assign(m_blockBytes, 0);
    m_pending = 0;
    m_mono.assign(m_inBlock, 0);
    m_in.assign(m_inBlock, 0.0f);
    m_outFloat.assign(m_outBlock, 0.0f);
}

std::vector<int16_t> RecordingResampler::Convert(const BYTE* bytes, size_t n)
{
    std::vector<int16_t> out;
    if (!m_blockBytes)
        return out;
    const size_t blocks = (n + m_pending) / m_blockBytes;
    out.resize(blocks * m_outBlock);
    size_t used = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const BYTE* block;
        if (m_pending) {
            const size_t need = m_blockBytes - m_pending;
            std::memcpy(m_block.data() + m_pending, bytes, need);
            used = need;
            m_pending = 0;
            block = m_block.data();
        } else {
            block = bytes + used;
            used += m_blockBytes;
        }
        ConvertBlock(block, out.data() + b * m_outBlock);
    }
    const size_t rest = n - used;
    std::memcpy(m_block.data() + m_pending, bytes + used, rest);
    m_pending += rest;
    return out;
}

void RecordingResampler::ConvertBlock(const BYTE* block, int16_t* out)
{
    for (DWORD i = 0; i < m_inBlock; ++i) {
        int sum = 0;
        for (WORD c = 0; c < m_channels; ++c)
            sum += static_cast<int16_t>(Le16(block + (size_t(i) * m_channels + c) * 2));
        m_mono[i] = static_cast<int16_t>(sum / m_channels);
    }
    ShortToFloat(m_mono.data(), m_in.data(), m_inBlock);
    m_resampler.Resample(m_in.data(), m_inBlock, m_outFloat.data(), m_outBlock);
    FloatToShort(m_outFloat.data(), out, m_outBlock);
}

PcmStreamEx_NotifyVCall::PcmStreamEx_NotifyVCall(PcmStreamEx* inner) : m_inner(inner)
{
    m_format = inner->GetFormat();
}

void PcmStreamEx_NotifyVCall::Reset() { m_inner->Reset(); }

DWORD PcmStreamEx_NotifyVCall::Read(void* buffer, DWORD bytes)
{
    const DWORD n = m_inner->Read(buffer, bytes);
    if (n)
        Forward(static_cast<const BYTE*>(buffer), n);
    return n;
}

void PcmStreamEx_NotifyVCall::Forward(const BYTE* bytes, DWORD n)
{
    try {
        std::shared_ptr<ILiveRecordingSink> sink = Sink();
        if (!sink)
            return;
        std::lock_guard<std::mutex> calling(g_sinkCall);
        if (!sink->IsLiveRecordingActive())
            return;
        const DWORD tick = GetTickCount();
        if (!m_resampler.Configured()) {
            if (m_format.nChannels == 0 || m_format.nSamplesPerSec == 0 || m_format.wBitsPerSample != 16)
                return;
            m_resampler.Configure(m_format.nSamplesPerSec, m_format.nChannels);
        }
        const std::vector<int16_t> samples = m_resampler.Convert(bytes, n);
        if (!samples.empty())
            sink->OnAudioMix(samples.data(), static_cast<DWORD>(samples.size()), tick, static_cast<PcmStreamEx*>(this));
    } catch (...) {
        // The recording misses this piece; the sound plays on.
    }
}

} // namespace Snd
