#include "guiutils/FileDialogEx.h"
#include "model/FolderDialogEx.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/FilePicker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace file_dialog_ex_tests {

using model_tests::HomeFixture;
namespace fs = std::filesystem;

namespace {

// Answers what the test sets and records where each pick started.
struct ScriptedPicker final : win::ui::IFilePicker {
    bool PickFiles(const win::ui::FilePickRequest& request, std::vector<std::u16string>& chosen) override
    {
        requests.push_back(request);
        chosen = files;
        return !files.empty();
    }
    bool PickFolder(HWND owner, const std::u16string& title, const std::u16string& initial, std::u16string& chosen) override
    {
        folderOwners.push_back(owner);
        folderStarts.push_back(title + u"|" + initial);
        chosen = folder;
        return !folder.empty();
    }
    std::vector<std::u16string> files;
    std::u16string folder;
    std::vector<win::ui::FilePickRequest> requests;
    std::vector<std::u16string> folderStarts;
    std::vector<HWND> folderOwners;
};

class FileDialogExTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        m_docs = m_dir + "/docs";
        m_env.Set("XDG_DOCUMENTS_DIR", m_docs);
        win::ui::SetFilePicker(&picker);
    }
    void TearDown() override
    {
        win::ui::SetFilePicker(nullptr);
        RegisterDesktopFolderPicker(false);
        HomeFixture::TearDown();
    }
    static std::u16string U(const std::string& s) { return win::Utf8ToUtf16(s); }
    std::string MakeFolder(const std::string& name)
    {
        const std::string path = m_dir + "/" + name;
        fs::create_directories(path);
        return path;
    }
    // The remembered folder as the settings store holds it; nullopt when there is no value.
    std::optional<std::u16string> Remembered(const WCHAR* valueName)
    {
        CRegSettings settings;
        if (!settings.OpenPath(u"Software\\Velmo\\Main\\SelectFiles", false))
            return std::nullopt;
        std::u16string value = settings.ReadStringRaw(valueName);
        if (settings.GetStatus() != 0)
            return std::nullopt;
        return value;
    }

    ScriptedPicker picker;
    std::string m_docs;
};

TEST_F(FileDialogExTest, AMultipleChoiceIsWalkedByNameAndItsFolderRememberedForThePurpose)
{
    const std::string photos = MakeFolder("photos");
    picker.files = {U(photos + "/a.png"), U(photos + "/b c.jpg"), U(photos + "/d.gif")};
    CFileDialogEx dialog(u"Send files", OFN_ALLOWMULTISELECT | OFN_EXPLORER, u"Pictures|*.png;*.jpg|", nullptr,
                         u"SendFiles");
    ASSERT_EQ(dialog.DoModal(), CFileDialogEx::kIdOk);
    EXPECT_EQ(dialog.GetStartFolder(), U(m_docs)) << "nothing remembered: the documents folder";
    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_TRUE(picker.requests[0].multiple);
    EXPECT_EQ(picker.requests[0].title, u"Send files");
    EXPECT_EQ(dialog.NameBuffer().size(), 32769u);

    std::vector<std::u16string> names;
    for (CFileDialogEx::POSITION pos = dialog.GetStartPosition(); pos;)
        names.push_back(dialog.GetNextFileName(pos));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.png", u"b c.jpg", u"d.gif"}));
    EXPECT_EQ(dialog.GetPathNames(), picker.files);
    EXPECT_EQ(Remembered(u"SendFiles"), U(photos));

    // The next dialog of the purpose starts there; another purpose does not.
    picker.files = {U(m_docs + "/one.txt")};
    CFileDialogEx again(u"Send files", OFN_ALLOWMULTISELECT | OFN_EXPLORER, u"", nullptr, u"SendFiles");
    ASSERT_EQ(again.DoModal(), CFileDialogEx::kIdOk);
    EXPECT_EQ(again.GetStartFolder(), U(photos));
    CFileDialogEx::POSITION pos = again.GetStartPosition();
    EXPECT_EQ(again.GetNextFileName(pos), u"one.txt") << "a single choice answers its file name";
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(Remembered(u"SendFiles"), U(m_docs));
    EXPECT_EQ(Remembered(u"Avatar"), std::nullopt);
}

