// Helpers of the TLS and XMPP layer tests: the test CA made trusted through the "TlsCaFile" setting
// in a registry of the test's own, a bottom tunnel that knows a host name and bridges to a real
// socket (or to nothing), a TLS server run in the test on OpenSSL memory BIOs, and a sink that
// records every delivery.
#pragma once

#include "netutils/LayerTls.h"
#include "netutils/tests/TunnelTestSupport.h"
#include "platform/tls/tests/TlsTestSupport.h"
#include "runtime/RegSettings.h"
#include "testing/EnvGuard.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <climits>
#include <string>
#include <vector>

namespace net_tests {

// A registry of the test's own whose Conn group names `caFile` (empty: no such value) as trusted.
class TrustSetting {
public:
    explicit TrustSetting(const std::string& caFile)
    {
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path());
        if (!caFile.empty())
            Write(caFile);
    }
    void Write(const std::string& caFile)
    {
        CRegSettings settings;
        EXPECT_TRUE(settings.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
        EXPECT_TRUE(settings.WriteString(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(caFile)));
    }

private:
    testsupport::TempFolder m_dir{"velmo-tls-settings"};
    testsupport::EnvGuard m_env;
};

// The bottom of a test stack, answering as a socket tunnel with a host name (and address). What the
// stack posts is recorded one block at a time and, with a socket, sent to the peer; the test hands
// what the peer answered to the stack with Deliver, in chunks of its choice.
class CBridgeTunnel : public CTestObj<NETUtils::ITunnelSockStream> {
public:
    explicit CBridgeTunnel(const std::string& host, tlstest::Socket* socket = nullptr) : m_host(host), m_socket(socket)
    {
        NETUtils::NewSerialProcessor(&m_processor);
    }

    // ITunnel
    void SetEvents(IUnknown* sink) override
    {
        m_sink.Reset();
        if (sink)
            sink->QueryInterface(NETUtils::ITunnel::IEvents::kIID, m_sink.OutVoid());
    }
    IUnknown* GetEvents() override { return m_sink.Get(); }
    void SetProcessor(SYSUtils::ITaskProcessorSerial* p) override { m_processor = p; }
    SYSUtils::ITaskProcessorSerial* GetProcessor() override { return m_processor.Get(); }
    DWORD GetState() override { return state; }
    void Close() override { state = 0; }
    void Connect() override { state = NETUtils::StateConnecting; }
    void ShutdownReceive() override { state &= ~NETUtils::StateReceive; }
    void ShutdownSend() override
    {
        state &= ~NETUtils::StateSend;
        ++shutdownSends;
    }
    DWORD Send(const SYSUtils::BufferRef* data) override
    {
        Post(data);
        return data->Length();
    }
    bool Post(const SYSUtils::BufferRef* data) override
    {
        if (!(state & NETUtils::StateSend))
            return false;
        const std::string bytes = Text(data);
        posts.push_back(bytes);
        sent += bytes;
        if (m_socket) {
            EXPECT_TRUE(m_socket->SendAll(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        }
        Waiter::Poke();
        return true;
    }

    // ITunnelSockStream
    void SetAddress(DWORD address, DWORD port) override
    {
        m_address = {address, port};
    }
    void GetAddress(NETUtils::NetAddress* out) override { *out = m_address; }
    void SetHost(const SYSUtils::AStrRef* host) override { m_host = host ? host->Str() : std::string(); }
    void GetHost(SYSUtils::AStrRef* out) override
    {
        out->Clear();
        if (!m_host.empty())
            out->Assign(m_host);
    }
    NETUtils::INetSocketStream* GetSocket() override { return nullptr; }
    void SetReceiveCount(DWORD) override {}
    DWORD GetReceiveCount() override { return 0; }
    void SetReceiveSize(DWORD) override {}
    DWORD GetReceiveSize() override { return 0; }
    void SetSendWindow(DWORD) override {}
    DWORD GetSendWindow() override { return 0; }

    // Events, raised by the test.
    void Raise(DWORD s)
    {
        state = s;
        if (auto sink = m_sink)
            sink->OnTunnelState(s);
    }
    void Deliver(const std::string& bytes)
    {
        incoming += bytes;
        delivered = incoming.size();
        const SYSUtils::BufferRef b = Block(bytes);
        if (auto sink = m_sink)
            sink->OnTunnelDataIn(&b);
    }

    // Reads from the socket and delivers as `split` says until `done` holds or the peer is gone.
    // Bytes read beyond the point where `done` came true are delivered at the end in one block.
    bool PumpUntil(const std::function<bool()>& done, tlstest::Splitter split = tlstest::Whole())
    {
        tlstest::Bytes pending;
        while (!done()) {
            if (pending.empty() && (!m_socket || m_socket->Receive(pending) <= 0))
                return done();
            const size_t n = split(pending.size());
            const std::string chunk(pending.begin(), pending.begin() + ptrdiff_t(n));
            pending.erase(pending.begin(), pending.begin() + ptrdiff_t(n));
            Deliver(chunk);
        }
        // What was read but not needed is kept for the next pump.
        if (!pending.empty()) {
            Deliver(std::string(pending.begin(), pending.end()));
        }
        return true;
    }

    DWORD state = 0;
    std::vector<std::string> posts;
    std::string sent;
    std::string incoming; // every byte delivered to the stack
    size_t delivered = 0; // incoming.size(), for sinks that note when a block came
    int shutdownSends = 0;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && (iid == NETUtils::ITunnel::kIID || iid == SYSUtils::IServer::kIID ||
                   iid == SYSUtils::IEventsNotifier::kIID))
            p = static_cast<NETUtils::ITunnelSockStream*>(this);
    }

private:
    std::string m_host;
    NETUtils::NetAddress m_address{NETUtils::kAddressResolve, 0};
    tlstest::Socket* m_socket;
    ComPtr<NETUtils::ITunnel::IEvents> m_sink;
    ComPtr<SYSUtils::ITaskProcessorSerial> m_processor;
};

// Records every block a tunnel delivers, with the bytes the bottom had delivered by then.
class CDeliverySink : public CTunnelSink {
public:
    CDeliverySink(Waiter* waiter, const size_t* delivered) : CTunnelSink(waiter), m_delivered(delivered) {}
    void OnTunnelDataIn(const SYSUtils::BufferRef* data) override
    {
        blocks.push_back(Text(data));
        at.push_back(m_delivered ? *m_delivered : 0);
        CTunnelSink::OnTunnelDataIn(data);
    }
    std::vector<std::string> blocks;
    std::vector<size_t> at;

private:
    const size_t* m_delivered;
};

// A TLS server run by the test on OpenSSL memory BIOs: it is given what the client sent and answers
// with the bytes to deliver to the client.
class MemTlsServer {
public:
    // `cert`: a name of the test PKI; `maxVersion`: 0 for OpenSSL's best, or e.g. TLS1_2_VERSION.
    explicit MemTlsServer(const std::string& cert = "server", int maxVersion = 0)
        : MemTlsServer(tlstest::TestPki().Pem(cert), tlstest::TestPki().Key(cert), maxVersion)
    {
    }
    MemTlsServer(const std::string& certFile, const std::string& keyFile, int maxVersion)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (maxVersion)
            SSL_CTX_set_max_proto_version(m_ctx, maxVersion);
        SSL_CTX_set_num_tickets(m_ctx, 0);
        ok = SSL_CTX_use_certificate_chain_file(m_ctx, certFile.c_str()) == 1 &&
             SSL_CTX_use_PrivateKey_file(m_ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
        m_ssl = SSL_new(m_ctx);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(m_in, -1);
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_accept_state(m_ssl);
    }
    ~MemTlsServer()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }
    MemTlsServer(const MemTlsServer&) = delete;
    MemTlsServer& operator=(const MemTlsServer&) = delete;

