// The dialer panel in its container, on real windows under the offscreen platform: a scripted main
// window, a scripted call manager for the credit, a recording utilities panel, and the process's
// extended-roster store on a database of the test's own, read back with the sqlite3 shell.
#include "rosterui/DialerDlgEx.h"

#include "model/CountryTable.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/DialerMessages.h"
#include "runtime/ThreadCtx.h"
#include "testing/DialerPageDoubles.h"
#include "testing/ScriptedCallMgr.h"
#include "testing/ScriptedHosts.h"
#include "rosterui/tests/PictureProbes.h"
#include "rosterui/tests/StoreTestSupport.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

namespace dialer_dlg_tests {

using namespace win::ui;
using namespace model_tests;

namespace {

using picture_probes::Colour;
using picture_probes::CountNear;
using picture_probes::Near;

// The phone page in a top window standing for the add-contacts picker, over a store of its own.
class DialerTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&m_loop);
        store.Open(m_dir);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        main.dialingCountry = GetCountryIndex(u"US");
        top.resize(500, 400);
        top.show();
        QApplication::setActiveWindow(&top);
        page = std::make_unique<CDialerDlgEx>();
        ASSERT_TRUE(page->Create(&top));
        page->setGeometry(0, 0, 500, 400);
        page->show();
        QCoreApplication::processEvents();
        ASSERT_NE(utils.last, nullptr);
    }
    void TearDown() override
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    std::string Rows() { return store.Rows(); }
    CDialerDlg& Panel() { return page->GetPanel(); }
    CEditDial& Edit() { return Panel().GetNumberEdit(); }
    void Type(const char* keys) { QTest::keyClicks(Edit().Editor(), keys); }
    void Click(Window& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(w.width() / 2, w.height() / 2)); }
    void ClickButton(int id) { Click(*Panel().GetButton(id)); }
    bool Enabled(int id) { return Panel().GetButton(id)->isEnabled(); }
    // The edit loses the focus to another control (as when the user goes to the keypad).
    void LeaveEdit()
    {
        Edit().setFocus();
        QCoreApplication::processEvents();
        Panel().GetKeypad().GetKey(11).setFocus();
        QCoreApplication::processEvents();
    }

    QtLoop m_loop;
    velmo_test::ScopedMainDlgHost main;
    velmo_test::ScriptedCallMgr calls;
    velmo_test::ScopedDialerUtilsMaker utils;
    Window top;
    std::unique_ptr<CDialerDlgEx> page;
    storetest::TestStore store;
};

} // namespace

TEST_F(DialerTest, StartsOnTheMainWindowsCountryWithAnEmptyNumberAndItsButtonsOff)
{
    CCountriesCtrl* picker = Panel().GetPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->GetSelectedIndex(), GetCountryIndex(u"US"));
    EXPECT_EQ(picker->GetCtrlId(), 3);
    EXPECT_FALSE(picker->GetCodeLabel().isVisible()) << "the panel draws the dialing code itself";
    EXPECT_EQ(picker->geometry(), QRect(7, 7, 213, 25));
    EXPECT_EQ(Edit().geometry(), QRect(51, 41, 160, 20));
    EXPECT_EQ(Edit().GetWindowText(), u"");
    EXPECT_EQ(Edit().GetCueText(), u"  Enter a phone number");
    for (int id : {CDialerDlg::IDC_DIAL, CDialerDlg::IDC_CLEAR, CDialerDlg::IDC_SAVE_NUMBER})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(CDialerDlg::IDC_PHONE_BOOK));
    EXPECT_EQ(Panel().GetButton(CDialerDlg::IDC_DIAL)->geometry(), QRect(92, 146, 47, 47));
    EXPECT_TRUE(Panel().GetKeypad().isVisible());
    EXPECT_EQ(Panel().GetKeypad().geometry(), QRect(38, 194, 158, 112));
    EXPECT_FALSE(Panel().IsUtilsVisible());
    // The picker's country with notice: the main window hears it once.
    EXPECT_EQ(main.dialerCountries, std::vector<int>{GetCountryIndex(u"US")});
}

