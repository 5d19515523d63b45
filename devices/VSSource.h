// The push source of the decoder graph: a source filter whose one pin has no thread of its own and
// delivers a sample only when a caller hands it a compressed frame, stamped at a steady 30 frames
// a second.
#pragma once

#include "platform/video/Source.h"

#include <mutex>

struct IVideoStream : IUnknown {
    static constexpr IID kIID = MakeGuid("A62D6324-A299-4466-941F-86F35CBD63BE");
    virtual HRESULT SetMediaType(const CMediaType* type) = 0;
    virtual HRESULT PushFrame(const BYTE* data, UINT size) = 0;

protected:
    ~IVideoStream() = default;
};

inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x80;

// The seeking face of a stream: what it can tell about its positions.
struct IMediaSeeking : IUnknown {
    static constexpr IID kIID = MakeGuid("36B73880-C2C8-11CF-8B46-00805F6CEF60");
    virtual HRESULT GetCapabilities(DWORD* out) = 0;
    virtual HRESULT GetDuration(LONGLONG* out) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* out) = 0;
    virtual HRESULT GetRate(double* out) = 0;

protected:
    ~IMediaSeeking() = default;
};

inline constexpr DWORD AM_FILTER_MISC_FLAGS_IS_SOURCE = 2;

struct IAMFilterMiscFlags : IUnknown {
    static constexpr IID kIID = MakeGuid("2DD74950-A890-11D1-ABE8-00A0C905F375");
    virtual ULONG GetMiscFlags() = 0;

protected:
    ~IAMFilterMiscFlags() = default;
};

inline constexpr CLSID CLSID_VSSource = MakeGuid("9D24FFEB-F70B-4F0A-ADA7-043D3282D4A2");

class CVSSource;

class CVSPin final : public video::CSourceStream, public IVideoStream, public IMediaSeeking {
public:
    explicit CVSPin(CVSSource* filter);

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // ---- IVideoStream ----
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT PushFrame(const BYTE* data, UINT size) override;

    // ---- IMediaSeeking: an unlimited stream at rate 1 ----
    HRESULT GetCapabilities(DWORD* out) override;
    HRESULT GetDuration(LONGLONG* out) override;
    HRESULT GetStopPosition(LONGLONG* out) override;
    HRESULT GetRate(double* out) override;

    // ---- the pin ----
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    HRESULT GetMediaType(CMediaType* out) override;
    HRESULT FillBuffer(IMediaSample*, std::stop_token) override { return E_UNEXPECTED; }

private:
    std::recursive_mutex m_csStream;
    CMediaType m_mt;
    LONG m_nFrames = 0;
};

class CVSSource final : public video::CSource, public IAMFilterMiscFlags {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    CVSPin* Pin() const { return m_pPin; }

private:
    friend HRESULT CreateVideoSource(IUnknown** out);
    CVSSource();
    CVSPin* m_pPin;
};

// Builds the push source; its IUnknown goes to `out` (one reference).
HRESULT CreateVideoSource(IUnknown** out);
