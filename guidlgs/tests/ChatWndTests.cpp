#include "guidlgs/ChatWnd.h"

#include "guidlgs/ChatEvents.h"
#include "platform/ui/QtLoop.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/tests/PanelTestSupport.h"
#include "platform/threads/Tick.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"
#include "testing/MetricsPostRecorder.h"
#include "testing/NetNamespace.h"
#include "testing/RunTool.h"
#include "services/UsageReporting.h"
#include "model/GlobalParams.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <vector>

namespace {

// The main window's side: answers the banner question and records what the chat window sends.
struct MainWindowStandIn : CObserver {
    LONG banner = 0;
    struct Heard {
        WORD type;
        WORD status = 0;
        std::u16string chatId;
        DWORD counter = 0;
    };
    std::vector<Heard> heard;
    ~MainWindowStandIn() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        Heard h{e->GetType()};
        if (h.type >= EvtId::CEvtDlgEx_Minimized && h.type <= EvtId::CEvtDlgEx_Show) {
            CObserver::OnNotify(e); // the dialog's own show and hide news
            return;
        }
        if (auto* q = dynamic_cast<CEvChat_GetShowBanner*>(e))
            q->m_Result = banner;
        if (auto* s = dynamic_cast<CEvt_CHAT_STATUS*>(e)) {
            h.status = s->m_Status;
            h.chatId = s->m_ChatId;
        }
        if (auto* st = dynamic_cast<CEvGEN_UpdateStatistics*>(e))
            h.counter = st->m_Counter;
        if (auto* c = dynamic_cast<CEvChat_UpdateStatistics*>(e))
            h.counter = static_cast<DWORD>(c->m_Count);
        heard.push_back(h);
        CObserver::OnNotify(e);
    }
    std::vector<WORD> Types() const
    {
        std::vector<WORD> t;
        for (const auto& h : heard)
            t.push_back(h.type);
        return t;
    }
};

class ChatWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.Set("XDG_CONFIG_HOME", home.Path() + "/config");
        env.Set("XDG_DATA_HOME", home.Path() + "/data");
        win::ui::SetProcessGuiLoop(&loop);
    }
    void TearDown() override { win::ui::SetProcessGuiLoop(nullptr); }

    // A chat window with the stand-in attached before it is made, as the main window does.
    std::unique_ptr<CChatWnd> Open(bool facebook = false)
    {
        auto wnd = std::make_unique<CChatWnd>();
        wnd->m_bFacebookChat = facebook;
        wnd->Attach(&mainWindow);
        EXPECT_TRUE(wnd->Create());
        wnd->show();
        return wnd;
    }
    static std::u16string StoredFontName()
    {
        CRegSettings key;
        std::u16string name;
        if (key.OpenPath(u"Software\\Velmo\\Main", false))
            key.ReadString(u"ChatFontName", name, u"");
        return name;
    }

    testsupport::TempFolder home{"velmo-chat"};
    testsupport::EnvGuard env;
    win::ui::QtLoop qtLoop;
    paneltest::VirtualTimerLoop loop{qtLoop};
    MainWindowStandIn mainWindow;
};

TEST_F(ChatWndTest, ChatFontComesFromTheSettingsWithItsDefaults)
{
    EXPECT_EQ(ChatFont::Load().name, u"Tahoma");
    EXPECT_EQ(ChatFont::Load().size, 8u);
    EXPECT_EQ(ChatFont::Load().effects, 0u);

    const struct {
        std::u16string stored;
        std::u16string read;
    } names[] = {{u"Verdana", u"Verdana"},
                 {std::u16string(31, u'a'), std::u16string(31, u'a')},
                 {std::u16string(32, u'a'), u"Tahoma"}};
    for (const auto& row : names) {
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
        key.WriteString(u"ChatFontName", row.stored);
        key.WriteDword(u"ChatFontSize", 12);
        key.WriteDword(u"ChatFontEffects", 3);
        const ChatFont font = ChatFont::Load();
        EXPECT_EQ(font.name, row.read);
        EXPECT_EQ(font.size, 12u);
        EXPECT_EQ(font.effects, 3u);
    }

    // A window reads the font when it is made and writes it back when it goes.
    {
        CChatWnd wnd;
        EXPECT_EQ(wnd.m_font.name, u"Tahoma");
        wnd.m_font.name = u"Courier";
    }
    EXPECT_EQ(StoredFontName(), u"Courier");
}

