// The per-call alert, watch-together and recording managers: what they keep, what they announce and
// when, and their texts through a catalogue made by msgfmt.
#include "model/MsgCatalog.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "vcall/AlertsMgr.h"
#include "vcall/RecordingMgr.h"
#include "vcall/WatchTogetherMgr.h"
#include "vcall/tests/InCallTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace VelmoUI;
using incall_tests::EventLog;

namespace {

namespace fs = std::filesystem;

// A catalogue of the process-wide locale while it lives, compiled from `po` by msgfmt.
class TestCatalog {
public:
    explicit TestCatalog(const std::string& po)
    {
        i18n::Locale& locale = i18n::Locale::Get();
        const fs::path folder = fs::path(m_dir.Path()) / win::Utf16ToUtf8(locale.GetLanguageCode(false));
        fs::create_directories(folder);
        std::ofstream(folder / "incall.po") << po;
        const auto run = testsupport::RunTool(
            {"msgfmt", "-o", (folder / "incall.mo").string(), (folder / "incall.po").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        m_oldBase = locale.GetBaseFolder();
        locale.SetBaseFolder(win::Utf8ToUtf16(m_dir.Path()));
        locale.AddCatalog(u"incall");
        EXPECT_TRUE(locale.FindCatalog(u"incall")) << "the catalogue loaded";
    }
    ~TestCatalog()
    {
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_oldBase);
    }

private:
    testsupport::TempFolder m_dir{"velmo-incall-mo"};
    std::u16string m_oldBase;
};

// The alerts' Show flags as heard.
class AlertsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.onEvent = [](CEvtBase* e) {
            auto* a = dynamic_cast<EvtAlertChanged*>(e);
            return a ? std::u16string(a->Show ? u"show" : u"refresh") : std::u16string(u"?");
        };
        mgr.Attach(&events);
    }
    void Raise(std::initializer_list<int> ids)
    {
        for (int id : ids)
            mgr.SetAlert(id, true);
        events.Clear();
    }
    std::vector<std::u16string> Shows(size_t n) { return std::vector<std::u16string>(n, u"show"); }

    AlertsMgr mgr;
    EventLog events;
};

TEST_F(AlertsTest, TableHoldsEveryAlertWithItsLinkStyle)
{
    // Entry 0 stays a default record.
    mgr.SetAlert(0, true);
    std::shared_ptr<AlertInfo> none = mgr.GetAlert(false);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Icon, 0u);
    EXPECT_EQ(none->LinkId, -1);
    EXPECT_TRUE(none->Text.Text.empty());
    EXPECT_EQ(none->Link.Style, 0);
    EXPECT_EQ(none->Text.Face, u"Arial");
    EXPECT_EQ(none->Text.PixelHeight, 11);
    EXPECT_EQ(none->Text.Colour, 0xFFFFFFu);
    EXPECT_TRUE(none->AutoHide);

    struct Row {
        int id;
        DWORD icon;
        int linkId;
        const char16_t* link;
        const char16_t* text;
        bool autoHide;
    } rows[] = {
        {1, 11226, 1, u"Get help", u"Your speaker could not be activated.", true},
        {5, 11226, 4, u"Get help", u"No camera detected. Click the camera arrow to select another source or", true},
        {7, 11225, 6, u"Get help", u"Your computer shows high CPU usage which could affect video quality.", true},
        {8, 11225, 10, u"Find out more", u"Your camera does not support high resolution video. Find out more.", true},
        {11, 11226, 0, u"Get help", u"Velmo wasn't able to switch to full screen view.", true},
        {12, 11225, -1, u"", u"Velmo could not switch to 3D mode. Please try again later or check your display card.",
         true},
        {14, 11226, -1, u"", u"You are out of your monthly phone minutes.\nYour credits will be charged.", true},
        {16, 11225, 11, u"Click to call a friend not on Velmo", u"You're in a video call.", false},
        {17, 11225, 12, u"Click here to add a friend to the call", u"You're in a video call.\nYou have online friends.",
         false},
        {19, 11226, 15, u"Learn more",
         u"Your 3D acceleration is not enabled or supported on your computer, video call experience might be "
         u"affected.",
         true},
    };
    for (const Row& r : rows) {
        mgr.Clear();
        mgr.SetAlert(r.id, true);
        std::shared_ptr<AlertInfo> a = mgr.GetAlert(false);
        ASSERT_TRUE(a) << r.id;
        EXPECT_EQ(a->Icon, r.icon) << r.id;
        EXPECT_EQ(a->LinkId, r.linkId) << r.id;
        EXPECT_EQ(a->Link.Text, r.link) << r.id;
        EXPECT_EQ(a->Text.Text, r.text) << r.id;
        EXPECT_EQ(a->AutoHide, r.autoHide) << r.id;
        EXPECT_EQ(a->Link.Style, TextInfo::kUnderline) << r.id;
        EXPECT_EQ(a->Link.Colour, 0x35A5B7u) << r.id;
        EXPECT_EQ(a->Text.Style, 0) << r.id;
        EXPECT_EQ(a->Text.Colour, 0xFFFFFFu) << r.id;
    }
    mgr.Clear();
    mgr.SetAlert(16, true);
    EXPECT_EQ(mgr.GetAlert(false)->TextExtra.Text, u"Your friend does not need to download Velmo to see you!");
    // Readers get copies: changing one leaves the table alone.
    mgr.GetAlert(false)->Text.Text = u"changed";
    EXPECT_EQ(mgr.GetAlert(false)->Text.Text, u"You're in a video call.");
}

