#include "netutils/LayerHttpMarshaller.h"

namespace NETUtils {

namespace LayerHttpMarshaller_Impl {

class CTask_OnHttpHeader final : public CTask {
public:
    CTask_OnHttpHeader(CProxy* proxy, IHttpHeader* header) : CTask(proxy), m_header(header) {}

protected:
    void Deliver(ILayerHttp::IEvents* sink) override { sink->OnHttpHeader(m_header); }

private:
    ComPtr<IHttpHeader> m_header;
};

class CTask_OnHttpContentOver final : public CTask {
public:
    explicit CTask_OnHttpContentOver(CProxy* proxy) : CTask(proxy) {}

protected:
    void Deliver(ILayerHttp::IEvents* sink) override { sink->OnHttpContentOver(); }
};

void CProxy::OnHttpHeader(IHttpHeader* header)
{
    Raise([&](ILayerHttp::IEvents* s) { s->OnHttpHeader(header); },
          [&] { return new CTask_OnHttpHeader(this, header); });
}

void CProxy::OnHttpContentOver()
{
    Raise([&](ILayerHttp::IEvents* s) { s->OnHttpContentOver(); }, [&] { return new CTask_OnHttpContentOver(this); });
}

} // namespace LayerHttpMarshaller_Impl

void CreateLayerHttpMarshallerObject(REFIID iid, void** out)
{
    *out = nullptr;
    ComPtr<CImplLayerHttpMarshaller> marshaller(new CImplLayerHttpMarshaller);
    marshaller->QueryInterface(iid, out);
}

void CreateLayerHttpMarshaller(SYSUtils::IMarshaller** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerHttpMarshaller, CreateLayerHttpMarshallerObject, out);
}

} // namespace NETUtils
