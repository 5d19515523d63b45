#include "services/HttpRequestHelper.h"

#include "platform/net/HostLookup.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/PocoTls.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <istream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr long kRequestTimeoutSeconds = 60;

using Clock = std::chrono::steady_clock;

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

// What is left of the request's time; a time-out once nothing is.
Poco::Timespan Left(Clock::time_point deadline, const char* step)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (us <= 0)
        throw Poco::TimeoutException(std::string("the request's time ran out ") + step);
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(us));
}

// The IPv4 address of `host`: a dotted address as it is, a name looked up on the socket layer's
// lookup thread and waited for until the deadline (a lookup still under way then is cancelled: it
// ends on that thread and its answer is dropped).
Poco::Net::IPAddress LookUp(const std::string& host, Clock::time_point deadline)
{
    in_addr dotted{};
    if (::inet_pton(AF_INET, host.c_str(), &dotted) == 1)
        return Poco::Net::IPAddress(&dotted, sizeof dotted);
    struct Answer {
        std::mutex lock;
        std::condition_variable done;
        bool answered = false;
        int error = 0;
        uint32_t address = 0;
    };
    const auto answer = std::make_shared<Answer>();
    // The lookup thread serves the socket layer's users: this request is one while it waits.
    winsock::WSADATA data;
    if (winsock::WSAStartup(0x0202, &data) != 0)
        throw Poco::Net::HostNotFoundException(host);
    struct Leave {
        ~Leave() { winsock::WSACleanup(); }
    } leave;
    const winsock::LOOKUP request = winsock::AsyncGetHostByName(host.c_str(), [answer](int error, uint32_t address) {
        std::lock_guard g(answer->lock);
        answer->answered = true;
        answer->error = error;
        answer->address = address;
        answer->done.notify_all();
    });
    if (!request)
        throw Poco::Net::HostNotFoundException(host, winsock::WSAGetLastError());
    std::unique_lock g(answer->lock);
    if (!answer->done.wait_until(g, deadline, [&] { return answer->answered; })) {
        g.unlock();
        winsock::CancelAsyncRequest(request);
        throw Poco::TimeoutException("the request's time ran out looking up " + host);
    }
    if (answer->error)
        throw Poco::Net::HostNotFoundException(host, answer->error);
    const in_addr found{answer->address};
    return Poco::Net::IPAddress(&found, sizeof found);
}

