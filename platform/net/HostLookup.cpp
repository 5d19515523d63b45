#include "platform/net/HostLookup.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <string>
#include <thread>

namespace winsock {

int ErrorFromAddrInfo(int result, int savedErrno)
{
    switch (result) {
    case 0: return 0;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return savedErrno ? ErrorFromErrno(savedErrno) : WSANO_RECOVERY;
    default: return WSANO_RECOVERY;
    }
}

namespace {

struct Request {
    LOOKUP id = 0;
    std::string name;
    HostLookupDone done;
};

// The first IPv4 address of `name` in network byte order, or the error.
int Lookup(const std::string& name, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    addrinfo* list = nullptr;
    errno = 0;
    const int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    const int saved = errno;
    if (r != 0)
        return ErrorFromAddrInfo(r, saved);
    int error = WSAHOST_NOT_FOUND;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            error = 0;
            break;
        }
    }
    ::freeaddrinfo(list);
    return error;
}

class LookupState {
public:
    ~LookupState()
    {
        // The process ends: nothing more is delivered; a lookup under way is waited for.
        std::deque<std::unique_ptr<Request>> dropped;
        {
            std::lock_guard g(m_lock);
            m_exiting = true;
            dropped.swap(m_queue);
            m_runningCancelled = true;
        }
        dropped.clear();
        Join();
    }

    LOOKUP Start(const char* name, HostLookupDone done)
    {
        auto request = std::make_unique<Request>();
        request->name = name ? name : "";
        request->done = std::move(done);
        std::lock_guard g(m_lock);
        const LOOKUP id = m_next++;
        request->id = id;
        m_queue.push_back(std::move(request));
        if (!m_active) {
            // A thread that has taken its last request is past every use of the state: join it.
            if (m_thread.joinable())
                m_thread.join();
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (...) {
                m_queue.pop_back();
                WSASetLastError(WSAENOBUFS);
                return 0;
            }
            m_active = true;
        }
        return id;
    }

    int Cancel(LOOKUP id)
    {
        std::unique_ptr<Request> dropped; // its callback goes outside the lock
        std::lock_guard g(m_lock);
        if (id == 0 || id >= m_next)
            return Fail(WSAEINVAL);
        if (m_running == id) {
            if (m_runningCancelled)
                return Fail(WSAEALREADY);
            m_runningCancelled = true;
            return 0;
        }
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if ((*it)->id == id) {
                dropped = std::move(*it);
                m_queue.erase(it);
                return 0;
            }
        }
        return Fail(WSAEALREADY);
    }

    void Join()
    {
        std::thread t;
        {
            std::unique_lock g(m_lock);
            m_idle.wait(g, [&] { return !m_active; });
            t = std::move(m_thread);
        }
        if (t.joinable())
            t.join();
    }

    bool Running()
    {
        std::lock_guard g(m_lock);
        return m_active;
    }

private:
    static int Fail(int error)
    {
        WSASetLastError(error);
        return SOCKET_ERROR;
    }

    void Run()
    {
        for (;;) {
            std::unique_ptr<Request> request;
            {
                std::lock_guard g(m_lock);
                if (m_queue.empty() || m_exiting) {
                    m_active = false;
                    m_idle.notify_all();
                    return;
                }
                request = std::move(m_queue.front());
                m_queue.pop_front();
                m_running = request->id;
                m_runningCancelled = false;
            }
            uint32_t address = 0;
            const int error = Lookup(request->name, address);
            bool deliver;
            {
                std::lock_guard g(m_lock);
                deliver = !m_runningCancelled && !m_exiting;
                m_running = 0;
            }
            if (deliver) {
                try {
                    request->done(error, error ? 0 : address);
                } catch (...) {
                    // The callback's own failure ends with it; the thread serves the next request.
                }
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Request>> m_queue;
    LOOKUP m_next = 1;
    LOOKUP m_running = 0;          // the request whose lookup is under way
    bool m_runningCancelled = false;
    bool m_active = false;         // the thread takes requests
    bool m_exiting = false;
    std::thread m_thread;
};

LookupState& State()
{
    static LookupState s;
    return s;
}

} // namespace

LOOKUP AsyncGetHostByName(const char* name, HostLookupDone done)
{
    if (StartupCount() == 0) {
        WSASetLastError(WSANOTINITIALISED);
        return 0;
    }
    return State().Start(name, std::move(done));
}

int LookupHostByName(const char* name, uint32_t& address)
{
    uint32_t found = 0;
    const int error = Lookup(name ? name : "", found);
    if (error == 0)
        address = found;
    return error;
}

int CancelAsyncRequest(LOOKUP request) { return State().Cancel(request); }

void JoinLookupThread() { State().Join(); }

bool LookupThreadRunning() { return State().Running(); }

} // namespace winsock
