#include "services/HttpEng.h"

#include "netutils/LayerHttp.h"
#include "netutils/LayerHttpProxyAuth.h"
#include "netutils/LayerHttpsProxy.h"
#include "netutils/LayerTimeout.h"
#include "netutils/LayerTls.h"
#include "netutils/TunnelChainer.h"
#include "netutils/TunnelSockStream.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtilsException.h"
#include "runtime/TaskGeneric.h"
#include "services/Activity.h"
#include "services/Dialogs.h"
#include "services/GuiTaskQueue.h"
#include "services/MainDlg.h"
#include "services/WorkerRuntime.h"

#include <atomic>
#include <cstring>

using namespace NETUtils;
using SYSUtils::IErrorInfoEx;
using SYSUtils::IStreamSeq;

namespace {

// Written and read on the worker; atomic so that a reader elsewhere sees a whole value.
std::atomic<bool> g_useWebProxy{false};

// A carrier must not go while one of its own events is being delivered (the delivery still holds
// its sink): stacks dropped from inside a connection's event wait here until a later worker step.
thread_local int t_eventDepth = 0;
thread_local std::vector<ComPtr<IUnknown>> t_dropped;
thread_local bool t_sweepPosted = false;

class CTaskEx_SweepDropped : public CTaskEx {
public:
    void Run(IUnknown*) override
    {
        t_sweepPosted = false;
        t_dropped.clear();
    }
};

struct EventScope {
    EventScope() { ++t_eventDepth; }
    ~EventScope() { --t_eventDepth; }
};

SYSUtils::IThreadCtx* WorkerCtx()
{
    WorkerRuntime* rt = WorkerRuntime::Instance();
    return rt ? rt->ThreadCtx() : nullptr;
}

// Disarms a timer schedule, detaches its events and lets it go.
void DropSchedule(ComPtr<SYSUtils::IThreadCtx::IScheduleTimer>& timer)
{
    if (timer) {
        timer->Set(INFINITE);
        timer->SetEvents(nullptr);
        timer.Reset();
    }
}

SYSUtils::AStrRef A(std::string_view text) { return SYSUtils::AStr(text); }
SYSUtils::WStrRef W(std::u16string_view text) { return SYSUtils::WStr(text); }


std::u16string Description(IErrorInfoEx* error)
{
    SYSUtils::WStrRef d;
    if (error)
        error->GetDescription(d);
    return std::u16string(d.View());
}

bool HasBadUrlChar(std::string_view text)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return true;
    return false;
}

// The request header copied for one send: the carrier changes the header it sends.
ComPtr<IHttpHeaderRequest> CopyRequest(IHttpHeaderRequest* from)
{
    ComPtr<IHttpHeaderRequest> to;
    CreateHttpHeaderRequestObject(IHttpHeaderRequest::kIID, to.OutVoid());
    if (!to)
        SYSUtils::RaiseError(E_OUTOFMEMORY, &IHttpHeaderRequest::kIID);
    SYSUtils::AStrRef text;
    from->GetMethod(text);
    to->SetMethod(text);
    from->GetUri(text);
    to->SetUri(text);
    from->GetVersion(text);
    if (text.Length())
        to->SetVersion(text);
    for (IHttpHeader::IField* f = from->GetFirstField(); f; f = f->GetNext()) {
        SYSUtils::AStrRef name, value;
        f->GetName(name);
        f->GetValue(value);
        AppendHttpField(to, name, value);
    }
    return to;
}

// Sets the field `name` (any case) of a request, adding it when missing.
void SetField(IHttpHeader* header, const char* name, std::string_view value)
{
    if (IHttpHeader::IField* f = FindObjectByNameA(header->GetFirstField(), name))
        f->SetValue(A(value));
    else
        AppendHttpField(header, A(name), A(value));
}

} // namespace

ComPtr<IErrorInfoEx> MakeEngineError(DWORD code, const char16_t* source, const std::u16string& description)
{
    ComPtr<IErrorInfoEx> out;
    try {
        const SYSUtils::WStrRef s = W(source), d = W(description);
        SYSUtils::RaiseError(E_FAIL, &IID_HttpEngError, code, &s, &d);
    } catch (...) {
        out.Attach(ErrorInfoFromCurrentException());
    }
    return out;
}

bool GetUseWebProxy() { return g_useWebProxy.load(std::memory_order_relaxed); }

// ---- progress wrappers ---------------------------------------------------------------------------------

void CTaskGui_Progress::Execute()
{
    if (m_sink)
        m_sink->OnProgress(m_done, m_total);
}

CWrapStreamBase::CWrapStreamBase(CUIMarshal* owner, CNetProgress* sink, IStreamSeq* inner, DWORD total)
    : m_owner(owner), m_sink(sink), m_total(total), m_inner(inner)
{
}

