#include "app/CmdWnd.h"

#include "app/Velmo.h"
#include "guidlgs/EditExternalAppDlg.h"
#include "platform/ipc/Instance.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <chrono>
#include <exception>
#include <set>
#include <utility>

namespace {

constexpr char16_t kSetSession[] = u"SET SESSION";

// The session request of a program that has not attached: "SET SESSION" alone or before a blank.
// "SET SESSIONX" is another keyword and makes no pending record.
bool IsSessionRequest(const std::u16string& text)
{
    constexpr size_t length = std::size(kSetSession) - 1;
    return text.compare(0, length, kSetSession) == 0 && (text.size() == length || text[length] == u' ');
}

bool SignedIn()
{
    IMainDlgHost* host = GetMainDlgHost();
    return host && host->WasSignedIn();
}

} // namespace

CCmdWnd::ClientState::ReplySink::~ReplySink()
{
    // The token dies first: a reply already on its way to the GUI thread is dropped there.
    try {
        usage.Abort();
    } catch (...) {
        // Only the worker context's clean-up could not be queued; the token is dead already.
    }
}

CCmdWnd::ClientState::ClientState(CCmdWnd& wnd, ClientKey client, bool trusted) : m_wnd(wnd), trusted(trusted)
{
    key = reinterpret_cast<uintptr_t>(client);
}

CCmdWnd::CCmdWnd() = default;

CCmdWnd::~CCmdWnd()
{
    Destroy();
    m_pending.clear();
    StopSender();
    RemoveAllClients();
}

void CCmdWnd::StopSender()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Each send is bounded by its time-out and ends early on the stop, so the thread ends soon.
    if (m_sender.joinable())
        m_sender.join();
    m_replies.clear(); // lines never sent
    m_queued.clear();
}

bool CCmdWnd::Create(win::ui::IGuiLoop& loop)
{
    const std::string folder = win::ipc::InstanceFolder();
    return !folder.empty() && CreateIn(loop, folder);
}

bool CCmdWnd::CreateIn(win::ui::IGuiLoop& loop, const std::string& folder)
{
    Destroy();
    auto window = std::make_unique<win::ipc::MsgWindow>(loop);
    if (!window->Create(folder, kSingleInstanceName,
                        [this](const win::ipc::Datagram& m, const win::ipc::MsgSender& s) { return OnMessage(m, s); }))
        return false;
    // A closed connection is a client window that went away: its records go at once.
    window->SetPeerGoneHandler([this](HWND peer) {
        m_pending.erase(peer);
        OnClientGone(peer);
    });
    window->SetAckHandler([this](HWND peer, uint32_t answered, int64_t) { OnAck(peer, answered); });
    // The window's own id: the reply sender reports a client it could not reach there.
    const HWND hwnd = win::CreateWindowId([this](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        return message == kMsgClientGone ? OnClientGone(reinterpret_cast<ClientKey>(wParam)) : 0;
    });
    if (!hwnd)
        return false;
    m_hwnd = hwnd;
    m_window = std::move(window);
    return true;
}

int64_t CCmdWnd::SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size)
{
    return m_window ? m_window->SendToSelf(kind, dwData, bytes, size) : 0;
}

void CCmdWnd::RemoveAllClients()
{
    while (auto* node = m_clients.First())
        DeleteClient(static_cast<ClientState*>(node));
}

void CCmdWnd::Destroy()
{
    m_window.reset();
    // The id itself is kept as the window's identity: ids are never reused. Client-gone messages
    // still on their way are dropped with the id.
    if (const HWND hwnd = m_hwnd.load(); hwnd && ::IsWindow(hwnd))
        win::DestroyWindowId(hwnd);
}

void CCmdWnd::ClientState::SendReply(const std::u16string& first, const std::u16string& middle,
                                     const std::u16string& last)
{
    if (Key() == m_wnd.GetSafeHwnd())
        return;
    std::u16string line = first;
    if (!middle.empty())
        line += u' ' + middle;
    line += u' ' + last;
    m_wnd.QueueReply(Key(), line);
}

void CCmdWnd::ClientState::SendError(unsigned code)
{
    const std::string number = std::to_string(code & 0xFFFFu);
    SendReply(u"ERROR", std::u16string(number.begin(), number.end()), ApiErrorText(code));
}

void CCmdWnd::PostClientGone(ClientKey client)
{
    if (const HWND hwnd = m_hwnd.load())
        PostMessageW(hwnd, kMsgClientGone, reinterpret_cast<WPARAM>(client), 0);
}

