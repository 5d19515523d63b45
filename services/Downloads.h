// Downloads: a window or service object on the GUI thread downloads a file of the web service, a user
// picture or any URL into a stream it supplies and hears the outcome on the GUI thread. File and
// picture downloads are queued requests of the HTTP engine; a URL download gets a connection of its
// own. 301 and 302 answers are followed up to three times. Also the temporary-file stream that deletes
// its file unless it was closed, and the read-only file mapping.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/Streams.h"
#include "runtime/SysUtils.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"

#include <string>

namespace WEBUtils {

// The result sink of a web operation; called on the GUI thread; not reference counted.
class CEvents {
public:
    virtual void OnWebErr(SYSUtils::IErrorInfoEx* error) = 0;

protected:
    ~CEvents() = default;
};

class CEventsDL : public CEvents {
public:
    virtual void OnWebFinishedDL() = 0;

protected:
    ~CEventsDL() = default;
};

// A file stream that deletes its file when the last reference goes, unless Close() kept it.
struct IStreamFileAutoDelete : SYSUtils::IStreamSeq {
    static constexpr IID kIID = MakeGuid("5E0C2B7A-8D41-4F6E-A3B9-0C7D2E5F1A84");
    virtual std::u16string GetPath() = 0;
    // Closes the handle and keeps the file.
    virtual void Close() = 0;
    // Takes the file away now while it is still open: what a write still under way adds goes nowhere
    // visible, and the handle closes with the last reference without touching the name again (a new
    // file of that name meanwhile stays). Nothing once closed.
    virtual void Discard() = 0;
    // The open handle, or INVALID_HANDLE_VALUE once closed.
    virtual HANDLE GetHandle() = 0;

    // How Create treats a file that already has the name.
    enum class CreateMode {
        Replace, // truncates it and writes over it
        New,     // leaves it alone: the name counts as taken
    };
    // Creates the file `path` (replacing one of that name unless `mode` is New); when the name is
    // taken (errors 5, 32, 80, 183) tries "<path without extension>_<n><extension>" for n = 1..99.
    // Other errors, and the last name failing, raise SYSUtilsException for the Win32 error.
    static void Create(const std::u16string& path, IStreamFileAutoDelete** stream, bool writeOnly,
                       CreateMode mode = CreateMode::Replace);
};

} // namespace WEBUtils

// A download task of the shared worker.
class CTaskINet_DLoad : public CTaskINet {
public:
    static constexpr DWORD kRangeToEnd = 0xFFFFFFFF;

    CTaskINet_DLoad(std::string path, SYSUtils::IStreamSeq* destination, WEBUtils::CEventsDL* sink,
                    CNetProgress* progress, DWORD rangeStart, DWORD rangeEnd);

    const std::string& GetPath() const { return m_path; }

protected:
    friend class CDLoadEntry;
    std::string m_path;
    ComPtr<SYSUtils::IStreamSeq> m_destination;
    WEBUtils::CEventsDL* m_sink;
    CNetProgress* m_progress;
    DWORD m_rangeStart;
    DWORD m_rangeEnd;
};

// A file of the web service, from the WebApi endpoint (queued, kind 1).
class CTaskINet_DLoadFile : public CTaskINet_DLoad {
public:
    using CTaskINet_DLoad::CTaskINet_DLoad;
    void Run(IUnknown* context) override;
};

// A picture from the host and port of its URL (queued, kind 1).
class CTaskINet_DLoadPic : public CTaskINet_DLoad {
public:
    CTaskINet_DLoadPic(std::string host, WORD port, std::string path, SYSUtils::IStreamSeq* destination,
                       WEBUtils::CEventsDL* sink, CNetProgress* progress);
    void Run(IUnknown* context) override;

private:
    std::string m_host;
    WORD m_port;
};

