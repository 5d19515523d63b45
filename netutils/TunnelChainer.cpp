#include "netutils/TunnelChainer.h"

#include "netutils/TunnelMarshaller.h"
#include "runtime/Log.h"

#include <algorithm>
#include <mutex>

namespace NETUtils {

// ---- CImplTunnel ---------------------------------------------------------------------------------------------

CImplTunnel::CImplTunnel() { NewSerialProcessor(&m_processor); }

CImplTunnel::~CImplTunnel() = default;

void* CImplTunnel::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ITunnel::kIID || iid == SYSUtils::IServer::kIID ||
        iid == SYSUtils::IEventsNotifier::kIID)
        return static_cast<ITunnel*>(this);
    return nullptr;
}

void CImplTunnel::SetEvents(IUnknown* sink)
{
    CSerialLock lock(m_processor);
    m_sink.Reset();
    QueryEventSink(sink, m_sink);
}

// ---- CTunnelChainer ------------------------------------------------------------------------------------------

CTunnelChainer::CTunnelChainer(ITunnel* lower, ILayerEx* layer) : m_lower(lower), m_layer(layer) {}

CTunnelChainer::~CTunnelChainer()
{
    try {
        CSerialLock lock(m_processor);
        if (m_layer)
            m_layer->SetEvents(nullptr);
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CTunnelChainer::~CTunnelChainer() - the layer failed to detach");
    }
    m_queue.Reset();
    m_layer.Reset();
    m_marshaller.Reset(); // detaches the lower tunnel's events
    m_lower.Reset();
}

template <class Fn>
bool CTunnelChainer::Guarded(Fn&& fn)
{
    try {
        fn();
        return true;
    } catch (...) {
        ComPtr<SYSUtils::IErrorInfoEx> error;
        error.Attach(ErrorInfoFromCurrentException());
        Fail(error);
        return false;
    }
}

void CTunnelChainer::Fail(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CTunnelChainer> hold(this);
    try {
        ResetChain();
    } catch (...) {
        // The layer's own failure is being reported already; the chain is reset regardless.
        m_shutdownPending = false;
        m_state = 0;
        m_queue.Reset();
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CTunnelChainer::Fail() - the layer failed to close");
    }
    if (ComPtr<ITunnel::IEvents> sink = Sink()) {
        try {
            sink->OnError(error);
        } catch (...) {
            LogWrite(LOG_SITE("netu", LOG_ERROR), u"CTunnelChainer::Fail() - the error sink raised");
        }
    }
}

void CTunnelChainer::ResetChain()
{
    if (m_state == 0)
        return;
    if (m_layer)
        m_layer->Close();
    m_shutdownPending = false;
    m_state = 0;
    m_queue.Reset();
}

void CTunnelChainer::AttachLower(bool attach)
{
    m_lowerAttached = attach;
    if (attach) {
        if (!m_marshaller)
            CreateTunnelMarshaller(&m_marshaller);
        m_marshaller->Marshal(m_processor, &m_eventsLower, false);
        if (m_lower)
            m_lower->SetEvents(EventsProxy<ITunnel::IEvents>(m_marshaller));
    } else if (m_marshaller) {
        m_marshaller->Marshal(nullptr, nullptr, false);
    }
}

void CTunnelChainer::Close()
{
    CSerialLock lock(m_processor);
    ResetChain();
}

void CTunnelChainer::Connect()
{
    ComPtr<CTunnelChainer> hold(this);
    CSerialLock lock(m_processor);
    ResetChain();
    m_state = StateConnecting;
    Guarded([&] { m_layer->Connect(); });
}

void CTunnelChainer::ShutdownReceive()
{
    ComPtr<CTunnelChainer> hold(this);
    CSerialLock lock(m_processor);
    if (!(m_state & StateReceive))
        return;
    m_state &= ~StateReceive;
    Guarded([&] { m_layer->ShutdownReceive(); });
}

void CTunnelChainer::ShutdownSend()
{
    ComPtr<CTunnelChainer> hold(this);
    CSerialLock lock(m_processor);
    if (!(m_state & StateSend))
        return;
    if (m_queue && m_queue->GetSize() != 0) {
        m_shutdownPending = true; // done when the queue has drained
        return;
    }
    m_state &= ~StateSend;
    Guarded([&] { m_layer->ShutdownSend(); });
}

DWORD CTunnelChainer::Send(const SYSUtils::BufferRef* data)
{
    ComPtr<CTunnelChainer> hold(this);
    CSerialLock lock(m_processor);
    if (!data || data->Length() == 0 || m_shutdownPending || !(m_state & StateSend))
        return 0;
    const DWORD length = data->Length();
    DWORD total = 0;
    while (total < length) {
        // A chain that closed its sending direction meanwhile (a report from the layer) takes no more.
        if ((m_state & (StateSendBlocked | StateSend)) != StateSend)
            break;
        if (m_lower && (m_lower->GetState() & StateSendBlocked))
            break;
        const SYSUtils::BufferRef chunk = data->Slice(total, std::min(kSendChunk, length - total));
        DWORD taken = 0;
        if (!Guarded([&] { taken = m_layer->Send(&chunk); }))
            break;
        total += taken;
        if (taken < chunk.Length())
            m_state |= StateSendBlocked;
    }
    return total;
}

