// The TLS client engine behind the security context handles: one OpenSSL connection over two memory
// BIOs. Received bytes go in one whole record at a time, so that what a call used and what it left
// for the next call are known exactly; produced bytes come out of the write BIO.
#pragma once

#include "platform/tls/Sspi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/ssl.h>

namespace win::tls {

using Bytes = std::vector<uint8_t>;

// Client credentials: an SSL_CTX with the trust store and the checking flags.
class Credential {
public:
    ~Credential();
    Credential(const Credential&) = delete;
    Credential& operator=(const Credential&) = delete;

    // authData null: the defaults (automatic validation, name check against the target).
    static SECURITY_STATUS Make(const SCHANNEL_CRED* authData, std::shared_ptr<Credential>& out);

    SSL_CTX* Ctx() const { return m_ctx; }
    DWORD Flags() const { return m_flags; }

private:
    Credential() = default;
    SSL_CTX* m_ctx = nullptr;
    DWORD m_flags = 0;
};

// Where a complete record starts and ends in a byte run.
struct RecordScan {
    enum Kind { Complete, Incomplete, Malformed } kind;
    size_t length;  // Complete: the record's length with its header
    size_t missing; // Incomplete: how many more bytes make it complete, as far as known
};
RecordScan ScanRecord(const uint8_t* p, size_t n);

class TlsClient {
public:
    struct StepResult {
        SECURITY_STATUS status = SEC_E_OK;
        size_t used = 0;    // input bytes used
        size_t missing = 0; // SEC_E_INCOMPLETE_MESSAGE: bytes the next record still needs
        Bytes out;          // bytes to send to the server
    };

    // The layout DecryptMessage reports, as offsets into the input.
    struct DecryptResult {
        SECURITY_STATUS status = SEC_E_OK;
        size_t plainOffset = 0; // everything before it was used (the header)
        size_t plainLength = 0;
        size_t used = 0;        // plainOffset + plainLength + trailer
        size_t missing = 0;     // SEC_E_INCOMPLETE_MESSAGE
    };

    TlsClient(std::shared_ptr<Credential> credential, ULONG contextReq);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Serialises the calls on one context.
    std::mutex& Lock() { return m_lock; }

    // The first step: sets up the connection for `target` (null or empty: no SNI, no name check) and
    // produces the ClientHello.
    StepResult Begin(const WCHAR* target);
    // A later step: handshake records, or, once established, a pending closure or answer.
    StepResult Continue(const uint8_t* in, size_t n);

    SECURITY_STATUS Encrypt(uint8_t* header, size_t headerCap, uint8_t* data, size_t dataLength,
                            uint8_t* trailer, size_t trailerCap, size_t& headerUsed, size_t& trailerUsed);
    // Decrypts in place in `in`.
    DecryptResult Decrypt(uint8_t* in, size_t n);

    void RequestShutdown() { m_shutdownRequested = true; }

    // Valid once established.
    const SecPkgContext_StreamSizes& Sizes() const { return m_sizes; }
    SecPkgContext_ConnectionInfo ConnectionInfo() const;
    // The server's certificate, borrowed; null before it was received.
    X509* PeerCertificate() const;
    // The end of the server certificate's validity, 0 when unknown.
    TimeStamp Expiry() const;

    // Ends the context with `status` (every later call answers it).
    void Fail(SECURITY_STATUS status);

private:
    enum class State { Handshaking, Established, Closed, Failed };

    SECURITY_STATUS HandshakeFailure();
    void ComputeSizes();
    void DrainOutput(Bytes& out);
    // After a record that carried no data: whether the server has just begun to wait for an answer.
    bool AnswerOwed();

    std::mutex m_lock;
    std::shared_ptr<Credential> m_credential;
    ULONG m_req = 0;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;  // received records, owned by m_ssl
    BIO* m_out = nullptr; // produced bytes, owned by m_ssl
    State m_state = State::Handshaking;
    bool m_handshakeDone = false;
    SECURITY_STATUS m_failure = SEC_E_OK;
    bool m_verify = true;
    bool m_shutdownRequested = false;
    bool m_peerClosed = false;
    bool m_answerOwed = false;
    Bytes m_owed; // bytes produced while reading that wait for the next InitializeSecurityContextW
    SecPkgContext_StreamSizes m_sizes{};
};

} // namespace win::tls
