// Emoticon pictures in rich edits, the message view's formats and placeholder, and the chat link rule.
#include "guiutils/ChatLink.h"
#include "guiutils/RichEditEmoticons.h"

#include "SkinTestHelpers.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace rich_edit_emoticons_tests {

namespace {

QColor CellColour(int cell) { return QColor(20 * cell, 255 - 20 * cell, 100); }

class EmoticonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", config.path().toStdString());
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        host.makeStripCell = [](int cell, DWORD, BitmapCore& out) {
            QImage picture(16, 16, QImage::Format_RGB32);
            picture.fill(CellColour(cell));
            return out.CreateFromImage(picture);
        };
        parent.resize(300, 200);
    }

    // The cells of the pictures in the text, in text order.
    static std::vector<int> Cells(const win::ui::RichEdit& edit)
    {
        std::vector<int> cells;
        for (const QImage& p : edit.GetPictures())
            for (int c = 0; c < 12; ++c)
                if (p.pixelColor(8, 8) == CellColour(c))
                    cells.push_back(c);
        return cells;
    }

    QTemporaryDir config;
    testsupport::EnvGuard env;
    skintest::GuiLoopScope loop;
    velmo_test::ScopedMainDlgHost host;
    win::ui::Window parent;
};

TEST_F(EmoticonTest, CodesBecomeTheirPicturesWithoutCaseAndInsideWords)
{
    CRichEditEmoticons edit;
    ASSERT_TRUE(edit.Create(0, RECT{0, 0, 300, 100}, &parent, 5));
    edit.m_crEmoticonBk = 0xFFFFFF;
    struct Case {
        std::u16string text;
        std::u16string after; // U+FFFC for each picture
        std::vector<int> cells;
    };
    const Case cases[] = {
        {u"cool 8:)", u"cool \uFFFC", {5}},
        {u":s :O :d", u"\uFFFC \uFFFC \uFFFC", {4, 2, 11}},
        {u"abc:)def;)", u"abc\uFFFCdef\uFFFC", {0, 9}},
        {u"|-) :^) :* :@ ;( :(", u"\uFFFC \uFFFC \uFFFC \uFFFC \uFFFC \uFFFC", {10, 7, 6, 3, 8, 1}},
        {u"no codes: here", u"no codes: here", {}},
    };
    for (const Case& c : cases) {
        edit.SetWindowText(c.text);
        host.stripCells.clear();
        edit.ReplaceEmoticons(edit.GetTextLength());
        EXPECT_EQ(edit.GetWindowText(), c.after);
        EXPECT_EQ(Cells(edit), c.cells);
        // Each picture carries its emoticon's number, which turns it back into its code.
        EXPECT_EQ(edit.GetPictureUserValues(), std::vector<DWORD>(c.cells.begin(), c.cells.end()));
        for (const auto& [cell, background] : host.stripCells)
            EXPECT_EQ(background, 0xFFFFFFu);
    }
    edit.SetWindowText(u":)");
    edit.ReplaceEmoticons(-1);
    EXPECT_EQ(edit.GetWindowText(), u":)") << "a negative start replaces nothing";
    host.dlg = nullptr;
    edit.ReplaceEmoticons(2);
    EXPECT_EQ(edit.GetWindowText(), u":)") << "no main window";

    BitmapCore strip;
    QImage cells(192, 16, QImage::Format_RGB32);
    for (int c = 0; c < 12; ++c)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                cells.setPixelColor(16 * c + x, y, CellColour(c));
    ASSERT_TRUE(strip.CreateFromImage(cells));
    edit.SetWindowText(u"");
    EXPECT_TRUE(edit.InsertEmoticon(strip, 11)) << "the 192 x 16 strip is read as twelve square frames";
    EXPECT_FALSE(edit.InsertEmoticon(strip, 12));
    EXPECT_EQ(Cells(edit), std::vector<int>{11});
}

