// The render manager's callbacks: each taking of the render manager hands it a new sink, and each
// callback reaches the call manager or the call window, or nothing while there is no main window.
#include "vcall/CallEvents.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallMgrEvents.h"
#include "vcall/tests/VCallTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vcall_tests;

namespace {

constexpr WORD kRenderChanged = 22; // the observers' render-change notice

// The call window as the render callbacks reach it: what was posted to it and its full-screen switch.
class FullScreenWindows : public RecordingWindows {
public:
    bool postSucceeds = true;
    std::vector<std::u16string> seen;
    std::vector<CObjPtr<CEvt_VCMENU>> menus; // the references the window took
    bool PostToCallWindow(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        RecordingWindows::PostToCallWindow(message, wParam, lParam);
        if (!postSucceeds)
            return false;
        if (message == WM_VCMENU) {
            auto* menu = reinterpret_cast<CEvt_VCMENU*>(wParam);
            menus.emplace_back(menu);
            menu->ReleaseObj(); // the posted reference, now held by `menus`
            seen.push_back(u"menu " + std::u16string(menu->m_Action == 11 ? u"11" : u"12"));
        } else if (message == WM_RENDER_USERCHANGED) {
            seen.push_back(u"user changed");
        }
        return true;
    }
    void SetFullScreen(bool on, CVCUser* user, bool endCall) override
    {
        seen.push_back(std::u16string(u"full screen ") + (on ? u"on " : u"off ") + (user ? user->GetId() : u"-") +
                       (endCall ? u" end" : u""));
    }
};

class LockingRender : public RecordingRender {
public:
    std::vector<CObjPtr<RenderEngine::RenderEvents>> sinks;
    int unlocks = 0;
    void SetRenderEvents(RenderEngine::RenderEvents* events) override { sinks.emplace_back(events); }
    void Unlock() override { ++unlocks; }
};

class RenderEventsTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        RegisterHosts(fullWindows, sounds, lockingRender, usage, messages);
        peer = mgr->GetCVCUser(u"peer@velmo.com", true);
    }
    RenderEngine::RenderEvents& Sink()
    {
        mgr->GetRenderMgr();
        return *lockingRender.sinks.back();
    }
    static bool Logged(const std::vector<log_tests::LogRecord>& records, const std::u16string& prefix)
    {
        return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.text.rfind(prefix, 0) == 0; });
    }

    FullScreenWindows fullWindows;
    LockingRender lockingRender;
    CObjPtr<CVCUser> peer;
};

TEST_F(RenderEventsTest, EachTakeOfTheRenderManagerInstallsANewSink)
{
    mgr->GetRenderMgr();
    mgr->GetRenderMgr();
    ASSERT_EQ(lockingRender.sinks.size(), 1u);
    mgr->ResetCallState();
    mgr->GetRenderMgr();
    ASSERT_EQ(lockingRender.sinks.size(), 2u);
    EXPECT_NE(lockingRender.sinks[0].Get(), lockingRender.sinks[1].Get());
}

