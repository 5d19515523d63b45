#include "model/ChatDlg.h"
#include "model/FolderDialogEx.h"
#include "model/FormatFileSize.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "model/tests/ModelTestSupport.h"
#include "testing/ScriptedChatDlg.h"

#include <gtest/gtest.h>

using namespace model_tests;

TEST(FormatFileSize, UnitsAndDecimals)
{
    struct Case {
        ULONGLONG size;
        const char16_t* text;
    } cases[] = {
        {0, u"0 B"},
        {1023, u"1023 B"},
        {1024, u"1 KB"},
        {1535, u"1 KB"},
        {1536, u"2 KB"},
        {1024 * 1024 - 1, u"1024 KB"},
        {1024 * 1024, u"1.0 MB"},
        {1024 * 1024 * 3 / 2, u"1.5 MB"},
        {1024ull * 1024 * 1024 - 1, u"1023.9 MB"},
        {1024ull * 1024 * 1024, u"1.0 GB"},
        {5ull * 1024 * 1024 * 1024 + 1024ull * 1024 * 1024 / 4, u"5.2 GB"},
        {10000ull * 1024 * 1024 * 1024, u"10000.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
}

// The units come from the catalogue: the number, one space, the translated unit.
class FormatFileSizeCatalog : public CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        MakeMo("en_US", "velmo",
               PoHeader("nplurals=2; plural=n != 1;") +
                   "msgid \"B\"\nmsgstr \"bytes\"\n\nmsgid \"KB\"\nmsgstr \"kB\"\n\n"
                   "msgid \"MB\"\nmsgstr \"MiB\"\n\nmsgid \"GB\"\nmsgstr \"GiB\"\n");
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(Base());
        i18n::Locale::Get().AddCatalog(u"velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(2));
    }
    void TearDown() override
    {
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    std::u16string m_savedBase;
};

TEST_F(FormatFileSizeCatalog, UnitsAreTranslatedAfterOneSpace)
{
    EXPECT_EQ(FormatFileSize(1023), u"1023 bytes");
    EXPECT_EQ(FormatFileSize(1536), u"2 kB");
    EXPECT_EQ(FormatFileSize(1572864), u"1.5 MiB");
    EXPECT_EQ(FormatFileSize(1073741824), u"1.0 GiB");
}

class MsgCatalogFolder : public HomeFixture {};

TEST_F(MsgCatalogFolder, EnglishAnswersItselfAndLanguagesAreTheCatalogueFolders)
{
    EXPECT_EQ(i18n::MsgCatalog::GetText(u"Queued"), u"Queued");
    EXPECT_EQ(i18n::Locale::Translate(u"Error occurred"), u"Error occurred");
    EXPECT_EQ(i18n::MsgCatalog::GetCatalogFolder(), win::Utf8ToUtf16(m_bin + "/Languages"));
    EXPECT_TRUE(i18n::MsgCatalog::GetLanguages().empty());
    for (const char* code : {"fr", "de", "pt_BR"})
        fs::create_directories(m_bin + "/Languages/" + code);
    WriteFile(m_bin + "/Languages/readme.txt", "not a language");
    EXPECT_EQ(i18n::MsgCatalog::GetLanguages(), (std::vector<std::u16string>{u"de", u"fr", u"pt_BR"}));
}

TEST(CFolderDialogEx, AnswersWhatThePickerChose)
{
    struct Picker : IFolderPicker {
        bool PickFolder(void*, const std::u16string& title, const std::u16string& initial, std::u16string& chosen) override
        {
            seen = title + u"|" + initial;
            chosen = answer;
            return !answer.empty();
        }
        std::u16string answer, seen;
    } picker;
    CFolderDialogEx none(nullptr, u"Pick", u"/start");
    EXPECT_EQ(none.DoModal(), CFolderDialogEx::kIdCancel) << "no picker registered";
    SetFolderPicker(&picker);
    CFolderDialogEx cancelled(nullptr, u"Pick", u"/start");
    EXPECT_EQ(cancelled.DoModal(), CFolderDialogEx::kIdCancel);
    EXPECT_EQ(cancelled.GetFolderPath(), u"") << "a cancelled choice answers no folder";
    picker.answer = u"/home/me/Videos";
    CFolderDialogEx dlg(nullptr, u"Pick", u"/start");
    EXPECT_EQ(dlg.DoModal(), CFolderDialogEx::kIdOk);
    EXPECT_EQ(dlg.GetFolderPath(), u"/home/me/Videos");
    EXPECT_EQ(picker.seen, u"Pick|/start");
    SetFolderPicker(nullptr);
}

TEST(CFolderDialogEx, AChosenLinkAnswersItsTargetAndTheCurrentFolderStays)
{
    char tmpl[] = "/tmp/velmo-folderpick-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    fs::create_directory(dir + "/Recordings");
    fs::create_symlink("Recordings", dir + "/to-recordings");
    struct Picker : IFolderPicker {
        bool PickFolder(void*, const std::u16string&, const std::u16string&, std::u16string& chosen) override
        {
            chosen = answer;
            return true;
        }
        std::u16string answer;
    } picker;
    const fs::path before = fs::current_path();
    SetFolderPicker(&picker);
    picker.answer = win::Utf8ToUtf16(dir + "/to-recordings");
    CFolderDialogEx link(nullptr, u"Pick", win::Utf8ToUtf16(dir));
    EXPECT_EQ(link.DoModal(), CFolderDialogEx::kIdOk);
    EXPECT_EQ(link.GetFolderPath(), win::Utf8ToUtf16(dir + "/Recordings"));
    picker.answer = win::Utf8ToUtf16(dir + "/Recordings");
    CFolderDialogEx plain(nullptr, u"Pick", u"");
    EXPECT_EQ(plain.DoModal(), CFolderDialogEx::kIdOk);
    EXPECT_EQ(plain.GetFolderPath(), picker.answer);
    SetFolderPicker(nullptr);
    EXPECT_EQ(fs::current_path(), before);
    fs::remove_all(dir);
}

TEST(CChatDlg, ScriptedWindowRecordsWhatTheChatRecordAsks)
{
    testing_chat::ScriptedChatDlg dlg;
    CChatDlg& chat = dlg;
    chat.m_mapResource[u"bob"] = u"bob@chat.example/home";
    EXPECT_EQ(chat.GetReplyTarget(u"bob"), u"bob@chat.example/home");
    EXPECT_EQ(chat.GetReplyTarget(u"carol"), u"");
    chat.SendChatMessage(u"typing", TRUE, nullptr, 0, 0, 0, FALSE, u"");
    EXPECT_FALSE(chat.m_bSelfOffSent);
    chat.SendChatMessage(u"hi", FALSE, nullptr, 0, 0, 42, TRUE, u"bob@chat.example/home");
    EXPECT_TRUE(chat.m_bSelfOffSent);
    ASSERT_EQ(dlg.lines.size(), 2u);
    EXPECT_EQ(dlg.lines[1].deliveryTime, 42u);
    chat.m_bSelfClose = TRUE;
    EXPECT_TRUE(chat.DestroyWindow());
    EXPECT_EQ(dlg.destroyed, 1);
}
