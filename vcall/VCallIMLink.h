// Call control's link to the XMPP context of the service's own server: call signalling goes out as
// application messages through the context, and the signalling the context receives comes in to the
// call manager. The main window builds the link over its context and call manager, registers it as the
// call hosts' messenger, and hands it every application message the context passes up.
#pragma once

#include "vcall/CallHosts.h"

#include "platform/win/WinTypes.h"

#include <string>

class CJabberCtxVelmo;
class CVideoCallMgr;
struct IAIMsg;

// Whether an application message of this type is call signalling for the call manager.
bool IsCallSignallingAIMsg(WORD type);

class CVCallIMLink final : public IVCallMessenger {
public:
    // Neither is owned; both outlive the link.
    CVCallIMLink(CJabberCtxVelmo& context, CVideoCallMgr& calls) : m_context(context), m_calls(calls) {}
    CVCallIMLink(const CVCallIMLink&) = delete;
    CVCallIMLink& operator=(const CVCallIMLink&) = delete;

    // The main window's XMPP-connected mark, which the context keeps.
    bool IsConnected() override;
    void SendAIMsg(const std::u16string& to, IAIMsg* message) override;

    // A received application message (GUI thread): call signalling goes to the call manager with the
    // sender's full id; false, leaving it to the main window, for any other message.
    bool OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message);

private:
    CJabberCtxVelmo& m_context;
    CVideoCallMgr& m_calls;
};
