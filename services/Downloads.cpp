#include "services/Downloads.h"

#include "platform/threads/File.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtilsException.h"
#include "services/Activity.h"
#include "services/AppShell.h"
#include "services/WorkerRuntime.h"

#include <algorithm>
#include <atomic>

using SYSUtils::IErrorInfoEx;
using SYSUtils::IStreamSeq;

namespace {

SYSUtils::IThreadCtx* WorkerCtx()
{
    WorkerRuntime* rt = WorkerRuntime::Instance();
    return rt ? rt->ThreadCtx() : nullptr;
}

SYSUtils::IObjGuidMap* WorkerMap()
{
    SYSUtils::IThreadCtx* ctx = WorkerCtx();
    return ctx ? ctx->GetObjectMap() : nullptr;
}

std::string WithSlash(std::string path) { return (!path.empty() && path[0] == '/') ? path : "/" + path; }

// A download that could not even start reports its error like any other failure.
void ReportStartFailure(CUIMarshal* owner, WEBUtils::CEventsDL* sink, const std::string& path)
{
    ComPtr<IErrorInfoEx> error;
    error.Attach(ErrorInfoFromCurrentException());
    if (owner && owner->IsAlive()) {
        ComPtr<CTaskGui> task(new CTaskGui_DLoad(sink, error, path));
        owner->PostGuiTask(task);
    }
}

} // namespace

// ---- tasks --------------------------------------------------------------------------------------------

CTaskINet_DLoad::CTaskINet_DLoad(std::string path, IStreamSeq* destination, WEBUtils::CEventsDL* sink,
                                 CNetProgress* progress, DWORD rangeStart, DWORD rangeEnd)
    : m_path(WithSlash(std::move(path))), m_destination(destination), m_sink(sink), m_progress(progress),
      m_rangeStart(rangeStart), m_rangeEnd(rangeEnd)
{
}

void CTaskINet_DLoadFile::Run(IUnknown*)
{
    CActivity activity(WorkerCtx(), "DLoadFile - init");
    try {
        CHttpEng* engine = CHttpEng::Get();
        engine->EnsureSettings();
        ComPtr<CDLoadEntry> entry(new CDLoadEntry(*this, 0, engine->GetEndpoint(0).port));
        entry->SetEndpoint(engine->GetEndpoint(0));
        entry->InitiateRequest(m_key);
    } catch (...) {
        ReportStartFailure(m_owner, m_sink, m_path);
    }
}

CTaskINet_DLoadPic::CTaskINet_DLoadPic(std::string host, WORD port, std::string path, IStreamSeq* destination,
                                       WEBUtils::CEventsDL* sink, CNetProgress* progress)
    : CTaskINet_DLoad(std::move(path), destination, sink, progress, 0, 0), m_host(std::move(host)), m_port(port)
{
}

void CTaskINet_DLoadPic::Run(IUnknown*)
{
    CActivity activity(WorkerCtx(), "DLoadPic - init");
    try {
        ComPtr<CDLoadEntry> entry(new CDLoadEntry(*this, 0, m_port));
        entry->SetEndpoint({m_host, m_port});
        entry->InitiateRequest(m_key);
    } catch (...) {
        ReportStartFailure(m_owner, m_sink, m_path);
    }
}

CTaskINet_DLoadUrl::CTaskINet_DLoadUrl(std::string host, WORD port, std::string path, IStreamSeq* destination,
                                       WEBUtils::CEventsDL* sink, CNetProgress* progress, DWORD rangeStart,
                                       DWORD rangeEnd)
    : CTaskINet_DLoad(std::move(path), destination, sink, progress, rangeStart, rangeEnd), m_host(std::move(host)),
      m_port(port)
{
}

void CTaskINet_DLoadUrl::TakeOver(const GUID& key, DWORD redirectCount, CUIMarshal* owner)
{
    m_key = key;
    m_redirectCount = redirectCount;
    m_owner = owner;
}