TEST_F(EmoticonTest, TheSettingTurnsPicturesOff)
{
    CSettingsReg::CGeneral general;
    general.Reset();
    general.ShowEmoticons = 0;
    ASSERT_TRUE(general.Save());
    CRichEditEmoticons off;
    ASSERT_TRUE(off.Create(0, RECT{0, 0, 300, 100}, &parent, 5));
    EXPECT_FALSE(off.m_bShowEmoticons);
    off.SetWindowText(u"hi :)");
    off.ReplaceEmoticons(5);
    EXPECT_EQ(off.GetWindowText(), u"hi :)");
}

TEST(RtlText, ArabicAndHebrewLettersOnly)
{
    EXPECT_TRUE(ContainsRtlText(u"shalom \u05D0"));
    EXPECT_TRUE(ContainsRtlText(u"\u0627"));
    EXPECT_TRUE(ContainsRtlText(u"\u05EA"));
    EXPECT_FALSE(ContainsRtlText(u"\u05EB\u05CF\u0700 plain"));
    EXPECT_FALSE(ContainsRtlText(u""));
}

CHARFORMAT2 FormatAt(win::ui::RichEdit& edit, int pos)
{
    edit.SetSel(pos, pos + 1);
    return edit.GetSelectionCharFormat();
}

TEST_F(EmoticonTest, MessageViewHighlightsHitsInTheirCaseAndKeepsThePlaceholderLeftToRight)
{
    CRichChatMsg view;
    ASSERT_TRUE(view.Create(0, RECT{0, 0, 300, 100}, &parent, 6));
    EXPECT_EQ(view.GetWindowText(), view.Placeholder());
    EXPECT_EQ(FormatAt(view, 0).crTextColor, CRichChatMsg::kPlaceholderColour);
    EXPECT_EQ(FormatAt(view, 0).szFaceName, u"Tahoma");
    EXPECT_EQ(FormatAt(view, 0).yHeight, 160);
    EXPECT_EQ(view.GetParaFormat().dxStartIndent, CRichChatMsg::kStartIndent);

    view.SendMessage(WM_SETFOCUS);
    EXPECT_EQ(view.GetWindowText(), u"") << "focus clears the placeholder";
    view.SendMessage(WM_KILLFOCUS);
    EXPECT_EQ(view.GetWindowText(), view.Placeholder()) << "left empty, it comes back";
    EXPECT_EQ(view.GetParaFormat().wEffects & PFE_RTLPARA, 0);

    view.SetText(u"\u05E9\u05DC\u05D5\u05DD");
    EXPECT_EQ(view.GetParaFormat().wEffects & PFE_RTLPARA, PFE_RTLPARA);
    view.SetText(u"hello");
    EXPECT_EQ(view.GetParaFormat().wEffects & PFE_RTLPARA, 0);

    const std::u16string message = u"Cats and cats :)";
    view.ShowMessage(message, u"cat");
    EXPECT_EQ(view.GetWindowText(), u"Cats and cats \uFFFC") << "hits as written, emoticons replaced";
    for (int pos = 0; pos < 14; ++pos) {
        const bool hit = (pos >= 0 && pos < 3) || (pos >= 9 && pos < 12);
        const CHARFORMAT2 f = FormatAt(view, pos);
        EXPECT_EQ(f.crBackColor, hit ? CRichChatMsg::kHitBackColour : 0xFFFFFFu) << pos;
        EXPECT_EQ(f.crTextColor, 0u) << pos;
    }
    view.ShowMessage(message, u"");
    EXPECT_EQ(FormatAt(view, 0).crBackColor & 0xFFFFFF, FormatAt(view, 5).crBackColor & 0xFFFFFF)
        << "no term: nothing highlighted";
    view.ShowMessage(u"\u05D0 dog", u"dog");
    EXPECT_EQ(view.GetParaFormat().wEffects & PFE_RTLPARA, PFE_RTLPARA);
}

