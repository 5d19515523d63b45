// Telephone dialing from the main window with its call manager: the number check and its boxes and
// desktop-API errors, the dialable countries and credits destinations, North American area codes, the
// access code kept, the call that cannot take a phone yet, the question before a number joins a
// running video call, and the temporary contact of a bare number.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"

#include "model/GUIUsers.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <string>
#include <vector>

namespace velmo_dlg_dial_test {

namespace {

struct RecordedBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        shown.push_back(win::Utf16ToUtf8(box.GetCaption() + u": " + box.GetText()));
        kinds.push_back(box.GetShownKind());
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
        return answer;
    }
    std::vector<std::string> shown;
    std::vector<int> kinds;
    int answer = IDOK;
    // Runs once while the next box is open.
    std::function<void()> whileOpen;
};

struct RecordedClient : ICmdClientReplies {
    void SendReply(const std::u16string&, const std::u16string&, const std::u16string&) override {}
    void SendError(unsigned code) override { errors.push_back(code); }
    std::vector<unsigned> errors;
};

struct Statistics : IStatisticsTarget {
    void Set(DWORD id, DWORD value) override { sets.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> sets;
};

struct QuietCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return nullptr; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return false; }
    bool Create() override { return false; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
};

constexpr const char* kInvalid = "Velmo video call: The number you are trying to dial is invalid.";

class DialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeCallWindow = [] { return std::make_unique<QuietCallWindow>(); };
        CurrentModuleFactories().check3DSupport = [] { return 1; };
        SetDialogHost(&boxes);
        SetStatisticsTarget(GetCurrentThreadId(), &stats);
        NewWindow();
    }
    void TearDown() override
    {
        dlg.reset();
        QApplication::processEvents();
        SetStatisticsTarget(0, nullptr);
        SetDialogHost(nullptr);
        CurrentModuleFactories() = saved;
        GetUserDirectory().RemoveAll();
    }
    void NewWindow()
    {
        dlg.reset();
        dlg = std::make_unique<CVelmoDlg>(nullptr, nullptr);
        dlg->m_bSignedIn = TRUE;
        dlg->m_dialableCountries = {u"49", u"1", u"1246"};
    }
    CObjPtr<CGUIUser> Contact(const char16_t* jid)
    {
        int created = 0;
        CObjPtr<CGUIUser> user = GetOrCreateUser(jid, created, true);
        user->m_nPresence = 2;
        return user;
    }
    // The number the call manager was handed, empty for none.
    std::string Dialled() { return win::Utf16ToUtf8(dlg->CallMgr().m_strPhoneNumber); }
    int Dial(const char16_t* number, int callValue = 1, bool ask = true)
    {
        return dlg->DialToNumber(Contact(u"bob@velmo.test").Get(), number, callValue, 1, &client, ask);
    }

    apptest::ThreadCtxRelease release;
    apptest::UserFolders folders{"vdial"};
    ModuleFactories saved;
    RecordedBoxes boxes;
    RecordedClient client;
    Statistics stats;
    std::unique_ptr<CVelmoDlg> dlg;
};

} // namespace

