// The main window's video-message transfer modules on the offscreen platform: every request to send
// makes a send window of its own (signed in, or while an account dialog runs), minimised for a resend
// and started; a received message gets one download window, marked and announced as downloading,
// found again while it downloads and opened by the message's id too. The windows record what they
// were handed; the program's send window for a message whose file is gone opens nothing.
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/VelmoDlg.h"
#include "model/VODMgr.h"
#include "platform/ui/Window.h"
#include "services/AppShell.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>

namespace velmo_dlg_v_msg_transfer_modules_test {

namespace {

using Entry = hist::CVODMgrEntry;

template <class Face>
struct RecordingTransfer : Face {
    explicit RecordingTransfer(hist::CVODMgrEntry* e) : entry(e) {}
    win::ui::Window* Window() override { return &window; }
    hist::CVODMgrEntry* Entry() const override { return entry; }
    bool Create() override { return creates; }
    win::ui::Window window;
    hist::CVODMgrEntry* entry;
    bool creates = true;
    int starts = 0;
};

struct RecordingSend : RecordingTransfer<CModuleSendVideoMessage> {
    using RecordingTransfer::RecordingTransfer;
    void SendMsg() override
    {
        ++starts;
        // Started once it is on screen.
        minimizedAtStart = window.isMinimized();
        visibleAtStart = window.isVisible();
    }
    bool minimizedAtStart = false, visibleAtStart = false;
};

struct RecordingDownload : RecordingTransfer<CModuleDownloadVideoMessage> {
    using RecordingTransfer::RecordingTransfer;
    void StartDownload() override
    {
        ++starts;
        visibleAtStart = window.isVisible();
    }
    bool visibleAtStart = false;
};

// Counts the store's announcements by kind.
struct StoreWatch : hist::CVODMgr::Events {
    StoreWatch() { Attach(); }
    ~StoreWatch() { Detach(); }
    void OnHistoryChanged(int flag) override { ++changes[flag == 1 ? 1 : 0]; }
    int changes[2] = {};
};

class VMsgTransferModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeSendVideoMessage = [this](Entry* e) {
            auto w = std::make_unique<RecordingSend>(e);
            sends.push_back(w.get());
            return w;
        };
        CurrentModuleFactories().makeDownloadVideoMessage = [this](Entry* e) {
            auto w = std::make_unique<RecordingDownload>(e);
            w->creates = downloadsCreate;
            downloads.push_back(w.get());
            return w;
        };
        hist::GetVODMgr()->AddHolder();
    }
    void TearDown() override
    {
        watch.reset();
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        hist::GetVODMgr()->RemoveAll();
        hist::GetVODMgr()->DropHolder();
    }
    Entry* Message(const char16_t* id, int state)
    {
        hist::DynObjPtr<Entry> e = Entry::Create();
        e->m_sId = id;
        e->ChangeState(state);
        hist::GetVODMgr()->AddEntry(e.Get(), false);
        return e.Get();
    }

    apptest::UserFolders folders{"vmtr"};
    ModuleFactories saved;
    std::vector<RecordingSend*> sends;
    std::vector<RecordingDownload*> downloads;
    bool downloadsCreate = true;
    std::unique_ptr<StoreWatch> watch = std::make_unique<StoreWatch>();
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Sending needs the sign-in or a running account dialog. Each request makes a window of its own, also
// for a message already on its way (the outbox timer's resends), shown in front or, for a resend,
// minimised, and started once; none is returned. A window that has gone leaves the upload map.
TEST_F(VMsgTransferModulesTest, EachSendGetsItsOwnStartedWindow)
{
    Entry* e = Message(u"out-1.flv", Entry::kStateOutbox);
    dlg->SetTargetUsers(27, nullptr);
    EXPECT_EQ(dlg->ShowModule(MODULE_SEND_VIDEO_MESSAGE, e, 0), nullptr);
    EXPECT_EQ(dlg->GetTargetSource(), 62);
    EXPECT_TRUE(sends.empty()) << "signed out";

    const struct {
        const char* what;
        bool signedIn, accountDlg;
        DWORD extra;
    } cases[] = {
        {"account dialog", false, true, 0},
        {"signed in", true, false, 0},
        {"resend", true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->m_bSignedIn = c.signedIn;
        dlg->m_bAccountDlgRunning = c.accountDlg;
        const size_t before = sends.size();
        EXPECT_EQ(dlg->ShowModule(MODULE_SEND_VIDEO_MESSAGE, e, c.extra), nullptr);
        ASSERT_EQ(sends.size(), before + 1);
        RecordingSend* w = sends.back();
        EXPECT_EQ(w->entry, e);
        EXPECT_EQ(w->starts, 1);
        EXPECT_TRUE(w->visibleAtStart);
        EXPECT_EQ(w->minimizedAtStart, c.extra != 0);
    }
    EXPECT_EQ(dlg->Modules().videoMessageUploads.size(), 3u);
    dlg->ShowModule(MODULE_SEND_VIDEO_MESSAGE, nullptr, 0);
    EXPECT_EQ(sends.size(), 3u) << "no message, no window";

    // The registry deletes the face of a window that has gone.
    sends[1]->window.DestroyWindow();
    dlg->ShowModule(MODULE_SEND_VIDEO_MESSAGE, e, 0);
    EXPECT_EQ(dlg->Modules().videoMessageUploads.size(), 3u);
    for (int i : {0, 2, 3})
        EXPECT_EQ(sends[i]->starts, 1) << i;
}

// The program's send window raises when the message file is gone: the request opens nothing.
TEST_F(VMsgTransferModulesTest, AMessageWithoutItsFileOpensNoSendWindow)
{
    CurrentModuleFactories().makeSendVideoMessage = DefaultModuleFactories().makeSendVideoMessage;
    dlg->m_bSignedIn = TRUE;
    Entry* e = Message(u"gone.flv", Entry::kStateOutbox);
    EXPECT_EQ(dlg->ShowModule(MODULE_SEND_VIDEO_MESSAGE, e, 0), nullptr);
    EXPECT_TRUE(dlg->Modules().videoMessageUploads.empty());
}

// A received message gets one download window: marked as downloading, announced to the store's
// listeners as a change of presentation, shown, started and brought up; a second request, by the
// entry or by its id, brings that window up again without a restart. Signed out, for an unknown id or
// a message in use without a window of its own nothing opens; a window that could not be made leaves
// the message free.
TEST_F(VMsgTransferModulesTest, AReceivedMessageGetsOneDownloadWindow)
{
    Entry* e = Message(u"in-1.flv", Entry::kStateReceived);
    EXPECT_EQ(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, e, 0), nullptr) << "signed out";
    EXPECT_FALSE(e->IsInUse());

    dlg->m_bSignedIn = TRUE;
    dlg->SetTargetUsers(27, nullptr);
    win::ui::Window* shown = dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, e, 0);
    EXPECT_EQ(dlg->GetTargetSource(), 62);
    ASSERT_EQ(downloads.size(), 1u);
    RecordingDownload* w = downloads[0];
    EXPECT_EQ(shown, &w->window);
    EXPECT_EQ(w->entry, e);
    EXPECT_TRUE(e->IsInUse());
    EXPECT_EQ(watch->changes[1], 1);
    EXPECT_EQ(w->starts, 1);
    EXPECT_TRUE(w->visibleAtStart);

