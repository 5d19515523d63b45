// The add-mobile dialog on the offscreen platform with the scripted main-window host (dialer country
// the United Kingdom) and the message boxes answered by the test: numbers made international or
// refused, the picker following a "+" prefix and rewriting it, repeated numbers refused, Enter in the
// field, the list keys, and what OK and Cancel hand back. Also the recipient list's painting.
#include "guidlgs/AddMobileDlg.h"

#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/CountriesCtrl.h"
#include "testing/ScriptedHosts.h"
#include "guidlgs/tests/ModalTestSupport.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

namespace add_mobile_dlg_tests {

namespace {

using dialog_tests::Press;

constexpr int kStillOpen = -7;
constexpr char16_t kNoCode[] = u"The entered phone country access code could not be found.";
constexpr char16_t kListed[] = u"The phone number already exists in list.";

using velmo_test::N;

class AddMobile : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        host.dialingCountry = GetCountryIndex(u"GB");
    }
    void TearDown() override
    {
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    // Opens the dialog on `entries`, runs `act` on it while it is modal, then ends it unless `act` did.
    int Run(std::vector<std::u16string>& entries, const std::function<void(CAddMobileDlg&)>& act)
    {
        CAddMobileDlg dlg(nullptr, entries);
        QTimer::singleShot(0, &dlg, [&] {
            act(dlg);
            // A dialog that ended is gone when this runs, and the timer with it.
            QTimer::singleShot(0, &dlg, [&] { dlg.EndDialog(kStillOpen); });
        });
        return dlg.DoModal();
    }
    static void Type(CAddMobileDlg& dlg, const std::u16string& text) { dlg.NumberEdit().SetWindowText(text); }
    static void Pump() { QApplication::processEvents(); }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> out;
        for (const auto& b : boxes.boxes)
            out.push_back(b.text);
        return out;
    }

    win::ui::QtLoop qt;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost boxes;
};

} // namespace

// The dialog as it opens: the dialer's country in the picker, the field with its cue and the buttons
// that have nothing to act on disabled; Phone book changes nothing; Cancel hands nothing back.
TEST_F(AddMobile, OpensOnTheDialersCountryWithNothingToConfirm)
{
    std::vector<std::u16string> entries{u"Bob;+447700900001"};
    EXPECT_EQ(Run(entries,
                  [&](CAddMobileDlg& dlg) {
                      EXPECT_EQ(dlg.GetWindowText(), u"Add mobile phone");
                      EXPECT_EQ(dlg.width(), 454);
                      EXPECT_EQ(dlg.height(), 443);
                      ASSERT_NE(dlg.CountryPicker(), nullptr);
                      EXPECT_EQ(dlg.CountryPicker()->GetSelectedIndex(), GetCountryIndex(u"GB"));
                      EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"");
                      EXPECT_EQ(dlg.NumberEdit().GetCueText(), u"  Enter a phone number");
                      EXPECT_EQ(dlg.RemoveButton().GetWindowText(), u"  Remove");
                      EXPECT_EQ(dlg.PhoneBookButton().GetWindowText(), u" Phone book");
                      for (CBtnEx* b : {&dlg.OkButton(), &dlg.AddButton(), &dlg.RemoveButton()})
                          EXPECT_FALSE(b->isEnabled()) << N(b->GetWindowText());
                      EXPECT_TRUE(dlg.PhoneBookButton().isEnabled());
                      EXPECT_EQ(dlg.GetHelpTopic(), 58);
                      ASSERT_EQ(dlg.List().GetItemCount(), 1);
                      EXPECT_EQ(dlg.List().TextAt(0), u"Bob;+447700900001");
                      Press(dlg.PhoneBookButton());
                      EXPECT_EQ(dlg.List().GetItemCount(), 1);
                      Press(dlg.OkButton());
                      QTest::keyClick(&dlg, Qt::Key_Return);
                      Pump();
                  }),
              kStillOpen)
        << "a disabled OK and Enter outside the field end nothing";
    EXPECT_EQ(Run(entries, [&](CAddMobileDlg& dlg) { Press(dlg.CancelButton()); }), win::ui::IDCANCEL);
    EXPECT_EQ(Run(entries, [&](CAddMobileDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); }), win::ui::IDCANCEL);
    EXPECT_EQ(entries, std::vector<std::u16string>{u"Bob;+447700900001"});
    EXPECT_TRUE(boxes.boxes.empty());
}

