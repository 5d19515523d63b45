// The run command's service on this machine, started as the run command starts it: its servers answer
// on loopback inside their own network namespace, its accounts are made once and kept, its two real
// clients (each with the synthetic camera) sign in, see each other and call each other with sound and
// pictures both ways, stopping it stops every process it started, and the user's own settings stay
// untouched.
#include "platform/audio/AudioBackend.h"
#include "platform/win/WinTypes.h"
#include "testing/AudioAnalysis.h"
#include "testing/LocalService.h"
#include "testing/ProsodyServer.h"
#include "testing/PulseDaemon.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"
#include "testing/EnvGuard.h"
#include "testing/WaitLimit.h"
#include "testing/XClientWindow.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadTextFile;

class LocalService : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"prosody", "nginx", "saslpasswd2", "unshare", "nsenter", "curl"})
            if (!testsupport::ProgramOnPath(program))
                GTEST_SKIP() << program << " is not installed";
        ASSERT_FALSE(home.Path().empty());
        // The user's own Velmo settings, which a local run must never touch.
        fs::create_directories(home.Path() + "/config/Velmo");
        home.WriteFile("config/Velmo/HKCU.reg", kOwnSettings);
    }

    // Starts `velmo_local.py COMMAND ARGS`; the folder of the running service once it is ready, else "".
    std::string Start(testsupport::ServerProcess& service, const std::string& log, const std::string& command,
                      const std::vector<std::string>& args = {})
    {
        std::string error;
        const std::string folder =
            testsupport::StartLocalService(service, State(), home.Path(), log, command, args, {}, &error);
        if (folder.empty())
            ADD_FAILURE() << error;
        return folder;
    }
    // The run command with both clients signing in at start, on the X display the environment names;
    // the folder of the running service, else "".
    std::string RunTwoClients(testsupport::ServerProcess& run, testsupport::EnvGuard& env, const std::string& log,
                              const std::vector<std::string>& extra)
    {
        ClientEnvironment(env);
        std::vector<std::string> args = {"--two", "--auto-sign-in", "--client", std::string(VELMO_BINARY_DIR) + "/app/velmo"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Start(run, log, "run", args);
    }
    std::string Serve(testsupport::ServerProcess& service, const std::string& log)
    {
        return Start(service, log, "serve");
    }
    std::string State() const { return home.Path() + "/state"; }
    // The authority that signs the web service's certificate, which the clients are given.
    std::string Authority() const { return State() + "/velmo-local/pki/ca.pem"; }
    // Runs a shell command inside the service's network namespace (that of its XMPP server).
    static testsupport::ToolRun InService(const std::string& folder, const std::string& command)
    {
        const std::string pid = ReadTextFile(folder + "/prosody.pid");
        return testsupport::RunShell("nsenter -t " + std::to_string(std::stol(pid.empty() ? "0" : pid)) + " -n " +
                                     command);
    }
    // The web service's `url` (after "https://localhost/") fetched with curl inside the service's network,
    // trusting the service's own authority; `options` go to curl before it.
    testsupport::ToolRun Fetch(const std::string& folder, const std::string& options, const std::string& url) const
    {
        return InService(folder, "curl -sS --cacert " + Authority() + " " + options +
                                     " 'https://localhost/" + url + "'");
    }
    // Posts the SOAP 1.2 request in the file `request` to the web service `asmx` (as "WS2.asmx"); curl's
    // `options` before it (where the reply goes, what it prints).
    testsupport::ToolRun PostSoap(const std::string& folder, const std::string& request, const std::string& asmx,
                                  const std::string& options = {}) const
    {
        return Fetch(folder, "-H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary @" + request + " " +
                                 options, "VelmoWS/ws/" + asmx);
    }
    // A SOAP reply's result with its XML escapes undone.
    static std::string Unescaped(std::string reply)
    {
        for (const auto& [escaped, plain] :
             {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
            for (size_t at = reply.find(escaped); at != std::string::npos; at = reply.find(escaped, at))
                reply.replace(at, escaped.size(), plain);
        return reply;
    }
    static std::string SoapEnvelope(const std::string& body)
    {
        return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>" + body +
               "</soap12:Body></soap12:Envelope>";
    }
    // Writes the request of an upload method (`method`, as "WM001") of the file `data` under the name
    // `name`, its bytes in Base64 as the client sends them; the request's path, "" on failure.
    std::string WriteUpload(const std::string& method, const std::string& name, const std::string& data)
    {
        const std::string envelope = SoapEnvelope("<" + method + " xmlns=\"VelmoWS\"><p1>&lt;iq&gt;&lt;file name='" +
                                                  name + "'/&gt;&lt;/iq&gt;</p1><p2>@</p2></" + method + ">");
        const size_t at = envelope.find("<p2>@") + 4;
        const std::string before = home.WriteFile("before.xml", envelope.substr(0, at));
        const std::string after = home.WriteFile("after.xml", envelope.substr(at + 1));
        const std::string upload = home.Path() + "/upload.xml";
        if (testsupport::RunShell("{ cat " + before + "; base64 -w0 " + data + "; cat " + after + "; } > " + upload).status)
            return {};
        return upload;
    }
    static bool Alive(long pid) { return pid > 0 && ::kill(pid, 0) == 0; }
    // Waits up to `ms` for the process `pid` to end (true when it has, or never was).
    static bool WaitGone(long pid, int ms)
    {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd < 0)
            return errno == ESRCH;
        pollfd p{fd, POLLIN, 0};
        const bool gone = ::poll(&p, 1, ms) == 1;
        ::close(fd);
        return gone;
    }
    // The network namespace a process is in ("net:[N]"), empty when it is gone.
    static std::string NetworkOf(long pid)
    {
        std::error_code ec;
        const fs::path link = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec);
        return ec ? std::string() : link.string();
    }
    // "pid name" of every process in the network namespace `network`.
    static std::vector<std::string> ProcessesIn(const std::string& network)
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (NetworkOf(std::stol(name)) == network) {
                std::string comm = ReadTextFile(entry.path().string() + "/comm");
                comm.erase(std::remove(comm.begin(), comm.end(), '\n'), comm.end());
                found.push_back(name + " " + comm);
            }
        }
        return found;
    }
    static std::string AskCommandWindow(const std::string& folder, const std::string& user)
    {
        return testsupport::AskClientCommandWindow(folder, user);
    }

    // The client of `user` among the processes of the service's network: the one whose runtime
    // folder is that user's in the run's folder; 0 when there is none.
    static long ClientOf(const std::string& network, const std::string& folder, const std::string& user)
    {
        const std::string own = "XDG_RUNTIME_DIR=" + folder + "/runtime-" + user;
        for (const std::string& process : ProcessesIn(network)) {
            if (process.size() < 6 || process.substr(process.size() - 6) != " velmo")
                continue;
            const long pid = std::stol(process);
            std::string environ = ReadTextFile("/proc/" + std::to_string(pid) + "/environ");
            for (size_t at = 0; at < environ.size();) {
                const size_t end = std::min(environ.find('\0', at), environ.size());
                if (environ.compare(at, end - at, own) == 0)
                    return pid;
                at = end + 1;
            }
        }
        return 0;
    }

    // The screen of the clients, with a window manager on it when asked (openbox, as a user's desktop
    // has one); false when either did not start.
    bool StartDesktop(testsupport::XvfbServer& display, testsupport::ServerProcess& manager, bool withManager)
    {
        std::string error;
        if (!display.Start(std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        if (!withManager)
            return true;
        if (!manager.Start({"openbox", "--sm-disable"}, home.Path(), home.Path() + "/openbox.log", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        testsupport::XClientWindow root;
        if (!root.Open(display.Display()) || !root.WaitForWindowManager(testsupport::kWaitLimitMs)) {
            ADD_FAILURE() << "openbox did not start: " << ReadTextFile(home.Path() + "/openbox.log");
            return false;
        }
        return true;
    }
    // The clients draw on that screen's X server; they load the sound server's library, which is not
    // built with the sanitizer.
    static void ClientEnvironment(testsupport::EnvGuard& env)
    {
        env.Set("QT_QPA_PLATFORM", "xcb");
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    }
    // Waits until both clients say through their command windows that they are signed in.
    static bool WaitSignedIn(testsupport::ServerProcess& run, const std::string& folder, const std::string& log,
                             std::chrono::steady_clock::time_point deadline)
    {
        for (const std::string user : {"demo1", "demo2"}) {
            SCOPED_TRACE(user);
            std::string answer;
            while (answer != testsupport::kClientSignedIn && std::chrono::steady_clock::now() < deadline &&
                   run.WaitEnded(50) == -1)
                answer = AskCommandWindow(folder, user);
            if (answer != testsupport::kClientSignedIn) {
                ADD_FAILURE() << "not signed in: " << ReadTextFile(log);
                return false;
            }
        }
        return true;
    }
    // The client process of `user`, once it runs (0 when it never does before `deadline`).
    static long WaitClient(testsupport::ServerProcess& run, const std::string& network, const std::string& folder,
                           const std::string& user, std::chrono::steady_clock::time_point deadline)
    {
        long pid = 0;
        while (!(pid = ClientOf(network, folder, user)) && std::chrono::steady_clock::now() < deadline &&
               run.WaitEnded(50) == -1) {
        }
        return pid;
    }
    static int CallButtonRow(testsupport::XClientWindow& window) { return testsupport::ContactCallButtonRow(window); }
    // Whether the chat window's history shows text of `colour`.
    static bool ChatShows(testsupport::XClientWindow& chat, unsigned colour)
    {
        return chat.CountNear(kChatHistory[0], kChatHistory[1], kChatHistory[2], kChatHistory[3], colour, 24) > 10;
    }
    // Whether the chat window's input shows typed text.
    static bool InputShows(testsupport::XClientWindow& chat)
    {
        return chat.CountNear(kChatInput[0], kChatInput[1], kChatInput[2], kChatInput[3], kChatTextColour, 40) > 30;
    }
    // Waits until the chat window has the keyboard and shows the empty chat as the program draws it: no
    // text in its history or its input. A window just mapped or moved shows what the screen held there
    // until the program draws it, and that may look like a line; false at `deadline`.
    static bool WaitEmptyChat(testsupport::XClientWindow& chat, std::chrono::steady_clock::time_point deadline)
    {
        return WaitUntil(chat, deadline,
                         [&] { return chat.HasFocus() && !ChatShows(chat, kChatTextColour) && !InputShows(chat); });
    }
    // Clicks the chat button of the other user's row in `main` until `chat` finds the chat window of
    // process `pid`: a click that met a row on the move is given again on the row where it stands
    // now; clicking an open chat's button again only brings that chat to the front. The row clicked,
    // -1 when no chat window came.
    static int OpenChat(testsupport::XClientWindow& main, testsupport::XClientWindow& chat, pid_t pid)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int row = CallButtonRow(main);
            if (row < 0)
                return -1;
            main.Click(kChatButtonX, row);
            if (chat.WaitFor(pid, testsupport::kWaitLimitMs, &main, kChatWindowMinWidth))
                return row;
        }
        return -1;
    }
    // Waits, looking again at every event of the server, until `done` holds; false at `deadline`.
    template <class Done>
    static bool WaitUntil(testsupport::XClientWindow& window, std::chrono::steady_clock::time_point deadline, Done done)
    {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            window.WaitEvents(100);
        }
        return true;
    }
    // Where the sound threads of the client `pid` stand (a debugger's stacks of the threads that run
    // the sound devices), for a failure that has to say why no sound came.
    static std::string SoundThreads(long pid)
    {
        if (pid <= 0 || !testsupport::ProgramOnPath("gdb"))
            return "(no client or no debugger)\n";
        return testsupport::RunShell("gdb -p " + std::to_string(pid) +
                                     " -batch -ex 'thread apply all bt 16' 2>/dev/null | "
                                     "awk 'BEGIN { RS = \"\\n\\n\" } /FullDuplex|CWMMIn|CWMMOut/' | "
                                     "grep -v -E 'futex|pthread_cond|bits/invoke.h|bits/std_thread.h'")
            .out;
    }
    // The environment of a running process, as "NAME=value" entries.
    static std::vector<std::string> EnvironmentOf(long pid)
    {
        std::vector<std::string> entries;
        const std::string environ = ReadTextFile("/proc/" + std::to_string(pid) + "/environ");
        for (size_t at = 0; at < environ.size();) {
            const size_t end = std::min(environ.find('\0', at), environ.size());
            if (end > at)
                entries.push_back(environ.substr(at, end - at));
            at = end + 1;
        }
        return entries;
    }

    static constexpr int kCallButtonX = testsupport::kContactCallButtonX;
    static constexpr int kRowsBottom = testsupport::kContactRowsBottom;
    // The row's chat button, right of its call button; the chat window (narrower than the
    // call window), its input (a point, then its text's rectangle), its Send button, its history pane (x, y, width, height) and the history's colours of a
    // sender's name and of a line.
    static constexpr int kChatButtonX = testsupport::kContactChatButtonX;
    static constexpr int kChatWindowMinWidth = 500;
    static constexpr int kChatInputX = 100, kChatInputY = 450;
    static constexpr int kChatInput[4] = {10, 430, 180, 38};
    static constexpr int kChatSendX = 274, kChatSendY = 442;
    static constexpr int kChatHistory[4] = {20, 75, 280, 260};
    // The program's chat history draws the other side's name in orange and a line's text in white, on
    // black.
    static constexpr unsigned kChatNameColour = 0xFF9900, kChatTextColour = 0xFFFFFF;
    // The screen, wide enough for two call windows side by side.
    static constexpr int kScreenWidth = 1600, kScreenHeight = 1024;
    // The call window is wider than the main window and its pop-ups.
    static constexpr int kCallWindowMinWidth = 600;
    // Each user's sound devices (null sinks named after them) and the tone of the microphone.
    struct Side {
        std::string user;
        int toneHz;
        std::string Microphone() const { return "mic_" + user; } // recorded from its ".monitor"
        std::string Speaker() const { return "spk_" + user; }
    };
    static inline const Side kSides[] = {{"demo1", 1234}, {"demo2", 1777}};
    // The speakers' recording: its rate and one take (a second, 16-bit mono).
    static constexpr int kRecordRate = 22050;
    static constexpr size_t kRecordBytes = 2 * kRecordRate;

    // The main window's Velmo menu, its sign-in and sign-out item, the sign-in pane's password box
    // and its Log In button (x, y, width, height) with the button's face colour.
    static constexpr int kVelmoMenu[2] = {43, 18};
    static constexpr int kLogInOutItem[2] = {68, 244};
    static constexpr int kPasswordBox[2] = {172, 174};
    static constexpr int kLogIn[4] = {66, 228, 40, 8};
    static constexpr unsigned kLogInFace = 0xC8C8C8;

    static constexpr const char* kOwnSettings = "; the user's own settings\n[Software\\Velmo\\Settings\\Conn]\n";
    testsupport::TempFolder home{"velmo-local-service"};
};

