// Event loggers: time-stamped, typed text lines written into any sequential stream. A logger is itself a
// stream link: the stream behind it (the next stream) receives the lines.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/Streams.h"

namespace SYSUtils {

// One item of a line. `length` counts characters for texts (-1: up to the terminator) and bytes for
// binary blocks; `reserved` is not read.
struct FmtItem {
    enum Kind : DWORD {
        kAStr = 1,   // narrow text in the ANSI code page
        kWStr = 2,   // wide text
        kBinary = 3, // a byte block: only its length is written
        kInt = 4,    // a signed integer, written in decimal and hexadecimal
        kNone = 5,   // nothing
        kGuid = 6,   // a GUID in its braced registry form
    };

    DWORD kind = kNone;
    union {
        const void* ptr;
        LONG number;
    } value{nullptr};
    LONG length = -1;
    DWORD reserved = 0;

    static FmtItem AStr(const char* text, LONG length = -1) { return Make(kAStr, text, length); }
    static FmtItem WStr(const WCHAR* text, LONG length = -1) { return Make(kWStr, text, length); }
    static FmtItem Binary(const void* data, LONG length) { return Make(kBinary, data, length); }
    static FmtItem Guid(const GUID* guid) { return Make(kGuid, guid, 0); }
    static FmtItem Int(LONG number)
    {
        FmtItem item;
        item.kind = kInt;
        item.value.number = number;
        return item;
    }

private:
    static FmtItem Make(DWORD kind, const void* ptr, LONG length)
    {
        FmtItem item;
        item.kind = kind;
        item.value.ptr = ptr;
        item.length = length;
        return item;
    }
};

// Event types: 0 none, 1 error, 2 warning, 3 information, 4 success; other numbers are printed as numbers.
enum EventType : DWORD {
    EVENT_NONE = 0,
    EVENT_ERROR = 1,
    EVENT_WARNING = 2,
    EVENT_INFORMATION = 3,
    EVENT_SUCCESS = 4,
};

struct IFmtStream : IUnknown {
    static constexpr IID kIID = MakeGuid("5F9B8F3F-EB4E-4C45-9924-3363CDBF2AEB");
    // One line: time stamp, the items, line break.
    virtual void WriteFmt(const FmtItem* items, DWORD count) = 0;
};

struct IEventLogger : IFmtStream {
    static constexpr IID kIID = MakeGuid("8946A1A2-1F6B-42E5-BFD2-DFE9E21A134F");
    // One line: "[hh:mm:ss.mmm], at dd.mm.yyyy : ", the type word, the items, "\r\n". Callable from any
    // thread; each line reaches the next stream whole.
    virtual void LogEvent(DWORD type, const FmtItem* items, DWORD count) = 0;
};

// Creation routine of the wide-text event logger's record (answers IUnknown, IEventLogger and IFmtStream
// with the logger face, IStreamSeqChain and IStreamSeq with the stream face).
void CreateEventLoggerWStrMTObject(REFIID iid, void** out);
// A new wide-text (UTF-16LE) event logger through its class-factory record; `out` is released and receives
// it with one reference.
void NewEventLoggerWStr(IEventLogger** out);

} // namespace SYSUtils