void CCmdWnd::QueueReply(ClientKey client, const std::u16string& text)
{
    if (m_replyWatcher)
        m_replyWatcher(client, text);
    if (!client || client == GetSafeHwnd() || !m_window)
        return;
    ReplyNode node;
    node.utf8 = win::Utf16ToUtf8(text);
    if (node.utf8.size() > kMaxReplyBytes) {
        // A shortened line would read as a whole one; the client gets none and stays.
        LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_ERROR),
                 u"CCmdWnd::QueueReply() - a reply line of %u bytes does not fit into one message, refused",
                 static_cast<unsigned>(node.utf8.size()));
        return;
    }
    node.client = client;
    node.connection = m_window->PeerConnection(client);
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stop)
            return;
        size_t& queued = m_queued[client];
        full = queued >= kMaxQueuedReplies;
        if (!full) {
            ++queued;
            m_replies.push_back(std::move(node));
        }
    }
    if (full) {
        // A client that takes nothing while its lines pile up is gone, as one that does not take a
        // line in time; it goes after the handler that queued this line has returned.
        LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_ERROR),
                 u"CCmdWnd::QueueReply() - a client left %u replies untaken, dropped",
                 static_cast<unsigned>(kMaxQueuedReplies));
        PostClientGone(client);
        return;
    }
    // A thread that cannot be started raises here; the line stays queued for the next start.
    if (!m_sender.joinable())
        m_sender = std::thread([this] { SenderThreadProc(); });
    m_wake.notify_all();
}

void CCmdWnd::SenderThreadProc()
{
    // Clients whose line was not taken: the rest of their queued lines are not tried, so that one
    // client that stops reading costs the others one time-out, not one per line. Forgotten once the
    // queue is empty, when no line of theirs can be left.
    std::set<ClientKey> failed;
    for (;;) {
        ReplyNode node;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_replies.empty())
                failed.clear();
            m_wake.wait(lock, [this] { return m_stop || !m_replies.empty(); });
            if (m_stop)
                return;
            node = std::move(m_replies.front());
            m_replies.pop_front();
            if (auto it = m_queued.find(node.client); it != m_queued.end() && --it->second == 0)
                m_queued.erase(it);
        }
        if (failed.count(node.client))
            continue;
        bool delivered = false;
        try {
            delivered = SendToClient(node);
        } catch (const std::exception&) {
            LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_ERROR), u"CCmdWnd::SenderThreadProc() - send failed");
        }
        if (delivered)
            continue;
        failed.insert(node.client);
        PostClientGone(node.client);
    }
}

bool CCmdWnd::SendToClient(const ReplyNode& node)
{
    if (!node.connection)
        return false;
    const std::string& utf8 = node.utf8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    const uint32_t sequence = node.connection->NextSequence();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ackPeer = node.client;
        m_ackSequence = sequence;
        m_acked = false;
    }
    const bool sent = node.connection->SendWithin(
        win::ipc::EncodeCopyData(win::ipc::kKindCopyData, sequence, 0, utf8.data(), utf8.size()), kSendTimeoutMs);
    std::unique_lock<std::mutex> lock(m_lock);
    if (sent)
        m_wake.wait_until(lock, deadline, [this] { return m_acked || m_stop; });
    const bool acked = sent && m_acked;
    m_ackPeer = nullptr;
    m_acked = false;
    return acked;
}

void CCmdWnd::OnAck(ClientKey peer, uint32_t answered)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (peer != m_ackPeer || answered != m_ackSequence)
            return;
        m_acked = true;
    }
    m_wake.notify_all();
}

int64_t CCmdWnd::OnMessage(const win::ipc::Datagram& message, const win::ipc::MsgSender& sender)
{
    // A message of this process comes from the command window itself.
    const ClientKey from = sender.peer ? sender.peer : GetSafeHwnd();
    switch (message.kind) {
    case win::ipc::kKindFindApp:
        return OnApiMessage(from);
    case win::ipc::kKindCopyData:
        return OnCopyData(from, sender.sameExecutable, message.data);
    case win::ipc::kKindSelfCopyData:
        // A forwarded command line is sent as by the command window itself; only a start of this
        // same program may send one.
        if (!sender.sameExecutable)
            return 0;
        if (sender.peer)
            LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_INFO),
                     u"CCmdWnd::OnCopyData() - command line forwarded by another start of the program, pid %d",
                     static_cast<int>(sender.pid));
        return OnCopyData(GetSafeHwnd(), true, message.data);
    case win::ipc::kKindExitRequest:
        return OnExit();
    default:
        return 0;
    }
}

bool CCmdWnd::SendAttach(ClientKey client, uint32_t wParam, uint32_t lParam)
{
    // The client misses an answer its socket cannot take now, as one that does not answer in time.
    if (client == GetSafeHwnd() || !m_window)
        return false;
    return m_window->PostToPeer(client, [&](uint32_t sequence) {
        return win::ipc::EncodeAttach(sequence, {wParam, lParam});
    });
}

int64_t CCmdWnd::OnApiMessage(ClientKey client)
{
    // Only a connected client window is answered; the command window never answers itself.
    if (!client || !::IsWindow(client) || client == GetSafeHwnd() || !m_window || !m_window->HasPeer(client))
        return 0;
    // A client that asks again starts from scratch.
    OnClientGone(client);
    if (SignedIn()) {
        SendAttach(client, kCmdWndParam, kAttachReady);
        return 0;
    }
    SendAttach(client, 0, kAttachNotReady);
    return 1;
}