bool CTunnelChainer::Post(const SYSUtils::BufferRef* data)
{
    ComPtr<CTunnelChainer> hold(this);
    CSerialLock lock(m_processor);
    if (!data || data->Length() == 0)
        return false;
    if (m_shutdownPending || !(m_state & StateSend))
        return false;
    const DWORD length = data->Length();
    DWORD taken = 0;
    if (!(m_state & StateSendBlocked)) {
        if (!Guarded([&] { taken = m_layer->Send(data); }))
            taken = 0;
        if (taken >= length)
            return true;
        if (m_shutdownPending || !(m_state & StateSend))
            return false;
        m_state |= StateSendBlocked;
    }
    if (!m_queue)
        SYSUtils::NewStreamBufList(&m_queue);
    SYSUtils::BufferSpan rest;
    rest.buffer = data->Slice(taken, length - taken);
    m_queue->AppendBuffer(rest);
    return false;
}

void CTunnelChainer::OnLayerState(DWORD state)
{
    if (state == m_state)
        return;
    ComPtr<CTunnelChainer> hold(this);
    DWORD old = m_state;
    if (state & StateSendResumed) {
        state &= ~StateSendResumed;
        old |= StateSendBlocked; // so that the change from blocked to unblocked is seen below
    }
    m_state = state;

    ComPtr<SYSUtils::IErrorInfoEx> failure;
    bool failed = false;
    if ((m_state & StateSend) && (old & StateSendBlocked) && !(m_state & StateSendBlocked) && m_queue &&
        !m_draining) {
        try {
            DrainQueue();
        } catch (...) {
            failed = true;
            failure.Attach(ErrorInfoFromCurrentException());
        }
    }

    if (m_state != old) {
        if (ComPtr<ITunnel::IEvents> sink = Sink()) {
            DWORD report = m_state;
            if ((old & StateSendBlocked) && !(m_state & StateSendBlocked))
                report |= StateSendResumed;
            if (failed) {
                // The layer's failure follows the report.
                try {
                    sink->OnTunnelState(report);
                } catch (...) {
                }
            } else {
                sink->OnTunnelState(report);
            }
        }
    }
    if (failed)
        Fail(failure);
}

void CTunnelChainer::DrainQueue()
{
    ComPtr<SYSUtils::IStreamBufList> queue = m_queue;
    m_draining = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_draining};
    for (;;) {
        // A reset of the chain meanwhile drops the queue.
        if (m_queue != queue || !(m_state & StateSend))
            return;
        SYSUtils::BufferSpan first;
        queue->GetFirstBuffer(first);
        if (first.buffer.Length() == 0) {
            if (m_shutdownPending) {
                m_shutdownPending = false;
                m_state &= ~StateSend;
                m_layer->ShutdownSend();
            }
            return;
        }
        const DWORD taken = m_layer->Send(&first.buffer);
        if (taken < first.buffer.Length()) {
            m_state |= StateSendBlocked;
            if (m_state != 0 && taken != 0 && m_queue == queue)
                queue->Read(nullptr, taken);
            return;
        }
        if (m_queue == queue)
            queue->DropFirstBuffer();
    }
}

// ---- CTunnelChainer's faces ----------------------------------------------------------------------------------

void CTunnelChainer::CEventsLower::OnError(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CTunnelChainer> hold(m_owner);
    if (ComPtr<ILayerEx> layer = m_owner->m_layer)
        m_owner->Guarded([&] { layer->OnLowerError(error); });
}

void CTunnelChainer::CEventsLower::OnTunnelState(DWORD state)
{
    ComPtr<CTunnelChainer> hold(m_owner);
    if (ComPtr<ILayerEx> layer = m_owner->m_layer)
        m_owner->Guarded([&] { layer->OnLowerState(state); });
}

void CTunnelChainer::CEventsLower::OnTunnelDataIn(const SYSUtils::BufferRef* data)
{
    ComPtr<CTunnelChainer> hold(m_owner);
    if (ComPtr<ILayerEx> layer = m_owner->m_layer)
        m_owner->Guarded([&] { layer->OnLowerData(data); });
}

void CTunnelChainer::CEventsHandler::OnError(SYSUtils::IErrorInfoEx* error)
{
    ComPtr<CTunnelChainer> hold(m_owner);
    if (ComPtr<ITunnel::IEvents> sink = m_owner->Sink())
        sink->OnError(error);
}

void CTunnelChainer::CEventsHandler::OnTunnelState(DWORD state) { m_owner->OnLayerState(state); }

