// The desktop command window: the hidden window through which other programs of the user, and a
// second start of this program, find the running client, attach to it and send it text commands.
// Its socket is the message window of the single-instance class (platform/ipc/MsgWindow.h); each
// connection is one client window. Everything here runs on the GUI thread.
#pragma once

#include "app/AppFactories.h"
#include "platform/ipc/MsgWindow.h"
#include "runtime/Observer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

// How a command's handler, an observer or a later web reply answers one client: each call queues
// one reply line for the client's window.
class ICmdClientReplies {
public:
    // The line "first middle last", or "first last" when the middle part is empty.
    virtual void SendReply(const std::u16string& first, const std::u16string& middle, const std::u16string& last) = 0;
    // "ERROR", the code's low 16 bits in decimal, and the error's text.
    virtual void SendError(unsigned code, const std::u16string& text) = 0;

protected:
    ~ICmdClientReplies() = default;
};

class ICmdInterpreter;

class CCmdWnd final : public IAppCmdWnd {
public:
    // A client window: the id of its connection in the command window; 0 is the command window
    // itself (a second start forwards its command line as sent by the command window).
    using ClientKey = uint64_t;
    static constexpr ClientKey kSelf = 0;
    // The attach answer's wParam naming the command window.
    static constexpr uint32_t kCmdWndParam = 1;
    // The attach answer's codes (lParam).
    static constexpr uint32_t kAttachReady = 1;
    static constexpr uint32_t kAttachNotReady = 3;
    static constexpr uint32_t kAttachDetached = 3;

    // One client of the command API and the only way anything answers it. Its members receive
    // later replies and notifications; they are destroyed in reverse order, so each observer leaves
    // the subjects it watches before anything of the client goes.
    class ClientState final : public ICmdClientReplies {
    public:
        // Observers and reply sinks of one client; what each reports belongs to its command.
        class VCall : public CObserver {};
        class UserProp {};
        class Publisher {};
        class Chat : public CObserver {};
        class VCLR : public CObserver {};
        class User : public CObserver {};

        ClientState(CCmdWnd& wnd, ClientKey key, bool trusted) : m_wnd(wnd), m_key(key), trusted(trusted) {}
        ClientState(const ClientState&) = delete;
        ClientState& operator=(const ClientState&) = delete;

        ClientKey Key() const { return m_key; }
        CCmdWnd& Window() const { return m_wnd; }

        // Runs one command text of this client through the window's interpreter; without one the
        // text is dropped. May raise, which drops the text.
        void ProcessCommand(const std::u16string& text);

        // Nothing goes to the command window itself.
        void SendReply(const std::u16string& first, const std::u16string& middle, const std::u16string& last) override;
        void SendError(unsigned code, const std::u16string& text) override;

    private:
        CCmdWnd& m_wnd;
        ClientKey m_key;

    public:
        // Set only from the connection: the peer runs this same executable file.
        const bool trusted;
        VCall vcall;
        UserProp userProp;
        Publisher publisher;
        Chat chat;
        VCLR vclr;
        User user;
    };

    // A client gets this long to take one reply line before it is dropped.
    static constexpr int kSendTimeoutMs = 1000;

    CCmdWnd();
    ~CCmdWnd() override;

    // IAppCmdWnd: the window in the program's instance folder.
    bool Create(win::ui::IGuiLoop& loop) override;
    int64_t SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size) override;
    void RemoveAllClients() override;
    void Destroy() override;

    // The window in a given folder (tests).
    bool CreateIn(win::ui::IGuiLoop& loop, const std::string& folder);
    // The interpreter of the clients' command texts; none by default.
    void SetInterpreter(std::unique_ptr<ICmdInterpreter> interpreter) { m_interpreter = std::move(interpreter); }
    bool HasInterpreter() const { return m_interpreter != nullptr; }

    // The handlers of the window's messages; each returns the message's result.
    int64_t OnApiMessage(ClientKey client);
    int64_t OnCopyData(ClientKey sender, bool sameExecutable, const std::vector<uint8_t>& bytes);
    int64_t OnClientGone(ClientKey client);
    int64_t OnExit();

    // A new untrusted record in the client map; the caller makes sure the client has none yet.
    ClientState* AddClient(ClientKey client);
    // Detaches one client (observers off, the detach answer sent, the record deleted).
    void DetachClient(ClientKey client);
    void DetachAllClients() override;
    // Attaches (or detaches) the chat observer of every client to (from) one chat session.
    void ObserveChatSession(CSubject* chatSession, bool attach) override;
    // A client's application-key check ended: its pending record goes.
    void EndPendingClient(ClientState* pending);

    // GUI thread. Hands one reply line to the sender thread (started on first use), which delivers
    // the lines one at a time in queue order; a client that does not take its line in time is gone.
    void QueueReply(ClientKey client, const std::u16string& text);

    ClientState* FindClient(ClientKey client) const;
    size_t ClientCount() const { return m_clients.size(); }
    size_t PendingCount() const { return m_pending.size(); }

private:
    int64_t OnMessage(const win::ipc::Datagram& message, const win::ipc::MsgSender& sender);
    void SendAttach(ClientKey client, uint32_t wParam, uint32_t lParam);

    struct ReplyNode {
        ClientKey client = 0;
        std::shared_ptr<win::ipc::Connection> connection;
        std::u16string text;
    };
    void SenderThreadProc();
    bool SendToClient(const ReplyNode& node);
    void OnAck(uint64_t peer, uint32_t answered);
    void OnUndelivered();
    void StopSender();

    win::ui::IGuiLoop* m_loop = nullptr;
    std::unique_ptr<win::ipc::MsgWindow> m_window;
    // The reply sender: the queue, the answer it waits for and the clients it could not reach, all
    // under m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<ReplyNode> m_replies;
    bool m_stop = false;
    uint64_t m_ackPeer = 0;
    uint32_t m_ackSequence = 0;
    bool m_acked = false;
    std::vector<ClientKey> m_undelivered;
    win::ui::WakeId m_undeliveredWake = 0;
    std::thread m_sender;
    // Shared so that an interpreter replaced while it runs lives until it returns.
    std::shared_ptr<ICmdInterpreter> m_interpreter;
    bool m_droppedLogged = false;
    // Attached and trusted clients, in key order.
    std::map<ClientKey, std::unique_ptr<ClientState>> m_clients;
    // Outside programs whose session is being checked: at most one per connection.
    std::map<ClientKey, std::unique_ptr<ClientState>> m_pending;
};

// The command interpreter: reads a client's command text and acts on it, answering the client
// through its record. Runs on the GUI thread inside the command window's message handler.
class ICmdInterpreter {
public:
    virtual ~ICmdInterpreter() = default;
    // One command text of a client; may raise, which drops the text (the record stays).
    virtual void ProcessCommand(CCmdWnd::ClientState& client, const std::u16string& text) = 0;
};
