#include "guiutils/ComboBoxFlags.h"

#include "SkinTestHelpers.h"
#include "model/CountryTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTest>

#include <string>
#include <vector>

namespace combo_box_flags_tests {

using namespace win::ui;
using namespace skintest;

namespace {

constexpr int kSaudi = 173, kSenegal = 174, kSpain = 184, kSweden = 189, kFrance = 70;

void AddCountry(CComboBoxFlags& box, int country)
{
    const int i = box.AddString(GetCountryName(static_cast<uint32_t>(country)));
    box.SetItemData(i, country);
}

} // namespace

TEST(ComboBoxFlags, TypeAheadTakesTheNextNameWithTheLetterWrapsAndClears)
{
    CloseUpParent parent;
    auto* box = new CComboBoxFlags;
    box->setParent(&parent);
    box->setGeometry(0, 0, 180, 22);
    for (int c : {kSweden, kFrance, kSpain, kSaudi, kSenegal})
        AddCountry(*box, c);
    const int none = box->AddString(u"zzz");
    box->SetItemData(none, -1); // skipped by type-ahead
    // Sorted: France, Saudi Arabia, Senegal, Spain, Sweden, zzz.
    EXPECT_EQ(box->GetLBText(0), u"France");
    parent.show();
    box->Box()->setFocus();

    box->SetSelByIndex(kSpain);
    struct Step {
        Qt::Key key;
        int wantCountry; // -2: no selection
    } steps[] = {
        {Qt::Key_S, kSweden}, {Qt::Key_S, kSaudi}, {Qt::Key_S, kSenegal}, {Qt::Key_F, kFrance}, {Qt::Key_Z, -2},
    };
    for (const Step& s : steps) {
        QTest::keyClick(box->Box(), s.key);
        if (s.wantCountry == -2)
            EXPECT_EQ(box->GetCurSel(), -1);
        else
            EXPECT_EQ(box->GetItemData(box->GetCurSel()), s.wantCountry) << s.wantCountry;
    }

    // SetSelByIndex: an unknown country leaves the selection; -1 takes an item of data -1, else clears.
    box->SetSelByIndex(kSpain);
    box->SetSelByIndex(5);
    EXPECT_EQ(box->GetItemData(box->GetCurSel()), kSpain);
    box->SetSelByIndex(-1);
    EXPECT_EQ(box->GetCurSel(), none);
    box->DeleteString(none);
    box->SetSelByIndex(kSpain);
    box->SetSelByIndex(-1);
    EXPECT_EQ(box->GetCurSel(), -1);

    // Closing the list reaches the parent as its own message, once.
    box->ShowDropDown(TRUE);
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.closeUps, 1);
}

TEST(ComboBoxFlags, AllCountriesOnlyWithShowAllAndTheFirstEnglishSortsFirst)
{
    CComboBoxFlags box;
    EXPECT_EQ(box.ShownName(CComboBoxFlags::kAllCountries), u"");
    box.SetShowAll(true);
    EXPECT_EQ(box.ShownName(CComboBoxFlags::kAllCountries), u"<All countries>");
    EXPECT_EQ(box.ShownName(kSpain), u"Spain");

    CComboBoxLang lang;
    lang.AddLanguage(u"Deutsch");
    lang.AddLanguage(u"Albanian");
    EXPECT_EQ(lang.AddLanguage(u"English"), 0);
    EXPECT_EQ(lang.GetLBText(0), u"<English");
    lang.AddLanguage(u"English");
    EXPECT_EQ(lang.FindStringExact(-1, u"English"), 3);
    EXPECT_EQ(lang.ShownName(-1), u"");
    lang.SetShowAll(true);
    EXPECT_EQ(lang.ShownName(-1), u"<All languages>");
}

TEST(ComboBoxFlags, ListItemDrawsTheFocusColourAndTheFlagBesideTheName)
{
    CComboBoxFlags box;
    AddCountry(box, kSpain);
    QImage item(200, 16, QImage::Format_ARGB32);
    item.fill(Qt::black);
    {
        QPainter painter(&item);
        box.DrawOwnerItem(&painter, QRect(0, 0, 200, 16), 0, ODS_SELECTED);
    }
    EXPECT_TRUE(Near(item.pixel(100, 8), QColor(0x37, 0x98, 0xF9))); // focus fill 0xF99837
    // The flag cell at the right edge: not the fill.
    const QRgb flag = item.pixel(200 - 4 - 8, 8);
    EXPECT_FALSE(Near(flag, QColor(0x37, 0x98, 0xF9)));
    item.fill(Qt::black);
    {
        QPainter painter(&item);
        box.DrawOwnerItem(&painter, QRect(0, 0, 200, 16), 0, ODS_DISABLED);
    }
    EXPECT_TRUE(Near(item.pixel(100, 8), QColor(0xEC, 0xE9, 0xD8)));
}

namespace {

// The plain look, as without the skin picture.
class PlainFlags : public CComboBoxFlags {
public:
    PlainFlags() { UseSkin(false); }
};

// A shown name that fails: the drawing and the type-ahead log it and go on.
class FailingFlags : public CComboBoxFlags {
public:
    std::u16string ShownName(LPARAM) const override { throw std::runtime_error("no name"); }
};

} // namespace

