// The desktop command API's call commands: CALL in its plain form and as a property, the call
// devices and the video room.
#include "app/CmdWnd.h"

#include "app/CmdText.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"

#include <string>

namespace {

bool EqualsNoCase(const std::u16string& text, std::u16string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != word[i])
            return false;
    }
    return true;
}

} // namespace

std::u16string CCmdWnd::MakeCallId()
{
    return win::Utf8ToUtf16(NewBracelessGuidText());
}

void CCmdWnd::ClientState::OnCall(const std::u16string& rest)
{
    if (rest.empty()) {
        SendError(3);
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (!vcall.callId.empty()) {
        // The client's own call: ended the ordinary way, or recorded.
        if (EqualsNoCase(rest, u"END")) {
            if (host)
                host->CloseVCallWindow(false);
            return;
        }
        if (EqualsNoCase(rest, u"RECORD")) {
            if (host)
                host->OnCommandCallRecord();
            return;
        }
    } else {
        vcall.callId = CCmdWnd::MakeCallId();
    }
    if (host)
        host->OnCommandCall(rest, this);
}

void CCmdWnd::ClientState::OnCallProperty(const std::u16string& argument, const std::u16string& /*rest*/, bool /*get*/)
{
    if (argument != vcall.callId)
        SendError(2);
}

void CCmdWnd::ClientState::OnVCallDevices(const std::u16string& argument, const std::u16string& rest, bool get)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (get) {
        SendReply(u"VCALLDEVICES", {}, host ? host->GetCallDevices() : std::u16string());
        return;
    }
    if (host)
        host->SetCallDevices(CmdNumber(argument), CmdNumber(rest));
}

void CCmdWnd::ClientState::OnVCallEnterRoom(const std::u16string& rest)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    if (host->WasSignedIn()) {
        host->OnCommandVCallEnterRoom(rest, this);
        return;
    }
    // Run once the sign-in it starts has completed.
    host->SignOutOrSignIn();
    host->KeepDeferredCommand(kDeferredEnterRoom, rest);
}
