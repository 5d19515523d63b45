#include "app/CmdWnd.h"

#include "app/Velmo.h"
#include "platform/ipc/Instance.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <chrono>
#include <exception>
#include <utility>

namespace {

constexpr char16_t kSetSession[] = u"SET SESSION";

bool SignedIn()
{
    IMainDlgHost* host = GetMainDlgHost();
    return host && host->WasSignedIn();
}

} // namespace

CCmdWnd::CCmdWnd() = default;

CCmdWnd::~CCmdWnd()
{
    Destroy();
    m_pending.clear();
    StopSender();
    m_clients.clear();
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
}

bool CCmdWnd::Create(win::ui::IGuiLoop& loop)
{
    const std::string folder = win::ipc::InstanceFolder();
    return !folder.empty() && CreateIn(loop, folder);
}

bool CCmdWnd::CreateIn(win::ui::IGuiLoop& loop, const std::string& folder)
{
    auto window = std::make_unique<win::ipc::MsgWindow>(loop);
    if (!window->Create(folder, kSingleInstanceName,
                        [this](const win::ipc::Datagram& m, const win::ipc::MsgSender& s) { return OnMessage(m, s); }))
        return false;
    // A closed connection is a client window that went away: its records go at once.
    window->SetPeerGoneHandler([this](uint64_t peer) {
        m_pending.erase(peer);
        OnClientGone(peer);
    });
    window->SetAckHandler([this](uint64_t peer, uint32_t answered, int64_t) { OnAck(peer, answered); });
    const win::ui::WakeId wake = loop.CreateWakeTarget(u"CCmdWnd", WM_USER + 1, [this] { OnUndelivered(); });
    if (!wake)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_undeliveredWake = wake;
    }
    m_loop = &loop;
    m_window = std::move(window);
    return true;
}

int64_t CCmdWnd::SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size)
{
    return m_window ? m_window->SendToSelf(kind, dwData, bytes, size) : 0;
}

void CCmdWnd::RemoveAllClients() { m_clients.clear(); }

void CCmdWnd::Destroy()
{
    m_window.reset();
    win::ui::WakeId wake = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        wake = std::exchange(m_undeliveredWake, 0);
        m_undelivered.clear();
    }
    if (wake && m_loop)
        m_loop->DestroyWakeTarget(wake);
}

void CCmdWnd::ClientState::SendReply(const std::u16string& first, const std::u16string& middle,
                                     const std::u16string& last)
{
    if (m_key == kSelf)
        return;
    std::u16string line = first;
    if (!middle.empty())
        line += u' ' + middle;
    line += u' ' + last;
    m_wnd.QueueReply(m_key, line);
}

void CCmdWnd::ClientState::SendError(unsigned code, const std::u16string& text)
{
    const std::string number = std::to_string(code & 0xFFFFu);
    SendReply(u"ERROR", std::u16string(number.begin(), number.end()), text);
}

void CCmdWnd::QueueReply(ClientKey client, const std::u16string& text)
{
    if (client == kSelf)
        return;
    ReplyNode node;
    node.client = client;
    node.connection = m_window ? m_window->PeerConnection(client) : nullptr;
    node.text = text;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stop)
            return;
        m_replies.push_back(std::move(node));
    }
    if (!m_sender.joinable())
        m_sender = std::thread([this] { SenderThreadProc(); });
    m_wake.notify_all();
}

void CCmdWnd::SenderThreadProc()
{
    for (;;) {
        ReplyNode node;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_replies.empty(); });
            if (m_stop)
                return;
            node = std::move(m_replies.front());
            m_replies.pop_front();
        }
        bool delivered = false;
        try {
            delivered = SendToClient(node);
        } catch (const std::exception&) {
            LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR), u"CCmdWnd::SenderThreadProc() - send failed");
        }
        if (delivered)
            continue;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_undeliveredWake && m_loop) {
            m_undelivered.push_back(node.client);
            m_loop->PostWake(m_undeliveredWake);
        }
    }
}

bool CCmdWnd::SendToClient(const ReplyNode& node)
{
    if (!node.connection)
        return false;
    const std::string utf8 = win::Utf16ToUtf8(node.text);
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
    m_ackPeer = 0;
    m_acked = false;
    return acked;
}

void CCmdWnd::OnAck(uint64_t peer, uint32_t answered)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (peer != m_ackPeer || answered != m_ackSequence)
            return;
        m_acked = true;
    }
    m_wake.notify_all();
}

void CCmdWnd::OnUndelivered()
{
    std::vector<ClientKey> gone;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        gone.swap(m_undelivered);
    }
    for (ClientKey client : gone)
        OnClientGone(client);
}

