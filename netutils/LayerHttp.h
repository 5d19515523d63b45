// The HTTP layer: turns a byte tunnel into an HTTP connection. It is a simple layer for the tunnel
// chainer and at the same time offers ILayerHttp to its user: headers go out with SendHeader, bodies
// as ordinary tunnel data; received headers are reported through ILayerHttp::IEvents, body bytes go
// up the stack as tunnel data, followed by an end-of-content event. Messages follow each other on
// one connection; the layer neither opens, closes nor keeps alive connections, does not pipeline and
// adds no header fields.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/Http.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"

namespace NETUtils {

struct ILayerHttp : IUnknown {
    static constexpr IID kIID = MakeGuid("78AB069E-9EA6-47A5-BF06-A960A8856D02");

    struct IEvents : IUnknown {
        static constexpr IID kIID = MakeGuid("887822AC-63A6-4877-8BDE-B4757A7720A4");
        // A complete header arrived; the layer keeps no reference to it after the call.
        virtual void OnHttpHeader(IHttpHeader* header) = 0;
        // The body of the current message is complete.
        virtual void OnHttpContentOver() = 0;
    };

    // Replaces the events (under the stack lock).
    virtual void SetEvents(IEvents* events) = 0;
    // The events, no reference added.
    virtual IEvents* GetEvents() = 0;
    // Writes the header onto the lower tunnel; the body follows as tunnel data.
    virtual void SendHeader(IHttpHeader* header) = 0;
};

class CImplLayerHttp final : public CImplObj<ILayerHttp, ILayerSimple> {
public:
    CImplLayerHttp();

    void* FindInterface(REFIID iid) override;

    // ILayerHttp
    void SetEvents(ILayerHttp::IEvents* events) override;
    ILayerHttp::IEvents* GetEvents() override { return m_events.Get(); }
    void SendHeader(IHttpHeader* header) override;

    // ILayerSimple
    void Reset() override;
    void Start() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerSimple::IEvents* events) override;
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef* data) override;

private:
    ~CImplLayerHttp() override;

    // Hands out what the reader can make of its bytes: headers, body slices, ends of content.
    void ParseReceived();
    // Makes sure bytes the reader keeps for the next buffer stay valid after the call.
    void KeepUnparsedRest();

    ComPtr<ILayerSimple::IEvents> m_context;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    ComPtr<ILayerHttp::IEvents> m_events;
    ComPtr<ITunnel> m_lower;
    CImplHttpReader m_reader;
    CImplHttpWriter m_writer;
    // Moves on at every reset of the reader, so that a parse loop notices a reset made by an event.
    DWORD m_generation = 0;
};

// Creation routine of the layer's class-factory record (answers ILayerHttp, ILayerSimple, ILayerBase).
void CreateLayerHttpObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerHttp(ILayerHttp** out);

// The network library's texts of the HTTP proxy layers, by string-table id: 5009 "Https Proxy Tunnel",
// 5010 "Proxy Server Error. Code=%d, Description=", 5011 "Proxy Access Denied". Raises when missing.
SYSUtils::WStrRef LoadNetResText(UINT id);

} // namespace NETUtils
