// The group call's opt-in and opt-out pages and the own video room's message on the offscreen
// platform: which page each request opens over which window, the command kept while signed out and
// left by the replay for the pre-call reply, and what the own room's message counts and opens.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "guidlgs/PreRollDlg.h"
#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "testing/ScriptedHosts.h"
#include "testing/XmlReply.h"
#include "vcall/CallEvents.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallCommandHandler.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmo_dlg_opt_in_out_test {

namespace {

// A call window whose window is made (live) or not yet.
struct PageCallWindow : CModuleCallWindow {
    win::ui::Window* Window() override { return made ? &window : nullptr; }
    void SetUsers(CGUIUsers*) override {}
    void SetSecondUsers(CGUIUsers*) override {}
    void SetRoom(CConnectToRoom*) override {}
    bool HasWindow() override { return true; }
    bool Create() override { return true; }
    void AddAlert(int, bool) override {}
    void ForwardDialerCountry(int) override {}
    win::ui::Window window;
    bool made = true;
};

struct StatisticsRecord : IStatisticsTarget {
    StatisticsRecord() { SetStatisticsTarget(GetCurrentThreadId(), this); }
    ~StatisticsRecord() { SetStatisticsTarget(0, nullptr); }
    void Set(DWORD id, DWORD value) override { values.emplace_back(id, value); }
    void SetText(DWORD, const std::u16string&) override {}
    std::vector<std::pair<DWORD, DWORD>> values;
};

// The idle state of the call manager, keeping the rooms it is asked to join (room id and origin).
class RoomJoins : public BaseHandler {
public:
    RoomJoins(CVideoCallMgr* mgr, VCallCommandHandler* commands) : BaseHandler(mgr, commands, u"Joins") {}
    bool Handle(int code, CAObject* event) override
    {
        if (auto* r = dynamic_cast<CConnectToRoom*>(event); r && code == vcConnectToRoom)
            joins.push_back(r->m_RoomId + u"|" + std::u16string(1, char16_t(u'0' + r->m_Value)));
        return true;
    }
    std::vector<std::u16string> joins;
};

// One page asked for: its address and the window it goes over.
struct Page {
    std::u16string address;
    win::ui::Window* parent;
    bool operator==(const Page&) const = default;
};
void PrintTo(const Page& p, std::ostream* os)
{
    *os << "{\"" << std::string(p.address.begin(), p.address.end()) << "\", " << p.parent << "}";
}

class OptInOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitContactModel();
        GetSignedInUser()->SetJid(u"alice@velmo.test");
        SetDialogHost(&boxes);
        saved = CurrentModuleFactories();
        // The pages are what the tests look at: none is made, so none runs modally.
        CurrentModuleFactories().makePreRoll = [this](win::ui::Window* parent, const std::u16string& address) {
            pages.push_back({address, parent});
            return std::unique_ptr<CPreRollDlg>();
        };
        ASSERT_TRUE(host.Create());
        dlg = host.MainDlg();
        dlg->m_bSignedIn = TRUE;
        PreCallLinks& links = CGlobalParams::GetInstance()->m_PreCall;
        links.m_sGet12Way = u"https://www.velmo.test/get12";
        links.m_sCancel12Way = u"https://www.velmo.test/cancel12";
    }
    void TearDown() override
    {
        if (dlg)
            dlg->Modules().callWindow.reset();
        CGlobalParams::GetInstance()->m_PreCall = PreCallLinks{};
        CGlobalParams::GetInstance()->m_bParlorEnabled = 1;
        CurrentModuleFactories() = saved;
        SetDialogHost(nullptr);
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
    }
    std::map<int, std::u16string> Kept() const
    {
        return {dlg->PendingCommands().begin(), dlg->PendingCommands().end()};
    }
    // A call window up for the call, its window made or not.
    PageCallWindow& CallWindowUp(bool made)
    {
        auto call = std::make_unique<PageCallWindow>();
        PageCallWindow& ref = *call;
        ref.made = made;
        dlg->Modules().callWindow = std::move(call);
        return ref;
    }

    apptest::UserFolders folders{"voptio"};
    velmo_test::ScriptedDialogHost boxes;
    ModuleFactories saved;
    CMainDlgHost host{nullptr, nullptr};
    CVelmoDlg* dlg = nullptr;
    std::vector<Page> pages;
};

} // namespace

