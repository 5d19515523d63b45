#include "avsctrl/MSDK/CodecDump.h"

#include "platform/registry/PrivateProfile.h"
#include "platform/threads/File.h"
#include "platform/threads/Handle.h"
#include "platform/win/ShellFolders.h"
#include "runtime/Log.h"

#include <cstdio>

bool CCodecDump::IsEnabled()
{
    const std::u16string ini = win::GetProgramFolder() + u"/velmo.ini";
    return static_cast<int>(GetPrivateProfileIntW(u"config", u"dumpCodec", 0, ini.c_str())) == 1;
}

std::u16string CCodecDump::PathFor(const char* kind, const void* id, int width, int height)
{
    const std::u16string folder = GetLogFolder();
    if (folder.empty())
        return {};
    char name[128];
    std::snprintf(name, sizeof name, "%s_%p_%dx%d.h264", kind, id, width, height);
    return folder + u"/" + std::u16string(name, name + std::char_traits<char>::length(name));
}

bool CCodecDump::Open(const std::u16string& path)
{
    Close();
    if (path.empty())
        return false;
    const size_t slash = path.rfind(u'/');
    if (slash != std::u16string::npos)
        SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
    // A symbolic link at that name is refused, not followed.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Codec dump file %s could not be created", path.c_str());
        return false;
    }
    m_file = file;
    LogWrite(LOG_SITE("codc", LOG_INFO), u"Codec dump file %s opened", path.c_str());
    return true;
}

void CCodecDump::Write(const BYTE* data, DWORD size)
{
    if (!m_file || !data || size == 0)
        return;
    DWORD written = 0;
    if (!WriteFile(m_file, data, size, &written, nullptr) || written != size) {
        // A full disk or a failing device: stop dumping rather than leave a stream with holes.
        LogWrite(LOG_SITE("codc", LOG_ERROR), u"Codec dump file write failed; dump closed");
        Close();
    }
}

void CCodecDump::Close()
{
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
}
