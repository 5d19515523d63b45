#include "services/HttpUploadFile.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/GuiTaskQueue.h"
#include "services/PocoTls.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/URI.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <istream>
#include <memory>
#include <sstream>

namespace {

// The error codes the owner's window gets, in the numbers of the system's Internet API.
constexpr DWORD kErrTimeout = 12002;
constexpr DWORD kErrNameNotResolved = 12007;
constexpr DWORD kErrCannotConnect = 12029;
constexpr DWORD kErrConnectionAborted = 12030;
constexpr DWORD kErrCertNameInvalid = 12038;
constexpr DWORD kErrSecureChannel = 12157;
constexpr DWORD kProxyAuthRequired = 407;
// Seconds to wait for a connection, a write or the answer.
constexpr long kUploadTimeoutSeconds = 30;
// The most of a failed answer's body that goes into the log.
constexpr size_t kLoggedBodyLimit = 16384;

DWORD CodeOf(const Poco::Exception& e)
{
    if (dynamic_cast<const Poco::Net::DNSException*>(&e))
        return kErrNameNotResolved;
    if (dynamic_cast<const Poco::Net::SSLException*>(&e))
        return pocotls::LastRefusalWasTheName() ? kErrCertNameInvalid : kErrSecureChannel;
    if (dynamic_cast<const Poco::TimeoutException*>(&e))
        return kErrTimeout;
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
        return kErrCannotConnect;
    return kErrConnectionAborted;
}

// A server may answer before it has read the whole body and close the connection (a proxy that wants
// credentials does so at once); the body's next write then breaks, but the answer still waits to be
// read, and it is what the upload has to act on. Reads it from a plain connection when one is there.
bool ReadEarlyAnswer(Poco::Net::HTTPClientSession& session, bool plain, Poco::Net::HTTPResponse& response)
{
    if (!plain)
        return false;
    try {
        Poco::Net::StreamSocket& socket = session.socket();
        if (!socket.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ))
            return false;
        Poco::Net::SocketInputStream in(socket);
        response.read(in);
        return response.getStatus() >= 100;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// A file name fit for the part header: quotes and line ends would end the field or the header.
std::string SafeFileName(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        if (c == '"' || c == '\r' || c == '\n')
            c = '_';
    }
    return out;
}

} // namespace

UINT HttpUploadFileMessage()
{
    static const UINT message = RegisterWindowMessageW(kHttpUploadFileMessageName);
    return message;
}

CHttpUploadFile::CHttpUploadFile()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    char boundary[128];
    std::snprintf(boundary, sizeof boundary, "---------------------------%d%d%d%d", std::rand(), std::rand(),
                  std::rand(), std::rand());
    m_strBoundary = boundary;
}

CHttpUploadFile::~CHttpUploadFile()
{
    Close();
    if (m_thread.joinable())
        m_thread.join(); // its own time-outs bound how long it can still take
}

std::string CHttpUploadFile::BodyHead(const std::string& boundary, const std::string& fileName)
{
    const std::string name = SafeFileName(fileName);
    const size_t dot = name.find('.');
    const std::string extension = (dot != std::string::npos && dot != 0) ? name.substr(dot + 1) : name;
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; " + "filename=\"" + name +
           "\"\r\n" + "Content-Type: video/" + extension + "\r\n\r\n";
}

std::string CHttpUploadFile::BodyTail(const std::string& boundary, const std::string& token)
{
    return "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"token\"\r\n" + "\r\n" + token + "\r\n" +
           "--" + boundary + "--";
}

size_t CHttpUploadFile::ChunkSize(DWORD rate)
{
    if (rate == 0)
        return kChunk;
    const uint64_t bytes = static_cast<uint64_t>(rate) * 125 / 100;
    return bytes == 0 ? 1 : (bytes > kChunk ? kChunk : static_cast<size_t>(bytes));
}

std::u16string CHttpUploadFile::GetLocation() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_strLocation;
}

int CHttpUploadFile::GetState() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_nState;
}

bool CHttpUploadFile::IsClosed() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bClosing;
}