TEST_F(AlertsTest, RaisingAgainShowsTheEntryWithoutADuplicate)
{
    mgr.SetAlert(3, true);
    mgr.SetAlert(7, true);
    EXPECT_EQ(mgr.GetCurrentIndex(), 1);
    mgr.SetAlert(3, true);
    EXPECT_EQ(mgr.GetActive(), (std::vector<int>{3, 7}));
    EXPECT_EQ(mgr.GetCurrentIndex(), 0);
    EXPECT_EQ(events.texts, Shows(3));
    EXPECT_TRUE(mgr.HasAlert(7));
    EXPECT_FALSE(mgr.HasAlert(4));
}

TEST_F(AlertsTest, ClearingMovesTheIndexOnlyForTheCurrentEntry)
{
    Raise({3, 7, 10}); // current 2 (10)
    mgr.SetAlert(4, false);
    EXPECT_EQ(mgr.GetActive(), (std::vector<int>{3, 7, 10}));
    EXPECT_EQ(mgr.GetCurrentIndex(), 2);
    mgr.SetAlert(3, false); // not the current one: the index stays and now names past the end
    EXPECT_EQ(mgr.GetCurrentIndex(), 2);
    mgr.SetAlert(10, false);
    EXPECT_EQ(mgr.GetActive(), (std::vector<int>{7}));
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"refresh", u"refresh", u"refresh"}));
    Raise({10}); // current 1
    mgr.SetAlert(10, false);
    EXPECT_EQ(mgr.GetCurrentIndex(), 0) << "the current entry was cleared";
}

TEST_F(AlertsTest, HideRemovesTheFirstAutoHidingAlertOnly)
{
    Raise({6, 16, 10});
    const std::vector<std::vector<int>> after = {{16, 10}, {16}, {16}};
    for (const auto& list : after) {
        mgr.HideAlerts(true);
        EXPECT_EQ(mgr.GetActive(), list);
    }
    EXPECT_EQ(events.texts, Shows(3)) << "announced also when nothing was removed";
    EXPECT_EQ(mgr.GetCurrentIndex(), 2) << "hiding leaves the index";

    mgr.Clear();
    Raise({16, 17});
    mgr.HideAlerts(true);
    EXPECT_EQ(mgr.GetActive(), (std::vector<int>{16, 17}));
    mgr.HideAlerts(false);
    EXPECT_EQ(mgr.GetCount(), 0);
    EXPECT_EQ(events.texts, Shows(2));
}

