#include "platform/tls/TlsClient.h"

#include "platform/tls/CertCheck.h"
#include "platform/win/Text.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

namespace win::tls {

namespace {

constexpr size_t kRecordHeader = 5;
// The largest record body TLS allows (a TLS 1.2 ciphertext: 2^14 plus 2048).
constexpr size_t kMaxRecordBody = 16384 + 2048;
constexpr ULONG kMaxMessage = 16384;

} // namespace

RecordScan ScanRecord(const uint8_t* p, size_t n)
{
    // The TLS content types (20..24) and major version 3; anything else is not TLS, and is refused
    // before waiting for more of it.
    if (n >= 1 && (p[0] < 20 || p[0] > 24))
        return {RecordScan::Malformed, 0, 0};
    if (n >= 2 && p[1] != 3)
        return {RecordScan::Malformed, 0, 0};
    if (n < kRecordHeader)
        return {RecordScan::Incomplete, 0, kRecordHeader - n};
    // No record may have an empty body: even an empty plaintext is sent with its MAC or tag.
    const size_t body = size_t(p[3]) << 8 | p[4];
    if (body == 0 || body > kMaxRecordBody)
        return {RecordScan::Malformed, 0, 0};
    const size_t total = kRecordHeader + body;
    if (n < total)
        return {RecordScan::Incomplete, 0, total - n};
    return {RecordScan::Complete, total, 0};
}

// ---- Credential -----------------------------------------------------------------------------------

Credential::~Credential() { SSL_CTX_free(m_ctx); }

SECURITY_STATUS Credential::Make(const SCHANNEL_CRED* authData, std::shared_ptr<Credential>& out)
{
    if (authData && (authData->dwVersion != SCHANNEL_CRED_VERSION || authData->cCreds != 0))
        return SEC_E_UNKNOWN_CREDENTIALS;
    ERR_clear_error();
    std::shared_ptr<Credential> cred(new Credential);
    cred->m_flags = authData ? authData->dwFlags : 0;
    X509_STORE* store = AcquireTrustStore();
    if (!store)
        return SEC_E_INTERNAL_ERROR;
    cred->m_ctx = SSL_CTX_new(TLS_client_method());
    if (!cred->m_ctx) {
        X509_STORE_free(store);
        ERR_clear_error();
        return SEC_E_INSUFFICIENT_MEMORY;
    }
    SSL_CTX_set1_cert_store(cred->m_ctx, store);
    X509_STORE_free(store);

    int minVersion = TLS1_2_VERSION, maxVersion = 0;
    const DWORD protocols = authData ? authData->grbitEnabledProtocols & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT) : 0;
    if (protocols == SP_PROT_TLS1_2_CLIENT)
        maxVersion = TLS1_2_VERSION;
    else if (protocols == SP_PROT_TLS1_3_CLIENT)
        minVersion = TLS1_3_VERSION;
    SSL_CTX_set_min_proto_version(cred->m_ctx, minVersion);
    SSL_CTX_set_max_proto_version(cred->m_ctx, maxVersion);
    // A renegotiation is refused (the engine has no place to run it); no compression.
    SSL_CTX_set_options(cred->m_ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    out = std::move(cred);
    return SEC_E_OK;
}

// ---- TlsClient ------------------------------------------------------------------------------------

TlsClient::TlsClient(std::shared_ptr<Credential> credential, ULONG contextReq)
    : m_credential(std::move(credential)), m_req(contextReq)
{
}

TlsClient::~TlsClient() { SSL_free(m_ssl); }

void TlsClient::Fail(SECURITY_STATUS status)
{
    m_state = State::Failed;
    m_failure = status;
    ERR_clear_error();
}

void TlsClient::DrainOutput(Bytes& out)
{
    size_t pending = BIO_ctrl_pending(m_out);
    if (pending == 0)
        return;
    size_t at = out.size();
    out.resize(at + pending);
    int n = BIO_read(m_out, out.data() + at, int(pending));
    out.resize(at + (n > 0 ? size_t(n) : 0));
}

SECURITY_STATUS TlsClient::HandshakeFailure()
{
    SECURITY_STATUS status = SEC_E_ILLEGAL_MESSAGE;
    if (m_verify) {
        long result = SSL_get_verify_result(m_ssl);
        if (result != X509_V_OK)
            status = StatusFromVerifyError(result);
    }
    return status;
}

TlsClient::StepResult TlsClient::Begin(const WCHAR* target)
{
    StepResult r;
    ERR_clear_error();
    m_ssl = SSL_new(m_credential->Ctx());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!m_ssl || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        Fail(SEC_E_INSUFFICIENT_MEMORY);
        r.status = m_failure;
        return r;
    }
    BIO_set_mem_eof_return(in, -1); // an empty input means "more to come", never end of stream
    SSL_set_bio(m_ssl, in, out);
    m_in = in;
    m_out = out;
    SSL_set_connect_state(m_ssl);

