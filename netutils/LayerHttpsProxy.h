// The HTTPS proxy layer: a simple layer that opens a tunnel through an HTTP proxy with the CONNECT
// method, so that TLS can run end to end through the proxy. It sends its CONNECT request through the
// HTTP (proxy authentication) layer below it in the same stack and hears the proxy's reply as that
// layer's events; after a 2xx reply it reports the connection open and passes bytes through
// unchanged in both directions.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/LayerHttp.h"
#include "netutils/LayerHttpMarshaller.h"
#include "netutils/Layers.h"
#include "runtime/ObjBase.h"

namespace NETUtils {

struct ILayerHttpsProxy : ILayerSimple {
    static constexpr IID kIID = MakeGuid("65BE8811-6FA8-4ED5-BA8D-150805F9089E");

    // The layer the CONNECT exchange runs through (under the chain's lock); the getter adds no
    // reference.
    virtual void SetHttpLayer(ILayerHttp* layer) = 0;
    virtual ILayerHttp* GetHttpLayer() = 0;
    // The host to reach through the proxy (under the chain's lock; the getter shares the holder).
    virtual void SetTargetHost(const SYSUtils::AStrRef& host) = 0;
    virtual void GetTargetHost(SYSUtils::AStrRef& out) = 0;
    // Its port (default 443).
    virtual void SetTargetPort(WORD port) = 0;
    virtual WORD GetTargetPort() = 0;
};

class CImplLayerHttpsProxy final : public CImplObj<ILayerHttpsProxy> {
public:
    static constexpr WORD kDefaultPort = 443;
    // Longest description of a refused CONNECT, in characters with the terminator.
    static constexpr DWORD kDescriptionLimit = 256;

    void* FindInterface(REFIID iid) override;

    // ILayerSimple
    void Reset() override;
    void Start() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerSimple::IEvents* events) override;
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef* data) override;

    // ILayerHttpsProxy
    void SetHttpLayer(ILayerHttp* layer) override;
    ILayerHttp* GetHttpLayer() override { return m_http.Get(); }
    void SetTargetHost(const SYSUtils::AStrRef& host) override;
    void GetTargetHost(SYSUtils::AStrRef& out) override;
    void SetTargetPort(WORD port) override { m_port = port; }
    WORD GetTargetPort() override { return m_port; }

private:
    ~CImplLayerHttpsProxy() override;

    // The HTTP layer's events (not counted).
    class CEvents final : public SYSUtils::CImplEmbedded<ILayerHttp::IEvents> {
    public:
        explicit CEvents(CImplLayerHttpsProxy* owner) : m_owner(owner) {}
        void OnHttpHeader(IHttpHeader* header) override;
        void OnHttpContentOver() override;

    private:
        CImplLayerHttpsProxy* const m_owner;
    };

    void OnHttpHeader(IHttpHeader* header);
    // The exception being handled becomes the chain's error (the events may run as queued tasks).
    void Fail();
    SYSUtils::ITaskProcessorSerial* ChainProcessor();

    ComPtr<ILayerSimple::IEvents> m_events;
    ComPtr<ITunnel> m_lower;
    ComPtr<ILayerHttp> m_http;
    CEvents m_httpEvents{this};
    ComPtr<CImplLayerHttpMarshaller> m_marshaller;
    SYSUtils::AStrRef m_host;
    WORD m_port = kDefaultPort;
};

// Creation routine of the layer's class-factory record (answers ILayerHttpsProxy, ILayerSimple,
// ILayerBase).
void CreateLayerHttpsProxyObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerHttpsProxy(ILayerHttpsProxy** out);

} // namespace NETUtils
