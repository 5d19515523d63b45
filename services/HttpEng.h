// The HTTP engine of the shared web worker: every web-service request and download of the client runs
// through it. It keeps eleven pooled connections, each a stack of network layers under an HTTP request
// carrier, starts queued requests in arrival order within per-kind limits, reuses a connection for
// the next request to the same endpoint, follows the proxy of the "Conn" settings (asking for proxy
// credentials on a 407, falling back to direct connections when the proxy fails), retries a request
// once after a network failure and throttles large uploads while a call is in progress.
//
// Everything here runs on the shared worker, except the GUI-thread entry points named so.
#pragma once

#include "netutils/Http.h"
#include "netutils/HttpRequestCarrier.h"
#include "netutils/LayerQos.h"
#include "runtime/ComPtr.h"
#include "runtime/SettingsReg.h"
#include "runtime/Streams.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"
#include "runtime/UnknownGeneric.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"
#include "services/UIMarshal.h"

#include <list>
#include <string>
#include <vector>

// The interface id of the engine's own errors ("WEB Server", "Http request timeouter").
inline constexpr IID IID_HttpEngError = MakeGuid("6232CBB4-DDF8-480E-B791-B4AC32015FF5");

// The GUI-side sink of one operation's progress (not reference counted; owned by the requester).
class CNetProgress {
public:
    // `total` is 0xFFFFFFFF while unknown.
    virtual void OnProgress(DWORD done, DWORD total) = 0;

protected:
    ~CNetProgress() = default;
};

// Carries a progress report to the GUI thread.
class CTaskGui_Progress : public CTaskGui {
public:
    CTaskGui_Progress(DWORD done, DWORD total, CNetProgress* sink) : m_done(done), m_total(total), m_sink(sink) {}
    void Execute() override;

private:
    DWORD m_done;
    DWORD m_total;
    CNetProgress* m_sink;
};

// The progress side of a wrapped stream: counts the bytes that pass and reports them to the GUI thread
// at most once per pending report: when the worker next runs its schedules, or, under a continuous
// transfer, at the first progress more than 50 ms after the report was armed.
class CWrapStreamBase {
public:
    static constexpr DWORD kUnknown = 0xFFFFFFFF;
    static constexpr DWORD kReportInterval = 50;

    void OnProgress(DWORD n);
    void ReportProgress();
    // Posts the pending report now, if one is armed: called before an outcome is posted, so that the
    // GUI hears the last count before the result and never a count after it.
    void FlushProgress();
    void SetTotal(DWORD total) { m_total = total; }
    DWORD GetTotal() const { return m_total; }
    DWORD GetDone() const { return m_done; }
    // Whether the wrapped stream has been read to its end (its known size reached, or a read that
    // asked for bytes got none).
    bool IsReadToEnd() const { return m_readToEnd || (m_total != kUnknown && m_done >= m_total); }
    // The wrapper as a stream (no reference added).
    virtual SYSUtils::IStreamSeq* AsStream() = 0;
    virtual ULONG AddRefWrap() = 0;
    virtual ULONG ReleaseWrap() = 0;

protected:
    CWrapStreamBase(CUIMarshal* owner, CNetProgress* sink, SYSUtils::IStreamSeq* inner, DWORD total);
    virtual ~CWrapStreamBase();

    class CIdleIndicator final : public SYSUtils::IThreadCtx::IEvents {
    public:
        explicit CIdleIndicator(CWrapStreamBase* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        bool OnSchedule() override;

    private:
        CWrapStreamBase* const m_owner;
    };

