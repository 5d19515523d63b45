// Test support: a private Prosody XMPP server for one test, on a free loopback port in a temporary
// folder with its own configuration, data, certificate and accounts. Nothing of the machine's own
// Prosody installation (its configuration, data or running instance) is used or touched.
//
// Two ways to check passwords:
// - Cyrus SASL with a sasldb of its own, offering "DIGEST-MD5" (the mechanism this client speaks),
//   alone unless told otherwise; accounts are made with saslpasswd2.
// - Prosody's internal plain store (offers PLAIN and SCRAM); accounts are made with prosodyctl.
// - An authentication module of the test's own (`authModule`, found on `pluginPaths`), whose accounts
//   come from its options in `extraConfig`.
#pragma once

#include "testing/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// Runs a program to its end: `input` goes to its standard input, its output and errors are appended
// to `logFile` (empty: discarded). Returns the exit status (-1 when it could not run or was killed).
int RunProgram(const std::vector<std::string>& argv, const std::string& input = {}, const std::string& logFile = {});

// Whether a program can be found on PATH.
bool ProgramOnPath(const std::string& name);

struct ProsodyOptions {
    enum class Auth { CyrusDigestMD5, InternalPlain, Module };
    Auth auth = Auth::CyrusDigestMD5;
    // The virtual host (also the certificate's common name).
    std::string domain = "localhost";
    // The Cyrus mechanisms offered ("DIGEST-MD5 PLAIN" lets clients of other kinds in beside).
    std::string cyrusMechanisms = "DIGEST-MD5";
    // Offer STARTTLS with a self-signed certificate made for the test.
    bool tls = true;
    // A certificate and key (PEM files) to present in place of the self-signed one.
    std::string certificate;
    std::string key;
    // Also listen on these ports with TLS from the first byte (c2s_direct_tls_ports). Fixed ports such
    // as 5223 and 443 are for tests in a network namespace of their own.
    std::vector<uint16_t> directTlsPorts;
    // Refuse to authenticate before TLS is in force.
    bool requireTls = false;
    // Modules loaded beside the base set (roster, saslauth, tls, disco, private, vcard, ping).
    std::vector<std::string> extraModules;
    // With Auth::Module: the module's name ("social_token" for mod_auth_social_token) and the folders
    // searched for it before the installed community modules.
    std::string authModule;
    std::vector<std::string> pluginPaths;
    // Further lines of the global section of the configuration, verbatim.
    std::vector<std::string> extraConfig;
};

class ProsodyServer {
public:
    ProsodyServer();
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer&) = delete;
    ProsodyServer& operator=(const ProsodyServer&) = delete;

    // Whether everything needed is installed (prosody, and for Cyrus the SASL tools and modules).
    static bool Available(const ProsodyOptions& options, std::string* why = nullptr);

    // Prepares the folder, configuration and certificate and starts the server; true once it accepts
    // connections. On failure `error` tells why (with the server's log when it ran).
    bool Start(const ProsodyOptions& options, std::string* error = nullptr);
    // Stops the server (also done by the destructor).
    void Stop();
    // Ends the server at once (SIGKILL): its connections drop with neither a stream error nor a
    // closing tag, the way a crashed server or a lost route looks to a client.
    void Kill();

    // Makes an account ("alice" with "pw" gives alice@<domain>). The server may be running.
    bool AddUser(const std::string& user, const std::string& password, std::string* error = nullptr);

    uint16_t Port() const { return m_port; }
    const std::string& Domain() const { return m_options.domain; }
    const std::string& Folder() const;
    // The certificate the server presents (PEM).
    std::string CertificatePath() const;
    // The server's log so far (for failure messages).
    std::string Log() const;

private:
    bool WriteConfig(std::string* error);
    std::string KeyPath() const;

    ProsodyOptions m_options;
    std::unique_ptr<TempFolder> m_folder;
    ServerProcess m_process;
    uint16_t m_port = 0;
};

} // namespace testsupport
