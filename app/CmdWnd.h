// The desktop command window: the hidden window through which other programs of the user, and a
// second start of this program, find the running client, attach to it and send it text commands.
// Its socket is the message window of the single-instance class (platform/ipc/MsgWindow.h); each
// connection is one client window. Everything here runs on the GUI thread, except the reply sender's
// thread.
#pragma once

#include "app/AppFactories.h"
#include "platform/ipc/MsgWindow.h"
#include "runtime/AvlTree.h"
#include "runtime/Observer.h"
#include "services/CmdClientReplies.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

class ICmdInterpreter;
struct IMainDlgHost;
namespace hist {
class CEAMgrEntry;
}

class CCmdWnd final : public IAppCmdWnd {
public:
    // A client window: the window id of its connection (platform/ipc/MsgWindow.h), or the command
    // window's own id for the command window itself (a second start forwards its command line as
    // sent by the command window, and the own start-up passes its command line the same way).
    using ClientKey = HWND;
    // The attach answer's wParam naming the command window.
    static constexpr uint32_t kCmdWndParam = 1;
    // The attach answer's codes (lParam).
    static constexpr uint32_t kAttachReady = 1;
    static constexpr uint32_t kAttachNotReady = 3;
    static constexpr uint32_t kAttachDetached = 3;
    // Posted to the command window: the client of wParam is gone.
    static constexpr UINT kMsgClientGone = WM_USER + 1;


    // One client of the command API and the only way anything answers it; an element of the client
    // map, keyed by the client's window. Its members receive later replies and notifications; they
    // are destroyed in reverse order, so each observer leaves the subjects it watches and each reply
    // sink aborts its request before anything of the client goes.
    class ClientState final : public AvlTree<uintptr_t>::Node, public ICmdClientReplies {
    public:
        // A reply sink of the client's web requests: the token of the request in flight, aborted
        // when the sink goes, so that no late reply reaches a deleted client. What a reply reports
        // belongs to the command that sent the request; the base drops it.
        class ReplySink : public SOAPUtils::CEvents {
        public:
            ReplySink() = default;
            ReplySink(const ReplySink&) = delete;
            ReplySink& operator=(const ReplySink&) = delete;
            virtual ~ReplySink();
            void OnWebErr(SYSUtils::IErrorInfoEx* /*error*/) override {}
            void OnSoapRes(NETUtils::IXmlNamedNode* /*result*/) override {}
            NetUsage usage;
        };
        // An observer that tells its client what it hears (CmdObservers.cpp). The subjects it watches
        // notify on the GUI thread.
        class Notifier : public CObserver {
        public:
            explicit Notifier(ClientState& client) : m_client(client) {}
            ~Notifier() override { DetachAll(); }

        protected:
            ClientState& m_client;
        };
        // The progress of the call the client placed with CALL, while it has a call id: "CALL", the
        // id and "STATUS ..." up to the close, which ends the id and the watch.
        class VCall : public Notifier {
        public:
            using Notifier::Notifier;
            void OnNotify(CEvtBase* event) override;
            std::u16string callId;
            // The close was asked for on this side; the call was accepted.
            BOOL closedByMe = 0;
            BOOL accepted = 0;
        };
        // What happens in the chat windows it watches: "CHAT", the chat id and the change.
        class Chat : public Notifier {
        public:
            using Notifier::Notifier;
            void OnNotify(CEvtBase* event) override;
        };
        // Recorded calls that were created or uploaded: "RECORDED", CREATED or UPLOADED and the files
        // document of that one recording (no file when the history no longer holds it).
        class VCLR : public Notifier {
        public:
            using Notifier::Notifier;
            void OnNotify(CEvtBase* event) override;
        };
        // Contacts added, removed or changing presence: "USERSTATE", the user and the change.
        class User : public Notifier {
        public:
            using Notifier::Notifier;
            void OnNotify(CEvtBase* event) override;
        };
        // Reply sinks of the client's web requests; what each reports belongs to its command.
        // The full card of GET USER ... CARD: "USER", the lower-cased id and "FIELD:value:" for each
        // field the service gave (LANGUAGE once more at the end); "USER <request id> STATUS ABORTED"
        // when the request failed. Either ends the request.
        class UserProp : public ReplySink {
        public:
            explicit UserProp(ClientState& client) : m_client(client) {}
            void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
            void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
            // The id of the card request that runs (empty: none).
            std::u16string requestId;

