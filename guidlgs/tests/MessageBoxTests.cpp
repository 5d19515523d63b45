#include "guidlgs/MessageBoxWnd.h"

#include "guiutils/GuiNotifier.h"
#include "guiutils/HelpTopic.h"
#include "model/MsgCatalog.h"
#include "platform/ui/QtLoop.h"
#include "model/tests/CatalogTestSupport.h"
#include "guidlgs/tests/MessageBoxTestSupport.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace message_box_tests {

namespace {

using namespace msgboxtest;

// The picture generator's colours (testing/probe_skin/MakeSkinPictures.py): cell f of strip n, and row y of
// a tiled band.
QColor FrameColour(unsigned id, int frame)
{
    return QColor((40 + 50 * frame) % 256, static_cast<int>((id * 37) % 200 + 40), static_cast<int>((id * 91) % 200 + 40));
}
QColor RowColour(int y) { return QColor(150 + y, 150 + y, 150 + 2 * y); }

bool Near(QRgb a, const QColor& b, int tolerance = 2)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The body's corner in the window: past the 5-pixel frame and the 31-pixel caption.
constexpr int kBodyX = 5;
constexpr int kBodyY = 31;

struct Config {
    int kind;
    bool large, footnote, check, alignRight;
    int width, height;              // the body
    std::vector<int> buttonX;       // body x of the shown buttons 1, 2, 3
};

TEST(MessageBoxWnd, SizesAndButtonPlacesFollowTheSettings)
{
    const Config configs[] = {
        {kMsgBoxOk, false, false, false, false, 362, 200, {129}},
        {kMsgBoxOk, false, false, false, true, 362, 200, {253}},
        {kMsgBoxYesNoCancel, false, false, false, false, 362, 200, {35, 144, 253}},
        {kMsgBoxYesNo, true, false, false, false, 377, 240, {159, 268}},
        {kMsgBoxOkCancel, true, false, true, false, 427, 229, {209, 318}},
        {kMsgBoxYesNoKind, false, true, false, false, 362, 164, {144, 253}},
        {kMsgBoxOk, false, true, true, false, 412, 225, {154}},
    };
    for (const Config& c : configs) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " kind " << c.kind);
        CMessageBoxDlg box(nullptr, c.kind, u"Caption", u"The message", c.large);
        box.m_bAlignRight = c.alignRight;
        box.m_bCheckBox = c.check;
        box.m_strCheckBox = u"Do not show again";
        if (c.footnote)
            box.SetFootnote(u"A footnote");
        EXPECT_EQ(CMessageBoxWnd::BodySize(box).cx, c.width);
        EXPECT_EQ(CMessageBoxWnd::BodySize(box).cy, c.height);
        Show(box, [&](CMessageBoxWnd& wnd) {
            EXPECT_EQ(wnd.size(), QSize(c.width + 10, c.height + 36));
            EXPECT_EQ(wnd.GetWindowText(), u"Velmo");
            for (int n = 1; n <= 3; ++n) {
                CBtnEx& b = wnd.Button(n);
                const bool shown = n <= static_cast<int>(c.buttonX.size());
                EXPECT_EQ(b.isVisible(), shown) << n;
                if (!shown)
                    continue;
                EXPECT_EQ(b.geometry(), QRect(kBodyX + c.buttonX[static_cast<size_t>(n - 1)], kBodyY + c.height - 30, 104, 28))
                    << n;
            }
            EXPECT_EQ(wnd.CheckBox().isVisible(), c.check);
            if (c.check) {
                EXPECT_EQ(wnd.CheckBox().geometry(), QRect(kBodyX + 60, kBodyY + c.height - 49, 350, 13));
            }
            EXPECT_FALSE(wnd.Link().isVisible());
            wnd.EndDialog(IDCANCEL);
        });
    }
}

TEST(MessageBoxWnd, TheBodyIsDrawnInBandsWithTheFootnoteAndButtons)
{
    CMessageBoxDlg box(nullptr, kMsgBoxOkCancel, u"Caption", u"Message", false);
    box.SetFootnote(u"Footnote");
    QImage shot;
    Show(box, [&](CMessageBoxWnd& wnd) {
        shot = wnd.grab().toImage();
        wnd.EndDialog(IDOK);
    });
    ASSERT_EQ(shot.size(), QSize(372, 200));
    auto at = [&](int x, int y) { return shot.pixel(kBodyX + x, kBodyY + y); };
    const int H = 164;
    EXPECT_TRUE(Near(at(340, 5), RowColour(5))) << "the top band";
    EXPECT_TRUE(Near(at(340, 38), RowColour(38)));
    EXPECT_TRUE(Near(at(340, 45), QColor(247, 248, 250))) << "the body under the band";
    EXPECT_TRUE(Near(at(20, H - 34 + 1 + 3), RowColour(3))) << "the bottom band";
    EXPECT_TRUE(Near(at(320, H - 83), QColor(247, 248, 250))) << "the separator ends at x 310";
    EXPECT_TRUE(Near(at(200, H - 83), QColor(204, 204, 204))) << "the footnote's separator";
    EXPECT_TRUE(Near(at(37, H - 69), FrameColour(17012, 0))) << "the footnote icon";
    // Button 1 (OK) at x 144 in its normal frame, button 2 (Cancel) at 253 with the focus.
    EXPECT_TRUE(Near(at(144 + 3, H - 30 + 3), FrameColour(17002, 0)));
    EXPECT_TRUE(Near(at(253 + 3, H - 30 + 3), FrameColour(17002, 0)));
}

