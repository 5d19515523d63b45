// The dialer's utilities panel on real windows under the offscreen platform: a scripted main window
// and message boxes, a menu tracker standing for the user, and the process's extended-roster store on
// a database of the test's own (phone book and dialled numbers), read back with the sqlite3 shell.
#include "rosterui/DialerUtilsDlg.h"

#include "guiutils/tests/MarkupProbes.h"
#include "model/ExtendedRosterItems.h"
#include "model/GUIUsers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/DialerMessages.h"
#include "rosterui/tests/PictureProbes.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "services/GuiTaskQueue.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/SqliteShell.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace dialer_utils_dlg_tests {

using namespace win::ui;
using namespace model_tests;
using picture_probes::CountNear;

namespace {

constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

// The dialer panel the utilities panel reports to: each message it was sent.
class DialerStandIn : public Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_DIALER_UTILS_CLOSED || message == WM_PHONEBOOK_ENTRY_PICKED)
            got.push_back(message);
        // A dialled number picked in the list comes with one reference for the dialer.
        if (message == WM_DIALED_NUMBER_PICKED)
            if (auto* picked = reinterpret_cast<CAObject*>(lParam))
                picked->ReleaseObj();
        return Window::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> got;
};

class DialerUtilsTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&loop);
        store.Open(m_dir);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        SetMenuTracker([this](const Menu& menu, POINT) {
            menus.emplace_back();
            for (const MenuItem& item : menu.items)
                menus.back().push_back(static_cast<UINT>(item.id));
            return menuChoice;
        });
        dialer.resize(233, 420);
        dialer.show();
        ASSERT_TRUE(panelPtr->Create(&dialer));
        panel.setGeometry(3, 194, 227, 220);
        panel.show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        SetMenuTracker(nullptr);
        QCoreApplication::processEvents();
        panelPtr->DestroyWindow();
        panelPtr.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    std::string Db() { return m_dir + "/user/ExtendedRoster.db"; }
    std::string Sql(const std::string& sql)
    {
        storetest::TestStore::Drain();
        const testsupport::SqliteShellResult r = testsupport::RunSqliteShell(Db(), sql);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // Whatever the store and the lists posted has been delivered.
    void Settle()
    {
        storetest::TestStore::Drain();
        bool posted = false;
        PostGuiTask(services_tests::MakeTask([&] { posted = true; }));
        ASSERT_TRUE(loop.RunUntil([&] { return posted; }, kLimit));
        QCoreApplication::processEvents();
    }
    // `n` phone-book entries in the database, read into the store.
    // Entries "Name 1" .. "Name n", or of the names given.
    void SeedPhoneBook(int n, const std::vector<std::string>& names = {})
    {
        std::string sql;
        for (int i = 1; i <= n; ++i) {
            const std::string id = std::to_string(i);
            const std::string name = size_t(i) <= names.size() ? names[size_t(i) - 1] : "Name " + id;
            sql += "INSERT INTO Phone_Book VALUES (" + id + ",'g" + id + "','" + name + "',2);";
            sql += "INSERT INTO Phone_Book_Details VALUES (" + id + ",'g" + id + "','+1555010" + id + "',0,1);";
        }
        Sql(sql);
        CExtendedRosterMgr::GetInstance()->DBPhoneBookGet();
        Settle();
    }
    void SeedHistory()
    {
        CObjPtr<CLastDialedNumber> number(new CLastDialedNumber);
        number->m_sName = u"Carol";
        number->m_sNumber = u"+33123456";
        CExtendedRosterMgr::GetInstance()->DBLastDialedNumberInsert(number.Get());
        Settle();
    }
    void RightClickRow(ListCtrl& list, int row)
    {
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, i == row ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }

    QtLoop loop;
    GuiTaskQueue queue{loop};
    storetest::TestStore store;
    velmo_test::ScopedMainDlgHost main;
    velmo_test::ScriptedDialogHost boxes;
    std::vector<std::vector<UINT>> menus;
    UINT_PTR menuChoice = 0;
    DialerStandIn dialer;
    std::unique_ptr<CDialerUtilsDlg> panelPtr = std::make_unique<CDialerUtilsDlg>();
    CDialerUtilsDlg& panel = *panelPtr;
};

} // namespace

