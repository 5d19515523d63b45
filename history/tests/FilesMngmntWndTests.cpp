// The received files window over a real file-transfer history in a home of its own: downloading,
// removing, the contact menu of the senders, the folder line and opening the received-files folder.
#include "history/FilesMngmntDlg.h"
#include "history/tests/HistoryWindowEnv.h"

#include "model/AppHelpers.h"
#include "model/FilesMgr.h"
#include "platform/win/Text.h"
#include "testing/OpenerPipe.h"
#include "testing/RunTool.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

using namespace win::ui;
using hist::CFilesMgrEntry;

namespace {

namespace fs = std::filesystem;

class FilesWindowTest : public history_tests::HistoryWindowTest<CFilesMngmntDlg> {
protected:
    // An offer from `sender` (the service's XML), received at `time`.
    CFilesMgrEntry* Offer(const std::u16string& sender, ULONGLONG time, const std::u16string& names)
    {
        std::u16string files;
        for (size_t start = 0; start <= names.size();) {
            size_t end = names.find(u',', start);
            if (end == std::u16string::npos)
                end = names.size();
            files += u"<f size_bytes='10' name='" + names.substr(start, end - start) + u"' wid='w'/>";
            start = end + 1;
        }
        const std::u16string xml = u"<offer tm='" + win::Utf8ToUtf16(std::to_string(time)) +
                                   u"' size_bytes='10' subj='s' ujid='" + sender + u"'>" + files + u"</offer>";
        CFilesMgrEntry* offer = nullptr;
        EXPECT_TRUE(hist::GetFilesMgr()->AddNew(xml, sender, &offer)) << win::Utf16ToUtf8(xml);
        return offer;
    }
    std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            out.push_back(CFilesMngmntListCtrl::FileNames(*window->GetList().GetEntry(i), u","));
        return out;
    }
};

TEST_F(FilesWindowTest, DownloadOpensOneReceivingWindowPerSelectedOfferAndWaitsForTheSelection)
{
    CFilesMgrEntry* a = Offer(u"bob@velmo.com", 133000000000000000, u"a.jpg");
    CFilesMgrEntry* b = Offer(u"carol@velmo.com", 133000000100000000, u"b.jpg,c.jpg");
    Open();
    EXPECT_EQ(window->GetSelector().GetRowText(0), u"Files (2)");
    EXPECT_EQ(window->GetListTitle().GetWindowText(), u"Files to download:");
    ASSERT_EQ(Names(), (std::vector<std::u16string>{u"b.jpg,c.jpg", u"a.jpg"})) << "newest first";
    SelectRows({0, 1});
    ASSERT_TRUE(Enabled(HistoryFrame::IDC_ACTION)) << "Download works on several rows";
    window->OnBtnAction();
    ASSERT_EQ(host.shown.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(host.shown[i].module, 15);
    EXPECT_EQ(host.shown[0].text, b->m_sId);
    EXPECT_EQ(host.shown[1].text, a->m_sId);
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_ACTION));

    // While an offer's window has it, neither Download nor Remove.
    a->SetInUse(true);
    SelectRows({1});
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_ACTION));
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_REMOVE));
    SelectRows({0, 1});
    EXPECT_FALSE(Enabled(HistoryFrame::IDC_REMOVE));
    a->SetInUse(false);
}

TEST_F(FilesWindowTest, RemoveClosesTheOffersReceivingWindowFirstAndKeepsTheFiles)
{
    CFilesMgrEntry* a = Offer(u"bob@velmo.com", 133000000000000000, u"a.jpg");
    const fs::path folder = win::Utf16ToUtf8(GetReceivedFilesFolder(true));
    std::ofstream(folder / "a.jpg") << "jpeg";
    Open();
    std::vector<int> countsWhenClosed;
    host.onCloseOfferWindow = [&](CFilesMgrEntry*) { countsWhenClosed.push_back(hist::GetFilesMgr()->GetCount()); };
    SelectRows({0});
    boxes.boxAnswer = IDYES;
    window->OnBtnRemove();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Download files");
    EXPECT_EQ(boxes.boxes[0].text, u"Are you sure want to delete the selected item?");
    EXPECT_EQ(host.offerWindowsClosed, std::vector<CFilesMgrEntry*>{a});
    EXPECT_EQ(countsWhenClosed, std::vector<int>{1}) << "closed while the offer was still stored";
    EXPECT_EQ(hist::GetFilesMgr()->GetCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->GetList().GetItemCount(), 0);
    EXPECT_TRUE(window->GetNoItemsLabel().isVisible());
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
}