    const DWORD credFlags = m_credential->Flags();
    m_verify = !(credFlags & SCH_CRED_MANUAL_CRED_VALIDATION) && !(m_req & ISC_REQ_MANUAL_CRED_VALIDATION);
    const std::string host =
        NormalizeHost(target ? Utf16ToUtf8(std::u16string_view(target, WStrLen(target))) : std::string());
    if (!host.empty()) {
        if (!IsIpLiteral(host))
            SSL_set_tlsext_host_name(m_ssl, host.c_str());
        if (m_verify && !(credFlags & SCH_CRED_NO_SERVERNAME_CHECK)) {
            if (!RequireHostName(SSL_get0_param(m_ssl), host)) {
                // A name that cannot be checked matches no certificate.
                Fail(SEC_E_WRONG_PRINCIPAL);
                r.status = m_failure;
                return r;
            }
        }
    }
    SSL_set_verify(m_ssl, m_verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

    int rc = SSL_do_handshake(m_ssl);
    DrainOutput(r.out);
    if (rc != 1 && SSL_get_error(m_ssl, rc) != SSL_ERROR_WANT_READ) {
        Fail(SEC_E_INTERNAL_ERROR);
        r.status = m_failure;
        return r;
    }
    r.status = SEC_I_CONTINUE_NEEDED;
    return r;
}

TlsClient::StepResult TlsClient::Continue(const uint8_t* in, size_t n)
{
    StepResult r;
    ERR_clear_error();
    switch (m_state) {
    case State::Failed:
        r.status = m_failure;
        return r;
    case State::Closed:
        r.status = SEC_E_CONTEXT_EXPIRED;
        return r;
    case State::Established:
        if (m_shutdownRequested) {
            SSL_shutdown(m_ssl); // queues the closure alert; the server's own is read by DecryptMessage
            DrainOutput(r.out);
            m_state = State::Closed;
        } else if (m_answerOwed) {
            if (SSL_get_key_update_type(m_ssl) != SSL_KEY_UPDATE_NONE &&
                SSL_key_update(m_ssl, SSL_KEY_UPDATE_NOT_REQUESTED) == 1)
                SSL_do_handshake(m_ssl);
            r.out = std::move(m_owed);
            m_owed.clear();
            DrainOutput(r.out);
            m_answerOwed = false;
        }
        ERR_clear_error();
        r.status = SEC_E_OK;
        return r;
    case State::Handshaking:
        break;
    }
    if (m_shutdownRequested) {
        // Closing before the handshake finished: nothing was agreed, so nothing is sent.
        m_state = State::Closed;
        r.status = SEC_E_OK;
        return r;
    }

    size_t pos = 0;
    for (;;) {
        RecordScan scan = ScanRecord(in + pos, n - pos);
        if (scan.kind == RecordScan::Malformed) {
            Fail(SEC_E_ILLEGAL_MESSAGE);
            r.status = m_failure;
            r.used = pos;
            return r;
        }
        if (scan.kind == RecordScan::Incomplete) {
            r.missing = scan.missing;
            break;
        }
        BIO_write(m_in, in + pos, int(scan.length));
        pos += scan.length;
        int rc = SSL_do_handshake(m_ssl);
        if (rc == 1) {
            DrainOutput(r.out);
            ComputeSizes();
            m_state = State::Established;
            m_handshakeDone = true;
            ERR_clear_error();
            r.status = SEC_E_OK;
            r.used = pos;
            return r;
        }
        if (SSL_get_error(m_ssl, rc) != SSL_ERROR_WANT_READ) {
            DrainOutput(r.out); // the alert that tells the server why
            Fail(HandshakeFailure());
            r.status = m_failure;
            r.used = pos;
            return r;
        }
    }
    DrainOutput(r.out);
    r.used = pos;
    r.status = pos == 0 ? SEC_E_INCOMPLETE_MESSAGE : SEC_I_CONTINUE_NEEDED;
    if (pos != 0)
        r.missing = 0;
    return r;
}

void TlsClient::ComputeSizes()
{
    const SSL_CIPHER* cipher = SSL_get_current_cipher(m_ssl);
    ULONG header = kRecordHeader, trailer = 0, block = 1;
    const char* name = cipher ? SSL_CIPHER_get_name(cipher) : "";
    const ULONG tag = (std::strstr(name, "CCM8") || std::strstr(name, "CCM_8")) ? 8 : 16;
    if (SSL_version(m_ssl) >= TLS1_3_VERSION) {
        trailer = 1 + tag; // the inner content type and the tag
    } else if (cipher && SSL_CIPHER_is_aead(cipher)) {
        if (SSL_CIPHER_get_cipher_nid(cipher) == NID_chacha20_poly1305) {
            trailer = 16;
        } else {
            header += 8; // the explicit nonce of GCM and CCM
            trailer = tag;
        }
    } else {
        const EVP_CIPHER* evp = cipher ? EVP_get_cipherbynid(SSL_CIPHER_get_cipher_nid(cipher)) : nullptr;
        const EVP_MD* md = cipher ? EVP_get_digestbynid(SSL_CIPHER_get_digest_nid(cipher)) : nullptr;
        block = evp ? ULONG(EVP_CIPHER_get_block_size(evp)) : 16;
        if (block > 1)
            header += evp ? ULONG(EVP_CIPHER_get_iv_length(evp)) : 16; // the explicit IV
        trailer = (md ? ULONG(EVP_MD_get_size(md)) : 64) + block;  // the MAC and the padding
    }
    m_sizes.cbHeader = header;
    m_sizes.cbTrailer = trailer;
    m_sizes.cbMaximumMessage = kMaxMessage;
    m_sizes.cBuffers = 4;
    m_sizes.cbBlockSize = block;
}

SECURITY_STATUS TlsClient::Encrypt(uint8_t* header, size_t headerCap, uint8_t* data, size_t dataLength,
                                   uint8_t* trailer, size_t trailerCap, size_t& headerUsed, size_t& trailerUsed)
{
    headerUsed = trailerUsed = 0;
    if (m_state == State::Failed)
        return m_failure;
    if (m_state == State::Closed)
        return SEC_E_CONTEXT_EXPIRED;
    if (m_state != State::Established || m_answerOwed)
        return SEC_E_OUT_OF_SEQUENCE;
    if (dataLength == 0)
        return SEC_E_OK;
    if (dataLength > m_sizes.cbMaximumMessage)
        return SEC_E_INVALID_PARAMETER;
    if (!header || !trailer || headerCap < m_sizes.cbHeader || trailerCap < m_sizes.cbTrailer)
        return SEC_E_BUFFER_TOO_SMALL;

    ERR_clear_error();
    int written = SSL_write(m_ssl, data, int(dataLength));
    if (written != int(dataLength)) {
        Fail(SEC_E_INTERNAL_ERROR);
        return m_failure;
    }
    // One record: laid over header, data and trailer so that the three, end to end, are the record.
    const size_t record = BIO_ctrl_pending(m_out);
    const size_t head = m_sizes.cbHeader;
    if (record < head + dataLength || record - head - dataLength > trailerCap) {
        Fail(SEC_E_INTERNAL_ERROR);
        return m_failure;
    }
    const size_t tail = record - head - dataLength;
    BIO_read(m_out, header, int(head));
    BIO_read(m_out, data, int(dataLength));
    if (tail)
        BIO_read(m_out, trailer, int(tail));
    headerUsed = head;
    trailerUsed = tail;
    return SEC_E_OK;
}

bool TlsClient::AnswerOwed()
{
    const bool before = m_answerOwed;
    if (BIO_ctrl_pending(m_out) > 0) {
        DrainOutput(m_owed);
        m_answerOwed = true;
    }
    if (SSL_version(m_ssl) >= TLS1_3_VERSION && SSL_get_key_update_type(m_ssl) != SSL_KEY_UPDATE_NONE)
        m_answerOwed = true;
    return m_answerOwed && !before;
}

TlsClient::DecryptResult TlsClient::Decrypt(uint8_t* in, size_t n)
{
    DecryptResult r;
    if (m_state == State::Failed) {
        r.status = m_failure;
        return r;
    }
    if (m_peerClosed) {
        r.status = SEC_E_CONTEXT_EXPIRED;
        return r;
    }
    if (!m_handshakeDone) {
        r.status = SEC_E_OUT_OF_SEQUENCE;
        return r;
    }
    ERR_clear_error();
    size_t pos = 0;
    for (;;) {
        RecordScan scan = ScanRecord(in + pos, n - pos);
        if (scan.kind == RecordScan::Malformed) {
            Fail(SEC_E_ILLEGAL_MESSAGE);
            r.status = m_failure;
            return r;
        }
        if (scan.kind == RecordScan::Incomplete) {
            r.missing = scan.missing;
            break;
        }
        const size_t start = pos;
        BIO_write(m_in, in + pos, int(scan.length));
        pos += scan.length;
        // The plaintext is never longer than the record's body: it goes in place, over the body,
        // which the read BIO already holds a copy of.
        uint8_t* plain = in + start + kRecordHeader;
        const size_t room = scan.length - kRecordHeader;
        int got = SSL_read(m_ssl, plain, int(room));
        if (got > 0) {
            size_t total = size_t(got);
            while (total < room && SSL_pending(m_ssl) > 0) {
                int more = SSL_read(m_ssl, plain + total, int(room - total));
                if (more <= 0)
                    break;
                total += size_t(more);
            }
            r.status = SEC_E_OK;
            r.plainOffset = start + kRecordHeader;
            r.plainLength = total;
            r.used = pos;
            return r;
        }
        const int error = SSL_get_error(m_ssl, got);
        if (error == SSL_ERROR_WANT_READ) {
            if (AnswerOwed()) {
                r.status = SEC_I_RENEGOTIATE;
                r.plainOffset = r.used = pos;
                return r;
            }
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_peerClosed = true;
            ERR_clear_error();
            r.status = SEC_I_CONTEXT_EXPIRED;
            r.plainOffset = r.used = pos;
            return r;
        }
        Fail(SEC_E_ILLEGAL_MESSAGE);
        r.status = m_failure;
        return r;
    }
    if (pos == 0) {
        r.status = SEC_E_INCOMPLETE_MESSAGE;
        return r;
    }
    // Only records without data: they are used, and nothing is delivered.
    r.status = SEC_E_OK;
    r.plainOffset = r.used = pos;
    r.missing = 0;
    return r;
}

SecPkgContext_ConnectionInfo TlsClient::ConnectionInfo() const
{
    SecPkgContext_ConnectionInfo info{};
    switch (SSL_version(m_ssl)) {
    case TLS1_2_VERSION: info.dwProtocol = SP_PROT_TLS1_2_CLIENT; break;
    case TLS1_3_VERSION: info.dwProtocol = SP_PROT_TLS1_3_CLIENT; break;
    default: break;
    }
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(m_ssl))
        info.dwCipherStrength = DWORD(SSL_CIPHER_get_bits(cipher, nullptr));
    return info;
}

X509* TlsClient::PeerCertificate() const { return m_ssl ? SSL_get0_peer_certificate(m_ssl) : nullptr; }

TimeStamp TlsClient::Expiry() const
{
    TimeStamp t;
    X509* cert = PeerCertificate();
    std::tm tm{};
    if (!cert || ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) != 1)
        return t;
    // FILETIME: 100 ns units since 1601-01-01.
    const int64_t seconds = int64_t(timegm(&tm)) + 11644473600LL;
    const uint64_t ticks = uint64_t(seconds) * 10000000ULL;
    t.LowPart = DWORD(ticks & 0xFFFFFFFFu);
    t.HighPart = LONG(ticks >> 32);
    return t;
}

} // namespace win::tls