// Signed in, VIDEOOPTINOUT "1" opens the opt-in page with the own user name over the main window and
// any other text the opt-out page; the command comes through the host as the command window sends it.
// Without the page's address nothing opens.
TEST_F(OptInOutTest, TheCommandOpensTheOptInOrTheOptOutPageOverTheMainWindow)
{
    const struct {
        const char16_t* text;
        const char16_t* address;
    } cases[] = {
        {u"1", u"https://www.velmo.test/get12?UserId=alice"},
        {u"0", u"https://www.velmo.test/cancel12?UserId=alice"},
        {u"yes", u"https://www.velmo.test/cancel12?UserId=alice"},
        {u"", u"https://www.velmo.test/cancel12?UserId=alice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        pages.clear();
        static_cast<IMainDlgHost&>(host).OnCommandVideoOptInOut(c.text);
        EXPECT_EQ(pages, (std::vector<Page>{{c.address, dlg}}));
    }
    EXPECT_TRUE(Kept().empty());

    pages.clear();
    CGlobalParams::GetInstance()->m_PreCall.m_sGet12Way.clear();
    dlg->OnCommandVideoOptInOut(u"1");
    EXPECT_TRUE(pages.empty()) << "the service gave no opt-in page";
}

// Signed out the command is kept under its key, a later one replacing it; the replay after the sign-in
// leaves it, and the pre-call reply's run takes it out and opens its page. A reply that comes while
// signed out leaves it for the sign-in.
TEST_F(OptInOutTest, AKeptCommandWaitsForThePreCallReply)
{
    dlg->m_bSignedIn = FALSE;
    dlg->OnCommandVideoOptInOut(u"1");
    dlg->OnCommandVideoOptInOut(u"0");
    EXPECT_EQ(Kept(), (std::map<int, std::u16string>{{CVelmoDlg::kPendingVideoOptInOut, u"0"}}));
    dlg->RunDeferredVideoOptInOut();
    EXPECT_EQ(Kept().size(), 1u) << "still signed out";
    EXPECT_TRUE(pages.empty());

    dlg->m_bSignedIn = TRUE;
    dlg->OnRunPendingCommands(0, 0);
    EXPECT_EQ(Kept(), (std::map<int, std::u16string>{{CVelmoDlg::kPendingVideoOptInOut, u"0"}}));
    EXPECT_TRUE(pages.empty());

    // A reply without its "precall" element runs nothing.
    dlg->m_soapPreRollInfo.OnSoapRes(testsupport::ParseReply("<other><item><id>Cancel12Way</id><url>x</url></item></other>").Get());
    EXPECT_EQ(Kept().size(), 1u);
    dlg->m_soapPreRollInfo.OnSoapRes(testsupport::ParseReply(
        "<precall><item><id>Cancel12Way</id><url>https://p.test/out</url></item></precall>").Get());
    EXPECT_TRUE(Kept().empty());
    EXPECT_EQ(pages, (std::vector<Page>{{u"https://p.test/out?UserId=alice", dlg}}));
    dlg->RunDeferredVideoOptInOut();
    EXPECT_EQ(pages.size(), 1u) << "run once";
}

// The call window's request opens the opt-out page over the call window (0); without the pre-call
// addresses, a call window or its made window the answer is -1 and nothing opens.
TEST_F(OptInOutTest, TheCallWindowsOptOutRequestOpensThePageOverIt)
{
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgShowGroupCallOptOut, 0, 0), -1) << "no call window";
    CallWindowUp(false);
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgShowGroupCallOptOut, 0, 0), -1) << "its window is not made";
    PageCallWindow& call = CallWindowUp(true);
    CGlobalParams::GetInstance()->m_PreCall.m_sCancel12Way.clear();
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgShowGroupCallOptOut, 0, 0), -1) << "no opt-out page";
    EXPECT_TRUE(pages.empty());

    CGlobalParams::GetInstance()->m_PreCall.m_sCancel12Way = u"https://www.velmo.test/cancel12";
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgShowGroupCallOptOut, 0, 0), 0);
    EXPECT_EQ(pages, (std::vector<Page>{{u"https://www.velmo.test/cancel12?UserId=alice", &call.window}}));

    pages.clear();
    CGlobalParams::ReleaseInstance();
    EXPECT_EQ(CGlobalParams::PeekInstance(), nullptr);
    EXPECT_EQ(dlg->SendMessage(kMainDlgMsgShowGroupCallOptOut, 0, 0), -1) << "no pre-call addresses";
    EXPECT_TRUE(pages.empty());
}

// The own room's message counts its statistic (220 or 223 only) while no call runs and the call
// manager is in no room, whatever it then opens. With the rooms switch off it enters the first room of
// the room list (origin 1); with it on the pane's own-room button takes the request instead.
TEST_F(OptInOutTest, TheOwnRoomMessageCountsItsStatisticAndEntersTheRoom)
{
    auto rooms = std::make_shared<RoomJoins>(&dlg->CallMgr(), &dlg->CallMgr().GetCommandHandler());
    dlg->CallMgr().GetCommandHandler().ReplaceHandler(kIdleCall, rooms);
    dlg->m_rooms = {{u"own-1", u"My room"}, {u"r-2", u"Lobby"}};
    CGlobalParams::GetInstance()->m_bParlorEnabled = 0;
    dlg->SendMessage(kMainDlgMsgOpenOwnParlor, 7, 0);
    EXPECT_EQ(rooms->joins, std::vector<std::u16string>{u"own-1|1"});
    CGlobalParams::GetInstance()->m_bParlorEnabled = 1;
    dlg->SendMessage(kMainDlgMsgOpenOwnParlor, 7, 0);
    EXPECT_EQ(rooms->joins.size(), 1u) << "the pane's button, not the list";

    const struct {
        WPARAM statistic;
        bool inRoom;
        std::vector<std::pair<DWORD, DWORD>> counted;
    } cases[] = {
        {220, false, {{220, 0}}},
        {223, false, {{223, 0}}},
        {221, false, {}},
        {223, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statistic);
        StatisticsRecord statistics;
        dlg->CallMgr().m_bRoomCall = c.inRoom ? 1 : 0;
        EXPECT_EQ(dlg->SendMessage(kMainDlgMsgOpenOwnParlor, c.statistic, 0), 0);
        EXPECT_EQ(statistics.values, c.counted);
    }
    dlg->CallMgr().m_bRoomCall = 0;
}

} // namespace velmo_dlg_opt_in_out_test
