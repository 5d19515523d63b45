// The alerts and sounds pages in the settings window over real stores in a home of the test's own:
// the four notification choices as stored and saved; the sound rows from the sound manager's table,
// Replace with the scripted file picker, Restore, the row menu, what Save writes and what the sound
// manager then plays, the "Customized" mark as drawn, and Play on a PulseAudio daemon of the test's
// own, heard on the speakers chosen for the program's sounds.
#include "guiutils/SndMan.h"
#include "platform/audio/AudioBackend.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/Menu.h"
#include "runtime/ThreadCtx.h"
#include "settings/PageAlerts.h"
#include "settings/PageSounds.h"
#include "settings/tests/PageTestSupport.h"
#include "testing/AudioAnalysis.h"
#include "testing/PulseBackend.h"
#include "testing/RunTool.h"
#include "testing/TestText.h"

#include <deque>
#include <functional>
#include <fstream>

using namespace settingstest;
namespace fs = std::filesystem;

namespace {

using velmo_test::W;

// The one value of the store's group, as the store holds it: the registry through the program's
// reader, Config.ini through crudini.
class StoreReader {
public:
    StoreReader(Store store, std::string ini) : m_store(store), m_ini(std::move(ini)) {}
    std::optional<std::string> Value(const WCHAR* section, const std::string& name) const
    {
        if (m_store == Store::Ini)
            return testsupport::CrudiniGet(m_ini, win::Utf16ToUtf8(section), name);
        CRegSettings reg;
        if (!reg.OpenSection(section, false, KEY_QUERY_VALUE))
            return std::nullopt;
        const DWORD value = reg.ReadDword(W(name).c_str());
        if (value != static_cast<DWORD>(-1))
            return std::to_string(value);
        std::u16string text;
        reg.ReadString(W(name).c_str(), text, u"\x1F");
        if (text == u"\x1F")
            return std::nullopt;
        return win::Utf16ToUtf8(text);
    }

private:
    Store m_store;
    std::string m_ini;
};

class AlertsPage : public PageFixture, public ::testing::WithParamInterface<Store> {
protected:
    CPageAlerts* OpenAlerts()
    {
        Open();
        dlg->SelectPage(10);
        return Page<CPageAlerts>(10);
    }
    static bool Checked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }
    std::vector<bool> Shown(CPageAlerts& page)
    {
        std::vector<bool> out;
        for (size_t i = 0; i < CPageAlerts::kBoxCount; ++i)
            out.push_back(Checked(page.Box(i)));
        return out;
    }
};

} // namespace

TEST_P(AlertsPage, NoStoredChoicesShowAllFourAndAStoredTwoIsWrittenOnlyWithAnotherChange)
{
    UseStore(GetParam());
    CPageAlerts* page = OpenAlerts();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Shown(*page), std::vector<bool>(4, true));
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
    Close();

    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"Notifications", true, KEY_ALL_ACCESS));
        for (auto [name, value] : {std::pair{u"VideoMsg", 2}, std::pair{u"ChatMsg", 1}, std::pair{u"SendFiles", 0},
                                   std::pair{u"LoggedIn", 1}, std::pair{u"ShowTips", 0}, std::pair{u"ShowCallNotify", 0}})
            reg.WriteDword(name, static_cast<DWORD>(value));
    }
    page = OpenAlerts();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Shown(*page), (std::vector<bool>{false, true, false, true}));
    // Nothing changed: nothing written, the 2 stays.
    Save();
    EXPECT_FALSE(dlg);
    const StoreReader reader(GetParam(), ProgramFolder() + "/Config.ini");
    EXPECT_EQ(reader.Value(u"Notifications", "VideoMsg"), "2");

    page = OpenAlerts();
    ASSERT_NE(page, nullptr);
    Click(page->Box(3));
    Save();
    EXPECT_FALSE(dlg);
    const auto saved = StoredGroup<CSettingsReg::CNotifications>();
    EXPECT_EQ(std::vector<int>({saved.VideoMsg, saved.ChatMsg, saved.SendFiles, saved.LoggedIn}),
              std::vector<int>({0, 1, 0, 0}));
    EXPECT_EQ(reader.Value(u"Notifications", "VideoMsg"), "0");
    EXPECT_EQ(reader.Value(u"Notifications", "ShowTips"), "0");
    EXPECT_EQ(reader.Value(u"Notifications", "ShowCallNotify"), "0");
    EXPECT_TRUE(SettingEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, AlertsPage, ::testing::Values(Store::Registry, Store::Ini), StoreName);

