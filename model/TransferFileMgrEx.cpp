#include "model/TransferFileMgrEx.h"

#include "netutils/LayerTls.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Tick.h"
#include "platform/tls/CertCheck.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/ProxyDetect.h"
#include "runtime/RegSettings.h"
#include "services/Dialogs.h"
#include "services/PocoTls.h"

#include <Poco/Exception.h>
#include <Poco/Net/AcceptCertificateHandler.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/URI.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>

#define TRANSFER_LOG LOG_SITE_NAMED("guts", u"CTransferFileMgrEx", LOG_INFO)

namespace {

constexpr DWORD kDestructorWaitMs = 1500;
// Longest wait for data before the quit event is looked at again.
constexpr long kQuitCheckMs = 1000;
constexpr long kConnectTimeoutSeconds = 30;
constexpr int kMaxRedirects = 5;
constexpr int kMaxProxyPrompts = 3;

// Outcome of one attempt.
enum class Outcome { Done, Aborted, Failed, ProxyAuth, Redirect };

} // namespace

// Everything the worker uses, shared between the manager and the worker so that either may end first.
struct CTransferFileMgrEx::Job {
    std::u16string url;
    std::u16string localPath;
    HWND notifyWindow = nullptr;
    HANDLE quitEvent = nullptr; // the worker's own duplicate of the owner's event
    DWORD startTicks = 0;
    DWORD elapsedTicks = 0;

    ~Job()
    {
        if (quitEvent)
            CloseHandle(quitEvent);
    }

    void Post(WPARAM kind, LPARAM value) const { PostMessageW(notifyWindow, WM_TRANSFER_FILE_STATUS, kind, value); }

    bool QuitSet() const { return quitEvent && WaitForSingleObject(quitEvent, 1) == WAIT_OBJECT_0; }

    int DownloadFile();
    HRESULT Fetch();
    Outcome Attempt(const Poco::URI& uri, const std::string& proxyUser, const std::string& proxyPassword,
                    std::string& location, std::ofstream& file, ULONGLONG& received);
    bool AskProxyCredentials(std::string& user, std::string& password);
};

CTransferFileMgrEx::CTransferFileMgrEx() = default;

CTransferFileMgrEx::~CTransferFileMgrEx()
{
    if (m_hWorkerThread) {
        if (WaitForSingleObject(m_hWorkerThread, kDestructorWaitMs) != WAIT_OBJECT_0)
            LogWrite(TRANSFER_LOG,
                     u"CTransferFileMgrEx::~CTransferFileMgrEx() - thread didn't finish normally!!! terminating...");
        CloseHandle(m_hWorkerThread);
        m_hWorkerThread = nullptr;
    }
}

bool CTransferFileMgrEx::Start(const std::u16string& url, const std::u16string& localPath, HWND notifyWindow)
{
    auto job = std::make_shared<Job>();
    job->url = url;
    job->localPath = localPath;
    job->notifyWindow = notifyWindow;
    if (m_hQuitEvent)
        DuplicateHandleSimple(m_hQuitEvent, &job->quitEvent);
    m_job = job;
    auto* parameter = new std::shared_ptr<Job>(job);
    m_hWorkerThread = CreateThread(nullptr, 0, &CTransferFileMgrEx::threadProc, parameter, 0, nullptr);
    if (!m_hWorkerThread)
        delete parameter;
    return true;
}

DWORD CTransferFileMgrEx::threadProc(LPVOID parameter)
{
    if (!parameter)
        return 0;
    std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(parameter));
    win::SetCurrentThreadName("url download");
    if ((*job)->DownloadFile())
        LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::threadProc() - finished....");
    else
        LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::threadProc() - download thread has failed....");
    return 0;
}

