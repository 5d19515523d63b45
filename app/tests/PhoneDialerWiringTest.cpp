// The telephone windows as a user reaches them in the program as it assembles itself: the main window
// made as the program makes it, signed in; the contact-list pane's manual dialer is the program's own
// and a number typed there reaches the call manager; its Phone button opens the full dialer, whose
// History, Phone book and Save buttons show the utilities panel on their pages; the main menu's "Add
// phone" (853) opens the entry editor empty, and the edit entry of a phone-book contact's menu (844)
// opens it on that contact; "Phone book" (2251) shows the phone-book window and "Import phone numbers"
// (836) opens it on its import, the program's Outlook import dialog (Outlook itself scripted), and
// with that Outlook there a new phone-book window offers Import.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/ProgramAssembly.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/ImportPhoneNumbersDlg.h"
#include "guidlgs/tests/ScriptedOutlook.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "testing/WaitLimit.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/DialerDlgEx.h"
#include "rosterui/DialerUtilsDlg.h"
#include "rosterui/EditPhoneItemDlg.h"
#include "rosterui/ManualDialerDlg.h"
#include "rosterui/PhoneBookMngmntDlg.h"
#include "rosterui/CountriesCtrl.h"
#include "testing/EnvGuard.h"
#include "vcalldlg/VCallDlg.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace phone_dialer_wiring_test {

namespace {

// The statistics of a telephone call placed from a dialer and of a call the call manager starts.
constexpr DWORD kStatisticPhoneCall = 92, kStatCallAttempt = 3;

// The usage-statistics service's side: the statistics the program reports, in order.
struct RecordedStatistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> sets;
};

class PhoneDialerWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        saved = CurrentModuleFactories();
        AssembleProgram();
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        ASSERT_NE(dlg, nullptr);
        dlg->m_bSignedIn = TRUE;
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
    }
    void TearDown() override
    {
        host.reset();
        QApplication::processEvents();
        SetStatisticsTarget(0, nullptr);
        CurrentModuleFactories() = saved;
        SetAppFactories({});
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Runs `command` while `inside` looks at the entry editor it opened modally and ends it; false when
    // no editor came up.
    bool WithEditor(const std::function<void()>& command, const std::function<void(CEditPhoneItemDlg&)>& inside)
    {
        bool seen = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* editor = dynamic_cast<CEditPhoneItemDlg*>(w); editor && editor->isVisible() && !seen) {
                    seen = true;
                    inside(*editor);
                    editor->EndDialog(win::ui::IDCANCEL);
                }
        });
        probe.start(10);
        command();
        return seen;
    }

    apptest::ThreadCtxRelease release;
    apptest::UserFolders folders{"vphw"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    RecordedStatistics stats;
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

} // namespace

TEST_F(PhoneDialerWiring, TheContactPaneShowsTheManualDialerAndATypedNumberReachesTheCallManager)
{
    ASSERT_TRUE(dlg->ContactPane() && dlg->ContactPane()->BuddyList());
    auto* dialer = dynamic_cast<CManualDialerDlg*>(dlg->ContactListDialer());
    ASSERT_NE(dialer, nullptr) << "the pane's dialer is the program's manual dialer";
    EXPECT_TRUE(dialer->isVisibleTo(dlg->ContactPane()->BuddyList()));
    dlg->m_dialableCountries = {u"49"};

    QTest::keyClicks(dialer->GetNumberEdit().Editor(), "+4930123456");
    EXPECT_EQ(dialer->GetPicker()->GetSelectedIndex(), dlg->m_nDialerCountry) << "the main window follows";
    stats.sets.clear();
    QTest::keyClick(dialer->GetNumberEdit().Editor(), Qt::Key_Return);
    QApplication::processEvents();
    // The call manager started the call (its call attempt) and the main window reported the telephone
    // call it placed; without a service connection the call ends there.
    const std::vector<std::pair<DWORD, DWORD>> expected = {{kStatCallAttempt, 0}, {kStatisticPhoneCall, 0}};
    EXPECT_EQ(stats.sets, expected);
}