namespace {

// The user's file choices, in turn; none left cancels.
struct ScriptedFilePicker : win::ui::IFilePicker {
    std::deque<std::u16string> picks;
    std::vector<win::ui::FilePickRequest> requests;
    bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        requests.push_back(request);
        if (picks.empty())
            return false;
        chosen = {picks.front()};
        picks.pop_front();
        return true;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
};

class SoundsPage : public PageFixture, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        win::ui::SetFilePicker(&picker);
        UseStore(GetParam());
    }
    void TearDown() override
    {
        PageFixture::TearDown();
        win::ui::SetMenuTracker(nullptr);
        Snd::SndMan::Destroy();
        win::ui::SetFilePicker(nullptr);
        // The sound workers (the manager's, the page's player) were stopped through this thread's
        // context.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    // The sound manager as the program starts it, reading what is stored; then the page.
    CPageSounds* OpenSounds()
    {
        Snd::SndMan::Create();
        Open();
        dlg->SelectPage(11);
        return Page<CPageSounds>(11);
    }
    static void StoreSound(const WCHAR* name, DWORD plays, const std::u16string& file)
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.OpenSection(u"Sounds", true, KEY_ALL_ACCESS));
        reg.WriteDword(name, plays);
        if (!file.empty())
            reg.WriteString((std::u16string(name) + u"SZ").c_str(), file);
    }
    // A short tone as a WAV file, made by sox.
    std::string MakeWave(const std::string& name) const
    {
        const std::string file = Home() + "/" + name;
        const auto run = testsupport::RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", file, "synth", "0.8",
                                               "sine", "880", "vol", "0.5"});
        EXPECT_EQ(run.status, 0) << run.err;
        return file;
    }
    static void Select(CSoundsListCtrl& list, std::vector<int> rows)
    {
        list.SetItemState(-1, 0, win::ui::LVIS_SELECTED);
        for (int row : rows)
            list.SetItemState(row, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    }
    static std::vector<bool> Enabled(CPageSounds& page)
    {
        return {page.PlayButton().isEnabled(), page.ReplaceButton().isEnabled(), page.RestoreButton().isEnabled()};
    }
    void Command(CPageSounds& page, UINT id)
    {
        page.SendMessage(WM_COMMAND, id, 0);
        Drain();
    }

    ScriptedFilePicker picker;
};

} // namespace

TEST_P(SoundsPage, NothingStoredShowsTheDefaultsAndTheTableTexts)
{
    CPageSounds* page = OpenSounds();
    ASSERT_NE(page, nullptr);
    CSoundsListCtrl& list = page->SoundsList();
    ASSERT_EQ(list.GetItemCount(), 24);
    for (int row = 0; row < 24; ++row) {
        SCOPED_TRACE(row);
        const bool off = row == 4 || row == 13 || row == 14;
        EXPECT_EQ(list.GetCheck(row) != FALSE, !off);
        ASSERT_NE(list.ItemAt(row), nullptr);
        EXPECT_EQ(list.ItemAt(row)->index, row);
        EXPECT_FALSE(list.ItemAt(row)->IsCustomized());
    }
    EXPECT_EQ(list.GetItemText(0, 0), u"Someone calls me");
    EXPECT_EQ(list.GetItemText(7, 0), u"Someone does not answer the call (no response)");
    EXPECT_EQ(list.GetItemText(23, 0), u"Restore a video window");
    // Nothing selected: the buttons wait.
    EXPECT_EQ(Enabled(*page), std::vector<bool>(3, false));
    page->UpdateModifiedFlag();
    EXPECT_FALSE(page->IsModified());
}