TEST_F(LocalService, AnswersOnLoopbackKeepsItsAccountsAndStopsEverything)
{
    std::string accounts;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        testsupport::ServerProcess service;
        const std::string log = home.Path() + "/serve" + std::to_string(run) + ".log";
        const std::string folder = Serve(service, log);
        ASSERT_FALSE(folder.empty());

        // The web service answers over TLS with the authority the clients are given, the XMPP server
        // takes connections, and the namespace has no interface but loopback.
        const testsupport::ToolRun web = Fetch(folder, "-o /dev/null -w '%{http_code}'", "");
        EXPECT_EQ(web.status, 0) << web.err;
        EXPECT_EQ(web.out, "404") << "nginx in front of the stand-in";
        const testsupport::ToolRun xmpp = InService(
            folder, "/usr/bin/python3 -c \"import socket; socket.create_connection(('127.0.0.1', 5222), 5)\"");
        EXPECT_EQ(xmpp.status, 0) << xmpp.err;
        // It says how a client started by hand reaches it: in its network, with the profile's folders
        // and the authority the web service's certificate is signed by.
        const std::string printed = ReadTextFile(log);
        for (const std::string user : {"demo1", "demo2"}) {
            const size_t line = printed.find("velmo-local: to start a client of " + user + " by hand: nsenter");
            ASSERT_NE(line, std::string::npos) << printed;
            const std::string command = printed.substr(line, printed.find('\n', line) - line);
            EXPECT_NE(command.find("SSL_CERT_FILE=" + Authority()), std::string::npos) << command;
            EXPECT_NE(command.find("XDG_CONFIG_HOME=" + State() + "/velmo-local/profiles/" + user + "/config"),
                      std::string::npos)
                << command;
            EXPECT_NE(command.find("XDG_RUNTIME_DIR=" + folder + "/runtime-" + user), std::string::npos) << command;
        }
        const testsupport::ToolRun links = InService(folder, "ip -o link show");
        EXPECT_NE(links.out.find("lo:"), std::string::npos) << links.out;
        EXPECT_EQ(std::count(links.out.begin(), links.out.end(), '\n'), 1) << links.out;

        // The accounts: two generated passwords, readable by the user only, made once.
        const std::string file = State() + "/velmo-local/accounts";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string now = ReadTextFile(file);
        EXPECT_EQ(now.rfind("demo1 ", 0), 0u) << now;
        EXPECT_NE(now.find("\ndemo2 "), std::string::npos) << now;
        if (run == 0) {
            EXPECT_NE(ReadTextFile(log).find("accounts made"), std::string::npos);
            accounts = now;
        } else {
            EXPECT_EQ(now, accounts) << "a second run reuses the accounts";
            EXPECT_EQ(ReadTextFile(log).find("accounts made"), std::string::npos);
        }

        // Stopping the service stops its servers and removes its folder.
        const long prosody = std::stol(ReadTextFile(folder + "/prosody.pid"));
        const long nginx = std::stol(ReadTextFile(folder + "/nginx.pid"));
        EXPECT_EQ(service.Stop(), 0) << ReadTextFile(log);
        EXPECT_FALSE(Alive(prosody));
        EXPECT_FALSE(Alive(nginx));
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_EQ(ReadTextFile(home.Path() + "/config/Velmo/HKCU.reg"), kOwnSettings);
}

