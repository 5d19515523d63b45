// The chat window's panes on offscreen Qt: the history view's formats, keys, clipboard and menu, the
// input pane's typing notices, sending, directions and emoticons, and the emoticon strip's cells.
#include "guidlgs/ChatEvents.h"
#include "guidlgs/ChatRichEditCtrl.h"
#include "guidlgs/EmoticonsDlg.h"
#include "guidlgs/MiddlePaneDlg.h"
#include "model/tests/CatalogTestSupport.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FontPicker.h"
#include "platform/ui/Menu.h"
#include "platform/ui/OpenAddress.h"
#include "platform/ui/QtLoop.h"
#include "platform/ui/gdi/Gdi.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "testing/ScriptedHosts.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace chat_panes_tests {

namespace {

// A parent that records the private messages its child sends or posts to it.
class MessageSpy : public win::ui::Window {
public:
    struct Got {
        UINT message;
        WPARAM wParam;
    };
    static constexpr UINT kMarker = 0x8001;
    std::vector<Got> got;
    int markers = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kMarker) {
            ++markers;
            return 0;
        }
        if (message == WM_CHAT_SEND || message == WM_CHAT_FOCUS_INPUT || message == WM_CHAT_SET_DIRECTION ||
            message == WM_CLOSE || (message == WM_KEYDOWN && wParam == 0x1B) || message == WM_CHAT_INSERT_EMOTICON ||
            message == WM_CHAT_CLOSE_EMOTICONS) {
            got.push_back({message, wParam});
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }
    size_t Count(UINT message) const
    {
        size_t n = 0;
        for (const Got& g : got)
            n += g.message == message;
        return n;
    }
};

QColor Colour(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The 16 x 16 picture of emoticon n, one colour a cell.
QColor CellColour(int n) { return QColor(20 + 19 * n, 200 - 15 * n, 90); }
QImage Cell(int n)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(CellColour(n));
    return image;
}

// The main window's emoticon strip: a made-up 192 x 16 picture of twelve cells.
QImage Strip()
{
    QImage strip(192, 16, QImage::Format_ARGB32);
    for (int n = 0; n < 12; ++n)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                strip.setPixelColor(16 * n + x, y, CellColour(n));
    return strip;
}

class ChatEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", home.Path() + "/config");
        win::ui::SetProcessGuiLoop(&loop);
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.makeStripCell = [](int cell, DWORD, BitmapCore& out) { return out.CreateFromImage(Cell(cell)); };
        spy.resize(600, 400);
        spy.show();
    }
    void TearDown() override { win::ui::SetProcessGuiLoop(nullptr); }

    // A control in the spy: the read-only history view or the editable input box.
    std::unique_ptr<CChatRichEditCtrl> Make(bool readOnly)
    {
        auto edit = std::make_unique<CChatRichEditCtrl>();
        EXPECT_TRUE(edit->Create(readOnly ? ES_READONLY : 0, RECT{0, 0, 400, 200}, &spy, IDC_CHAT_HISTORY_VIEW));
        return edit;
    }
    static void Key(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
                    quint32 native = 0)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, 0, native, 0, text);
        QCoreApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, 0, native, 0, text);
        QCoreApplication::sendEvent(to, &release);
    }
    static void Press(QWidget* to, int key, Qt::KeyboardModifiers mods, quint32 native)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, 0, native, 0);
        QCoreApplication::sendEvent(to, &press);
    }
    static void Release(QWidget* to, int key, Qt::KeyboardModifiers mods, quint32 native)
    {
        QKeyEvent release(QEvent::KeyRelease, key, mods, 0, native, 0);
        QCoreApplication::sendEvent(to, &release);
    }
    // Runs what was posted so far: the spy's own marker, posted last, comes after it.
    void Drain()
    {
        const int before = spy.markers;
        spy.PostMessage(MessageSpy::kMarker);
        ASSERT_TRUE(qtLoop.RunUntil([&] { return spy.markers > before; }, testsupport::kWaitLimitMs));
    }
    static QTextBlock Block(CChatRichEditCtrl& e, int n) { return e.Editor()->document()->findBlockByNumber(n); }
    // The character format at a position of the text.
    static QTextCharFormat FormatAt(CChatRichEditCtrl& e, int pos)
    {
        QTextCursor c(e.Editor()->document());
        c.setPosition(pos + 1);
        return c.charFormat();
    }

    testsupport::TempFolder home{"velmo-chatpanes"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qtLoop;
    paneltest::VirtualTimerLoop loop{qtLoop};
    velmo_test::ScopedMainDlgHost host;
    MessageSpy spy;
};

