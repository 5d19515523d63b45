// The sample grabber: an in-place filter that hands every media sample passing through it to a
// callback (the sample itself, or its buffer) and passes the sample on unchanged. Of the grabber
// interface only the callback and the accepted type do anything.
#pragma once

#include "devices/InPlacePins.h"

#include <mutex>

struct ISampleGrabberCB : IUnknown {
    static constexpr IID kIID = MakeGuid("0579154A-2B53-4994-B0D0-E773148EFF85");
    virtual HRESULT SampleCB(double time, IMediaSample* sample) = 0;
    virtual HRESULT BufferCB(double time, BYTE* buffer, LONG length) = 0;

protected:
    ~ISampleGrabberCB() = default;
};

struct ISampleGrabber : IUnknown {
    static constexpr IID kIID = MakeGuid("6B652FFF-11FE-4FCE-92AD-0266B5D7C78F");
    virtual HRESULT SetOneShot(BOOL oneShot) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type) = 0;
    virtual HRESULT GetConnectedMediaType(CMediaType* type) = 0;
    virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
    virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;
    virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
    virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG method) = 0;

protected:
    ~ISampleGrabber() = default;
};

inline constexpr CLSID CLSID_SGrabber = MakeGuid("C6E75529-2153-486A-867A-4D893CFC38B2");

class CSGrabber;

class CSGrabberInPin final : public CReconnectingInPin {
public:
    explicit CSGrabberInPin(CSGrabber* filter);
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) override;

protected:
    GUID OfferedMajorType() override;

private:
    CSGrabber* m_pGrabber;
};

class CSGrabber final : public video::CTransInPlaceFilter, public ISampleGrabber {
public:
    // Made with one reference held by the caller.
    static CSGrabber* Create();

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // ---- ISampleGrabber ----
    HRESULT SetOneShot(BOOL oneShot) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetConnectedMediaType(CMediaType* type) override;
    HRESULT SetBufferSamples(BOOL) override { return E_NOTIMPL; }
    HRESULT GetCurrentBuffer(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentSample(IMediaSample**) override { return E_NOTIMPL; }
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG method) override;

    // ---- the filter ----
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT Transform(IMediaSample* sample) override;
    using CTransInPlaceFilter::SetMediaType;

    GUID AcceptedMajorType();

private:
    CSGrabber();
    ~CSGrabber() override;

    CMediaType m_mtAccept;
    std::recursive_mutex m_Lock; // the grabber lock: callback, method, reading the accepted type
    ISampleGrabberCB* m_pCallback = nullptr; // counted
    LONG m_nCallbackMethod = 0;
};
