// The phone-book window on real windows under the offscreen platform: a scripted main window, message
// boxes and import dialog, a menu tracker standing for the user, and the process's extended-roster
// store on a database of the test's own.
#include "rosterui/PhoneBookMngmntDlg.h"

#include "guiutils/tests/MarkupProbes.h"

#include "model/GUIUsers.h"
#include "model/PhoneContactLine.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "services/AppShell.h"
#include "services/GuiTaskQueue.h"
#include "services/tests/ServicesTestSupport.h"
#include "testing/DialerPageDoubles.h"
#include "testing/ScriptedHosts.h"
#include "testing/SqliteShell.h"

#include <QApplication>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

namespace phone_book_mngmnt_dlg_tests {

using namespace win::ui;
using namespace model_tests;

namespace {

constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

struct RecordedStatistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> sets;
};

// An entry text as the import dialog hands it over.
std::u16string ImportLine(std::u16string name, std::u16string mobile = {}, std::u16string home = {},
                          std::u16string office = {}, std::u16string email = {})
{
    return FormatPhoneContactLine({std::move(name), std::move(mobile), std::move(home), std::move(office), std::move(email)});
}

// One menu item as the user sees it: its text and whether it is greyed.
struct ShownItem {
    std::u16string text;
    bool grayed;
};

class PhoneBookWindowTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&loop);
        store.Open(m_dir);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        SetMenuTracker([this](const Menu& menu, POINT) {
            items.clear();
            for (const MenuItem& item : menu.items) {
                items[static_cast<UINT>(item.id)] = {item.text, (item.flags & MF_GRAYED) != 0};
                if (item.popup)
                    for (int i = 0; i < GetMenuItemCount(item.popup); ++i) {
                        const UINT id = GetMenuItemID(item.popup, i);
                        items[id] = {GetMenuStringW(item.popup, id, MF_BYCOMMAND),
                                     (GetMenuState(item.popup, id, MF_BYCOMMAND) & MF_GRAYED) != 0};
                    }
                if (item.flags & MF_POPUP)
                    dialToGrayed = (item.flags & MF_GRAYED) != 0;
            }
            ++menus;
            return UINT_PTR(0);
        });
    }
    // The window as the main window opens it, over the phone book as the store has it.
    void OpenWindow()
    {
        window = new CPhoneBookMngmntDlg;
        ASSERT_TRUE(window->CreateModeless());
        window->show();
        Settle();
    }
    void TearDown() override
    {
        SetMenuTracker(nullptr);
        RegisterOutlookCheck({});
        if (window)
            window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetStatisticsTarget(0, nullptr);
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    void Settle()
    {
        storetest::TestStore::Drain();
        bool posted = false;
        PostGuiTask(services_tests::MakeTask([&] { posted = true; }));
        ASSERT_TRUE(loop.RunUntil([&] { return posted; }, kLimit));
        QCoreApplication::processEvents();
    }
    // Two entries: Ann with a mobile and a home number, Bob with an office number only.
    void SeedPhoneBook(const std::string& first = "Ann", const std::string& second = "Bob")
    {
        const testsupport::SqliteShellResult r = testsupport::RunSqliteShell(
            m_dir + "/user/ExtendedRoster.db",
            "INSERT INTO Phone_Book VALUES (1,'g1','" + first + "',2);"
            "INSERT INTO Phone_Book_Details VALUES (1,'g1','+15550101',0,1);"
            "INSERT INTO Phone_Book_Details VALUES (1,'g1','+15550102',1,0);"
            "INSERT INTO Phone_Book VALUES (2,'g2','" + second + "',2);"
            "INSERT INTO Phone_Book_Details VALUES (2,'g2','+15550201',2,1);");
        ASSERT_EQ(r.status, 0) << r.output;
        CExtendedRosterMgr::GetInstance()->DBPhoneBookGet();
        Settle();
        OpenWindow();
        ASSERT_EQ(window->GetList().GetItemCount(), 2);
    }
    void Select(std::initializer_list<int> rows)
    {
        CPhoneBookMngmntListCtrl& list = window->GetList();
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, 0, LVIS_SELECTED);
        for (int row : rows)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        QCoreApplication::processEvents();
    }
    int RowOf(const char16_t* name)
    {
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            if (CPhoneBookMngmntListCtrl::RowName(*window->GetList().GetContact(i)) == name)
                return i;
        return -1;
    }

    QtLoop loop;
    GuiTaskQueue queue{loop};
    storetest::TestStore store;
    velmo_test::ScopedMainDlgHost main;
    velmo_test::ScriptedDialogHost boxes;
    velmo_test::ScriptedContactDialogs dialogs;
    RecordedStatistics stats;
    std::map<UINT, ShownItem> items;
    bool dialToGrayed = false;
    int menus = 0;
    QPointer<CPhoneBookMngmntDlg> window;
};

} // namespace

