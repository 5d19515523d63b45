// The main window's recording modules on the offscreen platform: one upload window per recorded call,
// made hidden in mode "0" and shown otherwise, brought up again and restarted for its recording, found
// through its recording and made anew once it is gone; one download window per recording, started once
// and brought up again, none for a recording already on disk. The windows record what they were handed.
#include "app/ModuleWindows.h"
#include "app/tests/AppTestEnv.h"
#include "app/VelmoDlg.h"
#include "model/AppHelpers.h"
#include "model/VCLRMgr.h"
#include "platform/ui/Window.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace velmo_dlg_recording_modules_test {

namespace {

using Rec = hist::CVCLRMgrEntry;

struct RecordingUpload : CModuleUploadRecording {
    RecordingUpload(Rec* e, bool start, const std::u16string& n, bool yt)
        : entry(e), startFlag(start), youTube(yt), name(n)
    {
    }
    win::ui::Window* Window() override { return &window; }
    Rec* Entry() const override { return entry; }
    bool Create() override { return true; }
    void StartUpload() override
    {
        ++starts;
        if (fails)
            throw std::runtime_error("no recording");
    }
    win::ui::Window window;
    Rec* entry;
    bool startFlag, youTube;
    std::u16string name;
    int starts = 0;
    bool fails = false;
};

struct RecordingDownload : CModuleDownloadRecording {
    explicit RecordingDownload(Rec* e) : entry(e) {}
    win::ui::Window* Window() override { return &window; }
    Rec* Entry() const override { return entry; }
    bool Create() override { return true; }
    void StartDownload() override { ++starts; }
    win::ui::Window window;
    Rec* entry;
    int starts = 0;
};

struct Player : CModulePlayer {
    win::ui::Window* Window() override { return &window; }
    bool Create() override { return ++creates > 0; }
    bool Open(Rec* e) override
    {
        opened.push_back(e);
        return true;
    }
    win::ui::Window window;
    int creates = 0;
    std::vector<Rec*> opened;
};

class RecordingModulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeUploadRecording = [this](Rec* e, bool start, const std::u16string& n, bool yt) {
            auto w = std::make_unique<RecordingUpload>(e, start, n, yt);
            made.push_back(w.get());
            return w;
        };
        CurrentModuleFactories().makeDownloadRecording = [this](Rec* e) {
            auto w = std::make_unique<RecordingDownload>(e);
            downloads.push_back(w.get());
            return w;
        };
        CurrentModuleFactories().makePlayer = [this] {
            auto p = std::make_unique<Player>();
            players.push_back(p.get());
            return p;
        };
        // Made first and held, the store leaves the recorded-files folder alone.
        hist::GetVCLRMgr()->AddHolder();
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        hist::GetVCLRMgr()->DropHolder();
        hist::CVCLRMgr::ReleaseHistoryMgr();
    }
    void Upload(Rec* e, const std::u16string& name, const std::u16string& mode, DWORD start)
    {
        dlg->SetTargetUsers(27, nullptr);
        dlg->ShowModule(MODULE_UPLOAD_RECORDING, e, name, mode, start);
        EXPECT_EQ(dlg->GetTargetSource(), 62);
    }

    apptest::UserFolders folders{"vrec"};
    ModuleFactories saved;
    std::vector<RecordingUpload*> made;
    std::vector<RecordingDownload*> downloads;
    std::vector<Player*> players;
    velmo_test::ScriptedDialogHost dialogs;
    std::unique_ptr<CVelmoDlg> dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
};

} // namespace

// Each recording gets a window of its own with the name, the start flag and the video-site mode of
// "2"; mode "0" leaves it hidden, every other mode shows it. Without a recording, or through the
// untyped call, nothing opens.
TEST_F(RecordingModulesTest, EachRecordingGetsOneWindowHiddenOnlyInModeZero)
{
    const struct {
        const char16_t* mode;
        DWORD start;
        bool shown, youTube;
    } cases[] = {
        {u"0", 1, false, false},
        {u"1", 1, true, false},
        {u"2", 0, true, true},
        {u"", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win::Utf16ToUtf8(c.mode));
        Rec* e = hist::GetVCLRMgr()->AddEntry();
        const size_t before = made.size();
        Upload(e, u"my call", c.mode, c.start);
        ASSERT_EQ(made.size(), before + 1);
        RecordingUpload* w = made.back();
        EXPECT_EQ(w->entry, e);
        EXPECT_EQ(w->name, u"my call");
        EXPECT_EQ(w->startFlag, c.start == 1);
        EXPECT_EQ(w->youTube, c.youTube);
        EXPECT_EQ(w->window.isVisible(), c.shown);
        EXPECT_EQ(w->starts, 0) << "a new window starts itself from its flag";
        EXPECT_EQ(dlg->FindPopupForObject(e), w->window.GetSafeHwnd());
    }
    EXPECT_EQ(dlg->Modules().recordingUploads.size(), 4u);

    Upload(nullptr, u"x", u"1", 1);
    dlg->SetTargetUsers(27, nullptr);
    EXPECT_EQ(dlg->ShowModule(MODULE_UPLOAD_RECORDING, nullptr, u"x", nullptr, 1, u"1", 1), nullptr);
    EXPECT_EQ(dlg->GetTargetSource(), 62);
    EXPECT_EQ(made.size(), 4u);
    EXPECT_EQ(dlg->FindPopupForObject(hist::GetVCLRMgr()->AddEntry()), nullptr);
}