int64_t CCmdWnd::OnMessage(const win::ipc::Datagram& message, const win::ipc::MsgSender& sender)
{
    switch (message.kind) {
    case win::ipc::kKindFindApp:
        return sender.peer == kSelf ? 0 : OnApiMessage(sender.peer);
    case win::ipc::kKindCopyData:
        return OnCopyData(sender.peer, sender.sameExecutable, message.data);
    case win::ipc::kKindSelfCopyData:
        // A forwarded command line is sent as by the command window itself; only a start of this
        // same program may send one.
        if (!sender.sameExecutable)
            return 0;
        if (sender.peer != kSelf)
            LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO),
                     u"CCmdWnd::OnCopyData() - command line forwarded by another start of the program, pid %d",
                     static_cast<int>(sender.pid));
        return OnCopyData(kSelf, true, message.data);
    case win::ipc::kKindExitRequest:
        return OnExit();
    default:
        return 0;
    }
}

void CCmdWnd::SendAttach(ClientKey client, uint32_t wParam, uint32_t lParam)
{
    // The client misses an answer its socket cannot take now, as one that does not answer in time.
    if (client != kSelf && m_window)
        m_window->PostToPeer(client, [&](uint32_t sequence) {
            return win::ipc::EncodeAttach(sequence, {wParam, lParam});
        });
}

int64_t CCmdWnd::OnApiMessage(ClientKey client)
{
    if (client == kSelf || !m_window || !m_window->HasPeer(client))
        return 0;
    // A client that asks again starts from scratch.
    m_clients.erase(client);
    if (SignedIn()) {
        SendAttach(client, kCmdWndParam, kAttachReady);
        return 0;
    }
    SendAttach(client, 0, kAttachNotReady);
    return 1;
}

int64_t CCmdWnd::OnCopyData(ClientKey sender, bool sameExecutable, const std::vector<uint8_t>& bytes)
{
    try {
        std::u16string text = win::Utf8ToUtf16(std::string(bytes.begin(), bytes.end()));
        // A terminating NUL the sender included ends the text.
        if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos)
            text.resize(nul);
        if (ClientState* client = FindClient(sender)) {
            client->ProcessCommand(text);
            return 1;
        }
        if (sameExecutable) {
            auto record = std::make_unique<ClientState>(*this, sender, true);
            ClientState& client = *record;
            m_clients[sender] = std::move(record);
            client.ProcessCommand(text);
            return 1;
        }
        if (text.compare(0, std::size(kSetSession) - 1, kSetSession) != 0)
            return 0;
        // A new session request of a connection replaces (and so aborts) its earlier one.
        auto record = std::make_unique<ClientState>(*this, sender, false);
        ClientState& pending = *record;
        m_pending[sender] = std::move(record);
        pending.ProcessCommand(text);
        return 1;
    } catch (const std::exception&) {
        return 0;
    } catch (...) {
        return 0;
    }
}

void CCmdWnd::ClientState::ProcessCommand(const std::u16string& text)
{
    const std::shared_ptr<ICmdInterpreter> interpreter = m_wnd.m_interpreter;
    if (interpreter) {
        interpreter->ProcessCommand(*this, text);
        return;
    }
    if (!std::exchange(m_wnd.m_droppedLogged, true))
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO),
                 u"CCmdWnd::ClientState::ProcessCommand() - no command interpreter, commands are dropped");
}

int64_t CCmdWnd::OnClientGone(ClientKey client)
{
    m_clients.erase(client);
    return 0;
}

int64_t CCmdWnd::OnExit()
{
    LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO),
             u"CCmdWnd::OnExit() - >>> received message from SETUP to exit Velmo <<<<<");
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->PostToMainDlg(kMainDlgMsgExitRequest, 0, 0))
        LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR),
                 u"CCmdWnd::OnExit() - failed, did not find main window hWnd");
    return 0;
}

CCmdWnd::ClientState* CCmdWnd::AddClient(ClientKey client)
{
    auto record = std::make_unique<ClientState>(*this, client, false);
    ClientState* raw = record.get();
    m_clients[client] = std::move(record);
    return raw;
}

CCmdWnd::ClientState* CCmdWnd::FindClient(ClientKey client) const
{
    auto it = m_clients.find(client);
    return it == m_clients.end() ? nullptr : it->second.get();
}

void CCmdWnd::DetachClient(ClientKey client)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end())
        return;
    ClientState& record = *it->second;
    if (IMainDlgHost* host = GetMainDlgHost()) {
        if (CSubject* subject = host->MainWindowSubject()) {
            subject->Detach(&record.user);
            subject->Detach(&record.vclr);
        }
        host->AttachObserverToChatWindows(&record.chat, false);
    }
    SendAttach(client, kCmdWndParam, kAttachDetached);
    m_clients.erase(client); // looked up again: the host's calls may have changed the map
}

void CCmdWnd::DetachAllClients()
{
    while (!m_clients.empty())
        DetachClient(m_clients.begin()->first);
}

void CCmdWnd::ObserveChatSession(CSubject* chatSession, bool attach)
{
    if (!chatSession)
        return;
    for (auto& [key, record] : m_clients) {
        if (attach)
            chatSession->Attach(&record->chat);
        else
            chatSession->Detach(&record->chat);
    }
}

void CCmdWnd::EndPendingClient(ClientState* pending)
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->second.get() == pending) {
            m_pending.erase(it);
            return;
        }
}
