// The main window's steps when a sign-in completes and when the main XMPP session comes up: the
// per-user stores, the contact view, the session timers and messages, and the campaign worker that
// every sign-in makes anew.
#include "app/CampaignTasks.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/AppHelpers.h"
#include "model/GUIUsers.h"
#include "platform/threads/MsgQueue.h"
#include "platform/win/Text.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "runtime/Observer.h"
#include "runtime/SettingsReg.h"
#include "runtime/WorkerThread.h"
#include "services/AppShell.h"
#include "services/tests/RecordedStatistics.h"
#include "vcall/CallHosts.h"
#include "testing/SqliteShell.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace velmo_dlg_sign_in_steps_test {

namespace {

// Where the campaign tasks ran: the name of the worker they ran on, once each.
struct CampaignRecord {
    std::mutex lock;
    std::vector<std::string> ran; // "<task> <thread name>"
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> g(lock);
        ran.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::move(ran);
    }
};

class RecordingCampaignTask : public CTaskGeneric {
public:
    RecordingCampaignTask(CampaignRecord& record, std::string name, ComPtr<SYSUtils::IThread> worker)
        : m_record(record), m_name(std::move(name)), m_worker(std::move(worker))
    {
    }
    void Run() override
    {
        const bool onWorker = m_worker && m_worker->GetThreadId() == GetCurrentThreadId();
        m_record.Add(m_name + " " + (onWorker ? m_worker->GetName() : "elsewhere"));
    }

private:
    CampaignRecord& m_record;
    std::string m_name;
    ComPtr<SYSUtils::IThread> m_worker;
};

struct VirtualTimers {
    VirtualTimers() { win::ui::SetProcessGuiLoop(&loop); }
    ~VirtualTimers() { win::ui::SetProcessGuiLoop(nullptr); }
    win::ui::QtLoop qtLoop;
    paneltest::VirtualTimerLoop loop{qtLoop};
};

class SignInStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedRows = CurrentCampaignTaskFactories();
        savedModules = CurrentModuleFactories();
        CurrentModuleFactories().playSound = [this](UINT id) { sounds.push_back(id); };
        const auto row = [this](const char* name) {
            return [this, name](CVelmoDlg* d) {
                ComQIPtr<SYSUtils::IThread> worker(d->CampaignWorker());
                return ComPtr<SYSUtils::ITaskProcessor::ITask>(
                    new RecordingCampaignTask(campaign, name, ComPtr<SYSUtils::IThread>(worker.Get())));
            };
        };
        CurrentCampaignTaskFactories().makeInviteInfo = row("invite");
        CurrentCampaignTaskFactories().makePreRollInfo = row("preroll");
        GetUserDirectory().RemoveAll();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
    }
    void TearDown() override
    {
        CurrentCampaignTaskFactories() = savedRows;
        CurrentModuleFactories() = savedModules;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    std::vector<UINT> Posted(CVelmoDlg& dlg, std::vector<LPARAM>* lParams = nullptr)
    {
        std::vector<UINT> ids;
        MSG msg;
        while (PeekMessageW(&msg, dlg.GetSafeHwnd(), 0x1000, 0x10FF, PM_REMOVE)) {
            ids.push_back(msg.message);
            if (lParams)
                lParams->push_back(msg.lParam);
        }
        return ids;
    }
    // Waits until the worker ran what was queued on it so far.
    static void Drain(SYSUtils::ITaskProcessor* worker)
    {
        ComQIPtr<SYSUtils::IThread> thread(worker);
        ASSERT_TRUE(thread);
        thread->Stop();
    }

    apptest::ThreadCtxRelease release;
    apptest::UserFolders folders{"si"};
    VirtualTimers timers;
    CampaignTaskFactories savedRows;
    ModuleFactories savedModules;
    CampaignRecord campaign;
    std::vector<UINT> sounds;
    RecordingVelmoCtx ctx;
};

} // namespace

