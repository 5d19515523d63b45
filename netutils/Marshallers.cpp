#include "netutils/Marshallers.h"

namespace NETUtils {

ComPtr<SYSUtils::ITaskProcessorSerial> CMarshallerGeneric::SerialTarget(SYSUtils::ITaskProcessor* target)
{
    ComPtr<SYSUtils::ITaskProcessorSerial> serial;
    const HRESULT hr = target->QueryInterface(SYSUtils::ITaskProcessorSerial::kIID, serial.OutVoid());
    if (FAILED(hr) || !serial)
        SYSUtils::RaiseError(FAILED(hr) ? hr : E_NOINTERFACE, &SYSUtils::ITaskProcessorSerial::kIID);
    return serial;
}

namespace NetSocketStreamMarshaller_Impl {

class CTask_MarshallerError final : public CTask {
public:
    CTask_MarshallerError(CProxy* proxy, SYSUtils::IErrorInfoEx* error) : CTask(proxy), m_error(error) {}

protected:
    void Deliver(INetSocketStream::IEvents* sink) override { sink->OnError(m_error); }

private:
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
};

class CTask_OnNetStreamState final : public CTask {
public:
    CTask_OnNetStreamState(CProxy* proxy, DWORD state) : CTask(proxy), m_state(state) {}

protected:
    void Deliver(INetSocketStream::IEvents* sink) override { sink->OnNetStreamState(m_state); }

private:
    DWORD m_state;
};

// A data event keeps its own copy of the record (the bytes held) and the token.
class CTaskData : public CTask {
public:
    CTaskData(CProxy* proxy, const CIoBufBase* record, IUnknown* token) : CTask(proxy), m_token(token)
    {
        if (record)
            TakeIoBuf(*record, m_record);
    }

protected:
    CIoBufBase m_record;
    ComPtr<IUnknown> m_token;
};

class CTask_OnNetStreamRcv final : public CTaskData {
public:
    using CTaskData::CTaskData;

protected:
    void Deliver(INetSocketStream::IEvents* sink) override { sink->OnNetStreamRcv(&m_record, m_token); }
};

class CTask_OnNetStreamSnd final : public CTaskData {
public:
    using CTaskData::CTaskData;

protected:
    void Deliver(INetSocketStream::IEvents* sink) override { sink->OnNetStreamSnd(&m_record, m_token); }
};

void CProxy::OnError(SYSUtils::IErrorInfoEx* error)
{
    Raise([&](INetSocketStream::IEvents* s) { s->OnError(error); }, [&] { return new CTask_MarshallerError(this, error); });
}

void CProxy::OnNetStreamState(DWORD state)
{
    Raise([&](INetSocketStream::IEvents* s) { s->OnNetStreamState(state); },
          [&] { return new CTask_OnNetStreamState(this, state); });
}

void CProxy::OnNetStreamRcv(const CIoBufBase* record, IUnknown* token)
{
    Raise([&](INetSocketStream::IEvents* s) { s->OnNetStreamRcv(record, token); },
          [&] { return new CTask_OnNetStreamRcv(this, record, token); });
}

void CProxy::OnNetStreamSnd(const CIoBufBase* record, IUnknown* token)
{
    Raise([&](INetSocketStream::IEvents* s) { s->OnNetStreamSnd(record, token); },
          [&] { return new CTask_OnNetStreamSnd(this, record, token); });
}

} // namespace NetSocketStreamMarshaller_Impl

} // namespace NETUtils
