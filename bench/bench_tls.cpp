// The TLS layer, chained over a bottom tunnel that hands its records to an OpenSSL server in the same
// process, for 64 KiB writes and reads, against a raw OpenSSL client on memory BIOs doing the same
// with the same server, protocol and cipher. Also the security context under the layer on its own.
#include "Figures.h"

#include "netutils/LayerTls.h"
#include "netutils/TunnelChainer.h"
#include "platform/tls/Sspi.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"

// The TLS tests' bridge tunnel and the socket tests' reference-counting base.
#include "netutils/tests/LayerTlsTestSupport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace velmo_bench;

namespace {

constexpr size_t kWrite = 64 * 1024;

// A self-signed server certificate for "localhost", made in memory.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Identity()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, X509_VERSION_3);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_subject_alt_name, "DNS:localhost"}}) {
            if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
                X509_add_ext(cert, e, -1);
                X509_EXTENSION_free(e);
            }
        }
        X509_sign(cert, key, EVP_sha256());
    }
    ~Identity()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// One end on memory BIOs: `in` takes what the peer sent, `out` holds what this end sends.
struct MemoryEnd {
    SSL* ssl = nullptr;
    BIO* in = nullptr;
    BIO* out = nullptr;
    explicit MemoryEnd(SSL_CTX* ctx)
    {
        ssl = SSL_new(ctx);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
    }
    ~MemoryEnd() { SSL_free(ssl); }
    void Feed(const void* data, size_t n) { BIO_write(in, data, int(n)); }
    // Moves what this end sent to the back of `to`.
    void Drain(std::vector<BYTE>& to)
    {
        const size_t pending = BIO_ctrl_pending(out);
        const size_t at = to.size();
        to.resize(at + pending);
        if (pending)
            BIO_read(out, to.data() + at, int(pending));
    }
    // Reads plaintext until `want` bytes came or nothing more is there.
    size_t ReadPlain(std::vector<char>& into, size_t want)
    {
        size_t got = 0;
        while (got < want) {
            const int n = SSL_read(ssl, into.data(), int(std::min(into.size(), want - got)));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        return got;
    }
    void WritePlain(const char* data, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            size_t k = 0;
            if (SSL_write_ex(ssl, data + done, n - done, &k) != 1)
                break;
            done += k;
        }
    }
};

// One identity for the whole run: the layer's trust store, once built from the file, keeps it.
const Identity& ServerIdentity()
{
    static const Identity id;
    return id;
}

SSL_CTX* ServerContext(const Identity& id)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, id.cert);
    SSL_CTX_use_PrivateKey(ctx, id.key);
    return ctx;
}

// ---- ours: the security context ----

class CSspiClient {
public:
    CSspiClient()
    {
        SCHANNEL_CRED sc{};
        sc.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
        m_ok = AcquireCredentialsHandleW(nullptr, UNISP_NAME_W, SECPKG_CRED_OUTBOUND, nullptr, &sc, nullptr, nullptr,
                                         &m_cred, nullptr) == SEC_E_OK;
    }
    ~CSspiClient()
    {
        if (SecIsValidHandle(&m_ctx))
            DeleteSecurityContext(&m_ctx);
        if (SecIsValidHandle(&m_cred))
            FreeCredentialsHandle(&m_cred);
    }

    // The handshake with `server`; true when both ends finished it.
    bool Handshake(MemoryEnd& server)
    {
        if (!m_ok)
            return false;
        SECURITY_STATUS st = Step(server, true);
        for (int round = 0; round < 20 && (st == SEC_I_CONTINUE_NEEDED || st == SEC_E_INCOMPLETE_MESSAGE); ++round) {
            SSL_do_handshake(server.ssl);
            server.Drain(m_rx);
            st = Step(server, false);
        }
        if (st != SEC_E_OK)
            return false;
        SSL_do_handshake(server.ssl);
        QueryContextAttributesW(&m_ctx, SECPKG_ATTR_STREAM_SIZES, &m_sizes);
        return SSL_is_init_finished(server.ssl);
    }