    ComPtr<CUIMarshal> m_owner;
    CNetProgress* m_sink;
    DWORD m_total;
    DWORD m_done = 0;
    bool m_readToEnd = false;
    ComPtr<SYSUtils::IStreamSeq> m_inner;
    CIdleIndicator m_idle{this};
    ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> m_timer;
    DWORD m_armedTick = 0;
};

// With no sink, `use` is `stream` itself and there is no wrapper (null). Otherwise `use` is a new
// wrapper (random access when allowed and offered by the stream) whose base is returned with a
// reference the caller owns (ReleaseWrap).
CWrapStreamBase* CreateWrapperStream(SYSUtils::IStreamSeq* stream, CNetProgress* sink, CUIMarshal* owner,
                                     bool allowRandomAccess, ComPtr<SYSUtils::IStreamSeq>& use);

// An error object of the engine's own (the raise form the engine's callers see): interface id
// IID_HttpEngError, `code` as its HRESULT.
ComPtr<SYSUtils::IErrorInfoEx> MakeEngineError(DWORD code, const char16_t* source, const std::u16string& description);

// Whether an error is a network failure worth one retry: a system error (all-zero interface id) with
// HRESULT_FROM_WIN32 of 51-87, 121, 1200-1256, 9000-9999 or 10000-11999, or an error of the connect
// time-out layer, of the HTTP layer or of the request carrier (a connection lost before the response
// ended).
bool IsNetworkFailure(SYSUtils::IErrorInfoEx* error);

// Splits "scheme://host[:port]/path". http gives the default port 80 and https 443 (any case), another
// or no scheme 0; a port of 0 or one that does not parse means the default. False (nothing usable) when
// the host is empty or host or path hold a CR, LF, NUL, blank or other control character.
bool ParseHttpUrl(std::string_view url, std::string& host, WORD& port, WORD& defaultPort, std::string& path);
// "%s://%s%s%s%s": "https" when `schemePort` is 443, else "http"; ":port" unless the port is 0 or the
// scheme's default; "/" unless the path starts with one.
std::string BuildAbsoluteUrl(WORD schemePort, WORD port, const std::string& host, const std::string& path);

// Written on the worker only: requests go through the proxy of the "Conn" group.
bool GetUseWebProxy();

class CHttpEng : public CUnknownGeneric {
public:
    static constexpr GUID kMapKey = MakeGuid("E6C2AAC5-D2A3-4923-AEE7-73A3D7F3C7F7");
    static constexpr int kPoolerCount = 11;
    static constexpr DWORD kLargeBody = 20481;
    static constexpr int kMaxDownloads = 5;
    static constexpr int kMaxLargeUploads = 3;
    static constexpr DWORD kTrafficSendBudget = 160;
    static constexpr DWORD kConnectTimeout = 45000;
    // Settings of the "Conn" group this engine adds: the request inactivity time-out (ms) and the
    // accepted server-name pattern of TLS connections.
    static constexpr const WCHAR* kRequestTimeoutSetting = u"WebRequestTimeout";
    static constexpr DWORD kDefaultRequestTimeout = 120000;
    static constexpr const WCHAR* kTlsNamePatternSetting = u"TlsNamePattern";
    static constexpr const WCHAR* kDefaultTlsNamePattern = u"([a-zA-Z0-9-]+\\.)*velmo\\.com";

    struct Endpoint {
        std::string host;
        WORD port = 0;
        bool operator==(const Endpoint& o) const { return port == o.port && host == o.host; }
    };
    class CTask;
    class CPooler;

    // The worker's engine, made and stored in the worker's object map on the first call (no
    // reference added: the map keeps it).
    static CHttpEng* Get();

    void CheckState();
    // Finishes every queued or running request but those of kind 3.
    void AbortAll();
    void DropPoolers();
    void LoadSettings();
    void EnsureSettings();
    // Builds the pooler's layer stack and carrier for the endpoint (releasing any previous one).
    void CreatePoolerEx(CPooler& pooler, const Endpoint& endpoint);
    // Worker commands.
    void SetTrafficModeNow(bool mode);
    void Resume();

    // GUI thread: post the worker commands.
    static void SetTrafficMode(bool on);
    static void PostAbortAllWeb();

