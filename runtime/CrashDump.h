// Crash dumps: a dump of the process written into the log folder when the DWORD value "Dump" under
// Software\Velmo\Main is non-zero. A dump here is a text file: the cause, the registers and the
// backtrace of the dumping thread, the thread list and the memory map of the process.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/SysUtilsException.h"

inline constexpr WCHAR kDumpSettingPath[] = u"Software\\Velmo\\Main";
inline constexpr WCHAR kDumpSettingValue[] = u"Dump";

// Writes a dump named by the local time ("2013.04.02_15.30.12.dmp") if "Dump" allows it, else logs that
// one should have been written. `exception` (may be null) describes what went wrong. The process goes on.
void WriteCrashDump(const SYSUtils::EXCEPTION_POINTERS* exception);

// Other threads of the process cannot be suspended here: both return false and change nothing.
bool SuspendAllThreads();
bool ResumeAllThreads();

// The fatal-signal handler (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): while logging is on and "Dump" was
// non-zero when the handler was installed, the first crashing thread writes a dump into the log folder;
// then the signal goes on to the disposition that was there before (by default: the process ends and the
// system writes a core). Reads "Dump" and the log folder now, since the handler itself may only make
// async-signal-safe calls; install again after changing them. Gives the calling thread an alternate
// signal stack.
void InstallCrashHandler();
// Puts back the dispositions that were there before InstallCrashHandler.
void RemoveCrashHandler();