TEST_F(ChatEditTest, MessagesAreAppendedInTheirColoursWithTheStartIndent)
{
    auto view = Make(true);
    EXPECT_EQ(view->m_nFontSize, 160);
    EXPECT_EQ(view->m_strFontFace, u"Tahoma");
    view->AppendHeader(u"Bob", u"10:15", false);
    view->AppendMessageText(u"hi :)", false);
    view->AppendHeader(u"Me", u"10:16", true);
    view->AppendMessageText(u"", false);
    view->AppendNotice(u"Bob has left the chat session.", u"10:17", false);

    const std::u16string text = view->GetWindowText();
    EXPECT_EQ(text, u"Bob:  (10:15)  \nhi \uFFFC\nMe:  (10:16)  \n\n\nBob has left the chat session. (10:17)\n\n");
    // The header: the name bold in the others' colour, the time plain.
    const QTextCharFormat name = FormatAt(*view, 0);
    EXPECT_EQ(name.foreground().color(), Colour(0x0099FF));
    EXPECT_EQ(name.fontWeight(), QFont::Bold);
    EXPECT_EQ(name.fontPointSize(), 8.0);
    EXPECT_EQ(name.fontFamilies().toStringList().value(0), QStringLiteral("Tahoma"));
    EXPECT_NE(FormatAt(*view, 6).fontWeight(), QFont::Bold) << "the time is not bold";
    // The body is white on black; its code became the Smile picture, carrying its number.
    const int body = static_cast<int>(text.find(u"hi"));
    EXPECT_EQ(FormatAt(*view, body).foreground().color(), Colour(0xFFFFFF));
    EXPECT_EQ(view->GetPictureUserValues(), std::vector<DWORD>{0});
    // The own header is grey; an empty body still gives its two line breaks.
    const int own = static_cast<int>(text.find(u"Me:"));
    EXPECT_EQ(FormatAt(*view, own).foreground().color(), Colour(0xB3B3B3));
    // The notice: black on its orange background.
    const int notice = static_cast<int>(text.find(u"Bob has"));
    EXPECT_EQ(FormatAt(*view, notice).foreground().color(), Colour(0x000000));
    EXPECT_EQ(FormatAt(*view, notice).background().color(), Colour(0x5CB8E6));
    // Every paragraph keeps the 80-twip start indent.
    for (QTextBlock b = view->Editor()->document()->begin(); b.isValid(); b = b.next())
        EXPECT_NEAR(b.blockFormat().leftMargin() * 15, 80.0, 0.5);
    // A copy turns the picture back into its code and the breaks into CR LF.
    EXPECT_EQ(view->GetTextWithCodes(body, body + 5), u"hi :)\r\n");
}

TEST_F(ChatEditTest, RightToLeftBodiesAndTextsEndingInALoneCarriageReturn)
{
    auto view = Make(true);
    view->AppendMessageText(u"\u05E9\u05DC\u05D5\u05DD", true);
    EXPECT_EQ(Block(*view, 1).blockFormat().layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Block(*view, 2).blockFormat().layoutDirection(), Qt::LeftToRight) << "the next line is left to right again";

    // A lone CR ends no piece; the whole text is appended and nothing past its end.
    auto lone = Make(true);
    lone->AppendText(u"one\r\ntwo\r", 0xFFFFFF, 0);
    const std::u16string text = lone->GetWindowText();
    EXPECT_EQ(text.substr(0, 7), u"one\ntwo");
    EXPECT_LE(text.size(), 9u);
    EXPECT_EQ(lone->GetTextWithCodes(0, lone->GetTextLength()).substr(0, 8), u"one\r\ntwo");
}

