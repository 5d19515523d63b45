// The main window's commands: the Language submenu, the first run's default language and the language
// commands (over catalogues made by msgfmt in a temporary languages folder), and the guard that keeps
// a failing handler from ending the program.
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"

#include "guiutils/GuiNotifier.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/SysUtilsException.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <vector>

namespace velmo_dlg_commands_test {

namespace {

using namespace win::ui;

class LanguageMenuTest : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        Install("en_US");
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(Base());
        i18n::Locale::Get().AddCatalog(u"Velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(i18n::kLanguageEnglish));
    }
    void TearDown() override
    {
        i18n::SetSystemDefaultLangIdForTesting(0);
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    void Install(const std::string& code) { MakeMo(code, "Velmo", model_tests::PoHeader("nplurals=2; plural=n != 1;")); }
    static int Number(const char16_t* code) { return i18n::FindLanguageByCode(code)->number; }
    // The submenu as the account menu's resource gives it: one placeholder item.
    static HMENU Placeholder()
    {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 9999, u"*languages");
        return menu;
    }
    static std::vector<std::pair<UINT, std::u16string>> ItemsOf(HMENU menu)
    {
        std::vector<std::pair<UINT, std::u16string>> out;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            out.emplace_back(GetMenuItemID(menu, i), GetMenuStringW(menu, i, MF_BYPOSITION));
        return out;
    }

    std::u16string m_savedBase;
};

using Items = std::vector<std::pair<UINT, std::u16string>>;

TEST_F(LanguageMenuTest, ListsEnglishFirstThenEachInstalledCatalogueOnce)
{
    HMENU menu = Placeholder();
    BuildLanguageMenu(menu);
    EXPECT_EQ(ItemsOf(menu), (Items{{300, u"English"}})) << "only English";
    DestroyMenu(menu);

    Install("fr_FR");
    Install("de_DE");
    // A language folder without the program's catalogue is not a language to offer.
    MakeMo("it_IT", "Other", model_tests::PoHeader("nplurals=2; plural=n != 1;"));
    menu = Placeholder();
    BuildLanguageMenu(menu);
    const UINT fr = 298 + Number(u"fr_FR"), de = 298 + Number(u"de_DE");
    const Items expected = fr < de ? Items{{300, u"English"}, {fr, u"French"}, {de, u"German"}}
                                   : Items{{300, u"English"}, {de, u"German"}, {fr, u"French"}};
    EXPECT_EQ(ItemsOf(menu), expected);
    // Filling the same submenu again adds nothing.
    BuildLanguageMenu(menu);
    EXPECT_EQ(ItemsOf(menu), expected);
    DestroyMenu(menu);
}

TEST_F(LanguageMenuTest, TheDefaultIsTheSystemsLanguageOrAnInstalledSibling)
{
    i18n::SetSystemDefaultLangIdForTesting(i18n::MakeLangId(0x0C, 0x03)); // French (Canadian)
    EXPECT_EQ(GetDefaultLanguageIndex(), i18n::kLanguageEnglish) << "no French catalogue";
    Install("fr_CH");
    EXPECT_EQ(GetDefaultLanguageIndex(), Number(u"fr_CH")) << "the sibling with a catalogue";
    Install("fr_FR");
    EXPECT_EQ(GetDefaultLanguageIndex(), Number(u"fr_FR")) << "the first sibling in table order";
    Install("de_DE");
    i18n::SetSystemDefaultLangIdForTesting(i18n::MakeLangId(0x7F, 0x3F)); // no row
    EXPECT_EQ(GetDefaultLanguageIndex(), i18n::kLanguageEnglish);
}

// Counts the language-change notices every window hears.
struct LanguageNotices : CGuiNotifier {
    void OnLangChanged() override { ++count; }
    int count = 0;
};

TEST_F(LanguageMenuTest, TheLanguageCommandsSwitchAndTellTheWindowsOnlyOnAChange)
{
    Install("fr_FR");
    auto dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
    ASSERT_TRUE(dlg->CreateModeless());
    LanguageNotices notices;
    const auto command = [&](UINT id) { dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); };

    command(298 + Number(u"fr_FR"));
    EXPECT_EQ(i18n::Locale::Get().GetLanguageNumber(), Number(u"fr_FR"));
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(dlg->m_nLastUiLanguage, Number(u"fr_FR"));

    command(298 + Number(u"fr_FR"));
    EXPECT_EQ(notices.count, 1) << "the language in force is not loaded again";

    // A language without a catalogue cannot be switched to: the one in force stays.
    command(298 + Number(u"de_DE"));
    EXPECT_EQ(i18n::Locale::Get().GetLanguageNumber(), Number(u"fr_FR"));
    EXPECT_EQ(dlg->m_nLastUiLanguage, Number(u"fr_FR"));

    command(229);
    EXPECT_EQ(i18n::Locale::Get().GetLanguageNumber(), i18n::kLanguageEnglish);
    EXPECT_EQ(dlg->m_nLastUiLanguage, i18n::kLanguageEnglish);
    EXPECT_GE(notices.count, 2);
    notices.Unregister();
    dlg->DestroyWindow();
    QApplication::processEvents();
}

// A main window whose commands 9001 and 9002 raise an error halfway (after counting) and 9003 runs.
class FailingCommandsDlg : public CVelmoDlg {
    DECLARE_MESSAGE_MAP()
public:
    FailingCommandsDlg() : CVelmoDlg(nullptr, nullptr) {}
    void RaiseHr()
    {
        ++ran;
        SYSUtils::RaiseHResult(E_OUTOFMEMORY);
    }
    void RaiseStd()
    {
        ++ran;
        throw std::runtime_error("a broken handler");
    }
    void Runs() { ++ran; }
    int ran = 0;
};

BEGIN_MESSAGE_MAP(FailingCommandsDlg, CVelmoDlg)
ON_COMMAND(9001, &FailingCommandsDlg::RaiseHr)
ON_COMMAND(9002, &FailingCommandsDlg::RaiseStd)
ON_COMMAND(9003, &FailingCommandsDlg::Runs)
END_MESSAGE_MAP()

TEST(VelmoDlgGuard, AFailingHandlerLeavesOneErrorLineAndTheNextCommandRuns)
{
    apptest::UserFolders user("vg");
    apptest::LogStop logStop;
    FailingCommandsDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    ASSERT_TRUE(log_tests::StartTestLog());
    for (UINT id : {9001u, 9002u, 9003u})
        EXPECT_EQ(dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0), id == 9003 ? 0 : TRUE) << id;
    EXPECT_EQ(dlg.ran, 3);
    EXPECT_TRUE(::IsWindow(dlg.GetSafeHwnd()));
    dlg.DestroyWindow();
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    std::vector<std::string> errors;
    for (const log_tests::LogRecord& r : log.records)
        if (r.file == u"VelmoDlg" && r.level == LOG_ERROR)
            errors.push_back(win::Utf16ToUtf8(r.text));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0], "OnUnhandledGuiErr") << "the error's own description";
    EXPECT_FALSE(errors[0].empty());
    EXPECT_FALSE(errors[1].empty());
}

} // namespace

} // namespace velmo_dlg_commands_test
