#include "vcall/ui/Ribbon.h"
#include "vcall/ui/tests/RectSupport.h"
#include "model/MsgCatalog.h"
#include "runtime/SysUtils.h"
#include "testing/RunTool.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace VelmoUI;

namespace {

// The call window: records the ribbon's messages and the texts they carry.
class CallWnd : public win::ui::Window {
public:
    CallWnd() { setGeometry(20, 20, 900, 400); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CALLUI_RIBBON_ITEM) {
            const auto text = CallUiText();
            texts.push_back(text ? *text : u"<none>");
        }
        if (message == WM_CALLUI_RIBBON_BUTTON)
            ++buttonPosts;
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<std::u16string> texts;
    int buttonPosts = 0;
};

} // namespace

class RibbonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        call.show();
        const RECT rect{0, 0, 900, 29};
        ASSERT_TRUE(ribbon.Create(&rect, WS_CHILD | WS_VISIBLE, call.GetSafeHwnd(), nullptr));
        ribbon.ShowNoActivate();
        Flush();
    }
    void Flush()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void Press(const char16_t* buttonId)
    {
        uitest::Click(ribbon, Centre(ribbon.FindButton(buttonId)->GetPlacement()));
        Flush();
    }
    void PressEntry(const std::u16string& entryId)
    {
        ASSERT_TRUE(ribbon.GetMenu());
        // Entries answer the press; the strip may be gone before the release.
        uitest::Press(*ribbon.GetMenu(), Centre(ribbon.GetMenu()->FindEntry(entryId)->Rect));
        Flush();
        // The button goes up again away from every item, so no later test starts with it held.
        uitest::Release(ribbon, QPoint(800, 28));
        Flush();
    }
    std::vector<std::u16string> EntryIds() const
    {
        std::vector<std::u16string> ids;
        for (const auto& e : ribbon.GetMenu()->GetEntries())
            ids.push_back(e->Id);
        return ids;
    }
    QImage Strip() const { return ribbon.GetMenu()->GetWnd()->grab().toImage(); }
    QImage Bar() const { return ribbon.GetWnd()->grab().toImage(); }

    skintest::GuiLoopScope loop;
    CallWnd call;
    Ribbon ribbon{kRibbonId, true};
};

TEST_F(RibbonTest, TopButtonsStandInOrderOverTheBackgroundWithFixedSeparatorsAndTheBottomLine)
{
    const std::vector<std::pair<const char16_t*, std::u16string>> buttons{
        {kRibbonAddToCall, u"Add to call"}, {kRibbonView, u"View"}, {kRibbonActions, u"Actions"},
        {kRibbonVideoSettings, u"Resolution"}, {kRibbonModeration, u"Admin"}};
    int left = 1;
    for (const auto& [id, caption] : buttons) {
        const auto button = ribbon.FindButton(id);
        ASSERT_TRUE(button) << std::string(id, id + 10);
        EXPECT_EQ(button->GetCaption(), caption);
        EXPECT_EQ(button->GetPlacement().left, left);
        EXPECT_EQ(button->GetPlacement().top, 1);
        EXPECT_EQ(button->GetPlacement().right - button->GetPlacement().left, 134);
        left += 135;
    }
    const QImage bar = Bar();
    EXPECT_TRUE(uitest::Near(bar.pixel(130, 5), FrameColour(RibbonBtn::kPicture, 0))) << "a normal top button";
    EXPECT_TRUE(uitest::Near(bar.pixel(100, 28), uitest::Rgb(Ribbon::kLine))) << "no menu: the dark line";
    for (int x : {135, 270, 405, 540, 675})
        EXPECT_TRUE(uitest::Near(bar.pixel(x, 10), uitest::Rgb(Ribbon::kLine))) << x;
    EXPECT_TRUE(uitest::Near(bar.pixel(750, 10), skintest::RowColour(Ribbon::kBackground, 9)))
        << "the background column from (1, 1)";
    EXPECT_FALSE(ribbon.IsMenuOpen());
}

