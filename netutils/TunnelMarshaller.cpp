#include "netutils/TunnelMarshaller.h"

#include <cstring>

namespace NETUtils {

void TakeBlock(const SYSUtils::BufferRef& src, SYSUtils::BufferRef& dst)
{
    if (src.Length() != 0 && !src.Holder()) {
        SYSUtils::BufferRef copy;
        BufferFactory()->CreateBuffer(src.Length(), copy);
        std::memcpy(copy.Data(), src.Data(), src.Length());
        dst = std::move(copy);
        return;
    }
    dst = src;
}

namespace TunnelMarshaller_Impl {

class CTask_TunnelError final : public CTask {
public:
    CTask_TunnelError(CProxy* proxy, SYSUtils::IErrorInfoEx* error) : CTask(proxy), m_error(error) {}

protected:
    void Deliver(ITunnel::IEvents* sink) override { sink->OnError(m_error); }

private:
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
};

class CTask_OnTunnelState final : public CTask {
public:
    CTask_OnTunnelState(CProxy* proxy, DWORD state) : CTask(proxy), m_state(state) {}

protected:
    void Deliver(ITunnel::IEvents* sink) override { sink->OnTunnelState(m_state); }

private:
    DWORD m_state;
};

// Keeps its own reference to the bytes: the source may reuse its buffer once the event returns.
class CTask_OnTunnelDataIn final : public CTask {
public:
    CTask_OnTunnelDataIn(CProxy* proxy, const SYSUtils::BufferRef* data) : CTask(proxy)
    {
        if (data)
            TakeBlock(*data, m_data);
    }

protected:
    void Deliver(ITunnel::IEvents* sink) override { sink->OnTunnelDataIn(&m_data); }

private:
    SYSUtils::BufferRef m_data;
};

void CProxy::OnError(SYSUtils::IErrorInfoEx* error)
{
    Raise([&](ITunnel::IEvents* s) { s->OnError(error); }, [&] { return new CTask_TunnelError(this, error); });
}

void CProxy::OnTunnelState(DWORD state)
{
    Raise([&](ITunnel::IEvents* s) { s->OnTunnelState(state); },
          [&] { return new CTask_OnTunnelState(this, state); });
}

void CProxy::OnTunnelDataIn(const SYSUtils::BufferRef* data)
{
    Raise([&](ITunnel::IEvents* s) { s->OnTunnelDataIn(data); },
          [&] { return new CTask_OnTunnelDataIn(this, data); });
}

} // namespace TunnelMarshaller_Impl

void CreateTunnelMarshallerObject(REFIID iid, void** out)
{
    *out = nullptr;
    ComPtr<CImplTunnelMarshaller> marshaller(new CImplTunnelMarshaller);
    marshaller->QueryInterface(iid, out);
}

void CreateTunnelMarshaller(SYSUtils::IMarshaller** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_TunnelMarshaller, CreateTunnelMarshallerObject, out);
}

} // namespace NETUtils
