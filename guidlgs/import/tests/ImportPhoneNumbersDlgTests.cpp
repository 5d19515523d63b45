// The phone-number import as a real offscreen dialog over a scripted Outlook: what the search finds
// and in which order, what the list shows and OK hands back, a failing call that ends one folder only,
// the program's own source (no Outlook here), and a search blocked inside Outlook that the dialog
// does not wait for and that never touches it again.
#include "guidlgs/ImportPhoneNumbersDlg.h"
#include "guidlgs/tests/ScriptedOutlook.h"

#include "model/PhoneContactLine.h"
#include "platform/threads/Sync.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "runtime/FinishingThreads.h"
#include "runtime/SysUtils.h"
#include "testing/WaitLimit.h"
#include "testing/TestText.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using outlook_test::Contact;
using outlook_test::Entry;

using velmo_test::N;

constexpr int kLeftOpen = -7;

class ImportPhoneNumbers : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        win::ui::SetProcessGuiLoop(&loop);
    }
    void TearDown() override
    {
        Outlook::SetApplicationSource({});
        win::ui::SetProcessGuiLoop(nullptr);
        SysUtilsUninitialize();
    }
    bool Until(const std::function<bool()>& done) { return loop.RunUntil(done, testsupport::kWaitLimitMs); }

    // Runs the dialog with the search started at once; `act` runs once the results are shown. A
    // dialog `act` left open is ended with kLeftOpen.
    int Run(CImportPhoneNumbersDlg& dlg, const std::function<void()>& act)
    {
        QTimer::singleShot(0, &dlg, [&] {
            dlg.SendMessage(WM_TIMER, CImportPhoneNumbersDlg::IDT_START_SEARCH, 0);
            EXPECT_TRUE(Until([&] { return !dlg.IsNoteShown(); })) << "the results are shown";
            act();
            if (dlg.IsModalRunning())
                QTimer::singleShot(0, &dlg, [&] { dlg.EndDialog(kLeftOpen); });
        });
        return dlg.DoModal();
    }
    static std::vector<std::string> Rows(CImportPhoneNumbersDlg& dlg)
    {
        std::vector<std::string> rows;
        CListCtrlInviteMail& list = dlg.GetList();
        for (int r = 0; r < list.GetItemCount(); ++r) {
            std::string row;
            for (int c = 0; c < 5; ++c)
                row += (c ? "|" : "") + N(list.GetItemText(r, c));
            rows.push_back(row);
        }
        return rows;
    }
    static std::vector<std::string> Parsed(const std::vector<std::u16string>& lines)
    {
        std::vector<std::string> out;
        for (const std::u16string& line : lines) {
            PhoneContactFields f;
            const bool valid = ParsePhoneContactLine(line, f);
            out.push_back(N(f.name + u"|" + f.mobile + u"|" + f.home + u"|" + f.office + u"|" + f.email) +
                          (valid ? "" : " (invalid)"));
        }
        return out;
    }

    win::ui::QtLoop loop;
    outlook_test::Model outlook;
};

// The address book of most tests: a sub-folder with one contact, then the folder's own items.
void FillAddressBook(outlook_test::Model& outlook)
{
    Entry exchangeFirst = Contact(u"Bea Exchange", u"", u"", u"+15550303");
    exchangeFirst.emails = {{{u"/o=Org/cn=bea", u"EX"}, {u"bea@mail.example", u"SMTP"}, {u"", u""}}};
    Entry group;
    group.kind = Entry::kDistList;
    group.name = u"Team";
    group.members = 3;
    Entry note;
    note.kind = Entry::kOther;
    outlook.contacts.subs = {{{}, {Contact(u"Zoe Sub", u"+15550101", u"+15550102", u"", u"zoe@mail.example")}}};
    outlook.contacts.items = {
        Contact(u"Mail Only", u"", u"", u"", u"only@mail.example"),
        Contact(u"", u"+15550199"), // a number without a name: found, not listed
        exchangeFirst,
        group,
        note,
        Contact(u"Smith; John", u"+15550404", u"", u"+15550405"),
    };
}

} // namespace