TEST_F(ChatWndTest, OpensAnnouncedAndLockedForItsFirstMoment)
{
    auto wnd = Open();
    ASSERT_GE(mainWindow.heard.size(), 2u);
    EXPECT_EQ(mainWindow.heard[0].type, EvtId::CEvChat_GetShowBanner);
    EXPECT_EQ(mainWindow.heard[1].type, EvtId::CEvt_CHAT_STATUS);
    EXPECT_EQ(mainWindow.heard[1].status, CEvt_CHAT_STATUS::kOpen);
    EXPECT_FALSE(wnd->m_strChatId.empty());
    EXPECT_EQ(mainWindow.heard[1].chatId, wnd->m_strChatId);
    EXPECT_EQ(wnd->size(), QSize(648, 565));

    EXPECT_FALSE(wnd->isEnabled()) << "input is locked at first";
    loop.Advance(99);
    EXPECT_FALSE(wnd->isEnabled());
    loop.Advance(1);
    EXPECT_TRUE(wnd->isEnabled());
    EXPECT_FALSE(loop.Armed(kChatStartLockTimer));

    // A Facebook chat takes input at once; every window has an id of its own.
    auto facebook = Open(true);
    EXPECT_TRUE(facebook->isEnabled());
    EXPECT_NE(facebook->m_strChatId, wnd->m_strChatId);

    // The chat's duration counts whole seconds from its set-up; "0" before.
    wnd->m_dwOpenTick = GetTickCount() - 5500;
    const std::u16string duration = wnd->GetChatDuration();
    EXPECT_TRUE(duration == u"5" || duration == u"6") << "a slow machine may pass a second";
    wnd->m_dwOpenTick = 0;
    EXPECT_EQ(wnd->GetChatDuration(), u"0");

    mainWindow.heard.clear();
    wnd->AnnounceOpen();
    ASSERT_EQ(mainWindow.heard.size(), 1u);
    EXPECT_EQ(mainWindow.heard[0].status, CEvt_CHAT_STATUS::kOpen);
    EXPECT_EQ(mainWindow.heard[0].chatId, wnd->m_strChatId);
}

TEST_F(ChatWndTest, FlashesEveryHalfSecondUntilActivated)
{
    auto wnd = Open(true);
    mainWindow.heard.clear();
    wnd->StartFlashing();
    loop.Advance(1600);
    EXPECT_EQ(mainWindow.Types(), (std::vector<WORD>(3, EvtId::CEvChat_ShowChatInTray)));
    EXPECT_TRUE(wnd->m_bFlashing);

    mainWindow.heard.clear();
    wnd->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(wnd->m_bFlashing);
    EXPECT_FALSE(loop.Armed(kChatFlashTimer));
    EXPECT_EQ(mainWindow.Types(),
              (std::vector<WORD>{EvtId::CEvChat_CloseChatPopup, EvtId::CEvGEN_ChangeStatusInTray}));

    // Not flashing: activation tells the main window nothing; deactivation is remembered.
    mainWindow.heard.clear();
    wnd->SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(wnd->m_bWasDeactivated);
    wnd->HandleFlash();
    EXPECT_FALSE(wnd->m_bWasDeactivated);
    EXPECT_TRUE(mainWindow.heard.empty());
}

