// The three data folder pages (received files, video messages, recorded calls) in the settings window
// over real stores in a home of the test's own: what they show signed in and signed out, a folder
// picked in the scripted folder picker and saved (the store, the question about the old folder's files
// and the files on disk), the busy questions to the main window before a folder change, the recording
// quality lists, and the open-folder link through the desktop's real xdg-mime to a program of the
// test's own.
#include "model/AppHelpers.h"
#include "model/FolderDialogEx.h"
#include "model/GUIUsers.h"
#include "settings/PageReceivedFiles.h"
#include "settings/PageRecordedCalls.h"
#include "settings/PageVideoMessages.h"
#include "settings/tests/PageTestSupport.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"
#include "testing/TestText.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <optional>
#include <thread>

using namespace settingstest;
namespace fs = std::filesystem;

namespace {

using velmo_test::N;
using velmo_test::W;

// The user's folder choices, in turn; none left is a cancelled picker.
struct ScriptedFolderPicker : IFolderPicker {
    std::deque<std::string> picks;
    std::vector<std::string> startedAt;
    bool PickFolder(void*, const std::u16string&, const std::u16string& initialFolder, std::u16string& chosen) override
    {
        startedAt.push_back(N(initialFolder));
        if (picks.empty())
            return false;
        chosen = W(picks.front());
        picks.pop_front();
        return true;
    }
};

// What differs between the three pages for these tests.
struct Kind {
    int page;
    const WCHAR* setting;
    const char* sub; // the last part of the folder
    const char* question;
};
const Kind kReceived{3, kFolderSettingFiles, "ReceivedFiles",
                     "You have selected a new location for the received files. There are files in the previous "
                     "folder.\n\nWould you like to move the files to the new location?"};
const Kind kVideoMessages{4, kFolderSettingVideoMessages, "Video Messages",
                          "You have selected a new location for the video message files. There are files in the "
                          "previous folder.\n\nWould you like to move the files to the new location?"};
const Kind kRecorded{8, kFolderSettingRecorded, "Recorded Files",
                     "You have selected a new location for the recorded files. There are files in the previous "
                     "folder.\n\nWould you like to move the files to the new location?"};
const Kind kKinds[] = {kReceived, kVideoMessages, kRecorded};

class FolderPages : public PageFixture, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        env.Set("XDG_DOCUMENTS_DIR", Docs());
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.com");
        SetFolderPicker(&picker);
        UseStore(GetParam());
    }
    void TearDown() override
    {
        PageFixture::TearDown();
        SetFolderPicker(nullptr);
        GetSignedInUser()->SetJid(u"");
    }
    std::string Docs() const { return Home() + "/Docs"; }
    // The folder a page shows by default.
    std::string DefaultFolder(const Kind& kind) const { return Docs() + "/My Velmo/alice/" + kind.sub; }
    CDataFolderPage* OpenOn(const Kind& kind, bool signedIn)
    {
        Open();
        dlg->SetSignedIn(signedIn);
        // What other pages ask the main window on sign-in is not this page's.
        TakeEvents();
        dlg->SelectPage(kind.page);
        return Page<CDataFolderPage>(kind.page);
    }
    // The user picks `base` in the folder dialog of the page's Change folder link.
    void ChangeFolderTo(CDataFolderPage& page, const std::string& base)
    {
        fs::create_directories(base);
        picker.picks.push_back(base);
        Click(page.ChangeFolderLink());
    }
    // The stored base of the kind, as the store holds it.
    std::string StoredBase(const Kind& kind) const
    {
        if (GetParam() == Store::Ini)
            return IniValue("Folders", N(kind.setting));
        return N(ReadFolderSetting(kind.setting));
    }
    // One value of Config.ini as crudini reads it (empty when it is missing).
    std::string IniValue(const std::string& section, const std::string& name) const
    {
        return testsupport::CrudiniGet(ProgramFolder() + "/Config.ini", section, name).value_or("");
    }
    static void Put(const std::string& file, const std::string& text)
    {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << text;
    }
    static std::string Get(const std::string& file)
    {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> out;
        for (const auto& box : boxes.boxes)
            out.push_back(box.text);
        return out;
    }

    ScriptedFolderPicker picker;
};

} // namespace