// Sub-folders before the folder's own contacts; only contacts with a number give a line (the SMTP
// address taken, an Exchange one passed over, a ';' in a name written as ','); a list adds nothing;
// the count is the number of lines, the list shows those with a name, sorted, none checked.
TEST_F(ImportPhoneNumbers, FindsTheContactsWithNumbersAndListsThoseWithANameUnchecked)
{
    FillAddressBook(outlook);
    Outlook::SetApplicationSource(outlook.Source());
    CImportPhoneNumbersDlg dlg(nullptr);
    EXPECT_EQ(Run(dlg,
                  [&] {
                      EXPECT_TRUE(dlg.isVisible());
                      EXPECT_EQ(Parsed(dlg.GetEntries()),
                                (std::vector<std::string>{"Zoe Sub|+15550101|+15550102||zoe@mail.example",
                                                          "|+15550199||| (invalid)",
                                                          "Bea Exchange|||+15550303|bea@mail.example",
                                                          "Smith, John|+15550404||+15550405|"}));
                      EXPECT_EQ(N(dlg.GetStatus().GetWindowText()), "4 contacts were found.");
                      EXPECT_TRUE(dlg.GetStatus().m_bBold);
                      EXPECT_TRUE(dlg.GetList().isVisible());
                      EXPECT_FALSE(dlg.GetNoneFound().isVisible());
                      // Name, home, mobile, office, e-mail; sorted by name.
                      EXPECT_EQ(Rows(dlg), (std::vector<std::string>{"Bea Exchange|||+15550303|bea@mail.example",
                                                                     "Smith, John||+15550404|+15550405|",
                                                                     "Zoe Sub|+15550102|+15550101||zoe@mail.example"}));
                      EXPECT_FALSE(dlg.GetOkButton().isEnabled()) << "every row starts unchecked";
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_SELECT_ALL, 0);
                      EXPECT_TRUE(dlg.GetOkButton().isEnabled());
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_OK, 0);
                  }),
              win::ui::IDOK);
    EXPECT_EQ(Parsed(dlg.GetEntries()),
              (std::vector<std::string>{"Bea Exchange|||+15550303|bea@mail.example", "Smith, John|+15550404||+15550405|",
                                        "Zoe Sub|+15550101|+15550102||zoe@mail.example"}))
        << "one line per row, each field in its place";
}

// A click on a row checks it and enables OK, which hands back that row alone; Deselect all disables
// OK again.
TEST_F(ImportPhoneNumbers, OkHandsBackTheCheckedRowsOnly)
{
    FillAddressBook(outlook);
    Outlook::SetApplicationSource(outlook.Source());
    CImportPhoneNumbersDlg dlg(nullptr);
    EXPECT_EQ(Run(dlg,
                  [&] {
                      CListCtrlInviteMail& list = dlg.GetList();
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_SELECT_ALL, 0);
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_DESELECT_ALL, 0);
                      EXPECT_FALSE(dlg.GetOkButton().isEnabled());
                      const int y = list.GetHeaderHeight() + list.GetItemHeight() + list.GetItemHeight() / 2;
                      list.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(60, y));
                      EXPECT_TRUE(dlg.GetOkButton().isEnabled());
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_OK, 0);
                  }),
              win::ui::IDOK);
    EXPECT_EQ(Parsed(dlg.GetEntries()), std::vector<std::string>{"Smith, John|+15550404||+15550405|"});
}

