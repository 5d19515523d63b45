#include "app/CmdWnd.h"

#include "app/Velmo.h"
#include "platform/ipc/Instance.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <exception>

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
    m_clients.clear();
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
    m_window = std::move(window);
    return true;
}

int64_t CCmdWnd::SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size)
{
    return m_window ? m_window->SendToSelf(kind, dwData, bytes, size) : 0;
}

void CCmdWnd::RemoveAllClients() { m_clients.clear(); }

void CCmdWnd::Destroy() { m_window.reset(); }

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
            RunCommand(*client, text);
            return 1;
        }
        if (sameExecutable) {
            auto record = std::make_unique<ClientState>(*this, sender, true);
            ClientState& client = *record;
            m_clients[sender] = std::move(record);
            RunCommand(client, text);
            return 1;
        }
        if (text.compare(0, std::size(kSetSession) - 1, kSetSession) != 0)
            return 0;
        // A new session request of a connection replaces (and so aborts) its earlier one.
        auto record = std::make_unique<ClientState>(*this, sender, false);
        ClientState& pending = *record;
        m_pending[sender] = std::move(record);
        RunCommand(pending, text);
        return 1;
    } catch (const std::exception&) {
        return 0;
    } catch (...) {
        return 0;
    }
}

void CCmdWnd::RunCommand(ClientState& client, const std::u16string& text)
{
    if (m_interpreter) {
        const Interpreter interpreter = m_interpreter; // may be replaced while it runs
        interpreter(client, text);
    }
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