// A standard XMPP client, unpatched slixmpp, signs in to the service's XMPP server with DIGEST-MD5 as
// each account and passes a chat message from one to the other: the server's SASL success holds
// nothing such a client cannot read.
TEST_F(LocalService, StandardXmppClientsSignInAndChat)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    std::string passwords[2];
    {
        std::istringstream accounts(ReadTextFile(State() + "/velmo-local/accounts"));
        for (std::string user, password; accounts >> user >> password;)
            if (user == "demo1" || user == "demo2")
                passwords[user == "demo2"] = password;
    }
    ASSERT_FALSE(passwords[0].empty() || passwords[1].empty());
    const testsupport::ToolRun pair =
        InService(folder, "/usr/bin/python3 " + std::string(VELMO_SOURCE_DIR) + "/tools/local-service/tests/xmpp_pair.py" +
                              " localhost 5222 " + Authority() + " demo1@localhost " + passwords[0] +
                              " demo2@localhost " + passwords[1] + " hello");
    EXPECT_EQ(pair.status, 0) << pair.out << pair.err;
    EXPECT_EQ(pair.out, "received hello\n") << pair.err;
    EXPECT_EQ(service.Stop(), 0);
}

// --contacts puts that many more contacts into demo1's roster beside the service's own, and a later
// start with another count writes the roster again: a standard client fetching it gets them all.
TEST_F(LocalService, ContactsAddedToDemo1sRosterFollowTheCountOfEachStart)
{
    const std::string script = std::string(VELMO_SOURCE_DIR) + "/bench/slixmpp_roster.py";
    for (const int contacts : {3, 1}) {
        testsupport::ServerProcess service;
        const std::string folder =
            Start(service, home.Path() + "/serve-" + std::to_string(contacts) + ".log", "serve",
                  {"--contacts", std::to_string(contacts)});
        ASSERT_FALSE(folder.empty());
        std::string password;
        std::istringstream accounts(ReadTextFile(State() + "/velmo-local/accounts"));
        for (std::string user, p; accounts >> user >> p;)
            if (user == "demo1")
                password = p;
        const testsupport::ToolRun fetch = InService(folder, "/usr/bin/python3 " + script + " localhost 5222 " + Authority() +
                                                                 " demo1@localhost " + password);
        EXPECT_EQ(fetch.out.rfind("roster " + std::to_string(contacts + 2) + " items in ", 0), 0u)
            << fetch.out << fetch.err;
        const std::string roster = ReadTextFile(State() + "/velmo-local/prosody/data/localhost/roster/demo1.dat");
        for (const std::string jid : {"demo2@localhost", "demo3@localhost", "contact00001@localhost"})
            EXPECT_NE(roster.find(jid), std::string::npos) << jid;
        EXPECT_EQ(roster.find("contact00002@localhost") != std::string::npos, contacts > 1) << roster;
        EXPECT_EQ(service.Stop(), 0);
    }
}

// The file service keeps what a client uploads and serves it back by its upload name as bytes, not as
// an envelope: a 300,000-byte file of random bytes and an empty one come back as they went.
TEST_F(LocalService, TheFileServiceServesBackWhatWasUploaded)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    auto post = [&](const std::string& request, const std::string& reply) {
        return PostSoap(folder, request, "WS2.asmx", "-o " + reply + " -w '%{http_code} %{content_type}'");
    };
    std::mt19937 random(188);
    for (const size_t size : {size_t{300000}, size_t{0}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string name = "{0F" + std::to_string(size) + "}.fms";
        const std::string upload = WriteUpload("WM001", name, home.WriteFile("data" + std::to_string(size), bytes));
        ASSERT_FALSE(upload.empty());
        const testsupport::ToolRun stored = post(upload, home.Path() + "/stored.xml");
        EXPECT_EQ(stored.out.substr(0, 4), "200 ") << stored.out << stored.err;

        const std::string download = home.WriteFile(
            "download.xml",
            SoapEnvelope("<WM002 xmlns=\"VelmoWS\"><p1>&lt;iq&gt;&lt;file name='" + name + "'/&gt;&lt;/iq&gt;</p1></WM002>"));
        // curl writes no file for an empty body: the last file's bytes must not stand in for it.
        fs::remove(home.Path() + "/served");
        const testsupport::ToolRun served = post(download, home.Path() + "/served");
        EXPECT_EQ(served.out, "200 application/octet-stream") << served.err;
        EXPECT_TRUE(ReadTextFile(home.Path() + "/served") == bytes) << "the file came back changed";
    }
    EXPECT_EQ(service.Stop(), 0);
}

// The own picture a client uploads is what its contacts download from the picture store, by the
// user's name and as it came; a user without a picture, or a name that would leave the store, is not
// found.
TEST_F(LocalService, ThePictureStoreServesEachUsersNewestUploadedPicture)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    auto get = [&](const std::string& name, const std::string& into) {
        fs::remove(into);
        return Fetch(folder, "-o " + into + " -w '%{http_code} %{content_type}'", "picture_store/" + name);
    };
    const std::string served = home.Path() + "/served.jpeg";
    EXPECT_EQ(get("demo1.jpeg", served).out.substr(0, 4), "404 ") << "no picture uploaded yet";

    for (const std::string id : {"{0A1B2C3D-0000-4000-8000-000000000001}", "{0A1B2C3D-0000-4000-8000-000000000002}"}) {
        SCOPED_TRACE(id);
        // A picture as the client sends it: a JPEG with its id as the EXIF user comment, in Base64.
        const std::string jpeg = home.Path() + "/own.jpeg";
        ASSERT_EQ(testsupport::RunShell("convert -size 24x16 gradient:red-blue " + jpeg + " && exiftool -q -overwrite_original "
                                        "-UserComment='" + id + "' " + jpeg).status, 0);
        const std::string upload = WriteUpload("WM003", "demo1@localhost.jpeg", jpeg);
        ASSERT_FALSE(upload.empty());
        const testsupport::ToolRun answer = PostSoap(folder, upload, "WS2.asmx");
        EXPECT_NE(answer.out.find("/pictures/demo1@localhost.jpeg/" + id), std::string::npos) << answer.out << answer.err;

        EXPECT_EQ(get("demo1.jpeg", served).out, "200 image/jpeg");
        EXPECT_TRUE(ReadTextFile(served) == ReadTextFile(jpeg)) << "the picture came back changed";
    }
    EXPECT_EQ(get("demo2.jpeg", served).out.substr(0, 4), "404 ") << "demo2 uploaded none";
    EXPECT_EQ(get("..%2Fcatalogue.json", served).out.substr(0, 4), "404 ");
    EXPECT_EQ(get("demo1.jpeg.part", served).out.substr(0, 4), "404 ");
    EXPECT_EQ(service.Stop(), 0);
}

// The phone-book service keeps what a client stores: an inserted entry is numbered and comes back
// with its number in the next get, and a deleted one is gone from it.
TEST_F(LocalService, ThePhoneBookKeepsWhatAClientStores)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    // One phone-book method with its request text; the reply's p1 text, unescaped.
    auto call = [&](const std::string& method, const std::string& p1) {
        const std::string request = home.WriteFile(
            method + ".xml", SoapEnvelope("<" + method + " xmlns=\"VelmoWS\"><p1>" + p1 + "</p1></" + method + ">"));
        const testsupport::ToolRun r = PostSoap(folder, request, "WS15.asmx");
        std::string reply = r.out;
        for (const auto& [escaped, plain] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            for (size_t at = reply.find(escaped); at != std::string::npos; at = reply.find(escaped, at))
                reply.replace(at, escaped.size(), plain);
        return reply;
    };
    const std::string contact = "&lt;contact name='Ann Local' type='7' guid='g-local-1'&gt;&lt;item data='+15550101' "
                                "type='0' default='1'/&gt;&lt;/contact&gt;";
    const std::string inserted = call("WM007", "&lt;iq&gt;&lt;contacts&gt;" + contact + "&lt;/contacts&gt;&lt;/iq&gt;");
    EXPECT_NE(inserted.find("<id>1</id><guid>g-local-1</guid>"), std::string::npos) << inserted;
    const std::string got = call("WM006", "");
    EXPECT_NE(got.find("<name>Ann Local</name><id>1</id><guid>g-local-1</guid>"), std::string::npos) << got;
    EXPECT_NE(got.find("<data>+15550101</data>"), std::string::npos) << got;
    call("WM009", "&lt;iq&gt;&lt;contacts&gt;&lt;contact guid='g-local-1' id='1'/&gt;&lt;/contacts&gt;&lt;/iq&gt;");
    EXPECT_EQ(call("WM006", "").find("Ann Local"), std::string::npos);
    EXPECT_EQ(service.Stop(), 0);
}