int CTransferFileMgrEx::Job::DownloadFile()
{
    try {
        LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::DownloadFile() - download file [%s]", url.c_str());
        startTicks = GetTickCount();
        const HRESULT hr = Fetch();
        LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::DownloadFile() - URLDownloadToFile has finished [0x%x]",
                 static_cast<unsigned>(hr));
        if (hr == E_ABORT) {
            LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::DownloadFile()- aborting thread...");
            Post(kTransferFailed, E_ABORT);
            return 1;
        }
        if (hr == INET_E_DOWNLOAD_FAILURE) {
            LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::DownloadFile()- failed to download file [0x%x]",
                     static_cast<unsigned>(hr));
            Post(kTransferFailed, hr);
            return 1;
        }
        std::error_code ec;
        const bool present = std::filesystem::is_regular_file(win::ToNativePath(localPath), ec);
        if (FAILED(hr) || !present) {
            Post(kTransferFailed, FAILED(hr) ? hr : 2);
            LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::DownloadFile() - failed to d/l file %s from url : %s",
                     localPath.c_str(), url.c_str());
            return 0;
        }
        LogWrite(TRANSFER_LOG, u"CTransferFileMgrEx::DownloadFile() - ready with file [%s]", localPath.c_str());
        Post(kTransferDone, 0);
        return 1;
    } catch (...) {
        return 0;
    }
}

HRESULT CTransferFileMgrEx::Job::Fetch()
{
    Poco::URI uri;
    try {
        uri = Poco::URI(win::Utf16ToUtf8(url));
    } catch (const Poco::Exception&) {
        return E_INVALIDARG;
    }
    const std::string partial = win::ToNativePath(PartialPath(localPath));
    std::string proxyUser;
    std::string proxyPassword;
    int prompts = 0;
    HRESULT result = INET_E_DOWNLOAD_FAILURE;
    for (int redirects = 0;;) {
        if (uri.getScheme() != "http" && uri.getScheme() != "https") {
            result = E_INVALIDARG;
            break;
        }
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (!file) {
            result = E_ACCESSDENIED;
            break;
        }
        ULONGLONG received = 0;
        std::string location;
        const Outcome outcome = Attempt(uri, proxyUser, proxyPassword, location, file, received);
        file.close();
        if (outcome == Outcome::Done) {
            if (!file) {
                result = INET_E_DOWNLOAD_FAILURE;
                break;
            }
            std::error_code ec;
            std::filesystem::rename(partial, win::ToNativePath(localPath), ec);
            if (ec) {
                result = E_ACCESSDENIED;
                break;
            }
            return S_OK;
        }
        if (outcome == Outcome::Aborted) {
            result = E_ABORT;
            break;
        }
        if (outcome == Outcome::ProxyAuth) {
            if (++prompts > kMaxProxyPrompts || !AskProxyCredentials(proxyUser, proxyPassword)) {
                result = QuitSet() ? E_ABORT : E_ACCESSDENIED; // a cancel while the prompt was up
                break;
            }
            continue;
        }
        if (outcome == Outcome::Redirect && ++redirects <= kMaxRedirects) {
            try {
                Poco::URI next(uri, location);
                uri = next;
            } catch (const Poco::Exception&) {
                break;
            }
            continue;
        }
        break;
    }
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    return result;
}

