// The crash writer: a dump of the process as a text file, written by a running process on request or
// by the fatal-signal handler (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) of the first crashing thread.
// A dump holds the cause, the registers and the backtrace of the dumping thread, the thread list and
// the memory map of the process.
#pragma once

#include "platform/win/WinTypes.h"

#include <csignal>
#include <string>

namespace win::diag {

struct CivilTime {
    unsigned year, month, day, hour, minute, second;
};

// What the dump says about its cause: a signal, an exception record's code and address, or neither
// (a dump asked for while running).
struct DumpCause {
    int signal = 0;
    const siginfo_t* info = nullptr;
    const void* context = nullptr; // ucontext_t of the signal
    bool hasException = false;
    DWORD exceptionCode = 0;
    const void* exceptionAddress = nullptr;
};

// Creates "<folder>/yyyy.mm.dd_hh.mm.ss.dmp" (the folders too; a dump of the same second is replaced)
// and writes the dump. Async-signal-safe. False when the folder is empty or too long, or the file
// cannot be made.
bool WriteDumpFile(const char* folder, const CivilTime& time, const DumpCause& cause);

// The local time now.
CivilTime LocalTimeNow();

// Installs the fatal-signal handler: while `dump` is set and `mayWrite` (async-signal-safe, may be
// null) says yes, the first crashing thread writes a dump into `folder`; then the signal goes on to
// the disposition that was there before (by default: the process ends and the system writes a core).
// Gives the calling thread an alternate signal stack. Installing again replaces folder and flags.
void InstallFatalSignalHandler(const std::string& folder, bool dump, bool (*mayWrite)());
// Puts back the dispositions that were there before the first installation.
void RemoveFatalSignalHandler();

} // namespace win::diag
