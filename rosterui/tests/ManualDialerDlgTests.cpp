// The contact list's manual dialer on real windows under the offscreen platform: a scripted main
// window, recording phone pages for the contact picker it opens, and the process's extended-roster
// store on a database of the test's own, whose dialled-number history is read back with the sqlite3
// shell.
#include "rosterui/ManualDialerDlg.h"

#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/tests/PictureProbes.h"
#include "rosterui/tests/StoreTestSupport.h"
#include "testing/DialerPageDoubles.h"
#include "testing/ScriptedHosts.h"

#include <QApplication>
#include <QTest>

namespace manual_dialer_dlg_tests {

using namespace win::ui;
using namespace model_tests;

namespace {

using picture_probes::CountNear;

// The dialer at the foot of a window standing for the contact-list pane, 262 x 58 as the pane lays it.
class ManualDialerTest : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        SetProcessGuiLoop(&m_loop);
        store.Open(m_dir);
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        main.signedIn = true;
        pane.resize(262, 400);
        pane.show();
        QApplication::setActiveWindow(&pane);
        dialer = std::make_unique<CManualDialerDlg>();
        ASSERT_TRUE(dialer->Create(&pane));
        dialer->setGeometry(0, 342, 262, 58);
        dialer->show();
        dialer->SelectCountry(GetCountryIndex(u"US"));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        dialer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store.Close();
        SetProcessGuiLoop(nullptr);
        HomeFixture::TearDown();
    }
    CEditDial& Edit() { return dialer->GetNumberEdit(); }
    void Type(const char* keys) { QTest::keyClicks(Edit().Editor(), keys); }
    void Click(Window& w) { QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(w.width() / 2, w.height() / 2)); }
    // Enter in the edit: the edit posts its notice to the dialer.
    void PressEnter()
    {
        QTest::keyClick(Edit().Editor(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    bool DialEnabled() { return dialer->GetButton(CManualDialerDlg::IDC_DIAL)->isEnabled(); }
    QImage Shot() { return dialer->grab().toImage(); }

    QtLoop m_loop;
    velmo_test::ScopedMainDlgHost main;
    velmo_test::ScopedDialerPageMakers pages;
    Window pane;
    std::unique_ptr<CManualDialerDlg> dialer;
    storetest::TestStore store;
};

} // namespace

TEST_F(ManualDialerTest, LaysOutItsLineUnderTheCreditBandWithTheDialButtonOffForAnEmptyNumber)
{
    EXPECT_EQ(dialer->GetPicker()->GetCtrlId(), 3);
    EXPECT_EQ(dialer->GetPicker()->geometry(), QRect(8, 29, 42, 23));
    EXPECT_EQ(Edit().geometry(), QRect(50, 33, 262 - 135, 18));
    EXPECT_EQ(dialer->GetButton(CManualDialerDlg::IDC_DIAL)->geometry().topLeft(), QPoint(262 - 63, 30));
    EXPECT_EQ(dialer->GetButton(CManualDialerDlg::IDC_PHONE)->geometry().topLeft(), QPoint(262 - 29, 30));
    EXPECT_EQ(dialer->GetButton(CManualDialerDlg::IDC_HISTORY)->geometry().topLeft(), QPoint(262 - 85, 31));
    EXPECT_EQ(Edit().GetCueText(), u"  Enter a phone number");
    EXPECT_FALSE(DialEnabled());
    Type("5");
    EXPECT_TRUE(DialEnabled());
    QTest::keyClick(Edit().Editor(), Qt::Key_Backspace);
    EXPECT_FALSE(DialEnabled());

    const QImage shot = Shot();
    EXPECT_GT(CountNear(shot, RECT{0, 0, 262, 24}, 0x000000), 262 * 24 / 2) << "the black credit band";
    EXPECT_EQ(CountNear(shot, RECT{0, 24, 262, 25}, 0x111111), 262);
    EXPECT_GT(CountNear(shot, RECT{0, 53, 262, 58}, CManualDialerDlg::kBackground), 262);
}

TEST_F(ManualDialerTest, TheCreditLineShowsTheBalanceAndTheTalkTimeOnlyWhenThereIsSome)
{
    const struct {
        DWORD seconds;
        LONG cents;
        const char16_t* minutes;
        const char16_t* balance;
    } cases[] = {
        {45, 1234, u"<B>00:45</B>", u"12.34"},
        {125, 5, u"<B>2</B>", u"0.05"},
        {0, 0, u"<B>0</B>", u"0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        dialer->SetCredits(c.seconds, c.cents);
        EXPECT_EQ(dialer->GetMinutesText(), c.minutes);
        EXPECT_EQ(dialer->GetBalanceText(), c.balance);
        const RECT label = dialer->GetLabelRect(), link = dialer->GetLinkRect();
        EXPECT_EQ(label.left, 20);
        EXPECT_EQ(label.top, 4);
        EXPECT_GT(link.left, label.right + 12) << "the balance goes between the label and the link";
        const QImage shot = Shot();
        EXPECT_GT(CountNear(shot, RECT{label.right + 4, label.top, link.left - 4, label.bottom}, 0xFFFFFF), 3)
            << "the balance in white";
        EXPECT_GT(CountNear(shot, link, RGB(0xFA, 0xA6, 0x00)), 3) << "the orange link";
        // Right of the link: "Minutes:" in grey and the talk time in light grey, or nothing.
        const RECT minutes{link.right + 23, link.top, 262 - 5, link.bottom};
        if (c.seconds)
            EXPECT_GT(CountNear(shot, minutes, 0xCCCCCC), 3);
        else
            EXPECT_EQ(CountNear(shot, minutes, 0xCCCCCC) + CountNear(shot, minutes, 0x808080), 0);
    }
}

TEST_F(ManualDialerTest, APlusNumberSelectsItsCountryAndEnterDialsLikeTheButtonOnlyWhenSignedIn)
{
    const int uk = GetCountryIndex(u"GB");
    main.dialerCountries.clear();
    Type("+4420");
    EXPECT_EQ(dialer->GetPicker()->GetSelectedIndex(), uk);
    EXPECT_EQ(main.dialingCountry, uk) << "the other dialers follow through the main window";

    PressEnter();
    Click(*dialer->GetButton(CManualDialerDlg::IDC_DIAL));
    ASSERT_EQ(main.callPhoneNumber.size(), 2u);
    for (const auto& call : main.callPhoneNumber) {
        EXPECT_EQ(call.number, u"+4420");
        EXPECT_EQ(call.name, u"");
        EXPECT_TRUE(call.askToJoin);
    }
    EXPECT_EQ(store.Rows(), "||+4420|3\n||+4420|3\n") << "each placed call goes into the history";

    main.signedIn = false;
    PressEnter();
    EXPECT_EQ(main.callPhoneNumber.size(), 2u) << "nobody signed in: nothing dialled";
}

TEST_F(ManualDialerTest, AHistoryPickDialsWithItsStoredNameAndKindUntilADigitChanges)
{
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
    bob->SetSubscriptionFlags(3);
    bob->SetDisplayName(u"Bob Jones");
    bob->m_sHomePhone = u"+33123457";

    CObjPtr<CLastDialedNumber> record(new CLastDialedNumber);
    record->m_sName = u"Carol";
    record->m_sNumber = u"+33123456";
    record->m_nNumberType = PHONE_OFFICE;
    const LONG before = record->RefCountObj();
    record->AddRefObj(); // the pop-up's reference, handed over
    dialer->OnHistoryDlgClosed(record.Get());
    EXPECT_EQ(Edit().GetWindowText(), u"+33123456");
    EXPECT_EQ(main.dialTexts.back(), u"+33123456");
    EXPECT_EQ(dialer->GetPickedEntry(), record.Get());
    EXPECT_EQ(record->RefCountObj(), before + 1) << "the dialer keeps one, the handed one went back";
    EXPECT_EQ(dialer->GetPicker()->GetSelectedIndex(), GetCountryIndex(u"FR"));

    PressEnter();
    ASSERT_EQ(main.callPhoneNumber.size(), 1u);
    EXPECT_EQ(main.callPhoneNumber[0].name, u"Carol");

    // One digit changed: the pick is dropped and the contact list names the number.
    QTest::keyClick(Edit().Editor(), Qt::Key_End);
    QTest::keyClick(Edit().Editor(), Qt::Key_Backspace);
    Type("7");
    EXPECT_EQ(dialer->GetPickedEntry(), nullptr);
    EXPECT_EQ(record->RefCountObj(), before);
    PressEnter();
    ASSERT_EQ(main.callPhoneNumber.size(), 2u);
    const std::string bobName = win::Utf16ToUtf8(bob->GetGuiName());
    EXPECT_EQ(win::Utf16ToUtf8(main.callPhoneNumber[1].name), bobName);
    EXPECT_EQ(store.Rows(), "|Carol|+33123456|2\n|" + bobName + "|+33123457|1\n");

    // The pop-up closed without a choice changes nothing.
    dialer->OnHistoryDlgClosed(nullptr);
    EXPECT_EQ(Edit().GetWindowText(), u"+33123457");
}

TEST_F(ManualDialerTest, PhoneOpensOnePickerInTelephoneModeAndForgetsItWhenItGoes)
{
    CBtnEx& phone = *dialer->GetButton(CManualDialerDlg::IDC_PHONE);
    Click(phone);
    QPointer<CAddContactsDlg> picker = dialer->GetPhonePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->m_nMode, CAddContactsDlg::MODE_DIALER);
    EXPECT_EQ(picker->m_nPages, CAddContactsDlg::PAGE_PHONE);
    EXPECT_EQ(main.phonePickerCloses, 1) << "the call window's telephone dialer closes first";
    Click(phone);
    EXPECT_EQ(dialer->GetPhonePicker(), picker.data());
    EXPECT_EQ(pages.log.made, 1) << "one picker, one phone page";
    EXPECT_EQ(main.phonePickerCloses, 1);

    // The credit reaches the picker's dialer panel; a country chosen here reaches its picker.
    pages.log.calls.clear();
    dialer->SetCredits(60, 100);
    dialer->SendMessage(WM_COUNTRY_SELECTED, static_cast<WPARAM>(GetCountryIndex(u"DE")), 3);
    EXPECT_EQ(pages.log.calls, (std::vector<std::u16string>{
                                   u"phone: credits",
                                   u"phone: country " + velmo_test::RecordingPhonePage::ToText(GetCountryIndex(u"DE")),
                               }));

    picker->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialer->GetPhonePicker(), nullptr);
    Click(phone);
    EXPECT_NE(dialer->GetPhonePicker(), nullptr) << "a new one after the first went";
}

