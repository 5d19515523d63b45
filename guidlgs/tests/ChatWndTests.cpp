#include "guidlgs/ChatWnd.h"

#include "guidlgs/ChatEvents.h"
#include "guidlgs/FBChatBalloon.h"
#include "guiutils/tests/MarkupProbes.h"
#include "im/ChatHistoryMgr.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "platform/win/LocalTime.h"
#include "runtime/SettingsReg.h"
#include "runtime/ThreadCtx.h"
#include "testing/GoldenPicture.h"
#include "testing/RealSkin.h"
#include "testing/SqliteShell.h"
#include "guiutils/DropStorage.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/web/BannerDlg.h"
#include "platform/ui/DragDrop.h"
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
#include "model/IncomingChatMsg.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "testing/XmlReply.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"
#include "testing/QuietJabberCtx.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QTextEdit>
#include <QPointer>

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace chat_wnd_tests {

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
        Heard h{e->GetType(), 0, {}, 0};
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
    void TearDown() override
    {
        for (QPointer<CChatWnd>& w : opened)
            if (w && !w->IsDestroyed())
                w->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        win::ui::SetProcessGuiLoop(nullptr);
    }

    // A chat window with the stand-in attached before it is made, as the main window does. The window
    // owns itself; the fixture closes what a test left open.
    CChatWnd* Open(bool facebook = false)
    {
        auto* wnd = new CChatWnd;
        wnd->m_bFacebookChat = facebook;
        wnd->Attach(&mainWindow);
        EXPECT_TRUE(wnd->Create());
        wnd->show();
        opened.emplace_back(wnd);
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
    std::vector<QPointer<CChatWnd>> opened;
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

    // The chat's duration counts whole seconds from its set-up, cut down; "0" before. The tick clock
    // stands still, so only the offsets set here move it.
    win::FreezeTickClock(true);
    const int64_t offset = win::GetTickOffset();
    wnd->m_dwOpenTick = GetTickCount();
    for (const auto& [ms, seconds] : std::vector<std::pair<int, std::u16string>>{
             {0, u"0"}, {999, u"0"}, {1000, u"1"}, {5500, u"5"}, {5999, u"5"}, {6000, u"6"}}) {
        win::SetTickOffset(offset + ms);
        EXPECT_EQ(wnd->GetChatDuration(), seconds) << ms << " ms";
    }
    // Across the 32-bit wrap of the tick the count goes on.
    win::SetTickOffset(win::TickOffsetFor(0xFFFFFC18));
    wnd->m_dwOpenTick = GetTickCount();
    win::SetTickOffset(win::GetTickOffset() + 5500);
    EXPECT_EQ(wnd->GetChatDuration(), u"5");
    win::SetTickOffset(offset);
    win::FreezeTickClock(false);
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

    QPointer<CChatWnd> alive(wnd);
    wnd->SendMessage(WM_CLOSE);
    EXPECT_TRUE(wnd->IsDestroyed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "the window deletes itself once destroyed";
    namespace E = EvtId;
    // Typing ends for bob (whom no context serves here, so nothing is posted), then the closing news.
    EXPECT_EQ(mainWindow.Types(),
              (std::vector<WORD>{E::CEvChat_UpdateStatistics, E::CEvGEN_GetVELMOMode, E::CEvGEN_IsJabberNetUsageValid,
                                 E::CEvChat_CloseChatPopup, E::CEvGEN_UpdateStatistics, E::CEvGEN_UpdateStatistics,
                                 E::CEvt_CHAT_STATUS, E::CEvGEN_ModuleIsClosing}));
    EXPECT_EQ(mainWindow.heard[0].counter, 1u) << "one user took part";
    EXPECT_EQ(mainWindow.heard[4].counter, 33u);
    EXPECT_EQ(mainWindow.heard[5].counter, 34u);
    EXPECT_EQ(mainWindow.heard[6].status, CEvt_CHAT_STATUS::kClosed);
    EXPECT_EQ(mainWindow.heard[6].chatId, chatId);
    EXPECT_FALSE(loop.Armed(kChatFlashTimer));
    EXPECT_FALSE(loop.Armed(kChatStartLockTimer));
}

TEST_F(ChatWndTest, TheWindowInTheProgramsSkinLooksLikeItsKeptPicture)
{
    auto skin = testsupport::UseRealSkin();
    CChatWnd* wnd = Open();
    QCoreApplication::processEvents();
    testsupport::ExpectLikeKeptPicture(wnd->grab().toImage(), "guidlgs/tests/res", "guidlgs/tests-out",
                                       "real_skin_chat_window");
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
    CChatWnd* OpenWithToolbarObserver()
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
    const CObjPtr<CGUIUsers> bob = UsersOf({u"bob@velmo.test"});
    bob->GetAt(0)->m_nPresence = PRESENCE_ONLINE;
    wnd->InviteUsers(bob.Get(), 0, 0);
    wnd->GetHistoryButton().SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(modules.modules.size(), 2u);
    EXPECT_EQ(modules.modules[0], std::make_pair(47, std::u16string()));
    EXPECT_EQ(modules.modules[1], std::make_pair(47, std::u16string(u"bob")));

    // The check box says what it does: "Invite" in white beside its box.
    EXPECT_EQ(wnd->GetInviteBox().m_strLabel, u"Invite");
    const QImage invite = wnd->GetInviteBox().grab().toImage();
    int white = 0;
    for (int y = 0; y < invite.height(); ++y)
        for (int x = 22; x < invite.width(); ++x)
            white += qGray(invite.pixel(x, y)) > 200;
    EXPECT_GT(white, 10) << "no label drawn";

    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    CAddContactsDlg* picker = wnd->GetPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->m_nMode, CAddContactsDlg::MODE_CHAT);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 6);
    EXPECT_FALSE(wnd->GetInviteBox().isEnabled());

    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_TRUE(qtLoop.RunUntil([&] { return wnd->GetPicker() == nullptr; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 0);

    // A picker still open when the chat closes goes with it.
    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_NE(wnd->GetPicker(), nullptr);
    wnd->SendMessage(WM_CLOSE);
    EXPECT_EQ(wnd->GetPicker(), nullptr);
}

} // namespace

namespace {

// The main window's side of the contact tree, the drops and the default action: it finds contacts by
// id, answers the blocked-contact warning and records the menus, modules and messages it is asked for.
struct TreeMainWindow : CObserver {
    std::map<std::u16string, CObjPtr<CGUIUser>> contacts;
    LONG blockedAnswer = 1;
    LONG unknownOrFacebook = 0;
    struct Heard {
        WORD type;
        UINT id = 0;         // menu, module or message
        size_t users = 0;
        std::u16string text;
        std::vector<std::u16string> files;
    };
    std::vector<Heard> heard;
    ~TreeMainWindow() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* f = dynamic_cast<CEvGEN_FindUserJID*>(e)) {
            auto it = contacts.find(f->m_Jid);
            if (it != contacts.end())
                f->m_pResult = it->second;
        } else if (auto* u = dynamic_cast<CEvChat_CheckAnyUserUnknownOrFacebook*>(e)) {
            u->m_Result = unknownOrFacebook;
        } else if (auto* b = dynamic_cast<CEvChat_ShowBlockedWarning*>(e)) {
            b->m_Result = blockedAnswer;
            heard.push_back({e->GetType(), 0, b->m_pUsers ? b->m_pUsers->GetCount() : 0, {}, {}});
        } else if (auto* m = dynamic_cast<CEvGEN_SetModelUsersMenu*>(e)) {
            heard.push_back({e->GetType(), 0, m->m_pUsers ? m->m_pUsers->GetCount() : 0, {}, {}});
        } else if (auto* x = dynamic_cast<CEvGEN_ShowMenuXP*>(e)) {
            heard.push_back({e->GetType(), x->m_MenuId, 0, {}, {}});
        } else if (auto* p = dynamic_cast<CEvGEN_PostMessage*>(e)) {
            heard.push_back({e->GetType(), p->m_Message, 0, {}, {}});
        } else if (auto* s = dynamic_cast<CEvGEN_ShowModule*>(e)) {
            Heard h{e->GetType(), static_cast<UINT>(s->m_Module), s->m_pUsers ? s->m_pUsers->GetCount() : 0, s->m_Text, {}};
            if (s->m_pFiles)
                h.files = s->m_pFiles->m_lstFiles;
            heard.push_back(h);
        }
        CObserver::OnNotify(e);
    }
};

