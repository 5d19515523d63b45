// PCM sources of the sound players: a reference-counted stream that knows its wave format and is read
// in pieces and rewound. PCM WAVE data plays in place; other WAVE codecs are decoded by libsndfile
// and MP3 by LAME's decoder, one block at a time as the player needs it. The sound manager wraps the
// sounds that belong in a call recording in a stream that copies what is played to the recording.
//
// WAVE and MP3 data come from files the user picks: every chunk length is checked against the bytes
// left, and a block that cannot be played is refused with an error raised by the factory.
#pragma once

#include "platform/win/ShellFolders.h"
#include "platform/win/WaveFormat.h"
#include "netutils/AudioResampler.h"
#include "runtime/ComPtr.h"
#include "runtime/UnknownGeneric.h"
#include "services/Downloads.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct PcmStreamEx : IUnknown {
    static constexpr IID kIID = MakeGuid("5C0E7B3A-9D14-4F6B-8A21-3E7D5B9C0F42");
    // The next Read starts with the first sample again.
    virtual void Reset() = 0;
    // Copies up to `bytes` bytes of PCM; 0 at the end of the data. Decoding errors raise.
    virtual DWORD Read(void* buffer, DWORD bytes) = 0;
    // The output format: PCM, extra size 0.
    virtual const WAVEFORMATEX& GetFormat() = 0;
};

// The format and the reference count of every stream.
class PcmStreamEx_Unk : public PcmStreamEx {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    const WAVEFORMATEX& GetFormat() override { return m_format; }

protected:
    PcmStreamEx_Unk() = default;
    virtual ~PcmStreamEx_Unk() = default;

    WAVEFORMATEX m_format;

private:
    std::atomic<ULONG> m_refs{0};
};

// A stream over a block of source bytes kept alive by its holder (a file mapping; none for a resource
// or memory that outlives the stream).
class PcmStreamEx_Base : public PcmStreamEx_Unk {
protected:
    PcmStreamEx_Base(const BYTE* data, size_t size, IUnknown* holder) : m_data(data), m_size(size), m_holder(holder) {}

    const BYTE* m_data;
    size_t m_size;
    ComPtr<IUnknown> m_holder;
};

// PCM played in place.
class PcmStreamEx_Wav : public PcmStreamEx_Base {
public:
    PcmStreamEx_Wav(const BYTE* data, size_t size, IUnknown* holder, const WAVEFORMATEX& format);
    void Reset() override { m_position = 0; }
    DWORD Read(void* buffer, DWORD bytes) override;

private:
    size_t m_position = 0;
};

// A stream that decodes its source one block at a time into an output buffer.
class PcmStreamEx_OnDemandGen : public PcmStreamEx_Base {
public:
    DWORD Read(void* buffer, DWORD bytes) override;
    void Reset() override;
    // Decodes the next block; sets m_available (0: nothing came) and advances m_consumed.
    virtual void Generate() = 0;

protected:
    using PcmStreamEx_Base::PcmStreamEx_Base;

    size_t m_consumed = 0;     // source bytes used
    const BYTE* m_read = nullptr; // next output byte not yet read
    size_t m_available = 0;    // output bytes not yet read
    BYTE* m_out = nullptr;     // the output buffer, set by the derived class
};

// The output buffer in pages of its own, an inaccessible page before and after it.
class PcmStreamEx_OnDemandGen_VMem : public PcmStreamEx_OnDemandGen {
protected:
    PcmStreamEx_OnDemandGen_VMem(const BYTE* data, size_t size, IUnknown* holder, size_t capacity);
    ~PcmStreamEx_OnDemandGen_VMem() override;

    size_t m_capacity;
    void* m_region = nullptr;
    size_t m_regionSize = 0;
};

// A WAVE codec other than 8- or 16-bit PCM, decoded by libsndfile to 16-bit PCM at the source's rate
// and channels, 4096 bytes a block.
class PcmStreamEx_AcmConvert : public PcmStreamEx_OnDemandGen_VMem {
public:
    static constexpr size_t kCapacity = 4096;
    // `data`/`size`: the whole RIFF block. Raises when the codec cannot be decoded.
    PcmStreamEx_AcmConvert(const BYTE* data, size_t size, IUnknown* holder);
    ~PcmStreamEx_AcmConvert() override;
    void Generate() override;
    void Reset() override;

    struct Source; // the decoder's view of the block

private:
    void Open();
    void Close();
    std::unique_ptr<Source> m_source;
    void* m_file = nullptr; // SNDFILE*
    bool m_start = true;
};