    const Endpoint& GetEndpoint(int selector) const;
    CPooler& Pooler(int index);
    bool GetTrafficMode() const { return m_trafficMode; }
    bool IsProxySuspended() const { return m_proxySuspended; }
    bool IsSettingsLoaded() const { return m_settingsLoaded; }
    size_t QueuedCount() const { return m_list.size(); }
    DWORD RequestTimeout() const { return m_requestTimeout; }
    // Diagnostics: retries after network failures since the engine was made.
    DWORD GetRetryCount() const { return m_retries; }

    CHttpEng();
    ~CHttpEng() override;

private:
    friend class CTask;
    friend class CPooler;
    void SetPoolerQos(CPooler& pooler, int kind);

    CPooler* m_poolers;
    std::list<CTask*> m_list;
    Endpoint m_endpoints[4];
    CSettingsReg::CConn m_conn{};
    bool m_trafficMode = false;
    bool m_proxySuspended = false;
    bool m_settingsLoaded = false;
    DWORD m_requestTimeout = kDefaultRequestTimeout;
    std::u16string m_tlsNamePattern;
    DWORD m_retries = 0;
    DWORD m_credentials = 0; // ProxyCredentialsGeneration() when the settings were loaded
    bool m_inCheck = false;
    bool m_checkAgain = false;
};

// One pooled connection: a layer stack under a request carrier, serving one task at a time.
class CHttpEng::CPooler {
public:
    CPooler();
    CPooler(const CPooler&) = delete;
    CPooler& operator=(const CPooler&) = delete;
    ~CPooler();

    // Releases the carrier and the stack (abandoning what runs on it).
    void ReleaseCarrier();
    void DropTimer();
    // (Re-)arms the request timer with the engine's inactivity time-out, or with `ms`.
    void ArmTimer(DWORD ms = INFINITE);

    NETUtils::IHttpRequestCarrier* GetCarrier() const { return m_carrier.Get(); }
    CTask* GetTask() const { return m_task; }
    const Endpoint& GetEndpoint() const { return m_endpoint; }
    DWORD GetQosBudget() const;

    // The events of the carrier and of the request timer, forwarded while the pooler lives.
    class CEvents;

private:
    friend class CHttpEng;
    friend class CTask;
    ComPtr<NETUtils::IHttpRequestCarrier> m_carrier;
    ComPtr<NETUtils::ILayerQos> m_qos;
    CTask* m_task = nullptr;
    int m_retry = 0;
    Endpoint m_endpoint;
    ComPtr<CEvents> m_events;
    ComPtr<SYSUtils::IThreadCtx::IScheduleTimer> m_timer;
    DWORD m_credentials = 0; // ProxyCredentialsGeneration() of the settings the stack was built with
    std::vector<ComPtr<IUnknown>> m_stack;

    void OnResponse(NETUtils::IHttpHeaderResponse* header, bool contentOver);
    void OnError(SYSUtils::IErrorInfoEx* error);
    // True when the timer was armed again (bytes moved meanwhile).
    bool OnTimer();
    DWORD RequestTimeout() const;
};

// A request of the engine. Lives in the worker's object map under its requester's key; released from
// there (NetUsage::Abort) it finishes without a report.
class CHttpEng::CTask : public CUnknownGeneric, public IWorkerCtxSoftAbort {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return CUnknownGeneric::AddRef(); }
    ULONG Release() override { return CUnknownGeneric::Release(); }
    // Kept on a soft abort once it runs on a connection that has taken its whole body (it waits for
    // the reply); one whose body is still going out is dropped.
    bool KeepOnSoftAbort() override { return m_pooler != nullptr && (!m_uploadWrap || m_uploadWrap->IsReadToEnd()); }