// The user search answers from the service's own accounts: a part of three or more characters of an
// account's id, in any case, finds each account that holds it with its card, searchable; other texts
// find nobody, and every text searched is in the search log.
TEST_F(LocalService, TheUserSearchFindsTheServicesAccountsByPartOfTheirIds)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    const struct Case {
        const char* base;
        std::vector<std::string> uids;
    } cases[] = {{"demo3", {"demo3"}}, {"DEMO", {"demo1", "demo2", "demo3"}}, {"mo2", {"demo2"}}, {"zzz", {}}, {"de", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::string request = home.WriteFile(
            "search.xml", SoapEnvelope(std::string("<WM003 xmlns=\"Velmo.GraphWS\"><p1>&lt;iq&gt;&lt;base value='") + c.base +
                                       "'/&gt;&lt;fbtoken value=''/&gt;&lt;/iq&gt;</p1></WM003>"));
        const testsupport::ToolRun r = Fetch(folder, "-H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary @" +
                                                         request, "graphWS/ws01.asmx");
        const std::string reply = Unescaped(r.out);
        ASSERT_NE(reply.find("<query>"), std::string::npos) << reply << r.err;
        std::vector<std::string> found;
        for (size_t at = reply.find("<user "); at != std::string::npos; at = reply.find("<user ", at + 1)) {
            const std::string user = reply.substr(at, reply.find("/>", at) - at);
            const size_t uid = user.find("uid=\"");
            found.push_back(user.substr(uid + 5, user.find('"', uid + 5) - uid - 5));
            EXPECT_NE(user.find("searchable=\"1\""), std::string::npos) << user;
            EXPECT_NE(user.find("displayname=\"" + found.back() + "\""), std::string::npos) << user;
            EXPECT_NE(user.find("jabberdomain=\"localhost\""), std::string::npos) << user;
        }
        EXPECT_EQ(found, c.uids) << reply;
    }
    EXPECT_EQ(ReadTextFile(folder + "/search.log"), "demo3\nDEMO\nmo2\nzzz\nde\n");
    EXPECT_EQ(service.Stop(), 0);
}

// Calls to telephone numbers are paid from a credit: the sign-in reply and GetCredits give a positive
// balance for the North American, British and German codes, and GetRate a rate paid from it.
TEST_F(LocalService, TheCreditPaysForCallsToTelephoneNumbers)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    const struct Case {
        const char* service;
        const char* method;
        std::vector<std::string> parts; // in the reply
    } cases[] = {
        {"VelmoWS/ws/WS17.asmx", "WM001", {"<credit ", "destinations='1; 44; 49'", "amount='25.00'", "totalbalance='25.00'"}},
        {"VelmoWS/ws/WS17.asmx", "WM002", {"<credits><credit ", "destinations='1; 44; 49'", "amount='25.00'"}},
        {"CdrWS/ws/WS16.asmx", "WM001", {"<usecredit>1</usecredit>", "<rate>0.02</rate>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.method);
        const std::string request = home.WriteFile(
            "request.xml", SoapEnvelope(std::string("<") + c.method + " xmlns=\"VelmoWS\"><p1>&lt;iq&gt;&lt;params user='demo1'/&gt;&lt;/iq&gt;</p1></" +
                                        c.method + ">"));
        const testsupport::ToolRun r =
            Fetch(folder, "-H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary @" + request, c.service);
        const std::string reply = Unescaped(r.out);
        for (const std::string& part : c.parts)
            EXPECT_NE(reply.find(part), std::string::npos) << part << "\n" << reply << r.err;
    }
    EXPECT_EQ(service.Stop(), 0);
}

// The pages the program opens on the service's web portal: the partner links of the Help menu and the
// call-me button, the support center of the sign-in reply and of the sound and video check, and each
// account's own room; each is a page with its title, and an unknown link is not found. The profiles
// name this machine as the portal.
TEST_F(LocalService, TheWebPortalServesTheHelpPagesAndEachAccountsRoom)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    const struct Case {
        const char* address; // after "localhost/"
        const char* title;   // empty: not found
    } cases[] = {
        {"partner/?vc=-1&lang=en&ver=1.0&link=1", "Help topics"},
        {"partner/?vc=-1&lang=en&ver=1.0&link=2", "FAQ"},
        {"partner/?vc=-1&lang=en&ver=1.0&link=4", "My Call Me button"},
        {"partner/?vc=-1&lang=en&ver=1.0&link=5", "Support center"},
        {"support", "Support center"},
        {"Support.aspx", "Support center"},
        {"room/demo1", "My Parlor"},
        {"room/demo3", "My Parlor"},
        {"partner/?link=9", ""},
        {"partner/?link=..%2Fsupport", ""},
        {"room/", ""},
    };
    for (const char* scheme : {"http", "https"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme) + "://localhost/" + c.address);
            const testsupport::ToolRun r =
                InService(folder, "curl -sS --cacert " + Authority() + " -w '\n%{http_code}' '" + scheme +
                                      "://localhost/" + c.address + "'");
            const std::string status = r.out.substr(r.out.rfind('\n') + 1);
            if (!*c.title) {
                EXPECT_EQ(status, "404") << r.out << r.err;
                continue;
            }
            EXPECT_EQ(status, "200") << r.out << r.err;
            EXPECT_NE(r.out.find(std::string("<title>") + c.title + "</title>"), std::string::npos) << r.out;
        }
    for (const std::string user : {"demo1", "demo2", "demo3"}) {
        const std::string settings = ReadTextFile(State() + "/velmo-local/profiles/" + user + "/config/Velmo/HKCU.reg");
        EXPECT_NE(settings.find("\"WebPortal\"=sz:\"localhost\""), std::string::npos) << settings;
    }
    EXPECT_EQ(service.Stop(), 0);
}

// At sign-in the service tells each account its own room's address: an application message from the
// service's domain, which a standard XMPP client receives once it is available.
TEST_F(LocalService, EachAccountIsToldItsRoomAtSignIn)
{
    testsupport::ServerProcess service;
    const std::string folder = Serve(service, home.Path() + "/serve.log");
    ASSERT_FALSE(folder.empty());
    std::map<std::string, std::string> passwords;
    {
        std::istringstream accounts(ReadTextFile(State() + "/velmo-local/accounts"));
        for (std::string user, password; accounts >> user >> password;)
            passwords[user] = password;
    }
    for (const std::string user : {"demo1", "demo3"}) {
        SCOPED_TRACE(user);
        const testsupport::ToolRun notice =
            InService(folder, "/usr/bin/python3 " + std::string(VELMO_SOURCE_DIR) +
                                  "/tools/local-service/tests/xmpp_pair.py --notice localhost 5222 " + Authority() + " " +
                                  user + "@localhost " + passwords[user]);
        ASSERT_EQ(notice.status, 0) << notice.out << notice.err;
        const size_t body = notice.out.find('\n');
        EXPECT_EQ(notice.out.substr(0, body), "from localhost");
        const testsupport::ToolRun message = testsupport::RunTool(
            {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py", "chunks-read"},
            notice.out.substr(body + 1));
        ASSERT_EQ(message.status, 0) << message.err;
        std::string expected = "44 t:";
        for (const char c : "https://localhost/room/" + user) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%02x00", static_cast<unsigned char>(c));
            expected += hex;
        }
        EXPECT_EQ(message.out, expected + "\n") << "the room-address message (type 44) naming the account's room";
    }
    EXPECT_EQ(service.Stop(), 0);
}