TEST_F(PhoneBookWindowTest, ShowsTheBookWithItsButtonsAndTheImportOffWithoutOutlook)
{
    OpenWindow();
    EXPECT_EQ(window->windowTitle().toStdU16String(), u"Velmo phone book");
    EXPECT_TRUE(window->GetButton(HistoryFrame::IDC_NEW).isVisible());
    EXPECT_TRUE(window->GetButton(HistoryFrame::IDC_EDIT).isVisible());
    EXPECT_FALSE(window->GetButton(HistoryFrame::IDC_ACTION).isVisible());
    EXPECT_FALSE(window->IsOutlookOK());
    EXPECT_FALSE(window->GetImportButton().isEnabled()) << "no Outlook here";
    EXPECT_TRUE(window->GetNoItemsLabel().isVisible());
    EXPECT_EQ(window->GetNoItemsLabel().GetWindowText(), u"No numbers were found.");
    // The wide list, with the buttons' row and the Import button ending under its end.
    EXPECT_EQ(window->GetList().width(), CPhoneBookMngmntDlg::kPhoneBookListWidth);
    const RECT remove = window->GetButton(HistoryFrame::IDC_REMOVE).GetRect(), import = window->GetImportButton().GetRect();
    EXPECT_EQ(import.right, remove.right);
    EXPECT_GT(remove.right, window->GetList().geometry().right() - 5) << "the buttons end under the list's end";

    window->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SeedPhoneBook();
    EXPECT_FALSE(window->GetNoItemsLabel().isVisible());
}

