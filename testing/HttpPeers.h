// Real HTTP peers for the tests of every folder, each on a free loopback port (or a fixed one inside a
// network namespace of its own) in a temporary folder: nginx (plain and TLS, files with a length and
// a gzip-compressed chunked text), a Python server whose bodies end with the connection and that
// echoes uploads, squid with Basic proxy authentication, tinyproxy with Basic authentication; plus
// curl as the reference client, and the build tree's test certificates.
#pragma once

#include "testing/RunTool.h"
#include "testing/ServerProcess.h"
#include "testing/TestBytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace http_peers {

using testsupport::Pattern;

// Runs a shell command line in `dir` to its end; true when it exited with 0. Its output goes to
// `dir`/tool.log.
inline bool RunTool(const std::string& dir, const std::string& command)
{
    const testsupport::ToolRun r = testsupport::RunShell(command, {}, dir);
    std::ofstream(dir + "/tool.log", std::ios::app) << "$ " << command << "\n" << r.out << r.err;
    return r.status == 0;
}

// The files every nginx serves: a binary file with a length, and a text that nginx compresses.
inline std::string BinaryFile() { return Pattern(100000); }
inline std::string TextFile()
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " of the text that is sent compressed\n";
    return text;
}

// A certificate authority and a server certificate for localhost and 127.0.0.1: the build tree's
// test certificates (testing/make_test_pki.sh).
struct TestPki {
    const std::string root = VELMO_TEST_PKI_DIR;
    const bool made = !testsupport::ReadTextFile(root + "/server.pem").empty();

    std::string Path(const std::string& name) const { return root + "/" + name; }
};

class Nginx {
public:
    // Set before Start: directives added to the server block (locations, redirects), whole server
    // blocks added to the http block, a fixed port (0: a free one is picked) and a second loopback
    // address the server also listens on, with the same port (e.g. "127.0.0.2", which the test
    // certificate does not name).
    std::string serverExtra;
    std::string httpExtra;
    // Directives of the http block put before the server block (log formats its locations name).
    std::string httpFirst;
    uint16_t fixedPort = 0;
    std::string secondAddress;

