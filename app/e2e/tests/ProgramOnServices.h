// The built program on private services: a Prosody with the program's account (bob) and the given
// contacts, each in the other's roster, and the web service's stand-in behind nginx answering every
// method the program knows (the local service's catalogue), with canned answers the test writes.
#pragma once

#include "app/Velmo.h"
#include "app/tests/AppTestEnv.h"
#include "model/EAMgr.h"
#include "model/GUIUsers.h"
#include "model/HistFile.h"
#include "netutils/LayerTls.h"
#include "platform/ipc/MsgSocket.h"
#include "platform/ui/GuiLoopFactory.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "services/SoapMethods.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"
#include "testing/ProsodyServer.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Lines = std::vector<std::string>;

class ProgramOnServices : public ::testing::Test {
protected:
    static const std::string& Program()
    {
        static const std::string path = std::string(VELMO_BINARY_DIR) + "/app/velmo";
        return path;
    }
    static std::string ProfileTool() { return std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile"; }

    void SetUp() override
    {
        for (const char* program : {"prosody", "nginx", "saslpasswd2", "unshare"})
            if (!testsupport::ProgramOnPath(program))
                GTEST_SKIP() << program << " is not installed";
        if (testsupport::RunProgram({"/usr/bin/python3", "-c", "import slixmpp"}) != 0)
            GTEST_SKIP() << "python3-slixmpp is not installed";
    }
    void TearDown() override
    {
        if (velmo.IsRunning())
            velmo.Stop();
    }

    // Prosody with bob ("pw-bob") and each contact (password "pw-" and the name), bob and each
    // contact in the other's roster.
    bool StartXmpp(const std::vector<std::string>& contacts)
    {
        namespace fs = std::filesystem;
        testsupport::ProsodyOptions options;
        options.certificate = pki.Path("server.pem");
        options.key = pki.Path("server.key");
        options.cyrusMechanisms = "DIGEST-MD5 PLAIN"; // PLAIN (over TLS) for the slixmpp contacts only
        options.extraModules = {"privacy_lists"};
        std::string why;
        bool ok = prosody.Start(options, &why) && prosody.AddUser("bob", "pw-bob", &why);
        for (const std::string& contact : contacts)
            ok = ok && prosody.AddUser(contact, "pw-" + contact, &why);
        if (!ok) {
            ADD_FAILURE() << why;
            return false;
        }
        const fs::path rosters = fs::path(prosody.Folder()) / "data" / "localhost" / "roster";
        fs::create_directories(rosters);
        std::map<std::string, std::vector<std::string>> of;
        for (const std::string& contact : contacts) {
            of["bob"].push_back(contact);
            of[contact].push_back("bob");
        }
        for (const auto& [user, others] : of) {
            std::ofstream roster(rosters / (user + ".dat"));
            roster << "return {\n  [false] = { [\"version\"] = 1; };\n";
            for (const std::string& other : others)
                roster << "  [\"" << other << "@localhost\"] = { [\"subscription\"] = \"both\"; [\"name\"] = \"" << other
                       << "\"; [\"groups\"] = {}; };\n";
            roster << "};\n";
        }
        return true;
    }

    // The stand-in, each method of `canned` (its full name) answered with the named file of the
    // service folder, which the test writes.
    bool StartWebService(const std::vector<std::pair<std::string, std::string>>& canned)
    {
        const testsupport::ToolRun catalogue = testsupport::RunTool(
            {ProfileTool(), "catalogue", "localhost:" + std::to_string(prosody.Port()), "127.0.0.2:443"});
        if (catalogue.status != 0) {
            ADD_FAILURE() << catalogue.err;
            return false;
        }
        std::string json = catalogue.out;
        for (const auto& [method, file] : canned) {
            const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod(method);
            const std::string entry = "{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service + ".asmx\"";
            const size_t at = json.find(entry);
            if (at == std::string::npos) {
                ADD_FAILURE() << "no service of " << method << " in " << json;
                return false;
            }
            json.insert(at + 1, "\"canned\":{\"" + std::string(row.method) + "\":\"" + file + "\"},");
        }
        return soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, Record());
    }

