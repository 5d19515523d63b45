#include "guiutils/ListCtrlFiles.h"

#include "SkinTestHelpers.h"
#include "model/FormatFileSize.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace list_ctrl_files_tests {

using namespace win::ui;
using namespace skintest;

namespace fs = std::filesystem;

namespace {

// The dialog under the list: what the list posts to it.
class FilesOwner : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_FILELIST_KEY)
            keys.push_back(wParam);
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> keys;
};

// Real files of chosen sizes in a temporary folder; the catalogues of the summary beside them.
class FilesListTest : public model_tests::CatalogFixture {
protected:
    static constexpr int kRows = 4;
    static constexpr int kNameWidth = 200, kSizeWidth = 76, kIconWidth = 24;
    static constexpr DWORD kBorder = 0x00800000; // WS_BORDER: the list takes it away

    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        owner.resize(400, 300);
        list = std::make_unique<CListCtrlFiles>();
        ASSERT_TRUE(list->Create(kBorder | WS_TABSTOP, RECT{0, 0, kIconWidth + kNameWidth + kSizeWidth, 22 * kRows},
                                 &owner, 1001));
        list->InsertColumn(0, u"", LVCFMT_LEFT, kIconWidth);
        list->InsertColumn(1, u"", LVCFMT_LEFT, kNameWidth);
        list->InsertColumn(2, u"", LVCFMT_LEFT, kSizeWidth);
        list->m_nResizeColumn = 1;
        list->m_nWidthWithScroll = 152;
        list->m_nWidthWithoutScroll = 169;
        owner.show();
        Deliver();
    }
    void TearDown() override
    {
        list.reset();
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    // A file of `size` bytes, made by truncate; answers its path.
    std::u16string Sized(const std::string& name, unsigned long long size)
    {
        const std::string path = m_dir + "/" + name;
        const auto run = testsupport::RunTool({"truncate", "-s", std::to_string(size), path});
        EXPECT_EQ(run.status, 0) << run.err;
        return win::Utf8ToUtf16(path);
    }
    QImage Shot() { return list->grab().toImage(); }
    static QRgb Rgb24(const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; }
    static QRgb Ref(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF) & 0xFFFFFF; }
    // Whether a pixel of the area is near white (text).
    static bool HasText(const QImage& shot, const QRect& area)
    {
        return AnyNear(shot, area, QColor(255, 255, 255), 60);
    }

    GuiLoopScope loop;
    FilesOwner owner;
    std::unique_ptr<CListCtrlFiles> list;
    std::u16string m_savedBase;
};

TEST_F(FilesListTest, APathIsListedOnceAndTheTotalFollowsEveryRecord)
{
    // Owner-drawn report rows without header or border, several selectable.
    EXPECT_EQ(list->GetStyle() & (0xFFFF | kBorder), LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER);
    EXPECT_EQ(list->GetItemHeight(), CListCtrlFiles::kItemHeight);
    const std::u16string a = Sized("a.bin", 1536), b = Sized("b.pdf", 1048576);
    EXPECT_EQ(list->AddFile(u"", a), 0);
    EXPECT_EQ(list->AddFile(u"Report", b), 1);
    EXPECT_EQ(list->GetTotalSize(), 1536u + 1048576u);
    EXPECT_EQ(list->GetRecord(1)->m_strName, u"Report");
    EXPECT_EQ(list->GetSummaryText(), u"2 files 1.0 MB");

    // The same path again: one row, described anew; the total moves by the difference alone.
    Sized("a.bin", 4096);
    EXPECT_EQ(list->AddFile(u"Again", a), 0);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetRecord(0)->m_strName, u"Again");
    EXPECT_EQ(list->GetRecord(0)->m_nSize, 4096u);
    EXPECT_EQ(list->GetTotalSize(), 4096u + 1048576u);
    const CFileInfo* record = nullptr;
    ASSERT_TRUE(list->Lookup(a, &record));
    EXPECT_EQ(record, list->GetRecord(0));
    EXPECT_FALSE(list->Contains(win::Utf8ToUtf16(m_dir + "/none")));

    list->RemoveRow(0);
    EXPECT_FALSE(list->Contains(a));
    EXPECT_EQ(list->GetTotalSize(), 1048576u);
    EXPECT_EQ(list->GetSummaryText(), u"1 file 1.0 MB");
    list->RemoveRow(5); // no such row
    EXPECT_EQ(list->GetItemCount(), 1);

    // Rows removed behind the list's back still take their records with them.
    list->AddFile(u"", a);
    list->DeleteAllItems();
    EXPECT_EQ(list->GetTotalSize(), 0u);
    EXPECT_FALSE(list->Contains(b));
    EXPECT_EQ(list->GetSummaryText(), u"0 files 0 B");
}

