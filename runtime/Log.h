// The central log: every module reports through LogWrite with a constant LogSite and a wide printf
// format. Records go, enciphered, into rotating ".vlmlog" files while logging is switched on.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

enum LogLevel : DWORD {
    LOG_ERROR = 0,
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_EXCEPTION = 3, // an exception caught in a worker
};

// Module tag: four ASCII letters, the first in the low byte ("netu", "velm", ...).
constexpr DWORD LogTag(const char (&t)[5])
{
    return static_cast<DWORD>(static_cast<uint8_t>(t[0])) | static_cast<DWORD>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<DWORD>(static_cast<uint8_t>(t[2])) << 16 | static_cast<DWORD>(static_cast<uint8_t>(t[3])) << 24;
}

struct LogSite {
    DWORD tag;
    const WCHAR* file; // source file name without folder; may be empty
    DWORD line;
    DWORD level;
};

// The central call. Returns at once while logging is off; never throws.
void LogWrite(const LogSite* site, const WCHAR* format, ...);
// Queues one record with an already formatted text (file may be null). Never throws.
void LogPost(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, DWORD length);
// Reads the log-enable marker and switches logging on or off accordingly.
void LogInit();
// Stops the writer (the records queued so far are written first) and closes the current file.
void LogShutdown();
// Whether the registry holds the log-enable marker (reads the registry).
bool IsLogEnabled();
// Whether records are accepted right now: the flag LogInit sets, one byte test, safe in signal handlers.
bool IsLogActive();
// "<user data folder>/Velmo Details/Logs"; empty when there is no user data folder.
std::u16string GetLogFolder();

// LOG_SITE(tag, level): a LogSite for the current line, e.g. LogWrite(LOG_SITE("netu", LOG_ERROR), u"...").
#define VELMO_LOG_WIDEN2(x) u##x
#define VELMO_LOG_WIDEN(x) VELMO_LOG_WIDEN2(x)
#define LOG_SITE(tag, level)                                                                                 \
    ([]() -> const LogSite* {                                                                                \
        static const LogSite site{LogTag(tag), VELMO_LOG_WIDEN(__FILE_NAME__), __LINE__, (level)};           \
        return &site;                                                                                        \
    }())

// LOG_SITE_NAMED(tag, file, level): the same with the source name that the log records carry given
// explicitly (u"AvsMsg"), where it is not the file's own name.
#define LOG_SITE_NAMED(tag, file, level)                                                                     \
    ([]() -> const LogSite* {                                                                                \
        static const LogSite site{LogTag(tag), (file), __LINE__, (level)};                                   \
        return &site;                                                                                        \
    }())

// ---- Log files ----------------------------------------------------------------------------------

// The text the value "Logs" under Software\Velmo\Settings\General must hold for logging to be on
// (whole string, case-sensitive).
inline constexpr char kLogEnableMarker[] = "B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61";
inline constexpr char kLogEnableKey[] = "Software\\Velmo\\Settings\\General";
inline constexpr char kLogEnableValue[] = "Logs";
inline constexpr WCHAR kLogFileExtension[] = u".vlmlog";
// A file that has grown past this many bytes is closed before the next record.
inline constexpr DWORD kLogRollOverSize = 0x200000;
// Old log files kept when a new one is begun.
inline constexpr LONG kLogFilesKept = 5;
// The log's RSA public key: a PUBLICKEYBLOB in the REG_BINARY value "LogKey" under Software\Velmo\Main;
// without it the built-in key is used.
inline constexpr WCHAR kLogKeyPath[] = u"Software\\Velmo\\Main";
inline constexpr WCHAR kLogKeyValue[] = u"LogKey";

// The built-in public key (a 148-byte PUBLICKEYBLOB, 1024-bit modulus, exponent 65537).
const BYTE* LogBuiltInPublicKey(DWORD* length);

// The name of this run's log file numbered `number` ("20130402_1530_00.vlmlog"): the local time at
// process start, then the number.
std::u16string LogFileName(DWORD number);

// Where the logger says what it cannot put into the log itself (a log folder that cannot be made, a
// stored key that cannot be used). Null: standard error. Returns the previous sink.
using LogProblemSink = void (*)(std::u16string_view text);
LogProblemSink SetLogProblemSink(LogProblemSink sink);

// ---- Formatting ---------------------------------------------------------------------------------

// The caller's formatting buffer: 1024 characters inline, a heap array when a text needs more.
class CLogTextBuffer {
public:
    static constexpr size_t kInlineChars = 1024;
    CLogTextBuffer() = default;
    CLogTextBuffer(const CLogTextBuffer&) = delete;
    CLogTextBuffer& operator=(const CLogTextBuffer&) = delete;

    WCHAR* Data() { return m_heap ? m_heap.get() : m_inline; }
    size_t Capacity() const { return m_capacity; }
    // Drops the heap array and takes one of `capacity` characters.
    void Grow(size_t capacity);

private:
    WCHAR m_inline[kInlineChars];
    std::unique_ptr<WCHAR[]> m_heap;
    size_t m_capacity = kInlineChars;
};

// Formats into `buffer`, doubling its capacity until the whole text fits (no terminator is needed);
// returns the text length in characters. Raises SYSUtilsException for a null format or a text too long
// to hold.
int FormatLogText(CLogTextBuffer& buffer, const WCHAR* format, va_list args);
