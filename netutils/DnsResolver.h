// The asynchronous name resolver: turns a host name into one IPv4 address without blocking the
// calling thread. A dotted address is answered at once; any other name is looked up on the socket
// layer's lookup thread, and the answer comes back as a task on the thread that called Resolve,
// inside its context's waits. Each lookup carries a context object; a new Resolve or the
// resolver's release lets go of it, and its answer is then dropped. There is no cache.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/NetEng.h"
#include "platform/net/HostLookup.h"
#include "runtime/TaskGeneric.h"

#include <mutex>

namespace NETUtils {

class CImplDnsResolver final : public SYSUtils::CImplObjCounted<&NetEngUseCount, INetDnsResolver> {
public:
    class CContext;
    class CTask;

    CImplDnsResolver();

    void* FindInterface(REFIID iid) override;

    void SetEvents(IUnknown* sink) override;
    IUnknown* GetEvents() override { return m_events.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override { m_processor = processor; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }
    void SetHost(const SYSUtils::AStrRef* name) override;
    void AttachHost(const SYSUtils::AStrRef* name) override;
    void Resolve() override;

private:
    ~CImplDnsResolver() override;

    // Lets go of the current lookup: its answer is never delivered.
    void Cancel();
    // The answer to the events: OnResolved, with an exception it raises turned into an OnError to the
    // same events; or OnError with the lookup's error code. Neither touches the resolver after the
    // events were called (a handler may release it).
    void DeliverResolved(DWORD address);
    void DeliverError(int code);

    ComPtr<CContext> m_context;
    SYSUtils::AStrRef m_host;
    ComPtr<INetDnsResolver::IEvents> m_events;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;

    friend class CContext;
};

// One lookup: the request on the lookup thread, the owner thread's task processor that gets the
// answer, and a back pointer to the resolver that is cleared when the resolver lets go.
class CImplDnsResolver::CContext final : public NETUtils::CImplObj<IUnknown> {
public:
    explicit CContext(CImplDnsResolver* resolver);

    // Starts looking `name` up; raises the socket layer's error when the request is refused.
    void Start(const char* name);
    // The resolver lets go (any thread): the answer is dropped.
    void Cancel();
    // The lookup thread's answer: handed on as a task to the owner thread.
    void OnLookupDone(int error, uint32_t address);
    // On the owner thread: delivers the answer if the resolver still wants it.
    void OnResult(int error, DWORD address);

private:
    ~CContext() override;

    std::recursive_mutex m_lock; // the back pointer and the request; held while delivering
    winsock::LOOKUP m_request = 0;
    ComPtr<SYSUtils::ITaskProcessor> m_owner; // fixed while a request may still answer
    CImplDnsResolver* m_resolver;
};

// Carries a lookup's answer to the owner thread; it holds the reference the request held.
class CImplDnsResolver::CTask final : public CTaskGeneric {
public:
    CTask(CContext* adopted, int error, DWORD address) : m_error(error), m_address(address)
    {
        m_context.Attach(adopted);
    }
    void Execute() override { m_context->OnResult(m_error, m_address); }

private:
    ComPtr<CContext> m_context;
    const int m_error;
    const DWORD m_address;
};

} // namespace NETUtils