TEST_P(FolderPages, SignedOutTheFolderPartIsOffAndNothingOfItIsSaved)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.page);
        CDataFolderPage* page = OpenOn(kind, false);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(N(page->FolderEdit().GetWindowText()), DefaultFolder(kind));
        EXPECT_FALSE(page->FolderEdit().isEnabled());
        EXPECT_TRUE(page->OpenFolderLink().isHidden());
        EXPECT_TRUE(page->ChangeFolderLink().isHidden());
        // The other choices of a page stay usable signed out and save alone.
        if (auto* video = dynamic_cast<CPageVideoMessages*>(page)) {
            EXPECT_TRUE(video->AutoSendBox().isEnabled());
            Click(video->AutoSendBox());
        }
        if (auto* recorded = dynamic_cast<CPageRecordedCalls*>(page)) {
            EXPECT_TRUE(recorded->QualityBox().isEnabled());
            recorded->QualityBox().SetCurSel(1);
        }
        Save();
        EXPECT_FALSE(dlg);
        EXPECT_EQ(StoredBase(kind), "");
        EXPECT_FALSE(fs::exists(DefaultFolder(kind)));
        EXPECT_TRUE(SettingEvents().empty());
    }
    EXPECT_EQ(StoredGroup<CSettingsReg::CVideoMessages>().AutoSendOutbox, 1);
    EXPECT_EQ(StoredGroup<CSettingsReg::CRecordedFiles>().RecordingQuality, 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_P(FolderPages, ANewFolderIsStoredAndTheOldFilesMoveOnYes)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.page);
        Put(DefaultFolder(kind) + "/old.flv", "kept");
        CDataFolderPage* page = OpenOn(kind, true);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->FolderEdit().isEnabled());
        EXPECT_FALSE(page->OpenFolderLink().isHidden());
        const std::string base = Home() + "/new place " + std::to_string(kind.page);
        ChangeFolderTo(*page, base);
        // The picker starts at the folder shown.
        ASSERT_FALSE(picker.startedAt.empty());
        EXPECT_EQ(picker.startedAt.back(), DefaultFolder(kind));
        EXPECT_EQ(N(page->FolderEdit().GetWindowText()), base + "/alice/" + kind.sub);
        // Nothing is stored before Save.
        EXPECT_EQ(StoredBase(kind), "");
        boxes.boxes.clear();
        boxes.boxAnswer = IDYES;
        Save();
        EXPECT_FALSE(dlg);
        EXPECT_EQ(StoredBase(kind), base);
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{W(kind.question)});
        EXPECT_EQ(Get(base + "/alice/" + kind.sub + "/old.flv"), "kept");
        EXPECT_FALSE(fs::exists(DefaultFolder(kind) + "/old.flv"));
        const std::vector<WORD> events = TakeEvents();
        if (kind.page == 4) {
            EXPECT_EQ(events, std::vector<WORD>{EvtId::CEvSU_AskVideoMessageStates});
        }
        if (kind.page == 8) {
            EXPECT_EQ(events, (std::vector<WORD>{EvtId::CEvSU_AskRecordingStates,
                                                 EvtId::CEvSU_RecordedFilesLocationChanged}));
        }
    }
}

TEST_P(FolderPages, DecliningTheMoveStillStoresTheFolderAndTellsTheRecorder)
{
    Put(DefaultFolder(kRecorded) + "/call.flv", "stays");
    CDataFolderPage* page = OpenOn(kRecorded, true);
    ASSERT_NE(page, nullptr);
    const std::string base = Home() + "/elsewhere";
    ChangeFolderTo(*page, base);
    boxes.boxAnswer = IDNO;
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredBase(kRecorded), base);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{W(kRecorded.question)});
    EXPECT_EQ(Get(DefaultFolder(kRecorded) + "/call.flv"), "stays");
    EXPECT_TRUE(fs::is_directory(base + "/alice/Recorded Files"));
    EXPECT_EQ(TakeEvents(), (std::vector<WORD>{EvtId::CEvSU_AskRecordingStates,
                                               EvtId::CEvSU_RecordedFilesLocationChanged}));
}

TEST_P(FolderPages, AnEmptyOldFolderStoresWithoutAskingAndAFolderPickedBackIsNoChange)
{
    // An old folder without files: stored, nobody asked.
    fs::create_directories(DefaultFolder(kReceived));
    CDataFolderPage* page = OpenOn(kReceived, true);
    ASSERT_NE(page, nullptr);
    ChangeFolderTo(*page, Home() + "/empty move");
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredBase(kReceived), Home() + "/empty move");
    EXPECT_TRUE(boxes.boxes.empty());

    // Moved to a new folder, then back to the one shown: the page is not modified and nothing is stored.
    page = OpenOn(kVideoMessages, true);
    ASSERT_NE(page, nullptr);
    const std::u16string loaded = page->FolderEdit().GetWindowText();
    ChangeFolderTo(*page, Home() + "/there");
    EXPECT_NE(page->FolderEdit().GetWindowText(), loaded);
    ChangeFolderTo(*page, Docs() + "/My Velmo");
    EXPECT_EQ(page->FolderEdit().GetWindowText(), loaded);
    // Picking the folder shown once more changes nothing either.
    ChangeFolderTo(*page, Docs() + "/My Velmo");
    EXPECT_EQ(page->FolderEdit().GetWindowText(), loaded);
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredBase(kVideoMessages), "");
    EXPECT_TRUE(SettingEvents().empty());
}

