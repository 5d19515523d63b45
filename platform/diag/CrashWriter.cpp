// The crash writer: a dump of the process as a text file (the cause, the registers and the backtrace
// of the dumping thread, the thread list and the memory map), and the fatal-signal handler that
// writes one. Everything a dump is written with is async-signal-safe (open, write,
// backtrace_symbols_fd, plain arithmetic), so the same writer serves a running process and a
// fatal-signal handler.
#include "platform/diag/CrashWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace win::diag {

namespace {

constexpr size_t kPathRoom = 4096;
constexpr int kFrames = 128;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// ---- async-signal-safe text output ----------------------------------------------------------------

class FdText {
public:
    explicit FdText(int fd) : m_fd(fd) {}
    ~FdText() { Flush(); }
    FdText(const FdText&) = delete;
    FdText& operator=(const FdText&) = delete;

    FdText& Str(const char* s)
    {
        while (s && *s)
            Char(*s++);
        return *this;
    }
    FdText& Bytes(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            Char(s[i]);
        return *this;
    }
    FdText& Dec(int64_t v)
    {
        if (v < 0) {
            Char('-');
            return Unsigned(0 - static_cast<uint64_t>(v), 10, 1);
        }
        return Unsigned(static_cast<uint64_t>(v), 10, 1);
    }
    FdText& Udec(uint64_t v, int width = 1) { return Unsigned(v, 10, width); }
    FdText& Hex(uint64_t v, int width = 1)
    {
        Str("0x");
        return Unsigned(v, 16, width);
    }
    FdText& Char(char c)
    {
        if (m_used == sizeof m_buffer)
            Flush();
        m_buffer[m_used++] = c;
        return *this;
    }
    void Flush()
    {
        size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            done += static_cast<size_t>(n);
        }
        m_used = 0;
    }

private:
    FdText& Unsigned(uint64_t v, unsigned base, int width)
    {
        char digits[24];
        int n = 0;
        do {
            const unsigned d = static_cast<unsigned>(v % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
            v /= base;
        } while (v);
        while (n < width && n < static_cast<int>(sizeof digits))
            digits[n++] = '0';
        while (n)
            Char(digits[--n]);
        return *this;
    }

    int m_fd;
    char m_buffer[512];
    size_t m_used = 0;
};

// Bounded text assembly into a fixed buffer.
class PathText {
public:
    PathText& Str(const char* s)
    {
        while (s && *s && m_length + 1 < kPathRoom)
            m_text[m_length++] = *s++;
        m_text[m_length] = 0;
        return *this;
    }
    PathText& Num(unsigned v, int width)
    {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n < width)
            digits[n++] = '0';
        char text[13];
        int i = 0;
        while (n)
            text[i++] = digits[--n];
        text[i] = 0;
        return Str(text);
    }
    const char* c_str() const { return m_text; }
    size_t Length() const { return m_length; }
    void Truncate(size_t length)
    {
        m_length = length;
        m_text[length] = 0;
    }

private:
    char m_text[kPathRoom] = {};
    size_t m_length = 0;
};

// Date and time of `seconds` since 1970-01-01 (already shifted to local time), by arithmetic alone.
CivilTime CivilFromSeconds(int64_t seconds)
{
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<unsigned>(year), static_cast<unsigned>(month), static_cast<unsigned>(day),
            static_cast<unsigned>(rest / 3600), static_cast<unsigned>(rest / 60 % 60),
            static_cast<unsigned>(rest % 60)};
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Creates every missing folder of `path` (a native absolute path).
void MakeFolders(const char* path)
{
    PathText part;
    part.Str(path);
    char* p = const_cast<char*>(part.c_str());
    for (size_t i = 1; p[i]; ++i) {
        if (p[i] != '/')
            continue;
        p[i] = 0;
        ::mkdir(p, 0700);
        p[i] = '/';
    }
    ::mkdir(p, 0700);
}


void CopyFile(FdText& out, const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.Str("(").Str(path).Str(" cannot be read)\n");
        return;
    }
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.Bytes(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
}