// Each callback with what it reaches; without a main window none reaches anything.
TEST_F(RenderEventsTest, CallbacksReachTheCallManagerAndTheCallWindow)
{
    struct Row {
        const char* name;
        std::function<void(RenderEngine::RenderEvents&)> call;
        std::vector<std::u16string> window; // what the call window saw
        const char16_t* logPrefix;          // a line of the call manager's handler (null: none)
        size_t renderChanged;               // render-change notices to the observers
    };
    CVCUser* user = peer.Get();
    const std::vector<Row> rows = {
        {"cancel", [](auto& s) { s.CancelCallTo(u"peer@velmo.com", true); }, {},
         u"VCALL: Pressed cancel to peer@velmo.com phone", 0},
        {"render changed", [](auto& s) { s.OnRenderChanged(3, true, false); }, {}, nullptr, 1},
        {"drop call", [](auto& s) { s.DropCall(44); }, {}, u"VCALL: DropCall  44", 0},
        {"sharing state", [](auto& s) { s.SetSharingState(0, 1, 0); }, {},
         u"VCALL: DV: SetDesktopSharingState(Stop)", 0},
        {"stop sharing", [](auto& s) { s.StopSharing(); }, {}, u"VCALL: DV: StopDesktopSharing", 0},
        {"minimize", [user](auto& s) { s.Minimize(user, true); }, {u"menu 11"}, nullptr, 0},
        {"restore", [user](auto& s) { s.Minimize(user, false); }, {u"menu 12"}, nullptr, 0},
        {"full screen", [user](auto& s) { s.SetFullscreen(user, true, false); }, {u"full screen on peer@velmo.com"},
         nullptr, 0},
        {"user changed", [](auto& s) { s.UserChanged(); }, {u"user changed"}, nullptr, 0},
    };
    RenderEngine::RenderEvents& sink = Sink();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fullWindows.seen.clear();
        const size_t changed = events.Count(kRenderChanged);
        row.call(sink);
        EXPECT_EQ(fullWindows.seen, row.window);
        EXPECT_EQ(events.Count(kRenderChanged) - changed, row.renderChanged);
    }
    const auto records = Records(); // the log is read once a test
    for (const Row& row : rows)
        if (row.logPrefix) {
            EXPECT_TRUE(Logged(records, row.logPrefix)) << row.name;
        }
    ASSERT_EQ(fullWindows.menus.size(), 2u);
    EXPECT_EQ(fullWindows.menus[0]->m_pUser.Get(), user);
    EXPECT_EQ(fullWindows.menus[0]->RefCountObj(), 1) << "the window holds the one reference posted";

    // No main window: nothing happens.
    main.dlg = nullptr;
    fullWindows.seen.clear();
    fullWindows.postedToCallWindow.clear();
    const size_t typesBefore = events.types.size();
    for (const Row& row : rows)
        row.call(sink);
    EXPECT_TRUE(fullWindows.seen.empty());
    EXPECT_TRUE(fullWindows.postedToCallWindow.empty());
    EXPECT_EQ(events.types.size(), typesBefore);
}

TEST_F(RenderEventsTest, MinimizeWithoutACallWindowOrAFailedPostLeavesNothingBehind)
{
    RenderEngine::RenderEvents& sink = Sink();
    const LONG refs = peer->RefCountObj();
    fullWindows.callWindow = false;
    sink.Minimize(peer.Get(), true);
    EXPECT_TRUE(fullWindows.postedToCallWindow.empty());
    fullWindows.callWindow = true;
    fullWindows.postSucceeds = false;
    sink.Minimize(peer.Get(), true);
    EXPECT_EQ(fullWindows.postedToCallWindow, std::vector<UINT>{WM_VCMENU});
    EXPECT_EQ(peer->RefCountObj(), refs) << "the event of the failed post is gone with its participant reference";
}

// Full screen is refused while a desktop is shared, by either side: the render manager's full-screen
// lock is given back and the call window is not asked.
TEST_F(RenderEventsTest, FullScreenRefusedWhileADesktopIsShared)
{
    RenderEngine::RenderEvents& sink = Sink();
    mgr->m_pDesktopSharer = peer;
    sink.SetFullscreen(peer.Get(), true, false);
    mgr->m_pDesktopSharer = nullptr;
    mgr->GetSelfUser()->m_Status.SetSharingFlags(1);
    sink.SetFullscreen(peer.Get(), true, false);
    EXPECT_EQ(lockingRender.unlocks, 2);
    EXPECT_TRUE(fullWindows.seen.empty());

    mgr->GetSelfUser()->m_Status.SetSharingFlags(0);
    fullWindows.callWindow = false;
    sink.SetFullscreen(peer.Get(), true, false);
    EXPECT_TRUE(fullWindows.seen.empty()) << "no call window";
    fullWindows.callWindow = true;
    sink.SetFullscreen(nullptr, false, true);
    EXPECT_EQ(fullWindows.seen, std::vector<std::u16string>{u"full screen off - end"});
    EXPECT_EQ(lockingRender.unlocks, 2);
}

} // namespace