TEST_F(DialerUtilsTest, HistoryWithoutNumbersPaintsTheEmptyPictureUnderItsTitle)
{
    panel.SetMode(IDialerUtilsPanel::kDialedNumbers);
    Settle();
    EXPECT_EQ(panel.GetMode(), 1);
    EXPECT_TRUE(panel.IsEmpty());
    EXPECT_FALSE(panel.GetDialedList().isVisible());
    EXPECT_FALSE(panel.GetSearch().isVisible());
    EXPECT_EQ(panel.GetTitle(), u"History");
    const QImage shot = panel.grab().toImage();
    EXPECT_GT(CountNear(shot, RECT{30, 50, 200, 90}, 0xCCCCCC), 10) << "the empty text";
    EXPECT_PIXEL(shot, 23 + 90, 44 + 3, picture_probes::Skin(16096));
    EXPECT_PIXEL(shot, 9 + 11, 2 + 10, picture_probes::Skin(16091, 1)) << "the history page's icon";

    // A number recorded while it is open shows the list.
    SeedHistory();
    EXPECT_FALSE(panel.IsEmpty());
    EXPECT_TRUE(panel.GetDialedList().isVisible());
}

TEST_F(DialerUtilsTest, ThePhoneBookPageCountsItsEntriesAndASearchWithoutMatchKeepsItsField)
{
    SeedPhoneBook(7);
    panel.SetMode(IDialerUtilsPanel::kPhoneBook);
    Settle();
    EXPECT_EQ(panel.GetTitle(), u"Phone Book (7)");
    EXPECT_FALSE(panel.IsEmpty());
    EXPECT_TRUE(panel.GetPhoneBookList().isVisible());
    EXPECT_TRUE(panel.GetSearch().isVisible());
    EXPECT_TRUE(panel.GetPhoneBookButton().isVisible());
    EXPECT_EQ(panel.GetSearch().GetCueText(), u"  Find someone in my phone book");

    QTest::keyClicks(panel.GetSearch().Editor(), "Zz");
    Settle();
    EXPECT_EQ(panel.GetPhoneBookList().GetItemCount(), 0);
    EXPECT_FALSE(panel.IsEmpty()) << "a search without match is not an empty phone book";
    EXPECT_TRUE(panel.GetPhoneBookList().isVisible());
    EXPECT_TRUE(panel.GetSearch().isVisible());
    EXPECT_TRUE(panel.GetPhoneBookButton().isVisible());

    // The field takes at most 30 characters.
    panel.GetSearch().SetWindowText(u"");
    QTest::keyClicks(panel.GetSearch().Editor(), std::string(40, 'n').c_str());
    EXPECT_EQ(panel.GetSearch().GetWindowText().size(), 30u);

    // The book's button opens the phone-book window.
    QTest::mouseClick(&panel.GetPhoneBookButton(), Qt::LeftButton);
    ASSERT_FALSE(main.shown.empty());
    EXPECT_EQ(main.shown.back().module, MODULE_PHONE_BOOK);
}

TEST_F(DialerUtilsTest, AnEmptyPhoneBookShowsTheEmptyTextAndTheSavePageHidesTheLists)
{
    panel.SetMode(IDialerUtilsPanel::kPhoneBook);
    Settle();
    EXPECT_TRUE(panel.IsEmpty());
    EXPECT_FALSE(panel.GetPhoneBookList().isVisible());
    EXPECT_FALSE(panel.GetSearch().isVisible());
    EXPECT_EQ(panel.GetTitle(), u"Phone Book (0)");

    panel.SetSaveNumber(u"+15550100");
    panel.SetMode(IDialerUtilsPanel::kSaveNumber);
    EXPECT_EQ(panel.GetSavePane().GetNumber(), u"+15550100");
    EXPECT_TRUE(panel.GetSavePane().isVisible());
    EXPECT_FALSE(panel.GetPhoneBookList().isVisible());
    EXPECT_FALSE(panel.IsEmpty());
    EXPECT_EQ(panel.GetTitle(), u"New entry");
}

TEST_F(DialerUtilsTest, TheCloseButtonEndsThePanelAndTellsTheDialerOnce)
{
    panel.SetMode(IDialerUtilsPanel::kSaveNumber);
    QTest::mouseClick(&panel.GetCloseButton(), Qt::LeftButton);
    EXPECT_EQ(panel.GetMode(), IDialerUtilsPanel::kNone);
    EXPECT_EQ(dialer.got, std::vector<UINT>{WM_DIALER_UTILS_CLOSED});
    EXPECT_FALSE(panel.GetSavePane().isVisible());
}