TEST_F(ChatWndTest, ClosingSendsStatisticsStatusAndModuleClosingInOrder)
{
    auto wnd = Open();
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    CObjPtr<CGUIUser> bob(new CGUIUser);
    bob->SetJid(u"bob@velmo.test");
    users->SetAt(bob->GetUserName(), bob);
    wnd->InviteUsers(users.Get(), 0, 0);
    wnd->StartFlashing();
    const std::u16string chatId = wnd->m_strChatId;
    mainWindow.heard.clear();

    wnd->SendMessage(WM_CLOSE);
    EXPECT_TRUE(wnd->IsDestroyed());
    namespace E = EvtId;
    EXPECT_EQ(mainWindow.Types(), (std::vector<WORD>{E::CEvChat_UpdateStatistics, E::CEvChat_CloseChatPopup,
                                                     E::CEvGEN_UpdateStatistics, E::CEvGEN_UpdateStatistics,
                                                     E::CEvt_CHAT_STATUS, E::CEvGEN_ModuleIsClosing}));
    EXPECT_EQ(mainWindow.heard[0].counter, 1u) << "one user took part";
    EXPECT_EQ(mainWindow.heard[2].counter, 33u);
    EXPECT_EQ(mainWindow.heard[3].counter, 34u);
    EXPECT_EQ(mainWindow.heard[4].status, CEvt_CHAT_STATUS::kClosed);
    EXPECT_EQ(mainWindow.heard[4].chatId, chatId);
    EXPECT_FALSE(loop.Armed(kChatFlashTimer));
    EXPECT_FALSE(loop.Armed(kChatStartLockTimer));
}

TEST_F(ChatWndTest, BannerShortensTheTreeAndTheWindowKeepsItsMinimumSize)
{
    auto plain = Open(true);
    mainWindow.banner = 1;
    auto withBanner = Open(true);
    EXPECT_FALSE(plain->m_bShowBanner);
    EXPECT_TRUE(withBanner->m_bShowBanner);
    const ChatLayout& a = plain->GetLayout();
    const ChatLayout& b = withBanner->GetLayout();
    EXPECT_EQ(a.tree.bottom - b.tree.bottom, 264);
    EXPECT_EQ(a.tree.right - a.tree.left, 300);

    // What the user sees: the dark panel, the frames round the history view and tree, the black body.
    const QMargins in = plain->NonClientInsets();
    auto probe = [&](CChatWnd& w, int x, int y) {
        const QImage shot = w.grab().toImage();
        return shot.pixelColor(x + in.left(), y + in.top()).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(probe(*plain, a.panel.left + 8, a.panel.top + 2), 0x404040u);
    EXPECT_EQ(probe(*plain, a.history.left - 1, a.history.top + 20), 0x707070u);
    EXPECT_EQ(probe(*plain, a.tree.left - 1, a.tree.top + 20), 0x707070u);
    EXPECT_EQ(probe(*plain, a.tree.left + 20, a.tree.top + 20), 0x000000u);
    EXPECT_EQ(probe(*plain, a.separatorX, a.panel.top + 40), 0x404040u);

    plain->resize(300, 200);
    EXPECT_GE(plain->width(), 631);
    RECT body;
    plain->GetBodyRect(&body);
    EXPECT_GE(plain->height(), body.top + 531);
}

} // namespace

namespace {

// The main window's side of the toolbar: the secure state and the module and call events.
struct ToolbarMainWindow : CObserver {
    LONG secure = 0;
    struct Heard {
        WORD type;
        int module = -1;
        size_t users = 0;
    };
    std::vector<Heard> heard;
    ~ToolbarMainWindow() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* q = dynamic_cast<CEvChat_GetConnectionSecureState*>(e)) {
            q->m_Result = secure;
        } else if (auto* m = dynamic_cast<CEvGEN_ShowModule*>(e)) {
            heard.push_back({e->GetType(), m->m_Module, m->m_pUsers ? m->m_pUsers->GetCount() : 0});
        } else if (auto* c = dynamic_cast<CEvGEN_StartVideoCall*>(e)) {
            heard.push_back({e->GetType(), -1, c->m_pUsers ? c->m_pUsers->GetCount() : 0});
        } else if (e->GetType() == EvtId::CEvGEN_SetModelUsersMenu || e->GetType() == EvtId::CEvGEN_SetSavedTree) {
            heard.push_back({e->GetType()});
        }
        CObserver::OnNotify(e);
    }
};