Outcome CTransferFileMgrEx::Job::Attempt(const Poco::URI& uri, const std::string& proxyUser,
                                         const std::string& proxyPassword, std::string& location, std::ofstream& file,
                                         ULONGLONG& received)
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    try {
        bool viaProxy = false;
        // The connect, the proxy's tunnel and the TLS handshake hear a cancel too.
        session = pocotls::OpenSession(uri, proxyUser, proxyPassword, viaProxy, [this] { return QuitSet(); });
        session->setTimeout(Poco::Timespan(kConnectTimeoutSeconds, 0), Poco::Timespan(kConnectTimeoutSeconds, 0),
                            Poco::Timespan(kConnectTimeoutSeconds, 0));

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        // Always the newest copy: nothing cached on the way may answer.
        request.set("Cache-Control", "no-cache");
        request.set("Pragma", "no-cache");
        // The chain and the name are verified in the handshake, before the request goes out.
        session->sendRequest(request).flush();

        // Wait for the answer a second at a time, looking at the quit event in between.
        while (!session->socket().poll(Poco::Timespan(0, kQuitCheckMs * 1000), Poco::Net::Socket::SELECT_READ |
                                                                                    Poco::Net::Socket::SELECT_ERROR)) {
            if (QuitSet())
                return Outcome::Aborted;
        }
        Poco::Net::HTTPResponse response;
        std::istream* body = &session->receiveResponse(response);
        session->socket().setReceiveTimeout(Poco::Timespan(0, kQuitCheckMs * 1000));
        const int status = response.getStatus();
        // The proxy wants (other) credentials.
        if (status == Poco::Net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED ||
            (viaProxy && response.has("Proxy-Authenticate")))
            return Outcome::ProxyAuth;
        if (status >= 300 && status < 400 && response.has("Location")) {
            location = response.get("Location");
            return Outcome::Redirect;
        }
        if (status < 200 || status > 299)
            return Outcome::Failed;

        LogWrite(TRANSFER_LOG, u"==>BINDSTATUS_BEGINDOWNLOADDATA");
        const long total = response.hasContentLength() ? static_cast<long>(response.getContentLength64()) : 0;
        body->exceptions(std::ios::badbit);
        char buffer[65536];
        for (;;) {
            if (QuitSet()) {
                LogWrite(TRANSFER_LOG, u"CBindStatusCallbackImpl::OnProgress() --> receiving QUIT event....aboring!!!");
                return Outcome::Aborted;
            }
            // One receive at a time (peek fills the stream's buffer, readsome takes only what it holds),
            // so that a time-out loses nothing already received.
            std::streamsize got = 0;
            try {
                if (std::istream::traits_type::eq_int_type(body->peek(), std::istream::traits_type::eof()))
                    break;
                got = body->readsome(buffer, sizeof buffer);
            } catch (const Poco::TimeoutException&) {
                body->clear();
                continue;
            }
            if (got > 0) {
                file.write(buffer, got);
                if (!file)
                    return Outcome::Failed;
                received += static_cast<ULONGLONG>(got);
                LogWrite(TRANSFER_LOG, u"ulProgress[%ld], ulProgressMax[%ld]", static_cast<long>(received), total);
                Post(kTransferProgress, static_cast<LPARAM>(received));
            }
        }
        if (response.hasContentLength() && received != static_cast<ULONGLONG>(response.getContentLength64()))
            return Outcome::Failed;
        elapsedTicks = GetTickCount() - startTicks;
        LogWrite(TRANSFER_LOG, u"<==BINDSTATUS_ENDDOWNLOADDATA ticks [%ld]", static_cast<long>(elapsedTicks));
        return Outcome::Done;
    } catch (const Poco::Net::HTTPException& e) {
        // A proxy that refuses the tunnel for want of credentials.
        if (e.message().find("Proxy Authentication") != std::string::npos ||
            e.message().find("407") != std::string::npos)
            return Outcome::ProxyAuth;
        return QuitSet() ? Outcome::Aborted : Outcome::Failed;
    } catch (const std::exception&) { // Poco's exceptions too
        return QuitSet() ? Outcome::Aborted : Outcome::Failed;
    }
}

bool CTransferFileMgrEx::Job::AskProxyCredentials(std::string& user, std::string& password)
{
    LogWrite(TRANSFER_LOG, u"CAuthenticate::Authenticate() - starting authentication");
    // The prompt belongs to the GUI thread; a cancel is heard while it is on screen.
    if (!AskProxyCredentialsOnGuiThread(user, password, [this] { return QuitSet(); }))
        return false;
    LogWrite(TRANSFER_LOG, u"CAuthenticate::Authenticate() - user [%s]", win::Utf8ToUtf16(user).c_str());
    return true;
}
