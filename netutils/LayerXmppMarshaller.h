// The XMPP layer's event marshaller: makes the events of an XMPP stream layer (ILayerXmpp::IEvents)
// reach their sink on the sink's serial processor. Delivered inline, the sink's answer goes back to
// the layer; delivered as a queued task, the sink answers into the task's own copy and the layer sees
// "nothing to do".
#pragma once

#include "netutils/LayerXmpp.h"
#include "netutils/Marshallers.h"

namespace NETUtils {

namespace LayerXmppMarshaller_Impl {

class CProxy final : public CEventProxy<ILayerXmpp::IEvents> {
public:
    using CEventProxy::CEventProxy;

    void OnXmppRcv(IXmlElement* element, int* result) override;
};

using CTask = CEventTask<CProxy>;

} // namespace LayerXmppMarshaller_Impl

class CImplLayerXmppMarshaller final : public CEventMarshaller<LayerXmppMarshaller_Impl::CProxy> {
};

// A new XMPP-layer marshaller (made directly: its class-factory record has no creation routine);
// `out` is released first and gets one reference.
void CreateLayerXmppMarshaller(SYSUtils::IMarshaller** out);

} // namespace NETUtils
