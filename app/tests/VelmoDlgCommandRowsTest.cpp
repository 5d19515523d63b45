// The main window's command table row by row: a command id sent to the window reaches its handler,
// seen through the module windows it asks for, the messages it hands the window, the menu button it
// presses, the page the browser is handed and what it leaves alone (signed out, hidden, no target users).
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "app/tests/RecordingModuleWindows.h"

#include "guiutils/MenuBtn.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/Messages.h"
#include "services/MainDlg.h"
#include "testing/EnvGuard.h"
#include "testing/OpenerPipe.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmo_dlg_command_rows_test {

namespace {

using namespace win::ui;

using Request = apptest::ModuleRequest;

class CommandRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        GetSignedInUser()->m_nPresence = PRESENCE_ONLINE;
        saved = CurrentModuleFactories();
        // No module window is made: the requests are what the rows are judged by.
        CurrentModuleFactories() = ModuleFactories{};
        CurrentModuleFactories().watchModuleRequest = apptest::RecordModuleRequests(requests);
        ASSERT_TRUE(dlg.CreateModeless());
    }
    void TearDown() override
    {
        dlg.m_bSignedIn = FALSE;
        dlg.DestroyWindow();
        QApplication::processEvents();
        CurrentModuleFactories() = saved;
        CGlobalParams::GetInstance()->m_bPartnerDispatcher = 0;
        CGlobalParams::GetInstance()->m_sSupportUrl.clear();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    LRESULT Command(UINT id) { return dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // The requests one command makes.
    std::vector<Request> RequestsOf(UINT id)
    {
        requests.clear();
        Command(id);
        return requests;
    }
    // A contact of the signed-in user's with its presence.
    static CObjPtr<CGUIUser> Contact(const char16_t* jid, int presence = PRESENCE_ONLINE)
    {
        int created = 0;
        CObjPtr<CGUIUser> u = GetOrCreateUser(jid, created, true);
        u->SetSubscriptionFlags(3);
        u->m_nPresence = presence;
        return u;
    }
    // Stores the users as the command's target users, as a history window does (its source 10).
    void Target(std::vector<CObjPtr<CGUIUser>> users)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (const CObjPtr<CGUIUser>& u : users)
            list->SetAt(u->GetUserName(), u.Get());
        dlg.SetTargetUsers(10, list.Get());
    }

    apptest::UserFolders folders{"vrows"};
    ModuleFactories saved;
    CVelmoDlg dlg{nullptr, nullptr};
    std::vector<Request> requests;
};

// The rows that open one module window for no users, signed in and signed out.
TEST_F(CommandRowsTest, OneCallRowsOpenTheirModuleWindows)
{
    const struct {
        UINT command;
        int module;
        DWORD object, extra;
        bool needsSignIn;
    } rows[] = {
        {161, MODULE_EDIT_MY_CARD, 0, 0, false},
        {234, MODULE_CHANGE_PASSWORD, 0, 0, false},
        {247, MODULE_DISPLAY_PICTURE, 0, 0, false},
        {2248, MODULE_HISTORY_VIDEO_MESSAGES, 0, 0, false},
        {2249, MODULE_HISTORY_CALLS, 0, 0, false},
        {2250, MODULE_HISTORY_FILES, 0, 0, false},
        {2251, MODULE_PHONE_BOOK, 0, 0, false},
        {2252, MODULE_HISTORY_RECORDINGS, 0, 0, false},
        {2440, MODULE_CHAT_HISTORY, 0, 0, false},
        {164, MODULE_SETTINGS, 0, 0, false},
        {172, MODULE_ADD_FRIENDS, 5, 5, true},
        {173, MODULE_ADD_FRIENDS, 1, 0, false},
        {177, MODULE_SETTINGS, 6, 0, false},
        {178, MODULE_GROUPS, 0, 0, false},
        {2360, MODULE_ADD_PHONE_NUMBER, 0, 0, false},
        {215, MODULE_UPDATE_VERSION, 1, 0, false},
        {194, MODULE_ABOUT, 0, 0, false},
    };
    for (const BOOL signedIn : {TRUE, FALSE}) {
        dlg.m_bSignedIn = signedIn;
        for (const auto& row : rows) {
            const std::vector<Request> expected = signedIn || !row.needsSignIn
                                                      ? std::vector<Request>{{row.module, u"", row.object, row.extra}}
                                                      : std::vector<Request>{};
            EXPECT_EQ(RequestsOf(row.command), expected) << row.command << (signedIn ? " signed in" : " signed out");
        }
    }
}

