// The desktop command interpreter: the split of a command text, the error table, the keyword table's
// access classes, and whole commands over the command window's socket from a real outside program
// (tools/cmdapi_client.py) and from this test binary's own trusted connection.
#include "app/CmdText.h"
#include "app/CmdWnd.h"

#include "app/tests/AppTestEnv.h"
#include "app/tests/CmdApiPeers.h"
#include "app/tests/TestInterpreter.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SysUtils.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/AppIds.h"
#include "testing/ScriptedHosts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cmd_interpreter_test {

namespace {

using Key = CCmdWnd::ClientKey;
using Lines = std::vector<std::string>;
using Form = CmdText::Form;

std::string Narrow(const std::u16string& text) { return win::Utf16ToUtf8(text); }

TEST(CmdText, SplitsFormKeywordArgumentAndRestAtBlanksOnly)
{
    struct Case {
        std::u16string text;
        Form form;
        std::u16string keyword, argument, rest;
    } cases[] = {
        {u"CALL bob", Form::Plain, u"CALL", u"", u"bob"},
        {u"CALL  bob", Form::Plain, u"CALL", u"", u" bob"}, // a double blank leaves one
        {u"   CALL   a  B ", Form::Plain, u"CALL", u"", u"  a  B "},
        {u"CALL", Form::Plain, u"CALL", u"", u""},
        {u"CALL ", Form::Plain, u"CALL", u"", u""},
        {u"GET VERSION x", Form::Get, u"VERSION", u"x", u""},
        {u"SET  CHAT   id rest  of it ", Form::Set, u"CHAT", u"id", u"rest  of it "},
        {u"GET CHAT ACTIVE  x", Form::Get, u"CHAT", u"ACTIVE", u" x"},
        {u"GET VERSION", Form::Get, u"VERSION", u"", u""},
        {u"GET", Form::Get, u"", u"", u""},
        {u"get VERSION x", Form::Plain, u"get", u"", u"VERSION x"}, // the forms are upper case
        {u"GETVERSION x", Form::Plain, u"GETVERSION", u"", u"x"},
        {u"", Form::Plain, u"", u"", u""},
        {u"   ", Form::Plain, u"", u"", u""},
        {u"CALL\tbob\u00A0x", Form::Plain, u"CALL\tbob\u00A0x", u"", u""}, // tab and no-break space are no blanks
        {u"CHAT \u00e9t\u00e9 MESSAGE h\u00e9", Form::Plain, u"CHAT", u"", u"\u00e9t\u00e9 MESSAGE h\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        const CmdText cmd = SplitCmdText(c.text);
        EXPECT_EQ(cmd.form, c.form);
        EXPECT_EQ(cmd.keyword, c.keyword);
        EXPECT_EQ(cmd.argument, c.argument);
        EXPECT_EQ(cmd.rest, c.rest);
    }
    // The position rule itself: past the last word there is none, and none stays none.
    const std::u16string text = u" a b";
    size_t pos = 0;
    EXPECT_EQ(CmdNextWord(text, pos), u"a");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(CmdRestFrom(text, pos), u"b");
    EXPECT_EQ(CmdNextWord(text, pos), u"b");
    EXPECT_EQ(CmdRestFrom(text, pos), u"");
    EXPECT_EQ(CmdNextWord(text, pos), u"");
    EXPECT_EQ(pos, kCmdTextNone);
    EXPECT_EQ(CmdNextWord(text, pos), u"");
}

TEST(CmdText, NumbersAreReadAsTheirLeadingDigits)
{
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"12x", 12},        {u"  -7", -7},        {u"\t+5 9", 5},       {u"abc", 0},
        {u"", 0},            {u"- 3", 0},          {u"0042", 42},         {u"99999999999", INT32_MAX},
        {u"-99999999999", INT32_MIN}, {u"2147483647", INT32_MAX}, {u"-2147483648", INT32_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CmdNumber(text), value) << Narrow(text);
}

TEST(CmdApiErrors, EveryCodeHasTheTableTextOrItsNumberAndOnlyItsLow16BitsCount)
{
    const std::pair<unsigned, const char16_t*> cases[] = {
        {0, u"Error 0"},
        {1, u"Access denied"},
        {2, u"Invalid Id"},
        {3, u"Syntax error"},
        {4, u"You need log in before"},
        {5, u"You cannot call someone who is offline"},
        {6, u"Call busy"},
        {7, u"Userlist is empty"},
        {8, u"Invalid property"},
        {9, u"Other search is active"},
        {10, u"Other user's property get is active"},
        {11, u"Other chat session is active"},
        {12, u"Dialing this country is not supported"},
        {13, u"One or more of the users you chose are currently in the 'Pending' list."},
        {14, u"You cannot start a chat with more than one offline user."},
        {15, u"This opperation was not approved by user."},
        {16, u"Are you trying to call an e-mail address???"},
        {17, u"This user is already in this call."},
        {18, u"Error 18"},
        {19, u"Error 19"},
        {20, u"Error 20"},
        {21, u"Error 21"},
        {22, u"The number you are trying to dial is invalid."},
        {23, u"You have already used all of your minutes of free phone calls"},
        {24, u"The conference can have up to 6 Velmo participants"},
        {25, u"The file you requested to upload is not found."},
        {26, u"Error 26"},
        {27, u"You don't have enough storage space to upload this file."},
        {28, u"The file you requested to upload already exists on server."},
        {29, u"You cannot call yourself"},
        {30, u"Error 30"},
        {65535, u"Error 65535"},
        {65536, u"Error 0"},
        {65537, u"Access denied"},
        {0xFFFF001Du, u"You cannot call yourself"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(CCmdWnd::ApiErrorText(code), text) << code;
}

// Commands run on records of a command window without a socket; the watcher shows what each queued.
class CmdKeywordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wnd.SetReplyWatcher([this](Key client, const std::u16string& line) { lines.push_back({client, line}); });
    }
    // The lines one command of a client queued.
    std::vector<std::u16string> Run(Key client, bool sameExecutable, const std::u16string& text)
    {
        lines.clear();
        const std::string utf8 = win::Utf16ToUtf8(text);
        EXPECT_EQ(wnd.OnCopyData(client, sameExecutable, std::vector<uint8_t>(utf8.begin(), utf8.end())), 1);
        std::vector<std::u16string> out;
        for (const auto& [key, line] : lines) {
            EXPECT_EQ(key, client);
            out.push_back(line);
        }
        return out;
    }

    velmo_test::ScopedMainDlgHost host;
    CCmdWnd wnd;
    std::vector<std::pair<Key, std::u16string>> lines;
    const Key outsider = reinterpret_cast<Key>(0x1001);
    const Key own = reinterpret_cast<Key>(0x1002);
};

TEST_F(CmdKeywordsTest, TrustedOnlyKeywordsRefuseOutsidersInTheirFormAndInertOnesAcceptEveryForm)
{
    ASSERT_NE(wnd.AddClient(outsider), nullptr);
    const std::vector<std::u16string> refused = {u"ERROR 1 Access denied"};
    const std::vector<std::u16string> none;
    size_t commands = 0;
    for (const CCmdWnd::Keyword& row : CCmdWnd::Keywords()) {
        const std::u16string name = row.name;
        SCOPED_TRACE(Narrow(name));
        EXPECT_EQ(CCmdWnd::FindKeyword(name), &row);
        const bool inert = row.access == CCmdWnd::Access::None;
        EXPECT_EQ(inert, !row.actsPlain && !row.actsGetSet);
        if (row.access == CCmdWnd::Access::Trusted) {
            EXPECT_EQ(Run(outsider, false, name + u" some  text"), refused);
            // Acting only in the plain form: the other forms do nothing, also for an outsider.
            EXPECT_FALSE(row.actsGetSet);
            EXPECT_EQ(Run(outsider, false, u"GET " + name + u" x"), none);
            EXPECT_EQ(Run(outsider, false, u"SET " + name + u" x y"), none);
            commands += 3;
        }
        if (inert) {
            for (const std::u16string& form : {name, u"GET " + name + u" x", u"SET " + name + u" x y"}) {
                EXPECT_EQ(Run(outsider, false, form), none);
                EXPECT_EQ(Run(own, true, form), none);
                commands += 2;
            }
        }
    }
    // Every one of them passed the common steps: the main window was shown for each, never to the front.
    EXPECT_EQ(host.mainWindowShows, std::vector<bool>(commands, false));
    EXPECT_TRUE(host.actions.empty());
    // A keyword is matched exactly: no prefix, no other case, no blank within.
    for (const char16_t* other : {u"CAL", u"CALLS", u"Call", u"INV_", u"", u"CALL "})
        EXPECT_EQ(CCmdWnd::FindKeyword(other), nullptr) << Narrow(other);
}

TEST_F(CmdKeywordsTest, TheCommandWindowItselfNeverHearsAnythingAndANulEndsTheText)
{
    // The record of the program's own command line (a second start's, the start-up's) is keyed by
    // the command window; no line, not even an error, is built for it.
    CCmdWnd::ClientState self(wnd, wnd.GetSafeHwnd(), true);
    for (const char16_t* text : {u"FOO", u"", u"GET VERSION x", u"SETTINGS"})
        self.ProcessCommand(text);
    self.SendError(3);
    self.SendReply(u"A", u"B", u"C");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(host.mainWindowShows.size(), 2u);

    ASSERT_NE(wnd.AddClient(outsider), nullptr);
    EXPECT_EQ(Run(outsider, false, std::u16string(u"FOO\0GET VERSION x", 17)),
              std::vector<std::u16string>{u"ERROR 3 Syntax error"});
    EXPECT_EQ(Run(outsider, false, std::u16string(u"GET VERSION x\0FOO", 17)),
              std::vector<std::u16string>{u"VERSION " + GetAppVersionString()});
}

// Whole commands over the command window's socket.
class CmdInterpreterTest : public apptest::CmdSessionFixture {
protected:
    std::string Version() const { return Narrow(GetAppVersionString()); }
};

TEST_F(CmdInterpreterTest, AnOutsideProgramsCommandsAreSplitMatchedAndAnswered)
{
    // Errors a handler sends later: the code's text, and only its low 16 bits.
    onAttach = [](CCmdWnd::ClientState& client) {
        client.SendError(30);
        client.SendError(65537);
    };
    struct Row {
        std::string text;
        Lines replies;
    };
    const std::vector<Row> rows = {
        {"FOO", {"ERROR 3 Syntax error"}},
        {"version", {"ERROR 3 Syntax error"}},
        {"", {"ERROR 3 Syntax error"}},
        {"   ", {"ERROR 3 Syntax error"}},
        {"GET", {"ERROR 3 Syntax error"}},
        {"GET VERSION", {}},
        {"SET VERSION x", {"VERSION " + Version()}},
        {"SETTINGS", {"ERROR 1 Access denied"}},
        {"GET SETTINGS x", {}},
        {"GROUP", {}},
        {"INVITESKYPE a b", {}},
        {"CALL  bob", {}},
    };
    // Each row is followed by a marker command whose answer closes the row's replies.
    const std::string marker = "GET VERSION x";
    std::vector<std::string> steps = {"send:SET SESSION k"};
    size_t expected = 2;
    for (const Row& row : rows) {
        steps.push_back("send:" + row.text);
        steps.push_back("send:" + marker);
        expected += row.replies.size() + 1;
    }
    steps.push_back("replies:" + std::to_string(expected));
    const Lines out = RunClient(steps);

    Lines replies;
    for (const std::string& line : out)
        if (line.rfind("reply ", 0) == 0)
            replies.push_back(line.substr(6));
    Lines want = {"ERROR 30 Error 30", "ERROR 1 Access denied"};
    for (const Row& row : rows) {
        want.insert(want.end(), row.replies.begin(), row.replies.end());
        want.push_back("VERSION " + Version());
    }
    EXPECT_EQ(replies, want);
    // Shown for every command that reached the gate: not for unknown keywords nor a GET without its
    // argument, but for the refused SETTINGS.
    EXPECT_EQ(host.mainWindowShows, std::vector<bool>(rows.size() + 6, false));
    // The one action asked for: the call, with the rest as it came (its leading blank kept).
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].name, u"OnCommandCall");
    EXPECT_EQ(host.actions[0].text, u" bob");
    EXPECT_EQ(queued.size(), expected);
}

