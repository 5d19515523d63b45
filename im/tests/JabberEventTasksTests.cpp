#include "im/JabberEventTasks.h"

#include "netutils/JabberStanza.h"
#include "netutils/NetUtils.h"
#include "platform/ui/GuiLoopFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using SYSUtils::WStrRef;
using NETUtils::IXmlElement;

// Records the calls that reach a context; `raiseOnMsg` makes OnJabberMsg raise.
class RecordingCtx : public IJabberGuiEvents {
public:
    std::vector<std::u16string> calls;
    bool raiseOnMsg = false;

    void OnError(SYSUtils::IErrorInfoEx*) override { calls.push_back(u"OnError"); }
    void OnJabberBind(const WStrRef& jid) override { calls.push_back(u"Bind " + jid.Str()); }
    void OnJabberPresence(IXmlElement* presence, const WStrRef& from, const WStrRef& resource, int32_t priority,
                          const WStrRef& status, const WStrRef& description) override
    {
        calls.push_back(u"Presence " + NameOf(presence) + u" " + from.Str() + u"/" + resource.Str() + u" " +
                        std::u16string(1, char16_t(u'0' + priority)) + u" " + status.Str() + u" " + description.Str());
    }
    void OnJabberRoster(IXmlElement*, IXmlElement*) override {}
    void OnJabberXcpPush(IXmlElement*, IXmlElement*) override {}
    void OnJabberQueryPrivate(IXmlElement*, IXmlElement*) override {}
    void OnJabberMsg(IXmlElement*, const WStrRef& from, const WStrRef&, const WStrRef& body, const WStrRef&,
                     bool composing, const WStrRef&, bool) override
    {
        calls.push_back(u"Msg " + from.Str() + u" " + body.Str() + (composing ? u" composing" : u""));
        if (raiseOnMsg)
            throw std::runtime_error("context failed");
    }
    void OnJabberVCard(IXmlElement*, const WStrRef&, bool, bool) override {}
    void OnJabberVCardError(IXmlElement*, const WStrRef&, bool) override {}
    void OnJabberSubscribe(IXmlElement*, const WStrRef&, bool, const WStrRef&) override {}
    void OnJabberSubscribeReply(IXmlElement*, const WStrRef&, bool) override {}
    void OnJabberPrefs(IXmlElement*) override {}
    void OnJabberBlacklist(IXmlElement*) override {}
    void OnJabberConnected() override { calls.push_back(u"Connected"); }
    void OnJabberRcvUnknown(const WStrRef&, bool) override {}
    void OnConnect(DWORD, DWORD) override {}
    void OnDisconnect() override {}
    void OnDBGetRoster(CGUIUsers* contacts) override
    {
        calls.push_back(contacts ? u"Roster" : u"no roster");
    }
    void OnDBOfflineAction(int32_t type, const std::u16string& jid, const std::u16string& xml) override
    {
        calls.push_back(u"Action " + std::u16string(type < 0 ? u"-" : u"") + char16_t(u'0' + (type < 0 ? -type : type)) +
                        u" [" + jid + u"] [" + xml + u"]");
    }
    void OnDBOfflineRequestSubscribtion(const std::u16string&, const std::u16string&) override {}
    void OnDBRemoveUsers(CGUIUsers*) override {}
    void OnDBGetUserVCard(CVCard*) override {}
    void OnDBVCardNotAlive(CGUIUser*) override {}

private:
    static std::u16string NameOf(IXmlElement* e)
    {
        WStrRef name;
        if (e)
            e->GetName(name);
        return name.Str();
    }
};

class JabberEventTasksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        queue = std::make_unique<GuiTaskQueue>(*loop);
    }
    void TearDown() override
    {
        queue.reset();
        // The exit order of the program: nothing of the runtime may be left alive.
        EXPECT_EQ(NetUtilsUninitialize(), 0);
        EXPECT_EQ(SysUtilsUninitialize(), 0);
    }

    // Runs everything queued (no timing: the default budget is never reached by these tasks).
    void Drain()
    {
        while (!queue->Drain()) {
        }
    }

    std::unique_ptr<win::ui::IGuiLoop> loop;
    std::unique_ptr<GuiTaskQueue> queue;
    RecordingCtx ctx;
};

