#include "platform/video/PatternSource.h"

#include "platform/video/TestPattern.h"

#include <turbojpeg.h>

#include <chrono>
#include <cstring>

namespace video {

// ---- clocks -----------------------------------------------------------------------------------

REFERENCE_TIME CSystemFrameClock::Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           100;
}

bool CSystemFrameClock::WaitUntil(REFERENCE_TIME t, std::stop_token stop)
{
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t * 100));
    std::unique_lock lock(m_lock);
    // Nothing wakes this before the deadline but a stop request.
    m_never.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

REFERENCE_TIME CVirtualFrameClock::Now()
{
    std::lock_guard lock(m_lock);
    return m_now;
}

bool CVirtualFrameClock::WaitUntil(REFERENCE_TIME t, std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    const auto wait = m_waits.insert(t);
    m_waiting.notify_all();
    const bool reached = m_moved.wait(lock, stop, [&] { return m_now >= t; });
    m_waits.erase(wait);
    return reached;
}

bool CVirtualFrameClock::WaitForWaiter(std::chrono::milliseconds ms)
{
    std::unique_lock lock(m_lock);
    return m_waiting.wait_for(lock, ms, [&] { return !m_waits.empty() && *m_waits.rbegin() > m_now; });
}

void CVirtualFrameClock::Advance(REFERENCE_TIME dt)
{
    {
        std::lock_guard lock(m_lock);
        m_now += dt;
    }
    m_moved.notify_all();
}

std::vector<PatternFormat> DefaultPatternFormats()
{
    std::vector<PatternFormat> f;
    for (const GUID& s : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, MEDIASUBTYPE_MJPG})
        for (auto [w, h] : {std::pair{640, 480}, std::pair{320, 240}, std::pair{1280, 720}})
            f.push_back({s, w, h, 333333});
    return f;
}

// ---- the filter -------------------------------------------------------------------------------

namespace {

constexpr CLSID CLSID_PatternSource = MakeGuid("6C1F8A52-3B0E-4D8C-9E27-5A4B1D3C7E90");

bool Supported(const PatternFormat& f)
{
    return (CTestPattern::Supports(f.subtype) || f.subtype == MEDIASUBTYPE_MJPG) && f.width > 0 && f.height > 0 &&
           f.width % 2 == 0 && f.height % 2 == 0 && f.avgTimePerFrame > 0;
}

CMediaType TypeOf(const PatternFormat& f) { return MakeVideoType(f.subtype, f.width, f.height, f.avgTimePerFrame); }

std::vector<CCaptureStream::Capability> CapabilitiesOf(const std::vector<PatternFormat>& formats)
{
    std::vector<CCaptureStream::Capability> caps;
    for (const PatternFormat& f : formats) {
        VIDEO_STREAM_CONFIG_CAPS c;
        c.MinOutputWidth = c.MaxOutputWidth = f.width;
        c.MinOutputHeight = c.MaxOutputHeight = f.height;
        c.MinFrameInterval = f.avgTimePerFrame;
        c.MaxFrameInterval = f.avgTimePerFrame * 6;
        caps.emplace_back(TypeOf(f), c);
    }
    return caps;
}

class CPatternPin final : public CCaptureStream {
public:
    CPatternPin(CSource* filter, const std::vector<PatternFormat>& formats, std::shared_ptr<CFrameClock> clock,
                uint32_t firstCounter, BYTE mark)
        : CCaptureStream(u"Capture", filter, CapabilitiesOf(formats)), m_clock(std::move(clock)),
          m_firstCounter(firstCounter), m_mark(mark)
    {
    }
    ~CPatternPin() override
    {
        if (m_jpeg)
            tjDestroy(m_jpeg);
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        const PatternFormat cur = Format();
        const LONG w = cur.width, h = cur.height;
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = std::max<LONG>(want.cBuffers, 3);
        const LONG frame = cur.subtype == MEDIASUBTYPE_MJPG ? static_cast<LONG>(tjBufSize(w, h, TJSAMP_420))
                                                            : static_cast<LONG>(SubtypeImageSize(cur.subtype, w, h));
        want.cbBuffer = std::max(want.cbBuffer, frame);
        ALLOCATOR_PROPERTIES actual;
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr))
            return hr;
        return actual.cbBuffer >= frame ? S_OK : E_FAIL;
    }

    HRESULT Active() override
    {
        m_frame = 0;
        m_started = false;
        return CCaptureStream::Active();
    }

