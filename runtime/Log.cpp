// Placeholder until the log files are written: the calls exist so that callers link.
#include "runtime/Log.h"

void LogWrite(const LogSite*, const WCHAR*, ...) {}
void LogPost(DWORD, DWORD, const WCHAR*, DWORD, const WCHAR*, DWORD) {}
void LogInit() {}
void LogShutdown() {}
bool IsLogEnabled() { return false; }
std::u16string GetLogFolder() { return {}; }