TEST_F(JabberEventTasksTest, BorrowedTextsAreCopiedBeforeTheEventReturns)
{
    ComPtr<CUIMarshal> owner(new CUIMarshal(GUID{}));
    // The network layer's parse buffer: texts borrowed from it, then overwritten after the event.
    std::u16string buffer = u"ann@x.test|home|Away|at lunch";
    std::thread worker([&] {
        const char16_t* b = buffer.data();
        std::u16string from(b, 10), resource(b + 11, 4), status(b + 16, 4), description(b + 21, 8);
        ComPtr<IXmlElement> presence = NETUtils::JabberXml::NewElement(u"presence");
        PostJabEvent<&IJabberGuiEvents::OnJabberPresence>(owner, &ctx, presence.Get(), WStrRef(from.c_str()),
                                                          WStrRef(resource.c_str()), 5, WStrRef(status.c_str()),
                                                          WStrRef(description.c_str()));
        from.assign(10, u'#'), resource.assign(4, u'#'), status.assign(4, u'#'), description.assign(8, u'#');
    });
    worker.join();
    Drain();
    EXPECT_EQ(ctx.calls, (std::vector<std::u16string>{u"Presence presence ann@x.test/home 5 Away at lunch"}));
}

TEST_F(JabberEventTasksTest, AbortedOwnerDropsConnectionEventsButNotStoreEvents)
{
    ComPtr<CUIMarshal> owner(new CUIMarshal(GUID{}));
    CJabRosterEvents store(&ctx);
    CObjPtr<CGUIUsers> roster(new CGUIUsers);

    PostJabEvent<&IJabberGuiEvents::OnJabberMsg>(owner, &ctx, nullptr, WStrRef(u"a@x"), WStrRef(u""), WStrRef(u"queued"),
                                                 WStrRef(u"chat"), false, WStrRef(u""), false);
    store.OnDBGetRoster(roster.Get());
    owner->Kill(); // the context signs out
    PostJabEvent<&IJabberGuiEvents::OnJabberMsg>(owner, &ctx, nullptr, WStrRef(u"a@x"), WStrRef(u""), WStrRef(u"late"),
                                                 WStrRef(u"chat"), false, WStrRef(u""), false);
    PostJabEvent<&IJabberGuiEvents::OnJabberConnected>(owner, &ctx);
    store.OnDBOfflineAction(-1, nullptr, nullptr);
    Drain();
    EXPECT_EQ(ctx.calls, (std::vector<std::u16string>{u"Roster", u"Action -1 [] []"}));
}

TEST_F(JabberEventTasksTest, StoreEventsStillQueuedWhenTheirContextGoesDoNothing)
{
    CObjPtr<CGUIUsers> roster(new CGUIUsers);
    {
        CJabRosterEvents store(&ctx);
        store.OnDBGetRoster(roster.Get());
        store.Detach(); // the context is destroyed before the GUI loop runs the task
        store.OnDBOfflineAction(-1, nullptr, nullptr);
    }
    Drain();
    EXPECT_TRUE(ctx.calls.empty());
}

TEST_F(JabberEventTasksTest, RaisingOperationDoesNotStopTheQueueAndIsNotRetried)
{
    ComPtr<CUIMarshal> owner(new CUIMarshal(GUID{}));
    ctx.raiseOnMsg = true;
    PostJabEvent<&IJabberGuiEvents::OnJabberMsg>(owner, &ctx, nullptr, WStrRef(u"a@x"), WStrRef(u""), WStrRef(u"hi"),
                                                 WStrRef(u"chat"), true, WStrRef(u""), false);
    PostJabEvent<&IJabberGuiEvents::OnJabberBind>(owner, &ctx, WStrRef(u"me@x/velmo"));
    Drain();
    Drain();
    EXPECT_EQ(ctx.calls, (std::vector<std::u16string>{u"Msg a@x hi composing", u"Bind me@x/velmo"}));
}

} // namespace