TEST_P(FolderPages, TheFolderShownOrOneInsideItIsRefusedAndNothingMoves)
{
    for (const Kind& kind : kKinds) {
        for (const std::string& pick : {DefaultFolder(kind), DefaultFolder(kind) + "/inner"}) {
            SCOPED_TRACE(pick);
            for (const char* name : {"one.flv", "two.flv", "three.flv"})
                Put(DefaultFolder(kind) + "/" + name, name);
            CDataFolderPage* page = OpenOn(kind, true);
            ASSERT_NE(page, nullptr);
            boxes.boxes.clear();
            ChangeFolderTo(*page, pick);
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{W("You cannot change the folder to " + pick +
                                                                ".\nPlease choose a folder outside the current "
                                                                "one.")});
            EXPECT_EQ(N(page->FolderEdit().GetWindowText()), DefaultFolder(kind));
            boxes.boxAnswer = IDYES;
            Save();
            EXPECT_FALSE(dlg);
            EXPECT_EQ(StoredBase(kind), "");
            // Each file once, where it was.
            std::vector<std::string> files;
            for (const auto& e : fs::recursive_directory_iterator(Docs()))
                if (e.is_regular_file())
                    files.push_back(fs::relative(e.path(), DefaultFolder(kind)).string());
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files, (std::vector<std::string>{"one.flv", "three.flv", "two.flv"}));
            TakeEvents();
            fs::remove_all(Docs());
        }
    }
}

TEST_P(FolderPages, AFolderChangeWaitsWhileVideoMessagesOrRecordingsAreBusy)
{
    struct Case {
        const Kind* kind;
        DWORD first, second;
        std::u16string message; // empty: refused without one
    } cases[] = {
        {&kVideoMessages, 1, 1,
         u"You cannot change the video messages settings while video messages are being downloaded or recorded."},
        {&kVideoMessages, 0, 1,
         u"You cannot apply any changes to the video message settings when the 'Velmo video message' window is open."},
        {&kRecorded, 1, 0, u""},
        {&kRecorded, 0, 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->page);
        SCOPED_TRACE(c.second);
        observer.videoMessageBusy = observer.recorderBusy = c.first;
        observer.videoMessageWindow = observer.recording = c.second;
        boxes.boxes.clear();
        CDataFolderPage* page = OpenOn(*c.kind, true);
        ASSERT_NE(page, nullptr);
        ChangeFolderTo(*page, Home() + "/refused");
        Save();
        // Refused: the window stays open, nothing is stored.
        ASSERT_TRUE(dlg);
        EXPECT_EQ(StoredBase(*c.kind), "");
        EXPECT_EQ(BoxTexts(), c.message.empty() ? std::vector<std::u16string>{}
                                                : std::vector<std::u16string>{c.message});
        Close();
    }
}

TEST_P(FolderPages, OnlyTheOutboxChoiceOrTheListsSaveWithoutAskingWhileBusy)
{
    observer.videoMessageBusy = observer.videoMessageWindow = 1;
    observer.recorderBusy = observer.recording = 1;
    auto* video = dynamic_cast<CPageVideoMessages*>(OpenOn(kVideoMessages, true));
    ASSERT_NE(video, nullptr);
    Click(video->AutoSendBox());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredGroup<CSettingsReg::CVideoMessages>().AutoSendOutbox, 1);

    auto* recorded = dynamic_cast<CPageRecordedCalls*>(OpenOn(kRecorded, true));
    ASSERT_NE(recorded, nullptr);
    recorded->ResolutionBox().SetCurSel(2);
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredGroup<CSettingsReg::CRecordedFiles>().RecordingResolution, 2);
    EXPECT_TRUE(SettingEvents().empty());
    EXPECT_TRUE(boxes.boxes.empty());

    // Checking and unchecking the box again is no change.
    video = dynamic_cast<CPageVideoMessages*>(OpenOn(kVideoMessages, false));
    ASSERT_NE(video, nullptr);
    Click(video->AutoSendBox());
    Click(video->AutoSendBox());
    video->UpdateModifiedFlag();
    EXPECT_FALSE(video->IsModified());
}

