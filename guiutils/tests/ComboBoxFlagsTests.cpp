#include "guiutils/ComboBoxFlags.h"

#include "SkinTestHelpers.h"
#include "model/CountryTable.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPainter>
#include <QTest>

#include <string>
#include <vector>

using namespace win::ui;
using namespace skintest;

namespace {

constexpr int kSaudi = 173, kSenegal = 174, kSpain = 184, kSweden = 189, kFrance = 70;

class CloseUpParent : public Window {
public:
    CloseUpParent() { resize(300, 200); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMBO_CLOSEUP)
            ++closeUps;
        return Window::WindowProc(message, wParam, lParam);
    }
    int closeUps = 0;
};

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
