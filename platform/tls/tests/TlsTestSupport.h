// Test support for the TLS engine: a small PKI made with the openssl tool, an openssl s_server on a
// free loopback port, a blocking loopback socket, and a client that drives a security context the
// way a network layer does (one receive buffer, tokens and records sent as they come out).
#pragma once

#include "platform/tls/Sspi.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace tlstest {

using Bytes = std::vector<uint8_t>;

// ---- PKI ------------------------------------------------------------------------------------------

// The test certificates, made once per build tree (testing/make_test_pki.sh). "ca" is trusted (given
// to SetTrustedCaFile); "rogue-ca" is not.
//   server:   C=US, O="Velmo, Test", CN=localhost; DNS localhost, alt.localhost, IP 127.0.0.1; by ca
//   expired:  CN=localhost, valid 2020..2021, by ca
//   other:    CN=other.test, DNS other.test, by ca
//   foreign:  CN=localhost, DNS localhost, by rogue-ca
//   self:     CN=localhost, DNS localhost, self-signed
// A Pki of a test's own is a scratch folder where it makes further certificates with Run.
struct Pki {
    testsupport::TempFolder dir{"velmo-tls-pki"};
    std::string root; // where the certificates are: the build tree's, or (empty) the scratch folder
    std::string error;

    const std::string& Base() const { return root.empty() ? dir.Path() : root; }
    std::string Pem(const std::string& name) const { return Base() + "/" + name + ".pem"; }
    std::string Key(const std::string& name) const { return Base() + "/" + name + ".key"; }

    bool Run(const std::string& command)
    {
        const testsupport::ToolRun r = testsupport::RunShell(command, {}, dir.Path());
        if (r.status == 0)
            return true;
        error = "failed: " + command + "\n" + r.out + r.err;
        return false;
    }
};

// The build tree's certificates, trusted from the first use on; lives until the test program ends.
inline const Pki& TestPki()
{
    static std::unique_ptr<Pki> pki = [] {
        auto p = std::make_unique<Pki>();
        p->root = VELMO_TEST_PKI_DIR;
        if (testsupport::ReadTextFile(p->Pem("server")).empty())
            p->error = "the test certificates are missing from " + p->root + " (made by the build)";
        else
            win::tls::SetTrustedCaFile(p->Pem("ca"));
        return p;
    }();
    return *pki;
}

// ---- openssl s_server -------------------------------------------------------------------------------

struct TlsServer {
    testsupport::ServerProcess process;
    testsupport::TempFolder dir{"velmo-tls-server"};
    uint16_t port = 0;

    std::string LogFile() const { return dir.Path() + "/server.log"; }
    std::string Log() const { return testsupport::ReadTextFile(LogFile()); }

    // Runs s_server with `cert` (a name in the PKI) and the extra arguments; false with a reason.
    ::testing::AssertionResult Start(const std::string& cert, const std::vector<std::string>& extra,
                                     const std::vector<std::string>& prefix = {})
    {
        const Pki& pki = TestPki();
        if (!pki.error.empty())
            return ::testing::AssertionFailure() << pki.error;
        port = testsupport::PickFreeLoopbackPort();
        std::vector<std::string> argv = prefix;
        for (const std::string& a : {std::string("openssl"), std::string("s_server"), std::string("-accept"),
                                     "127.0.0.1:" + std::to_string(port), std::string("-cert"), pki.Pem(cert),
                                     std::string("-key"), pki.Key(cert)})
            argv.push_back(a);
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string why;
        if (!process.Start(argv, dir.Path(), LogFile(), &why))
            return ::testing::AssertionFailure() << why;
        if (!process.WaitReady(port))
            return ::testing::AssertionFailure() << "s_server did not start:\n" << Log();
        return ::testing::AssertionSuccess();
    }
};

// ---- Socket -----------------------------------------------------------------------------------------

