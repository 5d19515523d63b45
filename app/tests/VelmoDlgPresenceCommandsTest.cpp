// The main window's presence commands, the double-click on a contact, the closing of incoming-call and
// room pop-ups and the small contact actions: which pop-ups each closing walk reaches and what it sends
// them, the Invisible question and what its answer closes, the double-click's pseudo contacts and
// offline social-network contacts, the re-sent contact request with its one box, and the refusals of
// chats and video messages for contacts with unknown presence.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/MenuTestEnv.h"
#include "guidlgs/ChatWnd.h"
#include "guidlgs/VMsgWnd.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/QtLoop.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"
#include "services/MainDlgEvents.h"
#include "testing/ScriptedHosts.h"
#include "vcall/CallHosts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <string>
#include <vector>

namespace velmo_dlg_presence_commands_test {

namespace {

// A window that records the pop-up updates it is sent and goes on WM_CLOSE.
class PopupWindow : public win::ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_UPDATE_CALL_POPUP)
            updates.push_back(*reinterpret_cast<const std::u16string*>(wParam) + u" " +
                              win::Utf8ToUtf16(std::to_string(lParam)));
        if (message == WM_CLOSE)
            ++closes;
        return win::ui::Window::WindowProc(message, wParam, lParam);
    }
    std::vector<std::u16string> updates;
    int closes = 0;
};

struct Popup : CModulePopup {
    win::ui::Window* Window() override { return &window; }
    int Slot() const override { return 0; }
    bool IsHovered() const override { return false; }
    void Start(int, const std::u16string&, const std::u16string&, DWORD, bool) override { window.show(); }
    PopupWindow window;
};

struct Notification : CModuleCallNotification {
    win::ui::Window* Window() override { return &window; }
    int Kind() const override { return kind; }
    void SetLinkEnabled(bool) override {}
    void SetKind(int k, const std::u16string&) override { kind = k; }
    bool Create(win::ui::Window*) override { return true; }
    PopupWindow window;
    int kind = -1;
};

// The main XMPP context, recording the subscription requests.
class RequestsCtx : public RecordingVelmoCtx {
public:
    void RequestSubscribtion(CGUIUser* contact, const std::u16string& text, bool list) override
    {
        requests.push_back(contact->GetUserName() + u"|" + text + (list ? u"|1" : u"|0"));
    }
    std::vector<std::u16string> requests;
};

// A dialog host whose boxes run `during` while they are shown.
class BoxHost : public velmo_test::ScriptedDialogHost {
public:
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        const int answer = ScriptedDialogHost::RunMessageBox(box);
        if (during) {
            auto run = std::move(during);
            during = nullptr;
            run();
        }
        return answer;
    }
    std::function<void()> during;
};

class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::ui::SetProcessGuiLoop(&qt);
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        GetSignedInUser()->m_nPresence = 2;
        saved = CurrentModuleFactories();
        ModuleFactories& f = CurrentModuleFactories();
        f.makePopup = [this](int, int, bool) {
            auto p = std::make_unique<Popup>();
            popups.push_back(p.get());
            return p;
        };
        f.makeCallNotification = [this] {
            auto n = std::make_unique<Notification>();
            notifications.push_back(n.get());
            return n;
        };
        f.makeChat = [this] {
            ++chatsMade;
            return std::unique_ptr<CChatWnd>();
        };
        f.makeVideoMessage = [this](int mode, hist::CVODMgrEntry*) {
            recorders.push_back(mode);
            return std::unique_ptr<CVMsgWnd>();
        };
        host.dlg = &dlg;
        SetMainDlgHost(&host);
        ASSERT_TRUE(dlg.CreateModeless());
    }
    void TearDown() override
    {
        dlg.DestroyWindow();
        QApplication::processEvents();
        SetMainDlgHost(nullptr);
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        win::ui::SetProcessGuiLoop(nullptr);
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid, int presence = 2)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(3);
        u->m_nPresence = presence;
        return u;
    }
    static CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> contacts)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const auto& c : contacts)
            list->SetAt(c->GetUserName(), c);
        return list;
    }
    // A pop-up of `kind` from `caller` (kept as its address for the room kinds), about `room` when
    // given.
    Popup* Open(int kind, const std::u16string& caller, const std::u16string& room = {})
    {
        if (!room.empty())
            dlg.m_pPopupObject = new ROOMPARAM(u"t1", u"t2", room, u"Room " + room);
        CObjPtr<CGUIUsers> users = List({Contact(caller.c_str())});
        dlg.ShowModule(MODULE_POP_DLG, users.Get(), u"text", nullptr, kind, caller, 0);
        dlg.m_pPopupObject = nullptr;
        return popups.back();
    }
    std::vector<std::u16string> BoxTexts() const
    {
        std::vector<std::u16string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.caption + u": " + b.text);
        return texts;
    }

    apptest::UserFolders folders{"vpres"};
    win::ui::QtLoop qt;
    ModuleFactories saved;
    BoxHost boxes;
    velmo_test::ScriptedMainDlgHost host;
    std::vector<Popup*> popups;
    std::vector<Notification*> notifications;
    int chatsMade = 0;
    std::vector<int> recorders;
    RequestsCtx ctx;
    CVelmoDlg dlg{&ctx, nullptr};
};

} // namespace

