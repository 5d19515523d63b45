#include "netutils/LayerXmppMarshaller.h"

namespace NETUtils {

namespace LayerXmppMarshaller_Impl {

// Keeps the element and the answer the event started with; the sink answers into this copy.
class CTask_OnXmppRcv final : public CTask {
public:
    CTask_OnXmppRcv(CProxy* proxy, IXmlElement* element, int result)
        : CTask(proxy), m_element(element), m_result(result)
    {
    }

protected:
    void Deliver(ILayerXmpp::IEvents* sink) override { sink->OnXmppRcv(m_element, &m_result); }

private:
    ComPtr<IXmlElement> m_element;
    int m_result;
};

void CProxy::OnXmppRcv(IXmlElement* element, int* result)
{
    Raise([&](ILayerXmpp::IEvents* s) { s->OnXmppRcv(element, result); },
          [&] { return new CTask_OnXmppRcv(this, element, result ? *result : 0); });
}

} // namespace LayerXmppMarshaller_Impl

void CreateLayerXmppMarshaller(SYSUtils::IMarshaller** out)
{
    if (SYSUtils::IMarshaller* old = *out) {
        *out = nullptr;
        old->Release();
    }
    NetUtilsInitialize();
    ComPtr<CImplLayerXmppMarshaller> marshaller(new CImplLayerXmppMarshaller);
    marshaller->QueryInterface(SYSUtils::IMarshaller::kIID, reinterpret_cast<void**>(out));
    if (!*out)
        SYSUtils::RaiseError(E_NOINTERFACE, &SYSUtils::IMarshaller::kIID);
}

} // namespace NETUtils
