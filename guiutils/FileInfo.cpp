#include "guiutils/FileInfo.h"

#include "model/AppHelpers.h"
#include "platform/ui/FileIcon.h"
#include "platform/win/LocalTime.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// FILETIME counts 100 ns from 1601-01-01; Unix time from 1970-01-01.
constexpr ULONGLONG kUnixEpochFileTime = 116444736000000000ull;

ULONGLONG ToFileTime(fs::file_time_type when)
{
    const auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(when).time_since_epoch());
    const long long units = sinceUnix.count() / 100;
    if (units < 0 && static_cast<ULONGLONG>(-units) > kUnixEpochFileTime)
        return 0;
    return kUnixEpochFileTime + units;
}

std::u16string Extension(const fs::path& path) { return win::Utf8ToUtf16(path.extension().string()); }

} // namespace

CFileInfo::CFileInfo(const std::u16string& displayName, const std::u16string& path)
{
    if (path.empty()) {
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"CFileInfo::CFileInfo -> no file path specified");
        return;
    }
    fs::path file(win::Utf16ToUtf8(path));
    m_strName = displayName.empty() ? win::Utf8ToUtf16(file.filename().string()) : displayName;
    m_strPath = path;
    std::u16string target;
    if (win::ResolveSymbolicLink(path, target)) {
        m_strPath = target;
        file = fs::path(win::Utf16ToUtf8(target));
        m_nKind = kLinkBroken;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!ec && fs::exists(status)) {
        const bool folder = fs::is_directory(status);
        m_nKind = folder ? kFolder : kFile;
        if (!folder) {
            const std::uintmax_t size = fs::file_size(file, ec);
            m_nSize = ec ? 0 : static_cast<ULONGLONG>(size);
        }
        const fs::file_time_type written = fs::last_write_time(file, ec);
        if (!ec)
            m_ftLastWrite = ToFileTime(written);
    } else if (m_nKind != kLinkBroken) {
        m_nKind = kMissing;
    }
    const QImage icon = win::ui::FileTypeIcon(Extension(file), kIconSize);
    if (!icon.isNull()) {
        m_pIcon = std::make_unique<BitmapCore>();
        if (!m_pIcon->CreateFromImage(icon))
            m_pIcon.reset();
    }
}

std::u16string FormatFileTime(ULONGLONG utcFileTime)
{
    ULONGLONG local = 0;
    if (!win::UtcFileTimeToLocal(utcFileTime, local))
        return {};
    // The local wall clock counted as if it were UTC, so that gmtime_r splits it without a zone.
    const long long seconds = static_cast<long long>(local / 10000000ull) - static_cast<long long>(kUnixEpochFileTime / 10000000ull);
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&when, &parts))
        return {};
    return FormatDateTime(parts, false, false);
}

bool HasFileToSend(const std::vector<std::u16string>& paths)
{
    if (paths.empty())
        return true;
    for (const std::u16string& path : paths)
        if (CFileInfo(u"", path).m_nKind == CFileInfo::kFile)
            return true;
    return false;
}
