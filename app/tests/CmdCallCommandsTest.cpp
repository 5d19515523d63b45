// The call commands: CALL and its call id, the call as a property, the call devices and the video
// room, from this test binary's own trusted connection and from a real outside program
// (tools/cmdapi_client.py).
#include "app/CmdWnd.h"

#include "app/tests/CmdApiPeers.h"
#include "platform/win/Text.h"
#include "vcall/CallRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmd_call_commands_test {

namespace {

using Texts = std::vector<std::u16string>;
using Lines = std::vector<std::string>;
using Action = velmo_test::ScriptedMainDlgHost::Action;

class CmdCallCommandsTest : public apptest::CmdSessionFixture {
protected:
    // One command of the trusted client: the lines it queued.
    Texts Command(apptest::OwnClient& own, const std::string& text)
    {
        queued.clear();
        const uint32_t sequence = own.Send(text);
        EXPECT_TRUE(Run([&] { return own.Answered(sequence); })) << text;
        Texts lines;
        for (const auto& [client, line] : queued) {
            lines.push_back(line);
            key = client;
        }
        all.insert(all.end(), lines.begin(), lines.end());
        return lines;
    }
    // The last action the main window was asked for, and how many there were.
    Action Last() const { return host.actions.empty() ? Action{} : host.actions.back(); }

