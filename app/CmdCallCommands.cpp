// The desktop command API's call commands: CALL in its plain form and as a property, the call
// devices and the video room.
#include "app/CmdWnd.h"

#include "app/CmdText.h"
#include "platform/win/Text.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"
#include "vcall/VideoCallMgr.h"

#include <string>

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
        if (win::WStrICmp(rest.c_str(), u"END") == 0) {
            if (host)
                host->CloseVCallWindow(false);
            return;
        }
        if (win::WStrICmp(rest.c_str(), u"RECORD") == 0) {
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

void CCmdWnd::ClientState::OnVCallAction(const std::u16string& rest)
{
    size_t pos = 0;
    const std::u16string action = CmdNextWord(rest, pos);
    const std::u16string first = CmdNextWord(rest, pos);
    if (action.empty() || first.empty()) {
        SendError(3);
        return;
    }
    if (action != u"ENABLECTRLS")
        return; // CLICK and any other action change nothing
    const std::u16string second = CmdNextWord(rest, pos);
    if (second.empty()) {
        SendError(3);
        return;
    }
    if (CVideoCallMgr* mgr = GetVideoCallMgr())
        mgr->EnableCallControls(CmdNumber(first) != 0, static_cast<DWORD>(CmdNumber(second)));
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
    RunSignedInOrDefer(kDeferredEnterRoom, rest, [&](IMainDlgHost& host) { host.OnCommandVCallEnterRoom(rest, this); });
}