    // Queues the prepared request under the requester's key: selector 0 (and unknown values) WebApi,
    // 1 WebStats, 2 WebCdr, 3 WebGraph, 4 the task's own endpoint.
    void Start(const GUID& key, int selector);
    void InitiateRequest(const GUID& key);
    // Ends the request: unlinks it, frees its connection, reports it when its owner is alive.
    void Finish();
    // Starts the request on a connection outside the queue (a private connection).
    void StartPrivate(CPooler& pooler);

    virtual void StartOnPooler(CPooler& pooler) = 0;
    virtual void ReportCompletion() = 0;
    virtual void OnHeaderReceived(NETUtils::IHttpHeaderResponse* /*header*/) {}
    virtual void OnContentOver() = 0;
    virtual int GetKind() = 0;
    virtual void HandleRedirect(const std::string& /*location*/) {}

    void SetEndpoint(const Endpoint& endpoint) { m_endpoint = endpoint; }
    const Endpoint& GetEndpoint() const { return m_endpoint; }
    void SetOwner(CUIMarshal* owner) { m_owner = owner; }
    CUIMarshal* GetOwner() const { return m_owner.Get(); }
    NETUtils::IHttpHeaderRequest* GetRequest() const { return m_request.Get(); }
    SYSUtils::IErrorInfoEx* GetError() const { return m_error.Get(); }
    CPooler* GetPooler() const { return m_pooler; }
    bool IsLinked() const { return m_linked; }
    const GUID& GetKey() const { return m_key; }

protected:
    CTask();
    ~CTask() override;

    // Wraps the streams, binds task and pooler and hands the request to the pooler's carrier.
    void StartHelper(CPooler& pooler, SYSUtils::IStreamSeq* upload, SYSUtils::IStreamSeq* download,
                     CNetProgress* uploadSink, CNetProgress* downloadSink);
    void ReleaseOwner() { m_owner.Reset(); }

    Endpoint m_endpoint;
    ComPtr<CUIMarshal> m_owner;
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
    ComPtr<NETUtils::IHttpHeaderRequest> m_request;
    GUID m_key{};

private:
    friend class CHttpEng;
    friend class CPooler;
    void Unbind();
    void Unlink();
    // Unlinks the task and abandons its connection, which serves the next request.
    void LeaveEngine();
    void PrepareStart();
    void ReleaseWrappers();
    // The wrappers' pending progress reports go to the GUI thread ahead of the outcome.
    void FlushProgress();

    ComPtr<CHttpEng> m_engine;
    bool m_linked = false;
    std::list<CTask*>::iterator m_link;
    CPooler* m_pooler = nullptr;
    CWrapStreamBase* m_responseWrap = nullptr;
    CWrapStreamBase* m_uploadWrap = nullptr;
};

// Worker commands of the engine, posted without a requester.
class CTaskEx_SetTraficMode : public CTaskEx {
public:
    explicit CTaskEx_SetTraficMode(bool mode) : m_mode(mode) {}
    void Run(IUnknown* context) override;

private:
    bool m_mode;
};
class CTaskEx_AbortAllWeb : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};
class CTaskEx_ResumeWeb : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};
class CTaskEx_InvalidateSettingsWeb : public CTaskEx {
public:
    void Run(IUnknown* context) override;
};

// GUI thread: the proxy asked for credentials. Prompts (one prompt for any number of such reports
// while it is on screen); OK resumes the engine, cancel signs out. A report of a request sent before
// credentials were last entered prompts no more: the engine resumes and sends it with them.
class CTaskGui_OnWebProxyErr : public CTaskGui {
public:
    // `credentials`: ProxyCredentialsGeneration() when the refused request's connection was made.
    explicit CTaskGui_OnWebProxyErr(DWORD credentials) : m_credentials(credentials) {}
    void Execute() override;

private:
    DWORD m_credentials;
};

// Counts the proxy credentials entered in the prompt since the start.
DWORD ProxyCredentialsGeneration();

// GUI thread: shows the proxy credential prompt; true when credentials were entered (here or in a
// prompt already on screen).
bool DisplayUiProxyPass();