TEST_F(RibbonTest, AnEntryPressReachesTheCallWindowAsItsIdTextAndClosesTheMenu)
{
    ribbon.SetItemEnabled(kRibbonAddToCall, u"CONTACTS", false);
    Press(kRibbonAddToCall);
    EXPECT_EQ(call.buttonPosts, 1);
    ASSERT_TRUE(ribbon.GetMenu());
    EXPECT_TRUE(ribbon.IsMenuOpen());
    EXPECT_EQ(EntryIds(), (std::vector<std::u16string>{u"CONTACTS", u"PHONE", u"CALL ME LINK"}));
    const RECT strip = ribbon.GetMenu()->GetRoot()->GetPlacement();
    EXPECT_EQ(strip.top, 54);
    EXPECT_EQ(strip.bottom, 90);
    EXPECT_EQ(strip.right, 900);
    EXPECT_TRUE(ribbon.HitTest(POINT{400, 70})) << "the strip counts as the ribbon";
    EXPECT_FALSE(ribbon.HitTest(POINT{400, 120}));

    PressEntry(u"CONTACTS");
    EXPECT_TRUE(call.texts.empty()) << "a disabled entry cannot be pressed";
    PressEntry(u"CALL ME LINK");
    EXPECT_EQ(call.texts, (std::vector<std::u16string>{u"RIBBON_ITEM_CALL ME LINK"}));
    EXPECT_FALSE(ribbon.GetMenu());
    EXPECT_FALSE(ribbon.IsMenuOpen());
    EXPECT_EQ(call.buttonPosts, 1);
}

TEST_F(RibbonTest, AnotherTopButtonRefillsTheSameStripAndTheOpenButtonAgainClosesIt)
{
    Press(kRibbonActions);
    const auto strip = ribbon.GetMenu();
    ASSERT_TRUE(strip);
    EXPECT_EQ(EntryIds(),
              (std::vector<std::u16string>{u"CHAT", u"RECORD", u"SCREEN SHARING", u"TAKE SNAPSHOT", u"DIALPAD"}));
    const RECT actions = ribbon.FindButton(kRibbonActions)->GetPlacement();
    QImage bar = Bar();
    EXPECT_TRUE(uitest::Near(bar.pixel(actions.left + 10, 28), uitest::Rgb(0))) << "a gap under the open button";
    EXPECT_TRUE(uitest::Near(bar.pixel(100, 28), uitest::Rgb(Ribbon::kOpenLine)));

    Press(kRibbonView);
    EXPECT_EQ(call.buttonPosts, 2) << "one 1082 per opening";
    EXPECT_EQ(ribbon.GetMenu(), strip) << "the same strip";
    EXPECT_EQ(EntryIds(), (std::vector<std::u16string>{u"3D", u"2D", u"FULL SCREEN", u"SIDEBAR"}));
    EXPECT_FALSE(ribbon.FindButton(kRibbonActions)->IsChecked());
    EXPECT_TRUE(ribbon.FindButton(kRibbonView)->IsChecked());
    EXPECT_EQ(ribbon.FindButton(kRibbonActions)->GetState(), Button::kNormal);
    EXPECT_FALSE(strip->GetRoot()->FindChild(u"RIBBON_ITEM_CHAT")) << "the old entry buttons are gone";

    Press(kRibbonView);
    EXPECT_FALSE(ribbon.GetMenu());
    EXPECT_FALSE(ribbon.IsMenuOpen());
    EXPECT_EQ(call.buttonPosts, 2) << "closing posts nothing";
    EXPECT_TRUE(call.texts.empty());
    bar = Bar();
    EXPECT_TRUE(uitest::Near(bar.pixel(100, 28), uitest::Rgb(Ribbon::kLine)));
}

