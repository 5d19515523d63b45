#include "model/HistFile.h"

#include "model/GUIUsers.h"
#include "platform/threads/File.h"
#include "platform/win/Format.h"
#include "platform/win/LeBytes.h"
#include "runtime/CryptMS.h"
#include "runtime/Log.h"
#include "runtime/Mutators.h"
#include "runtime/SettingsFolders.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include <algorithm>
#include <array>
#include <mutex>

using namespace SYSUtils;

namespace hist {

namespace {

constexpr DWORD kHistoryCacheSize = 16384;

const WCHAR* const kFileNames[] = {u"Files.Hist", u"VOD.Hist",  u"VCall.Hist", u"PhoneBook.Hist",
                                   u"MFC.Hist",   u"VCLR.Hist", u"EA.Hist",    u"UD.Hist"};

// The built-in key, assembled from four 32-bit words.
std::array<BYTE, kHistoryKeyLength> DefaultKey()
{
    constexpr DWORD words[4] = {0x6C65564Du, 0x48A3D17Bu, 0x2F95C0E6u, 0x7413B85Au};
    std::array<BYTE, kHistoryKeyLength> key{};
    for (int i = 0; i < 4; ++i)
        win::StoreLe32(key.data() + 4 * i, words[i]);
    return key;
}

// The key in use: "HistoryKey" (16 bytes of REG_BINARY under Software\Velmo\Main) when the
// installation keeps one, else the built-in value, so existing files keep opening.
std::array<BYTE, kHistoryKeyLength> ConfiguredKey()
{
    std::array<BYTE, kHistoryKeyLength> key = DefaultKey();
    ReadMainStateKey(kHistoryKeyValue, key.data());
    return key;
}

std::mutex g_keyLock;
bool g_keyLoaded = false;
std::array<BYTE, kHistoryKeyLength> g_key{};

void MakeHistoryKey(ICryptKeyMS** out)
{
    BYTE key[kHistoryKeyLength];
    GetHistoryKey(key);
    ComPtr<ICryptKeyMS::IFactory> factory;
    GetCryptKeyFactory(&factory);
    factory->ImportPlainKey(CALG_RC4, key, kHistoryKeyLength, 0, out);
}

} // namespace

const WCHAR* HistoryFileName(int kind)
{
    return kind >= 0 && kind < 8 ? kFileNames[kind] : nullptr;
}

std::u16string GetUserHistoryFilePath(std::u16string_view userName, int kind)
{
    const WCHAR* name = HistoryFileName(kind);
    if (!name)
        return {};
    const std::u16string user(userName);
    std::u16string folder;
    GetUsersFolder(folder, true, user.c_str());
    if (folder.empty())
        return {};
    AppendPathComponent(folder, name);
    return folder;
}

std::u16string GetHistoryFilePath(int kind)
{
    CObjPtr<CGUIUser> user = GetSignedInUser();
    const std::u16string name = user ? user->GetUserName() : std::u16string();
    return name.empty() ? std::u16string() : GetUserHistoryFilePath(name, kind);
}

void SetHistoryKey(const BYTE key[kHistoryKeyLength])
{
    std::lock_guard lock(g_keyLock);
    std::copy(key, key + kHistoryKeyLength, g_key.begin());
    g_keyLoaded = true;
}

void GetHistoryKey(BYTE out[kHistoryKeyLength])
{
    std::lock_guard lock(g_keyLock);
    if (!g_keyLoaded) {
        g_key = ConfiguredKey();
        g_keyLoaded = true;
    }
    std::copy(g_key.begin(), g_key.end(), out);
}

void ResetHistoryKey()
{
    std::lock_guard lock(g_keyLock);
    g_keyLoaded = false;
}

// ---- the stream chain ---------------------------------------------------------------------------

CHistoryStream::~CHistoryStream()
{
    const std::u16string tmp = m_tmpPath;
    Release();
    if (!tmp.empty())
        DeleteFileW(tmp.c_str());
}

void CHistoryStream::Release()
{
    m_cache = nullptr;
    m_cipher = nullptr;
    m_file = nullptr;
    m_tmpPath.clear();
}

void CHistoryStream::Open(const std::u16string& path, bool write, IStreamFile* file)
{
    m_path = path;
    m_file = file;
    ComPtr<ICryptKeyMS> key; // a fresh key object: the key stream starts at the file's first byte
    MakeHistoryKey(&key);
    ComPtr<IMutatorCrypt::IFactory> crypt;
    GetCryptMutatorFactory(&crypt);
    ComPtr<IMutator> cipher;
    if (write)
        crypt->CreateEncryptor(key.Get(), &cipher);
    else
        crypt->CreateDecryptor(key.Get(), &cipher);
    ComPtr<IMutatorCache> cache;
    NewMutatorCache(kHistoryCacheSize, &cache);

    NewStreamMutator(&m_cipher);
    m_cipher->SetInner(file);
    NewStreamMutator(&m_cache);
    m_cache->SetInner(m_cipher.Get());
    if (write) {
        m_cipher->SetWriteMutator(cipher.Get());
        m_cache->SetWriteMutator(cache.Get());
    } else {
        m_cipher->SetReadMutator(cipher.Get());
        m_cache->SetReadMutator(cache.Get());
    }
}

bool OpenHistoryReadStream(const std::u16string& path, CHistoryStream& out)
{
    out.Release();
    if (path.empty())
        return false;
    ComPtr<IStreamFile> file;
    const HRESULT hr = GetStreamFileFactory()->CreateFile(&file, path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr, nullptr);
    if (FAILED(hr) || !file)
        return false;
    out.Open(path, false, file.Get());
    return true;
}

void OpenHistoryWriteStream(const std::u16string& path, CHistoryStream& out)
{
    out.Release();
    const std::u16string tmp = path + u".tmp";
    ComPtr<IStreamFile> file;
    const HRESULT hr = GetStreamFileFactory()->CreateFile(&file, tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr);
    if (FAILED(hr) || !file)
        RaiseHResult(FAILED(hr) ? hr : E_FAIL);
    out.m_tmpPath = tmp;
    out.Open(path, true, file.Get());
}

void CloseHistoryStream(CHistoryStream& stream)
{
    if (!stream.m_cache)
        return;
    if (!stream.m_tmpPath.empty()) {
        // Outer layer first: the cache hands what it holds to the cipher, the cipher to the file.
        stream.m_cache->GetWriteMutator()->Flush(stream.m_cipher.Get());
        stream.m_cipher->GetWriteMutator()->Flush(stream.m_file.Get());
        FlushStreamFileToDisk(stream.m_file.Get());
        const std::u16string tmp = stream.m_tmpPath;
        stream.m_tmpPath.clear();
        stream.Release(); // closes the file before it is renamed
        if (!MoveFileExW(tmp.c_str(), stream.m_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = GetLastError();
            DeleteFileW(tmp.c_str());
            RaiseHResult(HRESULT_FROM_WIN32(error));
        }
        return;
    }
    stream.Release();
}

void LoadHistoryFile(const std::u16string& path, IHistoryLoader& loader)
{
    CHistoryStream stream;
    if (OpenHistoryReadStream(path, stream))
        loader.Load(stream.Stream());
}

void SaveHistoryFile(const std::u16string& path, IHistoryLoader& loader)
{
    CHistoryStream stream;
    OpenHistoryWriteStream(path, stream);
    loader.Save(stream.Stream());
    CloseHistoryStream(stream);
}

bool KeepDamagedHistoryFile(const std::u16string& path)
{
    if (path.empty())
        return false;
    const std::u16string bad = path + u".bad";
    return MoveFileExW(path.c_str(), bad.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void LogFailedHistorySave(const std::u16string& path)
{
    std::u16string reason = u"unknown error";
    ComPtr<SYSUtils::IErrorInfoEx> error;
    error.Attach(ErrorInfoFromCurrentException());
    if (error) {
        SYSUtils::WStrRef text;
        error->GetDescription(text);
        reason = win::FormatW(u"0x%08x %s", static_cast<unsigned>(error->GetHResult()), std::u16string(text.View()).c_str());
    }
    LogWrite(LOG_SITE_NAMED("hist", u"HistoryMgr", LOG_ERROR), u"Saving the history file [%s] failed: %s; kept in memory",
             path.c_str(), reason.c_str());
}

} // namespace hist
