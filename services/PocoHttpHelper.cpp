#include "services/PocoHttpHelper.h"

#include "netutils/Sasl.h"
#include "runtime/Log.h"
#include "runtime/TaskProcessorPooled.h"
#include "services/PocoTls.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/HTTPStreamFactory.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>
#include <Poco/URIStreamOpener.h>

#include <exception>
#include <memory>

namespace {

constexpr std::size_t kCopyBufferSize = 16392;
#define HELPER_SITE(level) LOG_SITE_NAMED("netu", u"PocoHttpHelper", level)

// Reads the body into `out`; false (and `out` empty) when it holds more than kMaxDownloadBytes or
// does not end within `totalMs` (0: no bound).
bool ReadBounded(std::istream& in, std::string& out, long totalMs = 0)
{
    out.clear();
    const Poco::Timestamp start;
    char buffer[kCopyBufferSize];
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (out.size() + got > PocoHttpHelper::kMaxDownloadBytes ||
            (totalMs > 0 && start.elapsed() > static_cast<Poco::Timestamp::TimeDiff>(totalMs) * 1000)) {
            out.clear();
            return false;
        }
        out.append(buffer, got);
    }
    return true;
}

// Whether the reply announces a body beyond the limit (it is then not read at all).
bool AnnouncesTooMuch(const Poco::Net::HTTPResponse& response)
{
    return response.hasContentLength() &&
           response.getContentLength64() > static_cast<Poco::Int64>(PocoHttpHelper::kMaxDownloadBytes);
}

// One queued asynchronous download.
class GetDataTask : public Velmo::Net::TaskProcessor::WorkNotification {
public:
    GetDataTask(PocoHttpHelper::ResultObject* result, std::string url) : m_spResult(result), m_strUrl(std::move(url)) {}

    void execute() override
    {
        try {
            // An opener of its own that knows plain http only.
            Poco::URIStreamOpener opener;
            opener.registerStreamFactory("http", new Poco::Net::HTTPStreamFactory);
            std::unique_ptr<std::istream> in(opener.open(m_strUrl));
            if (!in || in->fail()) {
                m_spResult->OnError("Cannot get data from url");
                return;
            }
            std::string data;
            if (!ReadBounded(*in, data)) {
                m_spResult->OnError("The data is larger than the download limit");
                return;
            }
            m_spResult->OnResult(std::string(), data);
        } catch (const Poco::Exception& e) {
            m_spResult->OnError(e.displayText());
        } catch (...) {
            m_spResult->OnError("Unexpected exception");
        }
    }

private:
    CObjPtr<PocoHttpHelper::ResultObject> m_spResult;
    std::string m_strUrl;
};

} // namespace

void PocoHttpHelper::GetDataFromURLAsync(ResultObject* result, const std::string& url)
{
    if (url.empty() || !result) {
        LogWrite(HELPER_SITE(LOG_ERROR),
                 u"PocoHttpHelper::GetDataFromURLAsync Invalid parameters: url is empty or result object is null");
        return;
    }
    Velmo::Net::TaskProcessor::defaultTaskProcessor().enqueue(new GetDataTask(result, url));
}

FProfileScope::FProfileScope(std::u16string name) : m_strName(std::move(name)), m_nStartUs(Poco::Timestamp().epochMicroseconds())
{
    LogWrite(LOG_SITE_NAMED("netu", u"Logger_client", LOG_INFO), u"-> FPROFILE: function: %s", m_strName.c_str());
}

FProfileScope::~FProfileScope()
{
    const long elapsedMs = static_cast<long>((Poco::Timestamp().epochMicroseconds() - m_nStartUs) / 1000);
    LogWrite(LOG_SITE_NAMED("netu", u"Logger_client", LOG_INFO), u"<- FPROFILE: function: %s time: %ld",
             m_strName.c_str(), elapsedMs);
}

std::string PocoHttpHelper::GetBitmapFromURL(const std::string& url)
{
    // No lock: each download has a session of its own, and the TLS set-up is made once.
    std::string result;
    try {
        const Poco::URI uri(url);
        bool viaProxy = false;
        std::unique_ptr<Poco::Net::HTTPClientSession> session = pocotls::OpenSession(uri, {}, {}, viaProxy);
        const Poco::Timespan step(static_cast<Poco::Timespan::TimeDiff>(kPictureTimeoutMs) * 1000);
        session->setTimeout(step, step, step);
        std::string path = uri.getPathEtc();
        if (path.empty())
            path = "/";
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        session->sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK &&
            (AnnouncesTooMuch(response) || !ReadBounded(in, result, kPictureTotalMs)))
            LogWrite(HELPER_SITE(LOG_ERROR), u"GetBitmapFromURL: the picture is too large or too slow; dropped");
    } catch (const Poco::Exception& e) {
        LogWrite(HELPER_SITE(LOG_EXCEPTION), u"First GetBitmapFromURL exception %S", e.displayText().c_str());
        result.clear();
    } catch (...) {
        LogWrite(HELPER_SITE(LOG_EXCEPTION), u"Unexpected exception");
        result.clear();
    }
    return result;
}