// The tests that run a whole desktop of clients: the same fixture, in a suite of its own that the
// build's test list runs with no other test beside it.
// An installed client signs in to the run command's service: the program that VELMO_INSTALLED_CLIENT
// names (the bin link of an unpacked package), started by the service as demo1's client, says through
// its command window that it is signed in. Started by app/install/check_install.sh.
TEST_F(LocalService, DISABLED_TheInstalledClientSignsIn)
{
    const char* client = std::getenv("VELMO_INSTALLED_CLIENT");
    ASSERT_TRUE(client && *client) << "VELMO_INSTALLED_CLIENT names no program";
    testsupport::EnvGuard env;
    ClientEnvironment(env);
    env.Set("QT_QPA_PLATFORM", "offscreen");
    testsupport::ServerProcess run;
    const std::string log = home.Path() + "/run.log";
    const std::string folder = Start(run, log, "run", {"--auto-sign-in", "--client", client});
    ASSERT_FALSE(folder.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 3);
    std::string answer;
    while (answer != testsupport::kClientSignedIn && std::chrono::steady_clock::now() < deadline &&
           run.WaitEnded(50) == -1)
        answer = AskCommandWindow(folder, "demo1");
    EXPECT_EQ(answer, testsupport::kClientSignedIn) << ReadTextFile(log);
    // The run ends with its client, which a failed start may have ended already: only a running run
    // is stopped (its id is gone once it ended).
    ASSERT_TRUE(run.IsRunning()) << ReadTextFile(log);
    ASSERT_GT(run.Pid(), 0);
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    EXPECT_NE(run.WaitEnded(testsupport::kWaitLimitMs * 2), -1);
}

class LocalServiceAlone : public LocalService {};

// After Log out the main window shows the sign-in pane with its Log In button, and the pane has the
// keyboard; signing in again, by Return in the pane and then by the Velmo menu, shows the contacts of the
// first sign-in: the other user online, with its call button.
// Run alone (its suite is registered to run with no other test beside it): among the full parallel run
// the test's own X server died before demo1's window was up, two runs in three ("The X11 connection
// broke" from both clients), while alone it passes every time.
TEST_F(LocalServiceAlone, AfterLogOutSigningInAgainShowsTheContacts)
{
    for (const char* program : {"Xvfb", "socat"})
        if (!testsupport::ProgramOnPath(program))
            GTEST_SKIP() << program << " is not installed";
    testsupport::XvfbServer display;
    std::string error;
    ASSERT_TRUE(display.Start("1024x768x24", &error)) << error;
    testsupport::EnvGuard env;
    testsupport::ServerProcess run;
    const std::string log = home.Path() + "/run.log";
    const std::string folder = RunTwoClients(run, env, log, {});
    ASSERT_FALSE(folder.empty());
    const std::string network = NetworkOf(std::stol(ReadTextFile(folder + "/prosody.pid")));
    const auto started = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 4);
    const long client = WaitClient(run, network, folder, "demo1", started);
    ASSERT_GT(client, 0) << ReadTextFile(log);
    testsupport::XClientWindow window;
    ASSERT_TRUE(window.Open(display.Display()));
    // A loaded machine may take most of the start's time before the window is up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started - std::chrono::steady_clock::now());
    ASSERT_TRUE(window.WaitFor(static_cast<pid_t>(client), static_cast<int>(std::max<long long>(left.count(), 1000))))
        << ReadTextFile(log);
    // True once `done` holds at a look (a second look could meet the list as it is drawn again).
    auto waitUntil = [&](const std::function<bool()>& done, int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            window.WaitEvents(50);
        }
    };
    // The other user's row with its call button, looked for with the pointer off the list (a hovered
    // row draws its buttons otherwise).
    auto contactOnline = [&] {
        window.Hover(kCallButtonX, kRowsBottom + 40);
        return CallButtonRow(window) > 0;
    };
    auto logInShown = [&] {
        return window.CountNear(kLogIn[0], kLogIn[1], kLogIn[2], kLogIn[3], kLogInFace, 6) > kLogIn[2] * kLogIn[3] / 2;
    };
    // The Velmo menu's sign-in and sign-out item, pressed once the menu covers the place where the item
    // shows and is drawn there (two looks alike): a press that came before the menu would land on the
    // window beneath.
    auto pressLogInOut = [&] {
        const int area[4] = {kLogInOutItem[0] - 20, kLogInOutItem[1] - 6, 40, 12};
        const std::vector<unsigned> before = window.GrabScreen(area[0], area[1], area[2], area[3]);
        window.Click(kVelmoMenu[0], kVelmoMenu[1]);
        std::vector<unsigned> last = before;
        if (!waitUntil(
                [&] {
                    const std::vector<unsigned> now = window.GrabScreen(area[0], area[1], area[2], area[3]);
                    const bool drawn = now != before && now == last;
                    last = now;
                    return drawn;
                },
                testsupport::kWaitLimitMs))
            return false;
        window.Click(kLogInOutItem[0], kLogInOutItem[1]);
        return true;
    };
    ASSERT_TRUE(waitUntil(contactOnline, testsupport::kWaitLimitMs * 4)) << "demo2 never showed as online";
    for (const bool byReturn : {true, false}) {
        SCOPED_TRACE(byReturn ? "Return in the pane" : "the Velmo menu");
        // Log out from the Velmo menu: the sign-in pane with its button, and the window has the keyboard
        // (without a window manager, a click would not give it).
        // A press the menu did not take (it met the menu as it opened) is given again.
        bool signedOut = false;
        for (int attempt = 0; attempt < 3 && !signedOut; ++attempt) {
            ASSERT_TRUE(pressLogInOut()) << "the Velmo menu did not open";
            signedOut = waitUntil(logInShown, testsupport::kWaitLimitMs);
        }
        ASSERT_TRUE(signedOut) << "no Log In button after Log out";
        EXPECT_FALSE(contactOnline());
        if (byReturn) {
            ASSERT_TRUE(waitUntil([&] { return window.HasFocus(); }, testsupport::kWaitLimitMs))
                << "the sign-in pane has no keyboard";
            window.Click(kPasswordBox[0], kPasswordBox[1]);
            window.Type("\n");
        } else {
            ASSERT_TRUE(pressLogInOut()) << "the Velmo menu did not open";
        }
        EXPECT_TRUE(waitUntil(contactOnline, testsupport::kWaitLimitMs * 2)) << "the contacts did not come back";
    }
    // An ended run has no process id (-1), and kill(-1) would signal every process of the user.
    ASSERT_GT(run.Pid(), 0) << "the run ended before it was stopped";
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    EXPECT_NE(run.WaitEnded(testsupport::kWaitLimitMs * 2), -1);
}