class ChatTreeTest : public ChatToolbarTest {
protected:
    CChatWnd* OpenWithContacts()
    {
        CChatWnd* wnd = Open(true);
        wnd->Attach(&treeMain);
        return wnd;
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid, int presence)
    {
        CObjPtr<CGUIUser> u(new CGUIUser);
        u->SetJid(jid);
        u->m_nPresence = presence;
        treeMain.contacts[jid] = u;
        return u;
    }
    static CObjPtr<CGUIUsers> Of(std::initializer_list<CGUIUser*> users)
    {
        CObjPtr<CGUIUsers> all(new CGUIUsers);
        for (CGUIUser* u : users)
            all->SetAt(u->GetUserName(), CObjPtr<CGUIUser>(u));
        return all;
    }
    static void Select(CChatWnd& wnd, std::initializer_list<CGUIUser*> users)
    {
        CGroupTree& tree = wnd.GetTreeHost().GetTree();
        tree.ClearSelection();
        for (CGUIUser* u : users) {
            std::list<HTREEITEM> items;
            tree.GetUserItems(u, items);
            ASSERT_FALSE(items.empty());
            tree.GetRecord(items.front())->SetSelected(TRUE);
        }
    }
    static QByteArray Bytes(const std::vector<BYTE>& b)
    {
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }

    TreeMainWindow treeMain;
};

TEST_F(ChatTreeTest, ParticipantsFillTheTreeWhoseMenusAndDoubleClickGoToTheMainWindow)
{
    CChatWnd* wnd = OpenWithContacts();
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", PRESENCE_ONLINE);
    CObjPtr<CGUIUser> ann = Contact(u"ann@velmo.test", PRESENCE_ONLINE);
    wnd->InviteUsers(Of({bob.Get(), ann.Get()}).Get(), 0, 0);
    CGroupTree& tree = wnd->GetTreeHost().GetTree();
    EXPECT_EQ(tree.m_nViewMode, 3);
    EXPECT_TRUE(tree.m_bCompact);
    EXPECT_EQ(tree.m_nFilter, 0);
    std::list<HTREEITEM> items;
    tree.GetUsersItems(wnd->m_pUsers.Get(), items);
    EXPECT_EQ(items.size(), 2u) << "both participants are rows of the flat list";

    namespace E = EvtId;
    const struct {
        std::vector<CGUIUser*> selected;
        UINT menu;
    } menus[] = {{{bob.Get()}, IDR_CHAT_MENU_SINGLE}, {{bob.Get(), ann.Get()}, IDR_CHAT_MENU_MULTI}};
    for (const auto& row : menus) {
        treeMain.heard.clear();
        CGroupTree& t = wnd->GetTreeHost().GetTree();
        t.ClearSelection();
        for (CGUIUser* u : row.selected) {
            std::list<HTREEITEM> mine;
            t.GetUserItems(u, mine);
            ASSERT_FALSE(mine.empty());
            t.GetRecord(mine.front())->SetSelected(TRUE);
        }
        wnd->SendMessage(WM_GROUPTREE_ITEM_RBUTTONDOWN);
        ASSERT_EQ(treeMain.heard.size(), 2u);
        EXPECT_EQ(treeMain.heard[0].type, E::CEvGEN_SetModelUsersMenu);
        EXPECT_EQ(treeMain.heard[0].users, row.selected.size());
        EXPECT_EQ(treeMain.heard[1].type, E::CEvGEN_ShowMenuXP);
        EXPECT_EQ(treeMain.heard[1].id, row.menu);
    }

    // A double click asks about blocked contacts first; going ahead starts the default action.
    Select(*wnd, {bob.Get()});
    treeMain.heard.clear();
    EXPECT_EQ(wnd->SendMessage(WM_GROUPTREE_ITEM_DBLCLK), -1);
    ASSERT_EQ(treeMain.heard.size(), 3u);
    EXPECT_EQ(treeMain.heard[0].type, E::CEvChat_ShowBlockedWarning);
    EXPECT_EQ(treeMain.heard[1].type, E::CEvGEN_SetModelUsersMenu);
    EXPECT_EQ(treeMain.heard[2].type, E::CEvGEN_PostMessage);
    EXPECT_EQ(treeMain.heard[2].id, WM_CHAT_DEFAULT_ACTION);
    treeMain.blockedAnswer = 0;
    treeMain.heard.clear();
    wnd->SendMessage(WM_GROUPTREE_ITEM_DBLCLK);
    ASSERT_EQ(treeMain.heard.size(), 1u) << "the user said no";

    // History opens the selected participant's history, else the first participant's.
    treeMain.heard.clear();
    Select(*wnd, {ann.Get()});
    wnd->SendMessage(WM_COMMAND, IDC_CHAT_HISTORY, 0);
    Select(*wnd, {});
    wnd->SendMessage(WM_COMMAND, IDC_CHAT_HISTORY, 0);
    ASSERT_EQ(treeMain.heard.size(), 2u);
    EXPECT_EQ(treeMain.heard[0].text, u"ann");
    EXPECT_EQ(treeMain.heard[1].text, u"bob");

    // A participant who left is no row any more.
    wnd->OnUserLeft(ann.Get());
    items.clear();
    tree.GetUserItems(ann.Get(), items);
    EXPECT_TRUE(items.empty());
}

TEST_F(ChatTreeTest, DroppedFilesOpenTheFileChooserForTheParticipants)
{
    CChatWnd* wnd = OpenWithContacts();
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test", PRESENCE_ONLINE);
    wnd->InviteUsers(Of({bob.Get()}).Get(), 0, 0);
    std::filesystem::create_directory(home.Path() + "/folder");
    const std::string file = home.Path() + "/notes.txt";
    std::ofstream(file) << "notes";

    QMimeData folderOnly;
    folderOnly.setUrls({QUrl::fromLocalFile(QString::fromStdString(home.Path() + "/folder"))});
    IDataObject* folder = win::ui::CreateMimeDataObject(&folderOnly);
    wnd->SetDataObject(folder);
    DWORD effect = 0;
    EXPECT_FALSE(wnd->CanDrop(0, 0, 0, effect)) << "only a folder";
    wnd->SetDataObject(nullptr);
    folder->Release();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(home.Path() + "/folder")),
                  QUrl::fromLocalFile(QString::fromStdString(file))});
    IDataObject* data = win::ui::CreateMimeDataObject(&mime);
    wnd->SetDataObject(data);
    EXPECT_TRUE(wnd->CanDrop(0, 0, 0, effect));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(wnd->OnDrop(0, 0, 0), static_cast<DWORD>(DROPEFFECT_COPY));
    wnd->SetDataObject(nullptr);
    data->Release();
    // A participant joining after the drop is not among the recipients of the dropped files.
    wnd->InviteUsers(Of({Contact(u"ann@velmo.test", PRESENCE_ONLINE).Get()}).Get(), 0, 0);
    treeMain.heard.clear();
    ASSERT_TRUE(qtLoop.RunUntil([&] { return !treeMain.heard.empty(); }, testsupport::kWaitLimitMs));
    EXPECT_EQ(treeMain.heard[0].type, EvtId::CEvGEN_ShowModule);
    EXPECT_EQ(treeMain.heard[0].id, 5u);
    EXPECT_EQ(treeMain.heard[0].users, 1u);
    ASSERT_EQ(treeMain.heard[0].files.size(), 2u);
    EXPECT_EQ(win::Utf16ToUtf8(treeMain.heard[0].files[1]), file);
}