    // Takes the client's bytes, runs the handshake or reads what they carry, and returns what the
    // server sends back.
    std::string Feed(const std::string& fromClient)
    {
        BIO_write(m_in, fromClient.data(), static_cast<int>(fromClient.size()));
        if (!handshakeDone) {
            const int rc = SSL_do_handshake(m_ssl);
            if (rc == 1)
                handshakeDone = true;
            else if (SSL_get_error(m_ssl, rc) != SSL_ERROR_WANT_READ)
                failed = true;
        }
        if (handshakeDone) {
            char buf[4096];
            int n;
            while ((n = SSL_read(m_ssl, buf, sizeof buf)) > 0)
                plain.append(buf, size_t(n));
        }
        ERR_clear_error();
        return Drain();
    }
    // Encrypts `text` into records (one SSL_write) and returns them.
    std::string Write(const std::string& text)
    {
        SSL_write(m_ssl, text.data(), static_cast<int>(text.size()));
        return Drain();
    }
    // The closure alert.
    std::string Shutdown()
    {
        SSL_shutdown(m_ssl);
        return Drain();
    }
    // A TLS 1.3 key update that asks the client to update its keys too.
    std::string KeyUpdate()
    {
        SSL_key_update(m_ssl, SSL_KEY_UPDATE_REQUESTED);
        SSL_do_handshake(m_ssl);
        return Drain();
    }

    // The host name the client sent for SNI (empty: none).
    std::string ServerName() const
    {
        const char* name = SSL_get_servername(m_ssl, TLSEXT_NAMETYPE_host_name);
        return name ? name : "";
    }

    bool ok = false;
    bool handshakeDone = false;
    bool failed = false;
    std::string plain; // what the client sent, decrypted

private:
    std::string Drain()
    {
        std::string out;
        char buf[4096];
        int n;
        while ((n = BIO_read(m_out, buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        return out;
    }

    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
};

// Lengths of the complete TLS records at the front of `bytes`.
inline std::vector<size_t> RecordLengths(const std::string& bytes)
{
    return tlstest::CompleteRecords(tlstest::Bytes(bytes.begin(), bytes.end()));
}

} // namespace net_tests
