#include "model/AppHelpers.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <set>

using namespace model_tests;
using i18n::LanguageInfo;
using i18n::Locale;

TEST(LanguageTable, RowsAndTheOfferedList)
{
    size_t count = 0;
    const LanguageInfo* rows = i18n::GetLanguageTable(&count);
    ASSERT_EQ(count, 226u);
    std::set<int> numbers;
    for (size_t i = 0; i < count; ++i)
        numbers.insert(rows[i].number);
    EXPECT_EQ(numbers.size(), 226u);
    EXPECT_FALSE(numbers.count(143) || numbers.count(187) || numbers.count(0) || numbers.count(1));
    EXPECT_EQ(rows[0].number, 3);
    EXPECT_EQ(rows[53].number, 56);
    EXPECT_EQ(rows[54].number, 2) << "English in its alphabetical place";
    EXPECT_EQ(rows[55].number, 57);

    struct Case {
        const char16_t* code;
        int number; // 0: none
    } codes[] = {{u"ZH_tw", 44}, {u"zh_TW", 44}, {u"zh_tw", 44}, {u"ms_MY", 129}, {u"sr_yu", 162}, {u"az", 29},
                 {u"", 119},     {u"en_us", 2},  {u"de", 0},     {u"xx_XX", 0}};
    for (const Case& c : codes) {
        const LanguageInfo* row = i18n::FindLanguageByCode(c.code);
        EXPECT_EQ(row ? row->number : 0, c.number) << win::Utf16ToUtf8(c.code);
    }

    ASSERT_EQ(i18n::GetSelectableLanguageCount(), 142);
    std::set<int> offered;
    for (int i = 0; i < 142; ++i) {
        ASSERT_TRUE(i18n::GetSelectableLanguage(i)) << i;
        offered.insert(i18n::GetSelectableLanguage(i)->number);
    }
    EXPECT_EQ(offered.size(), 141u) << "English twice";
    EXPECT_EQ(i18n::GetSelectableLanguage(0)->number, 2);
    EXPECT_EQ(i18n::GetSelectableLanguage(29)->number, 2);
    EXPECT_EQ(i18n::GetSelectableLanguage(141)->number, 229);
    EXPECT_FALSE(i18n::GetSelectableLanguage(142));
    EXPECT_FALSE(i18n::GetSelectableLanguage(-1));

    EXPECT_EQ(i18n::GetLanguageNameByNumber(86), u"German");
    EXPECT_EQ(i18n::GetLanguageNameByNumber(143), u"");
    EXPECT_EQ(i18n::GetLanguageNameByNumber(1), u"");
    EXPECT_FALSE(i18n::GetLanguageInfo(187));
    EXPECT_EQ(i18n::FindLanguageByLangId(0x0407)->number, 86);
    EXPECT_EQ(i18n::FindLanguageByLangId(0x0804)->number, 45);
    EXPECT_FALSE(i18n::FindLanguageByLangId(0x0C0A));
    EXPECT_FALSE(i18n::FindLanguageByLangId(0)) << "rows without a Windows language are not matched";
}

class LocaleSwitch : public CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        fs::create_directories(m_dir + "/Languages");
    }
    void TearDown() override
    {
        i18n::SetSystemDefaultLangIdForTesting(0);
        CatalogFixture::TearDown();
    }
    std::unique_ptr<Locale> MakeLocale() { return std::make_unique<Locale>(win::Utf8ToUtf16(m_dir + "/velmo.bin")); }
    void Catalogue(const char* language) { MakeMo(language, "velmo", "msgid \"Call\"\nmsgstr \"Call " + std::string(language) + "\"\n"); }
};