TEST_F(ChatTreeTest, DraggedContactsAreCountedByPresence)
{
    CChatWnd* wnd = OpenWithContacts();
    Contact(u"on@velmo.test", PRESENCE_ONLINE);
    Contact(u"away@velmo.test", PRESENCE_AWAY);
    Contact(u"off@velmo.test", PRESENCE_OFFLINE);
    Contact(u"hidden@velmo.test", PRESENCE_INVISIBLE);
    Contact(u"SKYPE:someone", PRESENCE_ONLINE);
    auto canDrop = [&](std::vector<std::u16string> ids) {
        QMimeData mime;
        mime.setData(QStringLiteral("CLIPBOARD_FORMAT_USERS"), Bytes(dropformat::BuildUsersBlock(ids, ids)));
        IDataObject* data = win::ui::CreateMimeDataObject(&mime);
        wnd->SetDataObject(data);
        DWORD effect = 0;
        const bool can = wnd->CanDrop(0, 0, 0, effect);
        wnd->SetDataObject(nullptr);
        data->Release();
        return can;
    };
    const struct {
        std::vector<std::u16string> dragged;
        bool withParticipant;
        bool accepted;
    } rows[] = {
        {{u"on@velmo.test"}, false, true},
        {{u"on@velmo.test", u"away@velmo.test", u"off@velmo.test"}, false, true}, // 3 taken, 1 offline
        {{u"on@velmo.test", u"off@velmo.test", u"hidden@velmo.test"}, true, true},  // 3 taken, 2 offline-like
        {{u"off@velmo.test"}, false, true},                                        // a first, offline contact
        {{u"off@velmo.test"}, true, false},
        {{u"off@velmo.test", u"hidden@velmo.test"}, false, false},
        {{u"on@velmo.test", u"SKYPE:someone"}, false, false}, // never a Skype entry
        {{u"nobody@velmo.test"}, false, false},
    };
    for (const auto& row : rows) {
        if (row.withParticipant && wnd->m_pUsers->GetCount() == 0)
            wnd->InviteUsers(Of({treeMain.contacts[u"on@velmo.test"].Get()}).Get(), 0, 0);
        if (!row.withParticipant && wnd->m_pUsers->GetCount() > 0)
            wnd->OnUserLeft(treeMain.contacts[u"on@velmo.test"].Get());
        EXPECT_EQ(canDrop(row.dragged), row.accepted) << win::Utf16ToUtf8(row.dragged.back());
    }
    // Nobody is invited while the Invite box is disabled without a picker, nor into a chat with an
    // unknown or Facebook participant.
    wnd->GetInviteBox().SetState(6);
    EXPECT_FALSE(canDrop({u"on@velmo.test"}));
    wnd->GetInviteBox().SetState(0);
    treeMain.unknownOrFacebook = 1;
    EXPECT_FALSE(canDrop({u"on@velmo.test"}));
}

// The top band of the background and the banner's place and label.
TEST_F(ChatTreeTest, BackgroundBandAndBannerAreWhereTheLayoutPutsThem)
{
    CChatWnd* plain = Open(true);
    mainWindow.banner = 1;
    CChatWnd* withBanner = Open(true);
    RECT body;
    plain->GetBodyRect(&body);
    const QMargins in = plain->NonClientInsets();
    auto at = [&](CChatWnd& w, int x, int y) {
        return w.grab().toImage().pixelColor(x + in.left(), y + in.top()).rgb() & 0xFFFFFF;
    };
    // The band is the picture's rows (a grey gradient here), the body below it black.
    const QRgb bandTop = at(*plain, body.left + 300, body.top + 1);
    EXPECT_NE(bandTop, 0u);
    EXPECT_EQ(at(*plain, body.left + 300, body.top + 1), at(*plain, body.left + 200, body.top + 1)) << "repeated across";
    EXPECT_EQ(at(*plain, body.right - 2, body.bottom - 75), 0u) << "black below the tree";

    ASSERT_NE(withBanner->GetBanner(), nullptr);
    EXPECT_EQ(plain->GetBanner(), nullptr);
    const ChatLayout& l = withBanner->GetLayout();
    const QRect pane = withBanner->GetBanner()->geometry();
    EXPECT_EQ(pane, QRect(l.banner.left + in.left(), l.banner.top + in.top(), 302, 252));
    // "Advertisement" in its light grey above the banner.
    const QImage shot = withBanner->grab().toImage();
    int label = 0;
    for (int x = l.advertisement.left; x < l.advertisement.right; ++x)
        for (int y = l.advertisement.top; y < l.advertisement.bottom; ++y) {
            const QColor c = shot.pixelColor(x + in.left(), y + in.top());
            label += c.red() > 0x80 && std::abs(c.red() - c.blue()) < 8;
        }
    EXPECT_GT(label, 10);
    // Closing takes the banner down with the window.
    QPointer<CBannerDlg> banner(withBanner->GetBanner());
    withBanner->SendMessage(WM_CLOSE);
    EXPECT_EQ(withBanner->GetBanner(), nullptr);
}

} // namespace

namespace {

struct NoDirectoryCtx : testsupport::QuietJabberCtx {};

// The incoming-message dispatcher drives a real chat window through the chat seam as it drives the
// scripted one: a leave notice of the own account's other sign-in closes the group chat quietly, and
// another member's leave notice takes that member out of the window.
TEST_F(ChatTreeTest, IncomingDispatcherReachesARealChatWindowThroughTheSeam)
{
    velmo_test::ScopedMainDlgHost host;
    GetSignedInUser()->SetJid(u"me@velmo.com/Home");
    GetSignedInUser()->SetResource(u"Home");
    int created = 0;
    CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com/pc", created, true);
    NoDirectoryCtx ctx;
    auto deliver = [&](const std::u16string& from, const std::u16string& to, const std::u16string& chatId) {
        ComPtr<NETUtils::IXmlNamedNode> element = testsupport::ParseReply("<message><c_off/></message>");
        CIncomingChatMsg msg(element.Get(), from, to, u"", u"", FALSE, chatId, FALSE, 0, &ctx);
        msg.Process();
    };

    CChatWnd* quiet = OpenWithContacts();
    quiet->m_strGroupId = u"g9";
    host.chats.push_back({u"g9", quiet});
    QPointer<CChatWnd> alive(quiet);
    mainWindow.heard.clear();
    deliver(u"me@velmo.com", u"Other", u"g9");
    EXPECT_TRUE(quiet->IsDestroyed());
    EXPECT_TRUE(quiet->m_bSelfClose);
    ASSERT_FALSE(mainWindow.heard.empty());
    EXPECT_EQ(mainWindow.heard.back().type, EvtId::CEvGEN_ModuleIsClosing);
    host.chats.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);

    CChatWnd* group = OpenWithContacts();
    group->m_strGroupId = u"g10";
    group->m_bSelfOffSent = TRUE;
    group->InviteUsers(Of({bob.Get()}).Get(), 0, 0);
    host.chats.push_back({u"g10", group});
    deliver(u"bob@velmo.com", u"pc", u"g10");
    EXPECT_FALSE(group->IsDestroyed());
    EXPECT_EQ(group->m_pUsers->GetCount(), 0u);
    host.chats.clear();
    GetUserDirectory().RemoveAll();
    GetSignedInUser()->Clear();
    GetSignedInUser()->SetJid(u"");
}

// In INI mode the chat font lives in the "Software_Velmo_Main" section of Config.ini, where another
// program reads it; a 32-character name there is no font name.
TEST_F(ChatWndTest, ChatFontIsKeptInConfigIniInIniMode)
{
    win::SetProgramPathForTesting(win::FromNativePath(home.Path() + "/velmo"));
    const std::string ini = home.Path() + "/Config.ini";
    std::ofstream(ini) << "[Software_Velmo_Main]\nChatFontName=" << std::string(32, 'a') << "\nChatFontSize=11\n";
    CRegSettings::DetectIniMode();
    ASSERT_EQ(CRegSettings::GetIniModeFlag(), 1);
    {
        CChatWnd wnd;
        EXPECT_EQ(wnd.m_font.name, u"Tahoma");
        EXPECT_EQ(wnd.m_font.size, 11u);
        wnd.m_font.name = u"Verdana";
        wnd.m_font.effects = 5;
    }
    const testsupport::ToolRun run = testsupport::RunTool(
        {"/usr/bin/python3", "-c",
         "import configparser,sys\nc=configparser.ConfigParser()\nc.optionxform=str\nc.read(sys.argv[1])\n"
         "s=c['Software_Velmo_Main']\nprint(s['ChatFontName'], s['ChatFontSize'], s['ChatFontEffects'])",
         ini});
    std::filesystem::remove(ini);
    CRegSettings::DetectIniMode();
    win::SetProgramPathForTesting(u"");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Verdana 11 5\n");
}

} // namespace

