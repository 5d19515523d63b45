// The number edit, the country picker with its flag button, and the helpers that make a number
// international from them: on real windows under the offscreen platform, with the real country
// pop-up, real catalogues made by msgfmt and the message box through the scripted dialog host.
#include "rosterui/CountriesCtrl.h"

#include "guiutils/GuiNotifier.h"
#include "model/CountryTable.h"
#include "model/MsgCatalog.h"
#include "model/WindowHelpers.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/CountriesSelectionDlg.h"
#include "rosterui/DialerMessages.h"
#include "testing/ScriptedHosts.h"

#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace countries_ctrl_tests {

using namespace win::ui;

namespace {

bool Near(QColor a, QColor b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
QColor Colour(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The host dialog of a picker and a number edit: what it hears of them.
class HostDlg : public Dialog {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::pair<int, int>> countries; // (index, control id)
    int enters = 0;
    int cancels = 0;
    HostDlg() { resize(400, 120); }
    LRESULT OnCountry(WPARAM w, LPARAM l)
    {
        countries.emplace_back(static_cast<int>(static_cast<intptr_t>(w)), static_cast<int>(l));
        return 0;
    }
    LRESULT OnEnter(WPARAM, LPARAM)
    {
        ++enters;
        return 0;
    }

protected:
    void OnCancel() override { ++cancels; }
};

BEGIN_MESSAGE_MAP(HostDlg, Dialog)
ON_MESSAGE(WM_COUNTRY_SELECTED, &HostDlg::OnCountry)
ON_MESSAGE(WM_DIALER_NUMBER_ENTER, &HostDlg::OnEnter)
END_MESSAGE_MAP()

// One owner form of the picker.
struct Form {
    const char* owner;
    COLORREF back;
    bool openBelow;
    int id;
    UINT image;
    COLORREF text;
    bool acceptAny, markAll, hideCode, showLabels;
};
const Form kForms[] = {
    {"dialer panel", 0x000000, true, 3, 2216, 0xFFFFFF, false, false, true, true},
    {"manual dialer", 0x191919, false, 3, 2215, 0xFFFFFF, false, false, false, false},
    {"add phone number", 0xF0F0F0, true, 3, 9021, 0x000000, true, false, false, true},
    {"edit phone item", 0xF0F0F0, true, 1, 9021, 0x000000, true, false, false, true},
    {"profile phone numbers", 0xF0F0F0, true, 2, 9021, 0x000000, true, false, false, true},
    {"add mobile", 0xF0F0F0, true, 1, 9021, 0x000000, false, true, false, true},
};

std::unique_ptr<CCountriesCtrl> MakePicker(const Form& f, HostDlg& host)
{
    auto picker = std::make_unique<CCountriesCtrl>(f.back, &host, f.openBelow, f.id, f.image, f.text, f.acceptAny,
                                                   f.markAll, f.hideCode, 0, f.showLabels);
    EXPECT_TRUE(picker->Create(RECT{10, 10, 310, 34}));
    return picker;
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProcessGuiLoop(&m_loop);
        mainHost.dlg = reinterpret_cast<CVelmoDlg*>(&mainHost);
        mainHost.creditDestinations = {u"1", u"44", u"33"};
        ASSERT_TRUE(host.CreateModeless());
        host.show();
    }
    void TearDown() override
    {
        picker.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetProcessGuiLoop(nullptr);
    }
    CCountriesSelectionDlg* Popup() const
    {
        return picker->GetPopup() ? dynamic_cast<CCountriesSelectionDlg*>(Window::FromHandle(picker->GetPopup()))
                                  : nullptr;
    }
    void ClickFlag() { QTest::mouseClick(&picker->GetButton(), Qt::LeftButton, {}, QPoint(10, 8)); }

    QtLoop m_loop;
    velmo_test::ScopedMainDlgHost mainHost;
    HostDlg host;
    std::unique_ptr<CCountriesCtrl> picker;
};

} // namespace

TEST_F(PickerTest, EveryOwnerFormStartsOnTheUnitedStatesWithoutTellingItsParent)
{
    const int us = GetCountryIndex(u"US");
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.owner);
        host.countries.clear();
        picker = MakePicker(f, host);
        QCoreApplication::processEvents();
        EXPECT_EQ(picker->GetSelectedIndex(), us);
        EXPECT_EQ(picker->GetButton().GetCountry(), us);
        EXPECT_EQ(picker->GetCountryNameText(), u"United States");
        EXPECT_EQ(picker->GetDialCodeText(), u"(+1)");
        EXPECT_EQ(picker->GetCtrlId(), f.id);
        EXPECT_TRUE(host.countries.empty());
        EXPECT_EQ(picker->GetNameLabel().isVisible(), f.showLabels);
        EXPECT_EQ(picker->GetCodeLabel().isVisible(), f.showLabels && !f.hideCode);
        // The button at (3, 2), 38 wide; the name beside it.
        const QRect button = picker->GetButton().geometry();
        EXPECT_EQ(button, QRect(3, 2, 38, 20));
        if (f.showLabels) {
            EXPECT_EQ(picker->GetNameLabel().geometry().left(), 38 + 9);
        }
        // The picture: the control's background; without labels the button's corners show the dark fill.
        picker->repaint();
        const QImage shot = picker->grab().toImage();
        EXPECT_TRUE(Near(shot.pixel(290, 20), Colour(f.back))) << QColor(shot.pixel(290, 20)).name().toStdString();
        if (!f.showLabels) {
            EXPECT_TRUE(Near(shot.pixel(3, 2), Colour(CCountriesCtrl::kNoLabelsBack)))
                << QColor(shot.pixel(3, 2)).name().toStdString();
        }
        picker.reset();
    }
}

