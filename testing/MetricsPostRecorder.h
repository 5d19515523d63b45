// The analytics service's stand-in: a POST recorder on port 80 (run it inside the test's own network
// namespace). Each request adds one JSON line to `posts` (Host header, path, content type and the
// body's "Att") and its whole body as one line to `bodies`.
#pragma once

#include "runtime/RegSettings.h"
#include "services/UsageReporting.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline constexpr char kMetricsPostRecorder[] =
    "import http.server, json, sys\n"
    "class H(http.server.BaseHTTPRequestHandler):\n"
    "    def do_POST(self):\n"
    "        body = self.rfile.read(int(self.headers.get('Content-Length', '0'))).decode()\n"
    "        with open(sys.argv[1], 'a') as f:\n"
    "            f.write(json.dumps([self.headers.get('Host'), self.path,\n"
    "                                self.headers.get('Content-Type', ''), json.loads(body)['Att']]) + '\\n')\n"
    "        with open(sys.argv[2], 'a') as f:\n"
    "            f.write(body.replace('\\n', ' ') + '\\n')\n"
    "        self.send_response(200)\n"
    "        self.send_header('Content-Length', '0')\n"
    "        self.end_headers()\n"
    "    def log_message(self, *args):\n"
    "        pass\n"
    "http.server.HTTPServer(('0.0.0.0', 80), H).serve_forever()\n";

struct MetricsPostRecorder {
    bool Start()
    {
        std::string error;
        const bool started =
            server.Start({"/usr/bin/python3", dir.WriteFile("rec.py", kMetricsPostRecorder), posts, bodies},
                         dir.Path(), dir.Path() + "/out.log", &error);
        EXPECT_TRUE(started) << error;
        return started && server.WaitReady(80);
    }
    // Points the client's analytics host at this machine, starts the recorder and the usage reporting.
    bool StartReporting()
    {
        CRegSettings conn;
        EXPECT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        EXPECT_TRUE(conn.WriteString(u"WebRTM", u"127.0.0.1"));
        if (!Start())
            return false;
        StartUsageReporting();
        return true;
    }
    // Stops the usage reporting (the queued posts go out first), then the recorder.
    void StopReporting()
    {
        StopUsageReporting();
        server.Stop();
    }
    TempFolder dir{"velmo-metrics"};
    const std::string posts = dir.Path() + "/posts.txt";
    const std::string bodies = dir.Path() + "/bodies.txt";
    ServerProcess server;
};

} // namespace testsupport