// A failing item read ends the walk of its folder only: what it found stays, and the next sub-folder
// is walked.
TEST_F(ImportPhoneNumbers, AFailingCallEndsOneFolderAndKeepsWhatWasFound)
{
    Entry broken = Contact(u"Never", u"+15550000");
    broken.fails = true;
    outlook.contacts.subs = {
        {{}, {Contact(u"Ann First", u"+15550001"), broken, Contact(u"Lost After", u"+15550002")}},
        {{}, {Contact(u"Ben Next", u"", u"+15550003")}},
    };
    outlook.contacts.items = {Contact(u"Cid Root", u"", u"", u"+15550004")};
    Outlook::SetApplicationSource(outlook.Source());
    CImportPhoneNumbersDlg dlg(nullptr);
    EXPECT_EQ(Run(dlg,
                  [&] {
                      EXPECT_EQ(Parsed(dlg.GetEntries()),
                                (std::vector<std::string>{"Ann First|+15550001|||", "Ben Next||+15550003||",
                                                          "Cid Root|||+15550004|"}));
                      dlg.SendMessage(WM_CLOSE, 0, 0);
                  }),
              win::ui::IDCANCEL);
}

// Without Outlook (the program's own source on this desktop) the search ends at once with nothing.
TEST_F(ImportPhoneNumbers, WithoutOutlookNoContactsAreFoundAndOkStaysDisabled)
{
    CImportPhoneNumbersDlg dlg(nullptr);
    EXPECT_EQ(Run(dlg,
                  [&] {
                      EXPECT_TRUE(dlg.GetEntries().empty());
                      EXPECT_TRUE(dlg.GetNoneFound().isVisible());
                      EXPECT_EQ(N(dlg.GetNoneFound().GetWindowText()), "No phone contacts were found.");
                      EXPECT_FALSE(dlg.GetList().isVisible());
                      EXPECT_TRUE(dlg.GetStatus().GetWindowText().empty());
                      EXPECT_FALSE(dlg.GetOkButton().isEnabled());
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_OK, 0);
                      EXPECT_TRUE(dlg.IsModalRunning()) << "a disabled OK ends nothing";
                      dlg.SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_CANCEL, 0);
                  }),
              win::ui::IDCANCEL);
}

// A search blocked inside Outlook (its access prompt waiting): the dialog is hidden meanwhile; Cancel
// waits at most a second for it, and the thread, once Outlook answers, ends without touching the
// closed dialog and is joined with the finishing threads.
TEST_F(ImportPhoneNumbers, ABlockedSearchDoesNotHoldTheClosedDialogAndIsJoinedLater)
{
    FillAddressBook(outlook);
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    outlook.onGetItem = [&] {
        SetEvent(entered);
        WaitForSingleObject(release, 5000);
    };
    Outlook::SetApplicationSource(outlook.Source());
    const size_t finishing = FinishingThreadCount();
    {
        auto dlg = std::make_unique<CImportPhoneNumbersDlg>(nullptr);
        std::chrono::steady_clock::duration cancelTook{};
        QTimer::singleShot(0, dlg.get(), [&] {
            EXPECT_TRUE(dlg->isVisible());
            dlg->SendMessage(WM_TIMER, CImportPhoneNumbersDlg::IDT_START_SEARCH, 0);
            EXPECT_EQ(WaitForSingleObject(entered, testsupport::kWaitLimitMs), WAIT_OBJECT_0);
            EXPECT_FALSE(dlg->isVisible()) << "hidden while Outlook may ask the user";
            EXPECT_TRUE(dlg->IsSearchRunning());
            const auto start = std::chrono::steady_clock::now();
            dlg->SendMessage(WM_COMMAND, CImportPhoneNumbersDlg::IDC_CANCEL, 0);
            cancelTook = std::chrono::steady_clock::now() - start;
        });
        EXPECT_EQ(dlg->DoModal(), win::ui::IDCANCEL);
        // It waited for the thread no longer than the blocked call lasts.
        EXPECT_LT(cancelTook, std::chrono::milliseconds(4500));
        EXPECT_EQ(FinishingThreadCount(), finishing + 1) << "left to finish";
        EXPECT_EQ(dlg->GetStopEvent(), nullptr);
    }
    SetEvent(release);
    JoinFinishingThreads();
    EXPECT_EQ(FinishingThreadCount(), 0u);
    outlook.onGetItem = nullptr;
    CloseHandle(entered);
    CloseHandle(release);
}
