// The in-place transform filter: one input and one output pin, samples handed through on the
// upstream streaming thread, changed in place or, when the two sides use different allocators,
// copied into an output sample first. Derived filters name the types they take and what they do
// with a sample; they may replace either pin with one of their own.
#pragma once

#include "platform/video/Filter.h"

namespace video {

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CBaseInputPin {
public:
    CTransInPlaceInputPin(const char16_t* name, CTransInPlaceFilter* filter);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT BreakConnect() override;
    HRESULT GetMediaType(int position, CMediaType* out) override;
    HRESULT GetAllocator(IMemAllocator** out) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CBaseOutputPin {
public:
    CTransInPlaceOutputPin(const char16_t* name, CTransInPlaceFilter* filter);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT GetMediaType(int position, CMediaType* out) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

protected:
    CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CBaseFilter {
public:
    CTransInPlaceFilter(const char16_t* name, const CLSID& clsid, bool modifiesData);
    ~CTransInPlaceFilter() override;

    int GetPinCount() override { return 2; }
    // Stops the input first (waking a delivery that waits for a buffer), then waits for the sample
    // in progress under the receive lock: filter lock, then receive lock.
    HRESULT Stop() override;
    CBasePin* GetPin(int n) override;

    // The types the filter takes on its input (and so hands on unchanged).
    virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
    // The work on one sample: S_OK delivers it; any other answer is the sample's result, nothing
    // delivered (a failure tells upstream to stop pushing).
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    // One sample from the input pin, its base checks passed.
    virtual HRESULT Receive(IMediaSample* sample);
    // A pin's type was set (either direction).
    virtual HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt);
    virtual HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* receive);
    virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }

    HRESULT EndOfStream();
    HRESULT BeginFlush();
    HRESULT EndFlush();
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    CTransInPlaceInputPin* InputPin() const { return m_pInput; }
    CTransInPlaceOutputPin* OutputPin() const { return m_pOutput; }
    CCritSec& ReceiveLock() { return m_csReceive; }

    // Whether the two sides deliver from different allocators (so samples must be copied across).
    bool UsingDifferentAllocators() const;
    // An output sample holding a copy of `source`'s data and properties; null on failure.
    IMediaSample* Copy(IMediaSample* source);

protected:
    // Derived filters replace the default pins in their constructor with these (the old ones go).
    void SetPins(CTransInPlaceInputPin* input, CTransInPlaceOutputPin* output);

    CCritSec m_csFilter;
    CCritSec m_csReceive;
    bool m_bModifiesData;
    CTransInPlaceInputPin* m_pInput = nullptr;   // owned
    CTransInPlaceOutputPin* m_pOutput = nullptr; // owned
};

} // namespace video
