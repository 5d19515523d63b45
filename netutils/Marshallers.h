// Event marshallers: a marshaller stands between an event source and the real sink and makes every
// event reach the sink on the sink's serial processor -- at once on the calling thread under that
// processor's lock when nothing is pending there, otherwise as a task queued on it that keeps a
// copy of the event's arguments. Marshalling again (or dropping the marshaller) detaches the old
// proxy: neither it nor the tasks still queued with it deliver anything afterwards.
//
// The mechanism is shared by every event interface (CEventProxy, CEventTask, CEventMarshaller);
// this file also holds the stream-socket marshaller built on it.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/NetSocketStream.h"
#include "runtime/ObjBase.h"
#include "runtime/TaskGeneric.h"
#include "runtime/TaskMarshaller.h"

#include <atomic>

namespace NETUtils {

// The proxy of an event marshaller is an event interface, handed out through IMarshaller::GetProxy's
// slot; read it back as that interface with this.
template <class IEv>
IEv* EventsProxy(SYSUtils::IMarshaller* marshaller)
{
    return reinterpret_cast<IEv*>(marshaller->GetProxy());
}

// The part of every event proxy: the sink, the target serial processor and the always-queue flag.
// IEv is the event interface; Bases... are further interfaces it answers (its base interfaces).
template <class IEv, class... Bases>
class CEventProxy : public SYSUtils::CImplUncounted<IEv> {
public:
    using Events = IEv;

    CEventProxy(SYSUtils::ITaskProcessorSerial* target, bool alwaysQueue) : m_target(target), m_alwaysQueue(alwaysQueue)
    {
    }

    void* FindInterface(REFIID iid) override
    {
        bool found = iid == IUnknown::kIID || iid == IEv::kIID;
        ((found = found || iid == Bases::kIID), ...);
        return found ? static_cast<IEv*>(this) : nullptr;
    }

    // Queries `sink` for the event interface: none when it has none; another failure raises.
    void AttachSink(IUnknown* sink) { QueryEventSink(sink, m_sink); }

    // Drops the sink under the target's lock, so that no delivery runs alongside.
    void DetachSink()
    {
        ComPtr<SYSUtils::ITaskProcessorSerial> target = m_target;
        ComPtr<IEv> sink;
        {
            CSerialLock lock(target, true);
            sink = std::move(m_sink);
        }
    }

    // The sink, held for the call; null once detached.
    ComPtr<IEv> Sink() const { return m_sink; }

protected:
    virtual ~CEventProxy() = default;

    // Delivers call(sink) now under the target's lock when allowed and nothing is pending there;
    // otherwise queues the task makeTask() returns (a new task without reference).
    template <class Call, class MakeTask>
    void Raise(Call&& call, MakeTask&& makeTask)
    {
        if (!m_alwaysQueue) {
            ComPtr<SYSUtils::ITaskProcessorSerial> target = m_target;
            CSerialLock lock(target, false);
            if (lock.Locked()) {
                if (ComPtr<IEv> sink = m_sink)
                    call(sink.Get());
                return;
            }
        }
        ComPtr<SYSUtils::ITaskProcessor::ITask> task(makeTask());
        m_target->Push(task);
    }

private:
    SYSUtils::CCountedMember<&ObjectCount> m_counted;
    ComPtr<IEv> m_sink;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_target;
    const bool m_alwaysQueue;
};

// A queued event: keeps the proxy and, when run, delivers to the proxy's sink if it still has one.
template <class Proxy>
class CEventTask : public CTaskGeneric {
public:
    explicit CEventTask(Proxy* proxy) : m_proxy(proxy) {}
    void Execute() override
    {
        if (auto sink = m_proxy->Sink())
            Deliver(sink.Get());
    }

protected:
    virtual void Deliver(typename Proxy::Events* sink) = 0;
    ComPtr<Proxy> m_proxy;
};

// Common base of the event marshallers: IMarshaller with its reference count (not counted in the
// library's object count).
class CMarshallerGeneric : public SYSUtils::CImplUncounted<SYSUtils::IMarshaller> {
protected:
    CMarshallerGeneric() = default;
    virtual ~CMarshallerGeneric() = default;
    // The target as a serial processor (raises when it is not one).
    static ComPtr<SYSUtils::ITaskProcessorSerial> SerialTarget(SYSUtils::ITaskProcessor* target);
};

// A marshaller whose proxies are of class Proxy.
template <class Proxy>
class CEventMarshaller : public CMarshallerGeneric {
public:
    void Marshal(SYSUtils::ITaskProcessor* target, IUnknown* sink, bool alwaysQueue) override
    {
        Detach();
        if (!target)
            return;
        ComPtr<Proxy> proxy(new Proxy(SerialTarget(target), alwaysQueue));
        m_proxy = proxy;
        proxy->AttachSink(sink);
    }
    // The proxy's event interface in the ITask slot of IMarshaller (see EventsProxy).
    SYSUtils::ITaskProcessor::ITask* GetProxy() override
    {
        return reinterpret_cast<SYSUtils::ITaskProcessor::ITask*>(GetEventsProxy());
    }
    // The current proxy as its event interface (no reference added), null when detached.
    typename Proxy::Events* GetEventsProxy() { return m_proxy.Get(); }

protected:
    ~CEventMarshaller() override
    {
        try {
            Detach();
        } catch (...) {
        }
    }

private:
    void Detach()
    {
        if (ComPtr<Proxy> proxy = std::move(m_proxy))
            proxy->DetachSink();
    }

    ComPtr<Proxy> m_proxy;
};

// ---- the stream-socket marshaller -------------------------------------------------------------------------

namespace NetSocketStreamMarshaller_Impl {

class CProxy final : public CEventProxy<INetSocketStream::IEvents, SYSUtils::IServer::IEvents> {
public:
    using CEventProxy::CEventProxy;

    void OnError(SYSUtils::IErrorInfoEx* error) override;
    void OnNetStreamState(DWORD state) override;
    void OnNetStreamRcv(const CIoBufBase* record, IUnknown* token) override;
    void OnNetStreamSnd(const CIoBufBase* record, IUnknown* token) override;
};

using CTask = CEventTask<CProxy>;

} // namespace NetSocketStreamMarshaller_Impl

class CImplNetSocketStreamMarshaller final : public CEventMarshaller<NetSocketStreamMarshaller_Impl::CProxy> {
};

} // namespace NETUtils