// MP3 (an ID3v2 tag in front is skipped) decoded frame by frame into 4608 bytes.
class PcmStreamEx_Mp3 : public PcmStreamEx_OnDemandGen_VMem {
public:
    static constexpr size_t kCapacity = 4608;
    // Raises E_FAIL when no MP3 frame is found.
    PcmStreamEx_Mp3(const BYTE* data, size_t size, IUnknown* holder);
    ~PcmStreamEx_Mp3() override;
    void Generate() override;
    void Reset() override;

private:
    void FindFormat();
    void OpenDecoder();
    size_t m_start = 0;       // the first byte after an ID3v2 tag
    size_t m_fed = 0;         // source bytes handed to the decoder
    void* m_decoder = nullptr; // hip_t
    WORD m_channels = 0;      // 0 until the format is known
    std::vector<short> m_left;
    std::vector<short> m_right;
};

// Raise on failure (SYSUtilsException with the Win32 error or E_INVALIDARG / E_FAIL). Each gives a
// stream with one reference for the caller.
// The whole file mapped read-only; the mapping lives as long as the stream.
void OpenPcmStreamFile(const std::u16string& path, PcmStreamEx** out);
// The program's own resource of type "WAVE" with that number (`module` null: the program itself).
void OpenPcmStreamResource(HMODULE module, UINT number, PcmStreamEx** out);
// Fewer than 4 bytes: E_INVALIDARG; "RIFF": CreateWaveStream; anything else: MP3.
void CreatePcmStream(const BYTE* data, size_t size, IUnknown* holder, PcmStreamEx** out);
void CreateWaveStream(const BYTE* data, size_t size, IUnknown* holder, PcmStreamEx** out);

// A read-only file mapping as a reference-counted holder.
class ObjFileMappingRO : public CUnknownGeneric, public CFileMappingRO {
public:
    // Opens `path` for reading (read sharing, must exist) and maps it whole; raises the Win32 error.
    explicit ObjFileMappingRO(const std::u16string& path);
    ~ObjFileMappingRO() override;

private:
    HANDLE m_file = nullptr;
};

namespace Snd {

// Where the sounds of a running live recording go. The render manager registers itself once it
// exists; without a sink there is no live recording.
struct ILiveRecordingSink {
    virtual ~ILiveRecordingSink() = default;
    virtual bool IsLiveRecordingActive() = 0;
    // 22050 Hz mono samples, the tick count when they were played, the stream they came from.
    virtual void OnAudioMix(const int16_t* samples, DWORD count, DWORD tick, IUnknown* source) = 0;
};
// Null unregisters; returns when no call into the previous sink is running.
void SetLiveRecordingSink(std::shared_ptr<ILiveRecordingSink> sink);

// Converts a PCM stream's 16-bit sound to the recording's 22050 Hz mono in fixed blocks: an input
// block of the source rate becomes an output block of 22050 Hz, partial blocks carried over.
class RecordingResampler {
public:
    static constexpr DWORD kOutputRate = 22050;
    // For `rate` samples per second and `channels` channels (both non-zero).
    void Configure(DWORD rate, WORD channels);
    bool Configured() const { return m_blockBytes != 0; }
    // The 22050 Hz samples of the whole blocks that `bytes` completes.
    std::vector<int16_t> Convert(const BYTE* bytes, size_t n);

    DWORD InputBlock() const { return m_inBlock; }
    DWORD OutputBlock() const { return m_outBlock; }

private:
    void ConvertBlock(const BYTE* block, int16_t* out);

    WORD m_channels = 1;
    DWORD m_inBlock = 0;
    DWORD m_outBlock = 0;
    std::vector<BYTE> m_block;
    size_t m_blockBytes = 0;
    size_t m_pending = 0;
    std::vector<int16_t> m_mono;
    std::vector<float> m_in;
    std::vector<float> m_outFloat;
    CAudioResampler m_resampler;
};

// Passes another stream through and copies what is read to the live recording while one runs.
class PcmStreamEx_NotifyVCall : public PcmStreamEx_Unk {
public:
    explicit PcmStreamEx_NotifyVCall(PcmStreamEx* inner);
    void Reset() override;
    DWORD Read(void* buffer, DWORD bytes) override;

private:
    void Forward(const BYTE* bytes, DWORD n);
    ComPtr<PcmStreamEx> m_inner;
    RecordingResampler m_resampler;
};

} // namespace Snd