bool CHttpUploadFile::Start(const std::u16string& url, const std::u16string& file)
{
    {
        // An upload that has told its end is only letting go: wait for that; one still running stays.
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_bIdle && m_nState != kFinished && m_nState != kClosed)
            return false;
        if (!m_changed.wait_for(hold, std::chrono::milliseconds(kCloseWaitMs), [this] { return m_bIdle; }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    Poco::URI uri;
    try {
        uri = Poco::URI(win::Utf16ToUtf8(url));
    } catch (const Poco::Exception&) {
        return false;
    }
    if (uri.getHost().empty() || (uri.getScheme() != "http" && uri.getScheme() != "https"))
        return false;
    const std::filesystem::path path(win::Utf16ToUtf8(file));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false; // a folder opens for reading here, but has no bytes to send
    m_file = std::ifstream(path, std::ios::binary);
    if (!m_file)
        return false;
    m_file.seekg(0, std::ios::end);
    const std::streamoff size = m_file.tellg();
    m_file.seekg(0);

    m_strUrl = uri.toString();
    m_strFilePath = file;
    m_strHead = BodyHead(m_strBoundary, path.filename().string());
    m_strTail = BodyTail(m_strBoundary, m_strToken);
    m_dwContentLength = (size > 0 ? static_cast<uint64_t>(size) : 0) + m_strHead.size() + m_strTail.size();
    m_dwSent = 0;
    m_nProxyPrompts = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_nState = kSendHead;
        m_strLocation.clear();
        m_bClosing = false;
        m_bIdle = false;
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CHttpUploadFile::Close()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_bClosing = true;
    if (m_nState != kFinished)
        m_nState = kClosed;
    m_changed.notify_all();
    if (!m_changed.wait_for(hold, std::chrono::milliseconds(kCloseWaitMs), [this] { return m_bIdle; })) {
        hold.unlock();
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CHttpUploadFile::Close request timeout !!!");
        return;
    }
    hold.unlock();
    if (m_thread.joinable())
        m_thread.join();
}

void CHttpUploadFile::Post(WPARAM what, LPARAM value)
{
    // Under the lock, so that nothing is posted once Close has begun.
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_bClosing && m_hWnd && IsWindow(m_hWnd))
        PostMessageW(m_hWnd, WM_HTTPUPLOADFILE, what, value);
}

bool CHttpUploadFile::Pause(DWORD ms)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_bClosing; });
    return !m_bClosing;
}

void CHttpUploadFile::Run()
{
    std::string user, password;
    DWORD code = 0;
    Post(kUploadStarted, static_cast<LPARAM>(m_dwContentLength));
    for (;;) {
        Outcome outcome = Attempt(user, password, code);
        if (outcome == Outcome::ProxyAuth) {
            // The whole request goes again, body and all, and is reported once.
            if (HandleProxy(user, password))
                continue;
            outcome = Outcome::Failed;
        }
        if (outcome == Outcome::Failed) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_nState = kClosed;
            }
            Post(kUploadFailed, static_cast<LPARAM>(code));
        }
        else if (outcome == Outcome::Done)
            Post(kUploadFinished, static_cast<LPARAM>(code));
        break;
    }
    m_file.close();
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_nState != kFinished)
        m_nState = kClosed;
    m_strFilePath.clear();
    m_bIdle = true;
    m_changed.notify_all();
}

