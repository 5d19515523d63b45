// The central log: LogWrite formats on the caller's thread and queues one record; a worker thread appends
// the records, enciphered with the file's RC4 session key, to the current ".vlmlog" file, and begins a new
// file once the current one has grown past 2 MiB.
#include "runtime/Log.h"

#include "runtime/ComPtr.h"
#include "runtime/CriticalSection.h"
#include "platform/crypt/Crypt.h"
#include "platform/registry/Registry.h"
#include "platform/threads/File.h"
#include "platform/threads/FileInfo.h"
#include "platform/win/Format.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/CryptMS.h"
#include "runtime/FileFinder.h"
#include "runtime/LogRotator.h"
#include "runtime/Mutators.h"
#include "runtime/RegSettings.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "runtime/TaskGeneric.h"
#include "runtime/WorkerThread.h"
#include "platform/win/LeBytes.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include <time.h>

using namespace SYSUtils;

namespace {

// The record head: time, length, thread, level, tag, line, name length, text length, reserved.
constexpr DWORD kRecordHead = 40;
// A formatted text longer than this many characters is given up on.
constexpr size_t kMaxLogTextChars = size_t(1) << 26;
// Key blobs longer than this are not public keys of a size the provider makes.
constexpr DWORD kMaxKeyBlob = 4096;
constexpr DWORD kLastFileNumber = 1000;

// Records are accepted only while this is 1 (read without the lock: one byte test).
constinit std::atomic<uint8_t> g_enabled{0};
constinit std::atomic<LogProblemSink> g_problemSink{nullptr};
// Set on the writer thread: its own records never wait for the log lock.
thread_local bool t_onWriter = false;

struct LocalTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

LocalTime ReadLocalTime()
{
    const time_t now = ::time(nullptr);
    tm t{};
    ::localtime_r(&now, &t);
    return {static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
            static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min)};
}

// FILETIME of now: 100 ns units since 1601-01-01 UTC.
ULONGLONG SystemTimeAsFileTime()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ull) * 10000000ull +
           static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

using win::StoreLe32;
using win::StoreLe64;

void PutUnits(BYTE* p, const std::u16string& s)
{
    for (char16_t c : s) {
        win::StoreLe16(p, c);
        p += 2;
    }
}

void ReportLogProblem(std::u16string_view text)
{
    if (LogProblemSink sink = g_problemSink.load(std::memory_order_acquire)) {
        sink(text);
        return;
    }
    std::fprintf(stderr, "velmo: %s\n", win::Utf16ToUtf8(text).c_str());
}

HRESULT CurrentHResult()
{
    try {
        throw;
    } catch (const SYSUtilsException& e) {
        return e.GetHResult();
    } catch (...) {
        return E_FAIL;
    }
}

// The logger state: one for the process, never torn down (the writer and the file may still be in use
// by threads that run while the process ends).
class CLogFile {
public:
    CLogFile() : start(ReadLocalTime()) {}

    CriticalSection lock;             // enabled, writer, key, the registry reporter
    ComPtr<ITaskProcessor> writer;    // null while logging is off
    std::vector<BYTE> publicKey;      // set before a writer starts, read by it
    bool reporterInstalled = false;

    std::mutex streamLock;            // the writer's streams, against closing from another thread
    ComPtr<IStreamSizeCounter> counter;
    ComPtr<IStreamMutator> cipher;
    bool problemSaid = false;         // a failure to begin a file has been reported

    const LocalTime start;

    void OpenNewLogFile();
    void CloseFile()
    {
        std::lock_guard g(streamLock);
        cipher.Reset();
        counter.Reset();
    }

private:
    ComPtr<IStreamFile> CreateLogFile(const std::u16string& folder);
    DWORD NextLogFileNumber(const std::u16string& folder);
};

CLogFile& State()
{
    static CLogFile* state = new CLogFile;
    return *state;
}

// The start time is read at process start, as every file name of the run is made from it.
[[maybe_unused]] const bool g_stateBuilt = (State(), true);

// ---- one record ---------------------------------------------------------------------------------

