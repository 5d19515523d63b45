#include "guiutils/EditMsg.h"
#include "guiutils/StaticEx.h"
#include "platform/ui/KeyState.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>
#include <vector>

namespace edit_static_tests {

using skintest::AnyNear;
using skintest::Near;
using skintest::Rgb;

namespace {

// A parent that records what its message edit tells it, with the edit's stored text at that time.
class EditParent : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    CEditMsg* edit = nullptr;
    std::vector<std::pair<UINT, std::u16string>> got;
    EditParent() { resize(240, 80); }
    LRESULT OnEnter(WPARAM, LPARAM)
    {
        got.push_back({WM_EDIT_ENTER, edit->GetLastText()});
        return 0;
    }
    LRESULT OnChanged(WPARAM, LPARAM)
    {
        got.push_back({WM_QUICKFIND_CHANGED, edit->GetLastText()});
        return 0;
    }
};

BEGIN_MESSAGE_MAP(EditParent, win::ui::Window)
ON_MESSAGE(WM_EDIT_ENTER, &EditParent::OnEnter)
ON_MESSAGE(WM_QUICKFIND_CHANGED, &EditParent::OnChanged)
END_MESSAGE_MAP()


void Type(QWidget* editor, const QString& text, Qt::Key key = Qt::Key_unknown)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
}

struct EditMsgFixture : ::testing::Test {
    EditParent parent;
    CEditMsg edit;
    void SetUp() override
    {
        parent.edit = &edit;
        edit.m_crCueText = 0x0000FF; // red, apart from the text colour
        ASSERT_TRUE(edit.Create(WS_VSCROLL | ES_AUTOHSCROLL, RECT{10, 10, 210, 40}, &parent, 5));
        parent.show();
        win::ui::SetKeyToggled(win::ui::VK_NUMLOCK, false);
    }
    QImage Picture() { return parent.grab().toImage(); }
    QWidget* Editor() { return edit.Editor(); }
};

TEST_F(EditMsgFixture, CreationGivesAMultiLineEditWithItsDefaults)
{
    const DWORD style = edit.GetStyle();
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_WANTRETURN);
    EXPECT_FALSE(style & (WS_VSCROLL | ES_AUTOHSCROLL));
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(Editor()), nullptr);
    EXPECT_EQ(edit.GetLimitText(), 100u);
    EXPECT_EQ(edit.GetCueText(), u"Enter a short message");
    // The 2-pixel frame: the client area is the window inset by 2.
    const RECT client = edit.GetClientRect();
    EXPECT_EQ(client.right, 196);
    EXPECT_EQ(client.bottom, 26);
}

TEST_F(EditMsgFixture, CueTextShowsWhileEmptyAndUnfocusedOnly)
{
    const QRect cueArea(10 + 2 + 4, 10 + 2, 60, 14);
    const QColor red = Rgb(0x0000FF);
    EXPECT_TRUE(AnyNear(Picture(), cueArea, red)) << "empty and unfocused";
    parent.activateWindow();
    Editor()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(edit.HasFocus());
    EXPECT_FALSE(AnyNear(Picture(), cueArea, red)) << "focused";
    Editor()->clearFocus();
    QCoreApplication::processEvents();
    edit.SetWindowText(u"hi");
    EXPECT_FALSE(AnyNear(Picture(), cueArea, red)) << "holding text";
    edit.SetWindowText(u"");
    EXPECT_TRUE(AnyNear(Picture(), cueArea, red)) << "empty again";
}

TEST_F(EditMsgFixture, ReadOnlyDrawsTheDisabledColoursWhileEnabled)
{
    edit.SetCueText(u"");
    QImage normal = Picture();
    EXPECT_TRUE(Near(normal.pixel(10 + 3, 10 + 3), Rgb(0x3F3F3F)));
    EXPECT_TRUE(Near(normal.pixel(10 + 1, 10 + 1), Rgb(0x3F3F3F))) << "inner frame";
    EXPECT_TRUE(Near(normal.pixel(10, 10), Rgb(0x474747))) << "outer frame";
    edit.SetReadOnly(true);
    ASSERT_TRUE(edit.isEnabled());
    QImage grey = Picture();
    EXPECT_TRUE(Near(grey.pixel(10 + 3, 10 + 3), Rgb(0x474747)));
    EXPECT_TRUE(Near(grey.pixel(10 + 1, 10 + 1), Rgb(0x000000))) << "inner frame";
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Editor())->palette().color(QPalette::Text), Rgb(0x3F3F3F));
}

TEST_F(EditMsgFixture, LettersAndDigitsFilter)
{
    edit.m_bLettersDigits = true;
    const struct {
        QString typed;
        Qt::Key key;
        bool numLock;
        std::u16string expected;
    } cases[] = {
        {"a", Qt::Key_A, false, u"xa"},          {"7", Qt::Key_7, false, u"x7"},
        {"\b", Qt::Key_Backspace, false, u""},   {"-", Qt::Key_Minus, false, u"x"},
        {" ", Qt::Key_Space, false, u"x"},       {".", Qt::Key_Period, true, u"x"},
        {".", Qt::Key_Period, false, u"x."},     {QString::fromUtf8("ж"), Qt::Key_unknown, false, u"xж"},
    };
    for (const auto& c : cases) {
        edit.SetWindowText(u"x");
        qobject_cast<QPlainTextEdit*>(Editor())->moveCursor(QTextCursor::End);
        win::ui::SetKeyToggled(win::ui::VK_NUMLOCK, c.numLock);
        Type(Editor(), c.typed, c.key);
        EXPECT_EQ(edit.GetWindowText(), c.expected) << c.typed.toStdString() << " num lock " << c.numLock;
    }
    // The free filter lets everything through.
    edit.m_bFreeFilter = true;
    edit.SetWindowText(u"x");
    qobject_cast<QPlainTextEdit*>(Editor())->moveCursor(QTextCursor::End);
    Type(Editor(), "-", Qt::Key_Minus);
    EXPECT_EQ(edit.GetWindowText(), u"x-");
}