TEST_F(AlertsTest, SteppingWrapsBothWays)
{
    EXPECT_FALSE(mgr.GetAlert(false));
    EXPECT_FALSE(mgr.GetPrevAlert());
    EXPECT_EQ(mgr.GetCurrentIndex(), -1) << "an empty list leaves the index";
    Raise({1, 3, 6});
    mgr.SetAlert(1, true); // current 0
    EXPECT_EQ(mgr.GetPrevAlert()->LinkId, 6);
    EXPECT_EQ(mgr.GetCurrentIndex(), 2);
    EXPECT_EQ(mgr.GetAlert(true)->LinkId, 1) << "past the last comes the first";
    EXPECT_EQ(mgr.GetCurrentIndex(), 0);
    EXPECT_EQ(mgr.GetAlert(true)->LinkId, 3);
    EXPECT_EQ(mgr.GetAlert(false)->LinkId, 3);
}

// An index left outside the list by a clear or a hide counts as 0; ids outside the table are ignored.
TEST_F(AlertsTest, IndexOutsideTheListAndUnknownIdsAreSafe)
{
    Raise({3, 9}); // current 1
    mgr.HideAlerts(true); // removes 3: the index names past the end
    ASSERT_EQ(mgr.GetCurrentIndex(), 1);
    EXPECT_EQ(mgr.GetAlert(false)->LinkId, 9);
    EXPECT_EQ(mgr.GetCurrentIndex(), 0);
    Raise({4, 10}); // current 2
    mgr.Clear();
    mgr.SetAlert(6, true);
    mgr.SetAlert(9, false);
    ASSERT_EQ(mgr.GetCurrentIndex(), 0);
    mgr.Clear();
    Raise({1, 2, 3});
    mgr.HideAlerts(true);
    mgr.HideAlerts(true); // list {3}, current 2
    EXPECT_EQ(mgr.GetPrevAlert()->LinkId, 3) << "from 0 back to the last";

    events.Clear();
    for (int id : {25, 20, -1}) {
        mgr.SetAlert(id, true);
        mgr.SetAlert(id, false);
        EXPECT_FALSE(mgr.HasAlert(id));
    }
    EXPECT_EQ(mgr.GetActive(), (std::vector<int>{3}));
    EXPECT_TRUE(events.types.empty());
}

TEST(AlertsCatalogue, TextsTranslatedExceptLearnMore)
{
    TestCatalog catalogue("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                          "msgid \"Get help\"\nmsgstr \"Hilfe\"\n\n"
                          "msgid \"Learn more\"\nmsgstr \"Mehr\"\n\n"
                          "msgid \"Your speaker could not be activated.\"\nmsgstr \"Lautsprecher aus.\"\n");
    AlertsMgr mgr;
    mgr.SetAlert(1, true);
    mgr.SetAlert(18, true);
    mgr.SetAlert(1, true);
    EXPECT_EQ(mgr.GetAlert(false)->Link.Text, u"Hilfe");
    EXPECT_EQ(mgr.GetAlert(false)->Text.Text, u"Lautsprecher aus.");
    EXPECT_EQ(mgr.GetAlert(true)->Link.Text, u"Learn more");
}

