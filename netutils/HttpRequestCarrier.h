// The HTTP request carrier: runs whole HTTP requests over one layer stack, one at a time. It connects
// the stack's tunnel when a request waits, sends the header with its framing field and the body,
// streams the response body into the caller's stream, reports the response header and the end of
// the exchange, and then closes the connection or, when the next request is issued from within the
// completion report, reuses it.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/LayerHttp.h"
#include "netutils/Marshallers.h"
#include "netutils/Tunnel.h"
#include "runtime/IServer.h"

#include <atomic>

namespace NETUtils {

struct IHttpRequestCarrier : SYSUtils::IServer {
    static constexpr IID kIID = MakeGuid("2CE4AF20-FF04-43D8-8627-676A9FE527FE");

    struct IEvents : SYSUtils::IServer::IEvents {
        static constexpr IID kIID = MakeGuid("4ACD3D6B-7DD3-48F3-BD77-DC906D8CD216");
        // (OnError: the request failed; the connection is already closed.)
        // With complete = false when the final response header arrived; with true when the exchange
        // is complete and the body has been written to the response sink.
        virtual void OnHttpResponse(IHttpHeaderResponse* response, bool complete) = 0;
    };

    // The top of the layer stack (under the lock); the getter adds no reference.
    virtual void SetTunnel(ITunnel* tunnel) = 0;
    virtual ITunnel* GetTunnel() = 0;
    // The stack's HTTP layer (or proxy authentication layer); the getter adds no reference.
    virtual void SetHttpLayer(ILayerHttp* layer) = 0;
    virtual ILayerHttp* GetHttpLayer() = 0;
    // The first field of a chain of fields added to every request; the getter adds no reference.
    virtual void SetExtraFields(IHttpHeader::IField* first) = 0;
    virtual IHttpHeader::IField* GetExtraFields() = 0;
    // Abandons the request in progress and closes the connection; errors are swallowed.
    virtual void Abort() = 0;
    // Starts a request: the header (changed in place: give it to one Request only), the body (null:
    // none) and the stream that receives the response body (null: dropped). Failures are reported
    // through the events, not raised.
    virtual void Request(IHttpHeader* header, SYSUtils::IStreamSeq* body, SYSUtils::IStreamSeq* sink) = 0;
};

class CImplHttpRequestCarrier final : public CImplObj<IHttpRequestCarrier> {
public:
    // Body bytes read and handed to the tunnel at once.
    static constexpr DWORD kBodyPortion = 4096;
    // Body length when the body stream cannot tell its size.
    static constexpr DWORD kLengthUnknown = 0xFFFFFFFF;

    enum State : LONG {
        STATE_IDLE = 0,       // no connection
        STATE_CONNECTING = 1, // a request waits for the connection
        STATE_CONNECTED = 2,  // request sent, response awaited
        STATE_CLOSING = 3,    // sending shut down, waiting for the peer to close
    };

    CImplHttpRequestCarrier();

    void* FindInterface(REFIID iid) override;

    // IEventsNotifier, IServer
    void SetEvents(IUnknown* events) override;
    IUnknown* GetEvents() override { return m_events.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* processor) override { m_processor = processor; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }

    // IHttpRequestCarrier
    void SetTunnel(ITunnel* tunnel) override;
    ITunnel* GetTunnel() override { return m_tunnel.Get(); }
    void SetHttpLayer(ILayerHttp* layer) override;
    ILayerHttp* GetHttpLayer() override { return m_http.Get(); }
    void SetExtraFields(IHttpHeader::IField* first) override;
    IHttpHeader::IField* GetExtraFields() override { return m_extraFields.Get(); }
    void Abort() override;
    void Request(IHttpHeader* header, SYSUtils::IStreamSeq* body, SYSUtils::IStreamSeq* sink) override;

    LONG GetStateValue() const { return m_state; }

private:
    ~CImplHttpRequestCarrier() override;

    // The tunnel's and the HTTP layer's events, each arriving as a queued task on the processor. The
    // face is an object of its own, held by the marshallers' proxies and by the task that delivers an
    // event: a user who lets the carrier go from within a report ends the carrier inside that
    // delivery, and the task still holds the face afterwards. The face reaches the carrier until the
    // carrier goes; each delivery holds the carrier while it runs.
    class CEvents final : public SYSUtils::CImplUncounted<ITunnel::IEvents, ILayerHttp::IEvents> {
    public:
        explicit CEvents(CImplHttpRequestCarrier* owner) : m_owner(owner) {}
        void* FindInterface(REFIID iid) override;
        void OnError(SYSUtils::IErrorInfoEx* error) override;
        void OnTunnelState(DWORD state) override;
        void OnTunnelDataIn(const SYSUtils::BufferRef* data) override;
        void OnHttpHeader(IHttpHeader* header) override;
        void OnHttpContentOver() override;
        // The carrier goes; no event is delivered any more (its proxies are detached before).
        void Orphan() { m_owner.store(nullptr, std::memory_order_release); }

    private:
        template <class Fn>
        void Dispatch(Fn&& fn);
        std::atomic<CImplHttpRequestCarrier*> m_owner;
    };

    // Runs an event or a start under a guard: what it raises becomes the failure of the request.
    template <class Fn>
    void Guarded(Fn&& fn);

    void OnTunnelState(DWORD state);
    void OnTunnelDataIn(const SYSUtils::BufferRef* data);
    void OnHttpHeader(IHttpHeader* header);
    void OnHttpContentOver();

    void StartRequest(IHttpHeader* header, SYSUtils::IStreamSeq* body, SYSUtils::IStreamSeq* sink);
    // Moves the connection on after a change.
    void Advance();
    void SendRequest();
    void SendBody();
    // The response ended: report it and drop the request.
    void Complete();
    // The request failed with `error` (null: without an error object).
    void Failure(SYSUtils::IErrorInfoEx* error);
    // E_FAIL with the carrier's ID as the failure.
    void FailHere();
    // An event that belongs to no exchange: the connection is dropped.
    void ResetConnection();
    void DropRequest();
    void Bind();
    void Unbind();
    void CloseTunnel();

    ComPtr<IHttpHeader> m_request;
    ComPtr<IHttpHeaderResponse> m_response;
    ComPtr<SYSUtils::IStreamSeq> m_sink;
    ComPtr<SYSUtils::IStreamSeq> m_body;
    DWORD m_bodyLength = 0;
    DWORD m_bytesSent = 0;
    // The body stream has ended and the sending direction is shut.
    bool m_bodyEnded = false;
    ComPtr<IHttpRequestCarrier::IEvents> m_events;
    LONG m_state = STATE_IDLE;
    ComPtr<CEvents> m_eventsSink{new CEvents(this)};
    ComPtr<SYSUtils::IMarshaller> m_tunnelMarshaller;
    ComPtr<SYSUtils::IMarshaller> m_httpMarshaller;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    ComPtr<ITunnel> m_tunnel;
    ComPtr<ILayerHttp> m_http;
    ComPtr<IHttpHeader::IField> m_extraFields;
};

// Creation routine of the carrier's class-factory record (answers IHttpRequestCarrier, IServer,
// IEventsNotifier).
void CreateHttpRequestCarrierObject(REFIID iid, void** out);
// A new carrier through its record; `out` is released first.
void CreateHttpRequestCarrier(IHttpRequestCarrier** out);

} // namespace NETUtils
