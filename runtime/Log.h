// The central log: every module reports through LogWrite with a constant LogSite and a wide printf
// format. Records go, enciphered, into rotating ".vlmlog" files while logging is switched on.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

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
// Queues one record with an already formatted text (file may be null).
void LogPost(DWORD level, DWORD tag, const WCHAR* file, DWORD line, const WCHAR* text, DWORD length);
// Reads the log-enable marker and switches logging on or off accordingly.
void LogInit();
// Stops the writer and closes the current file.
void LogShutdown();
bool IsLogEnabled();
// "<user data folder>/Velmo Details/Logs".
std::u16string GetLogFolder();

// LOG_SITE(tag, level): a LogSite for the current line, e.g. LogWrite(LOG_SITE("netu", LOG_ERROR), u"...").
#define VELMO_LOG_WIDEN2(x) u##x
#define VELMO_LOG_WIDEN(x) VELMO_LOG_WIDEN2(x)
#define LOG_SITE(tag, level)                                                                                 \
    ([]() -> const LogSite* {                                                                                \
        static const LogSite site{LogTag(tag), VELMO_LOG_WIDEN(__FILE_NAME__), __LINE__, (level)};           \
        return &site;                                                                                        \
    }())
