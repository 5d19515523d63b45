#include "app/Velmo.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace velmo_cmd_line_test {

namespace {

struct CmdCase
{
    std::u16string arg;
    bool secondInstance;
    std::u16string text;
    bool login;
};

std::u16string Build(const std::vector<std::u16string>& args, bool secondInstance, bool* login = nullptr)
{
    CVelmoApp app;
    app.m_cmdInfo.ParseCommandLine(args);
    std::u16string text = u"stale";
    app.BuildCommandFromCmdLine(text, secondInstance);
    if (login)
        *login = app.m_loginCommand;
    return text;
}

TEST(VelmoCmdLine, FirstArgumentBecomesOneCommandText)
{
    const std::vector<CmdCase> cases = {
        {u"velmo:?call?alice", true, u"CALL alice", false},
        {u"VELMO:?CALL?alice", true, u"CALL alice", false},
        {u"callto://alice", true, u"CALL alice", false},
        {u"callto:alice", true, u"CALL alice", false},
        {u"callto:\\\\alice", true, u"CALL alice", false},
        {u"callto: /\\alice", false, u"CALL alice", false},
        {u"CALLTO:alice", true, u"", false},
        // Credentials never ride on a command line, though the flag still starts the sign-in.
        {u"velmo:?login?u?p", true, u"LOGIN", true},
        {u"velmo:?login?u", true, u"LOGIN", true},
        {u"velmo:?chat", true, u"CHATCMD", false},
        {u"velmo:?chat?bob?x", true, u"CHATCMD bob", false},
        {u"velmo:?vod?a", true, u"VOD", false},
        {u"velmo:?vod?a?b?c", true, u"VOD a b", false},
        {u"velmo:?exit?now", true, u"EXIT", false},
        {u"velmo:?nosuchverb", true, u"OPEN", false},
        {u"velmo:", true, u"", false},
        {u"velmo:??", true, u"", false},
        {u"??velmo:???call???bob", true, u"CALL bob", false},
        {u"notes.txt", true, u"", false},
        {u"velmo:?call?a%20b", true, u"CALL a b", false},
        {u"velmo%3A%3Fcall%3Fbob", true, u"CALL bob", false},
        {u"velmo:?call?%C3%A9va", true, u"CALL \u00e9va", false},
        {u"velmo:?call?100%", true, u"CALL 100%", false},
        {u"velmo:?call?%zz", true, u"CALL %zz", false},
        // An escaped line break could pose as a second command line of the command window.
        {u"velmo:?call?bob%0AEXIT", true, u"", false},
        {u"velmo:?call?bob\tx", true, u"", false},
        {u"velmo:?sidecaropenwb?page?x=1 y", true, u"SIDECAROPENWB page?x=1", false},
        {u"velmo:?sidecaropen?page?x=1 y", true, u"SIDECAROPEN page", false},
        {u"velmo:?callme?carol", true, u"CALL carol", false},
        {u"velmo:?webvcalllink?x", true, u"WEBVIDEOCALLLINK", false},
        {u"velmo:?watchtogetherbanner?b1", true, u"WATCHTOGETHERBANNER b1", false},
    };
    for (const CmdCase& c : cases) {
        bool login = false;
        EXPECT_EQ(Build({c.arg}, c.secondInstance, &login), c.text) << win::Utf16ToUtf8(c.arg);
        EXPECT_EQ(login, c.login) << win::Utf16ToUtf8(c.arg);
    }
}

TEST(VelmoCmdLine, NoArgumentActivatesOnlyASecondInstance)
{
    EXPECT_EQ(Build({}, true), u"ACTIVATE");
    EXPECT_EQ(Build({}, false), u"");
    // Only the first argument is a command.
    EXPECT_EQ(Build({u"-embedding", u"velmo:?call?bob"}, true), u"");
}

TEST(VelmoCmdLine, ArgumentsOverTheLimitGiveNoCommand)
{
    const std::u16string head = u"velmo:?call?";
    const std::u16string at = head + std::u16string(kMaxCommandArg - head.size(), u'a');
    EXPECT_EQ(Build({at}, true), u"CALL " + at.substr(head.size()));
    EXPECT_EQ(Build({at + u"a"}, true), u"");
    // An escaped text is measured as written, so it may shrink below the limit but not start above it.
    CVelmoApp app;
    EXPECT_EQ(app.ParseCommand(at + u"a"), -1);
    EXPECT_TRUE(app.m_urlParams.empty());
}

TEST(VelmoCmdLine, ParseCommandFillsTheParameterList)
{
    CVelmoApp app;
    EXPECT_EQ(app.ParseCommand(u"velmo:?logoutlogin?x?y?z"), 18);
    EXPECT_EQ(app.m_urlParams, (std::vector<std::u16string>{u"x", u"y", u"z"}));
    CVelmoApp other;
    EXPECT_EQ(other.ParseCommand(u"velmo:?sidecaropenwb?  a?b c?d?e f"), 72);
    EXPECT_EQ(other.m_urlParams, (std::vector<std::u16string>{u"a?b", u"c", u"d", u"e f"}));
}

TEST(VelmoCmdLine, VerbTableIsOrderedAndUnique)
{
    std::set<std::u16string_view> verbs;
    int last = -1;
    for (const CmdVerb& row : CommandVerbs()) {
        EXPECT_GT(row.code, last);
        last = row.code;
        EXPECT_TRUE(verbs.insert(row.verb).second);
        CVelmoApp app;
        EXPECT_EQ(app.ParseCommand(u"velmo:?" + std::u16string(row.verb)), row.code);
    }
    EXPECT_EQ(last, 78);
    EXPECT_EQ(CommandVerbs().size(), 77u);
}

TEST(VelmoCmdLine, ShellSwitchesAndRawArguments)
{
    struct SwitchCase
    {
        std::vector<std::u16string> args;
        CCommandLineInfoEx::ShellCommand shell;
        bool embedded, automated;
        std::vector<std::u16string> raw;
    };
    using C = CCommandLineInfoEx;
    const std::vector<SwitchCase> cases = {
        {{u"-Regserver"}, C::AppRegister, false, false, {u"Regserver"}},
        {{u"/register"}, C::AppRegister, false, false, {u"register"}},
        {{u"-UNREGSERVER"}, C::AppUnregister, false, false, {u"UNREGSERVER"}},
        {{u"/Unregister"}, C::AppUnregister, false, false, {u"Unregister"}},
        {{u"-Embedding"}, C::FileNew, true, false, {u"Embedding"}},
        {{u"/automation"}, C::FileNew, false, true, {u"automation"}},
        {{u"velmo:?call?a", u"-x", u"delay=2"}, C::FileOpen, false, false, {u"velmo:?call?a", u"x", u"delay=2"}},
        // An absolute path is a file, not a switch.
        {{u"/home/u/a.flv"}, C::FileOpen, false, false, {u"/home/u/a.flv"}},
        {{u"-"}, C::FileOpen, false, false, {u"-"}},
    };
    for (const SwitchCase& c : cases) {
        C info;
        info.ParseCommandLine(c.args);
        EXPECT_EQ(info.m_nShellCommand, c.shell) << win::Utf16ToUtf8(c.args[0]);
        EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << win::Utf16ToUtf8(c.args[0]);
        EXPECT_EQ(info.m_bRunAutomated, c.automated) << win::Utf16ToUtf8(c.args[0]);
        EXPECT_EQ(info.m_rawArgs, c.raw) << win::Utf16ToUtf8(c.args[0]);
    }
}

TEST(VelmoCmdLine, DelayAndPreregisterOptions)
{
    struct DelayCase
    {
        std::vector<std::u16string> args;
        bool preregister;
        int delay;
    };
    const std::vector<DelayCase> cases = {
        {{}, false, 0},
        {{u"delay=5", u"xdelay=2"}, false, 2},
        {{u"xdelay=2", u"delay=5"}, false, 5},
        {{u"delay=5", u"delay="}, false, 5},
        {{u"delay=  -3"}, false, -3},
        {{u"delay=abc"}, false, 0},
        {{u"delay=12s"}, false, 12},
        {{u"delay=99999999999999"}, false, 2147483647},
        {{u"preregister", u"delay=4"}, true, 4},
        // An argument with "preregister" is not searched for a delay.
        {{u"preregister&delay=4"}, true, 0},
        {{u"Preregister"}, false, 0},
    };
    for (const DelayCase& c : cases) {
        bool preregister = true;
        int delay = -1;
        CVelmoApp::ParseDelayOption(c.args, preregister, delay);
        EXPECT_EQ(preregister, c.preregister);
        EXPECT_EQ(delay, c.delay);
    }
}

TEST(VelmoCmdLine, ViewsAnExistingFlvFileOnly)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "velmo_cmdline_flv";
    std::filesystem::create_directories(dir);
    for (const char* name : {"a.FLV", "b.mp4"})
        std::ofstream(dir / name) << "x";
    auto view = [](const std::filesystem::path& p) {
        CVelmoApp app;
        app.m_cmdInfo.ParseCommandLine({win::Utf8ToUtf16(p.string())});
        return app.IsViewVMsg();
    };
    EXPECT_TRUE(view(dir / "a.FLV"));
    EXPECT_FALSE(view(dir / "b.mp4"));
    EXPECT_FALSE(view(dir / "missing.flv"));
    EXPECT_FALSE(CVelmoApp().IsViewVMsg());
    std::filesystem::remove_all(dir);
}

} // namespace

} // namespace velmo_cmd_line_test