TEST_F(ChatEditTest, EnterSendsShiftEnterBreaksTheLineAndTheImeKeepsItsEnter)
{
    auto input = Make(false);
    QWidget* editor = input->Editor();
    Key(editor, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(spy.Count(WM_CHAT_SEND), 0u) << "Enter in an empty input does nothing";
    EXPECT_EQ(input->GetTextLength(), 0);

    QTest::keyClicks(editor, QStringLiteral("hi"));
    Key(editor, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    EXPECT_EQ(input->GetWindowText(), u"hi\n") << "Shift+Enter starts a new line";
    EXPECT_EQ(spy.Count(WM_CHAT_SEND), 0u);
    Key(editor, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(spy.Count(WM_CHAT_SEND), 1u);
    EXPECT_EQ(input->GetWindowText(), u"hi\n") << "no line break for a send";

    // While the input method composes, Enter is its own.
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(editor, &preedit);
    EXPECT_TRUE(input->m_bIMEComposition);
    Key(editor, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(spy.Count(WM_CHAT_SEND), 1u);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u304B"));
    QCoreApplication::sendEvent(editor, &commit);
    EXPECT_FALSE(input->m_bIMEComposition);

    // Escape is not the control's: the parent hears it.
    Key(editor, Qt::Key_Escape);
    EXPECT_EQ(spy.got.back().message, static_cast<UINT>(WM_KEYDOWN));
}

TEST_F(ChatEditTest, KeysTypedIntoTheHistoryViewGoToTheInput)
{
    auto view = Make(true);
    view->AppendMessageText(u"text", false);
    QWidget* editor = view->Editor();
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        WPARAM sent; // 0: nothing
    } rows[] = {
        {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), 'A'},
        {Qt::Key_Z, Qt::ShiftModifier, QStringLiteral("Z"), 'Z'},
        {Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), '5'},
        {Qt::Key_F5, Qt::NoModifier, QString(), 0},
        {Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"), 0},
        {Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), 0},
    };
    for (const auto& row : rows) {
        spy.got.clear();
        Key(editor, row.key, row.mods, row.text);
        if (row.sent) {
            ASSERT_EQ(spy.Count(WM_CHAT_FOCUS_INPUT), 1u) << row.key;
            EXPECT_EQ(spy.got[0].wParam, row.sent);
        } else {
            EXPECT_EQ(spy.Count(WM_CHAT_FOCUS_INPUT), 0u) << row.key;
        }
    }
    EXPECT_EQ(view->GetWindowText(), u"\ntext\n") << "the view stays as it was";
    // The editable input sends none of them.
    auto input = Make(false);
    spy.got.clear();
    Key(input->Editor(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(spy.Count(WM_CHAT_FOCUS_INPUT), 0u);
}

TEST_F(ChatEditTest, TheCtrlShiftPairsSwitchTheWritingDirection)
{
    constexpr quint32 kControlL = 0xffe3, kControlR = 0xffe4, kShiftL = 0xffe1, kShiftR = 0xffe2;
    auto input = Make(false);
    QWidget* editor = input->Editor();
    QTest::keyClicks(editor, QStringLiteral("ab"));
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    struct Row {
        quint32 ctrl, shift;
        bool rtlParagraph;
        int posted; // -1: nothing
    };
    const Row rows[] = {
        {kControlR, kShiftR, false, 1},  // right pair on a left-to-right paragraph
        {kControlR, kShiftL, false, -1}, // the right Ctrl wants the right Shift
        {kControlL, kShiftR, false, -1}, // the left pair only turns a right-to-left paragraph
        {kControlL, kShiftL, true, 0},
        {kControlL, kShiftR, true, 0},   // either Shift with the left Ctrl
        {kControlR, kShiftR, true, -1},
    };
    for (const Row& row : rows) {
        PARAFORMAT2 pf;
        pf.dwMask = PFM_RTLPARA;
        pf.wEffects = row.rtlParagraph ? PFE_RTLPARA : 0;
        input->SetParaFormat(pf);
        spy.got.clear();
        // As the window system reports them: a modifier key's own event carries the state before it,
        // which Qt's key event turns into the state after it.
        Press(editor, Qt::Key_Control, Qt::NoModifier, row.ctrl);
        Press(editor, Qt::Key_Shift, Qt::ControlModifier, row.shift);
        Release(editor, Qt::Key_Shift, both, row.shift);
        Release(editor, Qt::Key_Control, Qt::ControlModifier, row.ctrl);
        Drain();
        if (row.posted < 0) {
            EXPECT_EQ(spy.Count(WM_CHAT_SET_DIRECTION), 0u) << row.ctrl << " " << row.shift;
        } else {
            ASSERT_EQ(spy.Count(WM_CHAT_SET_DIRECTION), 1u) << row.ctrl << " " << row.shift;
            EXPECT_EQ(spy.got[0].wParam, static_cast<WPARAM>(row.posted));
        }
    }
}

TEST_F(ChatEditTest, PicturesBecomeCodesOnTheClipboardAndPasteTakesPlainText)
{
    auto input = Make(false);
    QTest::keyClicks(input->Editor(), QStringLiteral("hi"));
    input->InsertPicture(Cell(0), 0); // Smile
    input->ReplaceSel(u"\n");
    input->InsertPicture(Cell(11), 11); // Laugh
    input->SetSel(0, -1);
    EXPECT_EQ(input->SendMessage(0x0301 /* WM_COPY */), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hi:)\r\n:D"));

    // A Winking picture between two letters, copied with Ctrl+C.
    auto view = Make(true);
    view->ReplaceSel(u"a");
    view->InsertPicture(Cell(9), 9);
    view->ReplaceSel(u"b");
    view->InsertPicture(Cell(3), 12); // no emoticon: nothing
    view->SetSel(0, -1);
    Key(view->Editor(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a;)b"));

    // Cut on the read-only view changes nothing; on the input it takes the selection away.
    Key(view->Editor(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(view->GetTextLength(), 4);
    input->SetSel(0, 2);
    EXPECT_EQ(input->SendMessage(0x0300 /* WM_CUT */), 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hi"));
    EXPECT_EQ(input->GetTextWithCodes(0, input->GetTextLength()), u":)\r\n:D");

    // Paste puts plain text in; the selection moves by what came in.
    QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
    input->SetSel(0, 0);
    Key(input->Editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(input->GetTextWithCodes(0, input->GetTextLength()), u"xyz:)\r\n:D");
    int start = 0, end = 0;
    input->GetSel(start, end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(input->GetPictureCount(), 2) << "no picture is pasted";
    // A clipboard held open by another window fails the copy.
    win::ui::OpenClipboard(spy.GetSafeHwnd());
    EXPECT_EQ(input->SendMessage(0x0301), -1);
    EXPECT_EQ(input->SendMessage(0x0300), -1);
    EXPECT_EQ(input->GetTextWithCodes(0, 3), u"xyz") << "a failed cut leaves the text";
    win::ui::CloseClipboard();
}

TEST_F(ChatEditTest, TheMenuEnablesWhatTheControlCanDo)
{
    using win::ui::MF_ENABLED;
    using win::ui::MF_GRAYED;
    auto view = Make(true);
    auto input = Make(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    view->AppendMessageText(u"a long enough line of text", false);
    input->ReplaceSel(u"a long enough line");
    struct Row {
        CChatRichEditCtrl* edit;
        int start, end;
        std::vector<UINT> states; // undo, cut, copy, paste, delete, select all
    };
    const int viewLength = view->GetTextLength();
    const Row rows[] = {
        {view.get(), 2, 5, {MF_GRAYED, MF_GRAYED, MF_ENABLED, MF_GRAYED, MF_GRAYED, MF_ENABLED}},
        {view.get(), 0, viewLength - 6, {MF_GRAYED, MF_GRAYED, MF_ENABLED, MF_GRAYED, MF_GRAYED, MF_GRAYED}},
        {view.get(), 1, viewLength, {MF_GRAYED, MF_GRAYED, MF_ENABLED, MF_GRAYED, MF_GRAYED, MF_ENABLED}},
        {input.get(), 3, 3, {MF_ENABLED, MF_GRAYED, MF_GRAYED, MF_ENABLED, MF_GRAYED, MF_ENABLED}},
        {input.get(), 0, 4, {MF_ENABLED, MF_ENABLED, MF_ENABLED, MF_ENABLED, MF_ENABLED, MF_ENABLED}},
    };
    const UINT ids[] = {ID_CHAT_UNDO, ID_CHAT_CUT, ID_CHAT_COPY, ID_CHAT_PASTE, ID_CHAT_DELETE, ID_CHAT_SELECT_ALL};
    for (const Row& row : rows) {
        row.edit->SetSel(row.start, row.end);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(row.edit->MenuItemState(ids[i]), row.states[i]) << row.start << "-" << row.end << " item " << ids[i];
    }
    // The right button opens the menu with the translated texts; a choice comes back as the command.
    std::vector<std::u16string> shown;
    win::ui::SetMenuTracker([&](const win::ui::Menu& menu, POINT) -> UINT_PTR {
        for (int i = 0; i < win::ui::GetMenuItemCount(const_cast<win::ui::HMENU>(&menu)); ++i)
            shown.push_back(win::ui::GetMenuStringW(const_cast<win::ui::HMENU>(&menu), static_cast<UINT>(i),
                                                    win::ui::MF_BYPOSITION));
        return ID_CHAT_SELECT_ALL;
    });
    view->SetSel(2, 3);
    QTest::mouseClick(view->Editor()->viewport(), Qt::RightButton, {}, QPoint(10, 5));
    Drain();
    win::ui::SetMenuTracker(nullptr);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Undo", u"", u"Cut", u"Copy", u"Paste", u"Delete", u"", u"Select all"}));
    int start = 0, end = 0;
    view->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, viewLength);
}

// A link in the conversation opens in the browser on the left button's release, and only a web address.
TEST_F(ChatEditTest, LinksOpenOnlyAsWebAddresses)
{
    auto view = Make(true);
    view->SetAutoUrlDetect(true);
    view->AppendMessageText(u"see https://example.test/x or www.example.test now", false);
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& address) {
        opened.push_back(address);
        return true;
    });
    auto clickAt = [&](const std::u16string& word) {
        QTextCursor c(view->Editor()->document());
        c.setPosition(static_cast<int>(view->GetWindowText().find(word)) + 3);
        const QPoint at = view->Editor()->cursorRect(c).center();
        QTest::mouseClick(view->Editor()->viewport(), Qt::LeftButton, {}, at);
    };
    clickAt(u"https:");
    clickAt(u"www.");
    win::ui::SetAddressLauncher(nullptr);
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://example.test/x"});
}

TEST_F(ChatEditTest, TheInputTakesAThousandCharactersAtMost)
{
    auto input = Make(false);
    input->SetLimitText(kChatInputLimit);
    input->ReplaceSel(std::u16string(999, u'x'));
    QTest::keyClicks(input->Editor(), QStringLiteral("ab"));
    EXPECT_EQ(input->GetTextLength(), 1000);
    EXPECT_EQ(input->GetWindowText().back(), u'a') << "the 1001st character is not taken";
    input->SetSel(0, 0);
    input->ReplaceSel(u"123");
    EXPECT_EQ(input->GetTextLength(), 1000);
    EXPECT_EQ(input->GetWindowText().substr(0, 2), u"xx");
}

// ---- the input pane ---------------------------------------------------------------------------------

// The chat window's side of the pane: records sends and fonts; its subject answers the emoticon
// pictures and records the statistics.
struct PaneOwner : IChatInputOwner, CSubject, CObserver {
    struct Sent {
        std::u16string text;
        BOOL composing;
    };
    std::vector<Sent> sent;
    bool sendWorks = true;
    std::vector<DWORD> statistics;
    std::vector<CHARFORMAT2> fonts;
    CHARFORMAT2 font;
    PaneOwner()
    {
        font.yHeight = 200;
        font.szFaceName = u"Verdana";
        Attach(this);
    }
    ~PaneOwner() override { DetachAll(); }
    bool SendInputText(const std::u16string& text, BOOL composing) override
    {
        sent.push_back({text, composing});
        return sendWorks || text.empty();
    }
    void ApplyChatFont(const CHARFORMAT2& format) override { fonts.push_back(format); }
    void GetChatFont(CHARFORMAT2& format) override { format = font; }
    CSubject& ChatSubject() override { return *this; }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* s = dynamic_cast<CEvGEN_UpdateStatistics*>(e))
            statistics.push_back(s->m_Counter);
        if (auto* g = dynamic_cast<CEvChat_GetEmoticonsImage*>(e))
            g->m_hResult = win::gdi::CreateBitmapFromImage(Cell(g->m_Index), false);
        if (auto* d = dynamic_cast<CEvChat_DrawEmoticonsImage*>(e)) {
            BitmapCore cell;
            cell.CreateFromImage(Strip().copy(16 * d->m_Index, 0, 16, 16));
            cell.DrawAt(d->m_hDC, d->m_X, d->m_Y);
            ++drawn;
        }
        CObserver::OnNotify(e);
    }
    int drawn = 0;
};

// A font dialog that answers a chosen font and records what it was asked.
struct ScriptedFontPicker : win::ui::IFontPicker {
    win::ui::FontPickRequest asked;
    win::ui::PickedFont answer;
    bool choose = true;
    bool PickFont(const win::ui::FontPickRequest& request, win::ui::PickedFont& chosen) override
    {
        asked = request;
        chosen = answer;
        return choose;
    }
};

class ChatPaneTest : public ChatEditTest {
protected:
    void SetUp() override
    {
        ChatEditTest::SetUp();
        pane = std::make_unique<CMiddlePaneDlg>();
        ASSERT_TRUE(pane->Create(&owner, &spy, RECT{0, 0, 313, 137}));
    }
    void TearDown() override
    {
        pane.reset();
        ChatEditTest::TearDown();
    }
    void Type(const QString& text) { QTest::keyClicks(pane->Input().Editor(), text); }
    std::vector<BOOL> Notices() const
    {
        std::vector<BOOL> n;
        for (const auto& s : owner.sent)
            if (s.text.empty())
                n.push_back(s.composing);
        return n;
    }

    PaneOwner owner;
    std::unique_ptr<CMiddlePaneDlg> pane;
};

TEST_F(ChatPaneTest, TypingTellsTheOthersOnceAndAgainTenSecondsAfterTheLastChange)
{
    EXPECT_FALSE(pane->SendButton().isEnabled()) << "nothing to send yet";
    Type(QStringLiteral("h"));
    EXPECT_TRUE(pane->SendButton().isEnabled());
    loop.Advance(9000);
    Type(QStringLiteral("i"));
    EXPECT_EQ(Notices(), std::vector<BOOL>{TRUE}) << "one started notice for the period";
    loop.Advance(9999);
    EXPECT_EQ(Notices(), std::vector<BOOL>{TRUE});
    // Deleting everything does not end the period early.
    pane->Input().SetWindowText(u"");
    EXPECT_FALSE(pane->SendButton().isEnabled());
    EXPECT_EQ(Notices(), std::vector<BOOL>{TRUE});
    loop.Advance(1);
    EXPECT_EQ(Notices(), (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_FALSE(pane->IsTyping());

    // Send ends a period without a notice; a pane that goes while typing says it stopped.
    Type(QStringLiteral("x"));
    pane->SendMessage(WM_CHAT_SEND);
    loop.Advance(20000);
    EXPECT_EQ(Notices(), (std::vector<BOOL>{TRUE, FALSE, TRUE}));
    Type(QStringLiteral("y"));
    pane->DestroyWindow();
    EXPECT_EQ(Notices(), (std::vector<BOOL>{TRUE, FALSE, TRUE, TRUE, FALSE}));
}

TEST_F(ChatPaneTest, SendTurnsPicturesIntoCodesAndKeepsATextThatDidNotGoOut)
{
    Type(QStringLiteral("hi"));
    pane->SendMessage(WM_CHAT_INSERT_EMOTICON, 0, 0);
    pane->Input().ReplaceSel(u"\n");
    pane->SendMessage(WM_CHAT_INSERT_EMOTICON, 11, 0);
    pane->Input().InsertPicture(Cell(3), 12); // no emoticon: dropped from the text
    EXPECT_EQ(pane->Input().GetPictureCount(), 3);
    EXPECT_EQ(pane->Input().GetPictures().front().pixelColor(8, 8), CellColour(0)) << "the main window's picture";
    pane->SendMessage(WM_CHAT_INSERT_EMOTICON, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(pane->Input().GetPictureCount(), 3) << "-1 inserts nothing";

    owner.sendWorks = false;
    pane->SendMessage(WM_COMMAND, IDC_CHAT_SEND, 0);
    ASSERT_FALSE(owner.sent.empty());
    EXPECT_EQ(owner.sent.back().text, u"hi:)\r\n:D");
    EXPECT_FALSE(owner.sent.back().composing);
    EXPECT_EQ(pane->Input().GetPictureCount(), 3) << "a failed send keeps the text";
    owner.sendWorks = true;
    pane->SendMessage(WM_CHAT_SEND);
    EXPECT_EQ(pane->Input().GetTextLength(), 0) << "sent: the input is empty again";
    EXPECT_EQ(owner.statistics, (std::vector<DWORD>{290, 290}));
    EXPECT_FALSE(pane->IsTyping());
}

TEST_F(ChatPaneTest, DirectionButtonsAreARadioPair)
{
    auto checked = [&] { return std::make_pair(pane->LeftToRightButton().IsChecked(), pane->RightToLeftButton().IsChecked()); };
    auto rtl = [&] { return (pane->Input().GetParaFormat().wEffects & PFE_RTLPARA) != 0; };
    pane->SendMessage(WM_CHAT_SET_DIRECTION, 1, 0);
    EXPECT_EQ(checked(), std::make_pair(false, true));
    EXPECT_TRUE(rtl());
    // A click on the checked button leaves it checked and changes nothing.
    pane->RightToLeftButton().Toggle();
    pane->SendMessage(WM_CHECKBOX_TOGGLED, 0, IDC_CHAT_RTL);
    EXPECT_EQ(checked(), std::make_pair(false, true));
    EXPECT_TRUE(rtl());
    // The other one switches the whole text.
    Type(QStringLiteral("ab"));
    pane->LeftToRightButton().Toggle();
    pane->SendMessage(WM_CHECKBOX_TOGGLED, 0, IDC_CHAT_LTR);
    EXPECT_EQ(checked(), std::make_pair(true, false));
    EXPECT_FALSE(rtl());
    pane->SendMessage(WM_CHECKBOX_TOGGLED, 0, 4999);
    EXPECT_EQ(checked(), std::make_pair(true, false)) << "other ids are not the pair's";
}

TEST_F(ChatPaneTest, EscapeClosesTheChatAndTheFontDialogIsLimited)
{
    Key(pane->Input().Editor(), Qt::Key_Escape);
    EXPECT_EQ(spy.Count(WM_CLOSE), 1u);

    ScriptedFontPicker picker;
    picker.answer.face = u"Courier";
    picker.answer.points = 12;
    picker.answer.weight = 700;
    win::ui::SetFontPicker(&picker);
    pane->SendMessage(WM_COMMAND, IDC_CHAT_FONT, 0);
    win::ui::SetFontPicker(nullptr);
    EXPECT_EQ(picker.asked.minPoints, 8);
    EXPECT_EQ(picker.asked.maxPoints, 16);
    EXPECT_FALSE(picker.asked.effects);
    EXPECT_EQ(picker.asked.initial.face, u"Verdana");
    const int dpi = win::ui::ScreenLogPixelsY();
    EXPECT_EQ(picker.asked.initial.height, -((10 * dpi + 36) / 72)) << "10 points from 200 twips";
    ASSERT_EQ(owner.fonts.size(), 1u);
    EXPECT_EQ(owner.fonts[0].yHeight, 240);
    EXPECT_EQ(owner.fonts[0].szFaceName, u"Courier");
    EXPECT_TRUE(owner.fonts[0].dwEffects & CFE_BOLD);
    EXPECT_EQ(pane->Input().m_strFontFace, u"Courier");
}

// The typing notice from a catalogue with three plural forms, made with msgfmt.
class ChatTypingNotice : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        MakeMo("en_US", "velmo", "msgid \"Send\"\nmsgstr \"Send\"\n");
        MakeMo("pl_PL", "velmo",
               model_tests::PoHeader("nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);") +
                   "msgid \"%s is typing a message ...\"\nmsgid_plural \"%s are typing a message ...\"\n"
                   "msgstr[0] \"%s pisze ...\"\nmsgstr[1] \"%s pisz\u0105 ...\"\nmsgstr[2] \"%s pisze wiele ...\"\n");
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(Base());
        i18n::Locale::Get().AddCatalog(u"velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(149));
        win::ui::SetProcessGuiLoop(&qtLoop);
        ASSERT_TRUE(pane.Create(&owner, &parent, RECT{0, 0, 313, 137}));
    }
    void TearDown() override
    {
        pane.DestroyWindow();
        win::ui::SetProcessGuiLoop(nullptr);
        i18n::Locale::Get().SetLanguage(2);
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    void Typing(std::vector<std::u16string> names)
    {
        pane.TypingUsers().RemoveAll();
        for (const std::u16string& name : names) {
            CObjPtr<CGUIUser> u(new CGUIUser);
            u->SetJid(name + u"@velmo.test");
            pane.TypingUsers().SetAt(u->GetUserName(), u);
        }
        pane.RefreshTypingNotice();
    }
    std::u16string Notice() { return pane.TypingNotice().GetWindowText(); }

    std::u16string m_savedBase;
    win::ui::QtLoop qtLoop;
    win::ui::Window parent;
    PaneOwner owner;
    CMiddlePaneDlg pane;
};

TEST_F(ChatTypingNotice, NamesTheTypingUsersInTheirPluralForm)
{
    Typing({u"ann"});
    EXPECT_EQ(Notice(), u"ann pisze ...");
    Typing({u"ann", u"bob"});
    EXPECT_EQ(Notice(), u"ann, bob pisz\u0105 ...");
    Typing({u"a", u"b", u"c", u"d", u"e"});
    EXPECT_EQ(Notice(), u"a, b, c, d, e pisze wiele ...");
    Typing({});
    EXPECT_EQ(Notice(), u"");
    // Cut into 200 characters, never in the middle of a surrogate pair.
    std::u16string longName(196, u'x');
    longName += u"\U0001F600\U0001F600";
    pane.TypingUsers().RemoveAll();
    CObjPtr<CGUIUser> u(new CGUIUser);
    u->SetJid(longName + u"@velmo.test");
    pane.TypingUsers().SetAt(u->GetUserName(), u);
    pane.RefreshTypingNotice();
    const std::u16string cut = Notice();
    EXPECT_LE(cut.size(), 199u);
    ASSERT_FALSE(cut.empty());
    EXPECT_FALSE(cut.back() >= 0xD800 && cut.back() <= 0xDBFF) << "no half of a pair at the end";
}

// Under a right-to-left UI language the emoticon tip reads right to left.
TEST_F(ChatTypingNotice, TheEmoticonTipFollowsARightToLeftLanguage)
{
    MakeMo("he_IL", "velmo", "msgid \"Cool\"\nmsgstr \"\u05DE\u05D2\u05E0\u05D9\u05D1\"\n");
    ASSERT_TRUE(i18n::Locale::Get().SetLanguage(97));
    CEmoticonsDlg* strip = pane.EmoticonStrip();
    ASSERT_NE(strip, nullptr);
    strip->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4 + 22 * 5 + 1, 10));
    EXPECT_EQ(strip->ToolTip().GetToolText(1), u"\u05DE\u05D2\u05E0\u05D9\u05D1 8:)");
    EXPECT_TRUE(strip->ToolTip().IsRightToLeft());
    ASSERT_TRUE(i18n::Locale::Get().SetLanguage(149));
    strip->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4 + 22 * 2 + 1, 10));
    EXPECT_FALSE(strip->ToolTip().IsRightToLeft());
}

// ---- the emoticon strip -----------------------------------------------------------------------------

TEST(ChatEmoticonStrip, HitTestTable)
{
    const struct {
        int x, y, hit;
    } rows[] = {{4, 3, 0}, {25, 3, 0}, {26, 3, 1}, {267, 25, 11}, {268, 10, -1}, {10, 26, -1}, {3, 10, -1}, {10, 2, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(CEmoticonsDlg::HitTest(row.x, row.y), row.hit) << row.x << "," << row.y;
}

TEST_F(ChatPaneTest, TheStripShowsTheCellsFramesTheHoveredOneAndInsertsTheClickedOne)
{
    CEmoticonsDlg* strip = pane->EmoticonStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());
    // The user's click on the emoticon button (a check box: it tells the pane it toggled).
    QTest::mouseClick(&pane->EmoticonButton(), Qt::LeftButton, {}, QPoint(16, 12));
    EXPECT_TRUE(pane->EmoticonButton().IsChecked());
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->geometry(), QRect(8, 19, 313 - 28, 28));
    // Shown in the pane's own picture, over the pane's colour.
    const QImage seen = pane->grab().toImage();
    EXPECT_EQ(seen.pixelColor(8 + 7 + 22 * 3 + 8, 19 + 6 + 8), CellColour(3)) << "the strip is on top in the pane";

    QImage shot = strip->grab().toImage();
    EXPECT_EQ(owner.drawn % 12, 0);
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(shot.pixelColor(7 + 22 * n + 8, 6 + 8), CellColour(n)) << "cell " << n;
    EXPECT_EQ(shot.pixelColor(0, 10), Colour(0x707070)) << "the strip's frame";

    // Hovering cell 4 frames it and names it in the tip.
    strip->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4 + 22 * 4 + 2, 10));
    EXPECT_EQ(strip->GetHoverIndex(), 4);
    shot = strip->grab().toImage();
    EXPECT_EQ(shot.pixelColor(4 + 22 * 4, 14), Colour(0x707070)) << "the hover frame";
    EXPECT_EQ(shot.pixelColor(4 + 22 * 4 + 2, 22), Colour(0x2F2F2F)) << "the hover fill";
    EXPECT_EQ(strip->ToolTip().GetToolText(1), u"Confused :S");
    strip->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(4 + 22 * 5 + 1, 10));
    EXPECT_EQ(strip->ToolTip().GetToolText(1), u"Cool 8:)");
    // Painted over what the window held before (white here, the last picture on a screen): the
    // strip covers all of it, so no earlier hover stays.
    shot = QImage(strip->size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    strip->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(shot.pixelColor(4 + 22 * 5 + 2, 22), Colour(0x2F2F2F)) << "the new hover";
    EXPECT_EQ(shot.pixelColor(4 + 22 * 4 + 2, 22), Colour(0x000000)) << "the last hover's fill is gone";
    EXPECT_EQ(shot.pixelColor(4 + 22 * 4, 14), Colour(0x000000)) << "and its frame";

    // A click inserts the hovered emoticon into the input; the strip stays.
    strip->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(4 + 22 * 5 + 1, 10));
    ASSERT_TRUE(qtLoop.RunUntil([&] { return pane->Input().GetPictureCount() == 1; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(pane->Input().GetPictureUserValues(), std::vector<DWORD>{5});
    EXPECT_TRUE(strip->isVisible());

    // Leaving: no hover, no tip; a click then sends nothing.
    strip->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(300, 10));
    EXPECT_EQ(strip->GetHoverIndex(), -1);
    EXPECT_FALSE(strip->ToolTip().HasTool(1));
    strip->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(300, 10));
    Drain();
    EXPECT_EQ(pane->Input().GetPictureCount(), 1);

    // The close button hides the strip and releases the emoticon button.
    QTest::mouseClick(&strip->CloseButton(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(qtLoop.RunUntil([&] { return !strip->isVisible(); }, testsupport::kWaitLimitMs));
    EXPECT_FALSE(pane->EmoticonButton().IsChecked());
    // And the button opens it again.
    QTest::mouseClick(&pane->EmoticonButton(), Qt::LeftButton, {}, QPoint(16, 12));
    EXPECT_TRUE(strip->isVisible());
    QTest::mouseClick(&pane->EmoticonButton(), Qt::LeftButton, {}, QPoint(16, 12));
    EXPECT_FALSE(strip->isVisible()) << "a second click closes it";
}

} // namespace

} // namespace chat_panes_tests
