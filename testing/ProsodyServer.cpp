#include "testing/ProsodyServer.h"

#include "testing/RunTool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Where prosody-modules and the Cyrus bindings put their files on Debian.
constexpr const char* kCommunityModules = "/usr/lib/prosody/modules";
constexpr const char* kCyrusModule = "/usr/lib/prosody/modules/mod_auth_cyrus/mod_auth_cyrus.lua";
constexpr const char* kCyrusLua = "/usr/lib/x86_64-linux-gnu/lua/5.4/cyrussasl.so";
constexpr const char* kDigestPlugin = "/usr/lib/x86_64-linux-gnu/sasl2/libdigestmd5.so";

bool FileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string LuaQuote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& input, const std::string& logFile)
{
    const ToolRun r = RunTool(argv, input);
    if (!logFile.empty())
        std::ofstream(logFile, std::ios::app) << r.out << r.err;
    return r.status;
}

bool ProgramOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

ProsodyServer::ProsodyServer() = default;

ProsodyServer::~ProsodyServer()
{
    Stop();
}

bool ProsodyServer::Available(const ProsodyOptions& options, std::string* why)
{
    auto missing = [&](const std::string& what) {
        if (why)
            *why = what + " is not installed";
        return false;
    };
    if (!ProgramOnPath("prosody"))
        return missing("prosody");
    if (!ProgramOnPath("prosodyctl"))
        return missing("prosodyctl");
    if (options.tls && !ProgramOnPath("openssl"))
        return missing("openssl");
    if (options.auth == ProsodyOptions::Auth::CyrusDigestMD5) {
        if (!ProgramOnPath("saslpasswd2"))
            return missing("saslpasswd2 (sasl2-bin)");
        if (!FileExists(kCyrusModule))
            return missing("mod_auth_cyrus (prosody-modules)");
        if (!FileExists(kCyrusLua))
            return missing("lua-cyrussasl");
        if (!FileExists(kDigestPlugin))
            return missing("the DIGEST-MD5 plug-in (libsasl2-modules)");
    }
    return true;
}

const std::string& ProsodyServer::Folder() const
{
    static const std::string none;
    return m_folder ? m_folder->Path() : none;
}

std::string ProsodyServer::CertificatePath() const
{
    return m_options.certificate.empty() ? Folder() + "/" + m_options.domain + ".crt" : m_options.certificate;
}

std::string ProsodyServer::KeyPath() const
{
    return m_options.key.empty() ? Folder() + "/" + m_options.domain + ".key" : m_options.key;
}

std::string ProsodyServer::Log() const
{
    if (!m_folder)
        return {};
    return ReadTextFile(Folder() + "/prosody.log") + ReadTextFile(Folder() + "/console.log");
}

bool ProsodyServer::WriteConfig(std::string* error)
{
    const std::string& dir = Folder();
    std::string modules = "\"roster\", \"saslauth\", \"disco\", \"private\", \"vcard\", \"ping\"";
    if (m_options.tls)
        modules += ", \"tls\"";
    for (const std::string& m : m_options.extraModules)
        modules += ", " + LuaQuote(m);
    // Cyrus SASL's success would carry some of the server's memory, which standard clients refuse.
    if (m_options.auth == ProsodyOptions::Auth::CyrusDigestMD5)
        modules += ", \"cyrus_sasl_success\"";

    std::string cfg;
    cfg += "run_as_root = true\n";
    cfg += "pidfile = " + LuaQuote(dir + "/prosody.pid") + "\n";
    cfg += "data_path = " + LuaQuote(dir + "/data") + "\n";
    cfg += "certificates = " + LuaQuote(dir) + "\n";
    cfg += "log = { debug = " + LuaQuote(dir + "/prosody.log") + " }\n";
    cfg += "interfaces = { \"127.0.0.1\" }\n";
    cfg += "local_interfaces = { \"127.0.0.1\" }\n";
    cfg += "c2s_ports = { " + std::to_string(m_port) + " }\n";
    cfg += "s2s_ports = { }\nlegacy_ssl_ports = { }\n";
    if (!m_options.directTlsPorts.empty()) {
        std::string ports;
        for (uint16_t p : m_options.directTlsPorts)
            ports += (ports.empty() ? "" : ", ") + std::to_string(p);
        cfg += "c2s_direct_tls_ports = { " + ports + " }\n";
        cfg += "c2s_direct_tls_ssl = { key = " + LuaQuote(KeyPath()) + "; certificate = " + LuaQuote(CertificatePath()) +
               "; }\n";
    } else {
        cfg += "c2s_direct_tls_ports = { }\n";
    }
    cfg += "http_ports = { }\nhttps_ports = { }\ncomponent_ports = { }\n";
    cfg += "modules_enabled = { " + modules + " }\n";
    // Auto-loaded modules stay off unless a test asks for one (mod_offline keeps chat for absent users).
    std::string disabled;
    for (const char* m : {"s2s", "offline", "http", "admin_shell", "bosh", "websocket"})
        if (std::find(m_options.extraModules.begin(), m_options.extraModules.end(), m) == m_options.extraModules.end())
            disabled += (disabled.empty() ? "" : ", ") + LuaQuote(m);
    cfg += "modules_disabled = { " + disabled + " }\n";
    cfg += "storage = \"internal\"\n";
    cfg += std::string("c2s_require_encryption = ") + (m_options.requireTls ? "true" : "false") + "\n";
    if (m_options.auth == ProsodyOptions::Auth::CyrusDigestMD5) {
        cfg += "plugin_paths = { " + LuaQuote(std::string(VELMO_SOURCE_DIR) + "/testing/prosody") + ", " +
               LuaQuote(kCommunityModules) + " }\n";
        cfg += "authentication = \"cyrus\"\n";
        cfg += "cyrus_service_name = \"xmpp\"\n";
        cfg += "cyrus_application_name = \"xmpp\"\n";
        cfg += "disable_sasl_mechanisms = { }\n";
    } else if (m_options.auth == ProsodyOptions::Auth::Module) {
        std::string paths;
        for (const std::string& p : m_options.pluginPaths)
            paths += LuaQuote(p) + ", ";
        cfg += "plugin_paths = { " + paths + LuaQuote(kCommunityModules) + " }\n";
        cfg += "authentication = " + LuaQuote(m_options.authModule) + "\n";
    } else {
        cfg += "plugin_paths = { " + LuaQuote(kCommunityModules) + " }\n";
        cfg += "authentication = \"internal_plain\"\n";
        cfg += "allow_unencrypted_plain_auth = true\n";
    }
    for (const std::string& line : m_options.extraConfig)
        cfg += line + "\n";
    cfg += "VirtualHost " + LuaQuote(m_options.domain) + "\n";
    if (m_options.tls)
        cfg += "  ssl = { key = " + LuaQuote(KeyPath()) +
               "; certificate = " + LuaQuote(CertificatePath()) + "; }\n";
    m_folder->WriteFile("prosody.cfg.lua", cfg);

    if (m_options.auth == ProsodyOptions::Auth::CyrusDigestMD5) {
        std::string sasl;
        sasl += "pwcheck_method: auxprop\n";
        sasl += "auxprop_plugin: sasldb\n";
        sasl += "sasldb_path: " + dir + "/sasldb2\n";
        sasl += "mech_list: " + m_options.cyrusMechanisms + "\n";
        m_folder->WriteFile("xmpp.conf", sasl);
    }
    std::error_code ec;
    std::filesystem::create_directories(dir + "/data", ec);
    if (ec) {
        if (error)
            *error = "cannot make the data folder: " + ec.message();
        return false;
    }
    return true;
}

