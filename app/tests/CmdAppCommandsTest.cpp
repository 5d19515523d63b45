// The application, window, sign-in, invitation and watch-together commands: what the main window is
// asked for from this test binary's own trusted connection, the kept texts of the commands that wait
// for a sign-in, and what a real outside program (tools/cmdapi_client.py) is answered.
#include "app/CmdWnd.h"

#include "app/tests/AppTestEnv.h"
#include "app/tests/CmdApiPeers.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/AppIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmd_app_commands_test {

namespace {

using Texts = std::vector<std::u16string>;
using Lines = std::vector<std::string>;
using Action = velmo_test::ScriptedMainDlgHost::Action;

class CmdAppCommandsTest : public apptest::CmdSessionFixture {
protected:
    void SetUp() override
    {
        CmdSessionFixture::SetUp();
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // any main window; only its presence is read
    }
    // One command of the trusted client: the lines it queued.
    Texts Command(apptest::OwnClient& own, const std::string& text, uint8_t kind = win::ipc::kKindCopyData)
    {
        queued.clear();
        const uint32_t sequence = own.Send(text, kind);
        EXPECT_TRUE(Run([&] { return own.Answered(sequence); })) << text;
        Texts lines;
        for (const auto& [client, line] : queued)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(CmdAppCommandsTest, TrustedKeywordsAskTheMainWindowForTheirActionWithTheirText)
{
    host.signedIn = true;
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    struct Row {
        const char* text;
        const char16_t* action; // null: no action
        const char16_t* actionText;
        const char16_t* actionText2;
    };
    const Row rows[] = {
        {"SIGNOUT", u"SignOutOrSignIn", u"", u""},
        {"SIGNIN", u"SignOutOrSignIn", u"", u""},
        {"LOGOUTLOGIN bob", u"OnCommandLogoutLogin", u"bob", u""},
        {"SETTINGS Z", u"OnCommandSettings", u"Z", u""},
        {"CHANGESTATUS 9", u"OnCommandChangeStatus", u"9", u""},
        {"EDITMYCARD", u"OnCommandEditMyCard", u"", u""},
        {"EDITMYCARDPAGE 3", u"OnCommandEditMyCardPage", u"3", u""},
        {"CHANGEPASSWORD", u"OnCommandChangePassword", u"", u""},
        {"CHANGEDISPLAYPICFROMFILE", u"OnCommandChangeDisplayPicFromFile", u"", u""},
        {"CHANGEDISPLAYPICFROMWEBCAM", u"OnCommandChangeDisplayPicFromWebcam", u"", u""},
        {"SETETHNICITY 4", u"CallWSToSetEthnicity", u"4", u""},
        {"HISTORYVM", u"OnCommandHistoryVM", u"", u""},
        {"HISTORYVC", u"OnCommandHistoryVC", u"", u""},
        {"HISTORYSF", u"OnCommandHistorySF", u"", u""},
        {"HISTORYVCLR", u"OnCommandHistoryVCLR", u"", u""},
        {"HISTORYPB", u"OnCommandHistoryPB", u"", u""},
        {"CONTACTSTAB", u"OnCommandContactsTab", u"", u""},
        {"SHOWMOSTFREQUENTLY", u"OnCommandShowMostFrequently", u"", u""},
        {"SORTBY 0", u"OnCommandSortBy", u"0", u""},
        {"VIEWBY 2", u"OnCommandViewBy", u"2", u""},
        {"SETLANG de", u"OnCommandSetLang", u"de", u""},
        {"SWITCHSIDEBAR", u"OnCommandSwitchSideBar", u"", u""},
        {"SIDECAROPEN  page x", u"OnCommandSideCarOpen", u" page x", u"1"},
        {"SIDECAROPENWB page", u"OnCommandSideCarOpen", u"page", u"0"},
        {"SIDECARCLOSE", u"OnCommandSideCarClose", u"", u""},
        {"WELCOMECENTER", u"OnCommandWelcomeCenter", u"", u""},
        {"VIDEOOPTINOUT 1", u"OnCommandVideoOptInOut", u"1", u""},
        {"INV_M", u"OnCommandInvM", u"", u""},
        {"INV_VM", u"OnCommandInvVM", u"", u""},
        {"INV_SN", u"OnCommandInvSN", u"", u""},
        {"INV_IM", u"OnCommandInvIM", u"", u""},
        {"INVITE bob,example.com", u"OnCommandInvite", u"bob,example.com", u""},
        {"NEWINVITE", u"OnCommandNewInvite", u"", u""},
        {"IMPORT", u"OnCommandImport", u"", u""},
        {"BIMPORT", u"OnCommandBImport", u"", u""},
        {"IMPORTOUTLOOK", u"OnCommandImportOutlook", u"", u""},
        {"BINVITEBYMAIL", u"OnCommandBInviteByMail", u"", u""},
        {"FACEBOOKINVITE", u"OnCommandFacebookInvite", u"", u""},
        {"VELMOBUDDY", u"OnCommandVelmoBuddy", u"", u""},
        {"CLICKBUYCREDITS", u"OnCommandClickBuyCredits", u"", u""},
        {"CALLSUPPORT", u"OnCommandCallSupport", u"", u""},
        {"STARTWATCHTOGETHERSEARCH", u"OnCommandStartWatchTogetherSearch", u"", u""},
        {"WATCHTOGETHER http://v.example/1", u"OnCommandWatchTogether", u"http://v.example/1", u""},
        {"WATCHTOGETHERBANNER play 10", u"OnCommandWatchTogetherBanner", u"play 10", u""},
        {"LOGIN me pw", u"OnCommandLogin", u"me pw", u""},
        // The no-action keywords, and a form in which a keyword does not act.
        {"PHONETAB", nullptr, u"", u""},
        {"CALLMETAB", nullptr, u"", u""},
        {"SKYPETAB", nullptr, u"", u""},
        {"HISTORYEA", nullptr, u"", u""},
        {"BSETTINGSTESTCAMERA", nullptr, u"", u""},
        {"DONOTSHOWWELCOMEPOPUP", nullptr, u"", u""},
        {"INVITESKYPE x", nullptr, u"", u""},
        {"GET INV_M x", nullptr, u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        host.actions.clear();
        EXPECT_EQ(Command(own, row.text), Texts{});
        if (!row.action) {
            EXPECT_TRUE(host.actions.empty());
            continue;
        }
        ASSERT_EQ(host.actions.size(), 1u);
        EXPECT_EQ(host.actions[0].name, row.action);
        EXPECT_EQ(host.actions[0].text, row.actionText);
        EXPECT_EQ(host.actions[0].text2, row.actionText2);
    }
    EXPECT_TRUE(host.deferredCommands.empty()) << "signed in: nothing waits";
    EXPECT_TRUE(host.posted.empty());

    // The side panel comes with the main window in front; INVITE and LOGIN take their client.
    host.mainWindowShows.clear();
    EXPECT_EQ(Command(own, "SIDECAROPEN p"), Texts{});
    EXPECT_EQ(host.mainWindowShows, (std::vector<bool>{false, true}));
    EXPECT_EQ(Command(own, "INVITE bob"), Texts{});
    ASSERT_NE(host.actions.back().client, nullptr);
    EXPECT_EQ(Command(own, "INVITE"), Texts{u"ERROR 3 Syntax error"});
    EXPECT_EQ(host.actions.back().text, u"bob") << "the empty INVITE asks for nothing";
}

TEST_F(CmdAppCommandsTest, CommandsThatNeedASignInStartItAndKeepTheLatestTextUnderTheirNumber)
{
    host.signedIn = false;
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    for (const char* text : {"SETETHNICITY 1", "SETETHNICITY 2", "SIDECAROPEN a", "SIDECAROPENWB b", "SIDECAROPENWB c",
                             "VCALLENTERROOM room"})
        EXPECT_EQ(Command(own, text), Texts{}) << text;
    ASSERT_EQ(host.actions.size(), 6u);
    for (const Action& action : host.actions)
        EXPECT_EQ(action.name, u"SignOutOrSignIn");
    const std::map<int, std::u16string> kept = {{56, u"2"}, {71, u"a"}, {72, u"c"}, {68, u"room"}};
    EXPECT_EQ(host.deferredCommands, kept);
}

TEST_F(CmdAppCommandsTest, ActivateAndExitPostTheMainWindowsCommandsAndExitLetsTheClientGo)
{
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    EXPECT_EQ(Command(own, "ACTIVATE"), Texts{});
    EXPECT_EQ(Command(own, "OPEN"), Texts{});
    EXPECT_EQ(Command(own, "GET VERSION x"), Texts{u"VERSION " + GetAppVersionString()});
    ASSERT_EQ(queued.size(), 1u);
    const CCmdWnd::ClientKey key = queued[0].first;
    ASSERT_NE(wnd.FindClient(key), nullptr);

    EXPECT_EQ(Command(own, "EXIT"), Texts{});
    ASSERT_EQ(host.posted.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(host.posted[i].message, WM_COMMAND);
        EXPECT_EQ(host.posted[i].wParam, i < 2 ? 243u : 166u);
    }
    // The client's record goes once the posted client-gone message is handled.
    EXPECT_TRUE(Run([&] { return wnd.FindClient(key) == nullptr; }));
    EXPECT_TRUE(host.actions.empty());
}

TEST_F(CmdAppCommandsTest, ASignInOnAForwardedCommandLineIsNotTakenAndItsTextIsNotLogged)
{
    apptest::UserFolders user("ca");
    apptest::LogStop logStop;
    ASSERT_TRUE(log_tests::StartTestLog());
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    EXPECT_EQ(Command(own, "LOGIN someone secretpw", win::ipc::kKindSelfCopyData), Texts{});
    EXPECT_TRUE(host.actions.empty());
    // Another forwarded line still runs.
    EXPECT_EQ(Command(own, "SIGNIN", win::ipc::kKindSelfCopyData), Texts{});
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].name, u"SignOutOrSignIn");

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    bool refused = false;
    for (const log_tests::LogRecord& r : log.records) {
        const std::string text = win::Utf16ToUtf8(r.text);
        refused |= text == "CCmdWnd::ClientState::OnLogin() - a sign-in on a command line is not taken";
        EXPECT_EQ(text.find("secretpw"), std::string::npos) << text;
    }
    EXPECT_TRUE(refused);
}

TEST_F(CmdAppCommandsTest, AnOutsideProgramIsRefusedTheTrustedKeywordsAndReadsVersionAndCallMeLink)
{
    host.callMeLink = u"http://me.example/call";
    host.callMeLinkEnabled = u"1";
    const std::string version = win::Utf16ToUtf8(GetAppVersionString());
    const Lines got = RunOutside({"INV_M", "PHONETAB", "INVITE bob", "EXIT", "SETTINGS Z", "INVITESKYPE",
                                  "GET WEBLINK STATUS", "SET WEBLINK LINK x", "GET WEBLINK other", "SET VERSION y"},
                                 9);
    const std::string denied = "ERROR 1 Access denied";
    const Lines expected = {denied, denied, denied, denied, denied, "WEBLINK STATUS 1",
                            "WEBLINK LINK http://me.example/call", "WEBLINK other ", "VERSION " + version};
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(host.actions.empty());
    EXPECT_TRUE(host.posted.empty());
}

} // namespace

} // namespace cmd_app_commands_test
