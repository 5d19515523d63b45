// The in-graph video encoder: an in-place filter that compresses uncompressed camera frames with a
// codec made by id (1 H.264, 11 VP8, others VP7) on a completion-port worker of its own, one frame
// in flight at a time; frames that arrive meanwhile are dropped. Key frames are marked on the
// delivered samples through their media times (end = start + 1).
#pragma once

#include "netutils/AsyncMgr.h"
#include "platform/video/TransInPlace.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class CVideoEncoder;

struct IOn2Encoder : IUnknown {
    static constexpr IID kIID = MakeGuid("663B70CE-6FB8-492C-9959-4982FCD778E6");
    virtual HRESULT NotImplemented3() = 0;
    virtual HRESULT SetBitRate(LONG kbps) = 0;
    virtual HRESULT NoEffect5() = 0;
    virtual HRESULT SetSpeed(LONG speed) = 0;
    virtual HRESULT NotImplemented7() = 0;
    // Reaches the codec at its next rate change or start.
    virtual HRESULT SetFrameRate(LONG fps) = 0;
    // The next successful encode makes a key frame.
    virtual HRESULT ForceKeyFrame() = 0;

protected:
    ~IOn2Encoder() = default;
};

inline constexpr CLSID CLSID_On2EncoderFilter = MakeGuid("4D6328B0-A318-4AB6-839D-4B2799A31863");
inline constexpr GUID MEDIASUBTYPE_H264 = MakeGuid("34363248-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_VP80 = MakeGuid("30385056-6353-441B-86DE-5B488A8980A8");
inline constexpr GUID MEDIASUBTYPE_VP71 = MakeGuid("31375056-243F-45E3-B2D8-5FD7967EC09B");
inline constexpr GUID MEDIASUBTYPE_VP62 = MakeGuid("32365056-243F-45E3-B2D8-5FD7967EC09B");

class COn2EncoderFilter;

// One encoding job: the filter, the input sample and the stamp it will carry.
class CVEncObj : public CAObject {
public:
    CVEncObj(COn2EncoderFilter* filter, IMediaSample* sample, DWORD stamp);
    ~CVEncObj() override;

    // Jobs alive in the process.
    static std::atomic<LONG> g_nRef;
    // A stamp for a frame taken at `now`: `now`, or one more than the previous stamp when `now` is not
    // later than it, so that stamps rise in the order of the frames (the receiver orders frames by
    // them). A `now` more than kStampSlackMs behind the previous stamp (a clock set back) is taken as
    // it is.
    static DWORD MakeStamp(DWORD now);
    static constexpr DWORD kStampSlackMs = 1000;
    // Waits up to `milliseconds` for every job to end; whether none is left.
    static bool WaitNoJobs(DWORD milliseconds);

    COn2EncoderFilter* m_pFilter; // counted (a job keeps its filter alive while it runs)
    IMediaSample* m_pSample;      // counted
    DWORD m_dwStamp;
};

// Runs the jobs posted to the filter's worker.
class CVideoEncodeProc : public CIoHandle {
public:
    void OnProcessCompletion(BOOL bRes, DWORD dwBytes, CObjPtr<CAObject> payload) override;
};

class COn2EncoderInPin final : public video::CTransInPlaceInputPin {
public:
    explicit COn2EncoderInPin(COn2EncoderFilter* filter);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    // The encoder writes into buffers of its own: the upstream allocator stays upstream.
    HRESULT GetAllocator(IMemAllocator** out) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;

private:
    COn2EncoderFilter* m_pEncoder;
};

class COn2EncoderOutputPin final : public video::CTransInPlaceOutputPin {
public:
    explicit COn2EncoderOutputPin(COn2EncoderFilter* filter);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* out) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    COn2EncoderFilter* m_pEncoder;
};

class COn2EncoderFilter final : public video::CTransInPlaceFilter, public IOn2Encoder {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // ---- IOn2Encoder ----
    HRESULT NotImplemented3() override;
    HRESULT SetBitRate(LONG kbps) override;
    HRESULT NoEffect5() override;
    HRESULT SetSpeed(LONG speed) override;
    HRESULT NotImplemented7() override;
    HRESULT SetFrameRate(LONG fps) override;
    HRESULT ForceKeyFrame() override;

    // ---- the filter ----
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT Transform(IMediaSample*) override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    HRESULT StartEncoder(const CMediaType* input, const CMediaType* output);
    HRESULT EncodeSample(IMediaSample* in, IMediaSample* out, int* key);
    // The job's work on the worker thread: encode and deliver.
    void ProcessJob(CVEncObj* job);

    const CMediaType& OutputType() const { return m_mtOut; }
    void SetTypes(const CMediaType* input);
    // The input header's image size; -1 for a header that does not describe its picture.
    LONG InputImageSize() const;
    bool KeyFramePending() const { return m_bForceKeyFrame; }

private:
    friend HRESULT CreateEncoderFilter(int codec, bool allowHardware, IUnknown** out);
    COn2EncoderFilter(int codec, bool allowHardware);
    ~COn2EncoderFilter() override;
    void ResetStatistics();

    CMediaType m_mtIn, m_mtOut;
    std::unique_ptr<CVideoEncoder> m_pEncoder;
    int m_nCodec;
    bool m_bAllowHardware;
    LONG m_nBitRate = 48;
    LONG m_nFrameRate = 15;
    LONG m_nConfFrameRate = 15;
    LONG m_nKeyFrameSec = 3;
    DWORD m_dwFrames = 0;
    DWORD m_dwCountStart = 0;
    std::atomic<bool> m_bForceKeyFrame{false};
    LONG m_nSpeed = 16;
    CObjPtr<CAsyncMgr> m_pWorker;
    CObjPtr<CVideoEncodeProc> m_pProc;
};

// The codec factory the filter uses (CreateVideoEncoder unless replaced); returns the previous one.
// Tests put a codec of their own behind the filter with it.
using EncoderFactory = CVideoEncoder* (*)(int codec, bool softwareOnly);
EncoderFactory SetEncoderFactory(EncoderFactory factory);

// The output subtype of a codec id.
GUID EncoderSubtype(int codec);

// Builds the encoder filter for `codec`; its IUnknown goes to `out` (one reference).
HRESULT CreateEncoderFilter(int codec, bool allowHardware, IUnknown** out);