void CTaskINet_DLoadUrl::Run(IUnknown*)
{
    CActivity activity(WorkerCtx(), "DLoadUrl - init");
    try {
        SYSUtils::IObjGuidMap* map = WorkerMap();
        if (!map)
            SYSUtils::RaiseError(E_UNEXPECTED, &IID_HttpEngError);
        ComPtr<CDLoadCtx> ctx(new CDLoadCtx);
        // Replaces (and so releases) whatever the key held, such as the entry that redirected here.
        map->Set(m_key, static_cast<IUnknown*>(ctx.Get()));
        ctx->entry = new CDLoadEntry(*this, m_redirectCount, m_port);
        const CHttpEng::Endpoint endpoint{m_host, m_port};
        ctx->entry->SetEndpoint(endpoint);
        AppendHttpField(ctx->entry->GetRequest(), [] { SYSUtils::AStrRef n; n.Assign("Host"); return n; }(),
                        [&] { SYSUtils::AStrRef v; v.Assign(m_host); return v; }());
        CHttpEng::Get()->CreatePoolerEx(ctx->Pooler(), endpoint);
        if (GetUseWebProxy() && m_port != 443) {
            SYSUtils::AStrRef uri;
            uri.Assign(BuildAbsoluteUrl(m_port, m_port, m_host, m_path));
            ctx->entry->GetRequest()->SetUri(uri);
        }
        ctx->entry->StartPrivate(ctx->Pooler());
    } catch (...) {
        ReportStartFailure(m_owner, m_sink, m_path);
        if (SYSUtils::IObjGuidMap* map = WorkerMap())
            map->Set(m_key, nullptr);
    }
}

// ---- the engine entry --------------------------------------------------------------------------------

CDLoadEntry::CDLoadEntry(const CTaskINet_DLoad& task, DWORD redirectCount, WORD port)
    : m_redirectCount(redirectCount), m_destination(task.m_destination), m_sink(task.m_sink),
      m_progress(task.m_progress), m_port(port), m_rangeStart(task.m_rangeStart), m_rangeEnd(task.m_rangeEnd)
{
    m_owner = task.GetOwner();
    m_key = task.GetKey();
    SYSUtils::AStrRef text;
    text.Assign("GET");
    m_request->SetMethod(text);
    text.Assign(WithSlash(task.m_path));
    m_request->SetUri(text);
    if (m_rangeStart < m_rangeEnd) {
        std::string range = "bytes=" + std::to_string(m_rangeStart) + "-";
        if (m_rangeEnd != CTaskINet_DLoad::kRangeToEnd)
            range += std::to_string(m_rangeEnd - 1); // exclusive here, inclusive on the wire
        SYSUtils::AStrRef name, value;
        name.Assign("Range");
        value.Assign(range);
        AppendHttpField(m_request, name, value);
    }
}

void CDLoadEntry::StartOnPooler(CHttpEng::CPooler& pooler) { StartHelper(pooler, nullptr, m_destination, nullptr, m_progress); }

void CDLoadEntry::HandleRedirect(const std::string& location)
{
    CActivity activity(WorkerCtx(), "CDLoadEntry::HandleRedirect");
    if (m_redirectCount >= kMaxRedirects)
        return;
    std::string host, path;
    WORD port = 0, defaultPort = 0;
    if (!location.empty() && location[0] == '/') {
        if (location.find_first_of(std::string("\r\n\0 ", 4)) != std::string::npos)
            return;
        if (NETUtils::IHttpHeader::IField* f = NETUtils::FindObjectByNameA(m_request->GetFirstField(), "Host")) {
            SYSUtils::AStrRef value;
            f->GetValue(value);
            host.assign(value.View());
        }
        port = m_port;
        path = location;
    } else if (!ParseHttpUrl(location, host, port, defaultPort, path) || defaultPort == 0) {
        return; // only http and https are followed; the request ends with its "WEB Server" error
    }
    WorkerRuntime* rt = WorkerRuntime::Instance();
    SYSUtils::ITaskProcessor* worker = rt ? rt->Worker() : nullptr;
    if (!worker || !m_owner)
        return;
    ComPtr<CTaskINet_DLoadUrl> next(new CTaskINet_DLoadUrl(host, port, path, m_destination, m_sink, m_progress,
                                                           m_rangeStart, m_rangeEnd));
    next->TakeOver(m_key, m_redirectCount + 1, m_owner);
    worker->Push(next);
    ReleaseOwner(); // the new task reports for this download
}