TEST_F(DialerUtilsTest, ARowsMenuNeedsOneSelectedRowAndRemoveAsksBeforeTheStoreDeletes)
{
    SeedPhoneBook(2);
    panel.SetMode(IDialerUtilsPanel::kPhoneBook);
    Settle();
    CListCtrlPhoneBook& list = panel.GetPhoneBookList();
    ASSERT_EQ(list.GetItemCount(), 2);

    // No row selected: no menu (the list selects one row at most).
    RightClickRow(list, -1);
    panel.SendMessage(WM_DIALER_LIST_MENU, 0, 1);
    EXPECT_TRUE(menus.empty());

    // One row: Edit and Remove; Remove asks with the name in bold, No first.
    RightClickRow(list, 0);
    const std::u16string name = CListCtrlPhoneBook::ShownName(list.GetContact(0));
    boxes.boxAnswer = IDNO;
    menuChoice = CDialerUtilsDlg::IDM_REMOVE_ENTRY;
    panel.SendMessage(WM_DIALER_LIST_MENU, 0, 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<UINT>{CDialerUtilsDlg::IDM_EDIT_ENTRY, CDialerUtilsDlg::IDM_REMOVE_ENTRY}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Phone Book");
    const markup_probes::Shown shown = markup_probes::ShownText(boxes.boxes[0].text);
    EXPECT_EQ(shown.text, u"Are you sure you want to remove\n" + name + u"\nwith his/her number/s from your phone book?");
    EXPECT_EQ(shown.StyleOf(name), (markup_probes::Style{FW_BOLD, -12, 0}));
    EXPECT_EQ(boxes.boxes[0].defaultButton, 2);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Phone_Book;"), "2\n") << "No removes nothing";

    // While the phone book is being updated the command only offers the update window.
    main.phoneBookAnswer = 1;
    const int offers = main.phoneBookOffers;
    panel.SendMessage(WM_COMMAND, CDialerUtilsDlg::IDM_REMOVE_ENTRY, 0);
    panel.SendMessage(WM_COMMAND, CDialerUtilsDlg::IDM_EDIT_ENTRY, 0);
    EXPECT_EQ(main.phoneBookOffers, offers + 2);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// Names that hold tags are asked about as they were typed, in the question's own bold: drawn as the
// message box draws its message, no part of them turns red or large.
TEST_F(DialerUtilsTest, RemoveAsksAboutANameWithTagsAsItWasTyped)
{
    SeedPhoneBook(2, {"<B>x</B><COLOR$255>y", "<SIZE$40>z"});
    panel.SetMode(IDialerUtilsPanel::kPhoneBook);
    Settle();
    CListCtrlPhoneBook& list = panel.GetPhoneBookList();
    ASSERT_EQ(list.GetItemCount(), 2);
    boxes.boxAnswer = IDNO;
    menuChoice = CDialerUtilsDlg::IDM_REMOVE_ENTRY;
    std::vector<std::u16string> asked;
    for (int row = 0; row < 2; ++row) {
        RightClickRow(list, row);
        const std::u16string name = CListCtrlPhoneBook::ShownName(list.GetContact(row));
        asked.push_back(name);
        boxes.boxes.clear();
        panel.SendMessage(WM_DIALER_LIST_MENU, 0, 1);
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const std::u16string& text = boxes.boxes[0].text;
        SCOPED_TRACE(win::Utf16ToUtf8(name));
        markup_probes::ExpectNamedAsTyped(
            text, u"Are you sure you want to remove\n" + name + u"\nwith his/her number/s from your phone book?", name,
            {FW_BOLD, -12, 0}, 338, 120);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"<B>x</B><COLOR$255>y", u"<SIZE$40>z"}));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Phone_Book;"), "2\n");
}

TEST_F(DialerUtilsTest, RemovingADialledNumberAsksTheSameForTheMenuAndTheDeleteKey)
{
    SeedHistory();
    panel.SetMode(IDialerUtilsPanel::kDialedNumbers);
    Settle();
    CListCtrlDialedNumbers& list = panel.GetDialedList();
    ASSERT_EQ(list.GetItemCount(), 1);
    RightClickRow(list, 0);

    boxes.boxAnswer = IDNO;
    menuChoice = CDialerUtilsDlg::IDM_REMOVE_DIALED;
    panel.SendMessage(WM_DIALER_LIST_MENU, 0, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], std::vector<UINT>{CDialerUtilsDlg::IDM_REMOVE_DIALED});
    panel.SendMessage(WM_HISTORY_LIST_KEY, 2, 0);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.caption, u"Remove last dialed entry");
        EXPECT_EQ(box.text, u"Are you sure you want to remove the selected item from your dialed history list?");
        EXPECT_EQ(box.defaultButton, 2);
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Last_Dialed_Numbers;"), "1\n");

    boxes.boxAnswer = IDYES;
    panel.SendMessage(WM_HISTORY_LIST_KEY, 2, 0);
    Settle();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Last_Dialed_Numbers;"), "0\n");
    EXPECT_EQ(list.GetItemCount(), 0) << "the row goes with the store's event";
    EXPECT_TRUE(panel.IsEmpty());
}

} // namespace dialer_utils_dlg_tests