class CTask_Write final : public CTaskGeneric {
public:
    ULONGLONG time = 0;
    DWORD threadId = 0;
    DWORD level = 0;
    DWORD tag = 0;
    DWORD line = 0;
    std::u16string file;
    std::u16string text;

    void Execute() override;
};

void CTask_Write::Execute()
{
    t_onWriter = true;
    CLogFile& s = State();
    std::lock_guard g(s.streamLock);
    if (!s.counter || !s.cipher || s.counter->GetCount() > kLogRollOverSize) {
        s.cipher.Reset();
        s.counter.Reset();
        try {
            s.OpenNewLogFile();
        } catch (...) {
            if (!s.problemSaid) {
                s.problemSaid = true;
                ReportLogProblem(win::FormatW(u"CLogFile: no log file can be begun in \"%s\" (0x%08X); log records "
                                              u"are dropped until one can",
                                              GetLogFolder().c_str(), static_cast<DWORD>(CurrentHResult())));
            }
            throw;
        }
        s.problemSaid = false;
    }

    const DWORD nameChars = static_cast<DWORD>(file.size());
    const DWORD textChars = static_cast<DWORD>(text.size());
    const DWORD length = (nameChars + textChars) * 2 + kRecordHead;
    std::vector<BYTE> record(length);
    BYTE* p = record.data();
    StoreLe64(p, time);
    StoreLe32(p + 8, length);
    StoreLe32(p + 12, threadId);
    StoreLe32(p + 16, level);
    StoreLe32(p + 20, tag);
    StoreLe32(p + 24, line);
    StoreLe32(p + 28, nameChars);
    StoreLe32(p + 32, textChars);
    StoreLe32(p + 36, 0);
    PutUnits(p + kRecordHead, file);
    PutUnits(p + kRecordHead + nameChars * 2, text);
    std::u16string().swap(file);
    std::u16string().swap(text);
    try {
        s.cipher->Write(record.data(), length);
    } catch (...) {
        // The key stream has moved on by bytes the file may not hold: nothing more can go into it.
        s.cipher.Reset();
        s.counter.Reset();
        throw;
    }
}

// ---- files --------------------------------------------------------------------------------------

void CLogFile::OpenNewLogFile()
{
    // The session key and its blob first, so that a key failure leaves no empty file behind.
    ComPtr<ICryptKeyMS::IFactory> keys;
    GetCryptKeyFactory(&keys);
    ComPtr<ICryptKeyMS> session;
    keys->GenerateKey(CALG_RC4, CRYPT_EXPORTABLE, &session);
    ComPtr<ICryptKeyMS> exchange;
    keys->ImportKey(nullptr, publicKey.data(), static_cast<DWORD>(publicKey.size()), 0, &exchange);
    BufferRef blob;
    session->Export(exchange, SIMPLEBLOB, blob);
    exchange.Reset();

    ComPtr<IStreamFile> file = CreateLogFile(GetLogFolder());
    ComPtr<IStreamSizeCounter> newCounter;
    NewStreamSizeCounter(&newCounter);
    newCounter->SetInner(file);
    file.Reset();
    BYTE blobLength[4];
    StoreLe32(blobLength, blob.Length());
    newCounter->Write(blobLength, sizeof blobLength);
    newCounter->Write(blob.Data(), blob.Length());

    ComPtr<IMutatorCrypt::IFactory> ciphers;
    GetCryptMutatorFactory(&ciphers);
    ComPtr<IMutator> encryptor;
    ciphers->CreateEncryptor(session, &encryptor);
    ComPtr<IStreamMutator> newCipher;
    NewStreamMutator(&newCipher);
    newCipher->SetInner(newCounter);
    newCipher->SetWriteMutator(encryptor);

    counter = newCounter;
    cipher = newCipher;
}

