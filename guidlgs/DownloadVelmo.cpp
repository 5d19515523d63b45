#include "guidlgs/DownloadVelmo.h"

#include "guidlgs/HelpTopics.h"
#include "platform/threads/File.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "runtime/SysUtilsException.h"

#include "VelmoUpdateKey.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

constexpr DWORD kMaxPath = 260;
// A signature file larger than this is no signature of ours.
constexpr std::streamsize kSignatureLimit = 4096;

#define DOWNLOADVELMO_LOG(level) LOG_SITE("gdgs", level)

bool StartsWithHttps(const std::u16string& address)
{
    static constexpr std::u16string_view kScheme = u"https://";
    if (address.size() <= kScheme.size())
        return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char16_t c = address[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kScheme[i])
            return false;
    }
    return true;
}

// Every ".tmp" of the name, in any case, becomes ".exe".
std::u16string WithInstallerExtension(std::u16string name)
{
    for (size_t at = 0; at + 4 <= name.size();) {
        const std::u16string part = name.substr(at, 4);
        bool tmp = part[0] == u'.';
        for (size_t i = 1; tmp && i < 4; ++i)
            tmp = (part[i] | 0x20) == u".tmp"[i];
        if (tmp) {
            name.replace(at, 4, u".exe");
            at += 4;
        } else {
            ++at;
        }
    }
    return name;
}

std::string ReadWholeFile(const std::string& path, std::streamsize limit = -1)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (limit >= 0 && static_cast<std::streamsize>(bytes.size()) > limit)
        return {};
    return bytes;
}

std::string ReadUpdateKeySetting()
{
    CRegSettings conn;
    if (!conn.OpenSection(u"Conn", false, KEY_READ))
        return {};
    return win::Utf16ToUtf8(conn.ReadStringRaw(CDownloadVelmo::kUpdateKeySetting));
}

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The Ed25519 public key of a PEM text; null for any other text.
PublicKey ReadEd25519Key(const std::string& pem)
{
    PublicKey none(nullptr, &EVP_PKEY_free);
    if (pem.empty())
        return none;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio)
        return none;
    PublicKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return none;
    return key;
}

} // namespace

CDownloadVelmo::CDownloadVelmo(Events events) : m_events(std::move(events)) {}

CDownloadVelmo::~CDownloadVelmo()
{
    try {
        Abort();
    } catch (...) {
    }
}

void CDownloadVelmo::Abort()
{
    AbortQuietly(m_usage);
    AbortQuietly(m_signatureUsage);
    // The transfer may still hold its stream for a while: an unfinished download's files go now,
    // open or closed.
    const auto drop = [](ComPtr<WEBUtils::IStreamFileAutoDelete>& stream, std::u16string& name) {
        if (stream && stream->GetHandle() != INVALID_HANDLE_VALUE)
            stream->Discard();
        else if (stream && !name.empty())
            DeleteFileW(name.c_str());
        stream.Reset();
    };
    drop(m_signature, m_strSignatureFile);
    drop(m_file, m_strFile);
    m_phase = Phase::Idle;
}