TEST_P(SoundsPage, ReplaceKeepsTheCheckAndRestoreGoesBackToTheBuiltInSound)
{
    const std::string loaded = MakeWave("Loaded.wav"), other = MakeWave("other.wav");
    StoreSound(u"SomeoneSignin", 1, W(loaded));
    CPageSounds* page = OpenSounds();
    ASSERT_NE(page, nullptr);
    CSoundsListCtrl& list = page->SoundsList();
    ASSERT_TRUE(list.ItemAt(4)->IsCustomized());
    EXPECT_TRUE(list.GetCheck(4));
    Select(list, {4});
    EXPECT_EQ(Enabled(*page), std::vector<bool>(3, true));

    struct Case {
        std::string file;
        bool modified;
    } cases[] = {{other, true}, {loaded, false}, {Home() + "/loaded.wav", true}};
    // The case-changed path names a file of its own, so that the picker can answer it.
    fs::copy_file(loaded, Home() + "/loaded.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        picker.picks.push_back(W(c.file));
        Click(page->ReplaceButton());
        EXPECT_EQ(list.ItemAt(4)->currentPath, W(c.file));
        EXPECT_TRUE(list.GetCheck(4));
        page->UpdateModifiedFlag();
        EXPECT_EQ(page->IsModified(), c.modified);
    }
    const win::ui::FilePickRequest& request = picker.requests.back();
    EXPECT_EQ(request.title, u"Browse for sound file");
    EXPECT_EQ(request.filter, u"Sound Files(*.wav;*.mp3)|*.wav; *.mp3||");
    EXPECT_TRUE(request.open);
    EXPECT_FALSE(request.multiple);
    // A cancelled picker changes nothing.
    Click(page->ReplaceButton());
    EXPECT_EQ(list.ItemAt(4)->currentPath, W(Home() + "/loaded.wav"));

    Click(page->RestoreButton());
    EXPECT_FALSE(list.ItemAt(4)->IsCustomized());
    EXPECT_FALSE(list.GetCheck(4)) << "the row's default is off";
    EXPECT_EQ(Enabled(*page), (std::vector<bool>{true, true, false}));
}

TEST_P(SoundsPage, TwoSelectedRowsDisableTheButtonsAndTheRowMenuActsOnTheFirst)
{
    const std::string file = MakeWave("mine.wav");
    CPageSounds* page = OpenSounds();
    ASSERT_NE(page, nullptr);
    CSoundsListCtrl& list = page->SoundsList();
    Select(list, {2, 5});
    EXPECT_EQ(Enabled(*page), std::vector<bool>(3, false));

    // The menu of a built-in row: Restore greyed; Replace from it acts on the first selected row.
    std::vector<win::ui::MenuItem> shown;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        shown = menu.items;
        return CPageSounds::IDM_REPLACE;
    });
    picker.picks.push_back(W(file));
    const RECT row = [&] {
        RECT r{};
        list.GetItemRect(5, &r);
        return r;
    }();
    QTest::mouseClick(&list, Qt::RightButton, {}, QPoint(row.left + 60, (row.top + row.bottom) / 2));
    Drain();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, CPageSounds::IDM_PLAY);
    EXPECT_EQ(shown[2].id, CPageSounds::IDM_RESTORE);
    EXPECT_EQ(shown[1].flags & win::ui::MF_GRAYED, 0u);
    EXPECT_NE(shown[2].flags & win::ui::MF_GRAYED, 0u);
    EXPECT_EQ(list.ItemAt(2)->currentPath, W(file));
    EXPECT_FALSE(list.ItemAt(5)->IsCustomized());

    // A right click on a row outside the selection selects it alone; its menu offers Restore.
    const RECT second = [&] {
        RECT r{};
        list.GetItemRect(2, &r);
        return r;
    }();
    Select(list, {0});
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        shown = menu.items;
        return CPageSounds::IDM_RESTORE;
    });
    QTest::mouseClick(&list, Qt::RightButton, {}, QPoint(second.left + 60, (second.top + second.bottom) / 2));
    Drain();
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_EQ(list.GetFirstSelected(), 2);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].flags & win::ui::MF_GRAYED, 0u);
    EXPECT_FALSE(list.ItemAt(2)->IsCustomized());
}

TEST_P(SoundsPage, SaveWritesEverySoundAndTheManagerPlaysTheNewChoice)
{
    const std::string old = MakeWave("old.wav"), chosen = MakeWave("chosen.wav");
    StoreSound(u"SomeoneCallingMe", 1, W(old));
    CPageSounds* page = OpenSounds();
    ASSERT_NE(page, nullptr);
    CSoundsListCtrl& list = page->SoundsList();
    Select(list, {0});
    Click(page->RestoreButton());
    Select(list, {3});
    picker.picks.push_back(W(chosen));
    Click(page->ReplaceButton());
    list.SetRowCheck(1, FALSE);
    Save();
    EXPECT_FALSE(dlg);

    const StoreReader reader(GetParam(), ProgramFolder() + "/Config.ini");
    for (UINT id = 0; id < Snd::kConfigurableSounds; ++id) {
        const Snd::SoundInfo* info = Snd::FindSound(id);
        SCOPED_TRACE(win::Utf16ToUtf8(info->settingsKey));
        const bool plays = id == 1 ? false : id == 0 ? true : info->onByDefault;
        EXPECT_EQ(reader.Value(u"Sounds", win::Utf16ToUtf8(info->settingsKey)), plays ? "1" : "0");
        const auto path = reader.Value(u"Sounds", win::Utf16ToUtf8(info->settingsKey) + "SZ");
        if (id == 3)
            EXPECT_EQ(path, chosen);
        else
            EXPECT_EQ(path, std::nullopt);
    }
    // The manager's table is what it plays from: the chosen file now, the built-in sound for row 0.
    Snd::SndMan* manager = Snd::SndMan::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetEntry(3).file, W(chosen));
    EXPECT_FALSE(manager->GetEntry(1).enabled);
    ComPtr<PcmStreamEx> stream;
    Snd::OpenSoundStream(3, &stream);
    ASSERT_TRUE(stream);
    fs::remove(chosen);
    ComPtr<PcmStreamEx> gone;
    EXPECT_ANY_THROW(Snd::OpenSoundStream(3, &gone)) << "the stream is the chosen file's";
}