        private:
            void End();
            ClientState& m_client;
        };
        // The check of an outside program's application key (SET SESSION): the service names the
        // program that key was given to, the user consents or has consented, and the program is
        // accepted or refused with the attach answer. A failed check refuses it.
        class Publisher : public ReplySink {
        public:
            explicit Publisher(ClientState& client) : m_client(client) {}
            void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
            void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
            // The key the program sent; the answer must name the same one.
            std::u16string appKey;

        private:
            ClientState& m_client;
        };

        ClientState(CCmdWnd& wnd, ClientKey client, bool trusted);
        ClientState(const ClientState&) = delete;
        ClientState& operator=(const ClientState&) = delete;

        ClientKey Key() const { return reinterpret_cast<ClientKey>(key); }
        CCmdWnd& Window() const { return m_wnd; }

        // Interprets one command text of this client (CmdInterpreter.cpp): splits it into its words,
        // answers an unknown keyword with error 3, stops a command while the signed-in user's
        // connection is lost, shows the main window and runs the keyword's handler for the form
        // after its access check. A NUL ends the text. May raise, which drops the text.
        void ProcessCommand(const std::u16string& text);

        // A keyword's handler in the plain form receives the rest; in the GET and SET forms the
        // argument, the rest and whether the form is GET.
        using PlainHandler = void (ClientState::*)(const std::u16string& rest);
        using PropertyHandler = void (ClientState::*)(const std::u16string& argument, const std::u16string& rest,
                                                      bool get);

        // SET SESSION: the check of the application key starts; its end answers the program with the
        // attach message. GET SESSION: the client is detached and every call control it may have
        // disabled is enabled again.
        void OnSetSession(const std::u16string& argument, const std::u16string& rest, bool get);
        // The service's answer to the key check (on the pending record of the program): the entry of
        // the external-applications history for the key, made when new (asking the user each time),
        // the consent dialog while it asks, then the program accepted or refused. An answer for
        // another key refuses the program and changes nothing.
        void OnPublisherResult(NETUtils::IXmlNamedNode* result);
        // GET or SET VERSION: "VERSION" and the program's version text; the argument is not used.
        void OnVersion(const std::u16string& argument, const std::u16string& rest, bool get);
        // The call commands (CmdCallCommands.cpp). CALL: error 3 without targets; while the client
        // has a call id, END (the ordinary close of the call window) and RECORD in any case act on
        // that call; otherwise the main window calls the targets, under the client's call id (made
        // when it has none), and answers its refusals itself.
        void OnCall(const std::u16string& rest);
        // GET or SET CALL: error 2 unless the argument is the client's call id.
        void OnCallProperty(const std::u16string& argument, const std::u16string& rest, bool get);
        // VCALLACTION ENABLECTRLS <enable> <bits>: the call window's controls for outside programs
        // are enabled (only those allowed while the window is open) or disabled; CLICK and other
        // actions change nothing. Error 3 without the words an action needs.
        void OnVCallAction(const std::u16string& rest);
        // GET: "VCALLDEVICES" and the call window's device text; SET hands both words as numbers to
        // the main window, which changes nothing.
        void OnVCallDevices(const std::u16string& argument, const std::u16string& rest, bool get);
        // Signed in, enters the room the rest names; signed out, starts the sign-in and keeps the
        // rest for after it.
        void OnVCallEnterRoom(const std::u16string& rest);
        // The user commands (CmdUserCommands.cpp). GET USER reads a user's property; SET USER with
        // DELETE removes a contact (after the main window asked), needing a signed-in user.
        void OnUser(const std::u16string& argument, const std::u16string& rest, bool get);
        // A user's property: STATUS (the signed-in user's own for its name), the short own card, or
        // the HANDLE and DISPLAYNAME of a subscribed user; other card properties give error 8.
        void GetUser(const std::u16string& argument, const std::u16string& property);
        // GET or SET DISPLAYNAME: "DISPLAYNAME", the id and "DISPLAYNAME:" with a subscribed user's
        // display name; error 2 for anyone else.
        void OnDisplayName(const std::u16string& argument, const std::u16string& rest, bool get);
        // CREATE CHAT opens a chat window with the contacts listed after it (commas or blanks), the
        // own user left out: error 13 for a pending contact, 3 for none, 14 for several of whom one
        // is offline; CREATE GROUP does nothing; a signed-in user is needed.
        void OnCreate(const std::u16string& rest);