TEST_F(PickerTest, SetCountryFillsOrEmptiesTheLabelsAndTellsTheParentOnlyWhenAsked)
{
    picker = MakePicker(kForms[3], host);
    const int france = GetCountryIndex(u"FR");
    picker->SetCountry(france, false);
    EXPECT_EQ(picker->GetCountryNameText(), u"France");
    EXPECT_EQ(picker->GetDialCodeText(), u"(+33)");
    EXPECT_TRUE(host.countries.empty());
    picker->SetCountry(-1, true);
    EXPECT_EQ(picker->GetCountryNameText(), u"");
    EXPECT_EQ(picker->GetDialCodeText(), u"");
    EXPECT_EQ(host.countries, (std::vector<std::pair<int, int>>{{-1, 1}}));
    // A narrow picker keeps the code at its right edge and gives the name what is left.
    picker->SetCountry(france, false);
    picker->resize(100, 24);
    QCoreApplication::processEvents();
    const QRect code = picker->GetCodeLabel().geometry();
    EXPECT_EQ(code.right() + 1, 100);
    EXPECT_EQ(picker->GetNameLabel().geometry().left(), 38 + 9);
    EXPECT_EQ(picker->GetNameLabel().geometry().right() + 1, code.left());
}

TEST_F(PickerTest, FlagButtonOpensAndClosesThePopupAndAChoiceReachesTheParentOnce)
{
    picker = MakePicker(kForms[2], host); // any row may be chosen
    ClickFlag();
    QPointer<CCountriesSelectionDlg> popup = Popup();
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(picker->GetButton().IsOpen());
    // A double click neither opens nor closes a second time.
    QTest::mouseDClick(&picker->GetButton(), Qt::LeftButton, {}, QPoint(10, 8));
    EXPECT_EQ(Popup(), popup.data());
    // The second press closes it; the parent hears nothing.
    ClickFlag();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_FALSE(picker->IsPopupOpen());
    EXPECT_FALSE(picker->GetButton().IsOpen());
    EXPECT_TRUE(host.countries.empty());

    // Open again and choose with Enter: the parent hears the index once, with the picker's id.
    ClickFlag();
    popup = Popup();
    ASSERT_FALSE(popup.isNull());
    CCountriesSelectionList& list = popup->GetList();
    list.SetItemState(5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const int chosen = static_cast<int>(list.GetItemData(5));
    QTest::keyClick(&list, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(host.countries, (std::vector<std::pair<int, int>>{{chosen, 3}}));
    EXPECT_EQ(picker->GetSelectedIndex(), chosen);
    EXPECT_FALSE(picker->GetButton().IsOpen());

    // Escape in the pop-up: nothing chosen, nothing told, the button closed.
    host.countries.clear();
    ClickFlag();
    popup = Popup();
    ASSERT_FALSE(popup.isNull());
    QTest::keyClick(&popup->GetList(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_TRUE(host.countries.empty());
    EXPECT_FALSE(picker->GetButton().IsOpen());
    EXPECT_EQ(picker->GetSelectedIndex(), chosen);
}

TEST_F(PickerTest, FlagButtonDrawsTheCountrysFlagAtFourAndNothingForNone)
{
    picker = MakePicker(kForms[2], host);
    const int uk = GetCountryIndex(u"GB");
    ASSERT_EQ(uk, 78);
    picker->SetCountry(uk, false);
    CCountryBtn& button = picker->GetButton();
    const QImage flags(QStringLiteral(":/png/2217.png"));
    ASSERT_FALSE(flags.isNull());
    const int size = flags.width() / kCountryCount;
    const int top = (20 - size) / 2;
    button.repaint();
    QImage shot = button.grab().toImage();
    for (const QPoint p : {QPoint(3, 3), QPoint(8, 8), QPoint(12, 10)})
        EXPECT_TRUE(Near(shot.pixel(4 + p.x(), top + p.y()), flags.pixel(uk * size + p.x(), p.y()), 6))
            << p.x() << "," << p.y();
    // No country: the state image alone.
    picker->SetCountry(-1, false);
    button.repaint();
    shot = button.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(4 + 8, top + 8), shot.pixel(30, 10)));
}

TEST_F(PickerTest, EnterInTheNumberEditIsPostedAndInsertsNothingEscapeReachesTheDialog)
{
    CEditDial edit;
    ASSERT_TRUE(edit.CreateSubclassed(0, RECT{10, 50, 200, 70}, &host, 7));
    QWidget* editor = edit.Editor();
    QTest::keyClicks(editor, "0123");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(host.enters, 0) << "posted, not sent";
    QCoreApplication::processEvents();
    EXPECT_EQ(host.enters, 1);
    EXPECT_EQ(edit.GetWindowText(), u"0123");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(host.cancels, 1);
    edit.ResetWithCue(u"Enter number");
    EXPECT_EQ(edit.GetWindowText(), u"");
    EXPECT_EQ(edit.GetCueText(), u"Enter number");
}

TEST_F(PickerTest, ApplyingACountryRewritesOnlyAPlusNumbersCode)
{
    picker = MakePicker(kForms[0], host);
    CEditDial edit;
    ASSERT_TRUE(edit.CreateSubclassed(0, RECT{10, 50, 200, 70}, &host, 7));
    const int france = GetCountryIndex(u"FR");
    struct Case {
        std::u16string before, after, cue;
    } cases[] = {
        {u"", u"", u"cue"},                          // empty: the cue
        {u"+4420123456", u"+3320123456", u"old"},   // the code replaced, the national part kept
        {u"+99912", u"", u"cue"},                    // no known code: the cue
        {u"020123", u"020123", u"old"},              // national: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before.begin(), c.before.end()));
        edit.SetCueText(u"old");
        edit.SetWindowText(c.before);
        ApplyCountryToNumberEdit(france, u"cue", picker.get(), &edit);
        EXPECT_EQ(edit.GetWindowText(), c.after);
        EXPECT_EQ(edit.GetCueText(), c.cue);
    }
    // Without a window to focus nothing changes.
    edit.SetWindowText(u"+4420");
    ApplyCountryToNumberEdit(france, u"cue", nullptr, &edit);
    EXPECT_EQ(edit.GetWindowText(), u"+4420");
}

TEST_F(PickerTest, ANationalNumberWithoutCountryIsReportedOnceWhenAsked)
{
    velmo_test::ScriptedDialogHost dialogs;
    picker = MakePicker(kForms[0], host);
    picker->SetCountry(-1, false);
    std::u16string full;
    EXPECT_FALSE(MakeInternationalNumber(u"0201234", *picker, false, full));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(MakeInternationalNumber(u"0201234", *picker, true, full));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(dialogs.boxes[0].caption, u"Velmo");
    EXPECT_EQ(dialogs.boxes[0].text, u"Country access code could not be found!");
    EXPECT_TRUE(full.empty());
    // An index past the table is no country either (nothing is dialled with an empty code).
    picker->SetCountry(kCountryCount + 5, false);
    EXPECT_EQ(picker->GetDialCodeText(), u"");
    EXPECT_FALSE(MakeInternationalNumber(u"201234", *picker, true, full));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    dialogs.boxes.pop_back();
    picker->SetCountry(-1, false);
    // An empty number is refused without a word; a "+" number needs no country.
    EXPECT_FALSE(MakeInternationalNumber(u"", *picker, true, full));
    EXPECT_TRUE(MakeInternationalNumber(u"+33612", *picker, true, full));
    EXPECT_EQ(full, u"+33612");
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_GE(mainHost.contactPaneRefreshes, 3);
    // The number edit's text, dialled: a refused number dials nothing.
    CEditDial edit;
    ASSERT_TRUE(edit.CreateSubclassed(0, RECT{10, 50, 200, 70}, &host, 7));
    edit.SetWindowText(u"0201234");
    DialNumberFromEdit(edit, *picker, u"Ann", 0, false);
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_TRUE(mainHost.callPhoneNumber.empty());
    // With a country the completed number goes to the main window (not placed: nothing stored).
    mainHost.dialAnswer = 0;
    picker->SetCountry(GetCountryIndex(u"FR"), false);
    DialNumberFromEdit(edit, *picker, u"Ann", 2, true);
    ASSERT_EQ(mainHost.callPhoneNumber.size(), 1u);
    EXPECT_EQ(mainHost.callPhoneNumber[0].number, u"+33201234");
    EXPECT_EQ(mainHost.callPhoneNumber[0].name, u"Ann");
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// The name label and the leading "0" under a language that translates the country names.
class PickerLanguageTest : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        SetProcessGuiLoop(&m_loop);
        m_savedBase = Locale().GetBaseFolder();
        MakeMo("en_US", "velmo", "msgid \"Call\"\nmsgstr \"Call\"\n");
        MakeMo("de_DE", "velmo",
               "msgid \"France\"\nmsgstr \"Frankreich\"\n\nmsgid \"Italy\"\nmsgstr \"Italien\"\n");
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(Base());
        Locale().AddCatalog(u"velmo");
        ASSERT_TRUE(Locale().SetLanguage(2));
        ASSERT_TRUE(host.CreateModeless());
    }
    void TearDown() override
    {
        picker.reset();
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_savedBase);
        SetProcessGuiLoop(nullptr);
        CatalogFixture::TearDown();
    }
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }

    QtLoop m_loop;
    std::u16string m_savedBase;
    HostDlg host;
    std::unique_ptr<CCountriesCtrl> picker;
};