// Run alone (its suite is registered to run with no other test beside it): on a machine with a load of
// about 10 on 15 cores demo1's call window showed no moving picture of demo2 for 20 s in about one run
// of four, after the chat and the sound both ways had passed.
TEST_F(LocalServiceAlone, RunSignsTwoClientsInTheyCallAndEveryProcessStops)
{
    for (const char* program : {"Xvfb", "socat", "pulseaudio", "pactl", "parec"})
        if (!testsupport::ProgramOnPath(program))
            GTEST_SKIP() << program << " is not installed";
    testsupport::XvfbServer display;
    std::string error;
    ASSERT_TRUE(display.Start(std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", &error)) << error;
    // The machine's sound: each user has a microphone that hears a tone of its own and speakers whose
    // sound is recorded, chosen in the client's sound settings.
    testsupport::PulseDaemon sound;
    ASSERT_TRUE(sound.Start(&error)) << error;
    for (const Side& side : kSides) {
        for (const std::string& command :
             {"pactl load-module module-null-sink sink_name=" + side.Speaker() + " rate=32000 channels=1",
              "pactl load-module module-null-sink sink_name=" + side.Microphone() + " rate=32000 channels=1"}) {
            const testsupport::ToolRun r = sound.Shell(command);
            ASSERT_EQ(r.status, 0) << command << ": " << r.err;
        }
        const std::string settings = State() + "/velmo-local/profiles/" + side.user + "/config/Velmo";
        fs::create_directories(settings);
        std::ofstream profile(settings + "/HKCU.reg");
        profile << "[Software\\Velmo\\Settings\\AudioDevices]\n\"MicDeviceNameDS\"=sz:\""
                << win::GuidToStringA(audio::DeviceGuid(side.Microphone() + ".monitor"))
                << "\"\n\"SpkDeviceNameDS\"=sz:\"" << win::GuidToStringA(audio::DeviceGuid(side.Speaker()))
                << "\"\n";
        // demo2's user has chosen to take calls without being asked (the call settings' auto-accept).
        if (side.user == "demo2")
            profile << "[Software\\Velmo\\Settings\\Video]\n\"AutoAccept\"=dword:00000001\n";
    }
    testsupport::EnvGuard env;
    testsupport::ServerProcess run;
    const std::string log = home.Path() + "/run.log";
    const std::string folder = RunTwoClients(run, env, log, {"--synthetic-camera"});
    ASSERT_FALSE(folder.empty());
    const std::string network = NetworkOf(std::stol(ReadTextFile(folder + "/prosody.pid")));
    ASSERT_FALSE(network.empty());
    EXPECT_NE(network, NetworkOf(::getpid())) << "the service runs in a network of its own";

    // Both clients sign in by themselves, which their command windows tell any program that asks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 4);
    ASSERT_TRUE(WaitSignedIn(run, folder, log, deadline));
    const std::vector<std::string> running = ProcessesIn(network);
    EXPECT_EQ(std::count_if(running.begin(), running.end(),
                            [](const std::string& p) { return p.size() > 6 && p.substr(p.size() - 6) == " velmo"; }),
              2)
        << ::testing::PrintToString(running);

    // Each sees the other online in its contact list, whose row then shows its call button
    // (drawn for a contact that can be called); the two windows stand side by side.
    std::vector<std::unique_ptr<testsupport::XClientWindow>> windows;
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.user);
        const long client = ClientOf(network, folder, side.user);
        ASSERT_GT(client, 0) << ::testing::PrintToString(running);
        auto& window = *windows.emplace_back(std::make_unique<testsupport::XClientWindow>());
        ASSERT_TRUE(window.Open(display.Display()));
        ASSERT_TRUE(window.WaitFor(static_cast<pid_t>(client), testsupport::kWaitLimitMs));
        bool online = false;
        while (!(online = CallButtonRow(window) > 0) && std::chrono::steady_clock::now() < deadline)
            window.WaitEvents(50);
        ASSERT_TRUE(online) << "the other user never showed as online";
    }
    // demo1 chats with demo2: the row's chat button opens a chat window, where a typed line and
    // Return send it. demo2's chat window opens by itself with the line in its history: the sender's
    // name in the colour of the other side's, then the line's text.
    testsupport::XClientWindow& window = *windows.front();
    testsupport::XClientWindow sent, received;
    ASSERT_TRUE(sent.Open(display.Display()));
    ASSERT_TRUE(received.Open(display.Display()));
    int row = OpenChat(window, sent, static_cast<pid_t>(ClientOf(network, folder, "demo1")));
    ASSERT_GT(row, 0) << "no chat window";
    // Both chat windows open in one place: each goes to a half of the screen of its own to be seen.
    int chatX = 0, chatY = 0, chatWidth = 0, chatHeight = 0;
    ASSERT_TRUE(sent.Geometry(chatX, chatY, chatWidth, chatHeight));
    sent.Move(0, kScreenHeight - chatHeight);
    const auto chatDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 2);
    // The sender's own history shows the line under the own name in grey.
    auto shows = ChatShows;
    ASSERT_TRUE(WaitEmptyChat(sent, chatDeadline)) << "the chat window never showed the empty chat with the keyboard";
    // The keys reach the input only once the window has the keyboard and the click has put the input's
    // caret there: the line is typed again until the input shows it, then sent with the Send button.
    bool typed = false;
    while (!typed && std::chrono::steady_clock::now() < chatDeadline) {
        sent.Click(kChatInputX, kChatInputY);
        sent.Type("hello demo2");
        const auto look = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        while (!(typed = InputShows(sent)) && std::chrono::steady_clock::now() < look)
            sent.WaitEvents(100);
    }
    ASSERT_TRUE(typed) << "the chat window's input never took the line";
    sent.Click(kChatSendX, kChatSendY);
    while (!shows(sent, kChatTextColour) && std::chrono::steady_clock::now() < chatDeadline)
        sent.WaitEvents(100);
    ASSERT_TRUE(shows(sent, kChatTextColour)) << "the line was never sent";
    ASSERT_TRUE(received.WaitFor(static_cast<pid_t>(ClientOf(network, folder, "demo2")), testsupport::kWaitLimitMs,
                                 windows[1].get(), kChatWindowMinWidth))
        << "demo2 opened no chat window";
    received.Move(kScreenWidth / 2, 0);
    while (!(shows(received, kChatNameColour) && shows(received, kChatTextColour)) &&
           std::chrono::steady_clock::now() < chatDeadline)
        received.WaitEvents(100);
    EXPECT_TRUE(shows(received, kChatNameColour)) << "demo2's chat shows no sender";
    EXPECT_TRUE(shows(received, kChatTextColour)) << "demo2's chat shows no line";
    // Both close, as their users close them, before the call.
    for (testsupport::XClientWindow* chat : {&sent, &received}) {
        chat->RequestClose();
        EXPECT_TRUE(chat->WaitHidden(testsupport::kWaitLimitMs)) << "a chat window stayed";
    }

    // demo1 calls demo2 with the row's call button, looked for again with the pointer off the list (the
    // list may have moved since the chat).
    window.Hover(kCallButtonX, kRowsBottom + 40);
    ASSERT_TRUE(WaitUntil(window, std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs),
                          [&] { return (row = CallButtonRow(window)) > 0; }))
        << "the row went";
    window.Click(kCallButtonX, row);

    // The call carries the sound both ways: while one side speaks (its microphone hears its tone), the
    // other side's speakers play that tone once the sound arrives. One speaks at a time, as people do:
    // the echo canceller may let only one direction through while both speak.
    for (size_t i = 0; i < std::size(kSides); ++i) {
        // Each side has its own wait: one that never heard the other leaves the next its time.
        const auto callStart = std::chrono::steady_clock::now();
        const auto callDeadline = callStart + std::chrono::milliseconds(testsupport::kWaitLimitMs * 2);
        const Side& side = kSides[i];
        const Side& other = kSides[1 - i];
        SCOPED_TRACE(side.user + " hears " + other.user);
        const testsupport::ToolRun speaking = sound.Shell("pactl load-module module-sine sink=" + other.Microphone() +
                                                          " frequency=" + std::to_string(other.toneHz));
        ASSERT_EQ(speaking.status, 0) << speaking.err;
        double share = 0, level = 0;
        while (share < 0.8 && std::chrono::steady_clock::now() < callDeadline && run.WaitEnded(0) == -1) {
            testsupport::MonitorRecording heard(sound, side.Speaker() + ".monitor", kRecordBytes,
                                                home.Path() + "/heard.raw");
            const std::vector<int16_t> samples = heard.Finish(&error);
            ASSERT_FALSE(samples.empty()) << error;
            level = velmo_test::RmsDb(samples);
            share = level > -50 ? velmo_test::MeanToneShare(samples, other.toneHz, kRecordRate, 0, kRecordRate / 50) : 0;
        }
        if (share < 0.8) {
            // What the sound server plays where, and who records from where: each stream's lines that
            // say so, short enough for all of them to be read in a failure's excerpt.
            const testsupport::ToolRun streams = sound.Shell(
                "pactl list sinks short; pactl list sources short; { pactl list sink-inputs; pactl list source-outputs; } "
                "| grep -E '^(Sink Input|Source Output) #|^\\s+((Sink|Source|Corked|Mute|Buffer Latency):|"
                "(media.name|application.process.id) =)'");
            ADD_FAILURE() << "the tone did not come through the call in "
                          << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - callStart)
                                 .count()
                          << " s (level " << level << " dB, tone share " << share << "); the sound server:\n"
                          << streams.out << streams.err << "\nthe sound threads of " << other.user << ":\n"
                          << SoundThreads(ClientOf(network, folder, other.user)) << "\nthose of " << side.user
                          << ":\n"
                          << SoundThreads(ClientOf(network, folder, side.user));
        }
        EXPECT_EQ(sound.Shell("pactl unload-module " + speaking.out).status, 0);
    }

    // Each side shows the call in a call window of its own, besides its main window, and there the
    // other side's camera: the moving test pattern, which changes a large part of the window between
    // two looks (more than the own small picture could). The two windows are placed side by side.
    for (size_t i = 0; i < std::size(kSides); ++i) {
        SCOPED_TRACE(kSides[i].user + " sees " + kSides[1 - i].user);
        testsupport::XClientWindow call;
        ASSERT_TRUE(call.Open(display.Display()));
        ASSERT_TRUE(call.WaitFor(static_cast<pid_t>(ClientOf(network, folder, kSides[i].user)),
                                 testsupport::kWaitLimitMs, windows[i].get(), kCallWindowMinWidth))
            << "no call window";
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(call.Geometry(x, y, width, height));
        call.Move(static_cast<int>(i) * (kScreenWidth / 2), kScreenHeight - height);
        std::vector<unsigned> before = call.Grab(0, 0, width, height);
        size_t moved = 0;
        // The pictures have a time of their own, as each side's sound above.
        const auto pictureDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
        while (moved * 20 < before.size() && std::chrono::steady_clock::now() < pictureDeadline) {
            call.WaitEvents(100);
            const std::vector<unsigned> after = call.Grab(0, 0, width, height);
            ASSERT_EQ(after.size(), before.size()) << "the call window went";
            moved = 0;
            for (size_t p = 0; p < after.size(); ++p)
                moved += after[p] != before[p];
            before = after;
        }
        EXPECT_GE(moved * 20, before.size()) << "no moving picture in the call window (" << moved << " pixels moved)";
    }

    // A request to stop ends the run normally: every process it started goes, and with the last of them
    // its network and every socket that listened there.
    // An ended run has no process id (-1), and kill(-1) would signal every process of the user.
    ASSERT_GT(run.Pid(), 0) << "the run ended before it was stopped";
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    const int status = run.WaitEnded(testsupport::kWaitLimitMs * 2);
    ASSERT_NE(status, -1) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadTextFile(log);
    EXPECT_FALSE(fs::exists(folder));
    // A process still on its way out (a session bus the toolkit started for a client) is waited for.
    std::vector<std::string> left = ProcessesIn(network);
    for (const std::string& process : left)
        WaitGone(std::stol(process), testsupport::kWaitLimitMs);
    left = ProcessesIn(network);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_EQ(ReadTextFile(home.Path() + "/config/Velmo/HKCU.reg"), kOwnSettings);

    // Both sides kept the chat in their chat history, which outlasts the run: the sender's line as
    // its own, the receiver's as demo1's.
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.user);
        std::string db;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(State() + "/velmo-local/profiles/" + side.user, ec))
            if (entry.path().filename() == "ChatHistory.db")
                db = entry.path().string();
        ASSERT_FALSE(db.empty()) << "no chat history";
        const testsupport::SqliteShellResult rows =
            testsupport::RunSqliteShell(db, "SELECT count(*) FROM d_1 WHERE msg_text = 'hello demo2';");
        EXPECT_EQ(rows.output, "1\n");
    }
}

