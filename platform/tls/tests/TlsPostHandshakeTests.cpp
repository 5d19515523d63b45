// Messages a server sends after the handshake that want an answer: a TLS 1.3 key update request and
// a TLS 1.2 renegotiation request. The server is openssl s_server in its interactive mode, driven
// through its standard input, with its standard output (which shows what it received) read back.
#include "platform/tls/tests/TlsTestSupport.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

using namespace tlstest;

namespace {

// s_server with its standard input and output on pipes of the test.
class InteractiveServer {
public:
    ::testing::AssertionResult Start(const std::vector<std::string>& extra)
    {
        const std::string in = server.dir.Path() + "/stdin.fifo", out = server.dir.Path() + "/stdout.fifo";
        if (::mkfifo(in.c_str(), 0600) != 0 || ::mkfifo(out.c_str(), 0600) != 0)
            return ::testing::AssertionFailure() << "mkfifo failed";
        // Both ends are open here first, so that the server's shell opens its ends without waiting.
        m_in = ::open(in.c_str(), O_RDWR | O_CLOEXEC);
        m_out = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_in < 0 || m_out < 0)
            return ::testing::AssertionFailure() << "cannot open the pipes";
        ::fcntl(m_out, F_SETFL, 0);
        std::vector<std::string> args = extra;
        args.push_back("-msg");
        return server.Start("server", args, {"sh", "-c", "exec \"$0\" \"$@\" <stdin.fifo >stdout.fifo"});
    }
    ~InteractiveServer()
    {
        server.process.Stop();
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
    }

    // A line on the server's keyboard: a command letter, or text it sends to the client.
    bool Type(const std::string& line) { return ::write(m_in, line.data(), line.size()) == ssize_t(line.size()); }

    // Reads the server's output until it shows `text`; false when the output ends first or the guard
    // expires. Everything read is kept in `output`.
    bool WaitForOutput(const std::string& text)
    {
        while (output.find(text) == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) // guard against a server that never says it
                return false;
            char buf[4096];
            ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0)
                return false;
            output.append(buf, size_t(n));
        }
        return true;
    }

    TlsServer server;
    std::string output;

private:
    int m_in = -1;
    int m_out = -1;
};

// Encrypting is refused while an answer is owed.
SECURITY_STATUS TryEncrypt(Client& client)
{
    Bytes record(client.sizes.cbHeader + 1 + client.sizes.cbTrailer, 'x');
    SecBuffer b[4] = {{client.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                      {1, SECBUFFER_DATA, record.data() + client.sizes.cbHeader},
                      {client.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + client.sizes.cbHeader + 1},
                      {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    return EncryptMessage(&client.ctx, 0, &desc, 0);
}

TEST(TlsClient, AnswersAKeyUpdateRequest)
{
    InteractiveServer s;
    ASSERT_TRUE(s.Start({"-tls1_3"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(s.server.port));
    Client client;
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
    client.Send(socket, "ping\n");
    ASSERT_TRUE(s.WaitForOutput("ping\n")) << s.output;

    ASSERT_TRUE(s.Type("K\n")); // a key update, asking for one back
    EXPECT_EQ(client.ReceiveUntil(socket, SIZE_MAX), SEC_I_RENEGOTIATE) << s.output;
    EXPECT_EQ(TryEncrypt(client), SEC_E_OUT_OF_SEQUENCE);
    Bytes token;
    ASSERT_EQ(client.Answer(socket, &token), SEC_E_OK);
    EXPECT_EQ(CompleteRecords(token).size(), 1u);

    // Both directions now run on new keys.
    client.Send(socket, "after\n");
    ASSERT_TRUE(s.WaitForOutput("after\n")) << s.output;
    EXPECT_NE(s.output.find("<<< TLS 1.3, Handshake [length 0005], KeyUpdate"), std::string::npos) << s.output;
    ASSERT_TRUE(s.Type("hello\n"));
    client.plain.clear();
    EXPECT_EQ(client.ReceiveUntil(socket, 6), SEC_E_OK);
    EXPECT_EQ(client.plain, "hello\n");
}

TEST(TlsClient, RefusesARenegotiationRequest)
{
    InteractiveServer s;
    ASSERT_TRUE(s.Start({"-tls1_2"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(s.server.port));
    Client client;
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
    client.Send(socket, "ping\n");
    ASSERT_TRUE(s.WaitForOutput("ping\n")) << s.output;

    ASSERT_TRUE(s.Type("r\n")); // a hello request
    EXPECT_EQ(client.ReceiveUntil(socket, SIZE_MAX), SEC_I_RENEGOTIATE) << s.output;
    EXPECT_EQ(TryEncrypt(client), SEC_E_OUT_OF_SEQUENCE);
    Bytes token;
    ASSERT_EQ(client.Answer(socket, &token), SEC_E_OK);
    EXPECT_EQ(CompleteRecords(token).size(), 1u);
    ASSERT_TRUE(s.WaitForOutput("no_renegotiation")) << s.output;
}

} // namespace