    // Serves BinaryFile() as /file.bin and TextFile() as /text.txt (gzip-compressed for clients that
    // accept it); with `pki`, over TLS. Each response names its connection in "X-Connection".
    bool Start(const TestPki* pki = nullptr)
    {
        const std::string d = m_dir.Path();
        ::mkdir((d + "/www").c_str(), 0755);
        m_dir.WriteFile("www/file.bin", BinaryFile());
        m_dir.WriteFile("www/text.txt", TextFile());
        port = fixedPort ? fixedPort : testsupport::PickFreeLoopbackPort();
        std::string listen = "listen 127.0.0.1:" + std::to_string(port);
        std::string tls;
        if (pki)
            listen += " ssl";
        if (!secondAddress.empty())
            listen += "; listen " + secondAddress + ":" + std::to_string(port) + (pki ? " ssl" : "");
        if (pki) {
            tls = "ssl_certificate " + pki->Path("server.pem") + "; ssl_certificate_key " + pki->Path("server.key") +
                  ";";
        }
        m_dir.WriteFile("nginx.conf",
                        "daemon off; master_process off; worker_processes 1; pid " + d + "/nginx.pid;\n"
                        "error_log " + d + "/error.log;\n"
                        "events { worker_connections 64; }\n"
                        "http {\n"
                        "  log_format conn '$connection $request $status';\n"
                        "  access_log " + d + "/access.log conn;\n"
                        "  client_body_temp_path " + d + "/body; proxy_temp_path " + d + "/proxy;\n"
                        "  fastcgi_temp_path " + d + "/fastcgi; uwsgi_temp_path " + d + "/uwsgi;\n"
                        "  scgi_temp_path " + d + "/scgi;\n"
                        "  types { text/plain txt; application/octet-stream bin; }\n"
                        "  gzip on; gzip_types text/plain; gzip_min_length 1;\n" + httpFirst +
                        "  server { " + listen + "; root " + d + "/www; " + tls +
                        " add_header X-Connection $connection always; " + serverExtra + " }\n" + httpExtra +
                        "}\n");
        std::string error;
        if (!m_process.Start({"nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"}, d,
                             d + "/out.log", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return m_process.WaitReady(port);
    }
    // What curl receives for `url` with the extra curl arguments; the body as it came (not decoded).
    std::string Curl(const std::string& url, const std::string& args = "")
    {
        const std::string out = m_dir.Path() + "/curl.out";
        std::remove(out.c_str());
        if (!RunTool(m_dir.Path(), "curl -s -S --fail " + args + " -o '" + out + "' '" + url + "'"))
            ADD_FAILURE() << testsupport::ReadTextFile(m_dir.Path() + "/tool.log");
        return testsupport::ReadTextFile(out);
    }

    uint16_t port = 0;
    const std::string& Dir() const { return m_dir.Path(); }
    // One line per request that reached the server ("<connection> <request line> <status>").
    std::string AccessLog() const { return testsupport::ReadTextFile(m_dir.Path() + "/access.log"); }

private:
    testsupport::TempFolder m_dir{"velmo-nginx"};
    testsupport::ServerProcess m_process;
};

// Python's HTTP server, answering in HTTP/1.0 without lengths, so that each body ends with the
// connection: a GET gets `body`; a POST gets back the body it sent (read to its length, or to the end
// of the client's sending direction when it has none).
class PythonServer {
public:
    bool Start(const std::string& body)
    {
        m_dir.WriteFile("body.txt", body);
        m_dir.WriteFile("serve.py",
                        "import http.server, sys\n"
                        "class H(http.server.BaseHTTPRequestHandler):\n"
                        "    protocol_version = 'HTTP/1.0'\n"
                        "    def answer(self, data):\n"
                        "        self.send_response(200)\n"
                        "        self.send_header('Content-Type', 'application/octet-stream')\n"
                        "        self.end_headers()\n"
                        "        self.wfile.write(data)\n"
                        "    def do_GET(self):\n"
                        "        self.answer(open(sys.argv[2], 'rb').read())\n"
                        "    def do_POST(self):\n"
                        "        length = self.headers.get('Content-Length')\n"
                        "        self.answer(self.rfile.read(int(length)) if length else self.rfile.read())\n"
                        "    def log_message(self, *args):\n"
                        "        pass\n"
                        "http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n");
        port = testsupport::PickFreeLoopbackPort();
        std::string error;
        if (!m_process.Start({"python3", m_dir.Path() + "/serve.py", std::to_string(port), m_dir.Path() + "/body.txt"},
                             m_dir.Path(), m_dir.Path() + "/out.log", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return m_process.WaitReady(port);
    }
    uint16_t port = 0;

private:
    testsupport::TempFolder m_dir{"velmo-pyhttp"};
    testsupport::ServerProcess m_process;
};

// squid demanding Basic authentication (user alice, password secret, from an htpasswd file). CONNECT
// is allowed to any port.
class Squid {
public:
    bool Start()
    {
        const std::string d = m_dir.Path();
        // squid drops its privileges to its own user, which must write its logs here.
        ::chmod(d.c_str(), 0777);
        if (!RunTool(d, "htpasswd -bc passwd alice secret && chmod 644 passwd")) {
            ADD_FAILURE() << testsupport::ReadTextFile(d + "/tool.log");
            return false;
        }
        const std::string auth = "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + d + "/passwd\n"
                                 "auth_param basic realm velmo\n";
        port = testsupport::PickFreeLoopbackPort();
        m_dir.WriteFile("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\n"
                                      "pid_filename " + d + "/squid.pid\n"
                                      "cache_log " + d + "/cache.log\n"
                                      "access_log stdio:" + d + "/access.log squid\n"
                                      "cache deny all\ncache_mem 4 MB\ncoredump_dir " + d + "\n"
                                      "pinger_enable off\nshutdown_lifetime 0 seconds\n"
                                      "dns_nameservers 127.0.0.1\n" + auth +
                                      "acl authed proxy_auth REQUIRED\n"
                                      "http_access allow authed\nhttp_access deny all\n");
        // squid names its shared memory segments (/dev/shm/<service>-cf__*.shm) after its service
        // name, and one that finds a segment of the name unlinks it and makes its own: two squids of
        // the default name starting at once can both find the name taken and one exits. A name of its
        // own per instance (its port is claimed for this process alone) keeps them apart.
        m_service = "velmo" + std::to_string(port);
        std::string error;
        if (!m_process.Start({"squid", "-N", "-n", m_service, "-f", d + "/squid.conf"}, d, d + "/out.log", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // A start on a machine busy with parallel sanitizer runs may take longer than the usual limit.
        if (!m_process.WaitReady(port, 3 * 1000)) {
            ADD_FAILURE() << "squid on port " << port << (m_process.IsRunning() ? " did not listen in time" : " ended")
                          << "\n--- cache.log\n" << testsupport::ReadTextFile(d + "/cache.log") << "--- out.log\n"
                          << testsupport::ReadTextFile(d + "/out.log");
            Stop();
            return false;
        }
        return true;
    }
    ~Squid() { Stop(); }
    // Ends squid; it logs every transaction before it exits. The segments of a squid that had to be
    // killed stay behind: they go here.
    void Stop()
    {
        m_process.Stop();
        if (m_service.empty())
            return;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind(m_service + "-", 0) == 0)
                std::filesystem::remove(entry.path(), ec);
    }
    // One line per request: time, duration, client, result/status, size, method, URL, user, ...
    // (a transaction is logged once it ends: read it after Stop).
    std::string AccessLog() const { return testsupport::ReadTextFile(m_dir.Path() + "/access.log"); }
    // The "result/status" column of each line, e.g. "TCP_DENIED/407 GET".
    std::vector<std::string> Results() const
    {
        std::vector<std::string> out;
        std::string log = AccessLog();
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos)
                end = log.size();
            std::vector<std::string> words;
            size_t p = start;
            while (p < end) {
                while (p < end && log[p] == ' ')
                    ++p;
                size_t q = p;
                while (q < end && log[q] != ' ')
                    ++q;
                if (q > p)
                    words.push_back(log.substr(p, q - p));
                p = q;
            }
            // (Connections that send nothing, such as the readiness probe, are left out.)
            if (words.size() > 5 && words[3].rfind("NONE_NONE/", 0) != 0)
                out.push_back(words[3] + " " + words[5]);
            start = end + 1;
        }
        return out;
    }
    uint16_t port = 0;

private:
    testsupport::TempFolder m_dir{"velmo-squid"};
    testsupport::ServerProcess m_process;
    std::string m_service;
};

// tinyproxy with Basic authentication (alice, secret) unless told otherwise; it closes the connection
// after its 407. `connectPorts`, when given, are the only ports CONNECT may reach.
class Tinyproxy {
public:
    bool Start(bool basicAuth = true, const std::vector<uint16_t>& connectPorts = {})
    {
        const std::string d = m_dir.Path();
        port = testsupport::PickFreeLoopbackPort();
        std::string extra = basicAuth ? "BasicAuth alice secret\n" : "";
        for (uint16_t p : connectPorts)
            extra += "ConnectPort " + std::to_string(p) + "\n";
        m_dir.WriteFile("tinyproxy.conf", "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 60\n"
                                          "MaxClients 10\n" + extra + "LogLevel Info\n"
                                          "LogFile \"" + d + "/tinyproxy.log\"\nPidFile \"" + d + "/tinyproxy.pid\"\n");
        std::string error;
        if (!m_process.Start({"tinyproxy", "-d", "-c", d + "/tinyproxy.conf"}, d, d + "/out.log", &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return m_process.WaitReady(port);
    }
    void Stop() { m_process.Stop(); }
    // Complete once stopped.
    std::string Log() const { return testsupport::ReadTextFile(m_dir.Path() + "/tinyproxy.log"); }
    uint16_t port = 0;

private:
    testsupport::TempFolder m_dir{"velmo-tinyproxy"};
    testsupport::ServerProcess m_process;
};

} // namespace http_peers