// `serve` makes a profile for each of its three accounts, each with a window place, a relay port and a
// camera mark of its own, and prints the command that starts its client: the three clients started
// with those commands at once all sign in.
TEST_F(LocalServiceAlone, ServeStartsAClientOfEachAccountThatSignsIn)
{
    testsupport::EnvGuard env;
    env.Set("QT_QPA_PLATFORM", "offscreen");
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.Set("ASAN_OPTIONS", std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    testsupport::ServerProcess service;
    const std::string log = home.Path() + "/serve.log";
    const std::string folder = Start(service, log, "serve",
                                     {"--auto-sign-in", "--synthetic-camera", "--client",
                                      std::string(VELMO_BINARY_DIR) + "/app/velmo"});
    ASSERT_FALSE(folder.empty());
    const std::string printed = ReadTextFile(log);
    const std::vector<std::string> users = {"demo1", "demo2", "demo3"};
    // A setting's number in a profile's settings file ("Name"=dword:hex), -1 when it has none.
    auto setting = [&](const std::string& user, const std::string& name) {
        const std::string text = ReadTextFile(State() + "/velmo-local/profiles/" + user + "/config/Velmo/HKCU.reg");
        const std::string key = "\"" + name + "\"=dword:";
        const size_t at = text.find(key);
        return at == std::string::npos ? -1L : std::stol(text.substr(at + key.size(), 8), nullptr, 16);
    };
    std::set<long> ports, places;
    std::vector<std::unique_ptr<testsupport::ServerProcess>> clients;
    for (size_t i = 0; i < users.size(); ++i) {
        const std::string& user = users[i];
        SCOPED_TRACE(user);
        const std::map<std::string, std::string> written = testsupport::LocalServiceProfileEnvironment(folder, user);
        EXPECT_EQ(written.count("XDG_CONFIG_HOME"), 1u) << "no profile-" << user << ".env";
        const auto mark = written.find("VELMO_SYNTHETIC_CAMERA");
        EXPECT_EQ(mark == written.end() ? std::string() : mark->second, std::to_string(i + 1));
        ports.insert(setting(user, "Port"));
        places.insert(setting(user, "XPos3.5"));
        const std::string intro = "velmo-local: to start a client of " + user + " by hand: ";
        const size_t line = printed.find(intro);
        ASSERT_NE(line, std::string::npos) << printed;
        const std::string command = printed.substr(line + intro.size(), printed.find('\n', line) - line - intro.size());
        auto& client = *clients.emplace_back(std::make_unique<testsupport::ServerProcess>());
        ASSERT_TRUE(client.Start({"sh", "-c", "exec " + command}, home.Path(), home.Path() + "/" + user + ".log"));
    }
    EXPECT_EQ(ports.size(), users.size()) << "two profiles share a relay port";
    EXPECT_EQ(places.size(), users.size()) << "two profiles share a window place";
    EXPECT_EQ(ports.count(-1) + places.count(-1), 0u) << "a profile lacks its relay port or window place";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 4);
    for (size_t i = 0; i < users.size(); ++i) {
        SCOPED_TRACE(users[i]);
        std::string answer;
        while (answer != testsupport::kClientSignedIn && std::chrono::steady_clock::now() < deadline &&
               clients[i]->WaitEnded(50) == -1)
            answer = AskCommandWindow(folder, users[i]);
        EXPECT_EQ(answer, testsupport::kClientSignedIn) << ReadTextFile(home.Path() + "/" + users[i] + ".log");
    }
    for (auto& client : clients)
        client->Stop();
    EXPECT_EQ(service.Stop(), 0);
}