TEST_P(FolderPages, TheQualityListsShowTheStoredLevels)
{
    struct Case {
        const char* what;
        std::optional<DWORD> quality, resolution;
        int shownQuality, shownResolution;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 2, 0},
        {"medium both", 1, 1, 1, 1},
        {"outside the range", 7, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.quality) {
            CRegSettings reg;
            ASSERT_TRUE(reg.OpenSection(u"RecordedFiles", true, KEY_ALL_ACCESS));
            reg.WriteDword(u"RecordingQuality", *c.quality);
            reg.WriteDword(u"RecordingResolution", *c.resolution);
        }
        auto* page = dynamic_cast<CPageRecordedCalls*>(OpenOn(kRecorded, false));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->QualityBox().GetCurSel(), c.shownQuality);
        EXPECT_EQ(page->ResolutionBox().GetCurSel(), c.shownResolution);
        Close();
    }
    auto* page = dynamic_cast<CPageRecordedCalls*>(OpenOn(kRecorded, false));
    ASSERT_NE(page, nullptr);
    std::vector<std::u16string> quality, resolution;
    for (int i = 0; i < 3; ++i) {
        quality.push_back(page->QualityBox().GetLBText(i));
        resolution.push_back(page->ResolutionBox().GetLBText(i));
    }
    EXPECT_EQ(quality, (std::vector<std::u16string>{u"Low Quality (356 Kbps)", u"Medium Quality (512 Kbps)",
                                                      u"High Quality (1 Mbps)"}));
    EXPECT_EQ(resolution, (std::vector<std::u16string>{u"Low (734x376 pixels)", u"Medium (1013x518 pixels)",
                                                         u"High (1267x649 pixels)"}));
    // Stored out of range, shown as the first entries: a change of the other list stores 0 for both
    // that were out of range.
    page->ResolutionBox().SetCurSel(1);
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredGroup<CSettingsReg::CRecordedFiles>().RecordingQuality, 0);
    EXPECT_EQ(StoredGroup<CSettingsReg::CRecordedFiles>().RecordingResolution, 1);
}

TEST_P(FolderPages, ClosingTheQualityListRepaintsItsNameAndDescription)
{
    auto* page = dynamic_cast<CPageRecordedCalls*>(OpenOn(kRecorded, false));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->QualityBox().GetCurSel(), 2);
    const RECT name = page->QualityNameRect(), description = page->QualityDescriptionRect();
    const auto region = [](const QImage& shot, const RECT& r) {
        return shot.copy(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    };
    // Ink of the page's text colour in a region.
    const auto ink = [&](const QImage& shot, const RECT& r) {
        const QImage part = region(shot, r);
        int dark = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                dark += qGray(part.pixel(x, y)) < 128;
        return dark;
    };
    const QImage high = page->grab().toImage();
    EXPECT_GT(ink(high, name), 0);
    EXPECT_GT(ink(high, description), 0);
    page->QualityBox().SetCurSel(0);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(CPageRecordedCalls::IDC_QUALITY, win::ui::CBN_CLOSEUP),
                      reinterpret_cast<LPARAM>(page->QualityBox().GetSafeHwnd()));
    const QImage low = page->grab().toImage();
    EXPECT_NE(region(low, name), region(high, name));
    EXPECT_NE(region(low, description), region(high, description));
    // The description starts with the same bold "Bit rate:" for every level.
    const RECT start{description.left, description.top, description.left + 40, description.bottom};
    EXPECT_GT(ink(low, start), 0);
    EXPECT_EQ(region(low, start), region(high, start));
}

TEST_P(FolderPages, TheOpenFolderLinkMakesTheFolderAndOpensItWithTheDesktopsFileManager)
{
    // A file manager of the test's own that writes down its arguments, and the association of folders
    // with it.
    const std::string bin = Home() + "/bin", record = Home() + "/opened.txt";
    Put(bin + "/velmo-files", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".part'\nmv '" +
                                  record + ".part' '" + record + "'\n");
    ::chmod((bin + "/velmo-files").c_str(), 0755);
    const char* path = std::getenv("PATH");
    env.Set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
    env.Set("XDG_DATA_DIRS", Home() + "/nosystem");
    Put(Home() + "/.local/share/applications/velmo-files.desktop",
        "[Desktop Entry]\nType=Application\nName=Files\nExec=velmo-files %f\nMimeType=inode/directory;\n");
    Put(Home() + "/.local/share/applications/mimeapps.list", "[Default Applications]\ninode/directory=velmo-files.desktop\n");
    Put(Config() + "/mimeapps.list", "[Default Applications]\ninode/directory=velmo-files.desktop\n");

    CDataFolderPage* page = OpenOn(kReceived, true);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(fs::exists(DefaultFolder(kReceived)));
    Click(page->OpenFolderLink());
    EXPECT_TRUE(fs::is_directory(DefaultFolder(kReceived)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Get(record), DefaultFolder(kReceived) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, FolderPages, ::testing::Values(Store::Registry, Store::Ini), StoreName);