// One typed number a row, with the picker's country: the entry it adds, or the box that refuses it.
TEST_F(AddMobile, NumbersAreMadeInternationalOrRefused)
{
    const struct {
        const char16_t* country; // null: none chosen
        const char16_t* typed;
        const char16_t* entry;   // null: refused with the access-code box
    } cases[] = {
        {u"GB", u"+", nullptr},
        {u"GB", u"+4", u" ;+4"},
        {u"GB", u"07700900123", u" ;+447700900123"},
        {u"GB", u"7700900123", u" ;+447700900123"},
        {u"IT", u"0612345678", u" ;+390612345678"},
        {u"FR", u"0612345678", u" ;+33612345678"},
        {u"FR", u"+15550100", u" ;+15550100"},
        {nullptr, u"0612345678", nullptr},
        {nullptr, u"+15550100", u" ;+15550100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.typed) + " " + (c.country ? N(c.country) : "none"));
        boxes.boxes.clear();
        std::vector<std::u16string> entries;
        EXPECT_EQ(Run(entries,
                      [&](CAddMobileDlg& dlg) {
                          dlg.CountryPicker()->SetCountry(c.country ? GetCountryIndex(c.country) : -1, false);
                          Type(dlg, c.typed);
                          EXPECT_TRUE(dlg.AddButton().isEnabled());
                          Press(dlg.AddButton());
                          if (!c.entry) {
                              EXPECT_EQ(dlg.List().GetItemCount(), 0);
                              EXPECT_FALSE(dlg.OkButton().isEnabled());
                              EXPECT_EQ(dlg.NumberEdit().GetWindowText(), c.typed) << "the button keeps the text";
                              return;
                          }
                          ASSERT_EQ(dlg.List().GetItemCount(), 1);
                          EXPECT_EQ(dlg.List().TextAt(0), c.entry);
                          EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"");
                          EXPECT_FALSE(dlg.AddButton().isEnabled()) << "the emptied field";
                          EXPECT_TRUE(dlg.OkButton().isEnabled());
                          Press(dlg.OkButton());
                      }),
                  c.entry ? win::ui::IDOK : kStillOpen);
        if (c.entry) {
            EXPECT_EQ(entries, std::vector<std::u16string>{c.entry});
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, u"Add mobile");
            EXPECT_EQ(boxes.boxes[0].text, kNoCode);
            EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
        }
    }
}

// A "+" prefix picks its country without telling anyone; a country picked afterwards rewrites the
// prefix of a "+" number and leaves a national one alone.
TEST_F(AddMobile, ThePickerFollowsThePrefixAndRewritesIt)
{
    std::vector<std::u16string> entries;
    Run(entries, [&](CAddMobileDlg& dlg) {
        CCountriesCtrl& picker = *dlg.CountryPicker();
        picker.SetCountry(GetCountryIndex(u"FR"), false);
        Type(dlg, u"+44");
        EXPECT_EQ(picker.GetSelectedIndex(), GetCountryIndex(u"GB"));
        EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"+44") << "detection changes no text";
        Type(dlg, u"+447700900123");
        picker.SetCountry(GetCountryIndex(u"FR"), true);
        Pump();
        EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"+337700900123");
        EXPECT_EQ(picker.GetSelectedIndex(), GetCountryIndex(u"FR"));
        Type(dlg, u"0612");
        picker.SetCountry(GetCountryIndex(u"IT"), true);
        Pump();
        EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"0612");
        Type(dlg, u"+");
        picker.SetCountry(GetCountryIndex(u"GB"), true);
        Pump();
        EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"") << "a lone plus goes back to the cue";
        Type(dlg, u"07700");
        dlg.OnLangChanged();
        EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"07700") << "a language change keeps the typed number";
    });
}

// The same number is refused the second time, also against an entry that came with a name and in
// another letter case; the list stays as it was.
TEST_F(AddMobile, AListedNumberIsRefused)
{
    std::vector<std::u16string> entries{u"Bob;+447700900001", u" ;+1555x0100"};
    Run(entries, [&](CAddMobileDlg& dlg) {
        for (const char16_t* typed : {u"+447700900001", u"07700900001", u"+1555X0100"}) {
            Type(dlg, typed);
            Press(dlg.AddButton());
        }
        EXPECT_EQ(dlg.List().GetItemCount(), 2);
        Type(dlg, u"+447700900002");
        Press(dlg.AddButton());
        Type(dlg, u"+447700900002");
        Press(dlg.AddButton());
        EXPECT_EQ(dlg.List().GetItemCount(), 3);
    });
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{kListed, kListed, kListed, kListed}));
    for (const auto& b : boxes.boxes)
        EXPECT_EQ(b.caption, u"Add mobile");
}