    w->window.hide();
    EXPECT_EQ(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, e, 0), &w->window);
    EXPECT_EQ(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, nullptr, u"in-1.flv", nullptr, 0, u"", 0), &w->window);
    EXPECT_TRUE(w->window.isVisible());
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_EQ(w->starts, 1);
    EXPECT_EQ(watch->changes[1], 1);

    // Once the window has gone (its message free again) the id opens a new one.
    w->window.DestroyWindow();
    e->SetInUse(false);
    EXPECT_NE(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, nullptr, u"in-1.flv", nullptr, 0, u"", 0), nullptr);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1]->entry, e);
    EXPECT_EQ(dlg->Modules().videoMessageDownloads.size(), 1u);

    EXPECT_EQ(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, nullptr, u"unknown.flv", nullptr, 0, u"", 0), nullptr);
    Entry* busy = Message(u"busy.flv", Entry::kStateReceived);
    busy->SetInUse(true);
    EXPECT_EQ(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, busy, 0), nullptr);
    Entry* other = Message(u"in-2.flv", Entry::kStateReceived);
    downloadsCreate = false;
    EXPECT_EQ(dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, other, 0), nullptr);
    EXPECT_FALSE(other->IsInUse());
    EXPECT_EQ(downloads.size(), 3u);
}

namespace {

struct Statistics : IStatisticsTarget {
    void Set(DWORD id, DWORD) override { ids.push_back(id); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<DWORD> ids;
};

} // namespace

// A closing send or download window leaves its map at once (a closing message for a window not in the
// map changes nothing); a closed download counts statistic 15. The face of the closing window lives
// on until its window has gone.
TEST_F(VMsgTransferModulesTest, AClosingWindowLeavesItsMapAndADownloadIsCounted)
{
    Statistics stats;
    SetStatisticsTarget(GetCurrentThreadId(), &stats);
    dlg->m_bSignedIn = TRUE;
    dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, Message(u"in-1.flv", Entry::kStateReceived), 0);
    dlg->ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, Message(u"in-2.flv", Entry::kStateReceived), 0);
    dlg->ShowModule(MODULE_SEND_VIDEO_MESSAGE, Message(u"out-1.flv", Entry::kStateOutbox), 0);
    ASSERT_EQ(downloads.size(), 2u);
    ASSERT_EQ(sends.size(), 1u);
    win::ui::Window stranger;

    dlg->OnModuleIsClosing(MODULE_DOWNLOAD_VIDEO_MESSAGE, reinterpret_cast<LPARAM>(&stranger));
    dlg->OnModuleIsClosing(MODULE_DOWNLOAD_VIDEO_MESSAGE, reinterpret_cast<LPARAM>(&downloads[0]->window));
    dlg->OnModuleIsClosing(MODULE_SEND_VIDEO_MESSAGE, reinterpret_cast<LPARAM>(&sends[0]->window));
    QApplication::processEvents();
    ASSERT_EQ(dlg->Modules().videoMessageDownloads.size(), 1u);
    EXPECT_EQ(dlg->Modules().videoMessageDownloads[0].object, downloads[1]);
    EXPECT_TRUE(dlg->Modules().videoMessageUploads.empty());
    EXPECT_EQ(std::count(stats.ids.begin(), stats.ids.end(), 15u), 1);
    EXPECT_EQ(dlg->GetTargetSource(), 62);

    // The faces are still there for their windows' last messages; they go once the windows have.
    EXPECT_FALSE(downloads[0]->window.IsDestroyed());
    downloads[0]->window.DestroyWindow();
    sends[0]->window.DestroyWindow();
    dlg->Modules().Prune();
    EXPECT_TRUE(dlg->Modules().closingFaces.empty());
    SetStatisticsTarget(0, nullptr);
}

} // namespace velmo_dlg_v_msg_transfer_modules_test
