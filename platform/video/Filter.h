// The filter-graph objects: filters that own pins, pins that connect in pairs on an agreed media type
// and pass samples from an output pin to the input pin it is connected to, and the stream events that
// travel the same way. A filter answers for its pins' references (a pin is part of its filter) and for
// the state the graph moves it through: stopped, paused, running.
#pragma once

#include "platform/video/MediaSample.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

inline constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHr(0x80040208);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHr(0x80040207);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = MakeHr(0x8004020C);
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHr(0x00040103);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHr(0x80040217);
inline constexpr HRESULT HRESULT_DEVICE_NOT_READY = MakeHr(0x80070015);

enum PIN_DIRECTION : int { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE : int { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct IBaseFilter;
struct IFilterGraph;

struct IPin : IUnknown {
    static constexpr IID kIID = MakeGuid("56A86891-0AD4-11CE-B03A-0020AF0BA770");
    // Output side: agrees a type with `receive` (the given type, when complete, else one both accept).
    virtual HRESULT Connect(IPin* receive, const CMediaType* mt) = 0;
    // Input side: the connecting output pin offers `mt`.
    virtual HRESULT ReceiveConnection(IPin* connector, const CMediaType* mt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** out) = 0;
    virtual HRESULT ConnectionMediaType(CMediaType* out) = 0;
    // The owning filter (a reference for the caller) and the direction.
    virtual HRESULT QueryFilter(IBaseFilter** out) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* out) = 0;
    virtual HRESULT QueryName(std::u16string* out) = 0;
    virtual HRESULT QueryId(std::u16string* out) = 0;
    // S_OK when the pin would accept the type now, S_FALSE when not.
    virtual HRESULT QueryAccept(const CMediaType* mt) = 0;
    // The types the pin offers, in its order of preference.
    virtual HRESULT EnumMediaTypes(std::vector<CMediaType>* out) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};

// The transport face of an input pin: the allocator it and its peer share, and the samples.
struct IMemInputPin : IUnknown {
    static constexpr IID kIID = MakeGuid("56A8689D-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT GetAllocator(IMemAllocator** out) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;

protected:
    ~IMemInputPin() = default;
};

struct IBaseFilter : IUnknown {
    static constexpr IID kIID = MakeGuid("56A86895-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // VFW_S_STATE_INTERMEDIATE when the filter is still on its way to the state it reports.
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* out) = 0;
    // The pins in their order, each a reference for the caller.
    virtual HRESULT EnumPins(std::vector<IPin*>* out) = 0;
    virtual HRESULT QueryFilterName(std::u16string* out) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT GetClassID(CLSID* out) = 0;

protected:
    ~IBaseFilter() = default;
};

// Releases every pin of an EnumPins answer.
void ReleasePins(std::vector<IPin*>& pins);

namespace video {

using CCritSec = std::recursive_mutex;
using CAutoLock = std::lock_guard<std::recursive_mutex>;

class CBasePin;

// A filter's own reference count, state and graph membership; the pins are the derived class's.
class CBaseFilter : public IBaseFilter {
public:
    CBaseFilter(const char16_t* name, CCritSec* lock, const CLSID& clsid);
    virtual ~CBaseFilter();
    CBaseFilter(const CBaseFilter&) = delete;
    CBaseFilter& operator=(const CBaseFilter&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* out) override;
    HRESULT EnumPins(std::vector<IPin*>* out) override;
    HRESULT QueryFilterName(std::u16string* out) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT GetClassID(CLSID* out) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    FILTER_STATE State() const { return m_State.load(); }
    bool IsStopped() const { return State() == State_Stopped; }
    bool IsActive() const { return State() != State_Stopped; }
    IFilterGraph* Graph() const { return m_pGraph; }
    REFERENCE_TIME StartTime() const { return m_tStart; }
    CCritSec* FilterLock() const { return m_pLock; }

protected:
    CCritSec* m_pLock;
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    REFERENCE_TIME m_tStart = 0;
    IFilterGraph* m_pGraph = nullptr; // not counted: the graph holds the filter
    std::u16string m_pName;
    CLSID m_clsid;

private:
    std::atomic<ULONG> m_refs{0};
};

// Answers QueryInterface with `self` as interface I.
template <class I>
HRESULT GetInterface(I* self, void** out)
{
    if (!out)
        return E_POINTER;
    self->AddRef();
    *out = self;
    return S_OK;
}

// A pin: its connection, the type agreed on it, and the connection handshake both sides run.
class CBasePin : public IPin {
public:
    CBasePin(CBaseFilter* filter, CCritSec* lock, const char16_t* name, PIN_DIRECTION dir);
    virtual ~CBasePin();
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);