// The term and the message are compared letter by letter without regard to case, by Unicode's case
// folding, and the mark covers the term's letters as the message writes them, wherever letters
// before it take more or fewer code units than their lower case (the dotted capital I, the Deseret
// letters outside the basic plane).
TEST_F(EmoticonTest, MessageViewMarksExactlyTheTermInAnyCase)
{
    CRichChatMsg view;
    ASSERT_TRUE(view.Create(0, RECT{0, 0, 300, 100}, &parent, 6));
    const struct {
        std::u16string message, term;
        std::vector<std::pair<int, int>> hits; // [begin, end) in the message's code units
    } cases[] = {
        {u"İİİİ hello world", u"world", {{11, 16}}},
        {u"İİİİ hello world", u"WORLD", {{11, 16}}},
        {u"İİİİ hello world", u"o", {{9, 10}, {12, 13}}},
        {u"Émile arrives", u"émile", {{0, 5}}},
        {u"ÉMILE", u"émile", {{0, 5}}},
        {u"İstanbul'da", u"İSTANBUL", {{0, 8}}},
        {u"Σίσυφος κυλά", u"ΣΊΣΥΦΟΣ", {{0, 7}}},
        {u"Σίσυφος κυλά", u"ΚΥΛΆ", {{8, 12}}},
        {u"x 𐐀 y 𐐨", u"𐐨", {{2, 4}, {7, 9}}},
        {u"nothing here", u"İ", {}},
    };
    for (const auto& c : cases) {
        const std::string what = win::Utf16ToUtf8(c.message) + " / " + win::Utf16ToUtf8(c.term);
        ASSERT_NO_THROW(view.ShowMessage(c.message, c.term)) << what;
        EXPECT_EQ(view.GetWindowText(), c.message) << what;
        for (int pos = 0; pos < static_cast<int>(c.message.size()); ++pos) {
            bool hit = false;
            for (const auto& [b, e] : c.hits)
                hit = hit || (pos >= b && pos < e);
            EXPECT_EQ(FormatAt(view, pos).crBackColor == CRichChatMsg::kHitBackColour, hit) << what << " at " << pos;
        }
    }
}

TEST_F(EmoticonTest, LinksOpenOnlyWebAddressesOnTheButtonRelease)
{
    std::vector<std::u16string> opened;
    win::ui::SetAddressLauncher([&](const std::u16string& a) {
        opened.push_back(a);
        return true;
    });
    win::ui::RichEdit edit;
    ASSERT_TRUE(edit.Create(0, RECT{0, 0, 300, 100}, &parent, 7));
    edit.SetWindowText(u"see https://velmo.example/a?b=1 or www.example.org or file:///etc/passwd");
    int start = 0, end = 0;
    ASSERT_TRUE(edit.LinkAt(10, start, end));
    EXPECT_EQ(edit.GetTextRange(start, end), u"https://velmo.example/a?b=1");
    EXPECT_FALSE(OnChatLink(edit, WM_LBUTTONDOWN, start, end)) << "only the release opens";
    EXPECT_TRUE(OnChatLink(edit, WM_LBUTTONUP, start, end));
    ASSERT_TRUE(edit.LinkAt(40, start, end));
    EXPECT_EQ(edit.GetTextRange(start, end), u"www.example.org");
    EXPECT_FALSE(OnChatLink(edit, WM_LBUTTONUP, start, end)) << "not an http or https address";
    EXPECT_FALSE(edit.LinkAt(60, start, end)) << "file addresses are no links";
    EXPECT_FALSE(OnChatLink(edit, WM_LBUTTONUP, 55, 73));
    EXPECT_EQ(opened, std::vector<std::u16string>{u"https://velmo.example/a?b=1"});
    win::ui::SetAddressLauncher(nullptr);
}

} // namespace

} // namespace rich_edit_emoticons_tests