// The contact rows act on the stored target users; without any (or with a null first one) they do
// nothing and show nothing.
TEST_F(CommandRowsTest, ContactRowsOpenTheirModulesForTheTargetUsers)
{
    dlg.m_bSignedIn = TRUE;
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test"), carol = Contact(u"carol@velmo.test");
    const std::u16string both = bob->GetUserName() + u"," + carol->GetUserName();
    // No contact tree was stored: the command's tree is the main one.
    const struct {
        UINT command;
        int module;
        DWORD object;
    } rows[] = {
        {2150, MODULE_SEND_CONTACT_LIST, 1}, {205, MODULE_CONTACT_CARD, 1}, {2338, MODULE_CHAT_HISTORY, 1},
        {207, MODULE_RENAME_CONTACT, 0},     {125, MODULE_SELECT_FILES, 0},
    };
    for (const auto& row : rows) {
        Target({bob, carol});
        EXPECT_EQ(RequestsOf(row.command), (std::vector<Request>{{row.module, both, row.object, 0}})) << row.command;
        Target({});
        EXPECT_EQ(RequestsOf(row.command), std::vector<Request>{}) << row.command << " without target users";
        dlg.SetTargetUsers(10, nullptr);
        EXPECT_EQ(RequestsOf(row.command), std::vector<Request>{}) << row.command << " without a list";
    }

    // Files go to no one while a target user's presence is unknown, nor while signed out.
    const CObjPtr<CGUIUser> unknown = Contact(u"dave@velmo.test", 5);
    Target({bob, unknown});
    EXPECT_EQ(RequestsOf(125), std::vector<Request>{});
    dlg.m_bSignedIn = FALSE;
    Target({bob});
    EXPECT_EQ(RequestsOf(125), std::vector<Request>{});
}

// The rows with no effect answer and ask for nothing.
TEST_F(CommandRowsTest, RowsWithoutEffectChangeNothing)
{
    dlg.m_bSignedIn = TRUE;
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    Target({bob});
    for (const UINT id : {2359u, 2314u}) {
        EXPECT_EQ(RequestsOf(id), std::vector<Request>{}) << id;
        EXPECT_EQ(dlg.GetTargetUsers()->GetCount(), 1) << id << " keeps the target users";
    }
}

// The messages that the rows post or send to the main window, kept (and not handled): the message and
// either the names of the users it carries or its wParam.
struct Posted {
    UINT message;
    std::u16string users;
    WPARAM value;
    bool operator==(const Posted&) const = default;
};
void PrintTo(const Posted& p, std::ostream* os)
{
    *os << "{0x" << std::hex << p.message << std::dec << ", \"" << std::string(p.users.begin(), p.users.end())
        << "\", " << p.value << "}";
}
std::vector<Posted> g_posted;

LRESULT PostRecorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kMainDlgMsgSendCallMeLink:
    case CVelmoDlg::kMsgSendEmailInvitation: {
        // The message's own reference to its list is given back here.
        auto* users = reinterpret_cast<CGUIUsers*>(wParam);
        std::u16string names;
        for (size_t i = 0; i < users->GetCount(); ++i)
            names += (names.empty() ? u"" : u",") + users->GetAt(i)->GetUserName();
        users->ReleaseObj();
        g_posted.push_back({message, names, 0});
        return 0;
    }
    case kMainDlgMsgOpenOwnParlor:
    case kMainDlgMsgOpenNewestVMsg: g_posted.push_back({message, u"", wParam}); return 0;
    default: return CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
    }
}

TEST_F(CommandRowsTest, MessageRowsHandTheirMessagesToTheWindow)
{
    dlg.m_bSignedIn = TRUE;
    const CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    dlg.SetSubclassProc(&PostRecorder);
    const auto posted = [this](UINT id) {
        g_posted.clear();
        Command(id);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return g_posted;
    };
    const struct {
        UINT command;
        bool targetUsers;
        std::vector<Posted> expected;
    } rows[] = {
        {2322, true, {{kMainDlgMsgSendCallMeLink, bob->GetUserName(), 0}}},
        {852, true, {{CVelmoDlg::kMsgSendEmailInvitation, bob->GetUserName(), 0}}},
        {2323, true, {{CVelmoDlg::kMsgSendEmailInvitation, bob->GetUserName(), 0}}},
        {2322, false, {}},
        {852, false, {}},
        {2323, false, {}},
        {2110, false, {{kMainDlgMsgOpenOwnParlor, u"", 223}}},
        {2111, false, {{kMainDlgMsgOpenNewestVMsg, u"", 0}}},
    };
    for (const auto& row : rows) {
        Target(row.targetUsers ? std::vector<CObjPtr<CGUIUser>>{bob} : std::vector<CObjPtr<CGUIUser>>{});
        EXPECT_EQ(posted(row.command), row.expected) << row.command << (row.targetUsers ? "" : " without users");
    }
    dlg.SetSubclassProc(nullptr);
}