TEST_F(FilesListTest, SelectAllAndRemoveSelectedKeepTheRestInOrder)
{
    std::vector<std::u16string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(Sized("f" + std::to_string(i), 1000 + i));
    for (const auto& p : paths)
        list->AddFile(u"", p);
    list->RemoveSelected(); // nothing selected: nothing goes
    EXPECT_EQ(list->GetItemCount(), 5);
    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    list->RemoveSelected();
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetRecord(0)->m_strPath, paths[0]);
    EXPECT_EQ(list->GetRecord(1)->m_strPath, paths[2]);
    EXPECT_EQ(list->GetRecord(2)->m_strPath, paths[4]);
    EXPECT_EQ(list->GetTotalSize(), 1000u + 1002u + 1004u);
    EXPECT_TRUE(list->IsRedrawOn());
    list->SelectAll();
    EXPECT_EQ(list->GetSelectedCount(), 3u);
    list->RemoveSelected();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetTotalSize(), 0u);
}

TEST_F(FilesListTest, TheResizeColumnFollowsTheVerticalBar)
{
    std::vector<std::u16string> paths;
    for (int i = 0; i < kRows + 2; ++i)
        paths.push_back(Sized("r" + std::to_string(i), 10));
    for (int i = 0; i < kRows; ++i)
        list->AddFile(u"", paths[i]);
    EXPECT_FALSE(list->GetStyle() & WS_VSCROLL); // a full page, no bar
    EXPECT_EQ(list->GetColumnWidth(1), kNameWidth);
    list->AddFile(u"", paths[kRows]);
    EXPECT_TRUE(list->GetStyle() & WS_VSCROLL);
    EXPECT_EQ(list->GetColumnWidth(1), 152);
    list->AddFile(u"", paths[kRows + 1]);
    list->m_nWidthWithScroll = 140; // no change of the bar: the width stays
    list->RemoveRow(0);
    EXPECT_EQ(list->GetColumnWidth(1), 152);
    list->RemoveRow(0);
    EXPECT_FALSE(list->GetStyle() & WS_VSCROLL);
    EXPECT_EQ(list->GetColumnWidth(1), 169);
    // Removing the selection takes the bar away too.
    list->AddFile(u"", paths[0]);
    EXPECT_EQ(list->GetColumnWidth(1), 140);
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list->RemoveSelected();
    EXPECT_EQ(list->GetColumnWidth(1), 169);
}

TEST_F(FilesListTest, RowsShowFillHoverSelectionPictureNameAndSize)
{
    const std::u16string a = Sized("report.pdf", 1536), b = Sized("notes.txt", 10);
    list->AddFile(u"", a);
    list->AddFile(u"", b);
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    Move(list.get(), QPoint(150, 22 + 11));
    EXPECT_EQ(list->GetHoverRow(), 1);
    QImage shot = Shot();
    // The background around the rows and below them.
    EXPECT_EQ(Rgb24(shot, 1, 10), Ref(0x333333));
    EXPECT_EQ(Rgb24(shot, 150, 22 * 3), Ref(0x333333));
    // The selected row: its fill inside the outline, the inner row fill between outline and border
    // (the picture, drawn from x 3, covers the outline's left edge).
    EXPECT_EQ(Rgb24(shot, 297, 10), Ref(0x484848));
    EXPECT_EQ(Rgb24(shot, 100, 2), Ref(0x999999));
    EXPECT_EQ(Rgb24(shot, 296, 10), Ref(0x999999));
    EXPECT_EQ(Rgb24(shot, 290, 5), Ref(0x616161));
    // The hovered row: the hover fill with an outline of its own colour.
    EXPECT_EQ(Rgb24(shot, 296, 22 + 10), Ref(0x616161));
    EXPECT_EQ(Rgb24(shot, 290, 22 + 5), Ref(0x616161));
    EXPECT_EQ(Rgb24(shot, 297, 22 + 10), Ref(0x484848));
    // The kind picture at the first column, the name in the second, the size in the third.
    // Drawn from x 3 (the border band) and y 3; the outline runs at x 4.
    const QRect icon(5, 3, 14, 16);
    bool pictured = false;
    for (int y = icon.top(); y <= icon.bottom() && !pictured; ++y)
        for (int x = icon.left(); x <= icon.right() && !pictured; ++x)
            pictured = Rgb24(shot, x, y) != Ref(0x616161);
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(HasText(shot, QRect(kIconWidth + 8, 2, 60, 18)));
    EXPECT_TRUE(HasText(shot, QRect(kIconWidth + kNameWidth, 2, 40, 18)));

    // Leaving the list takes the hover away.
    Move(list.get(), QPoint(350, 200));
    EXPECT_EQ(list->GetHoverRow(), -1);
    shot = Shot();
    EXPECT_EQ(Rgb24(shot, 290, 22 + 5), Ref(0x484848));

    // Compact: neither picture nor size.
    list->m_bCompact = true;
    list->Invalidate();
    shot = Shot();
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            ASSERT_EQ(Rgb24(shot, x, y), Ref(0x616161)) << x << "," << y;
    EXPECT_TRUE(HasText(shot, QRect(kIconWidth + 8, 2, 60, 18)));
    EXPECT_FALSE(HasText(shot, QRect(kIconWidth + kNameWidth, 2, kSizeWidth - 6, 18)));
}