TEST_F(CmdInterpreterTest, WhileTheConnectionIsLostOnlyTheExemptAndChatWordsRun)
{
    apptest::UserFolders user("ci");
    apptest::LogStop logStop;
    ASSERT_TRUE(log_tests::StartTestLog());
    host.signedIn = true;
    host.dlg = reinterpret_cast<CVelmoDlg*>(&host); // any main window; only its presence is read
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());

    struct Row {
        const char* text;
        bool connectionDown;
        bool signedIn;
        bool stopped; // the connection-lost box shows and nothing else happens
        std::vector<std::u16string> replies;
    };
    const std::u16string version = u"VERSION " + GetAppVersionString();
    const Row rows[] = {
        {"GET VERSION x", false, true, false, {version}},
        {"GET VERSION x", true, true, true, {}},
        {"EXIT", true, true, false, {}},
        {"CHAT x CLOSE", true, true, false, {u"ERROR 2 Invalid Id"}},
        {"CHATCMD", true, true, false, {}},
        {"CALL x", true, true, true, {}},
        {"CALL x", false, true, false, {}},
        {"GET CHAT ACTIVE", true, true, true, {}},
        {"GET CHAT mychat", true, true, false, {}},
        {"SET CHAT OurChatRoom x", true, true, false, {u"ERROR 3 Syntax error"}},
        {"GET ACTIVATE x", true, true, true, {}}, // the argument is the word tested
        {"GET SETTINGS activate", true, true, false, {}},
        {"SIGNOUT", true, true, false, {}},
        {"CallSupport", true, true, false, {u"ERROR 3 Syntax error"}}, // no keyword: refused before the gate
        {"SETTINGS 3", true, true, true, {}},
        {"CALL x", true, false, false, {}}, // signed out: the gate lets everything through
        {"GET VERSION x", true, false, false, {version}},
    };
    std::vector<std::u16string> all;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        host.connectionDown = row.connectionDown;
        host.signedIn = row.signedIn;
        const size_t boxes = host.connectionLostBoxes;
        const size_t shows = host.mainWindowShows.size();
        queued.clear();
        const uint32_t sequence = own.Send(row.text);
        ASSERT_TRUE(Run([&] { return own.Answered(sequence); }));
        EXPECT_EQ(own.Answer(sequence), 1);
        EXPECT_EQ(host.connectionLostBoxes - boxes, row.stopped ? 1u : 0u);
        const bool known = CCmdWnd::FindKeyword(SplitCmdText(win::Utf8ToUtf16(row.text)).keyword) != nullptr;
        EXPECT_EQ(host.mainWindowShows.size() - shows, row.stopped || !known ? 0u : 1u);
        std::vector<std::u16string> replies;
        for (const auto& [client, line] : queued)
            replies.push_back(line);
        EXPECT_EQ(replies, row.replies);
        all.insert(all.end(), replies.begin(), replies.end());
    }
    // The trusted connection received every line in order; of the actions only the chat command, the
    // sign-out and the calls that passed the gate were asked for.
    ASSERT_TRUE(Run([&] { return own.Lines().size() >= all.size(); }));
    EXPECT_EQ(own.Lines(), all);
    ASSERT_EQ(host.actions.size(), 4u);
    EXPECT_EQ(host.actions[0].name, u"OnCommandChatCMD");
    EXPECT_EQ(host.actions[2].name, u"SignOutOrSignIn");
    for (size_t i : {1, 3}) {
        EXPECT_EQ(host.actions[i].name, u"OnCommandCall");
        EXPECT_EQ(host.actions[i].text, u"x");
    }

    // The stops are logged at level 1 with the fixed text alone: no command word reaches the log.
    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    size_t stops = 0;
    for (const log_tests::LogRecord& r : log.records) {
        const std::string text = Narrow(r.text);
        if (text == "CCmdWnd::ClientState::ProcessCommand() - Jabber disconnected show oops dialog") {
            ++stops;
            EXPECT_EQ(r.level, static_cast<uint32_t>(LOG_INFO));
            EXPECT_EQ(r.tag, LogTag("velm"));
        }
        for (const char* word : {"mychat", "OurChatRoom", "CHATCMD", "activate", "CallSupport"})
            EXPECT_EQ(text.find(word), std::string::npos) << text;
    }
    EXPECT_EQ(stops, 5u);
}

