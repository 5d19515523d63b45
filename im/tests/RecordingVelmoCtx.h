// The own-service XMPP context for tests without a server: the chat messages it sends are recorded,
// and application messages are played into it as received chat texts.
#pragma once

#include "im/AIMsg.h"
#include "im/JabberCtxVelmo.h"
#include "im/JabberTasks.h"
#include "testing/XmlReply.h"

#include <string>
#include <vector>

class RecordingVelmoCtx : public CJabberCtxVelmo {
public:
    RecordingVelmoCtx()
    {
        onPost = [this](CTaskEx* task) {
            if (auto* m = dynamic_cast<CTaskEx_JabOut_SendMsg*>(task))
                sent.push_back({m->To(), m->Body(), m->Type()});
        };
    }
    ~RecordingVelmoCtx() override { Disconnect(true); }
    // A test may have the context report its server connection up without a server.
    bool IsConnected() override { return connectedWithoutServer || CJabberCtxVelmo::IsConnected(); }
    bool connectedWithoutServer = false;
    void Receive(const std::u16string& from, const std::u16string& resource, IAIMsg* message)
    {
        ComPtr<NETUtils::IXmlNamedNode> node = testsupport::ParseReply("<message/>");
        ComQIPtr<NETUtils::IXmlElement> element(node.Get());
        for (const std::u16string& body : AIMsgToChatTexts(message))
            OnJabberMsg(element.Get(), SYSUtils::WStr(from), SYSUtils::WStr(resource), SYSUtils::WStr(body),
                        SYSUtils::WStr(u"arlmsg2"), false, SYSUtils::WStr(u""), false);
    }
    struct Sent {
        std::u16string to, body, type;
    };
    std::vector<Sent> sent;
};
