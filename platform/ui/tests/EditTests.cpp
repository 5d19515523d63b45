#include "platform/ui/CheckBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Trackbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <vector>

namespace edit_tests {

using namespace win::ui;

namespace {

// An edit that records its key messages and drops what a test names.
class RecordingEdit : public Edit {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::pair<UINT, WPARAM>> seen;
    char16_t dropChar = 0;
    bool eatRightUp = false;
    LRESULT OnKey(UINT message, WPARAM w)
    {
        seen.push_back({message, w});
        return Default(message, w);
    }
    LRESULT OnKeyDown(WPARAM w, LPARAM) { return OnKey(WM_KEYDOWN, w); }
    LRESULT OnChar(WPARAM w, LPARAM) { return OnKey(WM_CHAR, w); }
    LRESULT OnKeyUp(WPARAM w, LPARAM) { return OnKey(WM_KEYUP, w); }
    LRESULT OnRButtonUp(WPARAM w, LPARAM l) { return eatRightUp ? 0 : DefWindowProc(WM_RBUTTONUP, w, l); }

protected:
    LRESULT Default(UINT message, WPARAM w) { return DefWindowProc(message, w, 0); }
    BOOL PreTranslateMessage(MSG* msg) override { return msg->message == WM_CHAR && msg->wParam == dropChar; }
};

BEGIN_MESSAGE_MAP(RecordingEdit, Edit)
ON_MESSAGE(WM_KEYDOWN, &RecordingEdit::OnKeyDown)
ON_MESSAGE(WM_CHAR, &RecordingEdit::OnChar)
ON_MESSAGE(WM_KEYUP, &RecordingEdit::OnKeyUp)
ON_MESSAGE(WM_RBUTTONUP, &RecordingEdit::OnRButtonUp)
END_MESSAGE_MAP()

struct EditFixture : ::testing::Test {
    Window parent;
    RecordingEdit edit;
    void SetUp() override
    {
        parent.resize(200, 100);
        ASSERT_TRUE(edit.Create(0, RECT{10, 10, 150, 30}, &parent, 7));
        parent.show();
    }
};

TEST_F(EditFixture, TypedTextIsTheWindowTextWithinTheLimit)
{
    edit.SetLimitText(4);
    QTest::keyClicks(edit.Editor(), "abcdef");
    EXPECT_EQ(edit.GetWindowText(), u"abcd");
    EXPECT_EQ(edit.Window::GetWindowText(), u"abcd");
    edit.SetWindowText(u"xy");
    EXPECT_EQ(static_cast<QLineEdit*>(edit.Editor())->text(), "xy");
    edit.SetSel(0, -1);
    int start = -1, end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2);
}

TEST_F(EditFixture, KeysArriveAsMessagesAndDroppedCharactersStayOut)
{
    edit.dropChar = u'-';
    QTest::keyClick(edit.Editor(), Qt::Key_A);
    QTest::keyClick(edit.Editor(), Qt::Key_Minus);
    EXPECT_EQ(edit.GetWindowText(), u"a");
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}, {WM_KEYUP, 'A'}, {WM_KEYUP, 0}};
    ASSERT_GE(edit.seen.size(), 3u);
    EXPECT_EQ(edit.seen[0], expected[0]);
    EXPECT_EQ(edit.seen[1], expected[1]);
    EXPECT_EQ(edit.seen[2], expected[2]);
    // The dropped minus never reached WM_CHAR.
    for (const auto& [message, w] : edit.seen)
        EXPECT_FALSE(message == WM_CHAR && w == u'-');
}

TEST_F(EditFixture, ReadOnlyAndRightToLeftReachTheEditor)
{
    auto* line = static_cast<QLineEdit*>(edit.Editor());
    edit.SetReadOnly(true);
    EXPECT_TRUE(line->isReadOnly());
    EXPECT_TRUE(edit.IsReadOnly());
    edit.ModifyStyleEx(0, WS_EX_RTLREADING);
    EXPECT_EQ(line->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(edit.GetExStyle() & WS_EX_RTLREADING);
    // A multi-line style swaps the editor and keeps the text.
    edit.SetReadOnly(false);
    edit.SetWindowText(u"keep");
    edit.ModifyStyle(0, ES_MULTILINE);
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit.Editor()), nullptr);
    EXPECT_EQ(edit.GetWindowText(), u"keep");
}