    CCmdWnd::ClientKey key = nullptr;
    Texts all;
};

bool IsCallId(const std::u16string& id)
{
    if (id.size() != 36)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char16_t c = id[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

TEST_F(CmdCallCommandsTest, ACallKeepsItsIdUntilItClosesAndEndAndRecordActOnlyOnIt)
{
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    EXPECT_EQ(Command(own, "CALL"), Texts{u"ERROR 3 Syntax error"});
    EXPECT_TRUE(host.actions.empty());
    CCmdWnd::ClientState* client = wnd.FindClient(key);
    ASSERT_NE(client, nullptr);

    // Without a call, END names a target: a new call with a new id.
    EXPECT_EQ(Command(own, "CALL END"), Texts{});
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(Last().name, u"OnCommandCall");
    EXPECT_EQ(Last().text, u"END");
    EXPECT_EQ(Last().client, static_cast<ICmdClientReplies*>(client));
    const std::u16string id = client->vcall.callId;
    EXPECT_TRUE(IsCallId(id)) << win::Utf16ToUtf8(id);

    // A second call of the same client keeps the id; END and RECORD now act on it, in any case.
    EXPECT_EQ(Command(own, "CALL  bob,alice"), Texts{});
    EXPECT_EQ(Last().text, u" bob,alice");
    EXPECT_EQ(client->vcall.callId, id);
    EXPECT_EQ(Command(own, "CALL end"), Texts{});
    EXPECT_EQ(Last().name, u"CloseVCallWindow");
    EXPECT_EQ(Last().text, u"0") << "the ordinary close";
    EXPECT_EQ(Command(own, "CALL Record"), Texts{});
    EXPECT_EQ(Last().name, u"OnCommandCallRecord");
    EXPECT_EQ(host.actions.size(), 4u);

    // The call as a property: only its own id is known.
    const std::string idText = win::Utf16ToUtf8(id);
    EXPECT_EQ(Command(own, "GET CALL " + idText), Texts{});
    EXPECT_EQ(Command(own, "SET CALL " + idText + " x"), Texts{});
    EXPECT_EQ(Command(own, "GET CALL " + idText.substr(1)), Texts{u"ERROR 2 Invalid Id"});

    // The close ends the id; the next CALL makes another.
    CSubject callMgr;
    callMgr.Attach(&client->vcall);
    callMgr.Notify(new CEvt_CALL_STATUS(6, 30));
    all.push_back(u"CALL " + id + u" STATUS CLOSE BYOTHER 0");
    EXPECT_EQ(Command(own, "GET CALL " + idText), Texts{u"ERROR 2 Invalid Id"});
    EXPECT_EQ(Command(own, "CALL END"), Texts{});
    EXPECT_EQ(Last().name, u"OnCommandCall");
    EXPECT_TRUE(IsCallId(client->vcall.callId));
    EXPECT_NE(client->vcall.callId, id);

    ASSERT_TRUE(Run([&] { return own.Lines().size() >= all.size(); }));
    EXPECT_EQ(own.Lines(), all);
}

TEST_F(CmdCallCommandsTest, DevicesAreReadAsTheCallWindowGivesThemAndTheRoomWaitsForTheSignIn)
{
    apptest::OwnClient own(*m_loop, SocketPath());
    ASSERT_TRUE(own.Connected());
    EXPECT_EQ(Command(own, "GET VCALLDEVICES"), Texts{});
    EXPECT_EQ(Command(own, "GET VCALLDEVICES 1"), Texts{u"VCALLDEVICES "});
    host.callDevices = u"mic 1";
    EXPECT_EQ(Command(own, "GET VCALLDEVICES x"), Texts{u"VCALLDEVICES mic 1"});
    // Setting reads both as numbers, the leading digits only, and changes nothing.
    struct Set {
        const char* text;
        const char16_t* first;
        const char16_t* second;
    } sets[] = {
        {"SET VCALLDEVICES 12x  -7", u"12", u"-7"},
        {"SET VCALLDEVICES abc", u"0", u"0"},
        {"SET VCALLDEVICES 99999999999 +5", u"2147483647", u"5"},
    };
    for (const Set& s : sets) {
        EXPECT_EQ(Command(own, s.text), Texts{}) << s.text;
        EXPECT_EQ(Last().name, u"SetCallDevices");
        EXPECT_EQ(Last().text, s.first) << s.text;
        EXPECT_EQ(Last().text2, s.second) << s.text;
    }

    // Signed in, the room is entered at once; signed out, the sign-in starts and the room waits
    // under its number, a later one replacing it.
    host.signedIn = true;
    EXPECT_EQ(Command(own, "VCALLENTERROOM room1 pass"), Texts{});
    EXPECT_EQ(Last().name, u"OnCommandVCallEnterRoom");
    EXPECT_EQ(Last().text, u"room1 pass");
    EXPECT_EQ(Last().client, static_cast<ICmdClientReplies*>(wnd.FindClient(key)));
    host.signedIn = false;
    for (const char* room : {"room1 pass", "room2 other"}) {
        const size_t before = host.actions.size();
        EXPECT_EQ(Command(own, std::string("VCALLENTERROOM ") + room), Texts{});
        ASSERT_EQ(host.actions.size(), before + 1);
        EXPECT_EQ(Last().name, u"SignOutOrSignIn");
        EXPECT_EQ(host.deferredCommands.at(68), win::Utf8ToUtf16(room));
    }
    EXPECT_EQ(host.deferredCommands.size(), 1u);
}

TEST_F(CmdCallCommandsTest, AnOutsideProgramCallsButEntersNoRoom)
{
    struct Row {
        std::string text;
        Lines replies;
    };
    const std::vector<Row> rows = {
        {"CALL", {"ERROR 3 Syntax error"}},
        {"GET CALL x", {"ERROR 2 Invalid Id"}},
        {"CALL bob", {}},
        {"GET VCALLDEVICES 0", {"VCALLDEVICES "}},
        {"VCALLENTERROOM room pass", {"ERROR 1 Access denied"}},
        {"PHONECALL 123", {"ERROR 1 Access denied"}},
        {"WEBVIDEOCALLLINK", {"ERROR 1 Access denied"}},
    };
    std::vector<std::string> steps = {"send:SET SESSION k"};
    size_t count = 0;
    Lines want;
    for (const Row& row : rows) {
        steps.push_back("send:" + row.text);
        count += row.replies.size();
        want.insert(want.end(), row.replies.begin(), row.replies.end());
    }
    steps.push_back("replies:" + std::to_string(count));
    Lines got;
    for (const std::string& line : RunClient(steps))
        if (line.rfind("reply ", 0) == 0)
            got.push_back(line.substr(6));
    EXPECT_EQ(got, want);
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].name, u"OnCommandCall");
    EXPECT_EQ(host.actions[0].text, u"bob");
}

} // namespace

} // namespace cmd_call_commands_test