TEST_F(ManualDialerTest, BuyCreditsOpensOnlyAWebAddress)
{
    const struct {
        const char16_t* address;
        bool opened;
    } cases[] = {
        {u"https://velmo.example/buy", true},
        {u"http://velmo.example/buy", true},
        {u"file:///etc/passwd", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        main.openedUrls.clear();
        main.buyCreditsUrl = c.address;
        const RECT link = dialer->GetLinkRect();
        QTest::mouseClick(dialer.get(), Qt::LeftButton, {}, QPoint((link.left + link.right) / 2, (link.top + link.bottom) / 2));
        EXPECT_EQ(main.openedUrls.size(), c.opened ? 1u : 0u) << win::Utf16ToUtf8(c.address);
    }
}

// The contact pane selects its dialer's country again on every refresh (a click in the contact list
// refreshes it): that refill of the number is no typing, and must not reset the list's hover and
// selection (which refreshes the pane again) the way a typed digit does.
TEST_F(ManualDialerTest, SelectingTheCountryAgainLeavesTheContactListAloneWhileTypingResetsIt)
{
    const int before = main.contactPaneRefreshes;
    dialer->ReselectCountry();
    QCoreApplication::processEvents();
    EXPECT_EQ(main.contactPaneRefreshes, before) << "the country selected again reset the contact list";
    Type("5");
    QCoreApplication::processEvents();
    EXPECT_GT(main.contactPaneRefreshes, before) << "a typed digit leaves the contact list's hover";
}

} // namespace manual_dialer_dlg_tests