ComPtr<IStreamFile> CLogFile::CreateLogFile(const std::u16string& folder)
{
    if (folder.empty())
        RaiseHResult(E_FAIL);
    win::FileFacts facts;
    if (!win::GetFileFacts(folder, facts)) {
        const int e = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (e != static_cast<int>(ERROR_SUCCESS) && e != static_cast<int>(ERROR_ALREADY_EXISTS))
            RaiseHResult(HRESULT_FROM_WIN32(static_cast<uint32_t>(e)));
    }

    CStdLogRotator(kLogFileExtension, kLogFilesKept).Rotate(folder, kLogFileExtension);

    IStreamFileFactory* files = GetStreamFileFactory();
    for (DWORD n = NextLogFileNumber(folder);; ++n) {
        const std::u16string path = folder + u"/" + LogFileName(n);
        ComPtr<IStreamFile> file;
        const HRESULT hr = files->CreateFile(&file, path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr, nullptr);
        if (SUCCEEDED(hr) && file)
            return file;
        if (n > kLastFileNumber)
            RaiseHResult(FAILED(hr) ? hr : E_FAIL);
    }
}

DWORD CLogFile::NextLogFileNumber(const std::u16string& folder)
{
    const std::u16string pattern = win::FormatW(u"%04u%02u%02u_%02u%02u_*%s", start.year, start.month, start.day,
                                                start.hour, start.minute, kLogFileExtension);
    bool found = false;
    DWORD highest = 0;
    for (CFileFinder finder(folder, pattern); finder.IsValid(); finder.FindNext()) {
        const DWORD n = LogFileNumber(finder.GetFindData().fileName);
        if (!found || n > highest)
            highest = n;
        found = true;
    }
    return found ? highest + 1 : 0;
}

// ---- switching on and off -------------------------------------------------------------------------

// The stored public key when it is there and usable, else the built-in one.
std::vector<BYTE> LogPublicKey()
{
    DWORD builtInLength = 0;
    const BYTE* builtIn = LogBuiltInPublicKey(&builtInLength);
    std::vector<BYTE> key(builtIn, builtIn + builtInLength);

    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLogKeyPath, 0, KEY_QUERY_VALUE, &hkey) != ERROR_SUCCESS)
        return key;
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExW(hkey, kLogKeyValue, nullptr, &type, nullptr, &size);
    std::vector<BYTE> stored;
    if (r == ERROR_SUCCESS && type == REG_BINARY && size > 0 && size <= kMaxKeyBlob) {
        stored.resize(size);
        r = RegQueryValueExW(hkey, kLogKeyValue, nullptr, &type, stored.data(), &size);
        stored.resize(r == ERROR_SUCCESS ? size : 0);
    }
    RegCloseKey(hkey);
    if (r == static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        return key;

    bool usable = !stored.empty() && stored[0] == PUBLICKEYBLOB;
    if (usable) {
        try {
            ComPtr<ICryptKeyMS::IFactory> keys;
            GetCryptKeyFactory(&keys);
            ComPtr<ICryptKeyMS> probe;
            keys->ImportKey(nullptr, stored.data(), static_cast<DWORD>(stored.size()), 0, &probe);
        } catch (...) {
            usable = false;
        }
    }
    if (!usable) {
        ReportLogProblem(u"LogInit() - the value \"LogKey\" is not a public key blob; the built-in key is used");
        return key;
    }
    return stored;
}

void PostRegistryProblem(std::u16string_view text)
{
    LogPost(LOG_WARNING, LogTag("netu"), nullptr, 0, text.data(), static_cast<DWORD>(text.size()));
}

// Under the log lock: the writer ends after the records queued so far, then the file closes.
void StopAndClose(CLogFile& s)
{
    g_enabled.store(0, std::memory_order_relaxed);
    if (ComPtr<ITaskProcessor> writer = std::move(s.writer)) {
        try {
            ComPtr<IThread> thread;
            if (SUCCEEDED(writer->QueryInterface(IThread::kIID, thread.OutVoid())) && thread)
                thread->Stop();
        } catch (...) {
        }
    }
    s.CloseFile();
    if (s.reporterInstalled) {
        registry::SetProblemReporter(nullptr);
        s.reporterInstalled = false;
    }
}

} // namespace

// ---- the calls ---------------------------------------------------------------------------------------

void CLogTextBuffer::Grow(size_t capacity)
{
    m_heap.reset();
    m_capacity = kInlineChars;
    m_heap.reset(new WCHAR[capacity]);
    m_capacity = capacity;
}

