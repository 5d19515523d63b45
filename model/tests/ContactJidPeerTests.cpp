// The addresses of a real Prosody roster, and the addresses as given to it, read by slixmpp's JID and
// by the contact model: the same user name and domain.
#include "model/GUIUser.h"
#include "platform/win/Text.h"
#include "testing/PipeProcess.h"
#include "testing/ProsodyServer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t'))
        parts.push_back(part);
    return parts;
}

TEST(ContactJidPeer, RosterAddressesParseAsSlixmppReadsThem)
{
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c", "import slixmpp"}), 0) << "python3-slixmpp is missing";
    testsupport::ProsodyOptions options;
    options.auth = testsupport::ProsodyOptions::Auth::InternalPlain;
    std::string why;
    ASSERT_TRUE(testsupport::ProsodyServer::Available(options, &why)) << why;
    testsupport::ProsodyServer server;
    ASSERT_TRUE(server.Start(options, &why)) << why;
    ASSERT_TRUE(server.AddUser("alice", "pw-alice", &why)) << why;

    SetSocialChatDomain(u"chat.facebook.com");
    const std::vector<std::string> addresses = {
        "Bob.Smith@Localhost",         "CAROL@Example.ORG",       "dave@Conference.localhost",
        "15551234@phone.example.org",  "Friend@Chat.Facebook.com", "\xC3\x85sa@localhost",
        "Obrien-2@sub.Example.net",    "example.net",
    };
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/model/tests/roster_jids.py",
                                     "127.0.0.1", std::to_string(server.Port()), "alice@localhost", "pw-alice",
                                     server.CertificatePath()};
    argv.insert(argv.end(), addresses.begin(), addresses.end());
    testsupport::PipeProcess peer;
    ASSERT_TRUE(peer.Start(argv, &why)) << why;

    std::map<std::string, std::vector<std::string>> items, given;
    std::string line;
    bool done = false;
    while (!done && peer.ReadLine(line)) {
        const std::vector<std::string> parts = SplitTabs(line);
        if (parts.size() == 4 && parts[0] == "item")
            items[parts[1]] = parts;
        else if (parts.size() == 4 && parts[0] == "given")
            given[parts[1]] = parts;
        done = line == "done";
    }
    EXPECT_EQ(peer.Finish(), 0) << peer.Transcript();
    ASSERT_TRUE(done) << peer.Transcript();
    ASSERT_EQ(items.size(), addresses.size()) << peer.Transcript();
    ASSERT_EQ(given.size(), addresses.size()) << peer.Transcript();

    auto check = [](const std::vector<std::string>& row) {
        SCOPED_TRACE(row[1]);
        const std::u16string address = win::Utf8ToUtf16(row[1]);
        const ParsedJid parsed = CGUIUser::ParseJid(address, true);
        // A bare domain (slixmpp: no user part) is, to the model, a name without a domain.
        if (row[2].empty()) {
            EXPECT_EQ(win::Utf16ToUtf8(parsed.userName), row[3]);
            EXPECT_EQ(parsed.domain, u"");
            return;
        }
        EXPECT_EQ(win::Utf16ToUtf8(parsed.userName), row[2]);
        EXPECT_EQ(win::Utf16ToUtf8(parsed.domain), row[3]);
        EXPECT_EQ(win::Utf16ToUtf8(CGUIUser::UserNameFromJid(address)), row[2]);
    };
    for (const auto& [address, row] : items)
        check(row);
    for (const auto& [address, row] : given)
        check(row);
    // The roster holds the addresses as the server normalised them; the model reads both alike.
    EXPECT_EQ(items.count("bob.smith@localhost"), 1u);
    EXPECT_EQ(CGUIUser::UserTypeFromJid(u"friend@chat.facebook.com"), USER_FACEBOOK);
}

} // namespace