TEST_F(LocaleSwitch, StartsInEnglishAndSwitchesByNumber)
{
    Catalogue("en_US");
    Catalogue("de_DE");
    auto locale = MakeLocale();
    EXPECT_EQ(locale->GetBaseFolder(), win::Utf8ToUtf16(m_dir + "/Languages"));
    ASSERT_TRUE(locale->FindCatalog(u"velmo")) << "the program's base name is the default domain";
    EXPECT_EQ(locale->GetLanguageNumber(), 1) << "the first switch finds no catalogue yet";
    EXPECT_EQ(locale->GetLanguageCode(false), u"en_US");

    EXPECT_TRUE(locale->SetLanguage(2));
    EXPECT_EQ(locale->GetLanguageNumber(), 2);
    EXPECT_EQ(locale->GetLanguageCode(false), u"en_US");
    EXPECT_EQ(locale->GetLanguageCode(true), u"en");
    EXPECT_EQ(locale->GetLanguageName(), u"English");
    EXPECT_EQ(locale->GetThreadLocale(), 0x0409u);
    EXPECT_TRUE(locale->SwitchLanguage(2)) << "the current number: nothing to do";

    EXPECT_FALSE(locale->SetLanguage(1));
    EXPECT_FALSE(locale->SetLanguage(143));
    EXPECT_EQ(locale->GetLanguageNumber(), 2) << "refused numbers change nothing";
    EXPECT_EQ(locale->GetLanguageCode(false), u"en_US");

    EXPECT_TRUE(locale->SwitchLanguage(86));
    EXPECT_EQ(locale->GetLanguageNumber(), 86);
    EXPECT_EQ(locale->Translate(u"Call", u"Call", -1), u"Call de_DE");
    EXPECT_EQ(locale->GetLanguage(), u"de_DE") << "the whole code";

    // Abkhazian has no Windows language: the thread locale stays, the run-time locale is "C".
    EXPECT_FALSE(locale->SetLanguage(3));
    EXPECT_EQ(locale->GetThreadLocale(), 0x0407u);
    EXPECT_EQ(locale->GetRuntimeLocale(), "C");
    EXPECT_EQ(locale->GetLanguageCode(true), u"ab");
    EXPECT_EQ(locale->GetLanguageName(), u"Abkhazian");
    EXPECT_EQ(locale->GetLanguageNumber(), 1);
}

TEST_F(LocaleSwitch, SystemLanguageFromTheDefaultLanguageId)
{
    Catalogue("en_US");
    Catalogue("de_DE");
    auto locale = MakeLocale();
    i18n::SetSystemDefaultLangIdForTesting(0x0407);
    EXPECT_EQ(Locale::GetSystemLanguage(), 86);
    EXPECT_EQ(i18n::GetLanguageInfo(0)->number, 86);
    EXPECT_TRUE(locale->SetLanguage(0));
    EXPECT_EQ(locale->GetLanguageNumber(), 86);
    EXPECT_EQ(locale->GetLanguageCode(false), u"de_DE");

    i18n::SetSystemDefaultLangIdForTesting(0x0C0A); // Spanish, a sub-language no row has
    EXPECT_EQ(Locale::GetSystemLanguage(), 1);
    EXPECT_FALSE(locale->SetLanguage(0));
    EXPECT_EQ(locale->GetLanguageNumber(), 86) << "nothing changed";

    // Without a forced id: the row of the user's locale name, by its full code, else its two letters.
    i18n::SetSystemDefaultLangIdForTesting(0);
    testsupport::EnvGuard env;
    env.Unset("LC_ALL");
    env.Unset("LC_MESSAGES");
    struct Case {
        const char* lang;
        int number;
    } cases[] = {{"de_AT.UTF-8", 87}, {"fr_CA@euro", 79}, {"pt", 150}, {"ru_BY.UTF-8", 156}, {"C", 1}, {"eo", 1}};
    for (const Case& c : cases) {
        env.Set("LANG", c.lang);
        EXPECT_EQ(Locale::GetSystemLanguage(), c.number) << c.lang;
    }
    env.Set("LC_MESSAGES", "sv_SE.UTF-8");
    EXPECT_EQ(Locale::GetSystemLanguage(), 198);
}

