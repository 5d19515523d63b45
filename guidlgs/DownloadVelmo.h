// The download of the Velmo installer for the update windows: "Velmosetup.exe" from the announced
// base address into a new temporary file, then its detached signature "Velmosetup.exe.sig" from the
// same address. The file is started with "/update" only after the signature (Ed25519 over the file's
// bytes) verified against the update key: the "Conn" settings' "UpdatePublicKey" (PEM), else the one
// the build carries. Without a key nothing is fetched at all (the windows then offer only the
// website's download); an address that is not https, a missing or bad signature or a failed transfer
// end as a failed download, and the file is deleted. GUI thread only; the owner hears the progress and
// the outcome.
#pragma once

#include "runtime/ComPtr.h"
#include "services/Downloads.h"
#include "services/NetUsage.h"

#include <functional>
#include <string>

class CDownloadVelmo final : public WEBUtils::CEventsDL, public CNetProgress {
public:
    // What the owner hears: the installer's bytes received and their total (0xFFFFFFFF unknown); the
    // installer verified and started; the download failed (its file is gone).
    struct Events {
        std::function<void(DWORD received, DWORD total)> progress;
        std::function<void()> started;
        std::function<void()> failed;
    };
    static constexpr const char16_t* kInstallerName = u"Velmosetup.exe";
    static constexpr const char16_t* kSignatureName = u"Velmosetup.exe.sig";
    static constexpr const char16_t* kUpdateKeySetting = u"UpdatePublicKey";

    explicit CDownloadVelmo(Events events);
    ~CDownloadVelmo();
    CDownloadVelmo(const CDownloadVelmo&) = delete;
    CDownloadVelmo& operator=(const CDownloadVelmo&) = delete;

    // Starts over from `path` (the base address; the installer's name follows it directly). A
    // failure at once is told through `failed` before it returns.
    void Start(const std::u16string& path);
    // Drops what runs; an unfinished file is deleted.
    void Abort();
    // The destination of the current or last download (empty before the first).
    const std::u16string& FilePath() const { return m_strFile; }
    bool IsRunning() const { return m_phase != Phase::Idle; }

    // The update key: the "Conn" settings' value when it has one, else the build's; empty when that is
    // no Ed25519 public key.
    static std::string UpdateKey();
    // Whether an installer can be verified here at all: without a key Update is no install.
    static bool CanInstall() { return !UpdateKey().empty(); }
    // Whether `signature` is a valid Ed25519 signature of the file's bytes under the PEM public key.
    static bool VerifyFileSignature(const std::u16string& file, const std::string& signature,
                                    const std::string& publicKeyPem);
    // The way left after a failed download: the installer's page of the web portal, in the browser.
    static void OpenWebsiteDownload();
    // A new temporary file name with the installer's extension, created empty for the user only
    // (never an existing file); raises when none can be made.
    static std::u16string MakeDestination();

private:
    enum class Phase { Idle, Installer, Signature };

    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnWebFinishedDL() override;
    void OnProgress(DWORD done, DWORD total) override;
    void Fail(const char16_t* why);
    void VerifyAndStart();

    Events m_events;
    Phase m_phase = Phase::Idle;
    std::u16string m_strBase;
    // The key read as the download started; the signature is checked against it.
    std::string m_strKey;
    std::u16string m_strFile;
    std::u16string m_strSignatureFile;
    ComPtr<WEBUtils::IStreamFileAutoDelete> m_file;
    ComPtr<WEBUtils::IStreamFileAutoDelete> m_signature;
    // One owner token for each transfer: the signature's starts from the installer's completion.
    NetUsage m_usage;
    NetUsage m_signatureUsage;
};