CHttpUploadFile::Outcome CHttpUploadFile::Attempt(const std::string& proxyUser, const std::string& proxyPassword,
                                                  DWORD& code)
{
    auto setState = [this](int state) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_bClosing)
            return false;
        m_nState = state;
        return true;
    };
    if (!setState(kSendHead))
        return Outcome::Closed;
    m_file.clear();
    m_file.seekg(0);
    m_dwSent = 0;
    try {
        const Poco::URI uri(m_strUrl);
        bool viaProxy = false;
        auto session = pocotls::OpenSession(uri, proxyUser, proxyPassword, viaProxy, [this] { return IsClosed(); });
        session->setTimeout(Poco::Timespan(kUploadTimeoutSeconds, 0), Poco::Timespan(kUploadTimeoutSeconds, 0),
                            Poco::Timespan(kUploadTimeoutSeconds, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST,
                                       uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("User-Agent", "Velmo/2.9");
        request.set("Cache-Control", "no-cache");
        request.set("Content-type", "multipart/form-data; boundary=" + m_strBoundary);
        request.setContentLength64(static_cast<Poco::Int64>(m_dwContentLength));
        // (A TLS server is verified, its name too, in the handshake before the request goes out.)
        std::ostream& out = session->sendRequest(request);
        out.flush();
        auto write = [&](const char* data, size_t size) {
            out.write(data, static_cast<std::streamsize>(size));
            out.flush();
            if (!out)
                throw Poco::Net::ConnectionAbortedException("the upload's connection broke");
            m_dwSent += size;
            Post(kUploadProgress, static_cast<LPARAM>(m_dwSent));
        };

        Poco::Net::HTTPResponse response;
        bool answeredEarly = false;
        try {
            write(m_strHead.data(), m_strHead.size());
            if (!setState(kSendFile))
                return Outcome::Closed;
            char buffer[kChunk];
            for (;;) {
                const DWORD rate = m_dwRate.load(std::memory_order_relaxed);
                const size_t want = ChunkSize(rate);
                if (rate != 0 && !Pause(10))
                    return Outcome::Closed;
                if (IsClosed())
                    return Outcome::Closed;
                m_file.read(buffer, static_cast<std::streamsize>(want));
                const size_t got = static_cast<size_t>(m_file.gcount());
                if (got == 0)
                    break; // the end of the file; a failed read counts the same
                write(buffer, got);
            }
            if (!setState(kSendTail))
                return Outcome::Closed;
            write(m_strTail.data(), m_strTail.size());
        } catch (const Poco::Exception&) {
            if (IsClosed() || !ReadEarlyAnswer(*session, uri.getScheme() == "http", response))
                throw;
            answeredEarly = true;
        }
        if (!setState(kEndRequest))
            return Outcome::Closed;

        std::istringstream noBody;
        std::istream* body = &noBody;
        if (!answeredEarly) {
            // The answer, looked for a tenth of a second at a time so that Close is heard.
            for (long waited = 0;
                 !session->socket().poll(Poco::Timespan(0, 100000),
                                         Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR);
                 waited += 100) {
                if (IsClosed())
                    return Outcome::Closed;
                if (waited >= kUploadTimeoutSeconds * 1000) {
                    code = kErrTimeout;
                    return Outcome::Failed;
                }
            }
            body = &session->receiveResponse(response);
        }
        const DWORD status = static_cast<DWORD>(response.getStatus());
        // The proxy wants (other) credentials; some answer a wrong password with 401 and their challenge.
        if (viaProxy && (status == kProxyAuthRequired || response.has("Proxy-Authenticate"))) {
            code = kProxyAuthRequired;
            return Outcome::ProxyAuth;
        }
        if (!setState(kFinished))
            return Outcome::Closed;
        if (response.has("Location")) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_strLocation = win::Utf8ToUtf16(response.get("Location"));
        }
        if (status != 200 && status != 302) {
            std::string text(kLoggedBodyLimit, '\0');
            body->read(text.data(), static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<size_t>(body->gcount()));
            const std::u16string wide = win::Utf8ToUtf16(text);
            LogWrite(LOG_SITE("netu", LOG_ERROR), u"Upload responce! %s\n", wide.c_str());
            code = status;
            return Outcome::Failed;
        }
        code = 0;
        return Outcome::Done;
    } catch (const Poco::Exception& e) {
        code = CodeOf(e);
        return IsClosed() ? Outcome::Closed : Outcome::Failed;
    } catch (const std::exception&) {
        code = kErrConnectionAborted;
        return IsClosed() ? Outcome::Closed : Outcome::Failed;
    }
}

bool CHttpUploadFile::HandleProxy(std::string& user, std::string& password)
{
    if (m_nProxyPrompts >= kMaxProxyPrompts) {
        LogWrite(LOG_SITE("netu", LOG_INFO), u"CHttpRequest::HandleProxy() - too many proxy retries --> aborting");
        return false;
    }
    ++m_nProxyPrompts;
    LogWrite(LOG_SITE("netu", LOG_INFO), u"CHttpRequest::HandleProxy() - showing proxy user name and password dialog");
    // The user may take any time; Close is heard meanwhile.
    if (!AskProxyCredentialsOnGuiThread(user, password, [this] { return IsClosed(); }))
        return false;
    if (IsClosed())
        return false;
    LogWrite(LOG_SITE("netu", LOG_INFO), u"CHttpRequest::HandleProxy() - HttpSendRequest result [%ld,error:%ld]", 1L, 0L);
    return true;
}
