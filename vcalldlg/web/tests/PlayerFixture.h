// What the player tests share: a call manager of the signed-in "alice@velmo.com/home" over a scripted
// relay client (what it sends to the participants is read back from the client), a participant Bob,
// the usage metrics as the sender gets them, the log read back from its file, the watch-together
// announcements of call control, and, for the tests that open pages, nginx on loopback serving the
// service's start, player and end pages, whose player functions record their calls.
#pragma once

#include "vcall/tests/VCallTestSupport.h"
#include "vcalldlg/tests/VCallDlgFixture.h"
#include "vcalldlg/YoutubeDlg.h"
#include "vcalldlg/web/tests/PlayerPageScript.h"

#include "platform/threads/MsgQueue.h"
#include "platform/threads/Tick.h"
#include "platform/ui/QtLoop.h"
#include "testing/EnvGuard.h"
#include "testing/HttpPeers.h"
#include "testing/RunTool.h"
#include "testing/TestText.h"
#include "testing/VirtualTimerLoop.h"
#include "vcall/CallEvents.h"

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace player_test {

using velmo_test::N;
using velmo_test::W;

// Call control's watch-together announcements: kind and name.
class Announcements : public CObserver {
public:
    ~Announcements() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override
    {
        if (auto* w = dynamic_cast<CEvt_WATCH_TOGETHER_NOTIFICATION*>(event))
            seen.emplace_back(w->nKind, w->strText);
        CObserver::OnNotify(event);
    }
    std::vector<std::pair<int, std::u16string>> seen;
};

// The attribute object of a metric as Python's JSON parser reads it: "key=value" lines in key order,
// the event id first; a text that is not JSON makes the parser fail.
inline std::string JsonAttributes(const std::string& event)
{
    const auto run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import json,sys\n"
         "e=json.load(sys.stdin)\n"
         "print('ID='+e['Event']['ID'])\n"
         "for k in e['Att']: print(k+'='+e['Att'][k])"},
        event);
    EXPECT_EQ(run.status, 0) << event << run.err;
    return run.out;
}

class PlayerTest : public vcall_tests::CallMgrTest {
protected:
    void SetUp() override
    {
        env.NoSessionBus();
        env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-no-bus");
        win::ui::SetProcessGuiLoop(&timers);
        win::FreezeTickClock(true); // durations move only with the test
        savedOffset = win::GetTickOffset();
        vcall_tests::CallMgrTest::SetUp();
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        GetSignedInUser()->SetJid(u"alice@velmo.com/home");
        mgr->RefreshOwnParticipant();
        own = mgr->GetSelfUser();
        ASSERT_TRUE(own);
        own->SetRemoteId(1);
        bob = ConnectParticipant(u"bob@velmo.com", 2);
        mgr->Attach(&announced);
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_WatchTogether.m_bEnabled = 1;
    }
    void TearDown() override
    {
        CloseCallWindow();
        announced.DetachAll();
        bob = nullptr;
        own = nullptr;
        SetStatisticsTarget(0, nullptr);
        CGlobalParams::ReleaseInstance();
        vcall_tests::CallMgrTest::TearDown();
        GetSignedInUser()->SetJid(u"");
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        if (ctx)
            ctx->ReleaseThread();
        win::ui::SetProcessGuiLoop(nullptr);
        win::SetTickOffset(savedOffset);
        win::FreezeTickClock(false);
    }

    // The call window as the main window opens it.
    void OpenCallWindow()
    {
        call = std::make_unique<vcalldlg_test::TestCallDlg>();
        ASSERT_TRUE(call->CreateModeless());
        call->show();
        QCoreApplication::processEvents();
    }
    void CloseCallWindow()
    {
        if (call && !call->IsDestroyed())
            call->DestroyWindow();
        QCoreApplication::processEvents();
        call.reset();
    }
    void Advance(int64_t ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        timers.Advance(static_cast<UINT>(ms));
    }
    // What the relay client was given for the participants: "<to> <command>" per watch-together command.
    std::vector<std::string> CommandsSent() const
    {
        std::vector<std::string> out;
        for (const auto& m : MessagesSent())
            if (auto* c = dynamic_cast<CM_WatchTogetherCommand*>(m.message.get()))
                out.push_back(std::to_string(m.to) + " " + N(c->GetCommand()));
        return out;
    }
    // The metrics of one id, as the sender got them.
    std::vector<std::string> Metrics(const std::string& id) const
    {
        std::vector<std::string> out;
        for (const std::string& m : usage.metrics)
            if (m.find("\"ID\": \"" + id + "\"") != std::string::npos)
                out.push_back(m);
        return out;
    }

    testsupport::EnvGuard env;
    win::ui::QtLoop qt;
    testsupport::VirtualTimerLoop timers{qt};
    int64_t savedOffset = 0;
    vcalldlg_test::Statistics stats;
    CObjPtr<CVCUser> own, bob;
    Announcements announced;
    std::unique_ptr<vcalldlg_test::TestCallDlg> call;
};

inline constexpr char kPageElements[] =
    "<input type='hidden' id='startwatchtogethersearch'><input type='hidden' id='player_event'>"
    "<input type='hidden' id='volume_event'><input type='hidden' id='posted_og'>"
    "<input type='hidden' id='closew2gwin'><input type='hidden' id='player_rtm_state'>"
    "<input type='hidden' id='unmute_event'>";