TEST_F(FileDialogExTest, AGoneOrNetworkFolderStartsInTheDocumentsAndACancelAnswersNothing)
{
    const std::string gone = MakeFolder("gone");
    picker.files = {U(gone + "/x.txt")};
    CFileDialogEx first(u"Pick", 0, u"", nullptr, u"Picture");
    ASSERT_EQ(first.DoModal(), CFileDialogEx::kIdOk);
    fs::remove_all(gone);
    picker.files = {u"//fileserver/public/report.pdf"};
    CFileDialogEx second(u"Pick", 0, u"", nullptr, u"Picture");
    ASSERT_EQ(second.DoModal(), CFileDialogEx::kIdOk);
    EXPECT_EQ(second.GetStartFolder(), U(m_docs)) << "the remembered folder is gone";
    EXPECT_EQ(Remembered(u"Picture"), u"") << "a choice on another machine is remembered as none";
    CFileDialogEx third(u"Pick", 0, u"", nullptr, u"Picture");
    picker.files.clear();
    EXPECT_EQ(third.DoModal(), CFileDialogEx::kIdCancel);
    EXPECT_EQ(third.GetStartFolder(), U(m_docs));
    EXPECT_EQ(third.GetStartPosition(), nullptr);

    // Without a value name nothing is stored; a single-choice dialog keeps only the first file.
    picker.files = {U(m_docs + "/a"), U(m_docs + "/b")};
    CFileDialogEx nameless(u"Pick", 0, u"", nullptr, u"");
    ASSERT_EQ(nameless.DoModal(), CFileDialogEx::kIdOk);
    EXPECT_EQ(nameless.GetPathNames(), std::vector<std::u16string>{U(m_docs + "/a")});
    EXPECT_EQ(Remembered(u""), std::nullopt);
}

TEST_F(FileDialogExTest, AChoiceLongerThanTheNameBufferIsRefused)
{
    const std::u16string folder = U(MakeFolder("many"));
    picker.files.clear();
    for (int i = 0; i < 400; ++i)
        picker.files.push_back(folder + u"/" + std::u16string(90, u'n') + win::Utf8ToUtf16(std::to_string(i)));
    CFileDialogEx dialog(u"Pick", OFN_ALLOWMULTISELECT | OFN_EXPLORER, u"", nullptr, u"Many");
    EXPECT_EQ(dialog.DoModal(), CFileDialogEx::kIdCancel);
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
    EXPECT_EQ(Remembered(u"Many"), std::nullopt);
}

TEST_F(FileDialogExTest, TheDesktopFolderPickerServesTheFolderDialog)
{
    const std::string target = MakeFolder("Recordings");
    fs::create_symlink(target, m_dir + "/rec-link");
    picker.folder = U(m_dir + "/rec-link");
    RegisterDesktopFolderPicker(true);
    CFolderDialogEx dialog(nullptr, u"Please select a location:", U(m_docs));
    ASSERT_EQ(dialog.DoModal(), CFolderDialogEx::kIdOk);
    EXPECT_EQ(dialog.GetFolderPath(), U(target));
    EXPECT_EQ(picker.folderStarts, std::vector<std::u16string>{u"Please select a location:|" + U(m_docs)});
    // An owner is its window's handle, as the folder helpers pass their page's.
    win::ui::Window owner;
    ASSERT_NE(owner.GetSafeHwnd(), nullptr);
    CFolderDialogEx owned(owner.GetSafeHwnd(), u"Please select a location:", U(m_docs));
    ASSERT_EQ(owned.DoModal(), CFolderDialogEx::kIdOk);
    EXPECT_EQ(picker.folderOwners, (std::vector<HWND>{nullptr, owner.GetSafeHwnd()}));
    picker.folder.clear();
    CFolderDialogEx cancelled(nullptr, u"Pick", U(m_docs));
    EXPECT_EQ(cancelled.DoModal(), CFolderDialogEx::kIdCancel);
    EXPECT_EQ(cancelled.GetFolderPath(), u"");
}

TEST(FilePickerFilters, PairsBecomeQtNameFilters)
{
    EXPECT_EQ(win::ui::ToNameFilters(u"Pictures|*.png;*.jpg|All files|*.*||"),
              (std::vector<std::u16string>{u"Pictures (*.png *.jpg)", u"All files (*.*)"}));
    EXPECT_TRUE(win::ui::ToNameFilters(u"").empty());
    EXPECT_TRUE(win::ui::ToNameFilters(u"Lonely name").empty());
}

} // namespace

} // namespace file_dialog_ex_tests