// The open window of a recording is brought up (a hidden one shown) and restarted only for the flag 1;
// a restart that cannot open the recording leaves the window as it is. A window that destroyed itself
// is forgotten: the next request makes a new one.
TEST_F(RecordingModulesTest, TheOpenWindowIsBroughtUpAndRestartedForItsRecording)
{
    Rec* e = hist::GetVCLRMgr()->AddEntry();
    Upload(e, u"", u"0", 0);
    ASSERT_EQ(made.size(), 1u);
    RecordingUpload* w = made[0];
    EXPECT_FALSE(w->window.isVisible());

    Upload(e, u"other name", u"2", 0);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(w->window.isVisible());
    EXPECT_EQ(w->starts, 0);
    Upload(e, u"", u"", 2);
    EXPECT_EQ(w->starts, 0) << "only the flag 1 restarts";
    Upload(e, u"", u"", 1);
    EXPECT_EQ(w->starts, 1);
    w->fails = true;
    Upload(e, u"", u"", 1);
    EXPECT_EQ(w->starts, 2);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(dlg->FindPopupForObject(e), w->window.GetSafeHwnd());

    w->window.DestroyWindow();
    EXPECT_EQ(dlg->FindPopupForObject(e), nullptr);
    Upload(e, u"again", u"1", 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->name, u"again");
    EXPECT_TRUE(made[1]->window.isVisible());
}

// A recording gets one download window, shown and started once; asking again brings that window up
// without restarting it, and one that destroyed itself is made anew. A recording whose file is already
// on disk gets the box instead, and without a recording nothing opens.
TEST_F(RecordingModulesTest, EachRecordingGetsOneDownloadUnlessItsFileIsThere)
{
    Rec* e = hist::GetVCLRMgr()->AddEntry();
    e->m_sName = u"published call";
    Rec* onDisk = hist::GetVCLRMgr()->AddEntry();
    onDisk->m_sName = u"kept call";
    const std::filesystem::path kept(win::Utf16ToUtf8(onDisk->GetFilePath()));
    std::filesystem::create_directories(kept.parent_path());
    std::ofstream(kept) << "FLV";

    const struct {
        const char* what;
        Rec* entry;
        std::function<void()> before;
        size_t windows, boxes;
    } cases[] = {
        {"new", e, [] {}, 1, 0},
        {"open, hidden", e, [&] { downloads[0]->window.hide(); }, 1, 0},
        {"destroyed", e, [&] { downloads[0]->window.DestroyWindow(); }, 2, 0},
        {"file on disk", onDisk, [] {}, 2, 1},
        {"no recording", nullptr, [] {}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        dlg->SetTargetUsers(27, nullptr);
        dlg->ShowModule(MODULE_DOWNLOAD_RECORDING, c.entry, u"", u"", 0);
        EXPECT_EQ(dlg->GetTargetSource(), 62);
        ASSERT_EQ(downloads.size(), c.windows);
        ASSERT_EQ(dialogs.boxes.size(), c.boxes);
        RecordingDownload* w = downloads.back();
        EXPECT_EQ(w->entry, e);
        EXPECT_TRUE(w->window.isVisible());
        EXPECT_EQ(w->starts, 1);
        EXPECT_EQ(dlg->Modules().recordingDownloads.size(), 1u);
    }
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(dialogs.boxes[0].caption, u"Download file");
    EXPECT_EQ(dialogs.boxes[0].text, u"This file already exists on your computer.");
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(dlg->FindPopupForObject(e), nullptr) << "only upload windows are found";
}

// One player plays each recording asked for and is shown; once its window is gone the next request
// makes a new one. Without a recording nothing opens.
TEST_F(RecordingModulesTest, OnePlayerPlaysEachRecordingAskedFor)
{
    Rec* first = hist::GetVCLRMgr()->AddEntry();
    Rec* second = hist::GetVCLRMgr()->AddEntry();
    dlg->SetTargetUsers(27, nullptr);
    dlg->ShowModule(MODULE_PLAYER, first, u"", u"", 0);
    EXPECT_EQ(dlg->GetTargetSource(), 62);
    dlg->ShowModule(MODULE_PLAYER, second, u"", u"", 0);
    ASSERT_EQ(players.size(), 1u);
    Player* p = players[0];
    EXPECT_EQ(p->creates, 1);
    EXPECT_EQ(p->opened, (std::vector<Rec*>{first, second}));
    EXPECT_TRUE(p->window.isVisible());

    dlg->ShowModule(MODULE_PLAYER, nullptr, u"", u"", 0);
    EXPECT_EQ(p->opened.size(), 2u);

    p->window.DestroyWindow();
    dlg->ShowModule(MODULE_PLAYER, first, u"", u"", 0);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[1]->opened, (std::vector<Rec*>{first}));
}

} // namespace velmo_dlg_recording_modules_test