// One closing of the incoming-call pop-ups closes the first ringing pop-up and the first call
// notification only; room pop-ups stay.
TEST_F(PresenceTest, KillVideoCallPopupClosesOneOfEach)
{
    Popup* room = Open(6, u"carol@velmo.test", u"r1");
    Popup* first = Open(7, u"bob@velmo.test");
    Popup* second = Open(9, u"dave@velmo.test");
    dlg.ShowModule(MODULE_CALL_NOTIFICATION, List({Contact(u"bob@velmo.test")}).Get(), u"", nullptr, 7, u"", 0);
    dlg.ShowModule(MODULE_CALL_NOTIFICATION, List({Contact(u"dave@velmo.test")}).Get(), u"", nullptr, 8, u"", 0);
    ASSERT_EQ(notifications.size(), 2u);

    dlg.KillVideoCallPopup();
    EXPECT_EQ(room->window.closes, 0);
    EXPECT_EQ(first->window.closes, 1);
    EXPECT_EQ(second->window.closes, 0);
    EXPECT_EQ(notifications[0]->window.closes, 1);
    EXPECT_EQ(notifications[1]->window.closes, 0);
}

// The room pop-up of one caller: the first room pop-up (kinds 6, 11-14) whose caller is the same user
// closes; a ringing pop-up of that caller and the caller's later room pop-ups stay.
TEST_F(PresenceTest, KillRoomPopupOfACallerClosesItsFirstRoomPopup)
{
    Popup* ringing = Open(7, u"bob@velmo.test");
    Popup* other = Open(11, u"carol@velmo.test", u"r1");
    Popup* first = Open(11, u"bob@velmo.test", u"r1");
    Popup* later = Open(14, u"bob@velmo.test", u"r2");
    dlg.KillRoomPopup(std::u16string(u"bob@velmo.test/pc"));
    EXPECT_EQ(ringing->window.closes, 0);
    EXPECT_EQ(other->window.closes, 0);
    EXPECT_EQ(first->window.closes, 1);
    EXPECT_EQ(later->window.closes, 0);
}

// The room pop-ups of one room, by its id with case ignored: an invitation (11) and a Parlor pop-up
// (6) close, a full-room pop-up (13) hears that the room has room again, a request to enter (12) and
// room activity (14) stay as they are; another room's pop-ups are left alone. With no room, every
// request to enter hears that its caller left.
TEST_F(PresenceTest, KillRoomPopupOfARoomUpdatesAndClosesItsPopups)
{
    Popup* invitation = Open(11, u"bob@velmo.test", u"Room1");
    Popup* parlor = Open(6, u"carol@velmo.test", u"room1");
    Popup* full = Open(13, u"dave@velmo.test", u"ROOM1");
    Popup* request = Open(12, u"eve@velmo.test", u"room1");
    Popup* activity = Open(14, u"fay@velmo.test", u"room1");
    Popup* elsewhere = Open(11, u"gus@velmo.test", u"room2");

    dlg.KillRoomPopup(CVelmoDlg::PopupRoom{u"room1"});
    EXPECT_EQ(invitation->window.closes, 1);
    EXPECT_EQ(parlor->window.closes, 1);
    EXPECT_EQ(full->window.closes, 0);
    EXPECT_EQ(full->window.updates, std::vector<std::u16string>{u"dave@velmo.test 12"});
    EXPECT_EQ(request->window.closes + activity->window.closes + elsewhere->window.closes, 0);
    EXPECT_TRUE(request->window.updates.empty() && activity->window.updates.empty());

    dlg.KillRoomPopup(CVelmoDlg::PopupRoom{u""});
    EXPECT_EQ(request->window.updates, std::vector<std::u16string>{u"eve@velmo.test 13"});
    EXPECT_EQ(full->window.updates.size(), 1u);
    EXPECT_EQ(elsewhere->window.closes, 0);
}

