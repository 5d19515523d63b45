#include "services/HttpRequestHelper.h"

#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/PocoTls.h"

#include <Poco/Clock.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <cstring>
#include <istream>
#include <memory>

namespace {

constexpr long kRequestTimeoutSeconds = 60;

// The error code and the system's text of a failed step: the errno (or name-lookup code) POCO carries
// with its text, else POCO's own description.
void LogStepFailure(const WCHAR* format, const Poco::Exception& e)
{
    const long code = e.code();
    std::string text;
    if (dynamic_cast<const Poco::Net::DNSException*>(&e) || !code)
        text = e.message().empty() ? e.displayText() : e.message(); // the resolver's own text
    else
        text = std::strerror(code);
    const std::u16string wide = win::Utf8ToUtf16(text);
    LogWrite(LOG_SITE("netu", LOG_ERROR), format, code, wide.c_str());
}

} // namespace

bool CHttpRequestHelper::PostRequest(const std::u16string& url, DWORD* status, DWORD limitMs)
{
    const Poco::Clock started; // monotonic
    const Poco::Timespan limit = limitMs ? Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(limitMs) * 1000)
                                         : Poco::Timespan(kRequestTimeoutSeconds, 0);
    if (url.empty()) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"Url is empty");
        return false;
    }
    Poco::URI uri;
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    try {
        uri = Poco::URI(win::Utf16ToUtf8(url));
        if (uri.getHost().empty() || (uri.getScheme() != "http" && uri.getScheme() != "https"))
            throw Poco::Net::HostNotFoundException("no host name in the address");
        // https goes over TLS, so that nothing of the request travels in clear; no proxy, as ever.
        if (uri.getScheme() == "https") {
            // The certificate's name is checked in the handshake, before the request goes out.
            session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(),
                                                                      pocotls::MakeTlsContext(uri.getHost()));
        } else {
            session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
        }
        session->setTimeout(limit);
    } catch (const Poco::Exception& e) {
        LogStepFailure(u"CHttpRequestHelper::PostRequest() - InternetConnect failed. Error: %ld - %s]", e);
        return false;
    }
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Content-Type", "text/html; charset=UTF-8");
        request.set("Cache-Control", "no-cache");
        request.set("Pragma", "no-cache");
        request.setContentLength(0);
        session->sendRequest(request).flush();
        if (limitMs) {
            // The answer gets what is left of the limit.
            const Poco::Timespan left = limit - Poco::Timespan(started.elapsed());
            if (left <= 0)
                throw Poco::TimeoutException("no time left for the answer");
            session->socket().setReceiveTimeout(left);
        }
        Poco::Net::HTTPResponse response;
        session->receiveResponse(response);
        if (status)
            *status = static_cast<DWORD>(response.getStatus());
        session->reset();
        return true;
    } catch (const Poco::Exception& e) {
        LogStepFailure(u"CHttpRequestHelper::PostRequest() - HttpSendRequest failed. Error: %ld - %s]", e);
        return false;
    }
}