TEST_F(FilesListTest, TheTipShowsThePathAndTheSizeOfTheRowUnderThePointer)
{
    const std::u16string a = Sized("report.pdf", 1536), b = Sized("notes.txt", 10);
    list->AddFile(u"", a);
    list->AddFile(u"", b);
    RECT rect{};
    int column = -1;
    EXPECT_EQ(list->RowFromPoint(POINT{50, 30}, &rect, &column), 1);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(rect.top, 22);
    EXPECT_EQ(list->OnToolHitTest(POINT{50, 30}, nullptr), (1 << 10 | 0) + 1);
    EXPECT_EQ(list->OnToolHitTest(POINT{50, 22 * 3}, nullptr), -1);

    Move(list.get(), QPoint(50, 10));
    EXPECT_TRUE(list->GetToolTip().IsShown());
    EXPECT_EQ(list->GetToolTip().ShownText(), a + u" (2 KB)");
    Move(list.get(), QPoint(50, 30));
    EXPECT_EQ(list->GetToolTip().ShownText(), b + u" (10 B)");
    Move(list.get(), QPoint(50, 22 * 3));
    EXPECT_FALSE(list->GetToolTip().IsShown());
    list->m_bCompact = true;
    Move(list.get(), QPoint(50, 10));
    EXPECT_EQ(list->GetToolTip().ShownText(), a);
    // A path longer than the tip's buffer is cut to it.
    const std::string folder(200, 'd'), name(200, 'n');
    fs::create_directory(m_dir + "/" + folder);
    list->AddFile(u"", Sized(folder + "/" + name, 1));
    EXPECT_EQ(list->GetToolTipText(2).size(), m_dir.size() + 402);
    Move(list.get(), QPoint(50, 22 * 2 + 10));
    EXPECT_EQ(list->GetToolTip().ShownText().size(), CListCtrlFiles::kTipChars - 1);
}

TEST_F(FilesListTest, CtrlAEnterAndDeleteReachTheOwnerAndThenTheList)
{
    list->AddFile(u"", Sized("a", 1));
    list->AddFile(u"", Sized("b", 2));
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list.get(), Qt::Key_Return);
    QTest::keyClick(list.get(), Qt::Key_Delete);
    QTest::keyClick(list.get(), Qt::Key_B, Qt::ControlModifier); // not one of them
    Deliver();
    Deliver();
    EXPECT_EQ(owner.keys, (std::vector<WPARAM>{CListCtrlFiles::kKeySelectAll, CListCtrlFiles::kKeyEnter,
                                               CListCtrlFiles::kKeyDelete}));
    // The list moves on with its own keys.
    QTest::keyClick(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 0);
}

TEST_F(FilesListTest, TheSummaryTakesThePluralFormOfTheLanguage)
{
    MakeMo("pl_PL", "velmo",
           model_tests::PoHeader("nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);") +
               "msgid \"%d file %s\"\nmsgid_plural \"%d files %s\"\n"
               "msgstr[0] \"%d plik, %s\"\nmsgstr[1] \"%d pliki, %s\"\nmsgstr[2] \"%d plik\xC3\xB3w, %s\"\n");
    // The domain joins the list with the catalogue of the language in force, then follows the switch.
    MakeMo("en_US", "velmo", model_tests::PoHeader("nplurals=2; plural=n != 1;") + "msgid \"Retry\"\nmsgstr \"Retry\"\n");
    i18n::Locale::Get().ClearCatalogs();
    i18n::Locale::Get().SetBaseFolder(Base());
    i18n::Locale::Get().SetLanguage(2); // no catalogue to load yet: false, but English is in force
    i18n::Locale::Get().AddCatalog(u"velmo");
    ASSERT_TRUE(i18n::Locale::Get().FindCatalog(u"velmo"));
    LanguageGuard polish(149);
    ASSERT_EQ(i18n::Locale::Get().GetLanguageNumber(), 149);
    struct Case {
        int files;
        const char16_t* text;
    } cases[] = {{1, u"1 plik, 1 KB"}, {2, u"2 pliki, 2 KB"}, {5, u"5 plik\u00F3w, 5 KB"}};
    int made = 0;
    for (const Case& c : cases) {
        while (made < c.files) {
            list->AddFile(u"", Sized("p" + std::to_string(made), 1024));
            ++made;
        }
        EXPECT_EQ(list->GetSummaryText(), c.text);
    }
}

} // namespace

} // namespace list_ctrl_files_tests