TEST_F(CmdInterpreterTest, AReplyLineTooLongForOneMessageIsRefusedAndTheClientStays)
{
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    const uint32_t first = own.Send("GET VERSION x");
    ASSERT_TRUE(Run([&] { return own.Answered(first) && own.Lines().size() == 1; }));
    ASSERT_EQ(queued.size(), 1u);
    CCmdWnd::ClientState* client = wnd.FindClient(queued[0].first);
    ASSERT_NE(client, nullptr);
    // "LONG " and the last part fill a message exactly; one more byte (or a two-byte character) does not.
    const size_t room = CCmdWnd::kMaxReplyBytes - 5;
    client->SendReply(u"LONG", u"", std::u16string(room, u'a'));
    client->SendReply(u"LONG", u"", std::u16string(room + 1, u'b'));
    client->SendReply(u"LONG", u"", std::u16string(room - 1, u'c') + u"\u00e9");
    client->SendReply(u"AFTER", u"", u"x");
    ASSERT_TRUE(Run([&] { return own.Lines().size() == 3; }));
    EXPECT_EQ(own.Lines()[1], u"LONG " + std::u16string(room, u'a'));
    EXPECT_EQ(own.Lines()[2], u"AFTER x");
    EXPECT_EQ(wnd.FindClient(queued[0].first), client);
}

} // namespace

} // namespace cmd_interpreter_test
