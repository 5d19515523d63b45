// The HTTP layer's event marshaller: makes the events of an HTTP layer (ILayerHttp::IEvents) reach
// their sink on the sink's serial processor, inline when nothing is pending there, else as queued
// tasks that keep their own reference to the header.
#pragma once

#include "netutils/LayerHttp.h"
#include "netutils/Marshallers.h"

namespace NETUtils {

namespace LayerHttpMarshaller_Impl {

class CProxy final : public CEventProxy<ILayerHttp::IEvents> {
public:
    using CEventProxy::CEventProxy;

    void OnHttpHeader(IHttpHeader* header) override;
    void OnHttpContentOver() override;
};

using CTask = CEventTask<CProxy>;

} // namespace LayerHttpMarshaller_Impl

class CImplLayerHttpMarshaller final : public CEventMarshaller<LayerHttpMarshaller_Impl::CProxy> {
};

// Creation routine of the marshaller's class-factory record (answers IMarshaller).
void CreateLayerHttpMarshallerObject(REFIID iid, void** out);
// A new HTTP-layer marshaller through its record; `out` is released first and gets one reference.
void CreateLayerHttpMarshaller(SYSUtils::IMarshaller** out);

} // namespace NETUtils
