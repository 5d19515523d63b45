// Shared pieces of the filter tests: a source that pushes hand-made samples on the test's thread,
// a grabber callback that records what reaches it, and small graph helpers.
#pragma once

#include "devices/SGrabber.h"
#include "platform/video/FilterGraph.h"
#include "platform/video/Source.h"
#include "platform/video/TestPattern.h"
#include "platform/video/TransInPlace.h"
#include "runtime/ComPtr.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <optional>
#include <vector>

namespace graph_tests {

struct PushOptions {
    std::optional<LONGLONG> mediaStart;
    DWORD typeFlags = 0;
    DWORD streamId = AM_STREAM_MEDIA;
};

// A source whose one pin delivers what the test hands it, on the test's own thread.
class CPushSource final : public video::CSource {
public:
    class Pin final : public video::CSourceStream {
    public:
        Pin(CSource* f, CMediaType mt) : CSourceStream(u"Out", f), m_type(std::move(mt)) {}
        HRESULT GetMediaType(CMediaType* out) override
        {
            *out = m_type;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override
        {
            ALLOCATOR_PROPERTIES want = *req, got;
            want.cBuffers = std::max<LONG>(want.cBuffers, 2);
            want.cbBuffer = std::max<LONG>(want.cbBuffer, 4 << 20);
            return a->SetProperties(&want, &got);
        }
        // Pushed, not streamed: no thread of its own.
        HRESULT Active() override { return CBaseOutputPin::Active(); }
        HRESULT Inactive() override { return CBaseOutputPin::Inactive(); }
        HRESULT FillBuffer(IMediaSample*, std::stop_token) override { return E_UNEXPECTED; }
        CMediaType m_type;
    };

    explicit CPushSource(CMediaType mt) : CSource(u"Push", GUID_NULL)
    {
        AddPin(m_pin = new Pin(this, std::move(mt)));
        AddRef();
    }

    // One sample holding `data`; the delivery's answer.
    HRESULT Push(const std::vector<BYTE>& data, const PushOptions& o = {})
    {
        IMediaSample* s = nullptr;
        HRESULT hr = m_pin->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        if (!data.empty())
            std::memcpy(p, data.data(), data.size());
        s->SetActualDataLength(static_cast<LONG>(data.size()));
        if (o.mediaStart) {
            LONGLONG e = *o.mediaStart + 1;
            s->SetMediaTime(&*o.mediaStart, &e);
        }
        ComQIPtr<IMediaSample2> s2(s);
        AM_SAMPLE2_PROPERTIES props{o.typeFlags, o.streamId};
        s2->SetProperties(&props);
        last = s;
        hr = m_pin->Deliver(s);
        s->Release();
        return hr;
    }
    Pin* m_pin;
    IMediaSample* last = nullptr; // the last sample pushed (not counted), to compare identities
};

// The end of a chain that counts what reaches it.
class CCountingSink final : public video::CTransInPlaceFilter {
public:
    CCountingSink() : CTransInPlaceFilter(u"Sink", GUID_NULL, false) { AddRef(); }
    HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
    HRESULT Transform(IMediaSample*) override
    {
        ++received;
        return S_OK;
    }
    std::atomic<int> received{0};
};

// A grabber callback that keeps what it is handed.
class CRecordingCallback final : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == ISampleGrabberCB::kIID) {
            AddRef();
            *out = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // lives on the test's stack

    HRESULT SampleCB(double time, IMediaSample* s) override
    {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        Record(time, p, s->GetActualDataLength(), s);
        return S_OK;
    }
    HRESULT BufferCB(double time, BYTE* buffer, LONG length) override
    {
        Record(time, buffer, length, nullptr);
        return S_OK;
    }

    struct Call {
        double time;
        const BYTE* pointer;
        LONG length;
        IMediaSample* sample;
        std::vector<BYTE> data;
        LONGLONG mediaStart = -1, mediaEnd = -1;
        REFERENCE_TIME start = -1, stop = -1;
    };
    bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] { return calls.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard lock(m);
        return calls.size();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Call> calls;
    std::atomic<ULONG> refs{1};

private:
    void Record(double time, const BYTE* p, LONG length, IMediaSample* s)
    {
        Call c{time, p, length, s, std::vector<BYTE>(p, p + std::max<LONG>(length, 0))};
        if (s) {
            s->GetMediaTime(&c.mediaStart, &c.mediaEnd);
            s->GetTime(&c.start, &c.stop);
        }
        {
            std::lock_guard lock(m);
            calls.push_back(std::move(c));
        }
        cv.notify_all();
    }
};

// The largest difference between two pictures of the same size, byte by byte (1000: other sizes).
inline int MaxDifference(const std::vector<BYTE>& a, const std::string& b)
{
    if (a.size() != b.size())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(static_cast<uint8_t>(b[i]))));
    return worst;
}

inline ComPtr<IPin> PinOf(IBaseFilter* f, PIN_DIRECTION d, int n = 0)
{
    ComPtr<IPin> p;
    video::FindFilterPin(f, d, n, -1, &p);
    return p;
}

// A graph and its control, stopped and released at the end of the test.
struct TestGraph {
    ComPtr<IGraphBuilder> gb;
    ComQIPtr<IMediaControl> mc;
    TestGraph()
    {
        gb.Attach(video::CreateFilterGraph());
        mc = gb.Get();
    }
    ~TestGraph()
    {
        if (mc)
            mc->Stop();
    }
    void Add(IBaseFilter* f, const char16_t* name) { gb->AddFilter(f, name); }
    HRESULT Connect(IBaseFilter* up, IBaseFilter* down, int upOut = 0)
    {
        return gb->Connect(PinOf(up, PINDIR_OUTPUT, upOut).Get(), PinOf(down, PINDIR_INPUT).Get());
    }
};

} // namespace graph_tests