// ---- Watch together ------------------------------------------------------------------------------------

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.onEvent = [](CEvtBase* e) -> std::u16string {
            auto flag = [](bool b) { return std::u16string(b ? u"1" : u"0"); };
            if (auto* w = dynamic_cast<EvtWatchTogetherActiveChanged*>(e))
                return u"active " + flag(w->Active);
            if (auto* w = dynamic_cast<EvtWatchTogetherEnableButtonChanged*>(e))
                return u"button " + flag(w->Enabled) + flag(w->Unlock);
            if (auto* w = dynamic_cast<EvtWatchTogetherMessageChanged*>(e))
                return u"message " + w->Text;
            if (auto* w = dynamic_cast<EvtWatchTogetherSearchWndChanged*>(e))
                return u"search " + flag(w->Shown);
            if (auto* w = dynamic_cast<EvtWatchTogetherShowFacebookPost*>(e))
                return u"post " + flag(w->Show) + u" " + w->Text;
            if (dynamic_cast<EvtWatchTogetherMovePushToTalk*>(e))
                return u"move";
            if (dynamic_cast<EvtWatchTogetherShowAloneMsg*>(e))
                return u"alone";
            return u"?";
        };
        mgr.Attach(&events);
    }
    WatchTogetherMgr mgr;
    EventLog events;
};

TEST_F(WatchTest, MessageTextsByKindAndName)
{
    struct Case {
        int kind;
        const char16_t* name;
        const char16_t* text;
    } cases[] = {
        {0, u"You", u"You paused the video"},
        {0, u"you", u"you paused the video"}, // the name is compared exactly
        {1, u"You", u"You are playing a video"},
        {1, u"Ann", u"Ann played a video"},
        {2, u"Ann", u"Video was ended"},
        {2, u"You", u"Video was ended"},
        {3, u"Ann", u"Your friends can hear you"},
        {4, u"You", u"You are sharing a video ad"},
        {4, u"Ann %s %n %d", u"Ann %s %n %d shared a video ad"}, // a peer's name is never a format
        {5, u"Ann", u""},
        {6, u"", u""},
        {-1, u"Ann", u""},
        {99, u"Ann", u""},
    };
    for (const Case& c : cases) {
        events.Clear();
        mgr.SetMessage(c.kind, c.name);
        EXPECT_EQ(events.texts, std::vector<std::u16string>{std::u16string(u"message ") + c.text}) << c.kind;
        EXPECT_EQ(mgr.GetMessageKind(), c.kind);
        EXPECT_EQ(mgr.GetCurrentMessageText(), c.text);
    }
    mgr.SetMessageKind(0); // the kind alone: the name stays
    EXPECT_EQ(mgr.GetCurrentMessageText(), u"Ann paused the video");
    EXPECT_EQ(events.texts.size(), 1u);
}

TEST_F(WatchTest, FlagsAndTheirEvents)
{
    mgr.SetActive(true);
    mgr.SetPushToTalkLocked(true);
    mgr.SetButtonEnabled(false, false);
    EXPECT_TRUE(mgr.IsPushToTalkLocked()) << "no unlock asked";
    mgr.SetButtonEnabled(true, true);
    EXPECT_FALSE(mgr.IsPushToTalkLocked());
    EXPECT_TRUE(mgr.IsButtonEnabled());
    mgr.SetSearchWndShown(true);
    mgr.MovePushToTalk();
    mgr.ShowAloneMsg();
    mgr.ShowAloneMsg();
    mgr.ShowFacebookPost(true, u"first");
    EXPECT_EQ(mgr.GetFacebookPostText(), u"first");
    mgr.ShowFacebookPost(false, u"second");
    EXPECT_EQ(mgr.GetFacebookPostText(), u"");
    // Changes without events.
    mgr.SetPushToTalkPressed(true);
    mgr.SetAdPlaying(true);
    mgr.SetFeatureAvailable(true);
    mgr.SetMessageKind(3);
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"active 1", u"button 00", u"button 11", u"search 1", u"move",
                                                         u"alone", u"post 1 first", u"post 0 second"}));
    EXPECT_EQ(events.types, (std::vector<WORD>{508, 509, 509, 512, 511, 513, 514, 514}));
    EXPECT_TRUE(mgr.IsActive() && mgr.IsSearchWndShown() && mgr.IsPushToTalkPressed() && mgr.IsAdPlaying() &&
                mgr.IsFeatureAvailable());
    EXPECT_EQ(mgr.GetCurrentMessageText(), u"Your friends can hear you");

    mgr.DetachAll();
    events.Clear();
    mgr.SetActive(false);
    EXPECT_FALSE(mgr.IsActive());
    EXPECT_TRUE(events.texts.empty());
}