CWrapStreamBase::~CWrapStreamBase() { DropSchedule(m_timer); }

HRESULT CWrapStreamBase::CIdleIndicator::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IUnknown::kIID || iid == SYSUtils::IThreadCtx::IEvents::kIID) {
        *out = static_cast<SYSUtils::IThreadCtx::IEvents*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

bool CWrapStreamBase::CIdleIndicator::OnSchedule()
{
    m_owner->ReportProgress();
    return false;
}

void CWrapStreamBase::OnProgress(DWORD n)
{
    CActivity activity(WorkerCtx(), "WrapStreamBase::OnProgress");
    m_done += n;
    if (m_timer) {
        if (static_cast<DWORD>(GetTickCount() - m_armedTick) > kReportInterval)
            ReportProgress();
        return;
    }
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    if (!ctx)
        return;
    ctx->CreateScheduleTimer(&m_timer);
    m_timer->SetEvents(&m_idle);
    m_timer->Set(0);
    m_armedTick = GetTickCount();
}

void CWrapStreamBase::ReportProgress()
{
    CActivity activity(WorkerCtx(), "WrapStreamBase::ReportProgress");
    DropSchedule(m_timer);
    if (m_owner && m_owner->IsAlive()) {
        ComPtr<CTaskGui> task(new CTaskGui_Progress(m_done, m_total, m_sink));
        m_owner->PostGuiTask(task);
    }
}

void CWrapStreamBase::FlushProgress()
{
    if (m_timer)
        ReportProgress();
}

namespace {

// A wrapper passes every write and read through and counts what moved.
template <class Face>
class CWrapStream : public SYSUtils::CImplUncounted<Face>, public CWrapStreamBase {
public:
    CWrapStream(CUIMarshal* owner, CNetProgress* sink, IStreamSeq* inner, DWORD total)
        : CWrapStreamBase(owner, sink, inner, total)
    {
    }
    void Write(const void* data, DWORD length) override
    {
        m_inner->Write(data, length);
        if (length)
            OnProgress(length);
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        const DWORD n = m_inner->Read(buffer, length);
        if (n)
            OnProgress(n);
        else if (length)
            m_readToEnd = true;
        return n;
    }
    IStreamSeq* AsStream() override { return this; }
    ULONG AddRefWrap() override { return this->AddRef(); }
    ULONG ReleaseWrap() override { return this->Release(); }
};

using CWrapStreamSeq = CWrapStream<IStreamSeq>;

class CWrapStreamRandomAccess final : public CWrapStream<SYSUtils::IStreamRandomAccess> {
public:
    CWrapStreamRandomAccess(CUIMarshal* owner, CNetProgress* sink, SYSUtils::IStreamRandomAccess* inner)
        : CWrapStream(owner, sink, inner, inner->GetSize()), m_random(inner)
    {
    }
    void* FindInterface(REFIID iid) override
    {
        return SYSUtils::FindIn<SYSUtils::IStreamRandomAccess, IStreamSeq>(
            static_cast<SYSUtils::IStreamRandomAccess*>(this), iid);
    }
    DWORD GetSize() override { return m_random->GetSize(); }
    void ReadAt(void* buffer, DWORD length, DWORD offset) override { m_random->ReadAt(buffer, length, offset); }

private:
    SYSUtils::IStreamRandomAccess* m_random; // held by the base
};

} // namespace

CWrapStreamBase* CreateWrapperStream(IStreamSeq* stream, CNetProgress* sink, CUIMarshal* owner,
                                     bool allowRandomAccess, ComPtr<IStreamSeq>& use)
{
    use = stream;
    if (!sink || !stream)
        return nullptr;
    CActivity activity(WorkerCtx(), "Creating Wrapper Stream");
    CWrapStreamBase* wrap = nullptr;
    ComPtr<SYSUtils::IStreamRandomAccess> random;
    if (allowRandomAccess)
        stream->QueryInterface(SYSUtils::IStreamRandomAccess::kIID, random.OutVoid());
    if (random)
        wrap = new CWrapStreamRandomAccess(owner, sink, random);
    else
        wrap = new CWrapStreamSeq(owner, sink, stream, CWrapStreamBase::kUnknown);
    wrap->AddRefWrap();
    use = wrap->AsStream();
    return wrap;
}

// ---- helpers --------------------------------------------------------------------------------------------

bool IsNetworkFailure(IErrorInfoEx* error)
{
    if (!error)
        return false;
    GUID iid{};
    error->GetGUID(iid);
    if (iid == GUID_NULL) {
        const auto hr = static_cast<uint32_t>(error->GetHResult());
        if ((hr & 0xFFFF0000u) != 0x80070000u)
            return false;
        const uint32_t code = hr & 0xFFFF;
        return (code >= 51 && code <= 87) || code == 121 || (code >= 1200 && code <= 1256) ||
               (code >= 9000 && code <= 9999) || (code >= 10000 && code <= 11999);
    }
    // The request carrier reports a connection lost before the response ended under its own id
    // (where the HTTP layer's error would otherwise come): the same network failure.
    return iid == ILayerTimeout::kIID || iid == ILayerHttp::kIID || iid == IHttpRequestCarrier::kIID;
}

bool ParseHttpUrl(std::string_view url, std::string& host, WORD& port, WORD& defaultPort, std::string& path)
{
    host.clear();
    path.clear();
    port = defaultPort = 0;
    std::string_view rest = url;
    const size_t sep = rest.find("://");
    if (sep != std::string_view::npos) {
        std::string scheme(rest.substr(0, sep));
        for (char& c : scheme)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (scheme == "http")
            defaultPort = 80;
        else if (scheme == "https")
            defaultPort = 443;
        rest = rest.substr(sep + 3);
    }
    const size_t slash = rest.find('/');
    std::string_view hostPart = rest.substr(0, slash);
    if (slash != std::string_view::npos)
        path.assign(rest.substr(slash));
    const size_t colon = hostPart.find(':');
    if (colon != std::string_view::npos) {
        unsigned long value = 0;
        bool ok = colon + 1 < hostPart.size();
        for (char c : hostPart.substr(colon + 1)) {
            if (c < '0' || c > '9' || value > 65535) {
                ok = false;
                break;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (ok && value > 0 && value <= 65535)
            port = static_cast<WORD>(value);
        hostPart = hostPart.substr(0, colon);
    }
    host.assign(hostPart);
    if (port == 0)
        port = defaultPort;
    // Texts that would change the request line or a header field are refused.
    if (host.empty() || HasBadUrlChar(host) || HasBadUrlChar(path) || path.find('\0') != std::string::npos) {
        host.clear();
        path.clear();
        return false;
    }
    return true;
}

std::string BuildAbsoluteUrl(WORD schemePort, WORD port, const std::string& host, const std::string& path)
{
    const bool secure = schemePort == 443;
    std::string portText;
    if (port != 0 && port != (secure ? 443 : 80))
        portText = ":" + std::to_string(port);
    const char* slash = (!path.empty() && path[0] == '/') ? "" : "/";
    return std::string(secure ? "https" : "http") + "://" + host + portText + slash + path;
}

// ---- the pooler's events ------------------------------------------------------------------------------

class CHttpEng::CPooler::CEvents final
    : public SYSUtils::CImplUncounted<IHttpRequestCarrier::IEvents, SYSUtils::IThreadCtx::IEvents> {
public:
    explicit CEvents(CPooler* pooler) : m_pooler(pooler) {}
    void* FindInterface(REFIID iid) override
    {
        if (iid == SYSUtils::IServer::IEvents::kIID)
            return static_cast<IHttpRequestCarrier::IEvents*>(this);
        return CImplUncounted::FindInterface(iid);
    }
    void OnError(IErrorInfoEx* error) override
    {
        EventScope scope;
        if (m_pooler)
            m_pooler->OnError(error);
    }
    void OnHttpResponse(IHttpHeaderResponse* response, bool complete) override
    {
        EventScope scope;
        if (m_pooler)
            m_pooler->OnResponse(response, complete);
    }
    bool OnSchedule() override
    {
        EventScope scope;
        // True keeps a timer that its handler armed again.
        return m_pooler && m_pooler->OnTimer();
    }
    void Detach() { m_pooler = nullptr; }

private:
    CPooler* m_pooler;
};

CHttpEng::CPooler::CPooler() = default;
CHttpEng::CPooler::~CPooler() { ReleaseCarrier(); }

void CHttpEng::CPooler::ReleaseCarrier()
{
    DropTimer();
    if (m_events)
        m_events->Detach();
    if (m_carrier) {
        m_carrier->Abort();
        m_carrier->SetEvents(nullptr);
    }
    if (t_eventDepth > 0 && m_carrier) {
        t_dropped.emplace_back(m_carrier.Get());
        for (auto& layer : m_stack)
            t_dropped.push_back(std::move(layer));
        if (!t_sweepPosted) {
            t_sweepPosted = true;
            try {
                ComPtr<CTaskEx> sweep(new CTaskEx_SweepDropped);
                PostWorkerCommand(sweep);
            } catch (...) {
                t_sweepPosted = false; // swept with the engine
            }
        }
    }
    m_carrier.Reset();
    m_qos.Reset();
    m_stack.clear();
    m_events.Reset();
}

void CHttpEng::CPooler::DropTimer() { DropSchedule(m_timer); }

void CHttpEng::CPooler::ArmTimer(DWORD ms)
{
    if (!m_timer) {
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        if (!ctx)
            return;
        ctx->CreateScheduleTimer(&m_timer);
        m_timer->SetEvents(m_events.Get());
    }
    m_timer->Set(ms != INFINITE ? ms : RequestTimeout());
}

DWORD CHttpEng::CPooler::RequestTimeout() const
{
    return WorkerRuntime::Instance() ? CHttpEng::Get()->RequestTimeout() : CHttpEng::kDefaultRequestTimeout;
}

DWORD CHttpEng::CPooler::GetQosBudget() const { return m_qos ? m_qos->GetBudget() : 0; }

void CHttpEng::CPooler::OnResponse(IHttpHeaderResponse* header, bool contentOver)
{
    ComPtr<CTask> task(m_task);
    CHttpEng* engine = CHttpEng::Get();
    engine->m_proxySuspended = false;
    if (!task)
        return;
    try {
        if (!contentOver) {
            ArmTimer(); // bytes moved
            task->OnHeaderReceived(header);
            CActivity activity(WorkerCtx(), "CHttpEntry::TestResponse");
            const LONG code = header->GetStatusCode();
            if (code < 200 || code > 299) {
                if (code == 301 || code == 302) {
                    IHttpHeader::IField* f = FindObjectByNameA(header->GetFirstField(), "Location");
                    SYSUtils::AStrRef location;
                    if (f)
                        f->GetValue(location);
                    task->HandleRedirect(std::string(location.View()));
                }
                SYSUtils::AStrRef reason;
                header->GetReason(reason);
                const SYSUtils::WStrRef source = W(u"WEB Server");
                const SYSUtils::WStrRef text =
                    W(win::FormatW(u"Code=%d, Txt=%s", static_cast<int>(code), win::Utf8ToUtf16(reason.View()).c_str()));
                SYSUtils::RaiseError(E_FAIL, &IID_HttpEngError, static_cast<DWORD>(code), &source, &text);
            }
            if (task->m_responseWrap) {
                task->m_responseWrap->SetTotal(static_cast<DWORD>(GetContentLength(header)));
                task->m_responseWrap->ReportProgress();
            }
            return;
        }
        task->FlushProgress();
        task->OnContentOver();
        DropTimer();
        const bool wasLinked = task->m_linked;
        task->Unbind();
        task->Finish();
        m_retry = 0;
        if (wasLinked)
            engine->CheckState();
    } catch (...) {
        task->m_error.Attach(ErrorInfoFromCurrentException());
        task->Finish();
    }
}

void CHttpEng::CPooler::OnError(IErrorInfoEx* error)
{
    LogWrite(LOG_SITE("netu", LOG_INFO), u"CHttpEng::CPooler::CEvents::OnError() - recieved error [%s]",
             Description(error).c_str());
    ComPtr<CTask> task(m_task);
    DropTimer();
    if (!task)
        return;
    CHttpEng* engine = CHttpEng::Get();
    task->Unbind();
    task->m_error = error;
    GUID iid{};
    if (error)
        error->GetGUID(iid);
    if (iid == ILayerHttpProxyAuth::kIID && error->GetHResult() == 407) {
        ComPtr<CTaskGui> prompt(new CTaskGui_OnWebProxyErr(m_credentials));
        PostGuiTask(prompt);
        // A request outside the queue is not restarted by the prompt: it ends here, with its error.
        if (!task->m_linked)
            task->Finish();
        return;
    }
    if (GetUseWebProxy()) {
        engine->EnsureSettings();
        engine->m_proxySuspended = true;
        g_useWebProxy = false;
        if (!task->m_linked)
            task->Finish(); // not restarted by the queue: one report
        engine->DropPoolers();
        engine->CheckState();
        return;
    }
    if (m_retry == 0 && IsNetworkFailure(error)) {
        LogWrite(LOG_SITE("netu", LOG_INFO), u"Retrying Web request due to the network error. Attempt=%u", 2u);
        m_retry = 1;
        ++engine->m_retries;
        try {
            task->PrepareStart();
            task->StartOnPooler(*this);
        } catch (...) {
            task->m_error.Attach(ErrorInfoFromCurrentException());
            task->Finish();
        }
        return;
    }
    // The settings are read again (and the proxy detected again) before the next request; queued
    // ahead of the report, so that whoever hears of the failure finds them invalidated.
    if (task->m_linked) {
        ComPtr<CTaskEx> invalidate(new CTaskEx_InvalidateSettingsWeb);
        PostWorkerCommand(invalidate);
    }
    task->Finish();
}

bool CHttpEng::CPooler::OnTimer()
{
    ComPtr<CTask> task(m_task);
    if (!task)
        return false;
    // The time-out is one of inactivity: bytes that moved on the connection since the timer was armed
    // (a long download, an upload throttled during a call) move its end on.
    if (m_qos) {
        const DWORD timeout = RequestTimeout();
        const DWORD idle = GetTickCount() - m_qos->GetLastActivity();
        if (idle < timeout) {
            ArmTimer(timeout - idle);
            return true;
        }
    }
    task->m_error = MakeEngineError(E_FAIL, u"Http request timeouter", u"Timeout expired");
    task->Finish();
    return false;
}

// ---- the engine -----------------------------------------------------------------------------------------

CHttpEng::CHttpEng() : m_poolers(new CPooler[kPoolerCount]) {}

CHttpEng::~CHttpEng()
{
    delete[] m_poolers;
    t_dropped.clear();
}

CHttpEng* CHttpEng::Get()
{
    WorkerRuntime* rt = WorkerRuntime::Instance();
    SYSUtils::IThreadCtx* ctx = rt ? rt->ThreadCtx() : nullptr;
    SYSUtils::IObjGuidMap* map = ctx ? ctx->GetObjectMap() : nullptr;
    if (!map)
        SYSUtils::RaiseError(E_UNEXPECTED, &IID_HttpEngError);
    ComPtr<IUnknown> found;
    map->Get(kMapKey, &found);
    if (found)
        return static_cast<CHttpEng*>(found.Get()); // the map keeps its reference
    ComPtr<CHttpEng> engine(new CHttpEng);
    map->Set(kMapKey, static_cast<IUnknown*>(engine.Get()));
    return engine.Get();
}

CHttpEng::CPooler& CHttpEng::Pooler(int index) { return m_poolers[index]; }

const CHttpEng::Endpoint& CHttpEng::GetEndpoint(int selector) const
{
    return m_endpoints[(selector >= 0 && selector <= 3) ? selector : 0];
}

void CHttpEng::EnsureSettings()
{
    if (!m_settingsLoaded) {
        m_settingsLoaded = true;
        LoadSettings();
    }
}

void CHttpEng::LoadSettings()
{
    // Read before the settings: credentials saved meanwhile count as newer (at worst one more try).
    m_credentials = ProxyCredentialsGeneration();
    m_conn.Reset();
    m_conn.Load();
    if (m_proxySuspended) {
        g_useWebProxy = false;
    } else {
        m_conn.DetectProxy(m_conn.WebApi.Host, m_conn.WebApi.Port);
        g_useWebProxy = m_conn.ProxyType != CSettingsReg::CConn::kProxyNone;
    }
    const CWebEndpoint* from[4] = {&m_conn.WebApi, &m_conn.WebStats, &m_conn.WebCdr, &m_conn.WebGraph};
    for (int i = 0; i < 4; ++i) {
        m_endpoints[i].host = win::Utf16ToUtf8(from[i]->Host);
        m_endpoints[i].port = from[i]->Port;
    }
    CRegSettings reg;
    m_requestTimeout = kDefaultRequestTimeout;
    m_tlsNamePattern = kDefaultTlsNamePattern;
    if (reg.OpenSection(u"Conn", false, KEY_QUERY_VALUE)) {
        const DWORD t = reg.ReadDword(kRequestTimeoutSetting);
        if (t != 0xFFFFFFFF && t != 0)
            m_requestTimeout = t;
        reg.ReadString(kTlsNamePatternSetting, m_tlsNamePattern, kDefaultTlsNamePattern);
    }
}

void CHttpEng::SetPoolerQos(CPooler& pooler, int kind)
{
    if (pooler.m_qos)
        pooler.m_qos->SetBudget(m_trafficMode && kind == 2 ? kTrafficSendBudget : 0);
}

void CHttpEng::CheckState()
{
    if (m_inCheck) {
        m_checkAgain = true;
        return;
    }
    m_inCheck = true;
    CActivity activity(WorkerCtx(), "CHttpEng::CheckState");
    do {
        m_checkAgain = false;
        std::vector<ComPtr<CTask>> snapshot(m_list.begin(), m_list.end());
        int downloads = 0, uploads = 0, index = 0;
        for (const ComPtr<CTask>& task : snapshot) {
            if (!task->m_linked)
                continue;
            const int kind = task->GetKind();
            if (kind == 1)
                ++downloads;
            else if (kind == 2)
                ++uploads;
            if (task->m_pooler)
                continue;
            if ((kind == 2 && uploads > kMaxLargeUploads) || (kind == 1 && downloads > kMaxDownloads))
                continue;
            while (index < kPoolerCount && m_poolers[index].m_task)
                ++index;
            if (index == kPoolerCount)
                break;
            CPooler& pooler = m_poolers[index];
            try {
                if (!pooler.m_carrier || !(pooler.m_endpoint == task->m_endpoint))
                    CreatePoolerEx(pooler, task->m_endpoint);
                pooler.m_retry = 0;
                task->PrepareStart();
                task->StartOnPooler(pooler);
                SetPoolerQos(pooler, kind);
            } catch (...) {
                task->m_error.Attach(ErrorInfoFromCurrentException());
                task->Finish();
            }
        }
    } while (m_checkAgain);
    m_inCheck = false;
}

void CHttpEng::CreatePoolerEx(CPooler& pooler, const Endpoint& endpoint)
{
    const char* step = "Socket layer";
    CActivity activity(WorkerCtx(), "CHttpEng::CreatePoolerEx ");
    EnsureSettings();
    pooler.ReleaseCarrier();
    pooler.m_credentials = m_credentials;
    try {
        const bool secure = endpoint.port == 443;
        const bool proxied = GetUseWebProxy();
        std::vector<ComPtr<IUnknown>> keep;

        ComPtr<ITunnelSockStream> socket;
        CreateTunnelSockStream(&socket);
        const std::string target = proxied ? win::Utf16ToUtf8(m_conn.Proxy.Host) : endpoint.host;
        const WORD targetPort = proxied ? m_conn.Proxy.Port : endpoint.port;
        const SYSUtils::AStrRef host = A(target);
        socket->SetHost(&host);
        socket->SetAddress(0xFFFFFFFF, targetPort);
        ComPtr<ITunnel> top(socket.Get());
        keep.emplace_back(socket.Get());

        auto chainSimple = [&](ILayerSimple* layer) {
            ComPtr<ITunnel> next;
            ChainLayerSimple(top, layer, &next);
            keep.emplace_back(layer);
            top = next;
        };
        auto chainEx = [&](ILayerEx* layer) {
            ComPtr<ITunnel> next;
            ChainLayerEx(top, layer, &next);
            keep.emplace_back(layer);
            top = next;
        };

        ComPtr<ILayerQos> qos;
        CreateLayerQos(&qos);
        chainSimple(ComQIPtr<ILayerSimple>(qos.Get()));

        ComPtr<ILayerHttp> requestLayer;
        ComPtr<ILayerHttp> http;
        if (proxied || !secure) {
            step = "Http layer";
            CreateLayerHttp(&http);
            chainSimple(ComQIPtr<ILayerSimple>(http.Get()));
            requestLayer = http;
        }
        if (proxied) {
            step = "Http/Auth layers";
            ComPtr<ILayerHttpProxyAuth> auth;
            CreateLayerHttpProxyAuth(&auth);
            chainEx(ComQIPtr<ILayerEx>(auth.Get()));
            auth->SetHttpLayer(http);
            auth->SetUser(W(m_conn.ProxyUser));
            auth->SetPassword(W(m_conn.ProxyPassword));
            auth->SetDomain(W(m_conn.ProxyRealm));
            requestLayer = auth.Get();
            if (secure) {
                ComPtr<ILayerHttpsProxy> connect;
                CreateLayerHttpsProxy(&connect);
                chainSimple(ComQIPtr<ILayerSimple>(connect.Get()));
                connect->SetTargetHost(A(endpoint.host));
                connect->SetTargetPort(endpoint.port);
                connect->SetHttpLayer(auth.Get());
            }
        }
        if (secure) {
            step = "SSL layer";
            ComPtr<ILayerTls> tls;
            CreateLayerTls(&tls);
            tls->SetKeepAliveInterval(0);
            tls->SetAutoValidation(true);
            tls->AddNamePattern(W(m_tlsNamePattern));
            if (proxied) // the socket at the bottom leads to the proxy
                tls->SetTargetName(W(win::Utf8ToUtf16(endpoint.host)));
            chainSimple(tls);
            ComPtr<ILayerHttp> http2;
            CreateLayerHttp(&http2);
            chainSimple(ComQIPtr<ILayerSimple>(http2.Get()));
            requestLayer = http2;
        }
        step = "Timeout";
        ComPtr<ILayerTimeout> timeout;
        CreateLayerTimeoutConnect(&timeout);
        timeout->SetTimeout(kConnectTimeout);
        chainEx(ComQIPtr<ILayerEx>(timeout.Get()));

        step = "Pooler";
        ComPtr<IHttpRequestCarrier> carrier;
        CreateHttpRequestCarrier(&carrier);
        carrier->SetTunnel(top);
        carrier->SetHttpLayer(requestLayer);
        pooler.m_events = new CPooler::CEvents(&pooler);
        carrier->SetEvents(static_cast<IHttpRequestCarrier::IEvents*>(pooler.m_events.Get()));
        keep.emplace_back(top.Get());
        pooler.m_carrier = carrier;
        pooler.m_qos = qos;
        pooler.m_stack = std::move(keep);
        pooler.m_endpoint = endpoint;
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CHttpEng::CreatePoolerEx %S failed", step);
        pooler.ReleaseCarrier();
        throw;
    }
}

void CHttpEng::AbortAll()
{
    std::vector<ComPtr<CTask>> snapshot(m_list.begin(), m_list.end());
    for (const ComPtr<CTask>& task : snapshot)
        if (task->m_linked && task->GetKind() != 3)
            task->Finish();
}

void CHttpEng::DropPoolers()
{
    for (int i = 0; i < kPoolerCount && m_poolers[i].m_carrier; ++i) {
        CPooler& pooler = m_poolers[i];
        if (CTask* task = pooler.m_task)
            task->Unbind(); // keeps its place in the list and starts again later
        pooler.ReleaseCarrier();
    }
}

void CHttpEng::Resume()
{
    DropPoolers();
    m_proxySuspended = false;
    m_settingsLoaded = false;
    CheckState();
}

void CHttpEng::SetTrafficModeNow(bool mode)
{
    if (mode == m_trafficMode)
        return;
    m_trafficMode = mode;
    for (int i = 0; i < kPoolerCount && m_poolers[i].m_carrier; ++i)
        SetPoolerQos(m_poolers[i], m_poolers[i].m_task ? m_poolers[i].m_task->GetKind() : 0);
}

void CHttpEng::SetTrafficMode(bool on)
{
    ComPtr<CTaskEx> task(new CTaskEx_SetTraficMode(on));
    PostWorkerCommand(task);
}

void CHttpEng::PostAbortAllWeb()
{
    ComPtr<CTaskEx> task(new CTaskEx_AbortAllWeb);
    PostWorkerCommand(task);
}

void CTaskEx_SetTraficMode::Run(IUnknown*) { CHttpEng::Get()->SetTrafficModeNow(m_mode); }
void CTaskEx_AbortAllWeb::Run(IUnknown*) { CHttpEng::Get()->AbortAll(); }
void CTaskEx_ResumeWeb::Run(IUnknown*) { CHttpEng::Get()->Resume(); }
void CTaskEx_InvalidateSettingsWeb::Run(IUnknown*) { CHttpEng::Get()->Resume(); }

// ---- tasks ----------------------------------------------------------------------------------------------

CHttpEng::CTask::CTask()
{
    CreateHttpHeaderRequestObject(IHttpHeaderRequest::kIID, m_request.OutVoid());
    if (!m_request)
        SYSUtils::RaiseError(E_OUTOFMEMORY, &IHttpHeaderRequest::kIID);
}

CHttpEng::CTask::~CTask()
{
    // Released from the worker's map (or never started): ends without a report.
    m_owner.Reset();
    LeaveEngine();
    ReleaseWrappers();
}

HRESULT CHttpEng::CTask::QueryInterface(REFIID iid, void** out)
{
    if (out && iid == IWorkerCtxSoftAbort::kIID) {
        *out = static_cast<IWorkerCtxSoftAbort*>(this);
        AddRef();
        return S_OK;
    }
    return CUnknownGeneric::QueryInterface(iid, out);
}

void CHttpEng::CTask::ReleaseWrappers()
{
    if (m_responseWrap)
        m_responseWrap->ReleaseWrap();
    if (m_uploadWrap)
        m_uploadWrap->ReleaseWrap();
    m_responseWrap = m_uploadWrap = nullptr;
}

void CHttpEng::CTask::FlushProgress()
{
    if (m_uploadWrap)
        m_uploadWrap->FlushProgress();
    if (m_responseWrap)
        m_responseWrap->FlushProgress();
}

void CHttpEng::CTask::Unbind()
{
    if (m_pooler && m_pooler->m_task == this)
        m_pooler->m_task = nullptr;
    m_pooler = nullptr;
}

void CHttpEng::CTask::Unlink()
{
    if (m_linked && m_engine) {
        m_engine->m_list.erase(m_link);
        m_linked = false;
    }
}

void CHttpEng::CTask::PrepareStart()
{
    m_pooler = nullptr;
    m_error.Reset();
    if (m_responseWrap)
        m_responseWrap->SetTotal(CWrapStreamBase::kUnknown);
}

void CHttpEng::CTask::Start(const GUID& key, int selector)
{
    CHttpEng* engine = CHttpEng::Get();
    engine->EnsureSettings();
    if (selector != 4)
        m_endpoint = engine->GetEndpoint(selector);
    InitiateRequest(key);
}

void CHttpEng::CTask::InitiateRequest(const GUID& key)
{
    CActivity activity(WorkerCtx(), "CHttpEng::CTask::InitiateRequest");
    CHttpEng* engine = CHttpEng::Get();
    engine->EnsureSettings();
    m_engine = engine;
    m_key = key;
    if (GetUseWebProxy() && m_endpoint.port != 443) {
        SYSUtils::AStrRef path;
        m_request->GetUri(path);
        m_request->SetUri(A(BuildAbsoluteUrl(m_endpoint.port, m_endpoint.port, m_endpoint.host, std::string(path.View()))));
    }
    SetField(m_request, "Host", m_endpoint.host);
    engine->m_list.push_back(this);
    m_link = std::prev(engine->m_list.end());
    m_linked = true;
    if (SYSUtils::IObjGuidMap* map = WorkerCtx() ? WorkerCtx()->GetObjectMap() : nullptr)
        map->Set(key, static_cast<IUnknown*>(static_cast<CUnknownGeneric*>(this)));
    engine->CheckState();
}

void CHttpEng::CTask::StartPrivate(CPooler& pooler)
{
    m_engine = CHttpEng::Get();
    pooler.m_retry = 0;
    PrepareStart();
    StartOnPooler(pooler);
}

void CHttpEng::CTask::StartHelper(CPooler& pooler, IStreamSeq* upload, IStreamSeq* download, CNetProgress* uploadSink,
                                  CNetProgress* downloadSink)
{
    CActivity activity(WorkerCtx(), "CHttpEng::CTask::StartHelper");
    ReleaseWrappers();
    ComPtr<IStreamSeq> up, down;
    m_uploadWrap = CreateWrapperStream(upload, uploadSink, m_owner, true, up);
    m_responseWrap = CreateWrapperStream(download, downloadSink, m_owner, false, down);
    m_pooler = &pooler;
    pooler.m_task = this;
    pooler.ArmTimer();
    ComPtr<IHttpHeaderRequest> request = CopyRequest(m_request);
    pooler.m_carrier->Request(request, up, down);
}

void CHttpEng::CTask::LeaveEngine()
{
    Unlink();
    if (m_pooler) {
        CPooler* pooler = m_pooler;
        if (pooler->m_carrier)
            pooler->m_carrier->Abort();
        pooler->DropTimer();
        Unbind();
        if (m_engine)
            m_engine->CheckState();
    }
}

void CHttpEng::CTask::Finish()
{
    ComPtr<CTask> self(this);
    LeaveEngine();
    FlushProgress();
    if (m_owner && m_owner->IsAlive()) {
        if (!m_error)
            m_error = MakeEngineError(static_cast<DWORD>(E_ABORT), u"CHttpEng", u"Request aborted");
        ReportCompletion();
    }
}

// ---- proxy credentials ------------------------------------------------------------------------------------

namespace {
std::atomic<DWORD> g_proxyCredentials{0};
} // namespace

DWORD ProxyCredentialsGeneration() { return g_proxyCredentials.load(); }

bool DisplayUiProxyPass()
{
    CActivity activity(WorkerRuntime::Instance() ? WorkerRuntime::Instance()->ThreadCtx() : nullptr,
                       "DisplayUiProxyPass");
    CProxyAuthDlg dlg;
    // The credentials are stored before a request waiting on this prompt resumes.
    dlg.onAccepted = [](const CProxyAuthDlg& ok) {
        CSettingsReg::CConn conn;
        conn.Reset();
        conn.Load();
        if (conn.ProxyType == CSettingsReg::CConn::kProxyUse && !ok.GetUser().empty())
            conn.ProxyType = CSettingsReg::CConn::kProxyUseAuth;
        else if (conn.ProxyType == CSettingsReg::CConn::kProxyUseAuth && ok.GetUser().empty())
            conn.ProxyType = CSettingsReg::CConn::kProxyUse;
        conn.ProxyUser = ok.GetUser();
        conn.ProxyPassword = ok.GetPassword();
        conn.Save();
        g_proxyCredentials.fetch_add(1);
    };
    const int answer = dlg.Run();
    if (answer == kProxyAuthOtherOk || answer == IDOK)
        return true;
    if (IMainDlgHost* host = GetMainDlgHost())
        host->LoginDlgSetIdle();
    return false;
}

void CTaskGui_OnWebProxyErr::Execute()
{
    // The refused request went with older credentials than the ones entered since (its refusal came
    // in after that prompt closed): sent again with them, it needs no second prompt.
    if (m_credentials != ProxyCredentialsGeneration() || DisplayUiProxyPass()) {
        ComPtr<CTaskEx> resume(new CTaskEx_ResumeWeb);
        PostWorkerCommand(resume);
    } else if (CVelmoDlg* dlg = GetMainDlg()) {
        MainDlgDisconnectAll(dlg);
    }
}