// A desktop without a notification area (Xvfb with openbox): closing the main window minimises it and
// the program keeps running; starting the program again brings the window back (the second start hands
// its request on and ends); Ctrl+Q, the Velmo menu's Exit, ends the client, and with it the run, with
// status 0.
// Run alone (its suite is registered to run with no other test beside it): among a fresh clone's full
// parallel run demo1's window never came up on the test's own X server, while alone it passes.
TEST_F(LocalServiceAlone, WithoutATrayClosingMinimisesAStartBringsItBackAndExitEndsTheRun)
{
    for (const char* program : {"Xvfb", "socat", "openbox"})
        if (!testsupport::ProgramOnPath(program))
            GTEST_SKIP() << program << " is not installed";
    testsupport::XvfbServer display;
    testsupport::ServerProcess manager;
    ASSERT_TRUE(StartDesktop(display, manager, true));
    testsupport::EnvGuard env;
    ClientEnvironment(env);
    const std::string client = std::string(VELMO_BINARY_DIR) + "/app/velmo";
    testsupport::ServerProcess run;
    const std::string log = home.Path() + "/run.log";
    const std::string folder = Start(run, log, "run", {"--client", client});
    ASSERT_FALSE(folder.empty());
    const std::string network = NetworkOf(std::stol(ReadTextFile(folder + "/prosody.pid")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 3);
    const long pid = WaitClient(run, network, folder, "demo1", deadline);
    ASSERT_GT(pid, 0) << ReadTextFile(log);
    testsupport::XClientWindow window;
    ASSERT_TRUE(window.Open(display.Display()));
    // A loaded machine may take most of the start's time before the window is up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ASSERT_TRUE(window.WaitFor(static_cast<pid_t>(pid), static_cast<int>(std::max<long long>(left.count(), 1000))));
    // The user closes the window once it is there with the keyboard, as it comes up.
    ASSERT_TRUE(WaitUntil(window, deadline, [&] { return window.HasFocus(); }));

    window.RequestClose();
    EXPECT_TRUE(window.WaitHidden(testsupport::kWaitLimitMs)) << "the closed window was not minimised";
    EXPECT_TRUE(Alive(pid));

    std::vector<std::string> again = {"env", "-i"};
    for (const std::string& entry : EnvironmentOf(pid))
        again.push_back(entry);
    again.push_back(client);
    const testsupport::ToolRun second = testsupport::RunTool(again, {}, {}, testsupport::kWaitLimitMs * 2);
    EXPECT_EQ(second.status, 0) << second.err;
    ASSERT_TRUE(window.WaitFor(static_cast<pid_t>(pid), testsupport::kWaitLimitMs)) << "the window did not come back";

    // The window brought back has the keyboard (a click on its frame gives it, should the window
    // manager have kept the focus elsewhere).
    const auto focusDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    if (!WaitUntil(window, std::chrono::steady_clock::now() + std::chrono::milliseconds(2000),
                   [&] { return window.HasFocus(); })) {
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(window.Geometry(x, y, width, height));
        window.Click(width / 2, height - 2);
    }
    ASSERT_TRUE(WaitUntil(window, focusDeadline, [&] { return window.HasFocus(); }));
    window.Key("q", true);
    const int status = run.WaitEnded(testsupport::kWaitLimitMs * 2);
    ASSERT_NE(status, -1) << "Exit did not end the run";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadTextFile(log);
    EXPECT_NE(ReadTextFile(log).find("the client ended (status 0)"), std::string::npos) << ReadTextFile(log);
    EXPECT_FALSE(fs::exists(folder));
}

// Two clients as a new user first tries them, on a desktop with or without a window manager: a chat
// the user opens takes the typing at once (Return sends the line, no call starts), a chat opened by an
// incoming message does not take it; in a call, each side's caption names the other side. Neither
// client prints the router search's or the sound library's complaints about a machine without a route
// or a sound card.
class LocalServiceDesktop : public LocalService, public ::testing::WithParamInterface<bool> {};

// Run alone (the suite is registered to run with no other test beside it): on a heavily loaded machine
// (load about 30 on 15 cores) the line typed into demo1's chat was not seen in its history at every
// repetition, while it passes alone and under `ctest -j8` on a lighter load.
TEST_P(LocalServiceDesktop, ChatTakesTheTypingAndTheCallWindowNamesThePeer)
{
    const bool withManager = GetParam();
    for (const char* program : {"Xvfb", "socat"})
        if (!testsupport::ProgramOnPath(program))
            GTEST_SKIP() << program << " is not installed";
    if (withManager && !testsupport::ProgramOnPath("openbox"))
        GTEST_SKIP() << "openbox is not installed";
    testsupport::XvfbServer display;
    testsupport::ServerProcess manager;
    ASSERT_TRUE(StartDesktop(display, manager, withManager));
    // demo2's user takes calls without being asked (the call settings' auto-accept).
    const std::string settings = State() + "/velmo-local/profiles/demo2/config/Velmo";
    fs::create_directories(settings);
    std::ofstream(settings + "/HKCU.reg") << "[Software\\Velmo\\Settings\\Video]\n\"AutoAccept\"=dword:00000001\n";
    testsupport::EnvGuard env;
    ClientEnvironment(env);
    testsupport::ServerProcess run;
    const std::string log = home.Path() + "/run.log";
    const std::string folder = Start(run, log, "run",
                                     {"--two", "--auto-sign-in", "--client", std::string(VELMO_BINARY_DIR) + "/app/velmo"});
    ASSERT_FALSE(folder.empty());
    const std::string network = NetworkOf(std::stol(ReadTextFile(folder + "/prosody.pid")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs * 6);
    ASSERT_TRUE(WaitSignedIn(run, folder, log, deadline));
    const pid_t caller = static_cast<pid_t>(ClientOf(network, folder, "demo1"));
    const pid_t callee = static_cast<pid_t>(ClientOf(network, folder, "demo2"));
    ASSERT_GT(caller, 0);
    ASSERT_GT(callee, 0);
    // What a failure saw: the screen, kept in the build tree's test output, and the window with the
    // keyboard then.
    const auto seen = [&](const std::string& name) {
        const fs::path kept = fs::path(VELMO_BINARY_DIR) / "test-output" / "local-service";
        std::error_code ec;
        fs::create_directories(kept, ec);
        testsupport::RunTool({"import", "-display", display.Display(), "-window", "root", (kept / (name + ".png")).string()},
                             {}, {}, testsupport::kWaitLimitMs);
        const testsupport::ToolRun focus = testsupport::RunTool(
            {"env", "DISPLAY=" + display.Display(), "xdotool", "getwindowfocus", "getwindowname", "getwindowfocus", "getwindowpid"},
            {}, {}, testsupport::kWaitLimitMs);
        return "; the keyboard was with \"" + focus.out + "\" (demo1 " + std::to_string(caller) + ", demo2 " +
               std::to_string(callee) + "), screen in " + (kept / (name + ".png")).string();
    };
    testsupport::XClientWindow main, calleeMain;
    ASSERT_TRUE(main.Open(display.Display()));
    ASSERT_TRUE(calleeMain.Open(display.Display()));
    // A loaded machine may take most of the start's time before the windows are up.
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(ms.count(), testsupport::kWaitLimitMs));
    };
    ASSERT_TRUE(main.WaitFor(caller, left())) << "demo1 showed no window" << seen("no-demo1-window");
    ASSERT_TRUE(calleeMain.WaitFor(callee, left())) << "demo2 showed no window" << seen("no-demo2-window");
    ASSERT_TRUE(WaitUntil(main, deadline, [&] { return CallButtonRow(main) > 0; })) << "demo2 never showed as online";

    // demo1 opens a chat with the row's chat button and types at once, with no click into it.
    testsupport::XClientWindow chat;
    ASSERT_TRUE(chat.Open(display.Display()));
    int row = OpenChat(main, chat, caller);
    ASSERT_GT(row, 0) << "no chat window";
    // Both sides' chats open in one place: without a window manager demo2's would hide demo1's line, so
    // demo1's goes to the bottom left of the screen to be seen.
    int chatX = 0, chatY = 0, chatWidth = 0, chatHeight = 0;
    ASSERT_TRUE(chat.Geometry(chatX, chatY, chatWidth, chatHeight));
    chat.Move(0, kScreenHeight - chatHeight);
    ASSERT_TRUE(WaitEmptyChat(chat, deadline)) << "the chat window has no keyboard or does not show the empty chat"
                                               << seen("chat-not-ready");
    // A chat that pops up takes keys a moment after it comes (keys meant for another window a moment
    // before do not land in it), and on a loaded machine that moment may outlast the typing: the line is
    // typed again until the input shows it.
    bool typed = false;
    while (!typed && std::chrono::steady_clock::now() < deadline) {
        chat.Type("hello demo2");
        typed = WaitUntil(chat, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2)),
                          [&] { return InputShows(chat); });
    }
    ASSERT_TRUE(typed) << "the chat never took the typing" << seen("chat-took-no-typing");
    chat.Type("\n");
    EXPECT_TRUE(WaitUntil(chat, deadline, [&] { return ChatShows(chat, kChatTextColour); }))
        << "the typed line was not sent as chat" << seen("chat-line-not-sent");
    testsupport::XClientWindow noCall;
    ASSERT_TRUE(noCall.Open(display.Display()));
    EXPECT_FALSE(noCall.Find(caller, &main, kCallWindowMinWidth, "Velmo video call")) << "Return placed a call";
    // demo2's chat opens with the message (without a window manager it stays on the screen; with one it
    // waits minimised) and leaves the keyboard where it was.
    if (!withManager) {
        testsupport::XClientWindow received;
        ASSERT_TRUE(received.Open(display.Display()));
        ASSERT_TRUE(received.WaitFor(callee, testsupport::kWaitLimitMs, &calleeMain, kChatWindowMinWidth));
        EXPECT_FALSE(received.HasFocus()) << "a chat opened by a message took the keyboard (\"" << received.Title()
                                          << "\")" << seen("received-chat-took-the-keyboard");
        received.RequestClose();
    } else {
        // The message's pop-up comes after demo2's chat is made: by then a chat that did not wait
        // minimised would be on the screen.
        testsupport::XClientWindow popup;
        ASSERT_TRUE(popup.Open(display.Display()));
        ASSERT_TRUE(popup.WaitFor(callee, testsupport::kWaitLimitMs, &calleeMain))
            << "demo2 showed nothing of the message" << seen("no-message-on-demo2");
        testsupport::XClientWindow received;
        ASSERT_TRUE(received.Open(display.Display()));
        EXPECT_FALSE(received.Find(callee, &calleeMain, kChatWindowMinWidth))
            << "a chat opened by a message came up (\"" << received.Title() << "\")" << seen("received-chat-came-up");
        EXPECT_TRUE(chat.HasFocus()) << "the chat in use lost the keyboard" << seen("chat-lost-the-keyboard");
    }
    chat.RequestClose();
    ASSERT_TRUE(chat.WaitHidden(testsupport::kWaitLimitMs));

    // demo1 calls; demo2 takes the call by itself.
    testsupport::XClientWindow call, calleeCall;
    ASSERT_TRUE(call.Open(display.Display()));
    ASSERT_TRUE(calleeCall.Open(display.Display()));
    // The row is looked for again with the pointer off the list (a hovered row draws its buttons
    // otherwise, and the list may have moved).
    main.Hover(kCallButtonX, kRowsBottom + 40);
    ASSERT_TRUE(WaitUntil(main, deadline, [&] { return (row = CallButtonRow(main)) > 0; })) << "the row went";
    main.Click(kCallButtonX, row);
    ASSERT_TRUE(call.WaitFor(caller, testsupport::kWaitLimitMs, &main, kCallWindowMinWidth, "Velmo video call"))
        << "no call window";
    ASSERT_TRUE(
        calleeCall.WaitFor(callee, testsupport::kWaitLimitMs, &calleeMain, kCallWindowMinWidth, "Velmo video call"));
    EXPECT_TRUE(WaitUntil(call, deadline, [&] { return call.Title() == "Velmo video call - demo2"; })) << call.Title();
    EXPECT_TRUE(WaitUntil(calleeCall, deadline, [&] { return calleeCall.Title() == "Velmo video call - demo1"; }))
        << calleeCall.Title();

    // An ended run has no process id (-1), and kill(-1) would signal every process of the user.
    ASSERT_GT(run.Pid(), 0) << "the run ended before it was stopped";
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    ASSERT_NE(run.WaitEnded(testsupport::kWaitLimitMs * 2), -1) << "the run did not end";
    const std::string printed = ReadTextFile(log);
    for (const char* noise : {"sendto: Network is unreachable", "ALSA lib "})
        EXPECT_EQ(printed.find(noise), std::string::npos) << noise << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(Desktops, LocalServiceDesktop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithWindowManager" : "WithoutWindowManager"; });

} // namespace