TEST_F(DialerTest, TypingAPlusNumberSelectsItsCountryQuietlyAndClearingTurnsTheButtonsOff)
{
    const int uk = GetCountryIndex(u"GB"), canada = GetCountryIndex(u"CA");
    main.dialerCountries.clear();
    // "+", "+4" carry no code yet; "+44", "+442", "+4420" each tell the main window once.
    Type("+4420");
    EXPECT_EQ(Panel().GetPicker()->GetSelectedIndex(), uk);
    EXPECT_EQ(main.dialerCountries, (std::vector<int>{uk, uk, uk}))
        << "the picker's own notice would have told the main window a second time";
    for (int id : {CDialerDlg::IDC_DIAL, CDialerDlg::IDC_CLEAR, CDialerDlg::IDC_SAVE_NUMBER})
        EXPECT_TRUE(Enabled(id)) << id;

    Edit().SetWindowText(u"");
    Type("+1204555");
    EXPECT_EQ(Panel().GetPicker()->GetSelectedIndex(), canada);
    EXPECT_EQ(main.dialingCountry, canada);

    main.dialTexts.clear();
    ClickButton(CDialerDlg::IDC_CLEAR);
    EXPECT_EQ(Edit().GetWindowText(), u"");
    for (int id : {CDialerDlg::IDC_DIAL, CDialerDlg::IDC_CLEAR, CDialerDlg::IDC_SAVE_NUMBER})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_EQ(main.dialTexts, std::vector<std::u16string>{u""}) << "the other dialers empty their number too";
}

TEST_F(DialerTest, KeypadKeysGoInWhereTheCaretWasAndReplaceASelection)
{
    CDialerKeypadDlg& keypad = Panel().GetKeypad();
    // Empty: each key after the one before.
    for (int k : {0, 1, 2})
        Click(keypad.GetKey(k));
    EXPECT_EQ(Edit().GetWindowText(), u"123");

    struct Case {
        const char16_t* text;
        int selStart, selEnd;
        std::vector<int> keys;
        const char16_t* expected;
    } cases[] = {
        {u"5555", 2, 2, {0, 1}, u"551255"}, // caret in the middle: "1" then "2" there
        {u"5555", 1, 3, {6, 7}, u"5785"},   // a selection: replaced by the first key, the next after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected, c.expected + std::char_traits<char16_t>::length(c.expected)));
        Edit().SetWindowText(c.text);
        Edit().setFocus();
        QCoreApplication::processEvents();
        Edit().SetSel(c.selStart, c.selEnd);
        LeaveEdit();
        for (int k : c.keys)
            Click(keypad.GetKey(k));
        EXPECT_EQ(Edit().GetWindowText(), c.expected);
    }
    EXPECT_FALSE(main.dialTexts.empty()) << "the main window heard the text when the edit lost the focus";
}