class ChatToolbarTest : public ChatWndTest {
protected:
    std::unique_ptr<CChatWnd> OpenWithToolbarObserver()
    {
        auto wnd = Open(true);
        wnd->Attach(&toolbarMain);
        return wnd;
    }
    static CObjPtr<CGUIUsers> UsersOf(std::initializer_list<const char16_t*> jids)
    {
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        for (const char16_t* jid : jids) {
            CObjPtr<CGUIUser> u(new CGUIUser);
            u->SetJid(jid);
            users->SetAt(u->GetUserName(), u);
        }
        return users;
    }
    // The toolbar as the user sees it, in its own coordinates.
    static QImage Shot(CChatWnd& wnd) { return wnd.GetToolbar().grab().toImage(); }

    ToolbarMainWindow toolbarMain;
    velmo_test::ScriptedDialogHost dialogs;
};

TEST_F(ChatToolbarTest, ButtonsBecomeTheirEventsInOrder)
{
    auto wnd = OpenWithToolbarObserver();
    CChatController& bar = wnd->GetToolbar();
    namespace E = EvtId;

    // No users: a call shows the no-users box and sends no call.
    bar.CallButton().SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(dialogs.boxes[0].caption, u"Chat");
    EXPECT_TRUE(toolbarMain.heard.empty());

    wnd->InviteUsers(UsersOf({u"bob@velmo.test", u"ann@velmo.test"}).Get(), 0, 0);
    bar.CallButton().SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(toolbarMain.heard.size(), 3u);
    EXPECT_EQ(toolbarMain.heard[0].type, E::CEvGEN_SetModelUsersMenu);
    EXPECT_EQ(toolbarMain.heard[1].type, E::CEvGEN_SetSavedTree);
    EXPECT_EQ(toolbarMain.heard[2].type, E::CEvGEN_StartVideoCall);
    EXPECT_EQ(toolbarMain.heard[2].users, 2u);

    const struct {
        CBtnEx& button;
        int module;
    } rows[] = {{bar.FilesButton(), 5}, {bar.RecordButton(), 1}};
    for (const auto& row : rows) {
        toolbarMain.heard.clear();
        row.button.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_EQ(toolbarMain.heard.size(), 2u);
        EXPECT_EQ(toolbarMain.heard[0].type, E::CEvGEN_SetSavedTree);
        EXPECT_EQ(toolbarMain.heard[1].type, E::CEvGEN_ShowModule);
        EXPECT_EQ(toolbarMain.heard[1].module, row.module);
        EXPECT_EQ(toolbarMain.heard[1].users, 2u);
    }
}

TEST_F(ChatToolbarTest, ButtonStatesFollowTheUsers)
{
    auto wnd = OpenWithToolbarObserver();
    CChatController& bar = wnd->GetToolbar();
    struct Row {
        bool withUser, allOnline, unknownOrFacebook;
        bool call, record, files;
    };
    const Row rows[] = {
        {false, true, false, false, true, true}, // nobody to call
        {true, false, false, false, true, true}, // an offline user
        {true, true, false, true, true, true},
        {true, true, true, true, false, false}, // a Facebook contact or an unknown user
    };
    for (const Row& row : rows) {
        if (row.withUser)
            wnd->InviteUsers(UsersOf({u"bob@velmo.test"}).Get(), 0, 0);
        bar.UpdateButtons(row.allOnline, row.unknownOrFacebook);
        EXPECT_EQ(bar.CallButton().isEnabled(), row.call);
        EXPECT_EQ(bar.RecordButton().isEnabled(), row.record);
        EXPECT_EQ(bar.FilesButton().isEnabled(), row.files);
    }
}

