#include "vcall/VCallIMLink.h"

#include "im/AIMsg.h"
#include "im/JabberCtxVelmo.h"
#include "services/MainDlg.h"
#include "vcall/VideoCallMgr.h"

bool IsCallSignallingAIMsg(WORD type)
{
    switch (type) {
    case AIMSGID_VIDEO_AVS_CM:
    case AIMSGID_VIDEO_CALL_QUERY:
    case AIMSGID_VIDEO_CALLEE_INFO:
    case AIMSGID_VIDEO_CONNECT_TO_SERVER:
    case AIMSGID_VIDEO_CALLEE_RESULT:
    case AIMSGID_VIDEO_CONNECTED:
    case AIMSGID_VIDEO_CALL_ANSWER:
    case AIMSGID_VIDEO_CANCEL:
    case AIMSGID_VIDEO_ENDOFCALL:
    case AIMSGID_VIDEO_CALL_INFO:
    case AIMSGID_VIDEO_CALL_QUERY_ALIEN:
    case AIMSGID_VIDEO_CANCEL_BROADCAST: return true;
    default: return false;
    }
}

bool CVCallIMLink::IsConnected()
{
    IMainDlgHost* host = GetMainDlgHost();
    return host && host->IsXmppConnected();
}

void CVCallIMLink::SendAIMsg(const std::u16string& to, IAIMsg* message)
{
    if (message)
        m_context.SendAIMsg(to, message);
}

bool CVCallIMLink::OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message)
{
    if (!message || !IsCallSignallingAIMsg(message->GetType()))
        return false;
    m_calls.OnAIMsg(resource.empty() ? from : from + u"/" + resource, message);
    return true;
}