namespace {

// The panes in the window: the history view and the input pane at their layout rectangles, a letter
// typed into the history view goes on in the input, a chosen font is kept for the next chat, and the
// typing notice stops with the window.
TEST_F(ChatWndTest, PanesSitInTheLayoutAndWorkTogether)
{
    CChatWnd* wnd = Open(true);
    const ChatLayout& l = wnd->GetLayout();
    const QMargins in = wnd->NonClientInsets();
    EXPECT_EQ(wnd->GetHistoryView().geometry(),
              QRect(l.history.left + in.left(), l.history.top + in.top(), l.history.right - l.history.left,
                    l.history.bottom - l.history.top));
    EXPECT_EQ(wnd->GetInputPane().geometry(),
              QRect(l.input.left + in.left(), l.input.top + in.top(), l.input.right - l.input.left,
                    l.input.bottom - l.input.top));
    EXPECT_TRUE(wnd->GetHistoryView().IsReadOnly());
    EXPECT_TRUE(wnd->GetInputPane().LeftToRightButton().IsChecked()) << "an English UI writes left to right";

    QTest::keyClick(static_cast<QWidget*>(wnd->GetHistoryView().Editor()), Qt::Key_K);
    EXPECT_EQ(wnd->GetInputPane().Input().GetWindowText(), u"K");

    // F1 in the conversation or the input opens the chat window's help topic.
    static std::vector<int> topics;
    topics.clear();
    const HelpTopicOpener previous = SetHelpTopicOpener([](int topic) { topics.push_back(topic); });
    QTest::keyClick(static_cast<QWidget*>(wnd->GetHistoryView().Editor()), Qt::Key_F1);
    QTest::keyClick(static_cast<QWidget*>(wnd->GetInputPane().Input().Editor()), Qt::Key_F1);
    SetHelpTopicOpener(previous);
    EXPECT_EQ(topics, (std::vector<int>{22, 22}));

    CHARFORMAT2 format;
    format.dwMask = CFM_SIZE | CFM_FACE;
    format.yHeight = 240;
    format.szFaceName = u"Verdana";
    wnd->ApplyChatFont(format);
    EXPECT_EQ(wnd->m_font.size, 12u);
    EXPECT_EQ(wnd->m_font.name, u"Verdana");
    EXPECT_EQ(wnd->GetHistoryView().m_strFontFace, u"Verdana");

    // What the user sees of the input pane: its grey face, the framed black writing area.
    const QImage pane = wnd->GetInputPane().grab().toImage();
    EXPECT_EQ(pane.pixelColor(2, 2).rgb() & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(pane.pixelColor(8, 100).rgb() & 0xFFFFFF, 0x707070u);
    EXPECT_EQ(pane.pixelColor(10, 100).rgb() & 0xFFFFFF, 0x000000u);
    const QRect font = wnd->GetInputPane().FontButton().geometry();
    EXPECT_EQ(pane.pixelColor(font.left() - 10, font.top() + 5).rgb() & 0xFFFFFF, 0x666666u);
    EXPECT_EQ(pane.pixelColor(font.left() - 97, font.top() + 5).rgb() & 0xFFFFFF, 0x1A1A1Au);
    // The "Your text:" label and the typing notice lie on the pane's grey, not on a light box of their own.
    for (UINT id : {IDC_CHAT_LABEL, IDC_CHAT_TYPING}) {
        SCOPED_TRACE(id);
        const win::ui::Window* label = wnd->GetInputPane().GetDlgItem(static_cast<int>(id));
        ASSERT_TRUE(label);
        const QRect at = label->geometry();
        EXPECT_EQ(pane.pixelColor(at.right() - 1, at.top() + 1).rgb() & 0xFFFFFF, 0x404040u);
        EXPECT_EQ(pane.pixelColor(at.right() - 1, at.bottom() - 1).rgb() & 0xFFFFFF, 0x404040u);
    }

    wnd->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(StoredFontName(), u"Verdana");
}

} // namespace

// A Facebook chat contact who joins a Facebook chat is greeted once in the input box, not in the
// history; the balloon is asked for only while the user wants it.
TEST_F(ChatTreeTest, AFacebookContactIsGreetedOnceInTheInput)
{
    const std::u16string domain = GetSocialChatDomain();
    SetSocialChatDomain(u"chat.facebook.com");
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_Facebook.m_bChatNotify = 0;
    CChatWnd* wnd = OpenWithContacts();
    CObjPtr<CGUIUser> fb = Contact(u"-100@chat.facebook.com", PRESENCE_ONLINE);
    fb->m_sRosterName = u"Fay";
    fb->m_sProfileUrl = u"http://facebook.example/fay";
    ASSERT_TRUE(fb->IsFacebookUser());
    wnd->InviteUsers(Of({fb.Get()}).Get(), TRUE, FALSE);
    EXPECT_TRUE(wnd->m_bFacebookGreeted);
    const std::u16string input = wnd->GetInputPane().Input().GetWindowText();
    EXPECT_EQ(input.rfind(u"Hey Fay!", 0), 0u) << win::Utf16ToUtf8(input);
    EXPECT_NE(input.find(u"http://facebook.example/fay"), std::u16string::npos);
    EXPECT_EQ(wnd->GetHistoryView().GetWindowText().find(u"Hey"), std::u16string::npos);

    // A second Facebook contact gets no greeting of its own.
    CObjPtr<CGUIUser> other = Contact(u"-200@chat.facebook.com", PRESENCE_ONLINE);
    wnd->InviteUsers(Of({other.Get()}).Get(), TRUE, FALSE);
    EXPECT_EQ(wnd->GetInputPane().Input().GetWindowText(), input);
    params->m_Facebook.m_bChatNotify = 1;
    SetSocialChatDomain(domain);
}

namespace {

// The main window's answers that the membership handlers ask for: the participant limit and the
// client's mode.
struct MembershipAnswers : CObserver {
    LONG chatUsers = 0;
    LONG mode = 1;
    ~MembershipAnswers() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* n = dynamic_cast<CEvChat_GetChatUsers*>(e))
            n->m_Result = chatUsers;
        else if (auto* m = dynamic_cast<CEvGEN_GetVELMOMode*>(e))
            m->m_Result = mode;
        CObserver::OnNotify(e);
    }
};

// Records each message box and runs `during` while the first one is on screen, as the modal loop would.
struct BoxRecorder : velmo_test::ScriptedDialogHost {
    std::function<void()> during;
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        const int answer = ScriptedDialogHost::RunMessageBox(box);
        if (during)
            std::exchange(during, nullptr)();
        return answer;
    }
};