TEST_P(SoundsPage, ACustomizedRowShowsItsMark)
{
    StoreSound(u"SomeoneSendVMsg", 1, W(MakeWave("mark.wav")));
    CPageSounds* page = OpenSounds();
    ASSERT_NE(page, nullptr);
    CSoundsListCtrl& list = page->SoundsList();
    const QImage shot = list.grab().toImage();
    const auto marked = [&](int row) {
        RECT r{};
        list.GetItemRect(row, &r);
        int orange = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = list.width() * 3 / 4 - 20; x < list.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Text drawn in 0xFC790F, with its edges blended into the white row.
                orange += c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 80;
            }
        return orange;
    };
    EXPECT_GT(marked(1), 10);
    EXPECT_EQ(marked(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, SoundsPage, ::testing::Values(Store::Registry, Store::Ini), StoreName);

namespace {

class SoundsPagePlay : public SoundsPage {
protected:
    void SetUp() override
    {
        SoundsPage::SetUp();
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        for (const char* sink : {"velmo_main", "velmo_sounds"}) {
            const auto r = daemon.Shell(std::string("pactl load-module module-null-sink sink_name=") + sink +
                                        " rate=22050 channels=1");
            ASSERT_EQ(r.status, 0) << r.err;
        }
        ASSERT_EQ(daemon.Shell("pactl set-default-sink velmo_main").status, 0);
        CSettingsReg::CAudioDevices devices;
        devices.Reset();
        devices.SpkDeviceNameIncomingDS = audio::DeviceGuid("velmo_sounds");
        ASSERT_TRUE(devices.Save());
    }
    // Whether `seconds` of the sink's monitor, recorded while `play` runs, hold sound.
    bool Hears(const std::string& sink, double seconds, const std::function<void()>& play)
    {
        constexpr size_t kRate = 22050;
        testsupport::MonitorRecording recording(daemon, sink + ".monitor", size_t(seconds * kRate) * 2,
                                                Home() + "/" + sink + ".raw");
        if (!recording.WaitListening())
            return false;
        play();
        const std::vector<int16_t> samples = recording.Finish();
        for (size_t at = 0; at + kRate / 10 <= samples.size(); at += kRate / 10)
            if (velmo_test::Rms(std::vector<int16_t>(samples.begin() + long(at), samples.begin() + long(at + kRate / 10))) >
                100)
                return true;
        return false;
    }

    testsupport::PulseDaemon daemon;
};

} // namespace

TEST_P(SoundsPagePlay, AMissingFilePlaysNothingAndAnExistingOneIsHeardOnTheProgramsSoundSpeakers)
{
    // The row's file is not there yet: Play is silent and shows nothing.
    const std::string file = Home() + "/tone.wav";
    StoreSound(u"SomeoneSendFile", 1, W(file));
    CPageSounds* page = OpenSounds();
    ASSERT_NE(page, nullptr);
    Select(page->SoundsList(), {2});
    EXPECT_FALSE(Hears("velmo_sounds", 1.5, [&] { Click(page->PlayButton()); }));
    EXPECT_TRUE(boxes.boxes.empty());
    // Once it is there, Play reads it and it is heard on the speakers of the program's sounds (within
    // a generous recording, for a loaded machine).
    ASSERT_EQ(MakeWave("tone.wav"), file);
    EXPECT_TRUE(Hears("velmo_sounds", 4.0, [&] { Click(page->PlayButton()); }));
}

INSTANTIATE_TEST_SUITE_P(Stores, SoundsPagePlay, ::testing::Values(Store::Registry), StoreName);