TEST_F(PhoneDialerWiring, AddPhoneOpensTheEditorEmptyAndAPhoneBookEntrysEditOpensItOnTheEntry)
{
    EXPECT_TRUE(WithEditor([&] { dlg->SendMessage(WM_COMMAND, 853, 0); },
                           [](CEditPhoneItemDlg& editor) {
                               EXPECT_TRUE(editor.IsNewMode());
                               EXPECT_EQ(editor.GetContact(), nullptr);
                           }))
        << "Add phone opens the editor";
    EXPECT_EQ(dlg->m_pPhoneItemEditor, nullptr);

    CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"Ann Book", 12, u"");
    ASSERT_TRUE(entry && entry->IsPhoneBookUser());
    CObjPtr<CGUIUsers> targets(new CGUIUsers);
    targets->SetAt(entry->GetUserName(), entry);
    dlg->SetTargetUsers(27, targets.Get());
    EXPECT_TRUE(WithEditor([&] { dlg->SendMessage(WM_COMMAND, 844, 0); },
                           [&](CEditPhoneItemDlg& editor) {
                               EXPECT_FALSE(editor.IsNewMode());
                               EXPECT_EQ(editor.GetContact(), entry.Get());
                               EXPECT_EQ(editor.GetNameEdit().GetWindowText(), u"Ann Book");
                           }))
        << "the entry's edit action opens the editor";
}

TEST_F(PhoneDialerWiring, TheFullDialersButtonsShowTheUtilitiesPanelOnTheirPages)
{
    auto* dialer = dynamic_cast<CManualDialerDlg*>(dlg->ContactListDialer());
    ASSERT_NE(dialer, nullptr);
    CBtnEx& phone = *dialer->GetButton(CManualDialerDlg::IDC_PHONE);
    QTest::mouseClick(&phone, Qt::LeftButton, {}, QPoint(phone.width() / 2, phone.height() / 2));
    CAddContactsDlg* picker = dialer->GetPhonePicker();
    ASSERT_NE(picker, nullptr);
    auto* page = dynamic_cast<CDialerDlgEx*>(picker->m_phonePage.get());
    ASSERT_NE(page, nullptr) << "the picker's phone page is the program's dialer";
    CDialerDlg& panel = page->GetPanel();
    auto* utils = dynamic_cast<CDialerUtilsDlg*>(panel.GetUtils());
    ASSERT_NE(utils, nullptr) << "the dialer's utilities panel is the program's";

    const struct {
        int button;
        int mode;
    } presses[] = {
        {CDialerDlg::IDC_HISTORY, IDialerUtilsPanel::kDialedNumbers},
        {CDialerDlg::IDC_PHONE_BOOK, IDialerUtilsPanel::kPhoneBook},
        {CDialerDlg::IDC_SAVE_NUMBER, IDialerUtilsPanel::kSaveNumber},
    };
    QTest::keyClicks(panel.GetNumberEdit().Editor(), "+4930123456");
    for (const auto& press : presses) {
        SCOPED_TRACE(press.button);
        CBtnEx& button = *panel.GetButton(press.button);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, button.height() / 2));
        EXPECT_EQ(utils->GetMode(), press.mode);
        EXPECT_TRUE(utils->isVisible());
    }
    EXPECT_EQ(utils->GetSavePane().GetNumber(), u"+4930123456");
    EXPECT_TRUE(utils->GetSavePane().isVisible());
    picker->SendMessage(WM_CLOSE);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PhoneDialerWiring, PhoneBookShowsThePhoneBookWindowAndImportOpensItOnTheImport)
{
    const auto shownWindows = [] {
        std::vector<CPhoneBookMngmntDlg*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = dynamic_cast<CPhoneBookMngmntDlg*>(w); dlg && !dlg->IsDestroyed() && dlg->isVisible())
                open.push_back(dlg);
        return open;
    };
    dlg->SendMessage(WM_COMMAND, 2251, 0);
    ASSERT_EQ(shownWindows().size(), 1u) << "Phone book shows the window";
    EXPECT_FALSE(shownWindows()[0]->GetImportButton().isEnabled()) << "no address book to import from here";
    EXPECT_FALSE(shownWindows()[0]->GetImportNote().isVisible()) << "so no note sends the user looking for one";
    dlg->SendMessage(WM_COMMAND, 2251, 0);
    EXPECT_EQ(shownWindows().size(), 1u) << "one window, brought up again";

    // The machine has Outlook, with one contact in its Contacts folder and one in a sub-folder.
    outlook_test::Model outlook;
    outlook.contacts.subs = {{{}, {outlook_test::Contact(u"Ann Sub", u"+15550101")}}};
    outlook.contacts.items = {outlook_test::Contact(u"Bob Root", u"", u"+15550202", u"", u"bob@mail.example")};
    Outlook::SetApplicationSource(outlook.Source());
    dlg->m_bOutlookInstalled = TRUE;
    // The program's import dialog, once its search has shown the contacts: what it lists and over
    // which window; then the user cancels.
    std::vector<std::string> rows;
    win::ui::Window* parent = nullptr;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* import = dynamic_cast<CImportPhoneNumbersDlg*>(w);
                import && import->IsModalRunning() && !import->IsNoteShown() && rows.empty()) {
                CListCtrlInviteMail& list = import->GetList();
                for (int r = 0; r < list.GetItemCount(); ++r)
                    rows.push_back(win::Utf16ToUtf8(list.GetItemText(r, 0) + u"|" + list.GetItemText(r, 1) + u"|" +
                                                    list.GetItemText(r, 2) + u"|" + list.GetItemText(r, 4)));
                parent = dynamic_cast<win::ui::Window*>(import->parentWidget());
                import->SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_CANCEL, 0);
            }
    });
    probe.start(10);
    // Bounded: a dialog that never shows its results is ended, failing below.
    QTimer::singleShot(testsupport::kWaitLimitMs, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* import = dynamic_cast<CImportPhoneNumbersDlg*>(w); import && import->IsModalRunning())
                import->EndDialog(win::ui::IDCANCEL);
    });
    dlg->SendMessage(WM_COMMAND, 836, 0);
    probe.stop();
    Outlook::SetApplicationSource({});
    EXPECT_EQ(rows, (std::vector<std::string>{"Ann Sub||+15550101|", "Bob Root|+15550202||bob@mail.example"}))
        << "the import dialog showed the contacts of Outlook";
    ASSERT_EQ(shownWindows().size(), 1u);
    EXPECT_EQ(parent, shownWindows()[0]) << "over the phone-book window";
    EXPECT_FALSE(dlg->IsPhoneBookImporting());
    shownWindows()[0]->SendMessage(WM_CLOSE);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The window's Outlook check is the import's: with Outlook there a new window offers Import.
    Outlook::SetApplicationSource(outlook.Source());
    dlg->SendMessage(WM_COMMAND, 2251, 0);
    QApplication::processEvents();
    Outlook::SetApplicationSource({});
    ASSERT_EQ(shownWindows().size(), 1u);
    EXPECT_TRUE(shownWindows()[0]->IsOutlookOK());
    EXPECT_TRUE(shownWindows()[0]->GetImportButton().isEnabled());
    EXPECT_TRUE(shownWindows()[0]->GetImportNote().isVisible());
    shownWindows()[0]->SendMessage(WM_CLOSE);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The country the user picks in a dialer is the one every dialer shows: the telephone page of the open
