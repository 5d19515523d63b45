// The splitter of the capture graph: one input and exactly two outputs ("Output1" for the capture
// branch, "Output2" for the preview), each carrying the input's samples unchanged and in that order,
// on the input's streaming thread. The input limits the frame rate and logs the camera's real rate.
#pragma once

#include "devices/TeeRateLimiter.h"
#include "platform/video/Filter.h"

#include <vector>

struct ITeeEx : IUnknown {
    static constexpr IID kIID = MakeGuid("3078AD3E-4D57-48D2-9370-64C09BD80F1C");
    // Frames per second; 0 passes every frame.
    virtual HRESULT SetFrameRate(UINT fps) = 0;

protected:
    ~ITeeEx() = default;
};

inline constexpr CLSID CLSID_Tee = MakeGuid("F643043B-EF2E-4A31-8328-0565FC335885");

class CTee;

class CTeeInputPin final : public video::CBaseInputPin, public ITeeEx {
public:
    explicit CTeeInputPin(CTee* tee);

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT SetFrameRate(UINT fps) override;

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // The limiter's clock (timeGetTime); tests drive it by hand.
    DWORD (*m_clock)() = nullptr;

private:
    CTee* m_pTee;
    CTeeRateLimiter m_limiter;
};

class CTeeOutputPin final : public video::CBaseOutputPin {
public:
    CTeeOutputPin(CTee* tee, int number);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* out) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** out) override;
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    CTee* m_pTee;
    bool m_bActive = false;
};

class CTee final : public video::CBaseFilter {
public:
    // Made with one reference held by the caller.
    static CTee* Create();

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
    int GetPinCount() override { return static_cast<int>(m_OutputPinsList.size()) + 1; }
    video::CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    CTeeInputPin& Input() { return m_Input; }
    const std::vector<CTeeOutputPin*>& Outputs() const { return m_OutputPinsList; }
    IMemAllocator* SharedAllocator() const { return m_pAllocator; }
    void SetSharedAllocator(IMemAllocator* allocator);

private:
    CTee();
    ~CTee() override;

    video::CCritSec m_Lock;
    CTeeInputPin m_Input;
    std::vector<CTeeOutputPin*> m_OutputPinsList; // owned; Output1, Output2
    IMemAllocator* m_pAllocator = nullptr;         // counted: the upstream filter's
};