void CDLoadEntry::ReportCompletion()
{
    CActivity activity(WorkerCtx(), "CDLoadEntry::ReportCompletion");
    std::string path;
    if (m_error) {
        SYSUtils::AStrRef uri;
        m_request->GetUri(uri);
        path.assign(uri.View());
    }
    ComPtr<CTaskGui> task(new CTaskGui_DLoad(m_sink, m_error, path));
    if (m_owner) {
        if (m_owner->IsAlive())
            m_owner->PostGuiTask(task);
        ReleaseOwner();
    }
}

CDLoadCtx::~CDLoadCtx()
{
    entry.Reset(); // before its connection
}

void CTaskGui_DLoad::Execute()
{
    if (!m_error) {
        CActivity activity(WorkerCtx(), "DLoad - Calling OnWebFinishedDL");
        if (m_sink)
            m_sink->OnWebFinishedDL();
        return;
    }
    SYSUtils::WStrRef description, source;
    m_error->GetDescription(description);
    m_error->GetSource(source);
    LogErrorRecord(win::FormatW(u"[%s],[%s] [%s]", description.c_str(), source.c_str(),
                                win::Utf8ToUtf16(m_path).c_str())
                       .c_str());
    if (m_sink)
        m_sink->OnWebErr(m_error);
}

// ---- GUI entry points ----------------------------------------------------------------------------------

void StartDLoadFile(const std::string& path, IStreamSeq* destination, WEBUtils::CEventsDL* sink, NetUsage& usage,
                    CNetProgress* progress, DWORD rangeStart, DWORD rangeEnd)
{
    ComPtr<CTaskINet> task(new CTaskINet_DLoadFile(path, destination, sink, progress, rangeStart, rangeEnd));
    task->Start(usage);
}

bool StartDLoadPic(const std::string& url, IStreamSeq* destination, WEBUtils::CEventsDL* sink, NetUsage& usage,
                   CNetProgress* progress)
{
    std::string host, path;
    WORD port = 0, defaultPort = 0;
    if (!ParseHttpUrl(url, host, port, defaultPort, path) || port == 0)
        return false;
    ComPtr<CTaskINet> task(new CTaskINet_DLoadPic(host, port, path, destination, sink, progress));
    task->Start(usage);
    return true;
}

bool StartDLoadUrl(const std::u16string& url, IStreamSeq* destination, WEBUtils::CEventsDL* sink, NetUsage& usage,
                   CNetProgress* progress, DWORD rangeStart, DWORD rangeEnd)
{
    std::string host, path;
    WORD port = 0, defaultPort = 0;
    const std::string text = win::Utf16ToUtf8(url);
    if (!ParseHttpUrl(text, host, port, defaultPort, path) || port == 0)
        return false;
    // An address naming another scheme than http or https is not fetched.
    if (text.find("://") != std::string::npos && defaultPort == 0)
        return false;
    ComPtr<CTaskINet> task(
        new CTaskINet_DLoadUrl(host, port, path, destination, sink, progress, rangeStart, rangeEnd));
    task->Start(usage);
    return true;
}

// ---- temporary file stream -------------------------------------------------------------------------------