// The menu buttons pressed by commands 116-119, seen by their windows.
std::vector<HWND> g_pressed;

LRESULT PressRecorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONUP) {
        g_pressed.push_back(hwnd);
        return 0; // no menu opens
    }
    return CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

TEST_F(CommandRowsTest, MenuButtonCommandsPressTheirButtonOnlyWhileAllowed)
{
    CMenuBtn* buttons[] = {&dlg.ProductBtn(), &dlg.ContactsBtn(), &dlg.ActionsBtn(), &dlg.HelpBtn()};
    for (CMenuBtn* b : buttons) {
        ASSERT_TRUE(b->GetSafeHwnd());
        b->SetSubclassProc(&PressRecorder);
    }
    const HWND product = buttons[0]->GetSafeHwnd(), contacts = buttons[1]->GetSafeHwnd(),
               actions = buttons[2]->GetSafeHwnd(), help = buttons[3]->GetSafeHwnd();
    const struct {
        bool visible;
        BOOL signedIn;
        std::vector<HWND> pressed; // by 116, 117, 118, 119 in turn
    } cases[] = {
        {true, TRUE, {product, contacts, actions, help}},
        {true, FALSE, {product, help}}, // Alt+C and Alt+A need the sign-in
        {false, TRUE, {}},              // nothing is pressed while the window is hidden
    };
    for (const auto& c : cases) {
        c.visible ? dlg.show() : dlg.hide();
        QApplication::processEvents();
        dlg.m_bSignedIn = c.signedIn;
        g_pressed.clear();
        for (const UINT id : {116u, 117u, 118u, 119u})
            Command(id);
        EXPECT_EQ(g_pressed, c.pressed) << c.visible << c.signedIn;
    }
    for (CMenuBtn* b : buttons)
        b->SetSubclassProc(nullptr);
}

// The pages of the help menu and of the password row go to a stand-in browser (an "xdg-open" first on
// PATH) that writes its arguments into a pipe.
class CommandPagesTest : public CommandRowsTest {
protected:
    void SetUp() override
    {
        CommandRowsTest::SetUp();
        std::filesystem::create_directories(root / "bin");
        opened = std::make_unique<testsupport::OpenerPipe>((root / "opened").string());
        opened->WriteOpener((root / "bin").string());
        env.Set("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
    }
    void TearDown() override
    {
        opened.reset();
        std::filesystem::remove_all(root);
        CommandRowsTest::TearDown();
    }
    // The address the browser was handed for a command.
    std::string PageOf(UINT id)
    {
        Command(id);
        return opened->Next();
    }

    std::filesystem::path root = folders.root / "browser";
    std::unique_ptr<testsupport::OpenerPipe> opened;
    testsupport::EnvGuard env;
};

TEST_F(CommandPagesTest, HelpRowsOpenTheirPartnerLinksAndTheSupportPageFollowsTheSignIn)
{
    const auto isLink = [](const std::string& page, int link) {
        return page.rfind("http", 0) == 0 && page.find("&link=" + std::to_string(link) + "\n") != std::string::npos;
    };
    EXPECT_PRED2(isLink, PageOf(193), 1);
    EXPECT_PRED2(isLink, PageOf(814), 2);

    CGlobalParams::GetInstance()->m_sSupportUrl = u"https://support.velmo.test/center";
    dlg.m_bSignedIn = FALSE;
    EXPECT_PRED2(isLink, PageOf(256), 5);
    dlg.m_bSignedIn = TRUE;
    EXPECT_EQ(PageOf(256), "https://support.velmo.test/center\n");

    // A partner who runs its own accounts changes the password on its own page.
    CGlobalParams::GetInstance()->m_bPartnerDispatcher = 1;
    requests.clear();
    EXPECT_PRED2(isLink, PageOf(234), 6);
    EXPECT_TRUE(requests.empty());
}

} // namespace

} // namespace velmo_dlg_command_rows_test