// Enter in the field adds and then always empties the field, also when the number was refused.
TEST_F(AddMobile, EnterInTheFieldAddsAndAlwaysEmptiesIt)
{
    std::vector<std::u16string> entries;
    EXPECT_EQ(Run(entries,
                  [&](CAddMobileDlg& dlg) {
                      dlg.NumberEdit().setFocus();
                      Type(dlg, u"+");
                      QTest::keyClick(dlg.NumberEdit().Editor(), Qt::Key_Return);
                      Pump();
                      EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{kNoCode});
                      EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"");
                      EXPECT_TRUE(dlg.NumberEdit().hasFocus());
                      Type(dlg, u"07700900123");
                      QTest::keyClick(dlg.NumberEdit().Editor(), Qt::Key_Return);
                      Pump();
                      EXPECT_EQ(dlg.NumberEdit().GetWindowText(), u"");
                      ASSERT_EQ(dlg.List().GetItemCount(), 1);
                      EXPECT_EQ(dlg.List().TextAt(0), u" ;+447700900123");
                  }),
              kStillOpen)
        << "Enter in the field never ends the dialog";
}

// The list's keys: Ctrl+A selects every entry, Delete removes the selection once Remove is enabled
// and enables OK; Enter does nothing. Remove keeps the order of the rest, and OK hands it back.
TEST_F(AddMobile, ListKeysAndRemoveEditTheEntries)
{
    std::vector<std::u16string> entries{u"Ann;+15550101", u"Bob;+15550102", u" ;+15550103"};
    EXPECT_EQ(Run(entries,
                  [&](CAddMobileDlg& dlg) {
                      CItemsListCtrl& list = dlg.List();
                      list.setFocus();
                      QTest::keyClick(&list, Qt::Key_Return);
                      Pump();
                      EXPECT_EQ(list.GetItemCount(), 3);
                      list.SetItemState(1, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
                      EXPECT_TRUE(dlg.RemoveButton().isEnabled());
                      Press(dlg.RemoveButton());
                      EXPECT_FALSE(dlg.RemoveButton().isEnabled());
                      EXPECT_TRUE(dlg.OkButton().isEnabled());
                      ASSERT_EQ(list.GetItemCount(), 2);
                      EXPECT_EQ(list.TextAt(0), u"Ann;+15550101");
                      EXPECT_EQ(list.TextAt(1), u" ;+15550103");
                      Press(dlg.OkButton());
                  }),
              win::ui::IDOK);
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"Ann;+15550101", u" ;+15550103"}));

    EXPECT_EQ(Run(entries,
                  [&](CAddMobileDlg& dlg) {
                      CItemsListCtrl& list = dlg.List();
                      list.setFocus();
                      QTest::keyClick(&list, Qt::Key_Delete);
                      Pump();
                      EXPECT_EQ(list.GetItemCount(), 2) << "nothing selected: Remove is disabled";
                      QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
                      Pump();
                      EXPECT_EQ(list.GetSelectedCount(), 2u);
                      QTest::keyClick(&list, Qt::Key_Delete);
                      Pump();
                      EXPECT_EQ(list.GetItemCount(), 0);
                      EXPECT_TRUE(dlg.OkButton().isEnabled());
                      Press(dlg.OkButton());
                  }),
              win::ui::IDOK);
    EXPECT_TRUE(entries.empty());
}

// The list paints on erase-background: even rows white, odd rows light grey, a selected row in its
// own colour with its frame; names and numbers of entry texts come from their two tokens.
TEST_F(AddMobile, TheListPaintsItsRowsFromTheEntries)
{
    std::vector<std::u16string> entries{u"Ann;+15550101", u" ;+15550102", u"Cy;+15550103"};
    Run(entries, [&](CAddMobileDlg& dlg) {
        CItemsListCtrl& list = dlg.List();
        std::u16string name, number;
        list.RowValues(0, name, number);
        EXPECT_EQ(name, u"Ann");
        EXPECT_EQ(number, u"+15550101");
        list.RowValues(1, name, number);
        EXPECT_EQ(name, u"");
        EXPECT_EQ(number, u"+15550102");
        EXPECT_FALSE(list.RowIcon().IsEmpty());
        list.SetItemState(2, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
        const QImage shot = list.grab().toImage();
        const int x = 380; // in the last column, clear of the texts
        const auto at = [&](int row, int dy) { return shot.pixelColor(x, row * CItemsListCtrl::kRowHeight + dy).rgb() & 0xFFFFFF; };
        EXPECT_EQ(at(0, 9), 0xFFFFFFu);
        EXPECT_EQ(at(1, 9), 0xF5F5F5u);
        EXPECT_EQ(at(2, 9), 0xE4F1F7u) << "COLORREF 0xF7F1E4";
        EXPECT_EQ(at(2, 0), 0xAADAEDu) << "the selection's frame";
        EXPECT_EQ(at(4, 9), 0xFFFFFFu) << "below the rows";
    });
}

} // namespace add_mobile_dlg_tests
