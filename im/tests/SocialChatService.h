// A stand-in of the social network's chat service for tests: Prosody with the tests' own token
// mechanism (testing/prosody/mod_auth_social_token.lua), where the user "me" signs in with an access
// token and application id and the friends f1, f2 and f3 sign in with passwords; friendship is both
// ways in the rosters.
#pragma once

#include "testing/ProsodyServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace jabber_worker_tests {

class SocialChatService {
public:
    static constexpr char kToken[] = "tok4711abc";
    static constexpr char kApiId[] = "4242";

    // Starts the server; the caller points the social context's port setting at Port().
    bool Start()
    {
        testsupport::ProsodyOptions options;
        options.auth = testsupport::ProsodyOptions::Auth::Module;
        options.authModule = "social_token";
        options.pluginPaths = {std::string(VELMO_SOURCE_DIR) + "/testing/prosody"};
        options.certificate = std::string(VELMO_TEST_PKI_DIR) + "/server.pem";
        options.key = std::string(VELMO_TEST_PKI_DIR) + "/server.key";
        options.extraConfig = {
            std::string("social_tokens = { [\"") + kToken + "\"] = \"me\" }",
            std::string("social_api_id = \"") + kApiId + "\"",
            "social_passwords = { f1 = \"pw1\", f2 = \"pw2\", f3 = \"pw3\" }",
        };
        std::string why;
        if (!prosody.Start(options, &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        WriteRoster("me", {"f1", "f2", "f3"});
        for (const char* f : {"f1", "f2", "f3"})
            WriteRoster(f, {"me"});
        return true;
    }
    uint16_t Port() const { return prosody.Port(); }

    void WriteRoster(const std::string& user, const std::vector<std::string>& friends)
    {
        const std::string dir = prosody.Folder() + "/data/localhost/roster";
        std::filesystem::create_directories(dir);
        std::ofstream out(dir + "/" + user + ".dat");
        out << "return {\n  [false] = { version = 1; pending = {}; };\n";
        for (const std::string& f : friends)
            out << "  [\"" << f << "@localhost\"] = { subscription = \"both\"; groups = {}; name = \"" << f
                << " name\"; };\n";
        out << "};\n";
    }

    testsupport::ProsodyServer prosody;
};

} // namespace jabber_worker_tests