size_t Count(const std::u16string& text, const std::u16string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

class ChatMembershipTest : public ChatTreeTest {
protected:
    CChatWnd* OpenMembers()
    {
        CChatWnd* wnd = OpenWithContacts();
        wnd->Attach(&answers);
        return wnd;
    }
    static void Invite(CChatWnd& wnd, std::vector<std::u16string> ids)
    {
        wnd.SendMessage(WM_VC_ADDUSERS, 0, reinterpret_cast<LPARAM>(new CStringArray(std::move(ids))));
    }
    static std::vector<std::u16string> Participants(CChatWnd& wnd)
    {
        std::vector<std::u16string> names;
        for (auto& [name, user] : wnd.m_pUsers->Entries())
            if (user)
                names.push_back(user->GetJid());
        return names;
    }
    static void Change(CChatWnd& wnd, CGUIUser& user, int before, int now, WPARAM kinds = 0x80)
    {
        user.m_nPreviousPresence = before;
        user.m_nPresence = now;
        const std::u16string jid = user.GetJid();
        wnd.SendMessage(WM_GROUPTREE_CHANGED, kinds, reinterpret_cast<LPARAM>(jid.c_str()));
    }

    MembershipAnswers answers;
    velmo_test::ScopedMainDlgHost host;
};

TEST_F(ChatMembershipTest, DroppedContactsAreInvitedByTheirPresence)
{
    Contact(u"on@velmo.test", PRESENCE_ONLINE);
    Contact(u"busy@velmo.test", PRESENCE_BUSY);
    Contact(u"off@velmo.test", PRESENCE_OFFLINE);
    Contact(u"hidden@velmo.test", PRESENCE_INVISIBLE);
    Contact(u"first@velmo.test", PRESENCE_ONLINE);
    const struct {
        std::vector<std::u16string> before;
        std::vector<std::u16string> dropped;
        std::vector<std::u16string> after;
    } rows[] = {
        // Online ones outnumber the offline: only the online ones come.
        {{}, {u"on@velmo.test", u"busy@velmo.test", u"off@velmo.test"}, {u"on@velmo.test", u"busy@velmo.test"}},
        // A single offline contact on an empty window is invited.
        {{}, {u"off@velmo.test"}, {u"off@velmo.test"}},
        // ...but not into a conversation that has somebody.
        {{u"first@velmo.test"}, {u"off@velmo.test"}, {u"first@velmo.test"}},
        // Two offline ones on an empty window: nobody.
        {{}, {u"off@velmo.test", u"hidden@velmo.test"}, {}},
        // A participant dropped again is not added twice; unknown ids are skipped.
        {{u"first@velmo.test"}, {u"first@velmo.test", u"on@velmo.test", u"nobody@velmo.test"},
         {u"first@velmo.test", u"on@velmo.test"}},
    };
    for (const auto& row : rows) {
        CChatWnd* wnd = OpenMembers();
        if (!row.before.empty())
            Invite(*wnd, row.before);
        CStorageUsers dropped;
        for (const std::u16string& id : row.dropped)
            dropped.Add(id, id);
        wnd->SendMessage(WM_VC_DROPUSERS, 0, reinterpret_cast<LPARAM>(&dropped));
        EXPECT_EQ(Participants(*wnd), row.after) << win::Utf16ToUtf8(row.dropped.front());
        wnd->DestroyWindow();
    }
}

TEST_F(ChatMembershipTest, InvitingPastTheLimitAddsTheFirstAndShowsOneLimitBox)
{
    BoxRecorder boxes;
    answers.chatUsers = 3; // the signed-in user and two more
    CChatWnd* wnd = OpenMembers();
    Contact(u"a@velmo.test", PRESENCE_ONLINE);
    Contact(u"b@velmo.test", PRESENCE_ONLINE);
    Contact(u"c@velmo.test", PRESENCE_ONLINE);
    Invite(*wnd, {u"a@velmo.test", u"b@velmo.test", u"c@velmo.test"});
    EXPECT_EQ(Participants(*wnd), (std::vector<std::u16string>{u"a@velmo.test", u"b@velmo.test"}));
    EXPECT_EQ(wnd->m_strGroupId.size(), 38u);

    // The limit box comes from the posted request; a second request while it is open shows nothing.
    boxes.during = [&] { wnd->SendMessage(WM_CHAT_USERS_LIMIT); };
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, kMsgBoxOk);
    EXPECT_EQ(boxes.boxes[0].caption, u"Chat");
    EXPECT_EQ(boxes.boxes[0].text, u"You can't add more than 2 contacts to the chat session.\n"
                                   u"The first 2 selected contacts will be invited.");
    EXPECT_EQ(boxes.boxes[0].parent, wnd->GetSafeHwnd());
    // Once it is closed, the next request shows a box again.
    wnd->SendMessage(WM_CHAT_USERS_LIMIT);
    EXPECT_EQ(boxes.boxes.size(), 2u);

    // A limit answer of 0 sets no limit.
    answers.chatUsers = 0;
    CChatWnd* open = OpenMembers();
    Invite(*open, {u"a@velmo.test", u"b@velmo.test", u"c@velmo.test"});
    EXPECT_EQ(Participants(*open).size(), 3u);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST_F(ChatMembershipTest, OneToOnePresenceChangesShowTheirNoticesOnce)
{
    const std::u16string offline = u"Olga is currently offline and will receive your message the next time s/he logs in.";
    const std::u16string loggedIn = u"Olga has logged in.";
    CChatWnd* wnd = OpenMembers();
    CObjPtr<CGUIUser> olga = Contact(u"olga@velmo.test", PRESENCE_ONLINE);
    olga->m_sRosterName = u"Olga";
    Invite(*wnd, {u"olga@velmo.test"});
    ASSERT_EQ(Participants(*wnd).size(), 1u);
    EXPECT_EQ(wnd->CheckUsersOffline(), FALSE);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 0);
    auto history = [&] { return wnd->GetHistoryView().GetWindowText(); };

    const struct {
        int before, now;
        WPARAM kinds;
        size_t offlineNotices, loggedInNotices;
        int inviteState;
        const char* what;
    } rows[] = {
        {PRESENCE_ONLINE, PRESENCE_AWAY, 0x80, 0, 0, 0, "still reachable"},
        {PRESENCE_AWAY, PRESENCE_OFFLINE, 0x01, 0, 0, 6, "no presence change kind"},
        {PRESENCE_OFFLINE, PRESENCE_ONLINE, 0x80, 0, 0, 0, "back before any notice"},
        {PRESENCE_ONLINE, PRESENCE_OFFLINE, 0x80, 1, 0, 6, "goes offline"},
        {PRESENCE_OFFLINE, PRESENCE_OFFLINE_UNSEEN, 0x80, 1, 0, 6, "offline to unseen"},
        {PRESENCE_OFFLINE_UNSEEN, PRESENCE_INVISIBLE, 0x80, 1, 0, 6, "still unreachable"},
        {PRESENCE_INVISIBLE, PRESENCE_ONLINE, 0x80, 1, 1, 0, "logs in"},
        {PRESENCE_ONLINE, PRESENCE_ONLINE, 0x80, 1, 1, 0, "nothing changed"},
        {PRESENCE_UNKNOWN, PRESENCE_OFFLINE, 0x80, 1, 1, 6, "from the unknown presence"},
        {PRESENCE_OFFLINE, PRESENCE_BUSY, 0x80, 1, 1, 0, "back while no offline notice stands"},
        {PRESENCE_BUSY, PRESENCE_INVISIBLE, 0x80, 2, 1, 6, "invisible is offline"},
        {PRESENCE_INVISIBLE, PRESENCE_AWAY, 0x80, 2, 2, 0, "away counts as logged in"},
    };
    for (const auto& row : rows) {
        Change(*wnd, *olga, row.before, row.now, row.kinds);
        EXPECT_EQ(Count(history(), offline), row.offlineNotices) << row.what;
        EXPECT_EQ(Count(history(), loggedIn), row.loggedInNotices) << row.what;
        EXPECT_EQ(wnd->GetInviteBox().GetState(), row.inviteState) << row.what;
    }
    EXPECT_EQ(Participants(*wnd).size(), 1u); // a one-to-one participant is never removed

    // Somebody who is not a participant is not looked at.
    CObjPtr<CGUIUser> other = Contact(u"other@velmo.test", PRESENCE_ONLINE);
    other->m_nPreviousPresence = PRESENCE_ONLINE;
    other->m_nPresence = PRESENCE_OFFLINE;
    const std::u16string jid = other->GetJid();
    EXPECT_EQ(wnd->SendMessage(WM_GROUPTREE_CHANGED, 0x80, reinterpret_cast<LPARAM>(jid.c_str())), -1);
}

TEST_F(ChatMembershipTest, AnOfflineInviteeOrMobileParticipantGetsItsNotice)
{
    host.xmppConnected = true;
    CChatWnd* wnd = OpenMembers();
    CObjPtr<CGUIUser> mo = Contact(u"mo@velmo.test", PRESENCE_OFFLINE);
    mo->m_sRosterName = u"Mo";
    mo->m_bOnMobilePushable = 1;
    CObjPtr<CGUIUser> pat = Contact(u"pat@velmo.test", PRESENCE_OFFLINE);
    pat->m_sRosterName = u"Pat";

    // A single offline invitee reachable by push: the mobile notice, and the window still lets invite.
    Invite(*wnd, {u"mo@velmo.test"});
    const std::u16string history = wnd->GetHistoryView().GetWindowText();
    EXPECT_EQ(Count(history, u"Mo is on a mobile device."), 1u) << win::Utf16ToUtf8(history);
    EXPECT_TRUE(wnd->m_bOfflineShown);
    EXPECT_EQ(wnd->CheckUsersOffline(), FALSE);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 0);

    // Not reachable by push: the offline notice; the window counts somebody unreachable.
    CChatWnd* other = OpenMembers();
    Invite(*other, {u"pat@velmo.test"});
    EXPECT_EQ(Count(other->GetHistoryView().GetWindowText(),
                    u"Pat is currently offline and will receive your message the next time s/he logs in."),
              1u);
    EXPECT_EQ(other->CheckUsersOffline(), TRUE);
    EXPECT_EQ(other->GetInviteBox().GetState(), 6);

    // A quiet notice changes the box but shows nothing and keeps the offline mark.
    other->AddUsers(true, u"Pat", true);
    EXPECT_EQ(other->GetInviteBox().GetState(), 0);
    EXPECT_TRUE(other->m_bOfflineShown);
    EXPECT_EQ(Count(other->GetHistoryView().GetWindowText(), u"Pat has logged in."), 0u);

    // A refused blocked-contact warning invites nobody.
    treeMain.blockedAnswer = 0;
    CChatWnd* refused = OpenMembers();
    Invite(*refused, {u"pat@velmo.test"});
    EXPECT_TRUE(Participants(*refused).empty());
    treeMain.blockedAnswer = 1;
}

