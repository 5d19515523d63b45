// A message window that other processes of the same user address by class name: the listening
// socket of the class (MsgSocket.h) served on the GUI thread's loop. Each datagram a peer sends is
// handed to the window's handler with who sent it, and acknowledged with the handler's result once
// the handler has returned, as SendMessage returns the window procedure's result.
#pragma once

#include "platform/ipc/MsgSocket.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/GuiLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace win::ipc {

// Who sent a message: checked when the peer connected (another uid never gets this far).
struct MsgSender {
    pid_t pid = 0;
    uid_t uid = 0;
    bool sameExecutable = false;
    // The peer's connection; null for a message this process sent to its own window.
    Connection* connection = nullptr;
    // The peer as a window of this process: a window id (platform/threads) that exists while the
    // connection is open and is never reused; null for a message of the window's own process.
    HWND peer = nullptr;
};

class MsgWindow {
public:
    // The handler's answer is the message's LRESULT.
    using Handler = std::function<int64_t(const Datagram& message, const MsgSender& sender)>;

    // Connections held at once; a peer that connects while the window holds this many is closed.
    static constexpr size_t kMaxConnections = 64;
    // Datagrams of one peer handled before the loop turns to its other work.
    static constexpr int kDatagramsPerRound = 16;

    explicit MsgWindow(win::ui::IGuiLoop& loop);
    ~MsgWindow();
    MsgWindow(const MsgWindow&) = delete;
    MsgWindow& operator=(const MsgWindow&) = delete;

    // GUI thread. Listens as the window of `className` in `folder` (the caller holds the instance
    // lock); false when the socket cannot be made or the loop cannot watch it.
    bool Create(const std::string& folder, std::u16string_view className, Handler handler, int* error = nullptr);
    // GUI thread. Closes the socket and every connection; also allowed from inside the handler.
    void Destroy();
    bool IsWindow() const { return m_listenWatch != 0; }
    size_t ConnectionCount() const { return m_connections.size(); }

    // GUI thread. Called with a peer's id when its connection closed or was dropped (not when the
    // window is destroyed); the id no longer exists by then.
    void SetPeerGoneHandler(std::function<void(HWND peer)> onGone) { m_onPeerGone = std::move(onGone); }
    // GUI thread. Sends a datagram to a peer without waiting; false when the peer is gone or its
    // socket is full. `encode` makes the datagram with the connection's next sequence number.
    bool PostToPeer(HWND peer, const std::function<std::vector<uint8_t>(uint32_t sequence)>& encode);
    bool HasPeer(HWND peer) const { return m_connections.count(peer) != 0; }
    // GUI thread. A peer's connection, for a thread that sends to it (the connection stays open while
    // held); null when the peer is gone.
    std::shared_ptr<Connection> PeerConnection(HWND peer) const;
    // GUI thread. Called with each acknowledgement a peer sends (for datagrams the window sent it).
    using AckHandler = std::function<void(HWND peer, uint32_t answered, int64_t result)>;
    void SetAckHandler(AckHandler onAck) { m_onAck = std::move(onAck); }

    // GUI thread. A message of this process to its own window: the handler runs at once, as
    // SendMessage to a window of the calling thread does. 0 without a window.
    int64_t SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size);

private:
    struct Peer {
        std::shared_ptr<Connection> connection;
        win::ui::WatchId watch = 0;
    };

    void OnAccept();
    void OnReadable(HWND id);
    void Drop(HWND id);
    int64_t Call(const Datagram& message, const MsgSender& sender);

    win::ui::IGuiLoop& m_loop;
    Listener m_listener;
    win::ui::WatchId m_listenWatch = 0;
    std::shared_ptr<Handler> m_handler;
    std::function<void(HWND)> m_onPeerGone;
    AckHandler m_onAck;
    std::map<HWND, std::shared_ptr<Peer>> m_connections;
    // Cleared when the window is destroyed, so a handler that destroys its window is noticed.
    std::shared_ptr<bool> m_alive;
};

} // namespace win::ipc