// Any URL, on a connection of its own; also what a redirect continues with.
class CTaskINet_DLoadUrl : public CTaskINet_DLoad {
public:
    CTaskINet_DLoadUrl(std::string host, WORD port, std::string path, SYSUtils::IStreamSeq* destination,
                       WEBUtils::CEventsDL* sink, CNetProgress* progress, DWORD rangeStart, DWORD rangeEnd);
    void Run(IUnknown* context) override;
    // A redirect's continuation: the entry's key, count and owner.
    void TakeOver(const GUID& key, DWORD redirectCount, CUIMarshal* owner);

private:
    std::string m_host;
    WORD m_port;
    DWORD m_redirectCount = 0;
};

// The engine request of a download.
class CDLoadEntry : public CHttpEng::CTask {
public:
    static constexpr DWORD kMaxRedirects = 3;

    CDLoadEntry(const CTaskINet_DLoad& task, DWORD redirectCount, WORD port);

    void StartOnPooler(CHttpEng::CPooler& pooler) override;
    void ReportCompletion() override;
    void OnContentOver() override { ReportCompletion(); }
    int GetKind() override { return 1; }
    void HandleRedirect(const std::string& location) override;

private:
    DWORD m_redirectCount;
    ComPtr<SYSUtils::IStreamSeq> m_destination;
    WEBUtils::CEventsDL* m_sink;
    CNetProgress* m_progress;
    WORD m_port;
    DWORD m_rangeStart;
    DWORD m_rangeEnd;
};

// The worker context of a URL download: its private connection and the entry it serves.
class CDLoadCtx : public CUnknownGeneric {
public:
    CHttpEng::CPooler& Pooler() { return m_pooler; }
    ComPtr<CDLoadEntry> entry;

private:
    ~CDLoadCtx() override;
    CHttpEng::CPooler m_pooler;
};

// The outcome of a download on the GUI thread.
class CTaskGui_DLoad : public CTaskGui {
public:
    CTaskGui_DLoad(WEBUtils::CEventsDL* sink, SYSUtils::IErrorInfoEx* error, std::string path)
        : m_sink(sink), m_error(error), m_path(std::move(path))
    {
    }
    void Execute() override;

private:
    WEBUtils::CEventsDL* m_sink;
    ComPtr<SYSUtils::IErrorInfoEx> m_error;
    std::string m_path;
};

// GUI thread. Each starts its task through `usage` (aborting what the usage ran before).
void StartDLoadFile(const std::string& path, SYSUtils::IStreamSeq* destination, WEBUtils::CEventsDL* sink,
                    NetUsage& usage, CNetProgress* progress, DWORD rangeStart, DWORD rangeEnd);
// False (nothing started) when the URL cannot be used.
bool StartDLoadPic(const std::string& url, SYSUtils::IStreamSeq* destination, WEBUtils::CEventsDL* sink,
                   NetUsage& usage, CNetProgress* progress);
// Bytes [rangeStart, rangeEnd) of the URL (rangeEnd kRangeToEnd: to its end; equal values: the whole
// body); only http and https addresses (or one without a scheme) are fetched.
bool StartDLoadUrl(const std::u16string& url, SYSUtils::IStreamSeq* destination, WEBUtils::CEventsDL* sink,
                   NetUsage& usage, CNetProgress* progress, DWORD rangeStart = 0, DWORD rangeEnd = 0);

// A read-only mapping of a whole open file.
class CFileMappingRO {
public:
    CFileMappingRO() = default;
    ~CFileMappingRO() { Close(); }
    CFileMappingRO(const CFileMappingRO&) = delete;
    CFileMappingRO& operator=(const CFileMappingRO&) = delete;

    // Maps the file behind `file` (a previous view is released first); raises SYSUtilsException with
    // the system's error on failure.
    void Open(HANDLE file);
    void Close();
    const BYTE* Data() const { return static_cast<const BYTE*>(m_view); }
    uint64_t Size() const { return m_size; }

private:
    const void* m_view = nullptr;
    uint64_t m_size = 0;
};