    HRESULT Connect(IPin* receive, const CMediaType* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const CMediaType* mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** out) override;
    HRESULT ConnectionMediaType(CMediaType* out) override;
    HRESULT QueryFilter(IBaseFilter** out) override;
    HRESULT QueryDirection(PIN_DIRECTION* out) override;
    HRESULT QueryName(std::u16string* out) override;
    HRESULT QueryId(std::u16string* out) override;
    HRESULT QueryAccept(const CMediaType* mt) override;
    HRESULT EnumMediaTypes(std::vector<CMediaType>* out) override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // S_OK for a type the pin takes; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
    // The pin's own offer at `position`: S_OK, VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int position, CMediaType* out);
    virtual HRESULT SetMediaType(const CMediaType* mt);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receive);
    // State changes of the filter, for connected pins.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    bool IsStopped() const { return m_pFilter->IsStopped(); }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::u16string& Name() const { return m_pName; }
    PIN_DIRECTION Direction() const { return m_dir; }
    CBaseFilter* Filter() const { return m_pFilter; }

    // Breaks the connection on this side only (the graph's Disconnect calls it on each side).
    HRESULT DisconnectInternal();

protected:
    HRESULT AgreeMediaType(IPin* receive, const CMediaType* mt);
    // CheckConnect and CheckMediaType; a refusal (any answer but S_OK) breaks the connection.
    HRESULT CheckConnection(IPin* pin, const CMediaType* mt);
    HRESULT AttemptConnection(IPin* receive, const CMediaType* mt);

    CBaseFilter* m_pFilter;
    CCritSec* m_pLock;
    std::u16string m_pName;
    PIN_DIRECTION m_dir;
    IPin* m_Connected = nullptr; // counted
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0, m_tStop = 0;
    double m_dRate = 1.0;
};

// An input pin: the allocator its peer uses, the flushing state, and the receive checks.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(CBaseFilter* filter, CCritSec* lock, const char16_t* name);
    ~CBaseInputPin() override;

    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetAllocator(IMemAllocator** out) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) override;
    // The base checks only; derived pins run them first.
    HRESULT Receive(IMediaSample* sample) override;

    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_FALSE while flushing, VFW_E_WRONG_STATE when stopped, VFW_E_RUNTIME_ERROR after an error.
    virtual HRESULT CheckStreaming();

    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* Allocator() const { return m_pAllocator; }
    void SetRunTimeError() { m_bRunTimeError = true; }

protected:
    IMemAllocator* m_pAllocator = nullptr; // counted
    std::atomic<bool> m_bReadOnly{false};
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bRunTimeError{false};
};

// An output pin: the peer's transport face and the allocator agreed with it.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CBaseFilter* filter, CCritSec* lock, const char16_t* name);
    ~CBaseOutputPin() override;

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // The peer's allocator when it fits, else a memory allocator of the pin's own.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** out);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    virtual HRESULT GetDeliveryBuffer(IMediaSample** out, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemInputPin* ConnectedInput() const { return m_pInputPin; }
    IMemAllocator* Allocator() const { return m_pAllocator; }
    // Replaces the allocator the pin delivers from (counted).
    void SetAllocator(IMemAllocator* allocator);

protected:
    IMemAllocator* m_pAllocator = nullptr; // counted
    IMemInputPin* m_pInputPin = nullptr;   // counted
};

// A pin's offer of exactly one type: `type` at position 0, E_INVALIDARG below, VFW_S_NO_MORE_ITEMS above.
HRESULT OfferSingleType(int position, const CMediaType& type, CMediaType* out);

// Copies the stream and media times, flags and type of `from` onto `to`.
void CopySampleProperties(IMediaSample* from, IMediaSample* to);
// The stream id and type flags of a sample: S_OK when it carries them, S_FALSE (media stream, no
// flags) when it does not.
HRESULT SampleProperties(IMediaSample* sample, AM_SAMPLE2_PROPERTIES* out);

} // namespace video