namespace {

constexpr DWORD ERROR_SHARING_VIOLATION = 32;

class CImplStreamFileAutoDelete final : public SYSUtils::CImplUncounted<WEBUtils::IStreamFileAutoDelete> {
public:
    ~CImplStreamFileAutoDelete() override
    {
        if (m_file != INVALID_HANDLE_VALUE) {
            CloseHandle(m_file);
            if (!m_bDiscarded)
                DeleteFileW(m_path.c_str());
        }
    }
    void* FindInterface(REFIID iid) override
    {
        return SYSUtils::FindIn<WEBUtils::IStreamFileAutoDelete, IStreamSeq>(this, iid);
    }
    void Write(const void* data, DWORD length) override
    {
        DWORD written = 0;
        if (!WriteFile(m_file, data, length, &written, nullptr) || written != length)
            SYSUtils::RaiseLastError();
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        DWORD read = 0;
        if (!buffer) { // a null buffer skips
            LONGLONG pos = 0;
            if (!SetFilePointerEx(m_file, 0, &pos, FILE_CURRENT))
                SYSUtils::RaiseLastError();
            LONGLONG size = 0;
            if (!GetFileSizeEx(m_file, &size))
                SYSUtils::RaiseLastError();
            const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(length, size > pos ? size - pos : 0));
            if (!SetFilePointerEx(m_file, n, nullptr, FILE_CURRENT))
                SYSUtils::RaiseLastError();
            return n;
        }
        if (!ReadFile(m_file, buffer, length, &read, nullptr))
            SYSUtils::RaiseLastError();
        return read;
    }
    std::u16string GetPath() override { return m_path; }
    void Close() override
    {
        if (m_file != INVALID_HANDLE_VALUE) {
            CloseHandle(m_file);
            m_file = INVALID_HANDLE_VALUE;
        }
    }
    void Discard() override
    {
        if (m_file == INVALID_HANDLE_VALUE || m_bDiscarded)
            return;
        DeleteFileW(m_path.c_str());
        m_bDiscarded = true;
    }
    HANDLE GetHandle() override { return m_file; }

    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::u16string m_path;
    // Written on the GUI thread while it holds a reference; read by the last release.
    std::atomic<bool> m_bDiscarded{false};
};

} // namespace

void WEBUtils::IStreamFileAutoDelete::Create(const std::u16string& path, IStreamFileAutoDelete** stream, bool writeOnly,
                                             CreateMode mode)
{
    CActivity activity(WorkerCtx(), "IStreamFileAutoDelete::Create");
    if (*stream) {
        (*stream)->Release();
        *stream = nullptr;
    }
    ComPtr<CImplStreamFileAutoDelete> obj(new CImplStreamFileAutoDelete);
    const size_t sep = path.find_last_of(u"/\\");
    const size_t dot = path.rfind(u'.');
    const bool hasExt = dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep);
    const std::u16string stem = hasExt ? path.substr(0, dot) : path;
    const std::u16string ext = hasExt ? path.substr(dot) : std::u16string();
    const DWORD access = writeOnly ? GENERIC_WRITE : (GENERIC_READ | GENERIC_WRITE);
    for (unsigned n = 0;; ++n) {
        const std::u16string name = n == 0 ? path : win::FormatW(u"%s_%u%s", stem.c_str(), n, ext.c_str());
        HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr,
                               mode == CreateMode::New ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            obj->m_file = h;
            obj->m_path = name;
            break;
        }
        const DWORD err = GetLastError();
        const bool taken = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_FILE_EXISTS ||
                           err == ERROR_ALREADY_EXISTS;
        if (!taken || n == 99)
            SYSUtils::RaiseHResult(static_cast<HRESULT>(err));
    }
    *stream = obj.Detach();
}

// ---- read-only mapping -----------------------------------------------------------------------------------

void CFileMappingRO::Open(HANDLE file)
{
    Close();
    uint64_t size = 0;
    const void* view = win::MapFileReadOnly(file, &size);
    if (!view && GetLastError() != ERROR_SUCCESS)
        SYSUtils::RaiseLastError();
    m_view = view;
    m_size = size;
}

void CFileMappingRO::Close()
{
    win::UnmapFileView(m_view, m_size);
    m_view = nullptr;
    m_size = 0;
}