bool ProsodyServer::Start(const ProsodyOptions& options, std::string* error)
{
    Stop();
    if (!Available(options, error))
        return false;
    m_options = options;
    m_folder = std::make_unique<TempFolder>("velmo-prosody");
    if (Folder().empty()) {
        if (error)
            *error = "cannot make a temporary folder";
        return false;
    }
    m_port = PickFreeLoopbackPort();
    if (m_port == 0) {
        if (error)
            *error = "no free loopback port";
        return false;
    }
    if (!WriteConfig(error))
        return false;
    const std::string setupLog = Folder() + "/setup.log";
    if (m_options.tls && m_options.certificate.empty()) {
        if (RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", KeyPath(), "-out",
                        CertificatePath(), "-days", "2", "-subj", "/CN=" + m_options.domain, "-addext",
                        "subjectAltName=DNS:" + m_options.domain},
                       {}, setupLog) != 0) {
            if (error)
                *error = "openssl could not make the certificate: " + ReadTextFile(setupLog);
            return false;
        }
    }
    std::vector<std::string> argv;
    if (m_options.auth == ProsodyOptions::Auth::CyrusDigestMD5)
        argv = {"env", "SASL_CONF_PATH=" + Folder()};
    argv.insert(argv.end(), {"prosody", "-F", "--config", Folder() + "/prosody.cfg.lua"});
    std::string why;
    bool ready = m_process.Start(argv, Folder(), Folder() + "/console.log", &why) && m_process.WaitReady(m_port);
    for (uint16_t p : m_options.directTlsPorts)
        ready = ready && m_process.WaitReady(p);
    if (!ready) {
        if (error)
            *error = "prosody did not start: " + why + "\n" + Log();
        m_process.Stop();
        return false;
    }
    return true;
}

void ProsodyServer::Stop()
{
    m_process.Stop();
}

void ProsodyServer::Kill()
{
    if (m_process.Pid() > 0)
        ::kill(m_process.Pid(), SIGKILL);
    m_process.Stop();
}

bool ProsodyServer::AddUser(const std::string& user, const std::string& password, std::string* error)
{
    if (Folder().empty()) {
        if (error)
            *error = "the server was not prepared";
        return false;
    }
    const std::string log = Folder() + "/setup.log";
    if (m_options.auth == ProsodyOptions::Auth::Module) {
        if (error)
            *error = "accounts of an authentication module come from its options";
        return false;
    }
    int rc;
    if (m_options.auth == ProsodyOptions::Auth::CyrusDigestMD5)
        rc = RunProgram(
            {"saslpasswd2", "-p", "-c", "-f", Folder() + "/sasldb2", "-u", m_options.domain, "-a", "xmpp", user},
            password, log);
    else
        rc = RunProgram(
            {"prosodyctl", "--config", Folder() + "/prosody.cfg.lua", "register", user, m_options.domain, password}, {},
            log);
    if (rc != 0 && error)
        *error = "cannot make the account " + user + ": " + ReadTextFile(log);
    return rc == 0;
}

} // namespace testsupport