void WriteThreadList(FdText& out)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        out.Str("(the thread list cannot be read)\n");
        return;
    }
    alignas(8) char entries[2048];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            // linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            const char* name = entries + at + 19;
            at += length;
            if (name[0] < '0' || name[0] > '9')
                continue;
            PathText comm;
            comm.Str("/proc/self/task/").Str(name).Str("/comm");
            out.Str("  ").Str(name).Str(" ");
            const int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
            char text[64];
            ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text) : -1;
            if (fd >= 0)
                ::close(fd);
            if (got > 0) {
                out.Bytes(text, static_cast<size_t>(got));
                if (text[got - 1] != '\n')
                    out.Char('\n');
            } else {
                out.Char('\n');
            }
        }
    }
    ::close(dir);
}

void WriteRegisters(FdText& out, const void* context)
{
    if (!context)
        return;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    const greg_t* r = uc->uc_mcontext.gregs;
    out.Str("Registers: rip ").Hex(static_cast<uint64_t>(r[REG_RIP]), 16);
    out.Str(" rsp ").Hex(static_cast<uint64_t>(r[REG_RSP]), 16);
    out.Str(" rbp ").Hex(static_cast<uint64_t>(r[REG_RBP]), 16).Str("\n");
    out.Str("           rax ").Hex(static_cast<uint64_t>(r[REG_RAX]), 16);
    out.Str(" rbx ").Hex(static_cast<uint64_t>(r[REG_RBX]), 16);
    out.Str(" rcx ").Hex(static_cast<uint64_t>(r[REG_RCX]), 16);
    out.Str(" rdx ").Hex(static_cast<uint64_t>(r[REG_RDX]), 16).Str("\n");
    out.Str("           rsi ").Hex(static_cast<uint64_t>(r[REG_RSI]), 16);
    out.Str(" rdi ").Hex(static_cast<uint64_t>(r[REG_RDI]), 16).Str("\n");
#elif defined(__aarch64__)
    out.Str("Registers: pc ").Hex(uc->uc_mcontext.pc, 16);
    out.Str(" sp ").Hex(uc->uc_mcontext.sp, 16).Str("\n");
#else
    (void)uc;
#endif
}

} // namespace

// Creates "<folder>/yyyy.mm.dd_hh.mm.ss.dmp" (replacing a dump of the same second) and writes the dump.
bool WriteDumpFile(const char* folder, const CivilTime& t, const DumpCause& cause)
{
    if (!folder || !*folder || std::strlen(folder) >= kPathRoom - 32)
        return false;
    MakeFolders(folder);
    PathText path;
    path.Str(folder).Str("/").Num(t.year, 4).Str(".").Num(t.month, 2).Str(".").Num(t.day, 2).Str("_");
    path.Num(t.hour, 2).Str(".").Num(t.minute, 2).Str(".").Num(t.second, 2).Str(".dmp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    {
        FdText out(fd);
        out.Str("Velmo crash dump\n");
        out.Str("Process ").Dec(::getpid()).Str(", thread ").Dec(::syscall(SYS_gettid)).Str("\n");
        out.Str("Time ").Udec(t.year, 4).Str(".").Udec(t.month, 2).Str(".").Udec(t.day, 2).Str(" ");
        out.Udec(t.hour, 2).Str(":").Udec(t.minute, 2).Str(":").Udec(t.second, 2).Str("\n");
        if (cause.signal) {
            out.Str("Signal ").Dec(cause.signal).Str(" (").Str(SignalName(cause.signal)).Str(")");
            if (cause.info) {
                out.Str(", code ").Dec(cause.info->si_code);
                if (cause.info->si_code > 0) // raised by the kernel: the faulting address
                    out.Str(", address ").Hex(reinterpret_cast<uintptr_t>(cause.info->si_addr));
                else
                    out.Str(", sent by process ").Dec(cause.info->si_pid);
            }
            out.Str("\n");
        } else if (cause.hasException) {
            out.Str("Exception ").Hex(cause.exceptionCode, 8);
            out.Str(", address ").Hex(reinterpret_cast<uintptr_t>(cause.exceptionAddress)).Str("\n");
        } else {
            out.Str("Requested while running\n");
        }
        WriteRegisters(out, cause.context);
        out.Str("\nBacktrace of the dumping thread:\n");
        out.Flush();
        void* frames[kFrames];
        const int n = ::backtrace(frames, kFrames);
        ::backtrace_symbols_fd(frames, n, fd);
        out.Str("\nThreads:\n");
        WriteThreadList(out);
        out.Str("\nMemory map:\n");
        CopyFile(out, "/proc/self/maps");
    }
    ::close(fd);
    return true;
}

