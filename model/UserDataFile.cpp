#include "model/UserDataFile.h"

#include "model/SignedInUser.h"
#include "platform/win/ShellFolders.h"
#include "runtime/SettingsFolders.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>

void GetDataFolder(const WCHAR* user, std::u16string& out, bool create)
{
    if (user && *user)
        GetUsersFolder(out, create, user);
    else
        GetCacheFolder(out, create);
    if (!out.empty() && out.back() != u'/')
        out += u'/';
}

bool IsUserFileIdAllowed(std::u16string_view id)
{
    if (!id.empty() && id.front() == u'.')
        return false; // ".", ".." and hidden names
    return id.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

void CUserDataFile::InitFolder(bool create)
{
    const std::u16string user = m_perUser ? GetSignedInUserName() : std::u16string();
    GetDataFolder(user.c_str(), m_folder, create);
}

std::u16string CUserDataFile::GetPath(std::u16string_view id)
{
    if (!IsUserFileIdAllowed(id))
        SYSUtils::RaiseHResult(E_INVALIDARG);
    if (m_folder.empty())
        InitFolder(true);
    if (m_folder.empty())
        SYSUtils::RaiseLastError();
    std::u16string path = m_folder;
    path += id;
    path += m_suffix;
    return path;
}

std::u16string CUserDataFile::LegacyPath(std::u16string_view id)
{
    const std::u16string domain = CSettingsReg::CConn::LoadJabberDomain();
    std::u16string legacyId(id);
    legacyId += u'@';
    legacyId += domain;
    if (domain.empty() || !IsUserFileIdAllowed(legacyId))
        return {};
    return GetPath(legacyId);
}

void CUserDataFile::Open(std::u16string_view id, HANDLE& handle, bool forReading)
{
    std::u16string path = GetPath(id);
    // Ids were once stored with the service's domain appended; such a file becomes the current one.
    const std::u16string legacy = LegacyPath(id);
    if (!legacy.empty())
        MoveFileExW(legacy.c_str(), path.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);

    auto store = [&handle](HANDLE h) {
        if (handle != INVALID_HANDLE_VALUE && handle)
            CloseHandle(handle);
        handle = h;
    };
    if (forReading) {
        store(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        return;
    }

    MakeFolder(id, path);
    store(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                      nullptr));
    SYSUtils::RaiseLastErrorIf(handle == INVALID_HANDLE_VALUE);
}

void CUserDataFile::MakeFolder(std::u16string_view id, std::u16string& path)
{
    int made = SHCreateDirectoryExW(nullptr, m_folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        // Resolve the folder afresh (the folder service may fall back to the temporary folder) and try once
        // more.
        m_folder.clear();
        path = GetPath(id);
        made = SHCreateDirectoryExW(nullptr, m_folder.c_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
            SYSUtils::RaiseHResult(made);
    }
}

void CUserDataFile::Replace(std::u16string_view id, const std::vector<std::pair<const BYTE*, size_t>>& parts)
{
    std::u16string path = GetPath(id);
    MakeFolder(id, path);
    const std::u16string temp = path + u".tmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    SYSUtils::RaiseLastErrorIf(h == INVALID_HANDLE_VALUE);
    bool ok = true;
    for (const auto& [data, size] : parts) {
        size_t done = 0;
        while (ok && done < size) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
            DWORD written = 0;
            ok = WriteFile(h, data + done, chunk, &written, nullptr) && written == chunk;
            done += chunk;
        }
    }
    ok = ok && FlushFileBuffers(h);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return;
    const DWORD moveError = ok ? GetLastError() : error;
    DeleteFileW(temp.c_str());
    SYSUtils::RaiseHResult(moveError ? static_cast<HRESULT>(moveError) : E_FAIL);
}

bool CUserDataFile::Delete(std::u16string_view id)
{
    const std::u16string path = GetPath(id);
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}
