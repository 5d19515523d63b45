// Several call managers in one test process, one a party of the call. Only one user is signed in per
// process, so each party has its own doubles and its own id, and Activate makes a party the signed-in
// one with its doubles as the registered hosts before it acts. The application messages a party sends
// are queued and Pump hands them to their addressees; the test answers the joins of the scripted
// media-session clients (AnswerJoins) and moves the frozen tick clock on by hand (Advance).
#pragma once

#include "model/GlobalParams.h"
#include "platform/ui/HeadlessLoop.h"
#include "vcall/CallEvents.h"
#include "vcall/tests/VCallTestSupport.h"

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vcall_tests {

// Messages of one party, also queued for the test to hand over.
class QueuedMessages : public RecordingMessages {
public:
    void SendAIMsg(const std::u16string& to, IAIMsg* message) override
    {
        RecordingMessages::SendAIMsg(to, message);
        out.push_back({to, ComPtr<IAIMsg>(message)});
    }
    struct Out {
        std::u16string to;
        ComPtr<IAIMsg> message;
    };
    std::deque<Out> out;
};

// One party: its call manager over its own doubles.
struct Side {
    explicit Side(std::u16string id) : jid(std::move(id)) {}
    VCallHosts Hosts()
    {
        VCallHosts hosts = HostsOf(windows, sounds, render, devices, usage, history, quality);
        hosts.messenger = &messages;
        return hosts;
    }
    int State() const { return mgr->GetCommandHandler().GetCurrentIndex(); }

    const std::u16string jid;
    // The id its client takes part in the relay session with.
    std::u16string callId;
    // The relay id its client has in the session (its place among the parties, from 1).
    DWORD rid = 0;
    // The types of the application messages this party received, in order.
    std::vector<WORD> received;
    RecordingWindows windows;
    RecordingSounds sounds;
    RecordingRender render;
    ScriptedDevices devices;
    RecordingUsage usage;
    QueuedMessages messages;
    RecordingHistory history;
    ScriptedQuality quality;
    ScriptedAvsClient* avs = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
};

class CallPartiesTest : public CallMgrTest {
protected:
    // The parties' full ids, in the order of their relay ids; `contacts`: further accounts the test
    // names (each party's account is a contact already).
    CallPartiesTest(std::initializer_list<const char16_t*> parties, std::initializer_list<const char16_t*> contacts = {})
        : m_Contacts(contacts.begin(), contacts.end())
    {
        for (const char16_t* id : parties)
            m_Sides.push_back(std::make_unique<Side>(id));
    }

    void SetUp() override
    {
        win::FreezeTickClock(true); // the clock moves only with Advance
        m_savedOffset = win::GetTickOffset();
        win::ui::SetProcessGuiLoop(&loop);
        CallMgrTest::SetUp();
        mgr.reset();
        CGlobalParams::GetInstance()->m_nPrivacyFlags = 3;
        // Each account is a contact of its own, made before any of them is the signed-in one (the
        // directory would otherwise hand out the signed-in user for its name).
        for (const auto& side : m_Sides)
            User(BareId(side->jid));
        for (const auto& id : m_Contacts)
            User(id);
        DWORD rid = 0;
        for (const auto& side : m_Sides) {
            side->rid = ++rid;
            Activate(*side);
            auto client = std::make_unique<ScriptedAvsClient>();
            side->avs = client.get();
            CQOCMgr::Options qoc;
            qoc.startControlThread = false;
            side->mgr = std::make_unique<CVideoCallMgr>(std::move(client), std::move(qoc));
            side->mgr->ResetForSignIn();
            side->callId = side->mgr->GetLocalCallId();
            side->mgr->SetServerList(u"relay.velmo.com");
        }
    }
    void TearDown() override
    {
        for (const auto& side : m_Sides) {
            Activate(*side);
            side->mgr.reset();
        }
        CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
    }

    Side& Party(size_t index) { return *m_Sides.at(index); }

    // The party that acts next: its id is the signed-in one and its doubles are the registered hosts.
    void Activate(Side& side)
    {
        GetSignedInUser()->SetJid(side.jid);
        SetVCallHosts(side.Hosts());
    }
    // Gives a party its embedded relay server (ports and an external address) or none.
    void Hosting(Side& side, bool hosts, const char16_t* address, const WORD ports[2])
    {
        Activate(side);
        side.mgr->SetAddress(hosts ? address : u"", true);
        side.mgr->SetLocalPorts(hosts ? ports[0] : 0, hosts ? ports[1] : 0, 0);
    }
    Side* SideOf(const std::u16string& id)
    {
        for (const auto& side : m_Sides)
            if (IsSameUserId(id, side->jid) >= 0)
                return side.get();
        return nullptr;
    }
    // Hands every queued message to its addressee until none is left (the parties' queues in their
    // order); messages to anyone else are dropped.
    void Pump()
    {
        for (int handed = 0; handed < 2000; ++handed) {
            Side* from = nullptr;
            for (const auto& side : m_Sides) {
                if (!side->messages.out.empty()) {
                    from = side.get();
                    break;
                }
            }
            if (!from)
                return;
            QueuedMessages::Out next = from->messages.out.front();
            from->messages.out.pop_front();
            Side* to = SideOf(next.to);
            if (!to)
                continue;
            to->received.push_back(next.message->GetType());
            Activate(*to);
            to->mgr->OnAIMsg(from->jid, next.message.Get());
        }
        ADD_FAILURE() << "the messages never stop";
    }
    // Answers the joins a party started, in order (a join already abandoned is answered too), then hands
    // over what followed.
    void AnswerJoins(Side& side, bool joined)
    {
        Activate(side);
        std::vector<CObjPtr<CJoinSessionParams>> joins;
        joins.swap(side.avs->pendingJoins);
        for (const auto& join : joins)
            side.mgr->ProcessEvent(joined ? vcConnectOK : vcConnectFail, join.Get());
        Pump();
    }
    CJoinSessionParams* LastJoin(Side& side) const
    {
        return side.avs->pendingJoins.empty() ? nullptr : side.avs->pendingJoins.back().Get();
    }
    // `from` calls the other parties (one party: a one-on-one call); the messages that follow are handed
    // over.
    void CallTo(Side& from, std::initializer_list<Side*> callees)
    {
        std::vector<std::u16string> ids;
        for (Side* callee : callees)
            ids.push_back(callee->jid);
        CallTo(from, ids);
    }
    // The same to accounts by id (parties or not).
    void CallTo(Side& from, const std::vector<std::u16string>& ids)
    {
        Activate(from);
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const auto& id : ids)
            users->SetAt(BareId(id), User(BareId(id)));
        from.mgr->CallTo(users.Get(), nullptr, 0, 0);
        Pump();
    }
    // The local user of `callee` answers the pop-up of `caller`'s call (1 accept, 2 chat, 0 reject).
    void Answer(Side& callee, Side& caller, int answer)
    {
        Activate(callee);
        callee.mgr->CallAnswer(caller.jid, answer);
        Pump();
    }
    // The parties' media clients come up in the session: each of them sees all of them.
    void ClientsUp(std::initializer_list<Side*> parties)
    {
        for (Side* side : parties) {
            Activate(*side);
            for (Side* up : parties)
                side->mgr->AvsClient_OnClientUp(up->callId, up->rid);
        }
    }
    // Every party's call window closes (the end of a call waits for it).
    void CloseWindows()
    {
        for (const auto& side : m_Sides) {
            Activate(*side);
            side->mgr->OnCloseDlg();
        }
        Pump();
    }
    // Moves the clock on and runs whatever fell due.
    void Advance(int64_t ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        while (loop.PumpPending()) {
        }
    }
    static size_t Count(const std::vector<WORD>& types, WORD type)
    {
        return size_t(std::count(types.begin(), types.end(), type));
    }
    static size_t Count(const std::vector<int>& sounds, int id) { return size_t(std::count(sounds.begin(), sounds.end(), id)); }

    win::ui::HeadlessLoop loop;
    int64_t m_savedOffset = 0;

private:
    std::vector<std::unique_ptr<Side>> m_Sides;
    std::vector<std::u16string> m_Contacts;
};

} // namespace vcall_tests