TEST_F(PickerLanguageTest, NameFollowsTheLanguageAndItalyKeepsItsZeroInEither)
{
    picker = MakePicker(kForms[2], host);
    const int france = GetCountryIndex(u"FR"), italy = GetCountryIndex(u"IT");
    struct Case {
        int language;
        std::u16string franceName, italyName;
    } cases[] = {{2, u"France", u"Italy"}, {86, u"Frankreich", u"Italien"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        picker->SetCountry(france, false);
        host.countries.clear();
        ASSERT_TRUE(ChangeUiLanguage(c.language));
        EXPECT_EQ(picker->GetCountryNameText(), c.franceName);
        EXPECT_TRUE(host.countries.empty()) << "a language change tells the parent nothing";
        std::u16string full;
        EXPECT_TRUE(MakeInternationalNumber(u"0612345678", *picker, false, full));
        EXPECT_EQ(full, u"+33612345678");
        picker->SetCountry(italy, false);
        EXPECT_EQ(picker->GetCountryNameText(), c.italyName);
        EXPECT_TRUE(MakeInternationalNumber(u"0612345678", *picker, false, full));
        EXPECT_EQ(full, u"+390612345678");
    }
    ASSERT_TRUE(ChangeUiLanguage(2));
}

TEST_F(PickerTest, FlagButtonHoversUnderThePointerAndKeepsItsPressedLookWhileOpen)
{
    picker = MakePicker(kForms[2], host);
    CCountryBtn& button = picker->GetButton();
    const auto move = [&](int x, int y) {
        button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    };
    move(10, 8);
    EXPECT_EQ(button.GetState(), 1);
    EXPECT_EQ(Window::GetCapture(), &button);
    move(-5, -5);
    EXPECT_EQ(button.GetState(), 0);
    EXPECT_NE(Window::GetCapture(), &button);
    ClickFlag();
    ASSERT_TRUE(button.IsOpen());
    move(-5, -5);
    EXPECT_EQ(button.GetState(), 2);
    ClickFlag();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(button.IsOpen());
}

TEST(ResetContactListHover, SwallowsAFailingMainWindow)
{
    struct Throwing : velmo_test::ScopedMainDlgHost {
        void RefreshContactPane() override { throw std::runtime_error("pane gone"); }
    } host;
    EXPECT_NO_THROW(ResetContactListHover());
}

TEST_F(PickerTest, TipsNameTheButtonsUseAndTheCountryOverItsName)
{
    picker = MakePicker(kForms[3], host);
    const auto move = [](Window& w, int x, int y) {
        w.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    };
    move(picker->GetButton(), 10, 8);
    EXPECT_EQ(picker->GetButton().GetToolTip().GetToolText(1), u"Click to select country/region to call");
    const QRect name = picker->GetNameLabel().geometry();
    move(*picker, name.left() + 2, name.top() + 2);
    EXPECT_EQ(picker->GetToolTip().GetToolText(1), u"United States (+1)");
    move(*picker, 295, 20);
    EXPECT_FALSE(picker->GetToolTip().HasTool(1));
}

TEST_F(PickerTest, NothingIsLaidOutWhileTheWindowAboveIsMinimised)
{
    picker = MakePicker(kForms[2], host);
    const QRect before = picker->GetCodeLabel().geometry();
    host.showMinimized();
    picker->SetCountry(GetCountryIndex(u"GB"), false);
    EXPECT_EQ(picker->GetCountryNameText(), u"United Kingdom");
    EXPECT_EQ(picker->GetCodeLabel().geometry(), before) << "laid out for the old name";
    host.showNormal();
    picker->SetCountry(GetCountryIndex(u"GB"), false);
    EXPECT_NE(picker->GetCodeLabel().geometry(), before);
}

namespace {
// Counts the activations of every country pop-up.
struct PopupActivations : QObject {
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate && dynamic_cast<CCountriesSelectionDlg*>(watched))
            ++count;
        return false;
    }
};
} // namespace

