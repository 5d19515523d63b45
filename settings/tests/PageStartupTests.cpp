// The startup page in the settings window over real stores: the autostart entry it reads and writes
// (checked by desktop-file-validate and split as a desktop session splits its Exec line), the
// automatic sign-in it keeps in the General group, and the events of its save.
#include "platform/registry/AutostartEntry.h"
#include "runtime/SettingsReg.h"
#include "settings/PageStartup.h"
#include "settings/tests/PageTestSupport.h"
#include "testing/DesktopExec.h"
#include "testing/RunTool.h"

#include <fstream>
#include <sstream>

using namespace settingstest;
namespace fs = std::filesystem;

namespace {

class StartupPage : public PageFixture {
protected:
    std::string Entry() const { return Config() + "/autostart/velmo.desktop"; }
    void WriteEntry(const std::string& text) const
    {
        fs::create_directories(Config() + "/autostart");
        std::ofstream(Entry(), std::ios::trunc) << text;
    }
    std::string EntryText() const
    {
        std::ifstream in(Entry());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> EntryArgs() const
    {
        return testsupport::SplitDesktopExec(registry::CAutostartEntry::ExecOf(EntryText())).value_or(std::vector<std::string>{});
    }
    static void StoreSignAuto(int32_t on)
    {
        auto general = StoredGroup<CSettingsReg::CGeneral>();
        general.SignAuto = on;
        ASSERT_TRUE(general.Save());
    }
    static int32_t StoredSignAuto() { return StoredGroup<CSettingsReg::CGeneral>().SignAuto; }
    CPageStartup* Startup() { return Page<CPageStartup>(0); }
    bool StartChecked() { return Startup()->StartWithSystemBox().GetCheck() == BST_CHECKED; }
    bool SignAutoChecked() { return Startup()->SignAutoBox().GetCheck() == BST_CHECKED; }
};

class StartupPageStores : public StartupPage, public ::testing::WithParamInterface<Store> {};

} // namespace

TEST_F(StartupPage, ShowsTheAutostartEntryAsThePlaceHasIt)
{
    struct Case {
        const char* name;
        const char* entry; // null: no file
        bool checked;
    };
    for (const Case& c : {Case{"none", nullptr, false}, Case{"empty Exec", "[Desktop Entry]\nType=Application\nExec=\n", false},
                          Case{"set", "[Desktop Entry]\nType=Application\nExec=/usr/bin/velmo /minimized\n", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Config() + "/autostart");
        if (c.entry)
            WriteEntry(c.entry);
        Open();
        ASSERT_NE(Startup(), nullptr);
        EXPECT_EQ(StartChecked(), c.checked);
        // The page opens on this page; nothing changed is nothing to save.
        EXPECT_EQ(dlg->GetCurrentPage(), 0);
        Save();
        EXPECT_TRUE(SettingEvents().empty());
        Close();
    }
}

TEST_P(StartupPageStores, SavesBothChoicesAndReadsThemBack)
{
    UseStore(GetParam());
    StoreSignAuto(0);
    Open();
    ASSERT_NE(Startup(), nullptr);
    EXPECT_FALSE(StartChecked());
    EXPECT_FALSE(SignAutoChecked());
    EXPECT_TRUE(Startup()->SignAutoBox().isVisible());
    EXPECT_EQ(Startup()->GetDlgItem(CPageStartup::IDC_AWAY)->isVisible(), false);
    EXPECT_EQ(Startup()->GetDlgItem(CPageStartup::IDC_AWAY_MINUTES)->isVisible(), false);
    Click(Startup()->StartWithSystemBox());
    Click(Startup()->SignAutoBox());
    Save();
    EXPECT_FALSE(dlg);
    // The away option is always off; then the sign-in pane is told.
    EXPECT_EQ(SettingEvents(), (std::vector<WORD>{EvtId::CEvSU_ChangeStatusToAway, EvtId::CEvSU_SignInAutomatically}));
    EXPECT_EQ(SettingPayloads().front(), "not away");
    EXPECT_EQ(StoredSignAuto(), 1);
    if (GetParam() == Store::Ini) {
        EXPECT_EQ(testsupport::CrudiniGet(ProgramFolder() + "/Config.ini", "General", "SignAuto").value_or(""), "1");
    }

    // The entry: valid for the desktop, starting this program minimised, its path one argument.
    const testsupport::ToolRun check = testsupport::RunTool({"desktop-file-validate", Entry()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "") << EntryText();
    EXPECT_NE(EntryText().find("Name=Velmo\n"), std::string::npos);
    EXPECT_EQ(EntryArgs(), (std::vector<std::string>{ProgramPath(), "/minimized"})) << EntryText();

    // Read back when the window opens again; unchecking removes the entry.
    TakeEvents();
    Open();
    EXPECT_TRUE(StartChecked());
    EXPECT_TRUE(SignAutoChecked());
    Click(Startup()->StartWithSystemBox());
    Click(Startup()->SignAutoBox());
    Save();
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_EQ(StoredSignAuto(), 0);
    EXPECT_EQ(TakeEvents().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Stores, StartupPageStores, ::testing::Values(Store::Registry, Store::Ini), StoreName);

TEST_F(StartupPage, SavingTheSignInChoiceAloneRewritesTheEntryFromTheBox)
{
    WriteEntry("[Desktop Entry]\nType=Application\nName=Velmo\nExec=/opt/old/velmo\n");
    StoreSignAuto(0);
    Open();
    EXPECT_TRUE(StartChecked());
    Click(Startup()->SignAutoBox());
    Save();
    EXPECT_EQ(EntryArgs(), (std::vector<std::string>{ProgramPath(), "/minimized"}));
    EXPECT_EQ(StoredSignAuto(), 1);

    // Unchecked with the entry already gone: no error, the rest still saved.
    Open();
    Click(Startup()->StartWithSystemBox());
    fs::remove(Entry());
    Click(Startup()->SignAutoBox());
    TakeEvents();
    Save();
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_EQ(StoredSignAuto(), 0);
    EXPECT_EQ(TakeEvents().size(), 2u);
}

TEST_F(StartupPage, AConfigFolderItCannotUseShowsCheckedAndIsLeftAlone)
{
    // The settings live in Config.ini; the config path is a file.
    UseStore(Store::Ini);
    const std::string blocker = dir.WriteFile("blocker", "x");
    StoreSignAuto(0);
    env.Set("XDG_CONFIG_HOME", blocker);
    Open();
    EXPECT_TRUE(StartChecked());
    Click(Startup()->SignAutoBox());
    Save();
    EXPECT_FALSE(dlg);
    EXPECT_EQ(StoredSignAuto(), 1);
    EXPECT_EQ(SettingEvents().size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(blocker));
}