// Import is on exactly when the check made Outlook's application object, and stays so as the rows change.
TEST_F(PhoneBookWindowTest, ImportFollowsTheOutlookCheck)
{
    const struct {
        const char* outlook;
        OutlookCheck check;
        bool on;
    } cases[] = {
        {"none registered", {}, false},
        {"class not registered", [] { return static_cast<HRESULT>(0x80040154); }, false},
        {"made", [] { return S_OK; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outlook);
        RegisterOutlookCheck(c.check);
        OpenWindow();
        EXPECT_EQ(window->IsOutlookOK(), c.on);
        EXPECT_EQ(window->GetImportButton().isEnabled(), c.on);
        EXPECT_EQ(window->GetImportNote().isVisible(), c.on) << "the note only where Import can act";
        window->SendMessage(WM_HISTORY_LIST_EVENT, static_cast<WPARAM>(-1), kHistRefilled);
        EXPECT_EQ(window->GetImportButton().isEnabled(), c.on) << "the buttons' update keeps it";
        EXPECT_EQ(window->GetImportNote().isVisible(), c.on);
        window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PhoneBookWindowTest, TheDialToMenuGreysAMissingNumberAndTwoRowsGreyEditAndDialing)
{
    SeedPhoneBook();
    Select({RowOf(u"Bob")});
    window->OnItemRightClick();
    ASSERT_EQ(menus, 1);
    EXPECT_FALSE(items[CPhoneBookMngmntDlg::IDM_EDIT].grayed);
    EXPECT_FALSE(dialToGrayed);
    EXPECT_EQ(items[CPhoneBookMngmntDlg::IDM_DIAL_MOBILE].text, u"Mobile - Not available");
    EXPECT_TRUE(items[CPhoneBookMngmntDlg::IDM_DIAL_MOBILE].grayed);
    EXPECT_EQ(items[CPhoneBookMngmntDlg::IDM_DIAL_HOME].text, u"Home - Not available");
    EXPECT_FALSE(items[CPhoneBookMngmntDlg::IDM_DIAL_OFFICE].grayed);
    EXPECT_NE(items[CPhoneBookMngmntDlg::IDM_DIAL_OFFICE].text.find(u"Office - "), std::u16string::npos);

    // Office dials Bob's office number with this window over the boxes.
    window->SendMessage(WM_COMMAND, CPhoneBookMngmntDlg::IDM_DIAL_OFFICE, 0);
    ASSERT_EQ(main.callPhoneNumber.size(), 1u);
    EXPECT_EQ(main.callPhoneNumber[0].number, u"+15550201");
    EXPECT_EQ(main.callPhoneNumber[0].messageBoxParent, window->GetSafeHwnd());

    Select({0, 1});
    EXPECT_FALSE(window->GetButton(HistoryFrame::IDC_EDIT).isEnabled());
    window->OnItemRightClick();
    EXPECT_EQ(window->GetContextContact(), nullptr);
    EXPECT_TRUE(items[CPhoneBookMngmntDlg::IDM_EDIT].grayed);
    EXPECT_FALSE(items[CPhoneBookMngmntDlg::IDM_REMOVE].grayed);
    EXPECT_TRUE(dialToGrayed);
}

TEST_F(PhoneBookWindowTest, RemoveAsksTheSingularOrPluralQuestionWithNoFirst)
{
    SeedPhoneBook();
    boxes.boxAnswer = ::IDNO;
    Select({RowOf(u"Ann")});
    window->SendMessage(WM_COMMAND, HistoryFrame::IDC_REMOVE, 0);
    Select({0, 1});
    window->SendMessage(WM_COMMAND, HistoryFrame::IDC_REMOVE, 0);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    const markup_probes::Shown shown = markup_probes::ShownText(boxes.boxes[0].text);
    EXPECT_EQ(shown.text, u"Are you sure you want to remove\nAnn\nwith his/her number/s from your phone book?");
    EXPECT_EQ(shown.StyleOf(u"Ann"), (markup_probes::Style{FW_BOLD, -12, 0}));
    EXPECT_EQ(boxes.boxes[1].text,
              u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?");
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.caption, u"Phone Book");
        EXPECT_EQ(box.defaultButton, 2);
    }
    EXPECT_EQ(window->GetList().GetItemCount(), 2) << "No removes nothing";

    // Nothing selected: Remove is off and Delete does nothing.
    Select({});
    EXPECT_FALSE(window->GetButton(HistoryFrame::IDC_REMOVE).isEnabled());
    window->SendMessage(WM_HISTORY_LIST_KEY, 2, 0);
    EXPECT_EQ(boxes.boxes.size(), 2u);
}


// Names that hold tags are asked about as they were typed, in the question's own bold: drawn as the
// message box draws its message, no part of them turns red or large.
TEST_F(PhoneBookWindowTest, RemoveAsksAboutANameWithTagsAsItWasTyped)
{
    ASSERT_NO_FATAL_FAILURE(SeedPhoneBook("<B>x</B><COLOR$255>y", "<SIZE$40>z"));
    boxes.boxAnswer = ::IDNO;
    for (const std::u16string& name : markup_probes::kTaggedNames) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        Select({RowOf(name.c_str())});
        boxes.boxes.clear();
        window->SendMessage(WM_COMMAND, HistoryFrame::IDC_REMOVE, 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const std::u16string& text = boxes.boxes[0].text;
        markup_probes::ExpectNamedAsTyped(
            text, u"Are you sure you want to remove\n" + name + u"\nwith his/her number/s from your phone book?", name,
            {FW_BOLD, -12, 0}, 338, 120);
    }
    EXPECT_EQ(window->GetList().GetItemCount(), 2) << "No removes nothing";
}

TEST_F(PhoneBookWindowTest, WhileThePhoneBookIsUpdatedTheChangesOnlyOfferTheUpdateWindow)
{
    SeedPhoneBook();
    Select({0});
    main.phoneBookAnswer = 1;
    const int before = main.phoneBookOffers;
    for (UINT command : {UINT(HistoryFrame::IDC_NEW), UINT(HistoryFrame::IDC_EDIT), UINT(HistoryFrame::IDC_REMOVE),
                         UINT(CPhoneBookMngmntDlg::IDC_IMPORT)})
        window->SendMessage(WM_COMMAND, command, 0);
    EXPECT_EQ(main.phoneBookOffers, before + 4);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(dialogs.openings.empty());
}

TEST_F(PhoneBookWindowTest, ImportedEntriesNeedANameAndANumberAndTheFirstNumberIsTheDefault)
{
    const CObjPtr<CGUIUsers> made = CPhoneBookMngmntDlg::ContactsFromImport({
        ImportLine(u"Ann", u" +15550101 ", u"+15550102", u"", u"ann@example.com"),
        ImportLine(u"No Number", u"", u"", u"", u"none@example.com"),
        ImportLine(u"", u"+15550301"),
        ImportLine(u"Otto", u"", u"", u"+15550401"),
    });
    ASSERT_EQ(made->GetCount(), 2u);
    std::map<std::u16string, std::vector<std::string>> details;
    for (size_t i = 0; i < made->GetCount(); ++i) {
        CObjPtr<CGUIUser> c = made->GetAt(i);
        for (size_t j = 0; j < c->m_ExtraData.GetCount(); ++j) {
            CObjPtr<CGUIUser::CUserExtraData> d = c->m_ExtraData.GetAt(j);
            details[c->GetDisplayName()].push_back(std::to_string(d->m_nType) + (d->m_bIsDefault ? "*" : ""));
        }
        EXPECT_EQ(made->GetAt(i)->m_nPhoneBookId, -1);
    }
    EXPECT_EQ(details[u"Ann"], (std::vector<std::string>{"0*", "1", "3"}));
    EXPECT_EQ(made->GetAt(made->GetAt(0)->GetDisplayName() == u"Ann" ? 0 : 1)->m_ExtraData.GetAt(0)->m_sNumber,
              u"+15550101")
        << "fields are trimmed";
    EXPECT_EQ(details[u"Otto"], (std::vector<std::string>{"2*"}));
}

TEST_F(PhoneBookWindowTest, ACancelledImportSendsNothingAndEntriesWithoutNumbersAddNone)
{
    OpenWindow();
    dialogs.answer = win::ui::IDCANCEL;
    window->OnImport();
    ASSERT_EQ(dialogs.openings.size(), 1u);
    EXPECT_EQ(dialogs.openings[0].parent, window.data());
    EXPECT_FALSE(window->IsImportInProgress());
    EXPECT_TRUE(stats.sets.empty());

    dialogs.answer = win::ui::IDOK;
    dialogs.importEntries = {ImportLine(u"Only Mail", u"", u"", u"", u"a@example.com"), ImportLine(u"Nobody")};
    window->OnImport();
    EXPECT_FALSE(window->IsImportInProgress());
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{CPhoneBookMngmntDlg::kStatisticImport, 0}}));
    Settle();
    EXPECT_EQ(window->GetList().GetItemCount(), 0) << "no usable entry, nothing inserted";
}

} // namespace phone_book_mngmnt_dlg_tests