std::u16string CDownloadVelmo::MakeDestination()
{
    WCHAR folder[kMaxPath] = {};
    const DWORD n = GetTempPathW(kMaxPath, folder);
    if (n == 0 || n >= kMaxPath)
        SYSUtils::RaiseHResult(n == 0 ? static_cast<HRESULT>(GetLastError()) : static_cast<HRESULT>(ERROR_FILENAME_EXCED_RANGE));
    for (int attempt = 0; attempt < 16; ++attempt) {
        WCHAR reserved[kMaxPath] = {};
        if (!GetTempFileNameW(folder, u"", 0, reserved))
            SYSUtils::RaiseLastError();
        const std::u16string name = WithInstallerExtension(reserved);
        // Made new here and for the user only: a file or link someone else put under the name is
        // never written or started.
        const int fd = ::open(win::Utf16ToUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const int error = errno;
        if (name != reserved)
            DeleteFileW(reserved);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (error != EEXIST)
            SYSUtils::RaiseHResult(static_cast<HRESULT>(win::Win32ErrorFromErrno(error)));
    }
    SYSUtils::RaiseHResult(static_cast<HRESULT>(ERROR_FILE_EXISTS));
}

std::string CDownloadVelmo::UpdateKey()
{
    std::string key = ReadUpdateKeySetting();
    if (key.empty())
        key = kVelmoBuiltInUpdateKey;
    return ReadEd25519Key(key) ? key : std::string();
}

void CDownloadVelmo::Start(const std::u16string& path)
{
    Abort();
    m_strBase = path;
    m_strFile.clear();
    try {
        // An installer that cannot be verified is not fetched at all.
        m_strKey = UpdateKey();
        if (m_strKey.empty()) {
            Fail(u"no update key is configured");
            return;
        }
        // Only what comes over a checked connection may become the program's installer.
        if (!StartsWithHttps(path)) {
            Fail(u"the address is not https");
            return;
        }
        m_strFile = MakeDestination();
        WEBUtils::IStreamFileAutoDelete::Create(m_strFile, &m_file, true);
        m_phase = Phase::Installer;
        m_usage.Init(GUID{});
        if (!StartDLoadUrl(path + kInstallerName, m_file.Get(), this, m_usage, this))
            Fail(u"the address cannot be used");
    } catch (...) {
        LogWrite(DOWNLOADVELMO_LOG(LOG_EXCEPTION), u"CDownloadVelmo::Start()");
        Fail(u"the download could not start");
    }
}

void CDownloadVelmo::OnProgress(DWORD done, DWORD total)
{
    if (m_phase == Phase::Installer && m_events.progress)
        m_events.progress(done, total);
}

void CDownloadVelmo::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    Fail(m_phase == Phase::Signature ? u"no signature" : u"the transfer failed");
}

void CDownloadVelmo::OnWebFinishedDL()
{
    try {
        if (m_phase == Phase::Installer) {
            // The installer is complete: its file stays closed while its signature comes.
            m_file->Close();
            m_strSignatureFile = MakeDestination();
            WEBUtils::IStreamFileAutoDelete::Create(m_strSignatureFile, &m_signature, true);
            m_phase = Phase::Signature;
            m_signatureUsage.Init(GUID{});
            if (!StartDLoadUrl(m_strBase + kSignatureName, m_signature.Get(), this, m_signatureUsage, nullptr))
                Fail(u"no signature");
            return;
        }
        if (m_phase == Phase::Signature)
            VerifyAndStart();
    } catch (...) {
        LogWrite(DOWNLOADVELMO_LOG(LOG_EXCEPTION), u"CDownloadVelmo::OnWebFinishedDL()");
        Fail(u"the download could not be completed");
    }
}

void CDownloadVelmo::VerifyAndStart()
{
    m_signature->Close();
    m_signature.Reset();
    const std::string signature = ReadWholeFile(win::Utf16ToUtf8(m_strSignatureFile), kSignatureLimit);
    DeleteFileW(m_strSignatureFile.c_str());
    if (!VerifyFileSignature(m_strFile, signature, m_strKey)) {
        Fail(u"the signature does not verify");
        return;
    }
    const std::string file = win::Utf16ToUtf8(m_strFile);
    // The user's own program now, started without a shell with its one argument.
    if (::chmod(file.c_str(), 0700) != 0 ||
        !QProcess::startDetached(QString::fromStdString(file), QStringList{QStringLiteral("/update")})) {
        Fail(u"the installer could not be started");
        return;
    }
    LogWrite(DOWNLOADVELMO_LOG(LOG_INFO), u"CDownloadVelmo - started the verified installer [%s]", m_strFile.c_str());
    m_file.Reset();
    m_phase = Phase::Idle;
    if (m_events.started)
        m_events.started();
}

void CDownloadVelmo::Fail(const char16_t* why)
{
    LogWrite(DOWNLOADVELMO_LOG(LOG_ERROR), u"CDownloadVelmo - the installer download failed: %s", why);
    Abort();
    // A name reserved before its stream was made goes as well.
    if (!m_strFile.empty())
        DeleteFileW(m_strFile.c_str());
    if (m_events.failed)
        m_events.failed();
}

void CDownloadVelmo::OpenWebsiteDownload()
{
    CSettingsReg::CConn conn;
    conn.Load();
    OpenUrl(CWebEndpoint::MakeUrl(conn.WebPortal, u"download/velmosetup.exe"));
}

bool CDownloadVelmo::VerifyFileSignature(const std::u16string& file, const std::string& signature,
                                         const std::string& publicKeyPem)
{
    if (signature.empty())
        return false;
    const PublicKey key = ReadEd25519Key(publicKeyPem);
    if (!key)
        return false;
    std::ifstream in(win::Utf16ToUtf8(file), std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}
