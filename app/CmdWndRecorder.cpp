#include "app/CmdWndRecorder.h"

#include "app/Velmo.h"
#include "platform/ipc/Instance.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

bool CCmdWndRecorder::Create(win::ui::IGuiLoop& loop)
{
    const std::string folder = win::ipc::InstanceFolder();
    if (folder.empty())
        return false;
    auto window = std::make_unique<win::ipc::MsgWindow>(loop);
    if (!window->Create(folder, kSingleInstanceName,
                        [this](const win::ipc::Datagram& m, const win::ipc::MsgSender& s) { return OnMessage(m, s); }))
        return false;
    m_window = std::move(window);
    return true;
}

int64_t CCmdWndRecorder::SendToSelf(uint8_t kind, uint32_t dwData, const void* bytes, size_t size)
{
    return m_window ? m_window->SendToSelf(kind, dwData, bytes, size) : 0;
}

void CCmdWndRecorder::Destroy() { m_window.reset(); }

int64_t CCmdWndRecorder::OnMessage(const win::ipc::Datagram& message, const win::ipc::MsgSender& sender)
{
    if (message.kind != win::ipc::kKindSelfCopyData && message.kind != win::ipc::kKindCopyData)
        return 0;
    Command c;
    c.kind = message.kind;
    c.text = win::Utf8ToUtf16(std::string(message.data.begin(), message.data.end()));
    c.pid = sender.pid;
    c.sameExecutable = sender.sameExecutable;
    // A sign-in command may carry a password: only its word goes into the log.
    std::u16string logged = c.text.substr(0, 64);
    std::u16string word = logged.substr(0, logged.find(u' '));
    for (char16_t& ch : word)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - u'a' + u'A');
    if (word == u"LOGIN")
        logged = word;
    LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_INFO),
             u"CCmdWnd stand-in - command \"%s\" from pid %d, same program %d", logged.c_str(),
             static_cast<int>(c.pid), c.sameExecutable ? 1 : 0);
    if (m_recorded.size() == kMaxRecorded)
        m_recorded.pop_front();
    m_recorded.push_back(std::move(c));
    return 1;
}