TEST_F(PickerTest, PopupOpensTopmostAtTheButtonBelowOrAboveAndIsActivatedOnce)
{
    host.move(100, 250); // room above and below the button
    for (const Form* f : {&kForms[0], &kForms[1]}) {
        SCOPED_TRACE(f->owner);
        picker = MakePicker(*f, host);
        PopupActivations activations;
        QCoreApplication::instance()->installEventFilter(&activations);
        ClickFlag();
        QPointer<CCountriesSelectionDlg> popup = Popup();
        ASSERT_FALSE(popup.isNull());
        const RECT button = picker->GetButton().GetWindowRect();
        const RECT r = popup->GetWindowRect();
        EXPECT_EQ(r.left, button.left);
        if (f->openBelow) {
            EXPECT_EQ(r.top, button.bottom);
        } else {
            // Above the button: the pop-up's own offset from the button's top edge.
            EXPECT_EQ(r.top, button.top - 168);
            EXPECT_LE(r.bottom, button.top);
        }
        EXPECT_TRUE(popup->GetExStyle() & WS_EX_TOPMOST);
        EXPECT_TRUE(popup->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowActive(popup.data()));
        QCoreApplication::processEvents();
        // The pop-up activates itself when it shows; making it topmost neither hides nor activates it again.
        EXPECT_EQ(activations.count, 1);
        EXPECT_EQ(popup->GetWindowRect().top, r.top);
        QCoreApplication::instance()->removeEventFilter(&activations);
        ClickFlag();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popup.isNull());
        picker.reset();
    }
}

} // namespace countries_ctrl_tests