    // bob's profile: the local service's profile of a remembered account, signing in at start when
    // `signInAtStart`, its endpoints on loopback with the tests' authority.
    bool WriteProfile(bool signInAtStart)
    {
        const testsupport::ToolRun profile = testsupport::RunTool(
            {ProfileTool(), "settings"},
            std::string("user=bob\npassword=pw-bob\nsignauto=") + (signInAtStart ? "1" : "0") + "\n");
        if (profile.status != 0) {
            ADD_FAILURE() << profile.out << profile.err;
            return false;
        }
        CRegSettings conn;
        bool ok = conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS);
        for (const auto& [name, value] : {std::pair{u"WebApi", u"127.0.0.1"}, std::pair{u"WebStats", u"127.0.0.2"},
                                          std::pair{u"WebCdr", u"127.0.0.3"}, std::pair{u"WebGraph", u"127.0.0.4"}})
            ok = ok && conn.WriteString(name, value);
        return ok && conn.WriteString(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(pki.Path("ca.pem")));
    }

    // Starts the program; true once its command window answers.
    bool StartProgram()
    {
        std::string error;
        if (!velmo.Start({Program()}, user.root.string(), (user.root / "velmo.out").string(), &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return apptest::WaitForProgramWindow(velmo, win::ipc::InstanceFolder(), kSingleInstanceName);
    }

    // The user's answer "Yes, always." for an outside program's key, kept in bob's store.
    static bool LetTheOutsideProgramIn(const std::string& key)
    {
        std::unique_ptr<win::ui::IGuiLoop> loop = win::ui::MakeGuiLoop(win::ui::GuiLoopKind::Headless);
        win::ui::SetProcessGuiLoop(loop.get());
        InitContactModel();
        GetSignedInUser()->SetJid(u"bob@localhost");
        bool ok = false;
        {
            hist::CHistoryMgrPtr<hist::CEAMgr> store(hist::GetEAMgr());
            hist::DynObjPtr<hist::CEAMgrEntry> entry(new hist::CEAMgrEntry);
            entry->m_sAppKey = win::Utf8ToUtf16(key);
            entry->m_nConsent = hist::kConsentAlways;
            store->AddEntry(entry.Get());
            store->OnChanged(0);
            store->SaveNow();
            ok = std::filesystem::exists(win::Utf16ToUtf8(hist::GetHistoryFilePath(hist::kHistEA)));
        }
        hist::CEAMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        win::ui::SetProcessGuiLoop(nullptr);
        return ok;
    }

    // The outside program's run over the command window's socket: what it printed.
    static Lines OutsideProgram(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/tools/cmdapi_client.py",
                                         win::ipc::SocketPath(win::ipc::InstanceFolder(), kSingleInstanceName)};
        argv.insert(argv.end(), steps.begin(), steps.end());
        const testsupport::ToolRun run = testsupport::RunTool(argv, {}, {}, testsupport::kWaitLimitMs * 3);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        Lines lines;
        for (size_t at = 0; at < run.out.size();) {
            const size_t end = run.out.find('\n', at);
            lines.push_back(run.out.substr(at, end - at));
            at = end == std::string::npos ? run.out.size() : end + 1;
        }
        return lines;
    }

    // What the stand-in was asked, one request a line.
    std::string Record() const { return service.Path() + "/calls.jsonl"; }
    std::string ProgramOutput() const { return testsupport::ReadTextFile((user.root / "velmo.out").string()); }

    apptest::UserFolders user;
    http_peers::TestPki pki;
    testsupport::ProsodyServer prosody;
    testsupport::TempFolder service;
    testsupport::ServerProcess standIn;
    http_peers::Nginx nginx;
    testsupport::ServerProcess velmo;

    // `prefix` keeps the user folders short (socket paths in them must fit); `folder` names the
    // service's folder.
    ProgramOnServices(const std::string& prefix, const std::string& folder) : user(prefix), service(folder) {}
};

} // namespace e2e