TEST_F(RibbonTest, EntryStatesSetWhileClosedApplyAtOpeningAndWhileOpenAtOnce)
{
    ribbon.SetItemEnabled(kRibbonActions, u"TAKE SNAPSHOT", false);
    ribbon.SetItemChecked(kRibbonActions, u"CHAT", true);
    ribbon.SetItemChecked(kRibbonActions, u"CHAT", true);
    ribbon.SetItemChecked(u"VELMO_UI_RIBBON_BTN_ITEM_NONE", u"CHAT", false); // no such button: nothing
    ribbon.SetItemChecked(kRibbonActions, u"chat", false);                   // ids compare exactly
    Press(kRibbonActions);
    auto strip = ribbon.GetMenu();
    ASSERT_TRUE(strip);
    const auto snapshot = strip->FindEntry(u"TAKE SNAPSHOT");
    const auto chat = strip->FindEntry(u"CHAT");
    EXPECT_FALSE(snapshot->Enabled);
    EXPECT_TRUE(chat->Checked);
    EXPECT_EQ(strip->EntryButton(u"CHAT")->GetState(), Button::kPressed);
    EXPECT_EQ(strip->EntryButton(u"TAKE SNAPSHOT")->GetState(), Button::kDisabled);

    QImage img = Strip();
    // CHAT is the first entry: button at x 6..145, icon at (12, 6)..(35, 29).
    EXPECT_TRUE(uitest::Near(img.pixel(24, 18), FrameColour(Ribbon::kIconStrip, 14))) << "CHAT's icon";
    EXPECT_TRUE(uitest::Near(img.pixel(140, 8), FrameColour(RibbonItem::kEntryPicture, 2))) << "checked: pressed";
    const RECT snap = snapshot->Rect;
    EXPECT_EQ(snap.left, 6 + 3 * (139 + 6)) << "entries 6 pixels apart";
    EXPECT_TRUE(uitest::Near(img.pixel(snap.left + 18, 18), FrameColour(Ribbon::kIconStrip, 23)))
        << "disabled icon";
    EXPECT_TRUE(uitest::Near(img.pixel(snap.right - 5, 8), FrameColour(RibbonItem::kEntryPicture, 3)));
    bool grey = false;
    for (int x = snap.left + 34; x < snap.right && !grey; ++x)
        for (int y = snap.top; y < snap.bottom && !grey; ++y)
            grey = uitest::Near(img.pixel(x, y), uitest::Rgb(RibbonItem::kDisabledText), 6);
    EXPECT_TRUE(grey) << "grey caption of a disabled entry";
    EXPECT_TRUE(uitest::Near(img.pixel(snap.right + 2, 15), uitest::Rgb(RibbonItem::kLineColour))) << "divider";
    EXPECT_TRUE(uitest::Near(img.pixel(1, 20), uitest::Rgb(RibbonItem::kLineColour))) << "left frame";

    ribbon.SetItemChecked(kRibbonActions, u"TAKE SNAPSHOT", true);
    EXPECT_EQ(strip->EntryButton(u"TAKE SNAPSHOT")->GetState(), Button::kDisabled) << "checked stays disabled";
    ribbon.SetItemEnabled(kRibbonActions, u"TAKE SNAPSHOT", true);
    EXPECT_EQ(strip->EntryButton(u"TAKE SNAPSHOT")->GetState(), Button::kPressed) << "enabled: shown checked";
    ribbon.SetItemChecked(kRibbonActions, u"CHAT", false);
    EXPECT_EQ(strip->EntryButton(u"CHAT")->GetState(), Button::kNormal);
    Flush();
    img = Strip();
    EXPECT_TRUE(uitest::Near(img.pixel(snap.left + 18, 18), FrameColour(Ribbon::kIconStrip, 22))) << "enabled icon";

    // An entry of another menu changes only the lists.
    ribbon.SetItemEnabled(kRibbonView, u"SIDEBAR", false);
    Press(kRibbonView);
    EXPECT_FALSE(ribbon.GetMenu()->FindEntry(u"SIDEBAR")->Enabled);
}

TEST_F(RibbonTest, RecordingAndBroadcastingRecaptionTheirEntries)
{
    ribbon.SetRecording(true); // no menu: the flag only
    Press(kRibbonActions);
    auto record = ribbon.GetMenu()->FindEntry(u"RECORD");
    EXPECT_EQ(record->Caption, u"Stop recording");
    EXPECT_EQ(record->Image, 18);
    ribbon.SetRecording(false);
    EXPECT_EQ(record->Caption, u"Record");
    EXPECT_EQ(record->Image, 16);
    EXPECT_EQ(record->ImageDisabled, 17);
    EXPECT_EQ(ribbon.GetMenu()->EntryButton(u"RECORD")->GetCaption(), u"Record");
    ribbon.SetRecording(true);
    EXPECT_EQ(ribbon.GetMenu()->EntryButton(u"RECORD")->GetCaption(), u"Stop recording") << "at once";
    Flush();
    const RECT r = record->Rect;
    EXPECT_TRUE(uitest::Near(Strip().pixel(r.left + 18, 18), FrameColour(Ribbon::kIconStrip, 18)));

    Press(kRibbonModeration);
    auto broadcast = ribbon.GetMenu()->FindEntry(u"BROADCAST");
    EXPECT_EQ(broadcast->Caption, u"Broadcast");
    ribbon.SetBroadcasting(true);
    EXPECT_EQ(broadcast->Caption, u"Stop broadcast") << "set while open";
    EXPECT_EQ(broadcast->Image, 42);
    Press(kRibbonModeration); // close
    Press(kRibbonModeration);
    broadcast = ribbon.GetMenu()->FindEntry(u"BROADCAST");
    EXPECT_EQ(broadcast->Caption, u"Stop Broadcast") << "built while broadcasting";
    EXPECT_EQ(broadcast->ImageDisabled, 43);
    EXPECT_EQ(ribbon.GetMenu()->FindEntry(u"MODERATOR PANEL")->Image, 38);
}