// Each number from a fresh window: placed in its normalised form, or refused with its box and the
// desktop-API error.
TEST_F(DialTest, NumbersArePlacedNormalisedOrRefusedWithTheirBoxAndError)
{
    struct Case {
        const char16_t* number;
        std::u16string credits;
        std::string dialled; // empty: refused
        std::vector<unsigned> errors;
        std::vector<std::string> boxes;
    };
    const std::string country = "Velmo video call: Dialing to this country code is not supported.";
    const Case cases[] = {
        {u"+49 (30) 123-4567", u"", "+49301234567", {}, {}},
        {u"+49 30 FLOWERS", u"", "+49303569377", {}, {}},
        {u"+49 F301234", u"", "", {22}, {kInvalid}},
        {u"+49", u"", "", {22}, {kInvalid}},
        {u"+33 1 42 68 53 00", u"", "", {12}, {country}},
        {u"+33 1 42 68 53 00", u"49; 0033; 44", "+33142685300", {}, {}},
        {u"+33 1 42 68 53 00", u"49; ; 33", "", {12}, {country}},
        // North American numbers: a known area code, 10 digits; 7 are too few.
        {u"+1 (212) 555-0123", u"", "+12125550123", {}, {}},
        {u"+1 212 5550", u"", "", {22}, {kInvalid}},
        {u"+1 999 555 0123", u"", "", {22}, {kInvalid}},
        // The number typed with the access code keeps it.
        {u"+011 49 30 1234567", u"", "+01149301234567", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(win::Utf16ToUtf8(c.number));
        NewWindow();
        dlg->m_strCreditsDestinations = c.credits;
        boxes.shown.clear();
        client.errors.clear();
        EXPECT_EQ(Dial(c.number), c.dialled.empty() ? 0 : 1);
        EXPECT_EQ(Dialled(), c.dialled);
        EXPECT_EQ(client.errors, c.errors);
        EXPECT_EQ(boxes.shown, c.boxes);
        EXPECT_EQ(dlg->m_pInvalidNumberBox, nullptr);
        EXPECT_EQ(dlg->m_pAreaCodeBox, nullptr);
    }
    // The call value goes to the call manager unchanged.
    NewWindow();
    EXPECT_EQ(Dial(u"+4930123456", 35), 1);
    EXPECT_EQ(dlg->CallMgr().m_PhoneCallMode, 35u);
}

// A second invalid number while the box is open shows no second box; a second number while the call
// cannot take a phone is refused with error 6, also without a second box.
TEST_F(DialTest, ASecondRefusalWhileItsBoxIsOpenOpensNoSecondBox)
{
    int second = -1;
    boxes.whileOpen = [&] {
        EXPECT_NE(dlg->m_pInvalidNumberBox, nullptr);
        second = Dial(u"+49 x");
    };
    EXPECT_EQ(Dial(u"abc"), 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{kInvalid}));
    EXPECT_EQ(client.errors, (std::vector<unsigned>{22, 22}));
    EXPECT_EQ(dlg->m_pInvalidNumberBox, nullptr);
    EXPECT_FALSE(dlg->ShowInvalidNumberBox());
    EXPECT_EQ(boxes.shown.size(), 2u);

    // A call is being set up that takes no telephone yet.
    boxes.shown.clear();
    client.errors.clear();
    dlg->CallMgr().m_bNoCall = 0;
    boxes.whileOpen = [&] { second = Dial(u"+4930777777"); };
    EXPECT_EQ(Dial(u"+4930123456"), 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(boxes.shown,
              (std::vector<std::string>{"Velmo video call: You can only call another phone once the phone call starts."}));
    EXPECT_EQ(client.errors, (std::vector<unsigned>{6, 6}));
    EXPECT_EQ(Dialled(), "");
}

// With a video call running and asking allowed, the number joins only on Yes; without asking it joins
// at once.
TEST_F(DialTest, JoiningARunningVideoCallIsAskedFirst)
{
    CVideoCallMgr& mgr = dlg->CallMgr();
    mgr.m_bNoCall = 0;
    mgr.m_bAccepted = 1;
    mgr.m_bConnected = 1;
    dlg->SetCameraInUseState(CVelmoDlg::kCameraVideoCall, false);
    CObjPtr<CGUIUser> bob = Contact(u"bob@velmo.test");
    bob->SetDisplayName(u"Bob");
    boxes.answer = IDNO;
    EXPECT_EQ(dlg->DialToNumber(bob.Get(), u"+4930123456", 1, 1, &client, true), 0);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"Velmo video call: Would you like to call\nBob\nto join this "
                                                     "conversation?"}));
    EXPECT_EQ(boxes.kinds, (std::vector<int>{kMsgBoxYesNoKind}));
    EXPECT_EQ(Dialled(), "");
    EXPECT_EQ(dlg->m_pJoinPhoneBox, nullptr);
    boxes.answer = IDYES;
    EXPECT_EQ(dlg->DialToNumber(bob.Get(), u"+4930123456", 1, 1, &client, true), 1);
    EXPECT_EQ(Dialled(), "+4930123456");
    EXPECT_EQ(bob->m_sStatusText, u"+4930123456") << "a named contact shows the number as its status";
    EXPECT_TRUE(client.errors.empty());
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{93, 0}})) << "a phone into a running call";

    // The call window goes while the question is open: the question ends and nothing is dialled.
    NewWindow();
    dlg->SetCameraInUseState(CVelmoDlg::kCameraVideoCall, false);
    dlg->CallMgr().m_bNoCall = 0;
    dlg->CallMgr().m_bAccepted = 1;
    dlg->CallMgr().m_bConnected = 1;
    boxes.answer = IDYES;
    boxes.whileOpen = [&] {
        ASSERT_NE(dlg->m_pJoinPhoneBox, nullptr);
        dlg->OnCallWindowClosed();
        EXPECT_EQ(dlg->m_pJoinPhoneBox, nullptr);
        boxes.answer = IDCANCEL;
    };
    EXPECT_EQ(dlg->DialToNumber(bob.Get(), u"+4930123456", 1, 1, &client, true), 0);
    EXPECT_EQ(Dialled(), "");
}

// A bare number calls a temporary phone contact named by the trimmed name, the number as its number.
TEST_F(DialTest, ABareNumberCallsATemporaryPhoneContact)
{
    EXPECT_EQ(dlg->CallPhoneNumber(u"  Support Line ", u"+49 30 1234567", true), 1);
    EXPECT_EQ(Dialled(), "+49301234567");
    EXPECT_EQ(stats.sets, (std::vector<std::pair<DWORD, DWORD>>{{92, 0}})) << "a phone call of its own";
    const CObjPtr<CGUIUser> line = dlg->CallMgr().m_pPhoneUser;
    ASSERT_NE(line, nullptr);
    const std::string jid = win::Utf16ToUtf8(line->GetJid());
    EXPECT_TRUE(jid.rfind("MOBILE:", 0) == 0 || jid.rfind("mobile:", 0) == 0) << jid;
    EXPECT_TRUE(jid.ends_with("@phone")) << jid;
    EXPECT_EQ(line->GetDisplayName(), u"Support Line");
    EXPECT_EQ(line->m_sMobilePhone, u"+49 30 1234567");

    // Without a name the number is the contact's name.
    NewWindow();
    EXPECT_EQ(dlg->CallPhoneNumber(u"", u"+4930999999", false), 1);
    ASSERT_NE(dlg->CallMgr().m_pPhoneUser, nullptr);
    EXPECT_EQ(dlg->CallMgr().m_pPhoneUser->GetDisplayName(), u"+4930999999");
}

// Closing the telephone picker is the call window's, when there is one.
TEST_F(DialTest, ThePhonePickerIsClosedInTheCallWindow)
{
    struct PickerWindow : QuietCallWindow {
        explicit PickerWindow(int& closes) : m_closes(closes) {}
        void ClosePhonePicker() override { ++m_closes; }
        int& m_closes;
    };
    int closes = 0;
    dlg->ClosePhonePicker();
    dlg->Modules().callWindow = std::make_unique<PickerWindow>(closes);
    dlg->ClosePhonePicker();
    EXPECT_EQ(closes, 1);
}

} // namespace velmo_dlg_dial_test