class Socket {
public:
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Connect(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        // Guards the test against a server that never answers: a read fails instead of hanging.
        timeval guard{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool SendAll(const uint8_t* p, size_t n)
    {
        while (n) {
            ssize_t k = ::send(m_fd, p, n, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    // Appends what arrives; 0 at the end of the stream, -1 on an error or the guard's expiry.
    ssize_t Receive(Bytes& into)
    {
        uint8_t buf[8192];
        ssize_t k = ::recv(m_fd, buf, sizeof buf, 0);
        if (k > 0)
            into.insert(into.end(), buf, buf + k);
        return k;
    }

private:
    int m_fd = -1;
};

// ---- Record helpers ---------------------------------------------------------------------------------

// Lengths of the complete records at the front of `b`.
inline std::vector<size_t> CompleteRecords(const Bytes& b)
{
    std::vector<size_t> lengths;
    size_t pos = 0;
    while (b.size() - pos >= 5) {
        size_t len = 5 + (size_t(b[pos + 3]) << 8 | b[pos + 4]);
        if (b.size() - pos < len)
            break;
        lengths.push_back(len);
        pos += len;
    }
    return lengths;
}

// How many bytes of `available` to feed next: all of them, or chunks.
using Splitter = std::function<size_t(size_t available)>;
inline Splitter Whole()
{
    return [](size_t n) { return n; };
}
// Chunks of 1, 2, 3, ... `cycle` bytes, again and again.
inline Splitter Chunks(size_t cycle)
{
    auto next = std::make_shared<size_t>(0);
    return [next, cycle](size_t n) {
        *next = *next % cycle + 1;
        return std::min(n, *next);
    };
}

// ---- Client -----------------------------------------------------------------------------------------

constexpr ULONG kContextReq = ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_CONFIDENTIALITY |
                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;

class Client {
public:
    explicit Client(DWORD credFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION,
                    DWORD protocols = 0)
    {
        SCHANNEL_CRED sc{};
        sc.dwFlags = credFlags;
        sc.grbitEnabledProtocols = protocols;
        acquired = AcquireCredentialsHandleW(nullptr, UNISP_NAME_W, SECPKG_CRED_OUTBOUND, nullptr, &sc, nullptr,
                                             nullptr, &cred, nullptr);
    }
    ~Client()
    {
        if (SecIsValidHandle(&ctx))
            DeleteSecurityContext(&ctx);
        if (SecIsValidHandle(&cred))
            FreeCredentialsHandle(&cred);
    }

    // Runs the handshake over `socket`, feeding received bytes as `split` says. Returns the final
    // status (SEC_E_OK or the failure); a failure's output token is kept in `alert`.
    // checkExtra: whenever the buffer ends on a record boundary, the step is also given three bytes
    // of a following record, which must come back as unused.
    SECURITY_STATUS Handshake(Socket& socket, const WCHAR* targetName, Splitter split = Whole(),
                              bool checkExtra = false)
    {
        target = targetName ? std::u16string(targetName) : std::u16string();
        SECURITY_STATUS st = Step(socket, true);
        Bytes pending;
        while (st == SEC_I_CONTINUE_NEEDED || st == SEC_E_INCOMPLETE_MESSAGE) {
            if (pending.empty() && socket.Receive(pending) <= 0)
                return SEC_E_INTERNAL_ERROR; // the server closed without a word
            size_t n = split(pending.size());
            rx.insert(rx.end(), pending.begin(), pending.begin() + ptrdiff_t(n));
            pending.erase(pending.begin(), pending.begin() + ptrdiff_t(n));
            st = Step(socket, false, checkExtra);
        }
        rx.insert(rx.end(), pending.begin(), pending.end());
        if (st == SEC_E_OK) {
            EXPECT_EQ(QueryContextAttributesW(&ctx, SECPKG_ATTR_STREAM_SIZES, &sizes), SEC_E_OK);
        }
        return st;
    }

    // One handshake step over the whole receive buffer, as a layer makes it.
    SECURITY_STATUS Step(Socket& socket, bool first, bool checkExtra = false)
    {
        Bytes input = rx;
        const bool boundary = checkExtra && !rx.empty() && [&] {
            size_t sum = 0;
            for (size_t l : CompleteRecords(rx))
                sum += l;
            return sum == rx.size();
        }();
        if (boundary)
            input.insert(input.end(), {0x17, 0x03, 0x03});
        SecBuffer in[2] = {{ULONG(input.size()), SECBUFFER_TOKEN, input.data()}, {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        ULONG attr = 0;
        SECURITY_STATUS st = InitializeSecurityContextW(
            &cred, first ? nullptr : &ctx, target.empty() ? nullptr : target.c_str(), kContextReq, 0,
            SECURITY_NATIVE_DREP, first ? nullptr : &inDesc, 0, &ctx, &outDesc, &attr, nullptr);
        if (out[0].cbBuffer) {
            const auto* p = static_cast<const uint8_t*>(out[0].pvBuffer);
            if (FAILED(st))
                alert.assign(p, p + out[0].cbBuffer);
            else
                EXPECT_TRUE(socket.SendAll(p, out[0].cbBuffer));
            FreeContextBuffer(out[0].pvBuffer);
        }
        if (first || (FAILED(st) && st != SEC_E_INCOMPLETE_MESSAGE))
            return st;
        size_t unused = 0;
        if (st == SEC_E_INCOMPLETE_MESSAGE) {
            EXPECT_EQ(in[1].BufferType, SECBUFFER_MISSING);
            EXPECT_GT(in[1].cbBuffer, 0u);
            unused = input.size();
        } else if (in[1].BufferType == SECBUFFER_EXTRA) {
            unused = in[1].cbBuffer;
        }
        if (boundary) {
            EXPECT_GE(unused, 3u) << "the bytes after the last record must stay unused";
            unused -= 3;
        }
        rx.erase(rx.begin(), rx.begin() + ptrdiff_t(rx.size() - unused));
        return st;
    }

    // Encrypts and sends `text` in records of at most the maximum message size.
    void Send(Socket& socket, const std::string& text)
    {
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t chunk = std::min<size_t>(sizes.cbMaximumMessage, text.size() - pos);
            Bytes record(sizes.cbHeader + chunk + sizes.cbTrailer);
            std::copy(text.begin() + ptrdiff_t(pos), text.begin() + ptrdiff_t(pos + chunk),
                      record.begin() + sizes.cbHeader);
            SecBuffer b[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                              {ULONG(chunk), SECBUFFER_DATA, record.data() + sizes.cbHeader},
                              {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + chunk},
                              {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            ASSERT_EQ(EncryptMessage(&ctx, 0, &desc, 0), SEC_E_OK);
            // Header, data and trailer lie end to end: the record is their sum, and says so itself.
            const size_t length = b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer;
            EXPECT_EQ(b[1].cbBuffer, chunk);
            EXPECT_LE(b[2].cbBuffer, sizes.cbTrailer);
            ASSERT_EQ(CompleteRecords(Bytes(record.begin(), record.begin() + ptrdiff_t(length))).size(), 1u);
            EXPECT_EQ(5 + (size_t(record[3]) << 8 | record[4]), length);
            sentRecords.push_back(length);
            ASSERT_TRUE(socket.SendAll(record.data(), length));
            pos += chunk;
        }
    }

    // Decrypts what the receive buffer holds, as a layer's decrypt loop does. Returns the last status.
    SECURITY_STATUS DecryptLoop()
    {
        SECURITY_STATUS st = SEC_E_INCOMPLETE_MESSAGE;
        while (!rx.empty()) {
            SecBuffer b[4] = {{ULONG(rx.size()), SECBUFFER_DATA, rx.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            st = DecryptMessage(&ctx, &desc, 0, nullptr);
            if (st == SEC_E_INCOMPLETE_MESSAGE) {
                EXPECT_EQ(b[1].BufferType, SECBUFFER_MISSING);
                EXPECT_GT(b[1].cbBuffer, 0u);
                break;
            }
            if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED && st != SEC_I_RENEGOTIATE)
                break;
            EXPECT_EQ(b[0].BufferType, SECBUFFER_STREAM_HEADER);
            EXPECT_EQ(b[1].BufferType, SECBUFFER_DATA);
            EXPECT_EQ(b[2].BufferType, SECBUFFER_STREAM_TRAILER);
            const size_t extra = b[3].BufferType == SECBUFFER_EXTRA ? b[3].cbBuffer : 0;
            EXPECT_EQ(size_t(b[0].cbBuffer) + b[1].cbBuffer + b[2].cbBuffer + extra, rx.size());
            if (extra) {
                EXPECT_EQ(b[3].pvBuffer, rx.data() + rx.size() - extra);
            }
            const auto* p = static_cast<const char*>(b[1].pvBuffer);
            if (b[1].cbBuffer)
                plain.append(p, b[1].cbBuffer);
            deliveries.push_back(std::string(p ? p : "", b[1].cbBuffer));
            rx.erase(rx.begin(), rx.begin() + ptrdiff_t(rx.size() - extra));
            if (st == SEC_I_CONTEXT_EXPIRED)
                peerClosed = true;
            if (st != SEC_E_OK)
                break;
        }
        return st;
    }

    // Receives and decrypts until `want` bytes of plaintext have arrived, the server closed, or
    // something failed. Returns the last status of the decrypt loop.
    SECURITY_STATUS ReceiveUntil(Socket& socket, size_t want, Splitter split = Whole())
    {
        SECURITY_STATUS st = DecryptLoop();
        Bytes pending;
        while (plain.size() < want && !peerClosed && (st == SEC_E_OK || st == SEC_E_INCOMPLETE_MESSAGE)) {
            if (pending.empty() && socket.Receive(pending) <= 0)
                return SEC_E_INTERNAL_ERROR;
            size_t n = split(pending.size());
            rx.insert(rx.end(), pending.begin(), pending.begin() + ptrdiff_t(n));
            pending.erase(pending.begin(), pending.begin() + ptrdiff_t(n));
            st = DecryptLoop();
        }
        rx.insert(rx.end(), pending.begin(), pending.end());
        return st;
    }

    // One InitializeSecurityContextW call on the established context; sends its token.
    SECURITY_STATUS Answer(Socket& socket, Bytes* token = nullptr)
    {
        SecBuffer in[2] = {{ULONG(rx.size()), SECBUFFER_TOKEN, rx.data()}, {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        ULONG attr = 0;
        SECURITY_STATUS st = InitializeSecurityContextW(&cred, &ctx, nullptr, kContextReq, 0, SECURITY_NATIVE_DREP,
                                                        &inDesc, 0, &ctx, &outDesc, &attr, nullptr);
        if (out[0].cbBuffer) {
            const auto* p = static_cast<const uint8_t*>(out[0].pvBuffer);
            if (token)
                token->assign(p, p + out[0].cbBuffer);
            EXPECT_TRUE(socket.SendAll(p, out[0].cbBuffer));
            FreeContextBuffer(out[0].pvBuffer);
        }
        if (!rx.empty()) {
            EXPECT_EQ(in[1].BufferType, SECBUFFER_EXTRA) << "nothing is used once established";
        }
        return st;
    }

    // Sends the closure alert.
    SECURITY_STATUS Shutdown(Socket& socket, Bytes* token = nullptr)
    {
        uint8_t shutdownToken[4] = {SCHANNEL_SHUTDOWN, 0, 0, 0};
        SecBuffer b{4, SECBUFFER_TOKEN, shutdownToken};
        SecBufferDesc desc{SECBUFFER_VERSION, 1, &b};
        SECURITY_STATUS st = ApplyControlToken(&ctx, &desc);
        if (st != SEC_E_OK)
            return st;
        return Answer(socket, token);
    }

    std::u16string Names()
    {
        SecPkgContext_NamesW names{};
        if (QueryContextAttributesW(&ctx, SECPKG_ATTR_NAMES, &names) != SEC_E_OK)
            return u"(none)";
        std::u16string text = names.sUserName;
        FreeContextBuffer(names.sUserName);
        return text;
    }

    SECURITY_STATUS acquired = SEC_E_INTERNAL_ERROR;
    CredHandle cred{};
    CtxtHandle ctx{};
    std::u16string target;
    SecPkgContext_StreamSizes sizes{};
    Bytes rx;      // received, not yet used
    Bytes alert;   // the output token of a failed step
    std::string plain;
    std::vector<std::string> deliveries; // one entry per successful DecryptMessage
    std::vector<size_t> sentRecords;
    bool peerClosed = false;
};

// Lines of text the -rev server answers line by line, reversed.
inline std::string Reversed(const std::string& lines)
{
    std::string out, line;
    for (char c : lines) {
        if (c == '\n') {
            out.append(line.rbegin(), line.rend());
            out += '\n';
            line.clear();
        } else {
            line += c;
        }
    }
    return out;
}

} // namespace tlstest
