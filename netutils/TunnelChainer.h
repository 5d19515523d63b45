// The tunnel chainer: turns a layer over a lower tunnel into a new tunnel. Calls on the new tunnel
// go to the layer, the layer drives the lower tunnel and hears its events, and what the layer
// reports comes up as the new tunnel's events. Stacking repeats: a chained tunnel is the lower
// tunnel of the next layer.
//
// All code of a chain runs in its serial domain: user calls take the chain processor's lock, lower
// events arrive through a tunnel marshaller (inline when nothing is pending there, else queued).
// Sharing one processor among all objects of a stack makes the whole stack one serial domain.
//
// The event faces handed to layers and to the lower tunnel's marshaller (CEventsLower,
// CEventsHandler, the wrapper's CEvents) do not count references: a layer that holds them does not
// keep the chain alive, and the chain detaches them before it goes.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"
#include "runtime/Streams.h"
#include "runtime/TaskMarshaller.h"
#include "runtime/ObjBase.h"

namespace NETUtils {

// The common part of the library's tunnel objects: the serial processor (a new one of the calling
// thread's container, replaceable), the user's event sink, and the interfaces a tunnel answers.
class CImplTunnel : public CImplObj<ITunnel> {
public:
    void* FindInterface(REFIID iid) override;

    void SetEvents(IUnknown* sink) override;
    IUnknown* GetEvents() override { return m_sink.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override { m_processor = processor; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }

protected:
    CImplTunnel();
    ~CImplTunnel() override;

    // The sink, held for the call (a handler may detach itself).
    ComPtr<ITunnel::IEvents> Sink() const { return m_sink; }

    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    ComPtr<ITunnel::IEvents> m_sink;
};

// A layer (extended, or a simple one behind its wrapper) made into a tunnel.
class CTunnelChainer final : public CImplTunnel {
public:
    // Largest chunk that Send hands the layer at once.
    static constexpr DWORD kSendChunk = 4096;

    CTunnelChainer(ITunnel* lower, ILayerEx* layer);

    // The face given to the layer as its events.
    ILayerEx::IEvents* Handler() { return &m_handler; }

    DWORD GetState() override { return m_state; }
    void Close() override;
    void Connect() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    bool Post(const SYSUtils::BufferRef* data) override;

private:
    ~CTunnelChainer() override;

    // Receives the lower tunnel's events (through the marshaller) and hands them to the layer.
    class CEventsLower final : public SYSUtils::CImplEmbedded<ITunnel::IEvents, SYSUtils::IServer::IEvents> {
    public:
        explicit CEventsLower(CTunnelChainer* owner) : m_owner(owner) {}
        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnTunnelState(DWORD state) override;
        void OnTunnelDataIn(const SYSUtils::BufferRef* data) override;

    private:
        CTunnelChainer* const m_owner;
    };

    // The layer's view of the chain.
    class CEventsHandler final : public SYSUtils::CImplEmbedded<ILayerEx::IEvents, ITunnel::IEvents, SYSUtils::IServer::IEvents> {
    public:
        explicit CEventsHandler(CTunnelChainer* owner) : m_owner(owner) {}
        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnTunnelState(DWORD state) override;
        void OnTunnelDataIn(const SYSUtils::BufferRef* data) override;
        void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override { m_owner->m_processor = processor; }
        SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_owner->m_processor.Get(); }
        ITunnel* GetLower() override { return m_owner->m_lower.Get(); }
        void AttachLower(bool attach) override { m_owner->AttachLower(attach); }
        bool IsLowerAttached() override { return m_owner->m_lowerAttached; }

    private:
        CTunnelChainer* const m_owner;
    };

    void AttachLower(bool attach);
    // The layer's report of its state (the handler's OnTunnelState).
    void OnLayerState(DWORD state);
    // Feeds the send queue to the layer after the chain was unblocked.
    void DrainQueue();
    // Close's reset: the layer's Close, then the chain's own state.
    void ResetChain();
    // Runs a call of the layer; an exception becomes a chain reset and one OnError. False when it
    // raised.
    template <class Fn>
    bool Guarded(Fn&& fn);
    // A layer failure: reset the chain and report the error (null: no error object) to the user.
    void Fail(SYSUtils::IErrorInfoEx* error);

