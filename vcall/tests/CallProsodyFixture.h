// Call control signed in to a private Prosody through the own-service context, with an independent
// slixmpp contact (testing/call_peer.py) on the other side: the contact driven line by line, and the
// fixture that gives alice's call manager call control's IM link as its messenger. The fixture keeps
// alice's real call states, or replaces the idle state with one that records what it is fed.
#pragma once

#include "im/tests/AIMsgTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "vcall/tests/VCallTestSupport.h"

#include "testing/PipeProcess.h"
#include "testing/TestPaths.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallIMLink.h"

#include <deque>

namespace vcall_tests {

using jabber_worker_tests::Pki;

// The slixmpp contact on the other side (testing/call_peer.py), driven line by line.
class CallPeer {
public:
    bool Start(uint16_t port, const std::string& jid, const std::string& password)
    {
        std::string why;
        if (!m_process.Start({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/call_peer.py", "127.0.0.1",
                              std::to_string(port), jid, password, Pki("ca.pem")},
                             &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        return Until("ready");
    }
    bool Chat(const std::string& to, const std::string& text) { return m_process.WriteLine("chat " + to + " " + text) && Until("ok"); }
    // Sends the message of `line` to `to` ("-": the last sender).
    bool Send(const std::string& to, const std::string& line)
    {
        return m_process.WriteLine("send " + to + " " + line) && Until("ok");
    }
    // The next application message received: its sender's full JID and its line.
    bool Next(std::string& from, std::string& line)
    {
        if (m_received.empty() && !Until(""))
            return false;
        if (m_received.empty())
            return false;
        const std::string got = m_received.front();
        m_received.pop_front();
        const size_t space = got.find(' ');
        from = got.substr(0, space);
        line = got.substr(space + 1);
        return true;
    }
    void Quit()
    {
        if (m_process.WriteLine("quit"))
            Until("ok");
        m_process.Finish();
    }
    std::string Transcript() const { return m_process.Transcript(); }

private:
    // Reads until a line that starts with `start` (empty: until one application message), keeping the
    // application messages seen on the way.
    bool Until(const std::string& start)
    {
        std::string line;
        while (m_process.ReadLine(line)) {
            if (line.rfind("aimsg ", 0) == 0) {
                m_received.push_back(line.substr(6));
                if (start.empty())
                    return true;
            } else if (!start.empty() && line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    testsupport::PipeProcess m_process;
    std::deque<std::string> m_received;
};

// The call manager of alice, signed in to Prosody through the own-service context, with call control's
// IM link as its messenger and the scripted media-session client; unless `realStates`, its idle state
// records the events it is fed.
class CallOverProsodyTest : public jabber_worker_tests::JabberCtxVelmoPeers {
protected:
    explicit CallOverProsodyTest(bool realStates = false) : m_realStates(realStates) {}

    void SetUp() override
    {
        JabberCtxVelmoPeers::SetUp();
        ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c", "import slixmpp"}), 0) << "python3-slixmpp is missing";
        win::SetProgramPathForTesting(win::Utf8ToUtf16(programFolder.Path() + "/velmo"));
        host.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        VCallHosts hosts = HostsOf(windows, sounds, render, devices, usage, custom, history, quality);
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        auto client = std::make_unique<ScriptedAvsClient>();
        avs = client.get();
        mgr = std::make_unique<CVideoCallMgr>(std::move(client), std::move(qoc));
        link = std::make_unique<CVCallIMLink>(*jab, *mgr);
        hosts.messenger = link.get();
        SetVCallHosts(hosts);
        host.onAIMsg = [this](const std::u16string& from, const std::u16string& resource, IAIMsg* message) {
            link->OnAIMsg(from, resource, message);
        };
        if (m_realStates)
            return;
        state = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
        mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
    }
    void TearDown() override
    {
        host.onAIMsg = nullptr;
        SetVCallHosts({});
        if (state)
            state->fed.clear();
        mgr.reset();
        link.reset();
        win::SetProgramPathForTesting(u"");
        JabberCtxVelmoPeers::TearDown();
    }

    testsupport::TempFolder programFolder{"velmo-call-prosody"};
    RecordingWindows windows;
    RecordingSounds sounds;
    RecordingRender render;
    ScriptedDevices devices;
    RecordingUsage usage;
    RecordingMessages custom;
    RecordingHistory history;
    ScriptedQuality quality;
    ScriptedAvsClient* avs = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
    std::unique_ptr<CVCallIMLink> link;
    std::shared_ptr<RecordingState> state;

private:
    const bool m_realStates;
};

} // namespace vcall_tests
