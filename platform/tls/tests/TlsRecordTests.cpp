// Record handling against a real openssl s_server: input split anywhere, several records in one
// input, bytes left over after the handshake, closure both ways, and the engine's own checks.
#include "platform/tls/tests/TlsTestSupport.h"

#include <algorithm>
#include <thread>

using namespace tlstest;

namespace {

TEST(TlsClient, HandlesInputSplitAtAnyByte)
{
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev"}));
    const std::string lines = "hello\n" + std::string(3000, 'x') + "y\nshort\n";
    for (size_t cycle : {1u, 5u, 97u}) {
        SCOPED_TRACE("chunks of 1.." + std::to_string(cycle) + " bytes");
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client;
        ASSERT_EQ(client.Handshake(socket, u"localhost", Chunks(cycle)), SEC_E_OK) << server.Log();
        client.Send(socket, lines);
        ASSERT_EQ(client.ReceiveUntil(socket, lines.size(), Chunks(cycle)), SEC_E_OK);
        EXPECT_EQ(client.plain, Reversed(lines));
    }
}

TEST(TlsClient, LeavesBytesAfterTheHandshakeUnused)
{
    // Every handshake step that ends on a record boundary is also given the start of a next record:
    // it comes back as SECBUFFER_EXTRA, the completing step included.
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev"}));
    for (DWORD protocol : {SP_PROT_TLS1_3_CLIENT, SP_PROT_TLS1_2_CLIENT}) {
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client(SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION, protocol);
        ASSERT_EQ(client.Handshake(socket, u"localhost", Whole(), true), SEC_E_OK) << server.Log();
        client.Send(socket, "after\n");
        ASSERT_EQ(client.ReceiveUntil(socket, 6), SEC_E_OK);
        EXPECT_EQ(client.plain, "retfa\n");
    }
}

// Receives without decrypting until `count` complete records are buffered.
void BufferRecords(Client& client, Socket& socket, size_t count)
{
    while (CompleteRecords(client.rx).size() < count)
        ASSERT_GT(socket.Receive(client.rx), 0);
}

TEST(TlsClient, DecryptsSeveralRecordsOfOneInputInOrder)
{
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev", "-num_tickets", "0"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    Client client;
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
    client.Send(socket, "abc\ndef\nghi\n"); // one record in, three records out
    BufferRecords(client, socket, 3);
    ASSERT_EQ(CompleteRecords(client.rx).size(), 3u);
    EXPECT_EQ(client.DecryptLoop(), SEC_E_OK);
    EXPECT_EQ(client.deliveries, (std::vector<std::string>{"cba\n", "fed\n", "ihg\n"}));
    EXPECT_TRUE(client.rx.empty());
}

TEST(TlsClient, UsesSessionTicketsOnTheWayToData)
{
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev", "-num_tickets", "2"}));
    {
        // Two TLS 1.3 session tickets, then the answer, all in one input: one delivery.
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client;
        ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
        client.Send(socket, "abc\n");
        BufferRecords(client, socket, 3);
        EXPECT_EQ(client.DecryptLoop(), SEC_E_OK);
        EXPECT_EQ(client.deliveries, (std::vector<std::string>{"cba\n"}));
    }
    {
        // Tickets alone: used, with an empty delivery.
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client;
        ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
        BufferRecords(client, socket, 2);
        EXPECT_EQ(client.DecryptLoop(), SEC_E_OK);
        EXPECT_EQ(client.deliveries, (std::vector<std::string>{""}));
        EXPECT_TRUE(client.rx.empty());
    }
}

TEST(TlsClient, ReportsTheServersClosure)
{
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    Client client;
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
    client.Send(socket, "bye\nCLOSE\n");
    EXPECT_EQ(client.ReceiveUntil(socket, SIZE_MAX), SEC_I_CONTEXT_EXPIRED);
    EXPECT_TRUE(client.peerClosed);
    EXPECT_EQ(client.plain, "eyb\n");
    EXPECT_EQ(client.deliveries.back(), "");

    // The closure was the end: later input is refused, not read again.
    client.rx.assign({0x17, 0x03, 0x03, 0x00, 0x01, 0x00});
    EXPECT_EQ(client.DecryptLoop(), SEC_E_CONTEXT_EXPIRED);
}

TEST(TlsClient, ClosesWithAClosureAlert)
{
    for (DWORD protocol : {SP_PROT_TLS1_3_CLIENT, SP_PROT_TLS1_2_CLIENT}) {
        TlsServer server;
        ASSERT_TRUE(server.Start("server", {"-rev"}));
        Socket socket;
        ASSERT_TRUE(socket.Connect(server.port));
        Client client(SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION, protocol);
        ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
        Bytes token;
        ASSERT_EQ(client.Shutdown(socket, &token), SEC_E_OK);
        ASSERT_EQ(CompleteRecords(token).size(), 1u);
        EXPECT_EQ(token.size(), CompleteRecords(token)[0]);

        // Nothing more can be sent...
        Bytes record(client.sizes.cbHeader + 1 + client.sizes.cbTrailer, 'x');
        SecBuffer b[4] = {{client.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                          {1, SECBUFFER_DATA, record.data() + client.sizes.cbHeader},
                          {client.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + client.sizes.cbHeader + 1},
                          {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
        EXPECT_EQ(EncryptMessage(&client.ctx, 0, &desc, 0), SEC_E_CONTEXT_EXPIRED);

        // ...and the server, having read a good closure alert, answers with its own.
        EXPECT_EQ(client.ReceiveUntil(socket, SIZE_MAX), SEC_I_CONTEXT_EXPIRED) << server.Log();
        EXPECT_TRUE(client.plain.empty());
    }
}

TEST(TlsClient, EncryptMessageChecksItsBuffersWithoutHarmingTheConnection)
{
    TlsServer server;
    ASSERT_TRUE(server.Start("server", {"-rev"}));
    Socket socket;
    ASSERT_TRUE(socket.Connect(server.port));
    Client client;
    ASSERT_EQ(client.Handshake(socket, u"localhost"), SEC_E_OK);
    const SecPkgContext_StreamSizes& z = client.sizes;

    Bytes record(z.cbHeader + 16385 + z.cbTrailer);
    auto encrypt = [&](ULONG header, ULONG data, ULONG trailer, SecBuffer* out = nullptr) {
        SecBuffer b[4] = {{header, SECBUFFER_STREAM_HEADER, record.data()},
                          {data, SECBUFFER_DATA, record.data() + header},
                          {trailer, SECBUFFER_STREAM_TRAILER, record.data() + header + data},
                          {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
        SECURITY_STATUS st = EncryptMessage(&client.ctx, 0, &desc, 0);
        if (out)
            std::copy(b, b + 3, out);
        return st;
    };
    EXPECT_EQ(encrypt(z.cbHeader, 16385, z.cbTrailer), SEC_E_INVALID_PARAMETER);
    EXPECT_EQ(encrypt(z.cbHeader - 1, 10, z.cbTrailer), SEC_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(encrypt(z.cbHeader, 10, z.cbTrailer - 1), SEC_E_BUFFER_TOO_SMALL);
    // No data, no record: header and trailer come back empty.
    SecBuffer out[3];
    EXPECT_EQ(encrypt(z.cbHeader, 0, z.cbTrailer, out), SEC_E_OK);
    EXPECT_EQ(out[0].cbBuffer + out[1].cbBuffer + out[2].cbBuffer, 0u);

    client.Send(socket, "still fine\n");
    ASSERT_EQ(client.ReceiveUntil(socket, 11), SEC_E_OK);
    EXPECT_EQ(client.plain, "enif llits\n");
}

// ---- Without a server -------------------------------------------------------------------------------

// The first step of a fresh context: the ClientHello.
Bytes FirstToken(Client& client, const WCHAR* target)
{
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    EXPECT_EQ(InitializeSecurityContextW(&client.cred, nullptr, target, kContextReq, 0, SECURITY_NATIVE_DREP,
                                         nullptr, 0, &client.ctx, &outDesc, nullptr, nullptr),
              SEC_I_CONTINUE_NEEDED);
    const auto* p = static_cast<const uint8_t*>(out[0].pvBuffer);
    Bytes token(p, p + out[0].cbBuffer);
    FreeContextBuffer(out[0].pvBuffer);
    return token;
}

SECURITY_STATUS Feed(Client& client, Bytes input, SecBuffer* report)
{
    SecBuffer in[2] = {{ULONG(input.size()), SECBUFFER_TOKEN, input.data()}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    SECURITY_STATUS st = InitializeSecurityContextW(&client.cred, &client.ctx, nullptr, kContextReq, 0,
                                                    SECURITY_NATIVE_DREP, &inDesc, 0, &client.ctx, &outDesc,
                                                    nullptr, nullptr);
    FreeContextBuffer(out[0].pvBuffer);
    *report = in[1];
    return st;
}

bool Contains(const Bytes& hay, const std::string& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(TlsClient, NamesTheServerInTheHelloOnlyForHostNames)
{
    Client named, byAddress, anonymous;
    Bytes hello = FirstToken(named, u"localhost");
    ASSERT_EQ(CompleteRecords(hello).size(), 1u);
    EXPECT_EQ(hello[0], 22); // handshake
    EXPECT_EQ(hello[5], 1);  // ClientHello
    EXPECT_TRUE(Contains(hello, "localhost"));
    EXPECT_FALSE(Contains(FirstToken(byAddress, u"127.0.0.1"), "127.0.0.1"));
    EXPECT_EQ(CompleteRecords(FirstToken(anonymous, nullptr)).size(), 1u);
}

TEST(TlsClient, WaitsForWholeRecordsAndRefusesWhatIsNotTls)
{
    SecBuffer report{};
    {
        Client client;
        FirstToken(client, u"localhost");
        EXPECT_EQ(Feed(client, {0x16, 0x03}, &report), SEC_E_INCOMPLETE_MESSAGE);
        EXPECT_EQ(report.BufferType, SECBUFFER_MISSING);
        EXPECT_EQ(report.cbBuffer, 3u);
        EXPECT_EQ(Feed(client, {0x16, 0x03, 0x03, 0x00, 0x40, 0x02}, &report), SEC_E_INCOMPLETE_MESSAGE);
        EXPECT_EQ(report.cbBuffer, 63u);
    }
    const std::vector<Bytes> junk = {
        Bytes{'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0'}, // an HTTP answer
        Bytes{0x16, 0x02, 0x00},                                           // not version 3
        Bytes{0x16, 0x03, 0x03, 0x48, 0x01},                               // longer than any record
        Bytes{0x16, 0x03, 0x03, 0x00, 0x00},                               // empty
    };
    for (const Bytes& input : junk) {
        Client client;
        FirstToken(client, u"localhost");
        EXPECT_EQ(Feed(client, input, &report), SEC_E_ILLEGAL_MESSAGE);
        EXPECT_EQ(Feed(client, {}, &report), SEC_E_ILLEGAL_MESSAGE); // stays failed
    }
}

TEST(TlsClient, ChecksHandlesPackagesAndCallOrder)
{
    ULONG count = 0;
    SecPkgInfoW* packages = nullptr;
    ASSERT_EQ(EnumerateSecurityPackagesW(&count, &packages), SEC_E_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(packages[0].Name), UNISP_NAME_W);
    EXPECT_EQ(std::u16string(packages[1].Name), SCHANNEL_NAME_W);
    FreeContextBuffer(packages);

    SecurityFunctionTableW* table = InitSecurityInterfaceW();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->InitializeSecurityContextW, &InitializeSecurityContextW);
    EXPECT_EQ(table->DecryptMessage, &DecryptMessage);

    CredHandle cred{};
    EXPECT_EQ(AcquireCredentialsHandleW(nullptr, u"NTLM", SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr, nullptr,
                                        &cred, nullptr),
              SEC_E_SECPKG_NOT_FOUND);
    EXPECT_EQ(AcquireCredentialsHandleW(nullptr, u"schannel", SECPKG_CRED_INBOUND, nullptr, nullptr, nullptr,
                                        nullptr, &cred, nullptr),
              SEC_E_UNSUPPORTED_FUNCTION);
    SCHANNEL_CRED old{};
    old.dwVersion = 3;
    EXPECT_EQ(AcquireCredentialsHandleW(nullptr, UNISP_NAME_W, SECPKG_CRED_OUTBOUND, nullptr, &old, nullptr,
                                        nullptr, &cred, nullptr),
              SEC_E_UNKNOWN_CREDENTIALS);
    ASSERT_EQ(AcquireCredentialsHandleW(nullptr, u"schannel", SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                                        nullptr, &cred, nullptr),
              SEC_E_OK);

    // Before the handshake is done there are no sizes, and nothing to encrypt or decrypt with.
    Client client;
    FirstToken(client, u"localhost");
    SecPkgContext_StreamSizes sizes{};
    EXPECT_EQ(QueryContextAttributesW(&client.ctx, SECPKG_ATTR_STREAM_SIZES, &sizes), SEC_E_OUT_OF_SEQUENCE);
    uint8_t bytes[64] = {};
    SecBuffer b[4] = {{5, SECBUFFER_STREAM_HEADER, bytes}, {1, SECBUFFER_DATA, bytes + 5},
                      {32, SECBUFFER_STREAM_TRAILER, bytes + 6}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
    EXPECT_EQ(EncryptMessage(&client.ctx, 0, &desc, 0), SEC_E_OUT_OF_SEQUENCE);
    b[1] = {6, SECBUFFER_DATA, bytes};
    EXPECT_EQ(DecryptMessage(&client.ctx, &desc, 0, nullptr), SEC_E_OUT_OF_SEQUENCE);

    // Handles: freed ones, and a credential given as a context, are refused.
    CtxtHandle ctx = client.ctx;
    EXPECT_EQ(DeleteSecurityContext(&ctx), SEC_E_OK);
    EXPECT_EQ(DeleteSecurityContext(&ctx), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(EncryptMessage(&ctx, 0, &desc, 0), SEC_E_INVALID_HANDLE);
    EXPECT_EQ(QueryContextAttributesW(&cred, SECPKG_ATTR_STREAM_SIZES, &sizes), SEC_E_INVALID_HANDLE);
    SecInvalidateHandle(&client.ctx);
    EXPECT_EQ(FreeCredentialsHandle(&cred), SEC_E_OK);
    EXPECT_EQ(FreeCredentialsHandle(&cred), SEC_E_INVALID_HANDLE);

    // A token that must go into a caller's buffer that is too small ends the context.
    Client small;
    BYTE tiny[8];
    SecBuffer out[1] = {{sizeof tiny, SECBUFFER_TOKEN, tiny}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    EXPECT_EQ(InitializeSecurityContextW(&small.cred, nullptr, u"localhost", kContextReq & ~ISC_REQ_ALLOCATE_MEMORY,
                                         0, SECURITY_NATIVE_DREP, nullptr, 0, &small.ctx, &outDesc, nullptr, nullptr),
              SEC_E_BUFFER_TOO_SMALL);
}

} // namespace

namespace {

TEST(TlsClient, RunsSeparateConnectionsOnSeparateThreads)
{
    // Credentials and contexts of different threads share only the handle table and the trust store.
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<TlsServer>> servers;
    for (int i = 0; i < kThreads; ++i) {
        servers.push_back(std::make_unique<TlsServer>());
        ASSERT_TRUE(servers.back()->Start("server", {"-rev"}));
    }
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            Socket socket;
            if (!socket.Connect(servers[size_t(i)]->port))
                return;
            Client client;
            if (client.Handshake(socket, u"localhost") != SEC_E_OK)
                return;
            const std::string line = "thread " + std::to_string(i) + "\n";
            client.Send(socket, line);
            if (client.ReceiveUntil(socket, line.size()) == SEC_E_OK)
                results[size_t(i)] = client.plain;
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(results[size_t(i)], Reversed("thread " + std::to_string(i) + "\n"));
}

} // namespace