// Shuts the request's connection down once the deadline has passed, so that a handshake, a send or a
// read that waits for a peer that gives its answer a byte at a time ends there and not a step's
// time-out later. Its thread is joined when the watch goes.
class CDeadlineWatch {
public:
    explicit CDeadlineWatch(Clock::time_point deadline) : m_thread([this, deadline] { Run(deadline); }) {}
    ~CDeadlineWatch()
    {
        {
            std::lock_guard g(m_lock);
            m_ended = true;
            m_fd = POCO_INVALID_SOCKET;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    CDeadlineWatch(const CDeadlineWatch&) = delete;
    CDeadlineWatch& operator=(const CDeadlineWatch&) = delete;

    // The connection to shut down; POCO_INVALID_SOCKET before it is closed.
    void Watch(poco_socket_t fd)
    {
        std::lock_guard g(m_lock);
        m_fd = fd;
        if (m_fired && fd != POCO_INVALID_SOCKET)
            ::shutdown(fd, SHUT_RDWR);
    }
    bool Fired()
    {
        std::lock_guard g(m_lock);
        return m_fired;
    }

private:
    void Run(Clock::time_point deadline)
    {
        std::unique_lock g(m_lock);
        if (m_wake.wait_until(g, deadline, [this] { return m_ended; }))
            return;
        m_fired = true;
        if (m_fd != POCO_INVALID_SOCKET)
            ::shutdown(m_fd, SHUT_RDWR);
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    bool m_fired = false;
    poco_socket_t m_fd = POCO_INVALID_SOCKET;
    std::thread m_thread; // last: it starts once the rest is made
};

// A session over a connection made already. It knows no host of its own, so that it never makes
// another connection (and never looks the name up again); the request names the host.
template <class Base> class CConnectedSession final : public Base {
public:
    template <class... Args>
    explicit CConnectedSession(const Poco::Net::StreamSocket& socket, Args&&... args) : Base(std::forward<Args>(args)...)
    {
        this->attachSocket(socket);
    }
};

} // namespace

bool CHttpRequestHelper::PostRequest(const std::u16string& url, DWORD* status, DWORD limitMs)
{
    // One limit over the whole request: the name lookup, the connection, the handshake, the request
    // and every read of the answer.
    const Clock::time_point deadline = Clock::now() + (limitMs ? std::chrono::milliseconds(limitMs)
                                                               : std::chrono::milliseconds(kRequestTimeoutSeconds * 1000));
    if (url.empty()) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"Url is empty");
        return false;
    }
    Poco::URI uri;
    // The connection outlives the watch, which may shut it down until it goes.
    Poco::Net::StreamSocket tcp;
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    CDeadlineWatch watch(deadline);
    // A step that the deadline ended is told as timed out, whatever the shut connection made of it.
    const auto failed = [&watch](const WCHAR* format, const Poco::Exception& e) {
        watch.Watch(POCO_INVALID_SOCKET);
        if (watch.Fired())
            LogStepFailure(format, Poco::TimeoutException("the request's time ran out"));
        else
            LogStepFailure(format, e);
        return false;
    };
    try {
        uri = Poco::URI(win::Utf16ToUtf8(url));
        if (uri.getHost().empty() || (uri.getScheme() != "http" && uri.getScheme() != "https"))
            throw Poco::Net::HostNotFoundException("no host name in the address");
        // https goes over TLS, so that nothing of the request travels in clear; no proxy, as ever.
        Poco::Net::Context::Ptr tls;
        if (uri.getScheme() == "https")
            tls = pocotls::MakeTlsContext(uri.getHost());
        const Poco::Net::SocketAddress address(LookUp(uri.getHost(), deadline), uri.getPort());
        tcp = Poco::Net::StreamSocket(address.family());
        watch.Watch(tcp.impl()->sockfd());
        tcp.connect(address, Left(deadline, "connecting"));
        tcp.setNoDelay(true);
        // Blocking steps from here on: the watch ends them at the deadline.
        tcp.setReceiveTimeout(Left(deadline, "connecting"));
        tcp.setSendTimeout(Left(deadline, "connecting"));
        if (tls) {
            // The certificate's name is checked in the handshake, before the request goes out.
            session = std::make_unique<CConnectedSession<Poco::Net::HTTPSClientSession>>(
                Poco::Net::SecureStreamSocket::attach(tcp, uri.getHost(), tls), tls);
        } else {
            session = std::make_unique<CConnectedSession<Poco::Net::HTTPClientSession>>(tcp);
        }
    } catch (const Poco::Exception& e) {
        return failed(u"CHttpRequestHelper::PostRequest() - InternetConnect failed. Error: %ld - %s]", e);
    }
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(uri.getHost(), uri.getPort());
        request.set("Content-Type", "text/html; charset=UTF-8");
        request.set("Cache-Control", "no-cache");
        request.set("Pragma", "no-cache");
        request.setContentLength(0);
        session->sendRequest(request).flush();
        Poco::Net::HTTPResponse response;
        session->receiveResponse(response);
        if (watch.Fired())
            throw Poco::TimeoutException("the request's time ran out reading the answer");
        if (status)
            *status = static_cast<DWORD>(response.getStatus());
        watch.Watch(POCO_INVALID_SOCKET);
        session->reset();
        return true;
    } catch (const Poco::Exception& e) {
        return failed(u"CHttpRequestHelper::PostRequest() - HttpSendRequest failed. Error: %ld - %s]", e);
    }
}