TEST_F(EditFixture, AHandledRightReleaseEatsTheContextMenu)
{
    edit.eatRightUp = true;
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(3, 3), edit.Editor()->mapToGlobal(QPoint(3, 3)));
    EXPECT_TRUE(QCoreApplication::sendEvent(edit.Editor(), &menu));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

namespace {
// A parent that records the edits' notifications: (id, code, sender).
class NotifiedParent : public Window {
public:
    struct Note {
        UINT id, code;
        HWND from;
        bool operator==(const Note&) const = default;
    };
    std::vector<Note> notes;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        if (message == WM_COMMAND)
            notes.push_back({LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l)});
        return Window::WindowProc(message, w, l);
    }
    size_t Count(UINT code) const
    {
        return static_cast<size_t>(std::count_if(notes.begin(), notes.end(), [&](const Note& n) { return n.code == code; }));
    }
};
} // namespace

// Every edit, single- or multi-line, tells its parent of each change of its text and of losing the
// focus, as a dialog's handlers of those notifications expect.
TEST(EditNotifications, EachChangeAndTheFocusLossReachTheParentOnce)
{
    for (const DWORD style : {DWORD(0), ES_MULTILINE}) {
        SCOPED_TRACE(style);
        NotifiedParent parent;
        parent.resize(200, 100);
        Edit edit, other;
        ASSERT_TRUE(edit.Create(style, RECT{10, 10, 150, 30}, &parent, 41));
        ASSERT_TRUE(other.Create(0, RECT{10, 40, 150, 60}, &parent, 42));
        parent.show();
        parent.notes.clear();
        QTest::keyClicks(edit.Editor(), "ab");
        EXPECT_EQ(parent.notes, (std::vector<NotifiedParent::Note>{{41, EN_CHANGE, edit.GetSafeHwnd()},
                                                                   {41, EN_CHANGE, edit.GetSafeHwnd()}}));
        // Set from the program: one change; the same text again is none.
        edit.SetWindowText(u"xyz");
        edit.SetWindowText(u"xyz");
        EXPECT_EQ(parent.Count(EN_CHANGE), 3u);
        QTest::keyClick(edit.Editor(), 'q');
        EXPECT_EQ(parent.Count(EN_CHANGE), 4u);
        EXPECT_EQ(edit.GetWindowTextLength(), 4);

        EXPECT_EQ(parent.Count(EN_KILLFOCUS), 0u);
        QApplication::setActiveWindow(&parent);
        edit.setFocus();
        other.setFocus();
        EXPECT_EQ(parent.Count(EN_KILLFOCUS), 1u);
        EXPECT_EQ(parent.notes.back(), (NotifiedParent::Note{41, EN_KILLFOCUS, edit.GetSafeHwnd()}));
        parent.notes.clear();
        edit.DestroyWindow();
        other.DestroyWindow();
    }
}

TEST(KeyState, NumLockFlipsWithItsKeyAndCanBeSet)
{
    SetKeyToggled(VK_NUMLOCK, false);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
    Window w;
    w.resize(20, 20);
    w.show();
    QTest::keyClick(&w, Qt::Key_NumLock);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
    SetKeyToggled(VK_NUMLOCK, false);
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
}

TEST(Trackbar, PositionClampsAndPlacesTheThumbOnTheChannel)
{
    Window parent;
    parent.resize(200, 60);
    Trackbar bar;
    ASSERT_TRUE(bar.Create(0, RECT{0, 0, 116, 20}, &parent, 3));
    bar.SetRange(0, 10);
    const RECT channel = bar.GetChannelRect();
    EXPECT_EQ(channel.left, 8);
    EXPECT_EQ(channel.right, 108);
    const struct {
        int pos, expected, centre;
    } cases[] = {{-5, 0, 8}, {5, 5, 58}, {10, 10, 108}, {99, 10, 108}};
    for (const auto& c : cases) {
        bar.SendMessage(TBM_SETPOS, TRUE, c.pos);
        EXPECT_EQ(bar.GetPos(), c.expected) << c.pos;
        RECT thumb{};
        bar.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        EXPECT_EQ((thumb.left + thumb.right) / 2, c.centre) << c.pos;
    }
    // A press left of the thumb pages towards it.
    bar.SendMessage(TBM_SETPOS, TRUE, 10);
    bar.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(bar.GetPos(), 8);
}

} // namespace

