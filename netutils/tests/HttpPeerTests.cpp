// The writer and reader against a real HTTP server (Python's http.server) on loopback.
#include "HttpTestSupport.h"

#include "testing/ServerProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

using namespace httptest;

namespace {

class HttpPeer : public HttpTest {};

// A serving script: the folder it runs in, over HTTP/1.1 with persistent connections.
const char kServer[] = "import http.server, sys\n"
                       "class H(http.server.SimpleHTTPRequestHandler):\n"
                       "    protocol_version = 'HTTP/1.1'\n"
                       "http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n";

// A blocking loopback connection that is also the writer's stream.
class CSocketStream : public SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
public:
    bool Connect(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        // A guard against a stuck peer only; nothing waits on it when all goes well.
        timeval tv{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void Write(const void* data, DWORD length) override
    {
        const char* p = static_cast<const char*>(data);
        while (length) {
            ssize_t n = ::send(m_fd, p, length, MSG_NOSIGNAL);
            if (n <= 0)
                SYSUtils::RaiseError(E_FAIL, &SYSUtils::IStreamSeq::kIID);
            p += n;
            length -= static_cast<DWORD>(n);
        }
    }
    DWORD Read(void* buffer, DWORD length) override
    {
        ssize_t n = ::recv(m_fd, buffer, length, 0);
        return n > 0 ? static_cast<DWORD>(n) : 0;
    }
    ~CSocketStream() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

} // namespace

TEST_F(HttpPeer, RequestsWrittenHereAreAnsweredAndTheAnswersRead)
{
    testsupport::TempFolder folder("velmo-http");
    ASSERT_FALSE(folder.Path().empty());
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += static_cast<char>('A' + i % 26);
    folder.WriteFile("hello.txt", content);
    std::string script = folder.WriteFile("server.py", kServer);
    uint16_t port = testsupport::PickFreeLoopbackPort();
    ASSERT_NE(port, 0);
    testsupport::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start({"/usr/bin/python3", script, std::to_string(port)}, folder.Path(),
                             folder.Path() + "/server.log", &error))
        << error;
    ASSERT_TRUE(server.WaitReady(port)) << testsupport::ReadTextFile(folder.Path() + "/server.log");

    ComPtr<CSocketStream> socket(new CSocketStream);
    ASSERT_TRUE(socket->Connect(port));
    auto writer = NewWriter();
    writer->SetStream(socket);
    auto reader = NewReader();
    auto& impl = *static_cast<CImplHttpReader*>(reader.Get());
    CFeeder feeder(reader);
    const std::string host = "127.0.0.1:" + std::to_string(port);

    // One request at a time on one connection: HEAD, GET, then a missing file, which closes it.
    struct Step {
        const char* method;
        const char* uri;
    };
    const Step steps[] = {{"HEAD", "/hello.txt"}, {"GET", "/hello.txt"}, {"GET", "/missing"}};
    size_t done = 0;
    char buffer[700]; // smaller than the body, so that it arrives in pieces
    for (const Step& s : steps) {
        auto request = NewHeaderRequest(s.method, s.uri, "HTTP/1.1");
        AppendHttpField(request, AStrRef("Host"), AStrRef(host.c_str()));
        AppendHttpField(request, AStrRef("User-Agent"), AStrRef("velmo-test"));
        impl.ExpectReplyTo(request);
        writer->WriteHeader(request);
        size_t ends = 0;
        while (ends == 0) {
            DWORD n = socket->Read(buffer, sizeof buffer);
            ASSERT_GT(n, 0u) << "the server closed early after " << feeder.Transcript();
            feeder.Feed(std::string(buffer, n));
            std::string t = feeder.Transcript();
            for (size_t at = t.find(" / E"); at != std::string::npos; at = t.find(" / E", at + 1))
                ++ends;
            ends -= done;
        }
        ++done;
    }
    writer->SetStream(nullptr);

    ASSERT_EQ(feeder.headers.size(), 3u);
    const std::string transcript = feeder.Transcript();
    EXPECT_EQ(transcript.find("H HTTP/1.1 200 OK / E / H HTTP/1.1 200 OK / D " + content + " / E / H HTTP/1.1 404 "), 0u)
        << transcript;
    EXPECT_EQ(GetContentLength(feeder.headers[0]), static_cast<LONG>(content.size()));
    EXPECT_EQ(GetContentLength(feeder.headers[1]), static_cast<LONG>(content.size()));
    EXPECT_GT(feeder.slices, 1); // the body came in several slices
    ComQIPtr<IHttpHeaderResponse> notFound(feeder.headers[2].Get());
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->GetStatusCode(), 404);
    EXPECT_GT(GetContentLength(notFound), 0);
    EXPECT_EQ(transcript.substr(transcript.size() - 4), " / E");
    EXPECT_EQ(Remaining(reader), 0u);
}