        // SEARCH CONTACTS: "CONTACTS" and every contact of the user directory as "name:presence:B|UB"
        // (blocked or not), joined by commas; another word sends nothing.
        void OnSearch(const std::u16string& rest);
        // BLOCK: the main window blocks or unblocks the named user, then "BLOCK", the id and TRUE when
        // the user is blocked now, else FALSE; an id that names nobody sends nothing.
        void OnBlock(const std::u16string& rest);
        // MANAGEBLOCKCONTACTS: the blocked-contacts management for a signed-in user; signed out, the
        // main window tells the user to sign in first.
        void OnManageBlockContacts(const std::u16string& rest);
        // SEARCHCONTACT: the contact search, without a text.
        void OnSearchContact(const std::u16string& rest);
        // The trusted-only keywords whose whole work is the main window's: the rest (when the action
        // takes a text) and the client (when it takes one) go to the action as they stand.
        template <auto Action>
        void Forward(const std::u16string& rest);

        // The chat, file, recording and video-message commands (CmdChatCommands.cpp). CHAT acts on one
        // chat window, named by its id: CLOSE closes it and answers "CHAT <id> STATUS CLOSE", ADDUSERS
        // invites reachable contacts, MESSAGE sends the rest unchanged. A signed-in user is needed.
        void OnChat(const std::u16string& rest);
        // GET CHAT ACTIVE: "CHAT", the active chat's id ("0" for none) and "ACTIVE"; GET CHAT <id> USERS:
        // "CHAT <id> USERS " with the own user name and each member's after a comma. SET: error 3.
        void OnChatProperty(const std::u16string& argument, const std::u16string& rest, bool get);
        // VIDEOMSG opens the video-message window for the listed contacts and e-mail addresses; a
        // pending contact (error 13) stops it.
        void OnVideoMsg(const std::u16string& rest);
        // SENDFILES opens the file selection for the listed contacts: error 13 for a pending one, 3
        // for none.
        void OnSendFiles(const std::u16string& rest);
        // GET or SET RECORDED: LOCAL and PUBLISHED answer the recorded calls as a "files" document
        // (PUBLISHED through the recorded-calls window while the history loads); SET RECORDED UPLOAD
        // has the recorded-calls window upload one recording of the history, by its name or its file
        // id name (error 25 for anything else).
        void OnRecordedProperty(const std::u16string& argument, const std::u16string& rest, bool get);
        // VOD and VODN: the first two words of the rest to the main window (error 3 without both).
        void OnVod(const std::u16string& rest);
        void OnVodn(const std::u16string& rest);

        // The application and sign-in commands (CmdAppCommands.cpp). GET or SET WEBLINK: "WEBLINK",
        // the argument and the call-me link (LINK) or its enable text (STATUS), empty for any other.
        void OnWebLink(const std::u16string& argument, const std::u16string& rest, bool get);
        // ACTIVATE and OPEN: the main window shows itself in front (its command 243).
        void OnActivate(const std::u16string& rest);
        // EXIT: the main window's exit command (166), then the client goes (posted, so after it).
        void OnExit(const std::u16string& rest);
        // LOGIN: the main window signs in with the id and password of the rest; a command line
        // forwarded by another start is not taken (its text is never logged).
        void OnLogin(const std::u16string& rest);
        // SETETHNICITY, SIDECAROPEN, SIDECAROPENWB: the action when signed in, else the sign-in starts
        // and the rest waits under the command's number.
        void OnSetEthnicity(const std::u16string& rest);
        void OnSideCarOpen(const std::u16string& rest);
        void OnSideCarOpenWB(const std::u16string& rest);
        // INVITE: error 3 for an empty rest, else the main window adds the user the rest names.
        void OnInvite(const std::u16string& rest);
        // Runs the action with a signed-in user; otherwise starts the sign-in and keeps the rest in
        // the main window's deferred-command table under `number`.
        void RunSignedInOrDefer(int number, const std::u16string& rest,
                                const std::function<void(IMainDlgHost&)>& action);

