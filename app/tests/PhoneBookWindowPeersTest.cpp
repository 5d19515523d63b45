// The phone-book window as the main menu opens it, against the phone-book service's stand-in (nginx's
// TLS in front, in a network namespace of the test's own) and the real extended-roster database: two
// selected rows go after the plural question in one delete request; the import hands the usable entries
// to the store with their first number as default; and an entry made with New reaches the window's
// list and the dialer's utilities panel through the store's events alone, and the panel's Remove deletes
// its one entry.
#include "app/ProgramAssembly.h"
#include "app/tests/PhoneBookRemovalEnv.h"
#include "guiutils/MarkupText.h"
#include "model/PhoneContactLine.h"
#include "platform/win/Text.h"
#include "rosterui/DialerUtilsDlg.h"
#include "rosterui/EditPhoneItemDlg.h"
#include "rosterui/PhoneBookMngmntDlg.h"
#include "services/AppShell.h"
#include "testing/DialerPageDoubles.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

namespace phone_book_window_peers_test {

namespace {

using phone_book_removal_test::PhoneBookRemoval;

constexpr UINT kMenuPhoneBook = 2251;

struct RecordedStatistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> sets;
};

class PhoneBookWindowPeers : public PhoneBookRemoval {
protected:
    void SetUp() override
    {
        PhoneBookRemoval::SetUp();
        saved = CurrentModuleFactories();
        AssembleProgram();
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        if (window)
            window->DestroyWindow();
        if (panel)
            panel->GetWindow()->DestroyWindow();
        panel.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetStatisticsTarget(0, nullptr);
        host.reset();
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        PhoneBookRemoval::TearDown();
    }
    // Ann and Cid stored through the service, then the main menu's Phone book.
    void OpenWindow()
    {
        CObjPtr<CGUIUsers> entries;
        ASSERT_NO_FATAL_FAILURE(StoreTwoEntries(entries));
        host->MainDlg()->m_bSignedIn = TRUE;
        host->MainDlg()->SendMessage(WM_COMMAND, kMenuPhoneBook, 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CPhoneBookMngmntDlg*>(w); dlg && !dlg->IsDestroyed() && dlg->isVisible())
                window = dlg;
        ASSERT_TRUE(window) << "the main menu's Phone book shows the window";
        ASSERT_EQ(window->GetList().GetItemCount(), 2);
    }
    // The dialer's utilities panel as the program makes it, on its phone-book page.
    CDialerUtilsDlg* ShowPanel()
    {
        panel = MakeDialerUtilsPanel();
        if (!panel)
            return nullptr;
        dialer.resize(233, 420);
        if (!panel->Create(&dialer))
            return nullptr;
        panel->GetWindow()->setGeometry(3, 194, 227, 220);
        dialer.show();
        panel->SetMode(IDialerUtilsPanel::kPhoneBook);
        return dynamic_cast<CDialerUtilsDlg*>(panel.get());
    }
    // "name|number|kind|default" for every stored detail, by name and kind.
    std::string Details()
    {
        return Sql("SELECT b.contact_name, d.phone_book_data, d.phone_book_data_type_id, d.is_default FROM Phone_Book b "
                   "JOIN Phone_Book_Details d ON b.phone_book_guid = d.phone_book_guid ORDER BY b.contact_name, "
                   "d.phone_book_data_type_id;");
    }

    ModuleFactories saved;
    RecordedStatistics stats;
    QPointer<CPhoneBookMngmntDlg> window;
    win::ui::Window dialer;
    std::unique_ptr<IDialerUtilsPanel> panel;
};

} // namespace

TEST_P(PhoneBookWindowPeers, TwoSelectedRowsGoAfterThePluralQuestionInOneRequest)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    CPhoneBookMngmntListCtrl& list = window->GetList();
    for (int row = 0; row < list.GetItemCount(); ++row)
        list.SetItemState(row, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QApplication::processEvents();
    const size_t requests = Received().size();

    boxes.answer = IDYES;
    QTest::mouseClick(&window->GetButton(HistoryFrame::IDC_REMOVE), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{
                               u"Are you sure you want to remove\nthese names with all their numbers\nfrom your phone book?"}));
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1 && list.GetItemCount() == 0; })) << Received().size();
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), requests + 1) << "one delete request";
    EXPECT_EQ(ContactsIn(sent.back()), 2u) << sent.back();
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "0\n");
}