protected:
    HRESULT FillBuffer(IMediaSample* sample, std::stop_token stop) override
    {
        if (!WaitUntilRunning(stop))
            return E_ABORT;
        const PatternFormat f = Format();
        if (!m_started) {
            m_base = m_clock->Now();
            m_started = true;
        }
        const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_frame) * f.avgTimePerFrame;
        if (!m_clock->WaitUntil(m_base + start, stop))
            return E_ABORT;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const size_t room = static_cast<size_t>(sample->GetSize());
        LONG length = 0;
        if (f.subtype == MEDIASUBTYPE_MJPG) {
            const CTestPattern raw(MEDIASUBTYPE_I420, f.width, f.height, m_mark);
            const std::vector<BYTE> picture = raw.Render(m_firstCounter + m_frame);
            if (!m_jpeg)
                m_jpeg = tjInitCompress();
            unsigned char* out = data;
            unsigned long size = room;
            if (!m_jpeg || tjCompressFromYUV(m_jpeg, picture.data(), f.width, 1, f.height, TJSAMP_420, &out, &size, 90,
                                             TJFLAG_NOREALLOC) != 0)
                return E_FAIL;
            length = static_cast<LONG>(size);
        } else {
            const CTestPattern raw(f.subtype, f.width, f.height, m_mark);
            if (!raw.Render(m_firstCounter + m_frame, data, room))
                return E_FAIL;
            length = static_cast<LONG>(raw.FrameSize());
        }
        sample->SetActualDataLength(length);
        REFERENCE_TIME end = start + f.avgTimePerFrame;
        sample->SetTime(&start, &end);
        LONGLONG ms = start / 10000, me = ms + 1;
        sample->SetMediaTime(&ms, &me);
        sample->SetSyncPoint(TRUE);
        ++m_frame;
        return S_OK;
    }

private:
    PatternFormat Format() const
    {
        const auto v = Current().VideoInfo();
        return {Current().subtype, v->bmiHeader.biWidth, v->bmiHeader.biHeight, v->AvgTimePerFrame};
    }

    std::shared_ptr<CFrameClock> m_clock;
    const uint32_t m_firstCounter;
    const BYTE m_mark;
    uint32_t m_frame = 0;
    bool m_started = false;
    REFERENCE_TIME m_base = 0;
    tjhandle m_jpeg = nullptr;
};

class CPatternSource final : public CSource {
public:
    CPatternSource(std::vector<PatternFormat> formats, std::shared_ptr<CFrameClock> clock, const char16_t* name,
                   uint32_t firstCounter, BYTE mark)
        : CSource(name, CLSID_PatternSource)
    {
        AddPin(new CPatternPin(this, formats, std::move(clock), firstCounter, mark));
    }
};

} // namespace

IBaseFilter* CreatePatternSource(std::vector<PatternFormat> formats, std::shared_ptr<CFrameClock> clock,
                                 const char16_t* name, uint32_t firstCounter, BYTE mark)
{
    std::erase_if(formats, [](const PatternFormat& f) { return !Supported(f); });
    if (formats.empty())
        return nullptr;
    if (!clock)
        clock = std::make_shared<CSystemFrameClock>();
    auto* f = new CPatternSource(std::move(formats), std::move(clock), name, firstCounter, mark);
    f->AddRef();
    return f;
}

} // namespace video