namespace {

class CommandRecorder : public Window {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<WPARAM> commands;
    LRESULT OnCommandMsg(WPARAM w, LPARAM)
    {
        commands.push_back(w);
        return 0;
    }
};

BEGIN_MESSAGE_MAP(CommandRecorder, Window)
ON_MESSAGE(WM_COMMAND, &CommandRecorder::OnCommandMsg)
END_MESSAGE_MAP()

TEST(CheckBox, AutomaticBoxesToggleOnClickAndSpaceOthersOnlyTell)
{
    CommandRecorder parent;
    parent.resize(200, 60);
    CheckBox autoBox;
    CheckBox plainBox;
    ASSERT_TRUE(autoBox.Create(u"auto", BS_AUTOCHECKBOX, RECT{0, 0, 100, 20}, &parent, 11));
    ASSERT_TRUE(plainBox.Create(u"plain", BS_CHECKBOX, RECT{0, 30, 100, 50}, &parent, 12));
    parent.show();
    autoBox.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(autoBox.GetCheck(), BST_CHECKED);
    autoBox.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(autoBox.GetCheck(), BST_UNCHECKED);
    autoBox.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(150, 5));
    EXPECT_EQ(autoBox.GetCheck(), BST_UNCHECKED) << "released outside";
    plainBox.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(plainBox.GetCheck(), BST_UNCHECKED) << "the owner checks a plain box";
    const std::vector<WPARAM> expected = {MAKEWPARAM(11, BN_CLICKED), MAKEWPARAM(11, BN_CLICKED),
                                          MAKEWPARAM(12, BN_CLICKED)};
    EXPECT_EQ(parent.commands, expected);
    // Checked, the box shows its tick: dark pixels inside the box.
    autoBox.SetCheck(BST_CHECKED);
    const QImage picture = parent.grab().toImage();
    bool tick = false;
    for (int y = 5; y < 15; ++y)
        for (int x = 2; x < 11; ++x)
            tick = tick || qGray(picture.pixel(x, y)) < 100;
    EXPECT_TRUE(tick);
}

// Two groups of automatic radio buttons and a check box between them: a click checks the button and
// unchecks only the radio buttons of its own group; checking again changes nothing but still tells.
TEST(CheckBox, AutomaticRadioButtonsUncheckTheirOwnGroupOnly)
{
    CommandRecorder parent;
    parent.resize(200, 200);
    CheckBox a1, a2, box, b1, b2;
    ASSERT_TRUE(a1.Create(u"a1", BS_AUTORADIOBUTTON | WS_GROUP, RECT{0, 0, 100, 20}, &parent, 21));
    ASSERT_TRUE(a2.Create(u"a2", BS_AUTORADIOBUTTON, RECT{0, 25, 100, 45}, &parent, 22));
    ASSERT_TRUE(box.Create(u"box", BS_AUTOCHECKBOX, RECT{0, 50, 100, 70}, &parent, 23));
    ASSERT_TRUE(b1.Create(u"b1", BS_AUTORADIOBUTTON | WS_GROUP, RECT{0, 75, 100, 95}, &parent, 24));
    ASSERT_TRUE(b2.Create(u"b2", BS_AUTORADIOBUTTON | BS_MULTILINE, RECT{0, 100, 100, 140}, &parent, 25));
    parent.show();
    box.SetCheck(BST_CHECKED);
    a1.SetCheck(BST_CHECKED);
    b1.SetCheck(BST_CHECKED);
    a2.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(a1.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(a2.GetCheck(), BST_CHECKED);
    EXPECT_EQ(box.GetCheck(), BST_CHECKED) << "not a radio button";
    EXPECT_EQ(b1.GetCheck(), BST_CHECKED) << "another group";
    a2.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(a2.GetCheck(), BST_CHECKED) << "a radio button does not uncheck itself";
    b2.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(b1.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(a2.GetCheck(), BST_CHECKED);
    const std::vector<WPARAM> expected = {MAKEWPARAM(22, BN_CLICKED), MAKEWPARAM(22, BN_CLICKED),
                                          MAKEWPARAM(25, BN_CLICKED)};
    EXPECT_EQ(parent.commands, expected);
}

} // namespace

} // namespace edit_tests