struct KeyCase {
    int kind;
    int enter, escape, close;
    std::vector<int> buttons; // results of buttons 1..n
};

TEST(MessageBoxWnd, KeysAndButtonsGiveTheKindsResults)
{
    const KeyCase cases[] = {
        {kMsgBoxYesNoKind, IDYES, IDNO, IDNO, {IDYES, IDNO}},
        {kMsgBoxOkCancel, IDCANCEL, IDCANCEL, IDCANCEL, {IDOK, IDCANCEL}},
        {kMsgBoxYesNoCancel, IDYES, IDCANCEL, IDCANCEL, {IDYES, IDNO, IDCANCEL}},
        {kMsgBoxOk, IDOK, IDCANCEL, IDCANCEL, {IDOK}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.kind);
        auto run = [&](const std::function<void(CMessageBoxWnd&)>& act) {
            CMessageBoxDlg box(nullptr, c.kind, u"Caption", u"Message", false);
            return Show(box, act);
        };
        EXPECT_EQ(run([](CMessageBoxWnd& w) { Key(w, Qt::Key_Return); }), c.enter) << "Enter on the default button";
        EXPECT_EQ(run([](CMessageBoxWnd& w) { Key(w, Qt::Key_Escape); }), c.escape);
        EXPECT_EQ(run([](CMessageBoxWnd& w) { w.SendMessage(WM_CLOSE); }), c.close);
        EXPECT_EQ(run([](CMessageBoxWnd& w) {
                      w.setFocus();
                      QCoreApplication::processEvents();
                      Key(w, Qt::Key_Return);
                  }),
                  IDOK)
            << "Enter with no button focused";
        for (size_t n = 1; n <= c.buttons.size(); ++n)
            EXPECT_EQ(run([n](CMessageBoxWnd& w) { Click(&w.Button(static_cast<int>(n)), QPoint(50, 14)); }),
                      c.buttons[n - 1])
                << "button " << n;
        // Tab from the default button reaches the check box; Enter there is OK.
        CMessageBoxDlg box(nullptr, c.kind, u"Caption", u"Message", false);
        box.m_bCheckBox = true;
        box.m_strCheckBox = u"Remember";
        EXPECT_EQ(Show(box,
                       [](CMessageBoxWnd& w) {
                           for (int i = 0; i < 3 && QApplication::focusWidget() != &w.CheckBox(); ++i)
                               Key(w, Qt::Key_Tab);
                           EXPECT_EQ(QApplication::focusWidget(), &w.CheckBox());
                           Key(w, Qt::Key_Return);
                       }),
                  IDOK);
        EXPECT_FALSE(box.IsChecked());
    }
}

TEST(MessageBoxWnd, TheCheckBoxGivesTheFocusBackAndItsStateAfterTheRun)
{
    for (int clicks : {0, 1, 2}) {
        CMessageBoxDlg box(nullptr, kMsgBoxOkCancel, u"Caption", u"Message", false);
        box.m_bCheckBox = true;
        box.m_strCheckBox = u"Remember";
        const int result = Show(box, [clicks](CMessageBoxWnd& w) {
            for (int i = 0; i < clicks; ++i) {
                Click(&w.CheckBox(), QPoint(5, 6));
                EXPECT_EQ(QApplication::focusWidget(), &w.Button(2)) << "back on the default button";
            }
            Key(w, Qt::Key_Return);
        });
        EXPECT_EQ(result, IDCANCEL) << "Enter keeps choosing the default answer";
        EXPECT_EQ(box.IsChecked(), clicks == 1) << clicks;
    }
}

int g_topic = -1;

TEST(MessageBoxWnd, TheHelpLinkOpensItsTopicAndAFootnoteAfterItChangesNothing)
{
    CMessageBoxDlg box(nullptr, kMsgBoxOk, u"Caption", u"Message", false);
    box.SetHelpLink(u"Learn more...", 81);
    box.SetFootnote(u"ignored");
    const HelpTopicOpener previous = SetHelpTopicOpener([](int topic) { g_topic = topic; });
    g_topic = -1;
    Show(box, [](CMessageBoxWnd& w) {
        CStateStatic& link = w.Link();
        EXPECT_TRUE(link.isVisible());
        EXPECT_EQ(link.geometry(), QRect(kBodyX + 60, kBodyY + 200 - 55, 240, 13));
        EXPECT_EQ(link.GetWindowText(), u"Learn more...");
        Click(&link, QPoint(link.TextLeft() + 3, 6));
        w.EndDialog(IDOK);
    });
    SetHelpTopicOpener(previous);
    EXPECT_EQ(g_topic, 81);
    EXPECT_EQ(CMessageBoxWnd::BodySize(box).cy, 200) << "no footnote";
}