TEST_F(ChatMembershipTest, AGroupDropsAMemberWhoGoesOffline)
{
    CChatWnd* wnd = OpenMembers();
    CObjPtr<CGUIUser> a = Contact(u"a@velmo.test", PRESENCE_ONLINE);
    a->m_sRosterName = u"Ann";
    CObjPtr<CGUIUser> b = Contact(u"b@velmo.test", PRESENCE_ONLINE);
    Invite(*wnd, {u"a@velmo.test", u"b@velmo.test"});
    ASSERT_EQ(Participants(*wnd).size(), 2u);

    // From the unknown presence, or with the mode answered 0, nobody leaves.
    Change(*wnd, *a, PRESENCE_UNKNOWN, PRESENCE_OFFLINE);
    answers.mode = 0;
    Change(*wnd, *a, PRESENCE_ONLINE, PRESENCE_OFFLINE);
    EXPECT_EQ(Participants(*wnd).size(), 2u);
    answers.mode = 1;
    // A contact signed in elsewhere more than once stays.
    a->m_dwLoginCount = 2;
    Change(*wnd, *a, PRESENCE_ONLINE, PRESENCE_OFFLINE);
    EXPECT_EQ(Participants(*wnd).size(), 2u);
    a->m_dwLoginCount = 1;
    Change(*wnd, *a, PRESENCE_ONLINE, PRESENCE_OFFLINE, 0);
    EXPECT_EQ(Participants(*wnd), (std::vector<std::u16string>{u"b@velmo.test"}));
    const std::u16string history = wnd->GetHistoryView().GetWindowText();
    EXPECT_EQ(Count(history, u"Ann has left the chat session."), 1u) << win::Utf16ToUtf8(history);
    EXPECT_EQ(Count(history, u"currently offline"), 0u);
}