// The player in a call window over the service's pages from nginx.
class PlayerPageTest : public PlayerTest {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        // The browser engine's Chromium is not instrumented for the thread checker.
        GTEST_SKIP() << "pages are not opened under ThreadSanitizer";
#endif
        PlayerTest::SetUp();
        if (HasFatalFailure())
            return;
        nginx.serverExtra = "default_type text/html;";
        ASSERT_TRUE(nginx.Start());
        for (const char* name : {"start.html", "player.html", "end.html"})
            Page(name);
        CGlobalParams* params = CGlobalParams::GetInstance();
        params->m_WatchTogether.m_sStartLink = Url("start.html");
        params->m_WatchTogether.m_sPlayerLink = Url("player.html");
        params->m_WatchTogether.m_sEndMovieLink = Url("end.html");
        CYouTubeThumbnails::SetThumbnailHostForTesting("127.0.0.1:" + std::to_string(nginx.port));
    }
    void TearDown() override
    {
        CYouTubeThumbnails::SetThumbnailHostForTesting(CYouTubeThumbnails::kThumbnailHost);
        PlayerTest::TearDown();
    }

    void Page(const std::string& name)
    {
        std::ofstream(nginx.Dir() + "/www/" + name)
            << "<html><head>" << kPageScript << "</head><body>" << name << kPageElements << "</body></html>";
    }
    std::u16string Url(const std::string& path) const
    {
        return W("http://127.0.0.1:" + std::to_string(nginx.port) + "/" + path);
    }
    bool WaitFor(const std::function<bool()>& done) { return timers.RunUntil(done, kLimit); }
    // The player made as watch together is first shown, its start page loaded.
    CYouTubeDlg* OpenPlayer()
    {
        OpenCallWindow();
        if (!call)
            return nullptr;
        call->SendMessage(WM_CALLUI_WATCH_TOGETHER, 1, 0);
        CYouTubeDlg* player = call->GetPlayer();
        EXPECT_NE(player, nullptr);
        if (!player)
            return nullptr;
        EXPECT_TRUE(WaitFor([&] { return player->IsPageLoaded(); }));
        EXPECT_NE(Location(player).find("start.html"), std::string::npos);
        return player;
    }
    static std::string Location(CYouTubeDlg* player)
    {
        return player->GetPage() ? N(player->GetPage()->GetLocationURL()) : std::string();
    }
    // Waits until the movie page is ready.
    bool WaitReady(CYouTubeDlg* player)
    {
        const bool ready = WaitFor([&] { return player->GetPageState() == kPlayerMovieReady; });
        EXPECT_TRUE(ready) << "state " << player->GetPageState() << " failed " << player->GetPage()->IsFailed() << " at " << Location(player) << "\n" << nginx.AccessLog();
        return ready;
    }
    // Runs a page function and waits for its answer (as text).
    std::string Call(CYouTubeDlg* player, const std::u16string& name, std::vector<CJsArg> args = {})
    {
        return CallOn(player->GetPage(), name, std::move(args));
    }
    std::string CallOn(CEventBrowser* page, const std::u16string& name, std::vector<CJsArg> args = {})
    {
        bool done = false, ran = false;
        std::u16string value;
        EXPECT_EQ(page->ExecuteJSFunction(name, args.data(), static_cast<int>(args.size()),
                                                       [&](bool r, const std::u16string& v) {
                                                           done = true;
                                                           ran = r;
                                                           value = v;
                                                       }),
                  S_OK);
        EXPECT_TRUE(WaitFor([&] { return done; })) << N(name);
        return ran ? N(value) : "<failed>";
    }
    // The player functions the page saw called so far.
    std::string Recorded(CYouTubeDlg* player) { return Call(player, u"recorded"); }
    // Waits until the page's record holds `text`, asking the page again after each answer.
    bool WaitRecorded(CYouTubeDlg* player, const std::string& text)
    {
        struct Asked {
            std::string last;
            bool asking = false;
        };
        // Shared with the question still out when the wait gives up.
        auto asked = std::make_shared<Asked>();
        const bool ok = WaitFor([&] {
            if (!asked->asking && asked->last.find(text) != std::string::npos)
                return true;
            if (!asked->asking && player->GetPage()) {
                asked->asking = true;
                player->GetPage()->ExecuteJSFunction(u"recorded", nullptr, 0,
                                                     [asked](bool, const std::u16string& v) {
                                                         asked->last = N(v);
                                                         asked->asking = false;
                                                     });
            }
            return false;
        });
        EXPECT_TRUE(ok) << "record: " << asked->last << "\nwanted: " << text;
        return ok;
    }

    // The access log once it names `part` (nginx logs a request after its answer went out); a bounded
    // wait.
    std::string AccessLogWith(const std::string& part) const
    {
        const int64_t end = win::RealTickCount64() + kLimit;
        std::string log = nginx.AccessLog();
        while (log.find(part) == std::string::npos && win::RealTickCount64() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            log = nginx.AccessLog();
        }
        return log;
    }

    static constexpr DWORD kLimit = 30000;
    http_peers::Nginx nginx;
};

} // namespace player_test