TEST_F(RibbonTest, AnOpenMenuKeepsTheUnpinnedRibbonAndTheIconStripIsShared)
{
    Ribbon other(kRibbonId, false);
    const RECT rect{0, 200, 900, 229};
    ASSERT_TRUE(other.Create(&rect, WS_CHILD, call.GetSafeHwnd(), nullptr));
    EXPECT_FALSE(other.Create(nullptr, WS_CHILD, call.GetSafeHwnd(), nullptr));
    EXPECT_TRUE(Ribbon::SharedIconStrip());
    other.Reveal();
    Flush();
    EXPECT_TRUE(other.IsShown());
    uitest::Click(other, Centre(other.FindButton(kRibbonVideoSettings)->GetPlacement()));
    Flush();
    ASSERT_TRUE(other.GetMenu());
    skintest::Move(&call, QPoint(800, 390)); // far from both
    other.GetWnd()->SendMessage(WM_TIMER, PinnedWindow::kHideTimer, 0);
    EXPECT_TRUE(other.IsShown()) << "an open menu keeps it";
    other.CloseMenu();
    other.GetWnd()->SendMessage(WM_TIMER, PinnedWindow::kHideTimer, 0);
    EXPECT_FALSE(other.IsShown());
}

TEST(RibbonIcons, TheProcessWideStripLivesWhileARibbonHoldsIt)
{
    skintest::GuiLoopScope loop;
    {
        Ribbon a(kRibbonId, true);
        const auto held = Ribbon::SharedIconStrip();
        ASSERT_TRUE(held);
        Ribbon b(kRibbonId, true);
        EXPECT_EQ(Ribbon::SharedIconStrip(), held) << "loaded once";
    }
    EXPECT_FALSE(Ribbon::SharedIconStrip());
}

// Under a German catalogue made by msgfmt: captions follow the UI language, the top buttons again
// through RefreshTexts, the entries at every opening; the entry ids stay as they are.
class RibbonCatalogue : public RibbonTest {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        char tmpl[] = "/tmp/velmo-ribbon-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        const std::string folder = dir + "/Languages/de_DE";
        std::filesystem::create_directories(folder);
        {
            std::ofstream po(folder + "/Velmo.po");
            po << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                  "msgid \"Actions\"\nmsgstr \"Aktionen\"\n\n"
                  "msgid \"Record\"\nmsgstr \"Aufnehmen\"\n\n"
                  "msgid \"Stop recording\"\nmsgstr \"Aufnahme beenden\"\n";
        }
        const auto run = testsupport::RunTool({"msgfmt", "-o", folder + "/Velmo.mo", folder + "/Velmo.po"});
        ASSERT_EQ(run.status, 0) << run.err;
        RibbonTest::SetUp();
    }
    void UseGerman()
    {
        i18n::Locale& locale = i18n::Locale::Get();
        savedBase = locale.GetBaseFolder();
        const std::string base = dir + "/Languages";
        locale.SetBaseFolder(std::u16string(base.begin(), base.end()));
        locale.SetLanguage(86);
        locale.AddCatalog(u"Velmo");
        switched = true;
    }
    void TearDown() override
    {
        if (switched) {
            i18n::Locale& locale = i18n::Locale::Get();
            locale.ClearCatalogs();
            locale.SetBaseFolder(savedBase);
            locale.SetLanguage(2);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    std::u16string savedBase;
    bool switched = false;
};

TEST_F(RibbonCatalogue, CaptionsFollowTheLanguage)
{
    EXPECT_EQ(ribbon.FindButton(kRibbonActions)->GetCaption(), u"Actions");
    UseGerman();
    EXPECT_EQ(ribbon.FindButton(kRibbonActions)->GetCaption(), u"Actions") << "until the texts are refreshed";
    ribbon.RefreshTexts();
    EXPECT_EQ(ribbon.FindButton(kRibbonActions)->GetCaption(), u"Aktionen");
    Press(kRibbonActions);
    EXPECT_EQ(ribbon.GetMenu()->FindEntry(u"RECORD")->Caption, u"Aufnehmen");
    ribbon.SetRecording(true);
    EXPECT_EQ(ribbon.GetMenu()->EntryButton(u"RECORD")->GetCaption(), u"Aufnahme beenden");
    PressEntry(u"RECORD");
    EXPECT_EQ(call.texts, (std::vector<std::u16string>{u"RIBBON_ITEM_RECORD"}));
}
