// The run command's service on this machine, started as the run command starts it: its servers answer
// on loopback inside their own network namespace, its accounts are made once and kept, stopping it
// stops every process it started, and the user's own settings stay untouched.
#include "testing/ProsodyServer.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>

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

    // Starts `velmo_local.py serve`; the folder of the running service once it is ready, else "".
    std::string Serve(testsupport::ServerProcess& service, const std::string& log)
    {
        const std::string script = std::string(VELMO_SOURCE_DIR) + "/tools/local-service/velmo_local.py";
        const std::string tool = std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile";
        std::string error;
        if (!service.Start({"env", "XDG_STATE_HOME=" + State(), "XDG_CONFIG_HOME=" + home.Path() + "/config",
                            "XDG_RUNTIME_DIR=" + home.Path(), "/usr/bin/python3", script, "serve", "--profile-tool", tool},
                           home.Path(), log, &error)) {
            ADD_FAILURE() << error;
            return {};
        }
        const std::string marker = "velmo-local: service folder: ";
        for (DWORD waited = 0; waited < testsupport::kWaitLimitMs * 2; waited += 20) {
            const std::string text = ReadTextFile(log);
            const size_t at = text.find(marker);
            if (at != std::string::npos && text.find("Ctrl-C", at) != std::string::npos)
                return text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
            if (service.WaitEnded(20) != -1)
                break;
        }
        ADD_FAILURE() << "the service did not start: " << ReadTextFile(log);
        return {};
    }
    std::string State() const { return home.Path() + "/state"; }
    // Runs a shell command inside the service's network namespace (that of its XMPP server).
    static testsupport::ToolRun InService(const std::string& folder, const std::string& command)
    {
        const std::string pid = ReadTextFile(folder + "/prosody.pid");
        return testsupport::RunShell("nsenter -t " + std::to_string(std::stol(pid.empty() ? "0" : pid)) + " -n " +
                                     command);
    }
    static bool Alive(long pid) { return pid > 0 && ::kill(pid, 0) == 0; }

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
        const std::string ca = State() + "/velmo-local/pki/ca.pem";
        const testsupport::ToolRun web =
            InService(folder, "curl -sS --cacert " + ca + " -o /dev/null -w '%{http_code}' https://localhost/");
        EXPECT_EQ(web.status, 0) << web.err;
        EXPECT_EQ(web.out, "404") << "nginx in front of the stand-in";
        const testsupport::ToolRun xmpp = InService(
            folder, "/usr/bin/python3 -c \"import socket; socket.create_connection(('127.0.0.1', 5222), 5)\"");
        EXPECT_EQ(xmpp.status, 0) << xmpp.err;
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

} // namespace