TEST_F(EditMsgFixture, EnterAndOtherKeysReachTheParentOnRelease)
{
    Type(Editor(), "a", Qt::Key_A);
    Type(Editor(), "b", Qt::Key_B);
    Type(Editor(), "\r", Qt::Key_Return);
    Type(Editor(), "", Qt::Key_Escape);
    const std::vector<std::pair<UINT, std::u16string>> expected = {
        {WM_QUICKFIND_CHANGED, u"a"},
        {WM_QUICKFIND_CHANGED, u"ab"},
        {WM_EDIT_ENTER, u"ab"},
        {WM_QUICKFIND_CHANGED, edit.GetWindowText()},
    };
    EXPECT_EQ(parent.got, expected);
    EXPECT_EQ(edit.GetWindowText().substr(0, 2), u"ab");
}

TEST_F(EditMsgFixture, CtrlASelectsTheWholeText)
{
    edit.SetWindowText(u"hello");
    QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
    int start = -1, end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(edit.GetWindowText(), u"hello");
}

TEST_F(EditMsgFixture, RoundedEditCutsItsCorners)
{
    edit.m_bRounded = true;
    edit.resize(200, 31);
    QCoreApplication::processEvents();
    EXPECT_FALSE(edit.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(edit.mask().contains(QPoint(5, 5)));
    edit.SetCueText(u"");
    const QImage picture = Picture();
    EXPECT_TRUE(Near(picture.pixel(10 + 100, 10), Rgb(0x474747))) << "outer frame along the top";
}

TEST(EditMsgSubclassed, TemplateControlLosesTheMultiLineStyle)
{
    EditParent parent;
    CEditMsg edit;
    parent.edit = &edit;
    edit.CreateSubclassed(ES_MULTILINE | ES_AUTOVSCROLL, RECT{0, 0, 100, 20}, &parent, 3);
    EXPECT_FALSE(edit.GetStyle() & (ES_MULTILINE | ES_AUTOVSCROLL));
    EXPECT_TRUE(edit.GetStyle() & ES_WANTRETURN);
    EXPECT_NE(qobject_cast<QLineEdit*>(edit.Editor()), nullptr);
    EXPECT_EQ(edit.GetLimitText(), 100u);
    CEditMsg kept;
    kept.m_bKeepStyle = true;
    kept.CreateSubclassed(ES_MULTILINE, RECT{0, 20, 100, 40}, &parent, 4);
    EXPECT_TRUE(kept.GetStyle() & ES_MULTILINE);
}

TEST(StaticEx, PresetsOverrideTheColourFields)
{
    win::ui::Window parent;
    parent.resize(200, 60);
    CStaticEx label;
    label.m_crText = 0x00FF00;
    label.m_bOwnBack = true;
    label.m_crBack = 0xFF0000;
    label.m_nFontHeight = 14;
    label.m_bBold = true;
    ASSERT_TRUE(label.Create(u"WWWW", 0, RECT{0, 0, 120, 30}, &parent, 2));
    parent.show();
    const QRect text(0, 0, 60, 20);
    QImage own = parent.grab().toImage();
    EXPECT_TRUE(Near(own.pixel(110, 25), Rgb(0xFF0000))) << "own background";
    EXPECT_TRUE(AnyNear(own, text, Rgb(0x00FF00)));
    label.m_nPreset = 2;
    label.Invalidate();
    QImage preset = parent.grab().toImage();
    EXPECT_TRUE(Near(preset.pixel(110, 25), Rgb(0xB8ABAB)));
    EXPECT_TRUE(AnyNear(preset, text, QColor(Qt::white), 10));
    EXPECT_FALSE(AnyNear(preset, text, Rgb(0x00FF00)));
    label.m_nPreset = 1;
    label.setEnabled(false);
    label.Invalidate();
    EXPECT_TRUE(Near(parent.grab().toImage().pixel(110, 25), Rgb(0xF0F0F0)));
}

TEST(LinkCtrlEx, FontAndHoverToolTip)
{
    win::ui::Window parent;
    parent.resize(200, 60);
    CLinkCtrlEx link;
    ASSERT_TRUE(link.Create(u"help", u"https://example.org/", RECT{0, 0, 100, 20}, &parent, 2));
    link.SetLinkFont(u"Tahoma", 13, FW_BOLD);
    LOGFONTW lf{};
    GetObjectW(link.GetLinkFont(), sizeof(lf), &lf);
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    link.SetToolTipText(u"Open help");
    parent.show();
    skintest::Move(&link, QPoint(10, 10));
    EXPECT_TRUE(link.GetToolTip().HasTool(1));
    EXPECT_EQ(link.GetToolTip().GetToolText(1), u"Open help");
    skintest::Move(&parent, QPoint(150, 50));
    EXPECT_FALSE(link.GetToolTip().HasTool(1));
}

} // namespace

} // namespace edit_static_tests