int PocoHttpHelper::SendPostMessage(const std::string& host, const std::string& path, const std::string& body,
                                    const std::string& contentType)
{
    try {
        Poco::Net::HTTPClientSession session(host, 80);
        session.setTimeout(Poco::Timespan(30, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType(contentType);
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        std::ostream& out = session.sendRequest(request);
        if (!body.empty())
            out << body;
        Poco::Net::HTTPResponse response;
        session.receiveResponse(response);
        return response.getStatus();
    } catch (const Poco::Exception& e) {
        LogWrite(HELPER_SITE(LOG_ERROR), u"PocoHttpHelper::SendPostMessage exception [%S/%S], [%S]", host.c_str(),
                 path.c_str(), e.displayText().c_str());
        return e.code();
    } catch (...) {
        LogWrite(HELPER_SITE(LOG_ERROR), u"PocoHttpHelper::SendPostMessage %S", host.c_str());
        return 404;
    }
}

std::string PocoHttpHelper::GetDataFromURL(const std::string& url)
{
    std::string result;
    try {
        const Poco::URI uri(url);
        std::string path = uri.getPathEtc();
        if (path.empty())
            path = "/";
        int status = 0;
        if (PerformHttpGet(status, uri.getPort(), result, 8000, uri.getHost(), path) && status == 200)
            return result;
    } catch (const Poco::Exception&) {
        // A URL that does not parse has nothing to fetch.
    }
    return {};
}

bool PocoHttpHelper::PerformHttpGet(int& status, uint16_t port, std::string& result, long timeoutMs,
                                    const std::string& host, const std::string& path)
{
    FProfileScope profile(u"PocoHttpHelper::PerformHttpGet");
    if (host.empty()) {
        LogWrite(HELPER_SITE(LOG_ERROR), u"PocoHttpHelper::PerformHttpGet No server specified.");
        return false;
    }
    // Only the two standard ports are served; reporting success for a request never sent would hand
    // the caller an empty page as if it were the answer.
    if (port != 80 && port != 443)
        return false;
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (port == 443) {
            // The process-wide TLS set-up stays in place: shutting it down here would pull it from
            // under another request running at the same time.
            session = std::make_unique<Poco::Net::HTTPSClientSession>(host, port, pocotls::MakeTlsContext(host));
        } else {
            session = std::make_unique<Poco::Net::HTTPClientSession>(host, port);
        }
        const Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(timeoutMs) * 1000);
        session->setTimeout(timeout);
        session->sendRequest(request);
        session->socket().setSendTimeout(timeout);
        session->socket().setReceiveTimeout(timeout);
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        status = response.getStatus();
        if (status == 200) {
            std::string body;
            if (AnnouncesTooMuch(response) || !ReadBounded(in, body)) {
                LogWrite(HELPER_SITE(LOG_ERROR), u"PocoHttpHelper::PerformHttpGet : %S/%S, the body is too large",
                         host.c_str(), path.c_str());
                return false;
            }
            result = std::move(body);
        }
        return true;
    } catch (const Poco::Exception& e) {
        LogWrite(HELPER_SITE(LOG_EXCEPTION), u"PocoHttpHelper::PerformHttpGet : %S/%S, %S", host.c_str(), path.c_str(),
                 e.displayText().c_str());
    } catch (const std::exception& e) {
        LogWrite(HELPER_SITE(LOG_EXCEPTION), u"%S", e.what());
    } catch (...) {
        LogWrite(HELPER_SITE(LOG_EXCEPTION), u"Unknown exception in PocoHttpHelper::PerformHttpGet");
    }
    return false;
}

std::string PocoHttpHelper::Base64Encode(const std::string& bytes)
{
    std::string out;
    NETUtils::SaslBase64Encode(bytes.data(), bytes.size(), out);
    return out;
}

std::string PocoHttpHelper::Base64EncodeWide(const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return Base64Encode(bytes);
}