TEST_F(LocaleSwitch, RunTimeLocaleFollowsTheLanguageAndNumbersKeepTheirPoint)
{
    // A German run-time locale made with localedef in a private LOCPATH.
    const std::string locales = m_dir + "/locales";
    fs::create_directories(locales);
    const auto made = testsupport::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    ASSERT_TRUE(made.status == 0 || made.status == 1) << made.err; // 1: warnings only
    testsupport::EnvGuard env;
    env.Set("LOCPATH", locales);
    Catalogue("en_US");
    Catalogue("de_DE");
    auto locale = MakeLocale();
    EXPECT_TRUE(locale->SetLanguage(86));
    EXPECT_EQ(locale->GetRuntimeLocale(), "de_DE.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "de_DE.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");

    // No run-time locale for French here: the run-time locale ends as "C" and the switch still completes.
    Catalogue("fr_FR");
    EXPECT_TRUE(locale->SetLanguage(77));
    EXPECT_EQ(locale->GetRuntimeLocale(), "C");
    EXPECT_EQ(locale->GetLanguageNumber(), 77);
    EXPECT_EQ(locale->Translate(u"Call", u"Call", -1), u"Call fr_FR");
}

TEST(LocaleScripts, RightToLeftAndCJKFollowTheCurrentLanguage)
{
    Locale& locale = Locale::Get();
    const std::string saved = win::GetCrtLocale();
    size_t count = 0;
    const LanguageInfo* rows = i18n::GetLanguageTable(&count);
    for (size_t i = 0; i < count; ++i) {
        const std::u16string code = rows[i].code;
        if (code.empty())
            continue;
        locale.SetLanguage(rows[i].number);
        const std::u16string two = code.substr(0, 2);
        EXPECT_EQ(i18n::IsRightToLeft(), two == u"ar" || two == u"he") << rows[i].number;
        EXPECT_EQ(i18n::IsCJKLanguage(), two == u"ja" || two == u"ko" || two == u"zh") << rows[i].number;
    }
    locale.SetLanguage(97);
    EXPECT_TRUE(i18n::IsRightToLeft()) << "Hebrew";
    locale.SetLanguage(74);
    EXPECT_FALSE(i18n::IsRightToLeft()) << "Farsi";
    locale.SetLanguage(215);
    EXPECT_FALSE(i18n::IsRightToLeft()) << "Urdu";
    locale.SetLanguage(2);
    EXPECT_EQ(i18n::MsgCatalog::GetLanguage(), u"en");
    win::SetCrtLocale(saved);
}

class StoredLanguage : public HomeFixture {};

TEST_F(StoredLanguage, StartUpNumberFromTheSettings)
{
    EXPECT_EQ(Locale::ReadStoredLanguage(), 2) << "absent";
    CRegSettings key;
    ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
    for (auto [stored, number] : {std::pair{1u, 2}, std::pair{86u, 86}, std::pair{0u, 0}}) {
        ASSERT_TRUE(key.WriteDword(u"Language", stored));
        EXPECT_EQ(Locale::ReadStoredLanguage(), number) << stored;
    }
}

class TranslatedDates : public CatalogFixture {};

TEST_F(TranslatedDates, FormatDateTimeTakesTheCataloguesFormatAndNames)
{
    MakeMo("de_DE", "Velmo", PoHeader("nplurals=2; plural=n != 1;") +
                                 "msgid \"D M d , Y h : i A\"\nmsgstr \"D d + . M Y H : i\"\n\n"
                                 "msgid \"Mon\"\nmsgstr \"Mo\"\n\nmsgid \"Jan\"\nmsgstr \"Jan.\"\n\n"
                                 "msgid \"January\"\nmsgstr \"Januar\"\n");
    Locale& locale = Locale::Get();
    const std::u16string savedBase = locale.GetBaseFolder();
    locale.SetBaseFolder(Base());
    locale.SetLanguage(86);
    locale.AddCatalog(u"Velmo");
    std::tm t{};
    t.tm_year = 2013 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 7;
    t.tm_wday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    EXPECT_EQ(FormatDateTime(t, false, false), u"Mo 07 . Jan. 2013\n14:05");
    EXPECT_EQ(FormatDateTime(t, true, true), u"07 Jan. 13");
    EXPECT_EQ(FormatLongDate(t), u"Januar 7, 2013");
    locale.ClearCatalogs();
    locale.SetBaseFolder(savedBase);
    locale.SetLanguage(2);
    EXPECT_EQ(FormatDateTime(t, false, false), u"Mon Jan 07, 2013\n02:05 PM");
}