TEST(MessageBoxWnd, ABoxEndsFromOutsideAndCameraBoxesEndTheirSiblings)
{
    CMessageBoxDlg plain(nullptr, kMsgBoxYesNo, u"Caption", u"Message", false);
    EXPECT_EQ(Show(plain, [&](CMessageBoxWnd&) { plain.EndDialog(IDYES); }), IDYES);
    EXPECT_FALSE(plain.IsShown());

    for (bool closeOthers : {false, true}) {
        int inner = 0;
        int outer = 0;
        {
            CCameraMsgBox first(nullptr, kMsgBoxOk, u"Camera", u"First", false);
            CCameraMsgBox second(nullptr, kMsgBoxOkCancel, u"Camera", u"Second", false);
            second.m_bCloseOthers = closeOthers;
            EXPECT_EQ(CCameraMsgBox::OpenBoxes().size(), 2u);
            outer = Show(first, [&](CMessageBoxWnd&) {
                inner = Show(second, [](CMessageBoxWnd& w) { Click(&w.Button(1), QPoint(50, 14)); });
                if (!closeOthers)
                    first.EndDialog(IDOK); // without the flag the first box stays open
                CDialogHost::Install();
            });
        }
        EXPECT_EQ(inner, IDOK);
        EXPECT_EQ(outer, closeOthers ? IDCANCEL : IDOK);
        EXPECT_TRUE(CCameraMsgBox::OpenBoxes().empty());
    }
}

TEST(DialogHost, TheSeamRunsTheRealBoxAndWaitsInTheGuiLoop)
{
    CDialogHost::Install();
    CMessageBoxDlg box(nullptr, kMsgBoxYesNo, u"Caption", u"Text", true);
    EXPECT_EQ(Show(box,
                   [](CMessageBoxWnd& w) {
                       EXPECT_EQ(w.size(), QSize(387, 276));
                       Click(&w.Button(1), QPoint(50, 14));
                   }),
              IDYES);

    CDialogHost host;
    EXPECT_FALSE(host.PumpUntil([] { return false; })) << "no GUI loop";
    win::ui::QtLoop loop;
    win::ui::SetProcessGuiLoop(&loop);
    bool fired = false;
    QTimer::singleShot(0, qApp, [&] { fired = true; });
    EXPECT_TRUE(host.PumpUntil([&] { return fired; }));
    win::ui::SetProcessGuiLoop(nullptr);
}

// The language switch through two catalogues made by msgfmt while a box is open.
class MessageBoxLanguage : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = Locale().GetBaseFolder();
        for (const char* language : {"en_US", "de_DE"}) {
            const std::string l = language;
            MakeMo(l, "velmo",
                   "msgid \"Yes\"\nmsgstr \"Yes " + l + "\"\nmsgid \"No\"\nmsgstr \"No " + l +
                       "\"\nmsgid \"Cancel\"\nmsgstr \"Cancel " + l + "\"\nmsgid \"Caption\"\nmsgstr \"Caption " + l +
                       "\"\n");
        }
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(Base());
        Locale().AddCatalog(u"velmo");
        ASSERT_TRUE(Locale().SetLanguage(2));
    }
    void TearDown() override
    {
        ChangeUiLanguage(2);
        Locale().ClearCatalogs();
        Locale().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    static i18n::Locale& Locale() { return i18n::Locale::Get(); }
    std::u16string m_savedBase;
};

TEST_F(MessageBoxLanguage, ALanguageChangeTurnsTheButtonTextsOnly)
{
    CMessageBoxDlg box(nullptr, kMsgBoxYesNoCancel, u"Caption", u"Message", false);
    Show(box, [](CMessageBoxWnd& w) {
        EXPECT_EQ(w.Button(1).GetWindowText(), u"Yes en_US");
        EXPECT_EQ(w.Button(3).GetWindowText(), u"Cancel en_US");
        ASSERT_TRUE(ChangeUiLanguage(86));
        EXPECT_EQ(w.Button(1).GetWindowText(), u"Yes de_DE");
        EXPECT_EQ(w.Button(2).GetWindowText(), u"No de_DE");
        EXPECT_EQ(w.Button(3).GetWindowText(), u"Cancel de_DE");
        EXPECT_EQ(w.GetWindowText(), u"Velmo");
        w.EndDialog(IDOK);
    });
    EXPECT_EQ(box.GetCaption(), u"Caption") << "the caption stays as passed";
}

} // namespace

} // namespace message_box_tests