TEST_F(ChatToolbarTest, LockShowsOnlyOnASecureConnectionAndTheLogoFollowsTheGlobalOne)
{
    auto wnd = OpenWithToolbarObserver();
    const QPoint lock(CChatController::kLockArea.left + 8, CChatController::kLockArea.top + 8);
    const QImage plain = Shot(*wnd);
    toolbarMain.secure = 1;
    wnd->GetToolbar().update();
    const QImage secure = Shot(*wnd);
    EXPECT_NE(plain.pixel(lock), secure.pixel(lock)) << "the lock is drawn";
    // "IM security" to the right of the lock.
    int changed = 0;
    for (int x = 20; x < 90; ++x)
        for (int y = 36; y < 50; ++y)
            changed += plain.pixel(x, y) != secure.pixel(x, y);
    EXPECT_GT(changed, 10);

    // The logo at the right end; the small product logo at (4, 1) only beside a partner's logo.
    const QPoint left(10, 8);
    const QImage noPartner = Shot(*wnd);
    auto* params = CGlobalParams::GetInstance();
    params->m_pLogo = new BitmapCore;
    params->m_pLogo->LoadPngResource(nullptr, 6991);
    auto partner = OpenWithToolbarObserver();
    const QImage withPartner = Shot(*partner);
    delete params->m_pLogo;
    params->m_pLogo = nullptr;
    EXPECT_NE(noPartner.pixel(left), withPartner.pixel(left));
    const int w = noPartner.width();
    EXPECT_NE(noPartner.pixel(w - 20, 10), withPartner.pixel(w - 20, 10)) << "the product logo gives way";
}

} // namespace

namespace {

// The analytics service hears one "1014" event a participant, each with its own event id.
TEST_F(ChatToolbarTest, ChatStartedMetricReachesTheAnalyticsServiceOncePerParticipant)
{
    if (testsupport::RerunInOwnNetworkNamespace())
        return;
    testsupport::MetricsPostRecorder recorder;
    ASSERT_TRUE(recorder.StartReporting());
    auto wnd = Open(true);
    wnd->InviteUsers(UsersOf({u"bob@velmo.test", u"ann\"x@velmo.test"}).Get(), 0, 0);
    wnd->SendChatStartedMetric(7);
    recorder.StopReporting();
    const testsupport::ToolRun jq = testsupport::RunTool(
        {"jq", "-e", "-s",
         "length == 2 and all(.[]; .Event.ID == \"1014\" and .Att.GUI == \"7\") "
         "and ([.[].Event.RTMGUID] | unique | length) == 2 "
         "and ([.[].Att.PartsID] | sort) == [\"ann\\\"x\", \"bob\"]",
         recorder.bodies});
    EXPECT_EQ(jq.status, 0) << testsupport::ReadTextFile(recorder.bodies) << jq.err;
}

} // namespace

namespace {

// The History button opens the chat history for the first participant; Invite opens the picker in
// chat mode and disables itself until the picker goes, and a second Invite closes the picker.
TEST_F(ChatToolbarTest, HistoryOpensTheFirstParticipantsHistoryAndInviteTogglesThePicker)
{
    auto wnd = Open(true);
    struct ModuleRecorder : CObserver {
        std::vector<std::pair<int, std::u16string>> modules;
        ~ModuleRecorder() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            if (auto* m = dynamic_cast<CEvGEN_ShowModule*>(e))
                modules.emplace_back(m->m_Module, m->m_Text);
            CObserver::OnNotify(e);
        }
    } modules;
    wnd->Attach(&modules);

    wnd->SendMessage(WM_COMMAND, IDC_CHAT_HISTORY, 0);
    wnd->InviteUsers(UsersOf({u"bob@velmo.test"}).Get(), 0, 0);
    wnd->GetHistoryButton().SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(modules.modules.size(), 2u);
    EXPECT_EQ(modules.modules[0], std::make_pair(47, std::u16string()));
    EXPECT_EQ(modules.modules[1], std::make_pair(47, std::u16string(u"bob")));

    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    CAddContactsDlg* picker = wnd->GetPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->m_nMode, CAddContactsDlg::MODE_CHAT);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 6);
    EXPECT_FALSE(wnd->GetInviteBox().isEnabled());

    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_TRUE(qtLoop.RunUntil([&] { return wnd->GetPicker() == nullptr; }, 5000));
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 0);

    // A picker still open when the chat closes goes with it.
    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_NE(wnd->GetPicker(), nullptr);
    wnd->SendMessage(WM_CLOSE);
    EXPECT_EQ(wnd->GetPicker(), nullptr);
}

} // namespace