void CTunnelChainer::CEventsHandler::OnTunnelDataIn(const SYSUtils::BufferRef* data)
{
    ComPtr<CTunnelChainer> hold(m_owner);
    if (ComPtr<ITunnel::IEvents> sink = m_owner->Sink())
        sink->OnTunnelDataIn(data);
}

// ---- the factories -------------------------------------------------------------------------------------------

namespace {

// A chainer factory: a process-wide single instance whose AddRef and Release only move its own use
// count; the library's tear-down pass frees it once that count is 0.
template <class T, class IFactory, SingletonKind Kind>
class CChainerFactory : public IFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        Count().fetch_add(1);
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(Count().fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(Count().fetch_sub(1) - 1); }
    void* FindInterface(REFIID iid)
    {
        if (iid == IUnknown::kIID || iid == IFactory::kIID)
            return static_cast<IFactory*>(this);
        return nullptr;
    }

    static void CreateObject(REFIID iid, void** out)
    {
        *out = nullptr;
        std::lock_guard g(Lock());
        T* obj = Instance();
        if (!obj) {
            obj = new T;
            Instance() = obj;
            RegisterSingleton(Kind, SYSUtils::SingletonSlot{T::kName, &Count(), &Destroy, &Exists});
        }
        if (void* p = obj->FindInterface(iid)) {
            Count().fetch_add(1);
            *out = p;
        }
    }
    static std::atomic<LONG>& Count()
    {
        static std::atomic<LONG> count{0};
        return count;
    }

protected:
    virtual ~CChainerFactory() = default;

private:
    static T*& Instance()
    {
        static T* instance = nullptr; // guarded by Lock()
        return instance;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Destroy()
    {
        std::lock_guard g(Lock());
        delete Instance();
        Instance() = nullptr;
    }
    static bool Exists()
    {
        std::lock_guard g(Lock());
        return Instance() != nullptr;
    }
};

// Makes the chain of `layer` over `lower` into `result`.
void MakeChain(ITunnel* lower, ILayerEx* layer, ITunnel** result)
{
    if (!lower || !layer || !result)
        SYSUtils::RaiseError(E_POINTER, &ILayerEx::IFactory::kIID);
    ComPtr<CTunnelChainer> chain(new CTunnelChainer(lower, layer));
    layer->SetEvents(chain->Handler());
    if (ITunnel* old = *result) {
        *result = nullptr;
        old->Release();
    }
    chain->AddRef();
    *result = chain.Get();
}

class CImplTunnelChainerFactory final
    : public CChainerFactory<CImplTunnelChainerFactory, ILayerEx::IFactory, SINGLETON_CHAINER> {
public:
    static constexpr const char* kName = "CImplTunnelChainerFactory";
    void Create(ITunnel* lower, ILayerEx* layer, ITunnel** result) override { MakeChain(lower, layer, result); }
};

class CImplTunnelChainerSimpleFactory final
    : public CChainerFactory<CImplTunnelChainerSimpleFactory, ILayerSimple::IFactory, SINGLETON_CHAINER_SIMPLE> {
public:
    static constexpr const char* kName = "CImplTunnelChainerSimpleFactory";
    void Create(ITunnel* lower, ILayerSimple* layer, ITunnel** result) override
    {
        if (!lower || !layer || !result)
            SYSUtils::RaiseError(E_POINTER, &ILayerSimple::IFactory::kIID);
        ComPtr<CImplTunnelChainerWrapper> wrapper(new CImplTunnelChainerWrapper(lower, layer));
        MakeChain(lower, wrapper.Get(), result);
    }
};

} // namespace

void CreateTunnelChainerFactoryObject(REFIID iid, void** out) { CImplTunnelChainerFactory::CreateObject(iid, out); }

void CreateTunnelChainerSimpleFactoryObject(REFIID iid, void** out)
{
    CImplTunnelChainerSimpleFactory::CreateObject(iid, out);
}

LONG TunnelChainerFactoryUseCount() { return CImplTunnelChainerFactory::Count().load(); }
LONG TunnelChainerSimpleFactoryUseCount() { return CImplTunnelChainerSimpleFactory::Count().load(); }

void GetTunnelChainerFactory(ILayerEx::IFactory** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_TunnelChainerFactory, CreateTunnelChainerFactoryObject, out);
}

void GetTunnelChainerSimpleFactory(ILayerSimple::IFactory** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_TunnelChainerSimpleFactory, CreateTunnelChainerSimpleFactoryObject, out);
}

void ChainLayerEx(ITunnel* lower, ILayerEx* layer, ITunnel** out)
{
    ComPtr<ILayerEx::IFactory> factory;
    GetTunnelChainerFactory(&factory);
    factory->Create(lower, layer, out);
}

void ChainLayerSimple(ITunnel* lower, ILayerSimple* layer, ITunnel** out)
{
    ComPtr<ILayerSimple::IFactory> factory;
    GetTunnelChainerSimpleFactory(&factory);
    factory->Create(lower, layer, out);
}

} // namespace NETUtils
