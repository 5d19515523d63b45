// The end-of-recording notice over a settings store of the test's own, in both forms (the registry, and
// Config.ini beside the program, read back with crudini): OK with "Don't show this window again."
// ticked turns the notice off and keeps the group's other values; OK without it, Escape and the close
// box write nothing.
#include "guidlgs/EndRecordingDlg.h"

#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/RunTool.h"

#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

namespace end_recording_dlg_tests {

namespace {

using win::ui::GuiLoopKind;

enum class Store { Registry, Ini };

class EndRecordingNotice : public services_tests::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        env.Set("HOME", folder.Path() + "/home");
        std::filesystem::create_directories(folder.Path() + "/home");
        std::filesystem::create_directories(ProgramFolder());
        win::SetProgramPathForTesting(win::Utf8ToUtf16(ProgramFolder() + "/velmo"));
    }
    void TearDown() override
    {
        win::SetProgramPathForTesting({});
        ServicesTest::TearDown();
    }
    // The store the settings use from now on, holding the group with the notice on.
    void UseStore(Store store)
    {
        m_store = store;
        std::filesystem::remove(Ini());
        if (store == Store::Ini)
            std::ofstream(Ini()) << "";
        CRegSettings::SetIniModeFlag(store == Store::Ini ? 1 : 0);
        CSettingsReg::CRecordedFiles files;
        files.Reset();
        files.ShowMsg = 1;
        files.RecordingQuality = 3;
        files.RecordingResolution = 1;
        ASSERT_TRUE(files.Save());
    }
    std::string ProgramFolder() const { return folder.Path() + "/velmo apps"; }
    std::string Ini() const { return ProgramFolder() + "/Config.ini"; }
    // The group's values as the store holds them: Config.ini through crudini, the registry through
    // the program's own reader (which the registry tests check against its files).
    void ExpectStored(int showMsg) const
    {
        if (m_store == Store::Ini) {
            EXPECT_EQ(testsupport::CrudiniGet(Ini(), "RecordedFiles", "ShowMsg"), std::to_string(showMsg));
            EXPECT_EQ(testsupport::CrudiniGet(Ini(), "RecordedFiles", "RecordingQuality"), "3");
            EXPECT_EQ(testsupport::CrudiniGet(Ini(), "RecordedFiles", "RecordingResolution"), "1");
        }
        const CSettingsReg::CRecordedFiles after = Stored();
        EXPECT_EQ(after.ShowMsg, showMsg);
        EXPECT_EQ(after.RecordingQuality, 3);
        EXPECT_EQ(after.RecordingResolution, 1);
    }
    Store m_store = Store::Registry;
    static CSettingsReg::CRecordedFiles Stored()
    {
        CSettingsReg::CRecordedFiles files;
        files.Reset();
        files.Load();
        return files;
    }
    // The notice run modally, `act` once it is up; its result (-5 when nothing ended it in time).
    static int RunNotice(const std::function<void(CEndRecordingDlg&)>& act)
    {
        CEndRecordingDlg dlg(nullptr);
        QTimer::singleShot(0, &dlg, [&] { act(dlg); });
        QTimer::singleShot(static_cast<int>(services_tests::kLimit), &dlg, [&] { dlg.EndDialog(-5); });
        return dlg.DoModal();
    }
    static void Tick(CEndRecordingDlg& dlg) { QTest::mouseClick(&dlg.GetDontShowBox(), Qt::LeftButton, {}, QPoint(5, 6)); }
};

} // namespace

TEST_P(EndRecordingNotice, OnlyOkWithTheBoxTickedTurnsTheNoticeOff)
{
    const struct {
        const char* name;
        bool tick;
        std::function<void(CEndRecordingDlg&)> end;
        int result;
        int showMsg;
    } cases[] = {
        {"OK ticked", true, [](CEndRecordingDlg& d) { QTest::mouseClick(&d.GetOkButton(), Qt::LeftButton); }, win::ui::IDOK, 0},
        {"OK unticked", false, [](CEndRecordingDlg& d) { QTest::mouseClick(&d.GetOkButton(), Qt::LeftButton); }, win::ui::IDOK, 1},
        {"Escape ticked", true, [](CEndRecordingDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, win::ui::IDCANCEL, 1},
        {"close box ticked", true, [](CEndRecordingDlg& d) { d.SendMessage(WM_CLOSE, 0, 0); }, win::ui::IDCANCEL, 1},
    };
    for (const Store store : {Store::Registry, Store::Ini})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(store == Store::Ini ? "Config.ini, " : "registry, ") + c.name);
            ASSERT_NO_FATAL_FAILURE(UseStore(store));
            const int result = RunNotice([&](CEndRecordingDlg& dlg) {
                EXPECT_FALSE(dlg.GetDontShowBox().IsChecked()) << "it starts unticked";
                if (c.tick)
                    Tick(dlg);
                EXPECT_EQ(dlg.GetDontShowBox().IsChecked(), c.tick);
                c.end(dlg);
            });
            EXPECT_EQ(result, c.result);
            ExpectStored(c.showMsg);
        }
}

TEST_P(EndRecordingNotice, ShowsItsTextsInABodyOfItsSize)
{
    RunNotice([](CEndRecordingDlg& dlg) {
        EXPECT_EQ(dlg.width(), CEndRecordingDlg::kBodyWidth + 10);
        EXPECT_EQ(dlg.height(), CEndRecordingDlg::kBodyHeight + 36);
        EXPECT_EQ(dlg.GetWindowText(), u"End recording");
        EXPECT_EQ(dlg.GetProcessedText().GetWindowText(),
                  u"The video conversation was recorded.\nThe recorded file is now being processed.");
        EXPECT_EQ(dlg.GetDontShowBox().m_strLabel, u"Don't show this window again.");
        dlg.EndDialog(win::ui::IDOK);
    });
}

INSTANTIATE_TEST_SUITE_P(Qt, EndRecordingNotice, ::testing::Values(GuiLoopKind::Qt), services_tests::LoopName);

} // namespace end_recording_dlg_tests
