// A skinned button's text with a mnemonic: drawn as Qt draws it (no "&", the letter underlined only
// while Alt is held), and named without it in the button's tip; a shortened text reads whole in the tip.
#include "guiutils/BtnEx.h"
#include "guiutils/MenuBtn.h"
#include "guiutils/SmallCtrls.h"
#include "guiutils/tests/SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

namespace btn_ex_text_tests {

namespace {

// The button as drawn: a skinned button, or a menu button such as the main window's "Ve&lmo".
QImage Drawn(const std::u16string& text, bool menuButton = false)
{
    skintest::ParentWnd parent;
    parent.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    if (menuButton) {
        CMenuBtn button;
        EXPECT_TRUE(button.Create(text, 17002, &parent, 1, 10, 10, 0));
        return button.grab().toImage();
    }
    CBtnEx button;
    EXPECT_TRUE(button.Create(text, 17002, &parent, 1, 10, 10, 0));
    return button.grab().toImage();
}

TEST(BtnExText, AMnemonicDrawsWithoutItsAmpersand)
{
    struct Case {
        const char16_t* text;
        const char16_t* looksLike; // the same pixels
        bool same;
    } const cases[] = {
        {u"Ve&lmo", u"Velmo", true},
        {u"&Contacts", u"Contacts", true},
        // "&&" is one ampersand; a lone "&" before a space is text and draws.
        {u"A && B", u"A & B", true},
        {u"Record & send", u"Record  send", false},
    };
    for (bool menuButton : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(QString::fromUtf16(c.text).toStdString() + (menuButton ? " (menu button)" : ""));
            const QImage drawn = Drawn(c.text, menuButton), other = Drawn(c.looksLike, menuButton);
            ASSERT_FALSE(drawn.isNull());
            EXPECT_EQ(drawn == other, c.same);
        }
}

// Held Alt shows which letter the mnemonic is: it is underlined then, and only then.
TEST(BtnExText, HoldingAltUnderlinesTheMnemonicLetter)
{
    const QImage plain = Drawn(u"Ve&lmo");
    skintest::ParentWnd keys;
    keys.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&keys));
    QTest::keyPress(keys.windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    const QImage held = Drawn(u"Ve&lmo");
    QTest::keyRelease(keys.windowHandle(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_NE(held, plain) << "the letter underlined";
    EXPECT_NE(held, Drawn(u"Velmo"));
    EXPECT_EQ(Drawn(u"Ve&lmo"), plain) << "Alt let go";
}

TEST(BtnExText, TheTipNamesTheCommandWithoutItsMnemonic)
{
    struct Case {
        const char16_t* text;
        const char16_t* tip;
    } const cases[] = {
        {u"&Contacts", u"Contacts"}, {u"Ve&lmo", u"Velmo"}, {u"A && B", u"A & B"}, {u"Record & send", u"Record & send"},
        {u"Close", u"Close"},
    };
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    CBtnEx button;
    ASSERT_TRUE(button.Create(u"", 2005, &parent, 77, 10, 20, 0));
    for (const Case& c : cases) {
        button.SetToolTipText(true, c.text);
        skintest::Move(&button, QPoint(5, 5));
        ASSERT_TRUE(button.GetToolTip().HasTool(1));
        EXPECT_EQ(button.GetToolTip().ShownText(), std::u16string(c.tip));
        skintest::Move(&parent, QPoint(200, 150));
    }
}

} // namespace

namespace {

// A text wider than the button's face ends in "...": hovering shows the whole text as the tip unless
// the button has a tip of its own; a text that fits shows none.
struct TipCase {
    const char16_t* text;
    const char16_t* ownTip;
    const char16_t* shown;
};

void ExpectTips(skintest::ParentWnd& parent, CBtnEx& button, std::initializer_list<TipCase> cases)
{
    for (const TipCase& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        button.SetText(c.text);
        button.SetToolTipText(true, c.ownTip);
        EXPECT_EQ(IsButtonTextElided(button), std::u16string_view(c.text).size() > 3);
        skintest::Move(&button, QPoint(5, 5));
        EXPECT_EQ(button.GetToolTip().ShownText(), std::u16string(c.shown));
        skintest::Move(&parent, QPoint(200, 150));
    }
}

TEST(BtnExText, AShortenedTextReadsWholeInTheTip)
{
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    CBtnEx button; // one face of 2005 is 21 x 15: room for a letter or two
    ASSERT_TRUE(button.Create(u"", 2005, &parent, 77, 10, 20, 0));
    ExpectTips(parent, button,
               {
                   {u"Facebook", u"", u"Facebook"},
                   {u"&Facebook", u"", u"Facebook"},
                   {u"Facebook", u"Social list", u"Social list"},
                   {u"A", u"", u""},
               });
}

// A tab of the contact list's filter row is as wide as its strip's frame (52 pixels for the own
// list's): a name too wide for it ("Face...") reads whole in the hover tip, unless the tab has a tip
// of its own.
TEST(BtnExText, AShortenedTabNameReadsWholeInTheTip)
{
    skintest::ParentWnd parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    CTabBtn tab;
    ASSERT_TRUE(tab.Create(u"", 16298, &parent, 78, 10, 20, 0));
    tab.SetImage(16298, 10, 20, false);
    tab.ApplyRect();
    ASSERT_EQ(tab.width(), 52);
    tab.m_strFontFace = u"Arial";
    tab.m_nFontHeight = 12;
    tab.m_nFontStyle = 1;
    ExpectTips(parent, tab,
               {
                   {u"Facebook", u"", u"Facebook"},
                   {u"Facebook", u"Social list", u"Social list"},
                   {u"All", u"", u""},
               });
}

} // namespace

} // namespace btn_ex_text_tests
