// Samples and their allocator: the buffers that travel between filters, carrying a picture with
// its stream times, media times and flags. A sample returns to its allocator when its last
// reference is released; the allocator lends a fixed number of buffers while it is committed.
#pragma once

#include "platform/video/MediaType.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

inline constexpr HRESULT VFW_E_SIZENOTSET = MakeHr(0x80040212);
inline constexpr HRESULT VFW_E_TIMEOUT = MakeHr(0x8004022E);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHr(0x80040249);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHr(0x80040251);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHr(0x00040270);

// GetBuffer flag: fail at once with VFW_E_TIMEOUT when every buffer is lent out.
inline constexpr DWORD AM_GBF_NOWAIT = 4;

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers = 0;
    LONG cbBuffer = 0;
    LONG cbAlign = 0;
    LONG cbPrefix = 0;
};

struct IMediaSample : IUnknown {
    static constexpr IID kIID = MakeGuid("56A8689A-0AD4-10CF-B03C-0020AF0BA770");
    virtual HRESULT GetPointer(BYTE** out) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE and no type when the type did not change from the previous sample.
    virtual HRESULT GetMediaType(CMediaType* out) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(const LONGLONG* start, const LONGLONG* end) = 0;

protected:
    ~IMediaSample() = default;
};

// The stream a sample belongs to (media, or a control stream) and the flags its type defines.
inline constexpr DWORD AM_STREAM_MEDIA = 0;
// Type-specific flags of video samples: the sample is the second field of an interlaced pair.
inline constexpr DWORD AM_VIDEO_FLAG_FIELD2 = 2;

struct AM_SAMPLE2_PROPERTIES {
    DWORD dwTypeSpecificFlags = 0;
    DWORD dwStreamId = AM_STREAM_MEDIA;
};

struct IMediaSample2 : IMediaSample {
    static constexpr IID kIID = MakeGuid("36B73884-C2C8-11CF-8B46-00805F6CEF60");
    virtual HRESULT GetProperties(AM_SAMPLE2_PROPERTIES* out) = 0;
    virtual HRESULT SetProperties(const AM_SAMPLE2_PROPERTIES* in) = 0;

protected:
    ~IMediaSample2() = default;
};

struct IMemAllocator : IUnknown {
    static constexpr IID kIID = MakeGuid("56A8689C-0AD4-10CF-B03C-0020AF0BA770");
    virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* out) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** out, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

protected:
    ~IMemAllocator() = default;
};

namespace video {

class CMemAllocator;

// One buffer of an allocator. Its times and flags are cleared each time it is lent out.
class CMediaSample final : public IMediaSample2 {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** out) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(CMediaType* out) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(const LONGLONG* start, const LONGLONG* end) override;
    HRESULT GetProperties(AM_SAMPLE2_PROPERTIES* out) override;
    HRESULT SetProperties(const AM_SAMPLE2_PROPERTIES* in) override;

private:
    friend class CMemAllocator;
    AM_SAMPLE2_PROPERTIES m_props;
    CMemAllocator* m_allocator = nullptr;
    std::vector<BYTE> m_buffer;
    std::atomic<ULONG> m_refs{0};
    LONG m_actual = 0;
    std::optional<REFERENCE_TIME> m_start, m_end;
    std::optional<LONGLONG> m_mediaStart, m_mediaEnd;
    bool m_sync = false;
    bool m_preroll = false;
    bool m_discontinuity = false;
    std::optional<CMediaType> m_type;

    void ResetForLoan();
};

// A fixed set of buffers in memory. Decommit wakes every waiting GetBuffer with
// VFW_E_NOT_COMMITTED; buffers still lent out come back to it as their holders release them.
class CMemAllocator final : public IMemAllocator {
public:
    // Made with one reference held by the caller.
    static CMemAllocator* Create();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* out) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** out, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    bool IsCommitted();
    // Buffers lent out now.
    int Outstanding();

private:
    CMemAllocator() = default;
    ~CMemAllocator() = default;
    void Return(CMediaSample* s);
    friend class CMediaSample;

    std::atomic<ULONG> m_refs{1};
    std::mutex m_lock;
    std::condition_variable m_freed;
    ALLOCATOR_PROPERTIES m_props;
    bool m_committed = false;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::vector<CMediaSample*> m_free;
};

} // namespace video
