// Crash dumps into the log folder, by the settings: the writer and the signal handler are the
// platform's crash writer.
#include "runtime/CrashDump.h"

#include "platform/diag/CrashWriter.h"
#include "platform/registry/Registry.h"
#include "platform/win/LeBytes.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <mutex>
#include <string>

namespace {

const LogSite kSiteNoDump = {LogTag("netu"), u"NetUtils.cpp", 180, LOG_INFO};
const LogSite kSiteFailed = {LogTag("netu"), u"NetUtils.cpp", 248, LOG_ERROR};
const LogSite kSiteCreated = {LogTag("netu"), u"NetUtils.cpp", 253, LOG_INFO};

// ---- the settings ---------------------------------------------------------------------------------

// The stored "Dump" value; 0 when the key or the value is missing.
DWORD ReadDumpSetting()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDumpSettingPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    BYTE value[4] = {};
    DWORD size = sizeof value;
    const LONG r = RegQueryValueExW(key, kDumpSettingValue, nullptr, nullptr, value, &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS)
        return 0;
    return win::LoadLe32(value);
}

std::mutex& DumpLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

void WriteCrashDump(const SYSUtils::EXCEPTION_POINTERS* exception)
{
    if (ReadDumpSetting() == 0) {
        LogWrite(&kSiteNoDump, u"$$$$$$$$$$$$$$$$$$ A DUMP FILE SHOULD HAVE BEEN CREATED $$$$$$$$$$$$$$$$$$$$$$$");
        return;
    }
    std::lock_guard<std::mutex> guard(DumpLock());
    SuspendAllThreads();
    bool written = false;
    try {
        const std::u16string folder = GetLogFolder();
        if (!folder.empty()) {
            SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            const std::string native = win::ToNativePath(folder);
            win::diag::DumpCause cause;
            if (exception && exception->ExceptionRecord) {
                cause.hasException = true;
                cause.exceptionCode = exception->ExceptionRecord->ExceptionCode;
                cause.exceptionAddress = exception->ExceptionRecord->ExceptionAddress;
            }
            written = win::diag::WriteDumpFile(native.c_str(), win::diag::LocalTimeNow(), cause);
        }
    } catch (...) {
        written = false;
    }
    if (written)
        LogWrite(&kSiteCreated, u"A DUMP FILE CREATED");
    else
        LogWrite(&kSiteFailed, u"DUMP FILE CREATION FAILED");
    ResumeAllThreads();
}

bool SuspendAllThreads() { return false; }

bool ResumeAllThreads() { return false; }

void InstallCrashHandler()
{
    win::diag::InstallFatalSignalHandler(win::ToNativePath(GetLogFolder()), ReadDumpSetting() != 0, &IsLogActive);
}

void RemoveCrashHandler() { win::diag::RemoveFatalSignalHandler(); }