        // Nothing goes to the command window itself.
        void SendReply(const std::u16string& first, const std::u16string& middle, const std::u16string& last) override;
        void SendError(unsigned code) override;

    private:
        CCmdWnd& m_wnd;

    public:
        // Set only from the connection: the peer runs this same executable file.
        const bool trusted;
        VCall vcall{*this};
        UserProp userProp{*this};
        Publisher publisher{*this};
        Chat chat{*this};
        VCLR vclr{*this};
        User user{*this};
    };

    // Who may run a keyword's handlers: any attached client, or only a client of this same program.
    // Keywords without a handler in any form have no access class.
    enum class Access : uint8_t { None, Open, Trusted };
    // One keyword of the command table: the forms in which it acts, its access class and its
    // handlers. A form that acts without a handler is accepted with no further action once the
    // access check passed.
    struct Keyword {
        const char16_t* name;
        Access access;
        bool actsPlain;
        bool actsGetSet;
        ClientState::PlainHandler plain;
        ClientState::PropertyHandler getSet;
    };
    // The table in the interpreter's order of comparison.
    static const std::vector<Keyword>& Keywords();
    // The row of a keyword (exact, case-sensitive), or null.
    static const Keyword* FindKeyword(const std::u16string& name);
    // The text of an error code, taken as a 16-bit number: the error table's, else "Error %u".
    static std::u16string ApiErrorText(unsigned code);
    // A new call id: a fresh GUID in upper-case text without its braces (36 characters).
    static std::u16string MakeCallId();
    // The number under which the main window keeps a video room to enter after the sign-in.
    static constexpr int kDeferredEnterRoom = 68;
    // The same for the ethnicity to set and the side panel to open (with and without its frame).
    static constexpr int kDeferredSetEthnicity = 56;
    static constexpr int kDeferredSideCarOpen = 71;
    static constexpr int kDeferredSideCarOpenWB = 72;

    // The usage statistics of outside programs' sessions: refused, accepted.
    static constexpr DWORD kStatisticSessionRefused = 107;
    static constexpr DWORD kStatisticSessionAccepted = 108;
    // The attach answer's code for a refused session.
    static constexpr uint32_t kAttachRefused = 2;
    static constexpr uint32_t kAttachAccepted = 0;
    // Asks the user whether an outside program may use the client, for its history entry (which the
    // asker updates and signals): answers hist::kConsentAlways, kConsentAskAgain or kConsentNever, or
    // any other value when the user gave no answer. By default the consent dialog runs modally.
    using ConsentAsker = std::function<int(hist::CEAMgrEntry& entry)>;
    void SetConsentAsker(ConsentAsker asker) { m_askConsent = std::move(asker); }
    int AskConsent(hist::CEAMgrEntry& entry);

    // A client gets this long to take one reply line before it is dropped.
    static constexpr int kSendTimeoutMs = 1000;
    // Reply lines waiting for one client at most: a client that leaves this many untaken is gone.
    static constexpr size_t kMaxQueuedReplies = 256;
    // The longest executable path that GetProcessImagePath gives, in characters.
    static constexpr size_t kMaxImagePath = 2048;

    CCmdWnd();
    ~CCmdWnd() override;