    // Encrypts `n` bytes in records of the largest size into `wire`.
    void Encrypt(const char* data, size_t n, std::vector<BYTE>& wire)
    {
        wire.clear();
        for (size_t pos = 0; pos < n;) {
            const size_t chunk = std::min<size_t>(m_sizes.cbMaximumMessage, n - pos);
            const size_t at = wire.size();
            wire.resize(at + m_sizes.cbHeader + chunk + m_sizes.cbTrailer);
            BYTE* record = wire.data() + at;
            std::memcpy(record + m_sizes.cbHeader, data + pos, chunk);
            SecBuffer b[4] = {{m_sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                              {ULONG(chunk), SECBUFFER_DATA, record + m_sizes.cbHeader},
                              {m_sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + m_sizes.cbHeader + chunk},
                              {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            if (EncryptMessage(&m_ctx, 0, &desc, 0) != SEC_E_OK)
                return;
            wire.resize(at + b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer);
            pos += chunk;
        }
    }

    // Decrypts every complete record received; returns the plaintext bytes.
    size_t DecryptReceived()
    {
        size_t plain = 0, used = 0;
        while (used < m_rx.size()) {
            SecBuffer b[4] = {{ULONG(m_rx.size() - used), SECBUFFER_DATA, m_rx.data() + used},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
            const SECURITY_STATUS st = DecryptMessage(&m_ctx, &desc, 0, nullptr);
            if (st != SEC_E_OK && st != SEC_I_RENEGOTIATE)
                break;
            plain += b[1].BufferType == SECBUFFER_DATA ? b[1].cbBuffer : 0;
            const size_t extra = b[3].BufferType == SECBUFFER_EXTRA ? b[3].cbBuffer : 0;
            used = m_rx.size() - extra;
        }
        m_rx.erase(m_rx.begin(), m_rx.begin() + ptrdiff_t(used));
        return plain;
    }

    std::vector<BYTE>& Received() { return m_rx; }

private:
    SECURITY_STATUS Step(MemoryEnd& server, bool first)
    {
        SecBuffer in[2] = {{ULONG(m_rx.size()), SECBUFFER_TOKEN, m_rx.data()}, {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        ULONG attr = 0;
        constexpr ULONG kReq = ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_CONFIDENTIALITY |
                               ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM |
                               ISC_REQ_MANUAL_CRED_VALIDATION;
        const SECURITY_STATUS st =
            InitializeSecurityContextW(&m_cred, first ? nullptr : &m_ctx, u"localhost", kReq, 0, SECURITY_NATIVE_DREP,
                                       first ? nullptr : &inDesc, 0, &m_ctx, &outDesc, &attr, nullptr);
        if (out[0].cbBuffer) {
            server.Feed(out[0].pvBuffer, out[0].cbBuffer);
            FreeContextBuffer(out[0].pvBuffer);
        }
        if (!first && st != SEC_E_INCOMPLETE_MESSAGE) {
            const size_t extra = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
            m_rx.erase(m_rx.begin(), m_rx.end() - ptrdiff_t(extra));
        }
        return st;
    }

    CredHandle m_cred{};
    CtxtHandle m_ctx{};
    SecPkgContext_StreamSizes m_sizes{};
    std::vector<BYTE> m_rx;
    bool m_ok = false;
};

// The protocol and cipher our engine agreed with the server, for the baseline to use as well.
std::string g_version, g_cipher;

void BM_Tls_Sspi(benchmark::State& state)
{
    const Identity& id = ServerIdentity();
    SSL_CTX* sctx = ServerContext(id);
    {
        MemoryEnd server(sctx);
        SSL_set_accept_state(server.ssl);
        CSspiClient client;
        if (!client.Handshake(server)) {
            state.SkipWithError("no handshake");
        } else {
            g_version = SSL_get_version(server.ssl);
            g_cipher = SSL_CIPHER_get_name(SSL_get_current_cipher(server.ssl));
            state.SetLabel(g_version + " " + g_cipher);
            const std::string text(kWrite, 'v');
            std::vector<BYTE> wire;
            std::vector<char> plain(kWrite);
            for (auto _ : state) {
                // Up: our records, read by the server.
                client.Encrypt(text.data(), text.size(), wire);
                server.Feed(wire.data(), wire.size());
                const size_t up = server.ReadPlain(plain, kWrite);
                // Down: the server's records, decrypted by us.
                server.WritePlain(text.data(), text.size());
                server.Drain(client.Received());
                const size_t down = client.DecryptReceived();
                if (up != kWrite || down != kWrite) {
                    state.SkipWithError("bytes were lost");
                    break;
                }
            }
        }
    }
    SSL_CTX_free(sctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWrite * 2);
}

// Runs our handshake once when the benchmarks run in an order that puts the baseline first.
void LearnAgreement(const Identity& id)
{
    if (!g_version.empty())
        return;
    SSL_CTX* sctx = ServerContext(id);
    {
        MemoryEnd server(sctx);
        SSL_set_accept_state(server.ssl);
        CSspiClient client;
        if (client.Handshake(server)) {
            g_version = SSL_get_version(server.ssl);
            g_cipher = SSL_CIPHER_get_name(SSL_get_current_cipher(server.ssl));
        }
    }
    SSL_CTX_free(sctx);
}

void BM_Tls_OpenSsl(benchmark::State& state)
{
    const Identity& id = ServerIdentity();
    LearnAgreement(id);
    SSL_CTX* sctx = ServerContext(id);
    SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(cctx, SSL_VERIFY_NONE, nullptr);
    if (g_version == "TLSv1.3") {
        SSL_CTX_set_min_proto_version(cctx, TLS1_3_VERSION);
        SSL_CTX_set_ciphersuites(cctx, g_cipher.c_str());
    } else if (!g_version.empty()) {
        SSL_CTX_set_max_proto_version(cctx, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(cctx, g_cipher.c_str());
    }
    {
        MemoryEnd server(sctx), client(cctx);
        SSL_set_accept_state(server.ssl);
        SSL_set_connect_state(client.ssl);
        SSL_set_tlsext_host_name(client.ssl, "localhost");
        std::vector<BYTE> bytes;
        for (int round = 0; round < 20 && !(SSL_is_init_finished(client.ssl) && SSL_is_init_finished(server.ssl));
             ++round) {
            SSL_do_handshake(client.ssl);
            bytes.clear();
            client.Drain(bytes);
            server.Feed(bytes.data(), bytes.size());
            SSL_do_handshake(server.ssl);
            bytes.clear();
            server.Drain(bytes);
            client.Feed(bytes.data(), bytes.size());
        }
        if (!SSL_is_init_finished(client.ssl) || !SSL_is_init_finished(server.ssl)) {
            state.SkipWithError("no handshake");
        } else {
            state.SetLabel(std::string(SSL_get_version(client.ssl)) + " " +
                           SSL_CIPHER_get_name(SSL_get_current_cipher(client.ssl)));
            const std::string text(kWrite, 'v');
            std::vector<char> plain(kWrite);
            for (auto _ : state) {
                client.WritePlain(text.data(), text.size());
                bytes.clear();
                client.Drain(bytes);
                server.Feed(bytes.data(), bytes.size());
                const size_t up = server.ReadPlain(plain, kWrite);
                server.WritePlain(text.data(), text.size());
                bytes.clear();
                server.Drain(bytes);
                client.Feed(bytes.data(), bytes.size());
                const size_t down = client.ReadPlain(plain, kWrite);
                if (up != kWrite || down != kWrite) {
                    state.SkipWithError("bytes were lost");
                    break;
                }
            }
        }
    }
    SSL_CTX_free(cctx);
    SSL_CTX_free(sctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWrite * 2);
}

// ---- ours: the whole layer ----

using NETUtils::ITunnel;

// The bottom of the chain, the TLS tests' bridge without a socket: what the layer posts is kept for
// the server as it comes (no copies beyond that); what the server answers is delivered up the chain.
class CMemoryBottom : public net_tests::CBridgeTunnel {
public:
    CMemoryBottom() : CBridgeTunnel("localhost") {}

    bool Post(const SYSUtils::BufferRef* data) override
    {
        if (!(state & NETUtils::StateSend))
            return false;
        wire.insert(wire.end(), data->Data(), data->Data() + data->Length());
        return true;
    }
    void Deliver(std::vector<BYTE>& bytes)
    {
        const SYSUtils::BufferRef b(bytes.data(), DWORD(bytes.size()));
        if (ComQIPtr<ITunnel::IEvents> sink{GetEvents()})
            sink->OnTunnelDataIn(&b);
    }

    std::vector<BYTE> wire; // posted by the layer, not yet given to the server
};

class CUserSink : public net_tests::CTestObj<ITunnel::IEvents> {
public:
    void OnError(SYSUtils::IErrorInfoEx*) override { failed = true; }
    void OnTunnelState(DWORD s) override { opened = opened || s == NETUtils::StateOpen; }
    void OnTunnelDataIn(const SYSUtils::BufferRef* data) override { received += data->Length(); }

    bool opened = false;
    bool failed = false;
    size_t received = 0;

protected:
    void FindMore(REFIID iid, void*& p) override
    {
        if (!p && iid == SYSUtils::IServer::IEvents::kIID)
            p = static_cast<ITunnel::IEvents*>(this);
    }
};

// Settings of this run's own (made before the library starts, which finds its settings once).
std::string g_settingsFolder;

void UseOwnSettings()
{
    char name[] = "/tmp/velmo-bench-tls-XXXXXX";
    if (mkdtemp(name)) {
        g_settingsFolder = name;
        setenv("XDG_CONFIG_HOME", name, 1);
    }
}

// The certificate trusted through the "TlsCaFile" setting.
bool TrustForTheLayer(const Identity& id)
{
    const std::string& folder = g_settingsFolder;
    if (folder.empty())
        return false;
    const std::string pem = folder + "/ca.pem";
    FILE* f = std::fopen(pem.c_str(), "w");
    if (!f)
        return false;
    PEM_write_X509(f, id.cert);
    std::fclose(f);
    CRegSettings settings;
    return settings.OpenSection(u"Conn", true, KEY_ALL_ACCESS) &&
           settings.WriteString(NETUtils::kTlsCaFileSetting, win::Utf8ToUtf16(pem));
}

void BM_Tls_Layer(benchmark::State& state)
{
    const Identity& id = ServerIdentity();
    SSL_CTX* sctx = ServerContext(id);
    if (!TrustForTheLayer(id)) {
        state.SkipWithError("no settings for the trusted certificate");
        SSL_CTX_free(sctx);
        return;
    }
    {
        MemoryEnd server(sctx);
        SSL_set_accept_state(server.ssl);
        ComPtr<CMemoryBottom> bottom(new CMemoryBottom);
        ComPtr<NETUtils::ILayerTls> layer;
        NETUtils::CreateLayerTls(&layer);
        ComPtr<ITunnel> chain;
        NETUtils::ChainLayerSimple(bottom, layer, &chain);
        ComPtr<CUserSink> sink(new CUserSink);
        chain->SetEvents(static_cast<ITunnel::IEvents*>(sink.Get()));
        chain->Connect();
        bottom->Raise(NETUtils::StateOpen);
        std::vector<BYTE> answer;
        for (int round = 0; round < 20 && !(sink->opened && SSL_is_init_finished(server.ssl)) && !sink->failed;
             ++round) {
            server.Feed(bottom->wire.data(), bottom->wire.size());
            bottom->wire.clear();
            SSL_do_handshake(server.ssl);
            answer.clear();
            server.Drain(answer);
            if (!answer.empty())
                bottom->Deliver(answer);
        }
        if (!sink->opened || !SSL_is_init_finished(server.ssl)) {
            state.SkipWithError("no handshake");
        } else {
            state.SetLabel(std::string(SSL_get_version(server.ssl)) + " " +
                           SSL_CIPHER_get_name(SSL_get_current_cipher(server.ssl)));
            const std::string text(kWrite, 'v');
            const SYSUtils::BufferRef block(reinterpret_cast<BYTE*>(const_cast<char*>(text.data())), DWORD(kWrite));
            std::vector<char> plain(kWrite);
            for (auto _ : state) {
                // Up: the layer's records, read by the server.
                chain->Post(&block);
                server.Feed(bottom->wire.data(), bottom->wire.size());
                bottom->wire.clear();
                const size_t up = server.ReadPlain(plain, kWrite);
                // Down: the server's records, delivered up through the layer.
                const size_t before = sink->received;
                server.WritePlain(text.data(), text.size());
                answer.clear();
                server.Drain(answer);
                bottom->Deliver(answer);
                if (up != kWrite || sink->received - before != kWrite) {
                    state.SkipWithError("bytes were lost");
                    break;
                }
            }
        }
        chain->Close();
    }
    SSL_CTX_free(sctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWrite * 2);
}

BENCHMARK(BM_Tls_Layer);
BENCHMARK(BM_Tls_Sspi);
BENCHMARK(BM_Tls_OpenSsl);

const Figures kFigures{
    {"tls layer 64 KiB each way / OpenSSL memory BIOs", "BM_Tls_Layer", "BM_Tls_OpenSsl", Goal::TimeAtMost, 1.15},
    {"tls security context 64 KiB each way / OpenSSL", "BM_Tls_Sspi", "BM_Tls_OpenSsl"},
};

} // namespace

int main(int argc, char** argv)
{
    UseOwnSettings();
    NetUtilsInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_settingsFolder.empty())
        std::filesystem::remove_all(g_settingsFolder);
    return 0;
}
