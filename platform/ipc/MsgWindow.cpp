#include "platform/ipc/MsgWindow.h"

#include <unistd.h>

namespace win::ipc {

MsgWindow::MsgWindow(win::ui::IGuiLoop& loop) : m_loop(loop) {}

MsgWindow::~MsgWindow() { Destroy(); }

bool MsgWindow::Create(const std::string& folder, std::u16string_view className, Handler handler, int* error)
{
    Destroy();
    if (!m_listener.Listen(folder, className, error))
        return false;
    m_listenWatch = m_loop.WatchFd(m_listener.Fd(), [this] { OnAccept(); });
    if (!m_listenWatch) {
        m_listener.Close();
        return false;
    }
    m_handler = std::make_shared<Handler>(std::move(handler));
    m_alive = std::make_shared<bool>(true);
    return true;
}

void MsgWindow::Destroy()
{
    if (m_alive)
        *m_alive = false;
    m_alive.reset();
    for (auto& [id, peer] : m_connections) {
        m_loop.UnwatchFd(peer->watch);
        win::DestroyWindowId(id);
    }
    // A handler running now holds its own peer and handler until it returns.
    m_connections.clear();
    m_handler.reset();
    if (m_listenWatch)
        m_loop.UnwatchFd(m_listenWatch);
    m_listenWatch = 0;
    m_listener.Close();
}

void MsgWindow::OnAccept()
{
    while (std::unique_ptr<Connection> conn = m_listener.Accept()) {
        if (m_connections.size() >= kMaxConnections)
            continue; // closed: the window is busy with as many peers as it takes
        auto peer = std::make_shared<Peer>();
        // The peer's window as this process sees it: nothing is delivered to it here, it names the
        // connection for as long as it is open.
        const HWND id = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        const int fd = conn->Fd();
        peer->connection = std::move(conn);
        peer->watch = m_loop.WatchFd(fd, [this, id] { OnReadable(id); });
        if (peer->watch)
            m_connections.emplace(id, std::move(peer));
        else
            win::DestroyWindowId(id);
    }
}

void MsgWindow::OnReadable(HWND id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Peer> peer = it->second; // kept while its handler runs
    const std::shared_ptr<bool> alive = m_alive;
    // A few datagrams per round: the loop comes back while more wait, and a peer that never stops
    // sending cannot keep the GUI thread from everything else.
    for (int round = 0; round < kDatagramsPerRound; ++round) {
        Datagram message;
        switch (peer->connection->Receive(message)) {
        case Connection::Read::Nothing:
            return;
        case Connection::Read::Closed:
            Drop(id); // FindWindow's probe ends this way without a datagram
            return;
        case Connection::Read::Malformed:
            continue; // dropped, the connection stays
        case Connection::Read::Datagram:
            break;
        }
        if (message.kind == kKindAck) {
            // An answer to a datagram the window's owner sent the peer; nobody waits for others.
            if (m_onAck) {
                const AckHandler onAck = m_onAck;
                onAck(id, message.answered, message.result);
                if (!*alive || m_connections.find(id) == m_connections.end())
                    return;
            }
            continue;
        }
        MsgSender sender;
        sender.pid = peer->connection->Pid();
        sender.uid = peer->connection->Uid();
        sender.sameExecutable = peer->connection->SameExecutable();
        sender.connection = peer->connection.get();
        sender.peer = id;
        const int64_t result = Call(message, sender);
        if (!*alive)
            return; // the handler destroyed the window and its connections
        if (m_connections.find(id) == m_connections.end())
            return; // the peer went away meanwhile
        if (!peer->connection->Acknowledge(message.sequence, result)) {
            Drop(id);
            return;
        }
    }
}

void MsgWindow::Drop(HWND id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    m_loop.UnwatchFd(it->second->watch);
    m_connections.erase(it);
    win::DestroyWindowId(id);
    if (m_onPeerGone) {
        const auto onGone = m_onPeerGone; // the handler may replace itself
        onGone(id);
    }
}

std::shared_ptr<Connection> MsgWindow::PeerConnection(HWND peer) const
{
    auto it = m_connections.find(peer);
    return it == m_connections.end() ? nullptr : it->second->connection;
}

bool MsgWindow::PostToPeer(HWND peer, const std::function<std::vector<uint8_t>(uint32_t sequence)>& encode)
{
    auto it = m_connections.find(peer);
    if (it == m_connections.end())
        return false;
    Connection& conn = *it->second->connection;
    return conn.Post(encode(conn.NextSequence()));
}

int64_t MsgWindow::Call(const Datagram& message, const MsgSender& sender)
{
    const std::shared_ptr<Handler> handler = m_handler; // the handler may destroy the window
    return handler && *handler ? (*handler)(message, sender) : 0;
}

int64_t MsgWindow::SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size)
{
    if (!IsWindow())
        return 0;
    Datagram message;
    message.kind = kind;
    message.dwData = dwData;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (p && size)
        message.data.assign(p, p + size);
    MsgSender sender;
    sender.pid = ::getpid();
    sender.uid = ::geteuid();
    sender.sameExecutable = true;
    return Call(message, sender);
}

} // namespace win::ipc
