// The single instance: the lock of the first instance, the command line a second one forwards, and
// the registration as the handler of the product's URLs.
#include "app/Velmo.h"

#include "platform/ipc/MsgSocket.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <cerrno>

namespace {

constexpr const char* kDesktopEntry = CVelmoApp::kDesktopEntryId;

const std::vector<std::string>& UrlSchemes()
{
    static const std::vector<std::string> schemes{"velmo", "callto"};
    return schemes;
}

// A command text the window did not take: the error and whether the window is still there.
void LogSendCmdLineFailure(int error, bool window)
{
    LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR),
             u"CVelmoApp::SendCmdLine() - failed to send message WM_COPYDATA to window");
    LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR), u"GetLastError returns : %ld", static_cast<long>(error));
    LogWrite(LOG_SITE_NAMED("velm", u"Velmo", LOG_ERROR), u"Checking IsWindow for window %x, result :  %ld", 0u,
             static_cast<long>(window));
}

} // namespace

bool CVelmoApp::IsFirstInstance()
{
    const std::string folder = win::ipc::InstanceFolder();
    if (folder.empty())
        return true;
    if (m_instanceLock.Acquire(folder, kSingleInstanceName) != win::ipc::InstanceLock::Result::HeldElsewhere)
        return true;
    std::u16string text;
    BuildCommandFromCmdLine(text, true);
    SendCmdLine(text);
    return false;
}

void CVelmoApp::SendCmdLine(const std::u16string& text)
{
    if (text.empty())
        return;
    const std::string bytes = win::Utf16ToUtf8(text);
    if (IAppCmdWnd* own = CmdWnd()) {
        // The window of this process and thread: its handler runs at once.
        if (own->SendToSelf(win::ipc::kKindSelfCopyData, 0, bytes.data(), bytes.size()) != 0)
            return;
        LogSendCmdLineFailure(0, true);
        return;
    }
    const std::string folder = win::ipc::InstanceFolder();
    if (folder.empty() || !win::ipc::FindWindow(folder, kSingleInstanceName))
        return;
    int64_t result = 0;
    int error = 0;
    if (win::ipc::SendCopyData(folder, kSingleInstanceName, win::ipc::kKindSelfCopyData, 0, bytes.data(),
                               bytes.size(), kSendCmdLineTimeoutMs, result, &error) &&
        result != 0)
        return;
    LogSendCmdLineFailure(error, win::ipc::FindWindow(folder, kSingleInstanceName));
}

void CVelmoApp::RegisterUrlProtocols(bool write)
{
    if (write)
        win::RegisterUrlSchemeHandler(kDesktopEntry, "Velmo", win::ToNativePath(win::GetProgramPath()), UrlSchemes());
    else
        win::UnregisterUrlSchemeHandler(kDesktopEntry, UrlSchemes());
}
