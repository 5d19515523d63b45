#include "guiutils/EditEx.h"
#include "guiutils/MenuBtn.h"
#include "model/MsgCatalog.h"
#include "platform/ui/KeyState.h"
#include "testing/ScriptedHosts.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>
#include <vector>

namespace edits_menu_tests {

using skintest::FrameColour;
using skintest::Near;

namespace {

void Type(QWidget* editor, const QString& text, Qt::Key key = Qt::Key_unknown)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
}

// The UI language for one test, English again afterwards.
using skintest::LanguageGuard;

TEST(EditPwd, TakesLettersOfAnyAlphabetDigitsAndDotWithoutNumLock)
{
    win::ui::Window parent;
    parent.resize(200, 40);
    CEditPwd edit;
    edit.CreateSubclassed(0, RECT{0, 0, 150, 20}, &parent, 1);
    auto* line = static_cast<QLineEdit*>(edit.Editor());
    const struct {
        QString typed;
        Qt::Key key;
        bool numLock;
        bool accepted;
    } cases[] = {
        {"a", Qt::Key_A, false, true},
        {"Z", Qt::Key_Z, true, true},
        {"7", Qt::Key_7, false, true},
        {QString::fromUtf8("é"), Qt::Key_unknown, false, true},
        {QString::fromUtf8("ש"), Qt::Key_unknown, false, true},
        {" ", Qt::Key_Space, false, false},
        {"-", Qt::Key_Minus, false, false},
        {"!", Qt::Key_Exclam, false, false},
        {".", Qt::Key_Period, false, true},
        {".", Qt::Key_Period, true, false},
    };
    for (const auto& c : cases) {
        edit.SetWindowText(u"p");
        line->end(false);
        win::ui::SetKeyToggled(win::ui::VK_NUMLOCK, c.numLock);
        Type(line, c.typed, c.key);
        const std::u16string expected = c.accepted ? u"p" + std::u16string(reinterpret_cast<const char16_t*>(c.typed.utf16()))
                                                   : u"p";
        EXPECT_EQ(edit.GetWindowText(), expected) << c.typed.toStdString() << " num lock " << c.numLock;
    }
    win::ui::SetKeyToggled(win::ui::VK_NUMLOCK, false);
    edit.SetWindowText(u"pq");
    line->end(false);
    Type(line, "\b", Qt::Key_Backspace);
    EXPECT_EQ(edit.GetWindowText(), u"p") << "backspace";
    // A right click shows no menu.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 3), line->mapToGlobal(QPoint(3, 3)));
    EXPECT_TRUE(QCoreApplication::sendEvent(line, &menu));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(edit.GetLimitText(), 100u);
}

TEST(EditEx, StaysLeftToRightUnderAHebrewUiUnlessTheOwnerClearsTheFlag)
{
    LanguageGuard hebrew(97);
    ASSERT_TRUE(i18n::IsRightToLeft());
    win::ui::Window parent;
    CEditEx plain;
    plain.CreateSubclassed(0, RECT{0, 0, 100, 20}, &parent, 1);
    EXPECT_FALSE(plain.GetExStyle() & WS_EX_RTLREADING);
    CEditEx cleared(true);
    cleared.m_bNoRtl = false;
    cleared.CreateSubclassed(0, RECT{0, 20, 100, 40}, &parent, 2);
    EXPECT_TRUE(cleared.GetExStyle() & WS_EX_RTLREADING);
    EXPECT_EQ(cleared.Editor()->layoutDirection(), Qt::RightToLeft);
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(cleared.SendMessage(WM_GETFONT)), sizeof(lf), &lf);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
}

TEST(EditMsgVelmo, KeepsTheMessageEditRules)
{
    win::ui::Window parent;
    parent.resize(200, 40);
    CEditMsgVelmo edit;
    edit.m_bKeepStyle = true; // not looked at
    edit.CreateSubclassed(ES_MULTILINE, RECT{0, 0, 150, 24}, &parent, 1);
    EXPECT_FALSE(edit.GetStyle() & ES_MULTILINE);
    EXPECT_EQ(edit.GetCueText(), u"Enter a short message");
    edit.m_bLettersDigits = true;
    edit.SetWindowText(u"");
    Type(edit.Editor(), "-", Qt::Key_Minus);
    Type(edit.Editor(), "b", Qt::Key_B);
    EXPECT_EQ(edit.GetWindowText(), u"b");
    parent.show();
    // The window's background in the background colour, the cue text below it drawn over it.
    edit.SetWindowText(u"");
    const QImage picture = parent.grab().toImage();
    EXPECT_TRUE(Near(picture.pixel(140, 12), QColor(0x3F, 0x3F, 0x3F)));
}