TEST_F(DialerTest, APhoneBookEntryPickedWithDialNowIsCalledWithItsNameAndKindAndRecorded)
{
    CObjPtr<CGUIUser> entry = CGUIUser::Create(false, true, u"Ann Book", 12, u"");
    ASSERT_TRUE(entry->IsPhoneBookUser());
    CObjPtr<CGUIUser::CUserExtraData> office(new CGUIUser::CUserExtraData);
    office->m_sNumber = u"+442012345";
    office->m_nType = PHONE_OFFICE;
    entry->m_ExtraData.Add(office);

    Panel().SendMessage(WM_PHONEBOOK_ENTRY_PICKED, reinterpret_cast<WPARAM>(entry.Get()), 1);
    EXPECT_EQ(Edit().GetWindowText(), u"+442012345");
    EXPECT_EQ(main.dialTexts.back(), u"+442012345");
    ASSERT_EQ(main.callPhoneNumber.size(), 1u);
    EXPECT_EQ(main.callPhoneNumber[0].name, u"Ann Book");
    EXPECT_EQ(main.callPhoneNumber[0].number, u"+442012345");
    EXPECT_EQ(Rows(), "|Ann Book|+442012345|2\n");

    // Edited so that it is no longer the entry's number: the entry is forgotten, and a contact whose
    // home number it is gives the name and the kind.
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    bob->SetSubscriptionFlags(3);
    bob->SetDisplayName(u"Bob Jones");
    bob->m_sHomePhone = u"+442099999";
    Edit().SetWindowText(u"+442099999");
    EXPECT_FALSE(Panel().HasTarget());
    QTest::keyClick(Edit().Editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(main.callPhoneNumber.size(), 2u);
    EXPECT_EQ(main.callPhoneNumber[1].name, win::Utf8ToUtf16(win::Utf16ToUtf8(bob->GetGuiName())));
    EXPECT_EQ(main.callPhoneNumber[1].number, u"+442099999");
    EXPECT_EQ(Rows(), "|Ann Book|+442012345|2\n|" + win::Utf16ToUtf8(bob->GetGuiName()) + "|+442099999|1\n");

    // No contact for the number: no name, the fourth kind; a national number completed with the
    // picker's code.
    Panel().GetPicker()->SetCountry(GetCountryIndex(u"FR"), false);
    Edit().SetWindowText(u"0612345678");
    ClickButton(CDialerDlg::IDC_DIAL);
    ASSERT_EQ(main.callPhoneNumber.size(), 3u);
    EXPECT_EQ(main.callPhoneNumber[2].number, u"+33612345678");
    EXPECT_EQ(main.callPhoneNumber[2].name, u"");

    // An entry without numbers empties the edit and leaves no target.
    CObjPtr<CGUIUser> empty = CGUIUser::Create(false, true, u"No Numbers", 13, u"");
    Panel().SendMessage(WM_PHONEBOOK_ENTRY_PICKED, reinterpret_cast<WPARAM>(empty.Get()), 1);
    EXPECT_EQ(Edit().GetWindowText(), u"");
    EXPECT_FALSE(Panel().HasTarget());
    EXPECT_EQ(main.callPhoneNumber.size(), 3u) << "nothing to dial";
}

TEST_F(DialerTest, ANumberWithoutCountryIsReportedOnceAndNotDialled)
{
    velmo_test::ScriptedDialogHost dialogs;
    Panel().GetPicker()->SetCountry(-1, false);
    Edit().SetWindowText(u"0201234");
    ClickButton(CDialerDlg::IDC_DIAL);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(main.callPhoneNumber.empty());
    EXPECT_EQ(Rows(), "");
}

TEST_F(DialerTest, ADialedNumberPickedBecomesTheTargetAndItsReferenceIsGivenBack)
{
    CObjPtr<CLastDialedNumber> record(new CLastDialedNumber);
    record->m_sName = u"Carol";
    record->m_sNumber = u"+33123456";
    record->m_nNumberType = PHONE_MOBILE;
    const LONG before = record->RefCountObj();
    record->AddRefObj(); // the message's reference
    ASSERT_TRUE(Panel().PostMessage(WM_DIALED_NUMBER_PICKED, 0,
                                    reinterpret_cast<LPARAM>(static_cast<CAObject*>(record.Get()))));
    QCoreApplication::processEvents();
    EXPECT_EQ(Edit().GetWindowText(), u"+33123456");
    EXPECT_EQ(main.dialTexts.back(), u"+33123456");
    int kind = -1;
    EXPECT_EQ(Panel().GetTargetName(kind), u"Carol");
    EXPECT_EQ(kind, PHONE_MOBILE);
    EXPECT_EQ(record->RefCountObj(), before + 1) << "the panel holds one, the message's went back";
    ClickButton(CDialerDlg::IDC_DIAL);
    ASSERT_EQ(main.callPhoneNumber.size(), 1u);
    EXPECT_EQ(main.callPhoneNumber[0].name, u"Carol");
    EXPECT_EQ(Rows(), "|Carol|+33123456|0\n");
}

TEST_F(DialerTest, TogglesSwitchBetweenKeypadAndUtilitiesAndTheContainerFollows)
{
    velmo_test::RecordingDialerUtils& panel = *utils.last;
    ASSERT_EQ(Panel().geometry(), QRect(133, 1, 233, 312)) << "500 wide: centred, short";
    ClickButton(CDialerDlg::IDC_PHONE_BOOK);
    EXPECT_EQ(panel.GetMode(), IDialerUtilsPanel::kPhoneBook);
    EXPECT_TRUE(Panel().IsUtilsVisible());
    EXPECT_FALSE(Panel().GetKeypad().isVisible());
    EXPECT_EQ(Panel().geometry(), QRect(133, 1, 233, 399)) << "the phone book takes the full height";

    ClickButton(CDialerDlg::IDC_HISTORY);
    EXPECT_EQ(panel.GetMode(), IDialerUtilsPanel::kDialedNumbers);
    EXPECT_FALSE(Panel().GetButton(CDialerDlg::IDC_PHONE_BOOK)->IsChecked());
    EXPECT_TRUE(Panel().GetButton(CDialerDlg::IDC_HISTORY)->IsChecked());
    EXPECT_NE(std::find(utils.log.calls.begin(), utils.log.calls.end(), u"utils: search cue"), utils.log.calls.end());

    // A client of 332 pixels keeps the short panel.
    page->resize(500, 332);
    QCoreApplication::processEvents();
    EXPECT_EQ(Panel().geometry().height(), 312);
    page->resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(Panel().geometry().height(), 399);

    ClickButton(CDialerDlg::IDC_HISTORY);
    EXPECT_EQ(panel.GetMode(), IDialerUtilsPanel::kNone);
    EXPECT_FALSE(Panel().IsUtilsVisible());
    EXPECT_TRUE(Panel().GetKeypad().isVisible());
    EXPECT_EQ(Panel().geometry().height(), 312);

    // Save number: the save pane with the number in international form, short.
    Panel().GetPicker()->SetCountry(GetCountryIndex(u"FR"), false);
    Edit().SetWindowText(u"0612");
    ClickButton(CDialerDlg::IDC_SAVE_NUMBER);
    EXPECT_EQ(panel.GetMode(), IDialerUtilsPanel::kSaveNumber);
    EXPECT_EQ(panel.saveNumber, u"+33612");
    EXPECT_EQ(Panel().geometry().height(), 312);
    Type("3");
    EXPECT_EQ(panel.saveNumber, u"+336123") << "typing follows in the save pane";
    Panel().SendMessage(WM_DIALER_UTILS_CLOSED, 0, 0);
    EXPECT_FALSE(Panel().IsUtilsVisible());
    EXPECT_TRUE(Panel().GetKeypad().isVisible());

    // Hidden with its container: the keypad back, the toggles off.
    ClickButton(CDialerDlg::IDC_PHONE_BOOK);
    page->hide();
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_EQ(panel.GetMode(), IDialerUtilsPanel::kNone);
    EXPECT_FALSE(Panel().GetButton(CDialerDlg::IDC_PHONE_BOOK)->IsChecked());
    page->show();
    EXPECT_TRUE(Panel().isVisible());
}

TEST_F(DialerTest, CreditStripShowsTheBalanceAndItsLinks)
{
    struct Case {
        float credit, minimum;
        bool low;
        const char16_t* text;
    } cases[] = {{2.5f, 2.5f, true, u"2.50"}, {0.0f, -1.0f, false, u"0"}, {12.345f, 1.0f, false, u"12.35"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credit);
        calls.callMoney = c.credit;
        main.minCreditBalance = c.minimum;
        Panel().LayoutCredits();
        EXPECT_EQ(Panel().GetBalanceText(), c.text);
        const RECT balance = Panel().GetBalanceRect(), buy = Panel().GetBuyCreditsRect(),
                   rates = Panel().GetRatesRect();
        EXPECT_EQ(balance.left, 29);
        EXPECT_EQ(balance.top, 86);
        Panel().repaint();
        const QImage shot = Panel().grab().toImage();
        const COLORREF red = RGB(0xFF, 0, 0), white = 0xFFFFFF, yellow = RGB(0xF9, 0xCD, 0x00);
        if (c.low) {
            EXPECT_GT(CountNear(shot, balance, red), 0);
            EXPECT_EQ(CountNear(shot, balance, white), 0);
            EXPECT_EQ(buy.left, balance.right + 8);
            EXPECT_GT(CountNear(shot, buy, yellow), 0) << "Buy credits drawn";
            EXPECT_EQ(rates.left, buy.right + 20);
        } else {
            EXPECT_GT(CountNear(shot, balance, white), 0);
            EXPECT_EQ(CountNear(shot, balance, red), 0);
            EXPECT_TRUE(IsRectEmpty(buy));
            EXPECT_EQ(rates.right, 233 - 50) << "Rates 50 pixels from the right edge";
        }
        EXPECT_GT(CountNear(shot, rates, yellow), 0) << "Rates drawn";
        EXPECT_TRUE(Near(QColor(shot.pixel(rates.left - 7, rates.top + 3)), Colour(0x969696), 4));
        EXPECT_TRUE(Near(QColor(shot.pixel(rates.left - 6, rates.top + 3)), Colour(0x333333), 4));
    }
}

TEST_F(DialerTest, CreditLinksOpenOnlyWebPages)
{
    calls.callMoney = 1.0f;
    main.minCreditBalance = 5.0f;
    Panel().LayoutCredits();
    const RECT buy = Panel().GetBuyCreditsRect(), rates = Panel().GetRatesRect();
    const auto up = [&](const RECT& r) {
        QTest::mouseClick(&Panel(), Qt::LeftButton, {}, QPoint(r.left + 2, r.top + 3));
    };
    for (const char16_t* address : {u"https://shop.example/credits", u"file:///etc/passwd", u"javascript:alert(1)", u""}) {
        main.openedUrls.clear();
        main.buyCreditsUrl = address;
        up(buy);
        const bool web = std::u16string(address).rfind(u"https://", 0) == 0;
        EXPECT_EQ(main.openedUrls, web ? std::vector<std::u16string>{address} : std::vector<std::u16string>{});
    }
    main.openedUrls.clear();
    up(rates);
    ASSERT_EQ(main.openedUrls.size(), 1u);
    EXPECT_NE(main.openedUrls[0].find(u"partner/"), std::u16string::npos);
    EXPECT_NE(main.openedUrls[0].find(u"link=3"), std::u16string::npos);
    // The hand over either link, the arrow elsewhere.
    QTest::mouseMove(&Panel(), QPoint(rates.left + 2, rates.top + 3));
    EXPECT_EQ(Panel().cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(&Panel(), QPoint(5, 300));
    EXPECT_EQ(Panel().cursor().shape(), Qt::ArrowCursor);
}

TEST_F(DialerTest, ThePickersPhonePageIsTheDialerContainer)
{
    RegisterDialerPhonePage();
    std::unique_ptr<IPickerPhonePage> made = MakePickerPhonePage();
    RegisterPickerPhonePageMaker({});
    ASSERT_NE(dynamic_cast<CDialerDlgEx*>(made.get()), nullptr);
    // The page's country is set without a notice to the main window.
    main.dialerCountries.clear();
    page->SetCountry(GetCountryIndex(u"DE"));
    EXPECT_EQ(Panel().GetPicker()->GetSelectedIndex(), GetCountryIndex(u"DE"));
    EXPECT_TRUE(main.dialerCountries.empty());
}

TEST_F(DialerTest, AFailingUtilitiesPanelFailsTheContainer)
{
    utils.log.failCreate = true;
    CDialerDlgEx failing;
    EXPECT_FALSE(failing.Create(&top));
}

TEST_F(DialerTest, TheContainerLaysOutAgainOnALanguageChangeAndShowsTheArrowCursor)
{
    ClickButton(CDialerDlg::IDC_PHONE_BOOK);
    ASSERT_EQ(Panel().geometry(), QRect(133, 1, 233, 399));
    // Moved away and shrunk behind the container's back: a language change puts it back.
    Panel().setGeometry(0, 40, 233, 200);
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(Panel().geometry(), QRect(133, 1, 233, 399));
    const QImage shot = page->grab().toImage();
    EXPECT_EQ(CountNear(shot, RECT{0, 0, 133, 400}, 0x000000), 133 * 400) << "black left of the panel";
    EXPECT_EQ(CountNear(shot, RECT{366, 0, 500, 400}, 0x000000), 134 * 400) << "black right of the panel";
    ClickButton(CDialerDlg::IDC_PHONE_BOOK);
    Panel().move(10, 10);
    CGuiNotifier::NotifyLangChanged();
    EXPECT_EQ(Panel().geometry(), QRect(133, 1, 233, 312)) << "keypad shown: short";

    // The arrow over the container and the controls that set none of their own, whatever the picker shows.
    top.setCursor(Qt::WaitCursor);
    EXPECT_EQ(page->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(page->childAt(40, 200), nullptr) << "the black margin is the container's own";
    EXPECT_EQ(Panel().GetKeypad().cursor().shape(), Qt::ArrowCursor);
    top.unsetCursor();
}

} // namespace dialer_dlg_tests