    CEventsLower m_eventsLower{this};
    ComPtr<ITunnel> m_lower;
    ComPtr<SYSUtils::IMarshaller> m_marshaller;
    bool m_lowerAttached = false;
    CEventsHandler m_handler{this};
    ComPtr<ILayerEx> m_layer;
    ComPtr<SYSUtils::IStreamBufList> m_queue;
    bool m_shutdownPending = false;
    bool m_draining = false;
    DWORD m_state = 0; // as shown to the user
};

// A tunnel state kept by a face of the wrapper.
struct CTunnelState {
    DWORD m_state = 0;
};

// Presents a simple layer to the chainer as an extended layer and keeps the lower tunnel's state (L)
// and the layer's own state (U) for it. Upward it reports the combined state: L while the
// connection below is not up, U while the layer negotiates, L | U once both are connected.
class CImplTunnelChainerWrapper final : public CImplObj<ILayerEx> {
public:
    CImplTunnelChainerWrapper(ITunnel* lower, ILayerSimple* layer);

    void* FindInterface(REFIID iid) override;

    void Close() override;
    void Connect() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerEx::IEvents* events) override;
    void OnLowerState(DWORD state) override;
    void OnLowerData(const SYSUtils::BufferRef* data) override;
    void OnLowerError(SYSUtils::IErrorInfoEx* error) override;

    // The wrapper's tunnel face of the lower tunnel: forwards only what the lower state allows.
    ITunnel* TunnelLower() { return &m_tunnelLower; }
    // The combined state of the lower state and the layer's state.
    static DWORD Combined(DWORD lower, DWORD upper);

private:
    ~CImplTunnelChainerWrapper() override;

    class CTunnelLower final : public ITunnel, public CTunnelState {
    public:
        explicit CTunnelLower(CImplTunnelChainerWrapper* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override { return m_owner->AddRef(); }
        ULONG Release() override { return m_owner->Release(); }
        void SetEvents(IUnknown* sink) override;
        IUnknown* GetEvents() override { return nullptr; }
        void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override;
        SYSUtils::ITaskProcessorSerial* GetProcessor() override;
        DWORD GetState() override { return m_state; }
        void Close() override;
        void Connect() override;
        void ShutdownReceive() override;
        void ShutdownSend() override;
        DWORD Send(const SYSUtils::BufferRef* data) override;
        bool Post(const SYSUtils::BufferRef* data) override;

    private:
        CImplTunnelChainerWrapper* const m_owner;
    };

    // The simple layer's events.
    class CEvents final : public SYSUtils::CImplEmbedded<ILayerSimple::IEvents, ITunnel::IEvents, SYSUtils::IServer::IEvents>, public CTunnelState {
    public:
        explicit CEvents(CImplTunnelChainerWrapper* owner) : m_owner(owner) {}
        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnTunnelState(DWORD state) override;
        void OnTunnelDataIn(const SYSUtils::BufferRef* data) override;
        void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override;
        SYSUtils::ITaskProcessorSerial* GetProcessor() override;
        ITunnel* GetLower() override { return m_owner->m_lower.Get(); }

    private:
        CImplTunnelChainerWrapper* const m_owner;
    };

    DWORD& L() { return m_tunnelLower.m_state; }
    DWORD& U() { return m_events.m_state; }
    // Reports the combined state upward when it differs from `before`.
    void ReportCombined(DWORD before);
    void OnLayerState(DWORD state);

    ComPtr<ILayerEx::IEvents> m_handler;
    CTunnelLower m_tunnelLower{this};
    ComPtr<ITunnel> m_lower;
    CEvents m_events{this};
    ComPtr<ILayerSimple> m_layer;
};

// The two chainer factories, process-wide singletons reached through their class-factory records.
void CreateTunnelChainerFactoryObject(REFIID iid, void** out);
void CreateTunnelChainerSimpleFactoryObject(REFIID iid, void** out);
// The factories through their records; `out` is released first and gets one use count.
void GetTunnelChainerFactory(ILayerEx::IFactory** out);
void GetTunnelChainerSimpleFactory(ILayerSimple::IFactory** out);
// Chains a layer over `lower` through the matching factory; `out` is released first.
void ChainLayerEx(ITunnel* lower, ILayerEx* layer, ITunnel** out);
void ChainLayerSimple(ITunnel* lower, ILayerSimple* layer, ITunnel** out);
// The factories' use counts.
LONG TunnelChainerFactoryUseCount();
LONG TunnelChainerSimpleFactoryUseCount();

} // namespace NETUtils