// Of four entry texts, the one without a number and the one with only an e-mail are skipped; the two
// others are stored, the first of their numbers the default and the e-mail never.
TEST_P(PhoneBookWindowPeers, TheImportStoresTheEntriesWithANameAndANumber)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // The user's choice in the Outlook import, which this machine cannot show.
    velmo_test::ScriptedContactDialogs dialogs;
    dialogs.importEntries = {FormatPhoneContactLine({u"Dee Import", u"+15550101", u"+15550102", u"", u"dee@mail.example"}),
                             FormatPhoneContactLine({u"No Number", u"", u"", u"", u""}),
                             FormatPhoneContactLine({u"Mail Only", u"", u"", u"", u"mail@mail.example"}),
                             FormatPhoneContactLine({u"Otto Import", u"", u"", u"+15550401", u""})};
    stats.sets.clear();
    window->OnImport();
    EXPECT_FALSE(window->IsImportInProgress());
    ASSERT_EQ(dialogs.openings.size(), 1u);
    EXPECT_EQ(dialogs.openings[0].parent, window.data());
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{CPhoneBookMngmntDlg::kStatisticImport, 0}}));
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 2 && window->GetList().GetItemCount() == 4; }))
        << Received().size();
    EXPECT_EQ(Details(), "Ann Phone|111|0|1\n"
                         "Cid Phone|222|0|1\n"
                         "Dee Import|+15550101|0|1\n"
                         "Dee Import|+15550102|1|0\n"
                         "Dee Import|dee@mail.example|3|0\n"
                         "Otto Import|+15550401|2|1\n");
}

// New opens the entry editor; what it saves comes back to the window's list and to the dialer's
// utilities panel (the program's own) only through the store.
TEST_P(PhoneBookWindowPeers, AnEntryMadeWithNewReachesTheWindowAndTheDialersPanel)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    CDialerUtilsDlg* utils = ShowPanel();
    ASSERT_NE(utils, nullptr);
    ASSERT_EQ(utils->GetPhoneBookList().GetItemCount(), 2);

    bool saved = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = dynamic_cast<CEditPhoneItemDlg*>(w); editor && editor->isVisible() && !saved) {
                saved = true;
                EXPECT_TRUE(editor->IsNewMode());
                editor->GetNameCombo().SetWindowText(u"Eve New");
                QTest::keyClicks(editor->GetNumberEdit(PHONE_MOBILE).Editor(), "+442071234567");
                QTest::mouseClick(&editor->GetSaveButton(), Qt::LeftButton, {}, QPoint(10, 10));
                if (editor->isVisible())
                    editor->EndDialog(win::ui::IDCANCEL); // a refused save fails below
            }
    });
    user.start(10);
    QTest::mouseClick(&window->GetButton(HistoryFrame::IDC_NEW), Qt::LeftButton, {}, QPoint(10, 10));
    user.stop();
    ASSERT_TRUE(saved) << "New opens the entry editor";
    ASSERT_TRUE(Run([&] {
        return window->GetList().GetItemCount() == 3 && utils->GetPhoneBookList().GetItemCount() == 3;
    })) << Received().size();
    EXPECT_EQ(utils->GetTitle(), u"Phone Book (3)");
    EXPECT_EQ(Sql("SELECT contact_name FROM Phone_Book WHERE contact_name = 'Eve New';"), "Eve New\n");
}

// The panel's Remove asks with the entry's name and deletes that entry alone, keyed by its guid; its
// row leaves the panel and the window with the store's event.
TEST_P(PhoneBookWindowPeers, ThePanelsRemoveDeletesTheSelectedEntryAlone)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    CDialerUtilsDlg* utils = ShowPanel();
    ASSERT_NE(utils, nullptr);
    CListCtrlPhoneBook& list = utils->GetPhoneBookList();
    ASSERT_EQ(list.GetItemCount(), 2);
    list.SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    const CObjPtr<CGUIUser> doomed = list.GetContact(0);
    ASSERT_TRUE(doomed);
    const size_t requests = Received().size();

    boxes.answer = IDYES;
    utils->SendMessage(WM_COMMAND, CDialerUtilsDlg::IDM_REMOVE_ENTRY, 0);
    EXPECT_EQ(boxes.texts, (std::vector<std::u16string>{u"Are you sure you want to remove\n<B>" +
                                                        MarkupText::Literal(doomed->GetDisplayName()) + u"</B>\nwith his/her number/s from your phone book?"}));
    ASSERT_TRUE(Run([&] {
        return rec.deletes.size() == 1 && list.GetItemCount() == 1 && window->GetList().GetItemCount() == 1;
    })) << Received().size();
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), requests + 1);
    EXPECT_EQ(ContactsIn(sent.back()), 1u) << sent.back();
    EXPECT_NE(sent.back().find(win::Utf16ToUtf8(doomed->GetPhoneBookGuid())), std::string::npos) << sent.back();
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book WHERE contact_name = '" + win::Utf16ToUtf8(doomed->GetDisplayName()) +
                  "';"),
              "0\n");
    EXPECT_EQ(utils->GetTitle(), u"Phone Book (1)");
}

INSTANTIATE_TEST_SUITE_P(Loops, PhoneBookWindowPeers, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace phone_book_window_peers_test