// call window's add-to-call panel follows it.
TEST_F(PhoneDialerWiring, TheChosenCountryReachesTheCallWindowsPhonePage)
{
    testsupport::EnvGuard env;
    // The call window's keep-awake finds no bus.
    env.NoSessionBus();
    env.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmo-bus");
    ASSERT_EQ(dlg->CreateVideoCallDlg(nullptr, nullptr), 0);
    CVCallDlg* call = CVCallDlg::GetOpenCallDlg();
    ASSERT_TRUE(call);
    call->ShowAddToCallPanel(CAddContactsDlg::PAGE_PHONE, nullptr, u"");
    auto* panel = dynamic_cast<CAddContactsDlg*>(call->GetAddToCallPanel());
    ASSERT_TRUE(panel && panel->m_phonePage);
    auto* phone = dynamic_cast<CDialerDlgEx*>(panel->m_phonePage.get());
    ASSERT_TRUE(phone && phone->GetPanel().GetPicker());
    for (const int country : {5, 12}) {
        GetMainDlgHost()->SetDialerCountry(country);
        EXPECT_EQ(phone->GetPanel().GetPicker()->GetSelectedIndex(), country);
    }
    call->DestroyWindow();
    QApplication::processEvents();
}

} // namespace phone_dialer_wiring_test