// A parent that records the menu button's message in the order of the host's popups.
class MenuParent : public skintest::ParentWnd {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::string>* order = nullptr;
    LRESULT OnPressed(WPARAM, LPARAM)
    {
        order->push_back("pressed");
        return 0;
    }
};

BEGIN_MESSAGE_MAP(MenuParent, skintest::ParentWnd)
ON_MESSAGE(WM_MENU_BTN_PRESSED, &MenuParent::OnPressed)
END_MESSAGE_MAP()

class MenuBtnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // any non-null main window
        SetMainDlgHost(&host);
        parent.order = &order;
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ASSERT_TRUE(button.Create(u"", 2005, &parent, 77, 10, 20, 0));
        button.m_nMenuId = 2101;
        host.onPopup = [this](const velmo_test::ScriptedMainDlgHost::Popup&) {
            order.push_back("menu");
            openState = button.GetState();
            open = button.IsMenuOpen();
            openPixel = parent.grab().toImage().pixel(20, 27);
        };
    }
    void TearDown() override { SetMainDlgHost(nullptr); }
    velmo_test::ScriptedMainDlgHost host;
    MenuParent parent;
    CMenuBtn button;
    std::vector<std::string> order;
    int openState = -1;
    bool open = false;
    QRgb openPixel = 0;
};

TEST_F(MenuBtnTest, ClickTellsTheParentThenShowsTheMenuBelowPressed)
{
    EXPECT_FALSE(button.m_bPressShift);
    EXPECT_EQ(button.m_crDisabledText, 0x999999u);
    skintest::Click(&button, QPoint(5, 5));
    EXPECT_EQ(order, (std::vector<std::string>{"pressed", "menu"}));
    ASSERT_EQ(host.popups.size(), 1u);
    const auto& p = host.popups[0];
    const RECT r = button.GetWindowRect();
    EXPECT_EQ(p.menuId, 2101u);
    EXPECT_EQ(p.x, r.left + 2);
    EXPECT_EQ(p.y, r.bottom);
    EXPECT_EQ(p.edgeX, r.right);
    EXPECT_EQ(p.edgeY, r.bottom);
    EXPECT_EQ(p.grayedCommand, -1);
    EXPECT_EQ(p.minWidth, RectWidth(r) - 20);
    EXPECT_EQ(p.context, 59);
    EXPECT_EQ(openState, 2);
    EXPECT_TRUE(open);
    EXPECT_TRUE(Near(openPixel, FrameColour(2005, 2))) << "pressed look while open";
    EXPECT_FALSE(button.IsMenuOpen());
    EXPECT_EQ(button.GetState(), 0);
    EXPECT_TRUE(parent.commands.empty()) << "no command of its own";
}

TEST_F(MenuBtnTest, AnchorPointAndWidthReplaceThePlaceBelow)
{
    button.m_nAnchorX = 300;
    button.m_nAnchorY = 400;
    button.m_nMenuWidth = 150;
    skintest::Click(&button, QPoint(5, 5));
    ASSERT_EQ(host.popups.size(), 1u);
    EXPECT_EQ(host.popups[0].x, 300);
    EXPECT_EQ(host.popups[0].y, 400);
    EXPECT_EQ(host.popups[0].minWidth, 150);
    // Only one coordinate set: below the button again.
    button.m_nAnchorY = -1;
    skintest::Click(&button, QPoint(5, 5));
    ASSERT_EQ(host.popups.size(), 2u);
    EXPECT_EQ(host.popups[1].x, button.GetWindowRect().left + 2);
}

TEST_F(MenuBtnTest, DoubleClickOpensNoSecondMenu)
{
    skintest::DoubleClick(&button, QPoint(5, 5));
    EXPECT_LE(host.popups.size(), 1u);
    button.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(button.GetState(), 2);
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_LE(host.popups.size(), 1u);
    EXPECT_EQ(button.GetState(), 0);
}

TEST_F(MenuBtnTest, WithoutAMainWindowNoMenuOpens)
{
    host.dlg = nullptr;
    skintest::Click(&button, QPoint(5, 5));
    EXPECT_EQ(order, std::vector<std::string>{"pressed"});
    EXPECT_TRUE(host.popups.empty());
    EXPECT_EQ(button.GetState(), 0);
}

} // namespace

} // namespace edits_menu_tests
