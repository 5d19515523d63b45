// Call control signed in to a private Prosody through the own-service context, with an independent
// slixmpp contact (testing/call_peer.py) on the other side: the contact driven line by line, and the
// fixture that gives alice's call manager call control's IM link as its messenger. The fixture keeps
// alice's real call states, or replaces the idle state with one that records what it is fed.
#pragma once

#include "im/tests/AIMsgTestSupport.h"
#include "im/tests/JabberCtxVelmoTestSupport.h"
#include "vcall/tests/VCallTestSupport.h"

#include "testing/CallPeer.h"
#include "testing/PipeProcess.h"
#include "testing/TestPaths.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallIMLink.h"

#include <deque>

namespace vcall_tests {

using jabber_worker_tests::Pki;

// The slixmpp contact on the other side (testing/call_peer.py), driven line by line.
using testsupport::CallPeer;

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
        VCallHosts hosts = HostsOf(windows, sounds, render, devices, usage, history, quality);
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