TEST_F(ChatMembershipTest, TheOpenPickerAndUnreachableParticipantsHoldTheInviteBox)
{
    CChatWnd* wnd = OpenMembers();
    Contact(u"a@velmo.test", PRESENCE_ONLINE);
    Contact(u"b@velmo.test", PRESENCE_AWAY);
    Contact(u"off@velmo.test", PRESENCE_OFFLINE);
    Invite(*wnd, {u"a@velmo.test"});
    EXPECT_EQ(wnd->CheckUsersOffline(), FALSE);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 0);

    // While the picker is open, an online invitee leaves it open and the box disabled.
    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_NE(wnd->GetPicker(), nullptr);
    Invite(*wnd, {u"b@velmo.test"});
    EXPECT_NE(wnd->GetPicker(), nullptr);
    EXPECT_EQ(wnd->CheckUsersOffline(), TRUE);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 6);

    // A single offline invitee gets the offline notice, which closes the picker; the box stays
    // disabled while somebody is unreachable.
    Invite(*wnd, {u"off@velmo.test"});
    ASSERT_TRUE(qtLoop.RunUntil([&] { return wnd->GetPicker() == nullptr; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(Participants(*wnd).size(), 3u);
    EXPECT_EQ(wnd->CheckUsersOffline(), TRUE);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 6);

    // An online Facebook chat contact cannot be reached either, and inviting one closes the picker.
    const std::u16string domain = GetSocialChatDomain();
    SetSocialChatDomain(u"chat.facebook.com");
    CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify = 0;
    CChatWnd* fb = OpenMembers();
    CObjPtr<CGUIUser> fay = Contact(u"-100@chat.facebook.com", PRESENCE_ONLINE);
    ASSERT_TRUE(fay->IsFacebookUser());
    fb->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_NE(fb->GetPicker(), nullptr);
    Invite(*fb, {u"a@velmo.test", u"-100@chat.facebook.com"});
    ASSERT_TRUE(qtLoop.RunUntil([&] { return fb->GetPicker() == nullptr; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(fb->CheckUsersOffline(), TRUE);
    EXPECT_EQ(fb->GetInviteBox().GetState(), 6);
    CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify = 1;
    SetSocialChatDomain(domain);
}

namespace {

QRgb Rgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The pixels of `shot` inside `area` that `pick` takes.
int CountPixels(const QImage& shot, const QRect& area, const std::function<bool(const QColor&)>& pick)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pick(shot.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool Near(const QColor& c, QRgb want, int by = 24)
{
    return std::abs(c.red() - qRed(want)) <= by && std::abs(c.green() - qGreen(want)) <= by &&
           std::abs(c.blue() - qBlue(want)) <= by;
}

bool Black(const QColor& c) { return c.red() < 0x20 && c.green() < 0x20 && c.blue() < 0x20; }

// A plain skin picture's colour (MakeSkinPictures.py: FrameColour of its number, frame 0).
QRgb PictureColour(int number) { return qRgb(40, (number * 37) % 200 + 40, (number * 91) % 200 + 40); }

} // namespace

// A Facebook chat greeting a Facebook chat contact, which then asks for its offline-chat balloon.
class ChatBalloonTest : public ChatTreeTest {
protected:
    void SetUp() override
    {
        ChatTreeTest::SetUp();
        m_domain = GetSocialChatDomain();
        SetSocialChatDomain(u"chat.facebook.com");
        CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify = 1;
    }
    void TearDown() override
    {
        ChatTreeTest::TearDown();
        CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify = 1;
        SetSocialChatDomain(m_domain);
        if (m_languageSet) {
            i18n::Locale::Get().SetLanguage(i18n::kLanguageEnglish);
            i18n::Locale::Get().ClearCatalogs();
            i18n::Locale::Get().SetBaseFolder(m_savedBase);
        }
    }
    // The chat and its balloon once the request posted by the greeting has arrived (null without one).
    // With the balloons on the wait is the tests' bound; with them off a wrong balloon is given two
    // seconds to show.
    CChatWnd* OpenGreeting(const std::u16string& name)
    {
        CChatWnd* wnd = OpenWithContacts();
        CObjPtr<CGUIUser> fb = Contact(u"-100@chat.facebook.com", PRESENCE_ONLINE);
        fb->m_sRosterName = name;
        wnd->InviteUsers(Of({fb.Get()}).Get(), TRUE, FALSE);
        const bool balloons = CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify != 0;
        qtLoop.RunUntil([&] { return wnd->GetBalloon() != nullptr; }, balloons ? testsupport::kWaitLimitMs : 2000);
        return wnd;
    }
    // German from a catalogue that msgfmt made.
    void SpeakGerman()
    {
        // The catalogue list takes a domain only while the current language has a file of it.
        const std::string base = home.Path() + "/lang/Languages";
        const std::pair<const char*, const char*> catalogues[] = {
            {"en_US", "msgid \"Send\"\nmsgstr \"Send\"\n"},
            {"de_DE", "msgid \"Send\"\nmsgstr \"Senden\"\n"
                      "msgid \"Click\"\nmsgstr \"Klicken\"\n"
                      "msgid \"Click Send to let %s know you called.\"\n"
                      "msgstr \"Klicken Sie auf Senden, damit %s weiss, dass Sie angerufen haben.\"\n"
                      "msgid \"Leave a message to %s\"\nmsgstr \"Nachricht an %s\"\n"
                      "msgid \"Leave a message to <COLOR$36309>%s</COLOR>\"\n"
                      "msgstr \"Nachricht an <COLOR$36309>%s</COLOR>\"\n"},
        };
        for (const auto& [language, po] : catalogues) {
            const std::string folder = base + "/" + language;
            std::filesystem::create_directories(folder);
            std::ofstream(folder + "/velmo.po")
                << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" << po;
            const testsupport::ToolRun run =
                testsupport::RunTool({"msgfmt", "-o", folder + "/velmo.mo", folder + "/velmo.po"});
            ASSERT_EQ(run.status, 0) << run.err;
        }
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        m_languageSet = true;
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(win::Utf8ToUtf16(base));
        i18n::Locale::Get().AddCatalog(u"velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(86));
        ASSERT_EQ(i18n::MsgCatalog::GetText(u"Send"), u"Senden");
    }

    std::u16string m_domain;
    std::u16string m_savedBase;
    bool m_languageSet = false;
};

// The balloon stands over the chat's client area at (32, 105), 535 x 320, shaped as a rounded body
// with a tail, and shows its header band, dashed lines, button picture, illustration and controls.
TEST_F(ChatBalloonTest, TheBalloonStandsOverTheChatInItsShape)
{
    CChatWnd* wnd = OpenGreeting(u"Fay");
    CFBChatBalloon* balloon = wnd->GetBalloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->GetContactName(), u"Fay");
    EXPECT_TRUE(balloon->isVisible());
    const POINT origin = wnd->ClientToScreen(POINT{0, 0});
    EXPECT_EQ(balloon->geometry(), QRect(origin.x + 32, origin.y + 105, 535, 320));
    EXPECT_TRUE(std::any_of(mainWindow.heard.begin(), mainWindow.heard.end(), [](const auto& h) {
        return h.type == EvtId::CEvGEN_UpdateStatistics && h.counter == 255;
    })) << "the balloon is counted";

    const QRegion shape = balloon->mask();
    const struct {
        int x, y;
        bool inside;
    } points[] = {{0, 0, false},     {534, 0, false},  {7, 7, true},     {267, 160, true}, {267, 305, true},
                  {100, 312, false}, {224, 300, true}, {224, 318, true}, {199, 318, false}, {534, 309, false}};
    for (const auto& p : points)
        EXPECT_EQ(shape.contains(QPoint(p.x, p.y)), p.inside) << p.x << "," << p.y;

    const QImage shot = balloon->grab().toImage();
    const struct {
        int x, y;
        QRgb colour;
        const char* what;
    } probes[] = {
        {0, 150, Rgb(CFBChatBalloon::kOutline), "outline"},
        {1, 150, Rgb(CFBChatBalloon::kBody), "body"},
        {250, 250, Rgb(CFBChatBalloon::kBody), "body below the sentence"},
        {450, 30, Rgb(CFBChatBalloon::kHeader), "header band"},
        {2, 44, Rgb(CFBChatBalloon::kHeader), "the band's square bottom corner"},
        {2, 48, Rgb(CFBChatBalloon::kOutline), "first dash"},
        {7, 49, Rgb(CFBChatBalloon::kOutline), "first dash, second row"},
        {9, 48, Rgb(CFBChatBalloon::kBody), "gap between dashes"},
        {11, 260, Rgb(CFBChatBalloon::kOutline), "second dash of the lower line"},
        {10, 260, Rgb(CFBChatBalloon::kBody), "gap of the lower line"},
        {59, 77, PictureColour(4055), "the Send button picture"},
        {400, 150, PictureColour(4056), "the illustration"},
    };
    for (const auto& p : probes)
        EXPECT_EQ(shot.pixel(p.x, p.y) & 0xFFFFFF, p.colour & 0xFFFFFF) << p.what;

    EXPECT_EQ(balloon->CloseButton().geometry().topLeft(), QPoint(535 - 30, 13));
    EXPECT_EQ(balloon->DontShowBox().geometry(), QRect(20, 320 - 50, 160, 20));
    EXPECT_FALSE(balloon->DontShowBox().IsChecked());
}

// A contact whose name holds tags is named in the title as the name was typed, all of it in the
// name's colour: no part of the title turns red.
TEST_F(ChatBalloonTest, TheTitleNamesAContactWithTagsAsItWasTyped)
{
    const QRgb nameColour = Rgb(36309);
    const QRect title(22, 16, 476, 25);
    for (const std::u16string& name : markup_probes::kTaggedNames) {
        SCOPED_TRACE(win::Utf16ToUtf8(name));
        CChatWnd* wnd = OpenGreeting(name);
        ASSERT_NE(wnd->GetBalloon(), nullptr);
        const QImage shot = wnd->GetBalloon()->grab().toImage().copy(title);
        EXPECT_EQ(markup_probes::RedPixels(shot), 0);
        EXPECT_GT(CountPixels(shot, shot.rect(), [&](const QColor& c) { return Near(c, nameColour); }), 20);
    }
}

// In English the word Send is left out of the sentence and drawn in black on the button picture; in
// German the sentence keeps it and no picture is drawn. The name in the title takes its markup colour,
// and a long title ends inside its box.
TEST_F(ChatBalloonTest, EnglishPutsSendOnTheButtonAndAnotherLanguageKeepsTheWord)
{
    const QRgb nameColour = Rgb(36309);
    const QRect title(22, 16, 476, 25);
    const QRect sendArea(22, 80, 226, 25);
    const QRect sentence(22, 86, 226, 150);
    CChatWnd* wnd = OpenGreeting(u"Fay");
    ASSERT_NE(wnd->GetBalloon(), nullptr);
    const QImage english = wnd->GetBalloon()->grab().toImage();
    EXPECT_GT(CountPixels(english, sendArea, Black), 10) << "Send on the button";
    EXPECT_EQ(english.pixel(59, 77) & 0xFFFFFF, PictureColour(4055) & 0xFFFFFF);
    EXPECT_GT(CountPixels(english, title, [&](const QColor& c) { return Near(c, nameColour); }), 5);
    EXPECT_GT(CountPixels(english, sentence, [](const QColor& c) { return Near(c, qRgb(0x44, 0x57, 0x85), 40); }), 20);

    SpeakGerman();
    wnd->SendMessage(WM_CHAT_SHOW_FB_BALLOON);
    ASSERT_NE(wnd->GetBalloon(), nullptr);
    const QImage german = wnd->GetBalloon()->grab().toImage();
    EXPECT_EQ(german.pixel(59, 77) & 0xFFFFFF, Rgb(CFBChatBalloon::kBody) & 0xFFFFFF) << "no button picture";
    EXPECT_EQ(CountPixels(german, sendArea, Black), 0);
    EXPECT_GT(CountPixels(german, sentence, [](const QColor& c) { return Near(c, qRgb(0x44, 0x57, 0x85), 40); }),
              CountPixels(english, sentence, [](const QColor& c) { return Near(c, qRgb(0x44, 0x57, 0x85), 40); }))
        << "the longer German sentence with its word Senden";
    EXPECT_GT(CountPixels(german, title, [&](const QColor& c) { return Near(c, nameColour); }), 5);

    // A long name: the title is cut with an ellipsis before the box's right edge.
    CChatWnd* longName = OpenGreeting(std::u16string(60, u'W'));
    ASSERT_NE(longName->GetBalloon(), nullptr);
    const QImage cut = longName->GetBalloon()->grab().toImage();
    const auto ink = [](const QColor& c) { return !Near(c, Rgb(CFBChatBalloon::kHeader), 8); };
    EXPECT_GT(CountPixels(cut, QRect(470, 16, 28, 25), ink), 5) << "the title runs up to its end";
    EXPECT_EQ(CountPixels(cut, QRect(498, 16, 7, 25), ink), 0) << "and stops inside 475 pixels";
}

// "Don't show again" turns the balloons off when it is checked as the balloon closes, by its close
// button, Escape or WM_CLOSE; closed unchecked it leaves them on. The balloon goes with its window.
TEST_F(ChatBalloonTest, DontShowAgainTurnsTheBalloonsOffOnlyWhenChecked)
{
    const struct {
        bool check;
        int how; // 0 close button, 1 Escape, 2 WM_CLOSE
        int32_t notifyAfter;
    } rows[] = {{false, 0, 1}, {false, 1, 1}, {true, 0, 0}, {true, 1, 0}, {true, 2, 0}};
    CGlobalParams* params = CGlobalParams::GetInstance();
    for (const auto& row : rows) {
        params->m_Facebook.m_bChatNotify = 1;
        CChatWnd* wnd = OpenGreeting(u"Fay");
        QPointer<CFBChatBalloon> balloon(wnd->GetBalloon());
        ASSERT_TRUE(balloon);
        if (row.check) {
            QTest::mouseClick(&balloon->DontShowBox(), Qt::LeftButton, {}, QPoint(5, 5));
            EXPECT_TRUE(balloon->DontShowBox().IsChecked());
        }
        EXPECT_EQ(params->m_Facebook.m_bChatNotify, 1) << "checking alone changes nothing";
        if (row.how == 0)
            QTest::mouseClick(&balloon->CloseButton(), Qt::LeftButton, {}, QPoint(5, 5));
        else if (row.how == 1)
            QTest::keyClick(balloon.data(), Qt::Key_Escape);
        else
            balloon->SendMessage(WM_CLOSE);
        EXPECT_TRUE(balloon->IsDestroyed()) << row.how;
        EXPECT_EQ(params->m_Facebook.m_bChatNotify, row.notifyAfter) << row.check << " " << row.how;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(balloon) << "the balloon deleted itself";
        EXPECT_EQ(wnd->GetBalloon(), nullptr);
        EXPECT_FALSE(wnd->IsDestroyed());
    }
    // While the balloons are off, a greeted contact brings none.
    params->m_Facebook.m_bChatNotify = 0;
    CChatWnd* quiet = OpenGreeting(u"Fay");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(quiet->GetBalloon(), nullptr);
    EXPECT_TRUE(quiet->m_bFacebookGreeted);
}

// One balloon at a time: a new request closes the one on show. Closing the chat closes its balloon
// first; each object is deleted once (the sanitizer sees to that).
TEST_F(ChatBalloonTest, ANewBalloonReplacesTheOldAndTheChatClosesItsBalloon)
{
    CChatWnd* wnd = OpenGreeting(u"Fay");
    QPointer<CFBChatBalloon> first(wnd->GetBalloon());
    ASSERT_TRUE(first);
    wnd->SendMessage(WM_CHAT_SHOW_FB_BALLOON);
    QPointer<CFBChatBalloon> second(wnd->GetBalloon());
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first.isNull() || first->IsDestroyed());
    EXPECT_TRUE(second->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);

    QPointer<CChatWnd> chat(wnd);
    wnd->SendMessage(WM_CLOSE);
    EXPECT_TRUE(second.isNull() || second->IsDestroyed());
    EXPECT_EQ(CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
    EXPECT_FALSE(chat);
}

namespace {

// The main window's part of the chat history: it hands each line to the chat-history store.
struct HistoryStoreAnswers : CObserver {
    explicit HistoryStoreAnswers(CChatHistoryMgr& m) : mgr(m) {}
    ~HistoryStoreAnswers() override { DetachAll(); }
    void OnNotify(CEvtBase* e) override
    {
        if (auto* q = dynamic_cast<CEvChat_IsHistoryAvailable*>(e)) {
            q->m_Result = available;
        } else if (auto* h = dynamic_cast<CEvChat_AddHistory*>(e)) {
            EXPECT_TRUE(mgr.AddChatInfo(h->m_Sender, h->m_Text, h->m_Time, h->m_Participants));
        }
        CObserver::OnNotify(e);
    }
    CChatHistoryMgr& mgr;
    LONG available = 1;
};

} // namespace

// Own and received lines reach the chat-history store with their sender, time and the first eleven
// participants, the received one with the own user in the sender's place; notices, typing notices and
// lines while saving is off or no history is open are not stored. sqlite3 reads the rows back.
TEST_F(ChatMembershipTest, LinesAreStoredWithTheirElevenParticipants)
{
    // The store's clock runs slow, so that the close's wait for the writes to finish is the tests' bound
    // and not the program's shorter one: its thread runs at the lowest priority, and on a busy machine
    // the writes take their time.
    CChatHistoryMgr mgr(CChatHistoryMgr::Options{.tickMs = [] {
        return static_cast<DWORD>(GetTickCount64() * kChatHistoryCloseWaitMs / testsupport::kWaitLimitMs);
    }, .fileTimeNow = {}, .store = {}});
    const std::string file = home.Path() + "/ChatHistory.db";
    ASSERT_TRUE(mgr.InitDB(win::Utf8ToUtf16(file)));
    HistoryStoreAnswers store(mgr);
    GetSignedInUser()->SetJid(u"me@velmo.test");
    CChatWnd* wnd = OpenMembers();
    wnd->Attach(&store);
    CObjPtr<CGUIUsers> twelve(new CGUIUsers);
    std::vector<CObjPtr<CGUIUser>> users;
    for (int i = 1; i <= 12; ++i) {
        const std::u16string jid = u"u" + win::Utf8ToUtf16(std::to_string(i)) + u"@velmo.test";
        users.push_back(Contact(jid.c_str(), PRESENCE_ONLINE));
        twelve->SetAt(users.back()->GetUserName(), users.back());
    }
    wnd->InviteUsers(twelve.Get(), FALSE, FALSE);
    ASSERT_EQ(wnd->m_pUsers->GetCount(), 12u);

    const ULONGLONG before = win::UtcNowFileTime();
    EXPECT_TRUE(wnd->SendInputText(u"", TRUE));
    EXPECT_TRUE(wnd->SendInputText(u"to all twelve", FALSE));
    const ULONGLONG after = win::UtcNowFileTime();
    // A line written at 2020-01-01 12:00 UTC, delivered with its local time.
    const ULONGLONG written = 132223536000000000ull;
    ULONGLONG local = 0;
    ASSERT_TRUE(win::UtcFileTimeToLocal(written, local));
    wnd->SendChatMessage(u"from u3", FALSE, users[2].Get(), FALSE, FALSE, local, FALSE, u"pc");
    wnd->AddUsers(true, u"Someone", false); // a notice
    store.available = 0;
    wnd->SendInputText(u"no history open", FALSE);
    store.available = 1;
    CSettingsReg::CGeneral general;
    general.Reset();
    general.SaveChatHistory = 0;
    ASSERT_TRUE(general.Save());
    wnd->SendInputText(u"saving is off", FALSE);
    EXPECT_NE(wnd->GetHistoryView().GetWindowText().find(u"saving is off"), std::u16string::npos) << "still shown";
    ASSERT_TRUE(mgr.CloseDB());

    std::string slotColumns;
    for (int i = 1; i <= 11; ++i)
        slotColumns += std::string(i > 1 ? " || ',' || " : "") + "coalesce((SELECT velmo_id FROM chatUsers WHERE user_id = to" +
                 std::to_string(i) + "_id), '')";
    const testsupport::SqliteShellResult rows = testsupport::RunSqliteShell(
        file, "SELECT (SELECT velmo_id FROM chatUsers WHERE user_id = from_id), msg_text, datecreated, " + slotColumns +
                  " FROM d_1 ORDER BY msg_id;");
    ASSERT_EQ(rows.status, 0) << rows.output;
    std::vector<std::string> lines;
    std::istringstream in(rows.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << rows.output;
    const std::string own = "me|to all twelve|";
    ASSERT_EQ(lines[0].rfind(own, 0), 0u) << lines[0];
    const size_t bar = lines[0].find('|', own.size());
    const ULONGLONG stored = std::stoull(lines[0].substr(own.size(), bar - own.size()));
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
    EXPECT_EQ(lines[0].substr(bar + 1), "u1,u2,u3,u4,u5,u6,u7,u8,u9,u10,u11") << "the twelfth is left out";
    EXPECT_EQ(lines[1], "u3|from u3|" + std::to_string(written) + "|u1,u2,me,u4,u5,u6,u7,u8,u9,u10,u11");
    GetSignedInUser()->SetJid(u"");
    ComPtr<SYSUtils::IThreadCtx> ctx;
    SYSUtils::GetThreadCtx(&ctx);
    ctx->ReleaseThread();
}

// Closing the picker sets the Invite box by the participants' reach; a button press in the tree
// refreshes the toolbar from the main window's answers.
TEST_F(ChatMembershipTest, ThePickerClosingAndATreePressUpdateTheInviteBoxAndToolbar)
{
    struct OnlineAnswer : CObserver {
        LONG allOnline = 1;
        int asked = 0;
        ~OnlineAnswer() override { DetachAll(); }
        void OnNotify(CEvtBase* e) override
        {
            if (auto* q = dynamic_cast<CEvChat_CheckAllUsersOnline*>(e)) {
                q->m_Result = allOnline;
                ++asked;
            }
            CObserver::OnNotify(e);
        }
    } online;
    CChatWnd* wnd = OpenMembers();
    wnd->Attach(&online);
    CObjPtr<CGUIUser> a = Contact(u"a@velmo.test", PRESENCE_ONLINE);
    Invite(*wnd, {u"a@velmo.test"});
    CChatController& bar = wnd->GetToolbar();

    const struct {
        LONG allOnline;
        bool call;
    } presses[] = {{0, false}, {1, true}};
    for (const auto& press : presses) {
        online.allOnline = press.allOnline;
        online.asked = 0;
        wnd->SendMessage(WM_GROUPTREE_RBUTTONDOWN);
        EXPECT_EQ(online.asked, 1);
        EXPECT_EQ(bar.CallButton().isEnabled(), press.call);
    }

    // The picker closes while the participant is reachable: Invite comes back.
    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_NE(wnd->GetPicker(), nullptr);
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 6);
    wnd->GetPicker()->PostMessage(WM_CLOSE);
    ASSERT_TRUE(qtLoop.RunUntil([&] { return wnd->GetPicker() == nullptr; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 0);

    // It closes after the participant went offline: Invite stays off.
    wnd->SendMessage(WM_CHECKBOX_TOGGLED, 1, IDC_CHAT_INVITE);
    ASSERT_NE(wnd->GetPicker(), nullptr);
    a->m_nPresence = PRESENCE_OFFLINE;
    wnd->GetPicker()->PostMessage(WM_CLOSE);
    ASSERT_TRUE(qtLoop.RunUntil([&] { return wnd->GetPicker() == nullptr; }, testsupport::kWaitLimitMs));
    EXPECT_EQ(wnd->GetInviteBox().GetState(), 6);
    EXPECT_EQ(wnd->CheckUsersOffline(), TRUE);
}

} // namespace chat_wnd_tests
