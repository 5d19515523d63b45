#include "netutils/DnsResolver.h"

#include "netutils/NetSocketStream.h"
#include "runtime/ThreadCtx.h"

namespace NETUtils {

using SYSUtils::IErrorInfoEx;

// ---- the resolver ----------------------------------------------------------------------------------

CImplDnsResolver::CImplDnsResolver() { NewSerialProcessor(&m_processor); }

CImplDnsResolver::~CImplDnsResolver()
{
    try {
        CSerialLock lock(m_processor);
        Cancel();
    } catch (...) {
    }
}

void* CImplDnsResolver::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == INetDnsResolver::kIID || iid == SYSUtils::IServer::kIID ||
        iid == SYSUtils::IEventsNotifier::kIID)
        return static_cast<INetDnsResolver*>(this);
    return nullptr;
}

void CImplDnsResolver::SetEvents(IUnknown* sink)
{
    CSerialLock lock(m_processor);
    if (sink && m_events && sink == static_cast<IUnknown*>(m_events.Get()))
        return;
    m_events.Reset();
    QueryEventSink(sink, m_events);
}

void CImplDnsResolver::SetHost(const SYSUtils::AStrRef* name)
{
    CSerialLock lock(m_processor);
    if (name)
        m_host.Assign(*name);
    else
        m_host.Clear();
}

void CImplDnsResolver::AttachHost(const SYSUtils::AStrRef* name)
{
    CSerialLock lock(m_processor);
    if (name)
        m_host = *name;
    else
        m_host.Clear();
}

void CImplDnsResolver::Resolve()
{
    CSerialLock lock(m_processor);
    Cancel();
    const char* name = m_host.c_str();
    // A dotted address needs no lookup.
    const DWORD address = ::inet_addr(name);
    if (address != INADDR_NONE) {
        DeliverResolved(address);
        return;
    }
    ComPtr<CContext> context(new CContext(this));
    m_context = context;
    context->Start(name);
}

void CImplDnsResolver::Cancel()
{
    if (ComPtr<CContext> context = std::move(m_context))
        context->Cancel();
}

void CImplDnsResolver::DeliverResolved(DWORD address)
{
    ComPtr<INetDnsResolver::IEvents> events = m_events;
    if (!events)
        return;
    try {
        events->OnResolved(address);
    } catch (...) {
        try {
            ComPtr<IErrorInfoEx> error;
            error.Attach(ErrorInfoFromCurrentException());
            events->OnError(error);
        } catch (...) {
        }
    }
}

void CImplDnsResolver::DeliverError(int code)
{
    ComPtr<INetDnsResolver::IEvents> events = m_events;
    if (!events)
        return;
    try {
        ComPtr<IErrorInfoEx> error;
        ErrorFactory()->FromHResult(static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(code) & 0xFFFFu)),
                                    &error);
        events->OnError(error);
    } catch (...) {
    }
}

// ---- the lookup context ----------------------------------------------------------------------------------

CImplDnsResolver::CContext::CContext(CImplDnsResolver* resolver) : m_resolver(resolver)
{
    auto* ctx = static_cast<SYSUtils::IThreadCtx*>(ThreadCtxService());
    if (!ctx)
        SYSUtils::RaiseError(E_POINTER, &SYSUtils::IThreadCtx::kIID);
    // Holding the thread's processor also keeps its waits watching for tasks.
    m_owner = ctx->GetTaskProcessor();
}

CImplDnsResolver::CContext::~CContext()
{
    // Only reached once no request can answer any more; a refused task may end here on the
    // lookup thread.
    if (m_request)
        winsock::CancelAsyncRequest(m_request);
}

void CImplDnsResolver::CContext::Start(const char* name)
{
    std::lock_guard g(m_lock);
    AddRef(); // the request's reference, handed to the answer's task
    m_request = winsock::AsyncGetHostByName(name, [this](int error, uint32_t address) { OnLookupDone(error, address); });
    if (!m_request) {
        const int error = winsock::WSAGetLastError();
        Release(); // not the last: the resolver holds the context
        SYSUtils::RaiseHResult(error);
    }
}

void CImplDnsResolver::CContext::Cancel()
{
    bool requestGone = false;
    {
        std::lock_guard g(m_lock);
        m_resolver = nullptr;
        if (m_request) {
            // Cancelled before its answer began: the request's reference comes back here. Otherwise
            // the answer's task is on its way and finds no resolver.
            requestGone = winsock::CancelAsyncRequest(m_request) == 0;
            m_request = 0;
        }
    }
    if (requestGone)
        Release();
}

void CImplDnsResolver::CContext::OnLookupDone(int error, uint32_t address)
{
    ComPtr<SYSUtils::ITaskProcessor> owner = m_owner;
    ComPtr<SYSUtils::ITaskProcessor::ITask> task(new CTask(this, error, address));
    owner->Push(task);
}

void CImplDnsResolver::CContext::OnResult(int error, DWORD address)
{
    ComPtr<SYSUtils::ITaskProcessor> owner;
    std::lock_guard g(m_lock);
    m_request = 0;
    owner = std::move(m_owner); // released after the delivery, on this thread
    CImplDnsResolver* resolver = m_resolver;
    if (!resolver)
        return;
    CSerialLock lock(resolver->m_processor);
    if (error == 0)
        resolver->DeliverResolved(address);
    else
        resolver->DeliverError(error);
}

// ---- creation -----------------------------------------------------------------------------------------------

void CreateDnsResolverObject(INetDnsResolver** out)
{
    if (INetDnsResolver* old = *out) {
        *out = nullptr;
        old->Release();
    }
    auto* resolver = new CImplDnsResolver;
    resolver->AddRef();
    *out = resolver;
}

} // namespace NETUtils