TEST_F(FilesWindowTest, AnOfferWithoutSenderHasNoMenuAndSortsFirstByName)
{
    Offer(u"bob@velmo.com", 133000000000000000, u"a.jpg");
    Offer(u"carol@velmo.com", 133000000100000000, u"b.jpg");
    hist::DynObjPtr<CFilesMgrEntry> anonymous = CFilesMgrEntry::Create();
    anonymous->m_sId = u"anonymous";
    anonymous->m_ftTime = 133000000200000000;
    anonymous->m_Files.push_back({1, u"x.bin", u"w"});
    hist::GetFilesMgr()->AddEntry(anonymous.Get(), true);
    Open();
    ASSERT_EQ(Names(), (std::vector<std::u16string>{u"x.bin", u"b.jpg", u"a.jpg"}));

    struct Case {
        std::initializer_list<int> rows;
        int menu;
    };
    for (const Case& c : {Case{{0}, 0}, Case{{0, 1}, 0}, Case{{1}, 2104}, Case{{1, 2}, 2105}}) {
        host.popups.clear();
        SelectRows(c.rows);
        window->OnItemRightClick();
        EXPECT_EQ(host.popups.empty() ? 0 : static_cast<int>(host.popups[0].menuId), c.menu) << *c.rows.begin();
    }
    EXPECT_EQ(window->GetList().GetToolTipText(0, 1), u"");

    window->GetList().SortByColumn(1, false);
    EXPECT_EQ(Names().front(), u"x.bin") << "no sender comes before every name";
    EXPECT_EQ(Names().back(), u"b.jpg");
}

TEST_F(FilesWindowTest, TheFolderLineWrapsFromItsWrapWidthOn)
{
    struct Case {
        LONG width;
        bool wrapped;
        RECT rect;
    };
    const Case cases[] = {
        {315, false, RECT{173, 379, 173 + 315, 379 + 13}},
        {316, true, RECT{173, 374, 488, 404}},
        {400, true, RECT{173, 374, 488, 404}},
    };
    for (const Case& c : cases) {
        bool wrapped = false;
        const RECT r = CFilesMngmntDlg::FolderLineRect(0, 0, SIZE{c.width, 13}, &wrapped);
        EXPECT_EQ(wrapped, c.wrapped) << c.width;
        EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom), std::tie(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom))
            << c.width;
    }
}

TEST_F(FilesWindowTest, OpenFolderMakesTheFolderAndOpensItWithTheFolderProgram)
{
    const fs::path root = fs::path(m_dir);
    fs::create_directories(root / "apps" / "applications");
    m_env.Set("XDG_DATA_DIRS", (root / "apps").string());
    m_env.Unset("XDG_CURRENT_DESKTOP");
    testsupport::OpenerPipe opened((root / "opened").string());
    const fs::path program = root / "folder-viewer";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.Path() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(fs::path(m_home) / ".local/share/applications");
    std::ofstream(fs::path(m_home) / ".local/share/applications/folders.desktop")
        << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << program.string()
        << " %f\nMimeType=inode/directory;\n";
    ASSERT_EQ(testsupport::RunTool({"xdg-mime", "default", "folders.desktop", "inode/directory"}).status, 0);
    const std::string folder = win::Utf16ToUtf8(GetReceivedFilesFolder(false));
    fs::remove_all(folder);
    Open();
    window->SendMessage(WM_COMMAND, CFilesMngmntDlg::IDC_OPEN_FOLDER, 0);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::path(opened.Next()), fs::path(folder));
}

TEST_F(FilesWindowTest, ClosingClearsTheNewMarksAndTellsTheMainWindow)
{
    Offer(u"bob@velmo.com", 133000000000000000, u"a.jpg,b.jpg");
    ASSERT_EQ(hist::GetFilesMgr()->GetNewCount(), 2);
    Open();
    window->DestroyWindow();
    EXPECT_EQ(hist::GetFilesMgr()->GetNewCount(), 0);
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, 14);
}

} // namespace

namespace {

TEST_F(FilesWindowTest, TheInformationBoxStandsBelowTheShorterList)
{
    Open();
    const RECT w = window->GetBodyInWindow();
    EXPECT_EQ(window->grab().toImage().pixelColor(w.left + 600, w.top + 350),
              history_tests::FromColorRef(CFilesMngmntDlg::kInfoBack));
    EXPECT_EQ(window->GetList().height(), CFilesMngmntDlg::kListHeight);
}

TEST_F(FilesWindowTest, TheSelectAllTextIsReadableOnTheLightBody)
{
    Offer(u"bob@velmo.com", 133000000000000000ULL, u"a.txt");
    Open();
    CCheckBoxMulti& box = window->GetSelectAll();
    ASSERT_TRUE(box.isVisible());
    const QImage shown = box.grab().toImage();
    // The text stands right of the picture.
    const RECT text{24, 0, box.width(), box.height()};
    EXPECT_GT(history_tests::InkIn(shown, text).dark, 20);
}

} // namespace