// Invisible with neither a call nor chats asks nothing; already invisible does nothing; while the
// status button is disabled nothing changes either.
TEST_F(PresenceTest, InvisibleWithoutCallOrChatsAsksNothing)
{
    dlg.ContactPane()->EnableStatusButton(false);
    dlg.OnStatusInvisible();
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 2);
    dlg.ContactPane()->EnableStatusButton(true);

    dlg.SendMessage(WM_COMMAND, 203, 0);
    EXPECT_EQ(GetSignedInUser()->m_nPresence, 3);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(dlg.ContactPane()->IsStatusButtonEnabled());
    GetSignedInUser()->m_nPresence = 3;
    dlg.OnStatusInvisible();
    EXPECT_TRUE(boxes.boxes.empty());
}

// The Online, Busy and Away commands change the presence only when it differs.
TEST_F(PresenceTest, PresenceCommandsChangeOnlyADifferentPresence)
{
    const struct {
        UINT command;
        int presence;
    } cases[] = {{198, 2}, {200, 1}, {201, 4}};
    for (const auto& c : cases) {
        GetSignedInUser()->m_nPresence = c.presence;
        GetSignedInUser()->m_nPreviousPresence = -7;
        dlg.SendMessage(WM_COMMAND, c.command, 0);
        EXPECT_EQ(GetSignedInUser()->m_nPreviousPresence, -7) << c.command << ": not set again";
        GetSignedInUser()->m_nPresence = 0;
        dlg.SendMessage(WM_COMMAND, c.command, 0);
        EXPECT_EQ(GetSignedInUser()->m_nPresence, c.presence) << c.command;
    }
}

// A second re-sent request while the confirmation is open sends the request again without a second
// box.
TEST_F(PresenceTest, ResendContactRequestShowsOneBoxAtATime)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    boxes.during = [&] { dlg.ResendContactRequest(bob.Get()); };
    dlg.ResendContactRequest(bob.Get());
    dlg.ResendContactRequest(nullptr);
    EXPECT_EQ(ctx.requests, (std::vector<std::u16string>{u"bob||0", u"bob||0"}));
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{
                              u"Invitation to communicate: A new request to communicate with this person was sent."});

    dlg.ResendContactRequest(bob.Get());
    EXPECT_EQ(boxes.boxes.size(), 2u) << "the first box has gone";
}

// Chats and video messages for the target users: refused while signed out and for a contact with
// unknown presence that is not a phone-book entry; a phone-book entry with unknown presence does not
// stop either.
TEST_F(PresenceTest, ChatAndVideoMessageRefuseUnknownPresence)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test"), unknown = Contact(u"zed@velmo.test", 5);
    CObjPtr<CGUIUser> entry = CGUIUser::Create(true, true, u"Pat", 1, u"guid-1");
    entry->m_nPresence = 5;
    const struct {
        bool signedIn;
        CObjPtr<CGUIUsers> users;
        bool opens;
    } cases[] = {
        {false, List({bob}), false},
        {true, List({bob, unknown}), false},
        {true, List({bob, entry}), true},
        {true, List({bob}), true},
    };
    for (const auto& c : cases) {
        dlg.m_bSignedIn = c.signedIn;
        dlg.SetTargetUsers(0, c.users.Get());
        chatsMade = 0;
        recorders.clear();
        dlg.StartChatWithTargetUsers(0);
        dlg.SetTargetUsers(0, c.users.Get());
        dlg.SendVideoMessageToTargetUsers();
        // The recorder's window holds the camera: given back for the next case.
        dlg.SetCameraInUseState(4, true);
        EXPECT_EQ(chatsMade, c.opens ? 1 : 0);
        EXPECT_EQ(recorders, c.opens ? std::vector<int>{0} : std::vector<int>{});
    }
    dlg.m_bSignedIn = FALSE;
}

// An incoming contact request is remembered by its user name; a mutual subscription makes an accepted
// contact.
TEST_F(PresenceTest, ContactRequestsAndAcceptedContacts)
{
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    dlg.AddFriendRequest(bob.Get());
    dlg.AddFriendRequest(nullptr);
    ASSERT_EQ(dlg.m_pendingContactRequests.size(), 1u);
    EXPECT_EQ(dlg.m_pendingContactRequests.begin()->first, bob->GetUserName());

    EXPECT_TRUE(CVelmoDlg::IsAcceptedContact(bob.Get()));
    bob->SetSubscriptionFlags(2);
    EXPECT_FALSE(CVelmoDlg::IsAcceptedContact(bob.Get()));
    EXPECT_FALSE(CVelmoDlg::IsAcceptedContact(nullptr));
}

} // namespace velmo_dlg_presence_commands_test