// The call window closes (and lets every observer go) from inside an event: the subject delivering it
// lives until it is done.
TEST_F(WatchTest, DetachAllDuringAnEvent)
{
    EventLog closer;
    closer.onEvent = [&](CEvtBase*) {
        mgr.DetachAll();
        return u"closed";
    };
    mgr.Detach(&events);
    mgr.Attach(&closer);
    mgr.Attach(&events);
    mgr.MovePushToTalk();
    mgr.MovePushToTalk();
    EXPECT_EQ(closer.texts, std::vector<std::u16string>{u"closed"});
    EXPECT_EQ(events.types, std::vector<WORD>{511}) << "the event under way ends; nothing later";
}

// The microphone during a shared video: what the call window's host answers call control.
TEST_F(WatchTest, MicrophoneAllowedOnlyWhileLockedPausedOrEnded)
{
    struct Case {
        int kind;
        bool locked;
        bool allowed;
    } cases[] = {{1, false, false}, {1, true, true}, {0, false, true}, {2, false, true},
                 {3, false, false}, {4, false, false}, {6, false, false}};
    for (const Case& c : cases) {
        mgr.SetMessageKind(c.kind);
        mgr.SetPushToTalkLocked(c.locked);
        EXPECT_EQ(mgr.MicrophoneAllowed(), c.allowed) << c.kind << c.locked;
    }
}

TEST(WatchCatalogue, TranslatedTextTakesTheNameOnce)
{
    TestCatalog catalogue("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                          "msgid \"%s paused the video\"\nmsgstr \"Pause von %s\"\n");
    WatchTogetherMgr mgr;
    EXPECT_EQ(mgr.GetMessageText(0, u"%s"), u"Pause von %s");
    EXPECT_EQ(mgr.GetMessageText(0, u"Jörg"), u"Pause von Jörg");
    EXPECT_EQ(mgr.GetMessageText(1, u"Jörg"), u"Jörg played a video");
}

// ---- Recording -----------------------------------------------------------------------------------------

TEST(RecordingMgrTest, ObserversSeeThePreviousStateDuringTheEvent)
{
    RecordingMgr mgr;
    EventLog events;
    events.onEvent = [&](CEvtBase* e) -> std::u16string {
        if (auto* r = dynamic_cast<EvtRecordingChanged*>(e))
            return std::u16string(u"event ") + (r->Recording ? u"1" : u"0") + (r->Own ? u"1" : u"0") +
                   (r->Force ? u"1" : u"0") + u" state " + (mgr.IsRecording() ? u"1" : u"0") +
                   (mgr.IsOwnRecording() ? u"1" : u"0");
        if (auto* v = dynamic_cast<EvtRecordingViewChanged*>(e))
            return std::u16string(u"view ") + (v->Closed ? u"closed" : u"open");
        return u"?";
    };
    mgr.Attach(&events);
    mgr.SetRecording(true, true, false);
    EXPECT_TRUE(mgr.IsRecording() && mgr.IsOwnRecording());
    mgr.SetRecording(true, true, false);
    mgr.SetRecording(false, false, true);
    mgr.NotifyViewChanged();
    EXPECT_EQ(events.texts, (std::vector<std::u16string>{u"event 110 state 00", u"event 110 state 11",
                                                         u"event 001 state 11", u"view closed"}));
    EXPECT_EQ(events.types, (std::vector<WORD>{501, 501, 501, 507}));
    mgr.Detach(&events);
    mgr.NotifyViewChanged();
    EXPECT_EQ(events.types.size(), 4u);
}

} // namespace