CivilTime LocalTimeNow()
{
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    return {static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday),        static_cast<unsigned>(local.tm_hour),
            static_cast<unsigned>(local.tm_min),         static_cast<unsigned>(local.tm_sec)};
}

namespace {

// ---- the signal handler -----------------------------------------------------------------------------

struct HandlerState {
    char folder[kPathRoom] = {};
    bool dump = false;
    bool (*mayWrite)() = nullptr;
    long utcOffset = 0; // seconds east of UTC when the handler was installed
    bool installed = false;
    struct sigaction previous[kSignalCount] = {};
};
HandlerState g_handler;
std::mutex g_installLock;
std::atomic<int> g_crashState{0}; // 0 none, 1 a thread is writing its dump, 2 written
alignas(16) char g_altStack[64 * 1024];

// Hands the signal back to the disposition found at installation (the default one instead of "ignore").
void PassOn(int sig)
{
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != sig)
            continue;
        struct sigaction action = g_handler.previous[i];
        if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN)
            action.sa_handler = SIG_DFL;
        ::sigaction(sig, &action, nullptr);
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(sig, &action, nullptr);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    int expected = 0;
    if (g_crashState.compare_exchange_strong(expected, 1)) {
        if (g_handler.dump && (!g_handler.mayWrite || g_handler.mayWrite())) {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            const CivilTime t = CivilFromSeconds(static_cast<int64_t>(now.tv_sec) + g_handler.utcOffset);
            DumpCause cause;
            cause.signal = sig;
            cause.info = info;
            cause.context = context;
            WriteDumpFile(g_handler.folder, t, cause);
        }
        g_crashState.store(2);
    } else if (expected == 1) {
        // Another thread is writing its dump and ends the process afterwards.
        for (;;)
            ::pause();
    }
    PassOn(sig);
    errno = savedErrno;
    // A fault repeats when the handler returns; a signal that was sent is sent again.
    if (!info || info->si_code <= 0)
        ::raise(sig);
}

} // namespace

void InstallFatalSignalHandler(const std::string& folder, bool dump, bool (*mayWrite)())
{
    std::lock_guard<std::mutex> guard(g_installLock);
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);

    // The first backtrace loads the unwinder, which may allocate: never let that happen in the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = g_altStack;
        stack.ss_size = sizeof g_altStack;
        ::sigaltstack(&stack, nullptr);
    }

    // Block the signals while the state changes, so that a handler never sees it half made.
    sigset_t block, saved;
    sigemptyset(&block);
    for (int sig : kSignals)
        sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    if (folder.size() < kPathRoom - 32)
        std::memcpy(g_handler.folder, folder.c_str(), folder.size() + 1);
    else
        g_handler.folder[0] = 0;
    g_handler.dump = dump;
    g_handler.mayWrite = mayWrite;
    g_handler.utcOffset = local.tm_gmtoff;
    struct sigaction action {};
    action.sa_sigaction = CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &action, g_handler.installed ? nullptr : &g_handler.previous[i]);
    g_handler.installed = true;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void RemoveFatalSignalHandler()
{
    std::lock_guard<std::mutex> guard(g_installLock);
    if (!g_handler.installed)
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_handler.previous[i], nullptr);
    g_handler.installed = false;
}

} // namespace win::diag