// A completed sign-in shows the contact view with its menus, clears the alerts, arms the
// re-subscription timer, plays the sign-in sound, posts the remaining call time for the dialer and
// opens the user's chat history and extended roster in the user's folder; each sign-in of the run
// makes a new campaign worker "InviteInfoThread" that runs both campaign requests.
TEST_F(SignInStepsTest, EachCompletedSignInOpensTheStoresAndRunsBothCampaignRequestsOnANewWorker)
{
    CVelmoDlg dlg(&ctx, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    Posted(dlg);
    dlg.ContactPane()->SetAlertCount(0, 3);
    dlg.ContactPane()->SetAlertCount(2, 1);
    dlg.m_dwRemainingCallTime = 95;

    dlg.OnSignInCompleted();
    EXPECT_TRUE(dlg.m_bSignedIn);
    EXPECT_TRUE(dlg.ContactsBtn().isEnabled());
    EXPECT_FALSE(dlg.LoginPane()->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.ContactPane()->isVisibleTo(&dlg));
    for (int kind : {0, 1, 2})
        EXPECT_EQ(dlg.ContactPane()->GetAlertCount(kind), 0) << kind;
    EXPECT_TRUE(timers.loop.Armed(8));
    EXPECT_EQ(sounds, std::vector<UINT>{15});
    std::vector<LPARAM> lParams;
    EXPECT_EQ(Posted(dlg, &lParams), std::vector<UINT>{CVelmoDlg::kMsgRemainingCallTime});
    EXPECT_EQ(lParams, std::vector<LPARAM>{2});
    SYSUtils::ITaskProcessor* first = dlg.CampaignWorker();
    ASSERT_NE(first, nullptr);
    ComPtr<SYSUtils::ITaskProcessor> firstHeld(first);
    Drain(first);
    EXPECT_EQ(campaign.Take(), (std::vector<std::string>{"invite InviteInfoThread", "preroll InviteInfoThread"}));

    // Signing in again in the same run: a worker of its own, both requests again.
    dlg.OnSignInCompleted();
    ASSERT_NE(dlg.CampaignWorker(), nullptr);
    EXPECT_NE(dlg.CampaignWorker(), first);
    Drain(dlg.CampaignWorker());
    EXPECT_EQ(campaign.Take(), (std::vector<std::string>{"invite InviteInfoThread", "preroll InviteInfoThread"}));

    // Both stores are in the user's folder; the sign-out closes them.
    const std::string folder = win::Utf16ToUtf8(GetCurrentUserFolder());
    dlg.DestroyWindow();
    QApplication::processEvents();
    EXPECT_EQ(dlg.CampaignWorker(), nullptr);
    for (const char* file : {"/ChatHistory.db", "/ExtendedRoster.db"}) {
        const testsupport::SqliteShellResult tables =
            testsupport::RunSqliteShell(folder + file, "SELECT count(*) > 0 FROM sqlite_master;");
        EXPECT_EQ(tables.output, "1\n") << file;
    }
}

// A sign-in goes out with the presence the user chose while signed out; without one (the first start,
// or after Log out, which leaves the own presence offline) the user is online, not offline.
TEST_F(SignInStepsTest, ASignInIsOnlineUnlessAnotherPresenceWasChosen)
{
    CVelmoDlg dlg(&ctx, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    const struct {
        int32_t before, after;
    } cases[] = {{PRESENCE_UNKNOWN, PRESENCE_ONLINE}, {PRESENCE_OFFLINE, PRESENCE_ONLINE},
                 {PRESENCE_OFFLINE_UNSEEN, PRESENCE_ONLINE}, {-2, PRESENCE_ONLINE},
                 {PRESENCE_BUSY, PRESENCE_BUSY}, {PRESENCE_AWAY, PRESENCE_AWAY},
                 {PRESENCE_INVISIBLE, PRESENCE_INVISIBLE}, {PRESENCE_ONLINE, PRESENCE_ONLINE}};
    // (Log out leaves the own presence offline, 0, for the next sign-in.)
    for (const auto& c : cases) {
        GetSignedInUser()->m_nPresence = c.before;
        dlg.OnSignInCompleted();
        EXPECT_EQ(GetSignedInUser()->m_nPresence, c.after) << c.before;
    }
    dlg.DestroyWindow();
    QApplication::processEvents();
}

// Each sign-in counts what the machine's Direct3D probe answered (statistic 224): 2 where Direct3D is
// missing, 1 otherwise; call control's question goes to the same probe.
TEST_F(SignInStepsTest, ASignInCountsTheMachinesDirect3DProbe)
{
    statistics_test::RecordedStatistics stats;
    SetStatisticsTarget(GetCurrentThreadId(), &stats);
    CVelmoDlg dlg(&ctx, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    int answer = 0, probes = 0;
    CurrentModuleFactories().check3DSupport = [&] {
        ++probes;
        return answer;
    };
    const struct {
        int answer;
        DWORD counted;
    } cases[] = {{1, 1}, {2, 2}, {3, 1}};
    for (const auto& c : cases) {
        answer = c.answer;
        stats.sets.clear();
        dlg.OnSignInCompleted();
        EXPECT_EQ(stats.Values(224), (std::vector<DWORD>{c.counted})) << c.answer;
        // Call control, which offers the uncompressed video formats, asks the same probe.
        EXPECT_EQ(CallRender().Check3DSupport(), c.answer != 2) << c.answer;
    }
    EXPECT_EQ(probes, 6);
    SetStatisticsTarget(0, nullptr);
    dlg.DestroyWindow();
    QApplication::processEvents();
}

// A program started minimised signs in without the sign-in sound.
TEST_F(SignInStepsTest, AMinimisedStartSignsInQuietly)
{
    CVelmoDlg dlg(&ctx, nullptr, true);
    ASSERT_TRUE(dlg.CreateModeless());
    dlg.OnSignInCompleted();
    EXPECT_TRUE(dlg.m_bSignedIn);
    EXPECT_TRUE(sounds.empty());
    dlg.DestroyWindow();
    QApplication::processEvents();
}

// The outbox timer starts on connection only when the video-message settings send the outbox on
// their own.
TEST_F(SignInStepsTest, TheConnectionStartsTheOutboxTimerOnlyWhenTheOutboxSendsItself)
{
    CVelmoDlg dlg(&ctx, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    for (const int autoSend : {0, 1}) {
        SCOPED_TRACE(autoSend);
        CSettingsReg::CVideoMessages messages;
        messages.Reset();
        messages.AutoSendOutbox = autoSend;
        ASSERT_TRUE(messages.Save());
        dlg.m_bPendingFirstRoster = TRUE;
        dlg.OnMainXmppConnected();
        EXPECT_FALSE(dlg.m_bPendingFirstRoster);
        EXPECT_EQ(timers.loop.Armed(9), autoSend == 1);
    }
    dlg.DestroyWindow();
    QApplication::processEvents();
}

// The friend finder's event 12010 has the campaign worker send the invitation-texts request again;
// before the first sign-in made a worker it asks nothing.
TEST_F(SignInStepsTest, TheFriendFindersRequestSendsTheInvitationTextsAgain)
{
    CVelmoDlg dlg(&ctx, nullptr);
    ASSERT_TRUE(dlg.CreateModeless());
    CSubject finder;
    finder.Attach(&dlg);
    CObjPtr<CEvtOfType<12010>> event(new CEvtOfType<12010>);
    finder.Notify(event.Get());
    ASSERT_EQ(dlg.CampaignWorker(), nullptr);
    dlg.StartCampaignWorker();
    ASSERT_NE(dlg.CampaignWorker(), nullptr);
    finder.Notify(event.Get());
    Drain(dlg.CampaignWorker());
    EXPECT_EQ(campaign.Take(), std::vector<std::string>{"invite InviteInfoThread"});
    finder.Detach(&dlg);
    dlg.DestroyWindow();
    QApplication::processEvents();
}

} // namespace velmo_dlg_sign_in_steps_test