int64_t CCmdWnd::OnCopyData(ClientKey sender, bool sameExecutable, const std::vector<uint8_t>& bytes)
{
    if (!sender)
        return 0;
    try {
        std::u16string text = win::Utf8ToUtf16(std::string(bytes.begin(), bytes.end()));
        // A terminating NUL the sender included ends the text.
        if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos)
            text.resize(nul);
        if (ClientState* client = FindClient(sender)) {
            Interpret(*client, text);
            return 1;
        }
        if (sameExecutable) {
            ClientState& client = *new ClientState(*this, sender, true);
            m_clients.Insert(&client);
            ++m_clientCount;
            Interpret(client, text);
            return 1;
        }
        if (!IsSessionRequest(text))
            return 0;
        // A new session request of a connection replaces (and so aborts) its earlier one.
        auto record = std::make_unique<ClientState>(*this, sender, false);
        ClientState& pending = *record;
        m_pending[sender] = std::move(record);
        Interpret(pending, text);
        return 1;
    } catch (...) {
        return 0;
    }
}

void CCmdWnd::Interpret(ClientState& client, const std::u16string& text)
{
    if (const std::shared_ptr<ICmdInterpreter> interpreter = m_interpreter) {
        interpreter->ProcessCommand(client, text);
        return;
    }
    client.ProcessCommand(text);
}

int64_t CCmdWnd::OnClientGone(ClientKey client)
{
    if (ClientState* record = FindClient(client))
        DeleteClient(record);
    return 0;
}

int64_t CCmdWnd::OnExit()
{
    LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_INFO),
             u"CCmdWnd::OnExit() - >>> received message from SETUP to exit Velmo <<<<<");
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->PostToMainDlg(kMainDlgMsgExitRequest, 0, 0))
        LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_ERROR),
                 u"CCmdWnd::OnExit() - failed, did not find main window hWnd");
    return 0;
}

CCmdWnd::ClientState* CCmdWnd::AddClient(ClientKey client)
{
    // One record a window: a window that has one keeps it (a second consent to the same connection).
    if (ClientState* existing = FindClient(client))
        return existing;
    auto* record = new ClientState(*this, client, false);
    m_clients.Insert(record);
    ++m_clientCount;
    return record;
}

void CCmdWnd::DeleteClient(ClientState* record)
{
    m_clients.Remove(record);
    --m_clientCount;
    delete record;
}

CCmdWnd::ClientState* CCmdWnd::FindClient(ClientKey client) const
{
    return static_cast<ClientState*>(m_clients.Find(reinterpret_cast<uintptr_t>(client)));
}

void CCmdWnd::DetachClient(ClientKey client)
{
    ClientState* record = FindClient(client);
    if (!record)
        return;
    if (IMainDlgHost* host = GetMainDlgHost()) {
        if (CSubject* subject = host->MainWindowSubject()) {
            subject->Detach(&record->user);
            subject->Detach(&record->vclr);
        }
        host->AttachObserverToChatWindows(&record->chat, false);
    }
    SendAttach(client, kCmdWndParam, kAttachDetached);
    OnClientGone(client); // looked up again: the host's calls may have changed the map
}

void CCmdWnd::DetachAllClients()
{
    while (auto* first = m_clients.First())
        DetachClient(static_cast<ClientState*>(first)->Key());
}

void CCmdWnd::ObserveChatSession(CSubject* chatSession, bool attach)
{
    if (!chatSession)
        return;
    for (auto* node = m_clients.First(); node; node = AvlTree<uintptr_t>::Next(node)) {
        auto* record = static_cast<ClientState*>(node);
        if (attach)
            chatSession->Attach(&record->chat);
        else
            chatSession->Detach(&record->chat);
    }
}

void CCmdWnd::EndPendingClient(ClientState* pending) { TakePendingClient(pending); }

std::unique_ptr<CCmdWnd::ClientState> CCmdWnd::TakePendingClient(ClientState* pending)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->second.get() == pending) {
            std::unique_ptr<ClientState> record = std::move(it->second);
            m_pending.erase(it);
            return record;
        }
    return nullptr;
}

int CCmdWnd::AskConsent(hist::CEAMgrEntry& entry)
{
    if (m_askConsent)
        return m_askConsent(entry);
    // Over the desktop: the dialog belongs to no window of the program.
    CEditExternalAppDlg dlg(nullptr, CEditExternalAppDlg::kModeCommandApi, &entry);
    return dlg.Run();
}

size_t CCmdWnd::GetProcessImagePath(ClientKey window, std::u16string& path) const
{
    path.clear();
    std::u16string text;
    if (window && window == GetSafeHwnd())
        text = win::GetProgramPath();
    else if (const std::shared_ptr<win::ipc::Connection> conn = m_window ? m_window->PeerConnection(window) : nullptr)
        text = win::FromNativePath(conn->ExecutablePath());
    if (text.empty() || text.size() > kMaxImagePath)
        return 0;
    path = std::move(text);
    return path.size();
}
