// The HTTP proxy authentication layer: answers a proxy's demand for credentials (status 407) for
// whatever sends requests through it. It is an extended layer directly above an HTTP layer and
// offers the same ILayerHttp to its user, who sends requests and bodies as usual and hears only the
// final, non-407 responses. Meanwhile the layer keeps the request header and its body until the
// proxy accepts them, reads the "Proxy-Authenticate" challenges, picks a scheme, sets the
// "Proxy-Authorization" field and sends the request again, on the same connection or, when the proxy
// closed it, on a new one.
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/AuthScheme.h"
#include "netutils/LayerHttp.h"
#include "netutils/LayerHttpMarshaller.h"
#include "netutils/Layers.h"
#include "runtime/ObjBase.h"

namespace NETUtils {

struct ILayerHttpProxyAuth : ILayerHttp {
    static constexpr IID kIID = MakeGuid("3F897645-D1A5-411A-B0C7-D9FD89A8197D");

    // The HTTP layer below (under the stack lock); the getter adds no reference.
    virtual void SetHttpLayer(ILayerHttp* layer) = 0;
    virtual ILayerHttp* GetHttpLayer() = 0;
    // The configured chain of schemes, tried before those the proxy offers (linked by GetNext).
    virtual void SetAuthScheme(IAuthScheme* scheme) = 0;
    virtual IAuthScheme* GetAuthScheme() = 0;
    // The credentials; a text without holder is copied.
    virtual void SetUser(const SYSUtils::WStrRef& user) = 0;
    virtual void GetUser(SYSUtils::WStrRef& out) = 0;
    virtual void SetPassword(const SYSUtils::WStrRef& password) = 0;
    virtual void GetPassword(SYSUtils::WStrRef& out) = 0;
    virtual void SetDomain(const SYSUtils::WStrRef& domain) = 0;
    virtual void GetDomain(SYSUtils::WStrRef& out) = 0;
};

// Context number of the access-denied error.
inline constexpr DWORD kProxyAuthDenied = 407;

class CImplLayerHttpProxyAuth final : public CImplObj<ILayerHttpProxyAuth, ILayerEx> {
public:
    // Largest portion of the recorded body handed to the tunnel at once when a request is sent again.
    static constexpr DWORD kReplayPortion = 4096;

    enum State : LONG {
        STATE_WAITING = 0,      // waiting for the verdict on the pending request
        STATE_PASSED = 1,       // the last response was not 407: everything flows to the user
        STATE_RECONNECTING = 2, // after a 407 that closed the connection
    };

    void* FindInterface(REFIID iid) override;

    // ILayerHttp
    void SetEvents(ILayerHttp::IEvents* events) override;
    ILayerHttp::IEvents* GetEvents() override { return m_events.Get(); }
    void SendHeader(IHttpHeader* header) override;

    // ILayerHttpProxyAuth
    void SetHttpLayer(ILayerHttp* layer) override;
    ILayerHttp* GetHttpLayer() override { return m_http.Get(); }
    void SetAuthScheme(IAuthScheme* scheme) override;
    IAuthScheme* GetAuthScheme() override { return m_configured.Get(); }
    void SetUser(const SYSUtils::WStrRef& user) override;
    void GetUser(SYSUtils::WStrRef& out) override;
    void SetPassword(const SYSUtils::WStrRef& password) override;
    void GetPassword(SYSUtils::WStrRef& out) override;
    void SetDomain(const SYSUtils::WStrRef& domain) override;
    void GetDomain(SYSUtils::WStrRef& out) override;

    // ILayerEx
    void Close() override;
    void Connect() override;
    void ShutdownReceive() override;
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerEx::IEvents* events) override;
    void OnLowerState(DWORD state) override;
    void OnLowerData(const SYSUtils::BufferRef* data) override;
    void OnLowerError(SYSUtils::IErrorInfoEx* error) override;

    LONG GetStateValue() const { return m_state; }

private:
    ~CImplLayerHttpProxyAuth() override;

    // The HTTP layer's events, reached through the marshaller on the stack processor.
    class CEvents final : public SYSUtils::CImplEmbedded<ILayerHttp::IEvents> {
    public:
        explicit CEvents(CImplLayerHttpProxyAuth* owner) : m_owner(owner) {}
        void OnHttpHeader(IHttpHeader* header) override;
        void OnHttpContentOver() override;

    private:
        CImplLayerHttpProxyAuth* const m_owner;
    };

    void OnHttpHeader(IHttpHeader* header);
    void OnHttpContentOver();
    // A failure inside an event of the HTTP layer: the layer closes and the stack hears the error.
    void Fail();
    // Handles a 407; true when the request must go out on a new connection.
    bool HandleChallenge(IHttpHeaderResponse* response);
    // Looks for the current scheme's challenge (creating a scheme from the proxy's offer when there
    // is none); true when found, with the text after the scheme name in `challenge`.
    bool FindChallenge(IHttpHeader* response, std::string& challenge);
    // Sets "Proxy-Authorization" from the current scheme's answer to `challenge` and sends the
    // pending request again with its recorded body.
    void BuildAuthorization(const std::string& challenge);
    [[noreturn]] void RaiseAccessDenied();
    void Unbind();
    SYSUtils::ITaskProcessorSerial* ContextProcessor();

    ComPtr<ITunnel> m_lower;
    ComPtr<ILayerEx::IEvents> m_context;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
    ComPtr<IHttpHeader> m_pending;
    ComPtr<SYSUtils::IStreamBufList> m_body;
    bool m_recording = false;
    ComPtr<ILayerHttp> m_http;
    ComPtr<ILayerHttp::IEvents> m_events;
    LONG m_state = STATE_WAITING;
    ComPtr<IAuthScheme> m_configured;
    ComPtr<IAuthScheme> m_current;
    bool m_schemeDone = false;
    SYSUtils::WStrRef m_user;
    SYSUtils::WStrRef m_password;
    SYSUtils::WStrRef m_domain;
    CEvents m_eventsSink{this};
    ComPtr<CImplLayerHttpMarshaller> m_marshaller;
};

// Creation routine of the layer's class-factory record (answers ILayerHttpProxyAuth, ILayerHttp,
// ILayerEx, ILayerBase).
void CreateLayerHttpProxyAuthObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerHttpProxyAuth(ILayerHttpProxyAuth** out);

} // namespace NETUtils