    // IAppCmdWnd: the window in the program's instance folder.
    bool Create(win::ui::IGuiLoop& loop) override;
    int64_t SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size) override;
    void RemoveAllClients() override;
    void Destroy() override;

    // The window in a given folder (tests).
    bool CreateIn(win::ui::IGuiLoop& loop, const std::string& folder);
    // The command window's own id: the key of its own trusted record. Stays the same after Destroy.
    ClientKey GetSafeHwnd() const { return m_hwnd.load(); }
    // An interpreter that takes the clients' command texts in place of the command table (tests
    // that watch what the window hands on); none by default.
    void SetInterpreter(std::unique_ptr<ICmdInterpreter> interpreter) { m_interpreter = std::move(interpreter); }
    bool HasInterpreter() const { return m_interpreter != nullptr; }
    // Sees every reply line as it is queued, before anything else is decided about it (tests and
    // the fuzz target); none by default.
    using ReplyWatcher = std::function<void(ClientKey client, const std::u16string& line)>;
    void SetReplyWatcher(ReplyWatcher watcher) { m_replyWatcher = std::move(watcher); }

    // The handlers of the window's messages; each returns the message's result.
    int64_t OnApiMessage(ClientKey client);
    int64_t OnCopyData(ClientKey sender, bool sameExecutable, const std::vector<uint8_t>& bytes);
    int64_t OnClientGone(ClientKey client);
    int64_t OnExit();

    // A new untrusted record in the client map; a client that has a record already keeps it, and
    // that record is returned.
    ClientState* AddClient(ClientKey client);
    // Detaches one client (observers off, the detach answer sent, the record deleted).
    void DetachClient(ClientKey client);
    void DetachAllClients() override;
    // Attaches (or detaches) the chat observer of every client to (from) one chat session.
    void ObserveChatSession(CSubject* chatSession, bool attach) override;
    // A client's application-key check ended: its pending record goes.
    void EndPendingClient(ClientState* pending);
    // The same, the record handed to the caller (null when it is not pending any more): a record
    // whose check waits for the user stays alive while its client sends a new request or goes.
    std::unique_ptr<ClientState> TakePendingClient(ClientState* pending);
    // The full path of the executable file that a client window's process runs, read when it
    // connected (this program's own for the command window itself); its length, 0 when unknown or
    // longer than kMaxImagePath.
    size_t GetProcessImagePath(ClientKey window, std::u16string& path) const;

    // GUI thread. Hands one reply line to the sender thread (started on first use), which delivers
    // the lines one at a time in queue order; a client that does not take its line in time is gone.
    // A line that does not fit into one message is refused with a log line; without its socket the
    // window reaches nobody and drops the line.
    void QueueReply(ClientKey client, const std::u16string& text);
    // The most UTF-8 bytes one reply line may have: a message's payload after its header and dwData.
    static constexpr size_t kMaxReplyBytes = win::ipc::kMaxDatagram - win::ipc::kDatagramHeader - 4;

    ClientState* FindClient(ClientKey client) const;
    size_t ClientCount() const { return m_clientCount; }
    size_t PendingCount() const { return m_pending.size(); }

private:
    int64_t OnMessage(const win::ipc::Datagram& message, const win::ipc::MsgSender& sender);
    // Runs a command text of a client through the override interpreter, else the command table.
    void Interpret(ClientState& client, const std::u16string& text);
    // Sends the attach answer to a client window; false when it could not be handed to its socket
    // (the client is gone or does not read), as a send that timed out.
    bool SendAttach(ClientKey client, uint32_t wParam, uint32_t lParam);
    // Takes a record out of the client map and deletes it.
    void DeleteClient(ClientState* record);
    // Tells the window, from any thread, that a client is gone; it goes on the GUI thread.
    void PostClientGone(ClientKey client);

    struct ReplyNode {
        ClientKey client = nullptr;
        std::shared_ptr<win::ipc::Connection> connection;
        std::string utf8;
    };
    void SenderThreadProc();
    bool SendToClient(const ReplyNode& node);
    void OnAck(ClientKey peer, uint32_t answered);
    void StopSender();

    std::unique_ptr<win::ipc::MsgWindow> m_window;
    // The window's own id; its procedure takes the client-gone message.
    std::atomic<HWND> m_hwnd{nullptr};
    // The reply sender: the queue with its count per client and the answer it waits for, all under
    // m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<ReplyNode> m_replies;
    std::map<ClientKey, size_t> m_queued;
    bool m_stop = false;
    ClientKey m_ackPeer = nullptr;
    uint32_t m_ackSequence = 0;
    bool m_acked = false;
    std::thread m_sender;
    // Shared so that an interpreter replaced while it runs lives until it returns.
    std::shared_ptr<ICmdInterpreter> m_interpreter;
    ReplyWatcher m_replyWatcher;
    ConsentAsker m_askConsent;
    // Attached and trusted clients, keyed by their window; the window owns the records.
    AvlTree<uintptr_t> m_clients;
    size_t m_clientCount = 0;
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