TEST(ComboBoxFlags, SkinnedClosedBoxShowsTheSkinCellThePressedCellWhileHeldAndTheFlag)
{
    CloseUpParent parent;
    auto* box = new CComboBoxFlags;
    ASSERT_TRUE(box->IsSkinned());
    ASSERT_TRUE(box->Create(0, RECT{0, 0, 240, 21}, &parent, 3));
    EXPECT_EQ(box->GetStyle() & 0x113u, 0x113u);
    EXPECT_TRUE(box->GetExStyle() & WS_EX_NOPARENTNOTIFY);
    AddCountry(*box, kSpain);
    box->SetSelByIndex(kSpain);
    parent.show();

    const QColor normal = FrameColour(CComboBoxFlags::kSkinPicture, 0);
    const QColor pressed = FrameColour(CComboBoxFlags::kSkinPicture, 2);
    QImage shot = box->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(150, 19), normal));
    EXPECT_TRUE(Near(shot.pixel(228, 10), QColor(Qt::black))) << "the class background beside the skin";
    // The flag: 16 x 16 at 22 pixels in from the right edge, 2 down.
    const QRgb flag = shot.pixel(240 - 22 - 8, 2 + 8);
    EXPECT_FALSE(Near(flag, QColor(Qt::black)));
    EXPECT_FALSE(Near(flag, normal));
    // Dark text pixels of the name at (3, 3).
    bool text = false;
    for (int x = 3; x < 60 && !text; ++x)
        for (int y = 4; y < 15 && !text; ++y)
            text = qGray(shot.pixel(x, y)) < 60;
    EXPECT_TRUE(text);

    Press(box->Box(), QPoint(230, 10));
    COMBOBOXINFO info;
    ASSERT_TRUE(box->GetComboBoxInfo(&info));
    EXPECT_EQ(info.stateButton, STATE_SYSTEM_PRESSED);
    EXPECT_TRUE(box->GetDroppedState());
    EXPECT_TRUE(Near(box->grab().toImage().pixel(150, 19), pressed)) << std::hex << box->grab().toImage().pixel(150, 19);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::mouseRelease(popup->windowHandle(), Qt::LeftButton, {}, popup->mapFromGlobal(box->mapToGlobal(QPoint(230, 10))));
    Deliver();
    EXPECT_TRUE(Near(box->grab().toImage().pixel(150, 19), normal));
    box->ShowDropDown(FALSE);
    EXPECT_EQ(parent.closeUps, 1);
}

TEST(ComboBoxFlags, PlainLookDrawsTheClosedBoxItselfAndTheFocusedItemAsARoundedGradient)
{
    CloseUpParent parent;
    auto* box = new PlainFlags;
    box->setParent(&parent);
    box->setGeometry(0, 0, 200, 21);
    AddCountry(*box, kSpain);
    box->SetSelByIndex(kSpain);
    parent.show();
    EXPECT_FALSE(box->IsSkinned());
    QImage shot = box->grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(120, 10), QColor(Qt::white)));

    QImage item(200, 16, QImage::Format_ARGB32);
    item.fill(Qt::black);
    {
        QPainter painter(&item);
        box->DrawOwnerItem(&painter, QRect(0, 0, 200, 16), 0, ODS_FOCUS);
    }
    EXPECT_TRUE(Near(item.pixel(0, 0), QColor(Qt::white))) << "outside the rounded corner";
    // Inside: between the gradient's ends 0xF5F5F5 and 0xF6F0D8 (COLORREF), not the skinned fill.
    const QRgb inside = item.pixel(120, 8);
    EXPECT_GE(qRed(inside), 0xD8 - 2);
    EXPECT_LE(qRed(inside), 0xF5 + 2);
    EXPECT_GE(qBlue(inside), 0xF5 - 2);
    EXPECT_TRUE(Near(item.pixel(120, 1), QColor(0xA2, 0xDB, 0xF8), 12)) << "the outline";
    // Black text on it.
    bool dark = false;
    for (int x = 2; x < 60 && !dark; ++x)
        for (int y = 2; y < 14 && !dark; ++y)
            dark = qGray(item.pixel(x, y)) < 60;
    EXPECT_TRUE(dark);
}

TEST(ComboBoxFlags, LanguageItemsAreFifteenHighAndAFailingNameIsCaught)
{
    CComboBoxLang lang;
    const int at = lang.AddLanguage(u"Deutsch");
    EXPECT_EQ(lang.GetItemHeight(at), 15);

    FailingFlags failing;
    AddCountry(failing, kSpain);
    QImage item(100, 16, QImage::Format_ARGB32);
    QPainter painter(&item);
    EXPECT_NO_THROW(failing.DrawOwnerItem(&painter, QRect(0, 0, 100, 16), 0, 0));
    MSG msg{};
    msg.message = WM_CHAR;
    msg.wParam = u's';
    EXPECT_TRUE(failing.PreTranslateMessage(&msg));
}

} // namespace combo_box_flags_tests
