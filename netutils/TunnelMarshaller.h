// The tunnel event marshaller: makes a tunnel's events (ITunnel::IEvents) reach their sink on the
// sink's serial processor, inline when nothing is pending there, else as queued tasks that keep
// their own copy of each event's arguments.
#pragma once

#include "netutils/Marshallers.h"
#include "netutils/Tunnel.h"

namespace NETUtils {

namespace TunnelMarshaller_Impl {

class CProxy final : public CEventProxy<ITunnel::IEvents, SYSUtils::IServer::IEvents> {
public:
    using CEventProxy::CEventProxy;

    void OnError(SYSUtils::IErrorInfoEx* error) override;
    void OnTunnelState(DWORD state) override;
    void OnTunnelDataIn(const SYSUtils::BufferRef* data) override;
};

using CTask = CEventTask<CProxy>;

} // namespace TunnelMarshaller_Impl

class CImplTunnelMarshaller final : public CEventMarshaller<TunnelMarshaller_Impl::CProxy> {
};

// Creation routine of the tunnel marshaller's class-factory record (answers IMarshaller).
void CreateTunnelMarshallerObject(REFIID iid, void** out);
// A new tunnel marshaller through its record; `out` is released first and gets one reference.
void CreateTunnelMarshaller(SYSUtils::IMarshaller** out);

// Copies `src` into `dst` so that the bytes outlive the caller: a block with a holder is shared;
// one with bytes but no holder is copied into a new runtime buffer.
void TakeBlock(const SYSUtils::BufferRef& src, SYSUtils::BufferRef& dst);

} // namespace NETUtils