int FormatLogText(CLogTextBuffer& buffer, const WCHAR* format, va_list args)
{
    if (!format)
        RaiseHResult(E_POINTER);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int n = win::VSNPrintfW(buffer.Data(), buffer.Capacity(), format, copy);
        va_end(copy);
        if (n >= 0)
            return n;
        if (buffer.Capacity() >= kMaxLogTextChars)
            RaiseOutOfMemory(buffer.Capacity() * 2 * sizeof(WCHAR));
        buffer.Grow(buffer.Capacity() * 2);
    }
}

void LogWrite(const LogSite* site, const WCHAR* format, ...)
{
    if (!g_enabled.load(std::memory_order_relaxed))
        return;
    try {
        if (!site)
            RaiseHResult(E_POINTER);
        CLogTextBuffer buffer;
        va_list args;
        va_start(args, format);
        int length = 0;
        try {
            length = FormatLogText(buffer, format, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        LogPost(site->level, site->tag, site->file, site->line, buffer.Data(), static_cast<DWORD>(length));
    } catch (...) {
        LogPost(LOG_EXCEPTION, LogTag("netu"), u"LogFile.cpp", 755, u"", 0);
    }
}

void LogPost(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, DWORD length)
{
    if (!g_enabled.load(std::memory_order_relaxed))
        return;
    try {
        CLogFile& s = State();
        std::unique_lock<CriticalSection> guard(s.lock, std::defer_lock);
        if (t_onWriter) {
            // The writer may be waited for by the lock's holder: never wait for the lock here.
            if (!guard.try_lock())
                return;
        } else {
            guard.lock();
        }
        if (!g_enabled.load(std::memory_order_relaxed) || !s.writer)
            return;
        ComPtr<CTask_Write> task(new CTask_Write);
        task->time = SystemTimeAsFileTime();
        task->threadId = GetCurrentThreadId();
        task->level = level;
        task->tag = tag;
        task->line = line;
        if (file)
            task->file = file;
        if (text && length)
            task->text.assign(text, length);
        s.writer->Push(task);
    } catch (...) {
        // The record is lost; the caller never sees the failure.
    }
}

bool IsLogEnabled()
{
    CUserRegKey key;
    if (!key.OpenA(kLogEnableKey, false))
        return false;
    std::string value;
    key.ReadStringA(kLogEnableValue, std::string(), value);
    return value == kLogEnableMarker;
}

bool IsLogActive() { return g_enabled.load(std::memory_order_relaxed) != 0; }

void LogInit()
{
    try {
        const bool on = IsLogEnabled();
        std::vector<BYTE> key;
        if (on)
            key = LogPublicKey();
        CLogFile& s = State();
        CriticalSectionLock guard(s.lock);
        if (!on) {
            StopAndClose(s);
            return;
        }
        s.writer.Reset(); // the old writer ends after its queue
        s.publicKey = std::move(key);
        {
            std::lock_guard streams(s.streamLock);
            s.problemSaid = false; // a new start says its problems again
        }
        g_enabled.store(1, std::memory_order_relaxed);
        ComPtr<ITaskProcessor> writer;
        CreateWorkerThread(&writer);
        s.writer = writer;
        if (!s.reporterInstalled) {
            registry::SetProblemReporter(PostRegistryProblem);
            s.reporterInstalled = true;
        }
    } catch (...) {
        ReportLogProblem(win::FormatW(u"LogInit() - logging cannot start (0x%08X)",
                                      static_cast<DWORD>(CurrentHResult())));
    }
}

void LogShutdown()
{
    CLogFile& s = State();
    CriticalSectionLock guard(s.lock);
    StopAndClose(s);
}

std::u16string GetLogFolder()
{
    std::u16string folder = win::GetUserDataFolder();
    if (folder.empty())
        return folder;
    return folder + u"/Velmo Details/Logs";
}

std::u16string LogFileName(DWORD number)
{
    const LocalTime& t = State().start;
    return win::FormatW(u"%04u%02u%02u_%02u%02u_%02u%s", t.year, t.month, t.day, t.hour, t.minute, number,
                        kLogFileExtension);
}

LogProblemSink SetLogProblemSink(LogProblemSink sink) { return g_problemSink.exchange(sink); }
