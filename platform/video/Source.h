// Source filters: a filter of output pins only, each pin a stream that fills buffers and pushes them
// downstream. A `CSourceStream` runs one thread of its own from the filter's pause to its stop; a pin
// without a thread (pushed from outside) overrides Active and Inactive.
#pragma once

#include "platform/video/FilterGraph.h"

#include <condition_variable>
#include <stop_token>
#include <thread>
#include <vector>

namespace video {

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(const char16_t* name, const CLSID& clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // Takes ownership of the pin.
    void AddPin(CSourceStream* pin);
    CCritSec* StateLock() { return &m_cStateLock; }

protected:
    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_paStreams; // owned
};

class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(const char16_t* name, CSource* filter);
    ~CSourceStream() override;

    // Commits the allocator and starts the streaming thread.
    HRESULT Active() override;
    // Stops and joins the streaming thread, then decommits.
    HRESULT Inactive() override;

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* out) override;

    // Called by the filter on each state change: wakes a thread waiting for the running state.
    void StateChanged();

protected:
    // Fills one sample: S_OK delivers it, S_FALSE ends the stream (end-of-stream is sent), a failure
    // ends it too. `stop` is raised when the pin goes inactive.
    virtual HRESULT FillBuffer(IMediaSample* sample, std::stop_token stop) = 0;
    // The pin's one type (when it offers one).
    virtual HRESULT GetMediaType(CMediaType* out);
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // Waits until the filter runs; false when the stream is being stopped.
    bool WaitUntilRunning(std::stop_token stop);

    CSource* m_pSource;

private:
    void ThreadProc(std::stop_token stop);

    std::jthread m_thread;
    std::mutex m_wakeLock;
    std::condition_variable_any m_wake;
};

// A camera's capture pin: the capabilities it reports and the one format it connects with, chosen
// among them through IAMStreamConfig while the filter is stopped.
class CCaptureStream : public CSourceStream, public IAMStreamConfig {
public:
    using Capability = std::pair<CMediaType, VIDEO_STREAM_CONFIG_CAPS>;
    // `caps` must not be empty; the first is the current format.
    CCaptureStream(const char16_t* name, CSource* filter, std::vector<Capability> caps);

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // A capability's subtype and size; a frame time of its own when the camera can deliver it.
    HRESULT SetFormat(const CMediaType* mt) override;
    HRESULT GetFormat(CMediaType* out) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, CMediaType* mt, VIDEO_STREAM_CONFIG_CAPS* caps) override;

    HRESULT CheckMediaType(const CMediaType* mt) override;

protected:
    HRESULT GetMediaType(CMediaType* out) override;
    // The current format's header and frame time (streaming thread; the format changes only while stopped).
    const CMediaType& Current() const { return m_current; }

private:
    std::vector<Capability> m_caps;
    CMediaType m_current;
};

} // namespace video
