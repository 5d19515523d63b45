// The TLS layer: a simple layer that secures a chained connection with TLS through the security
// package. It runs the client handshake when the connection below opens, encrypts everything sent
// into records of at most the package's maximum message size, decrypts incoming records in order and
// checks the server's certificate: the chain always against the trusted roots (the system's store
// plus the CA file the "TlsCaFile" value of the Conn settings names), the name against the host of
// the socket tunnel at the bottom of the chain, or, when name patterns are set, the certificate's
// common name against those patterns (each must match the whole name).
//
// The package cannot send an empty record, so the layer sends no keep-alive of its own: the interval
// is kept for its callers, and connections that need one keep themselves alive above (the XMPP
// stream layer sends whitespace).
#pragma once

#include "runtime/ComPtr.h"
#include "netutils/Layers.h"
#include "netutils/NetUtils.h"
#include "netutils/SChannel.h"
#include "runtime/Streams.h"

#include <string>
#include <vector>

namespace NETUtils {

struct ILayerTls : ILayerSimple {
    static constexpr IID kIID = MakeGuid("ACED941D-E6D6-4C97-9DF9-D5E4DE18A065");
    // Kept and reported; validation is never relaxed by it.
    virtual void SetAutoValidation(bool on) = 0;
    virtual bool GetAutoValidation() = 0;
    // Milliseconds without sending after which a keep-alive is due (default 30000; 0 = none). Kept
    // for callers; no record is sent for it (see above).
    virtual void SetKeepAliveInterval(DWORD ms) = 0;
    virtual DWORD GetKeepAliveInterval() = 0;
    // Adds a regular expression (CRegExpW syntax) that the certificate's common name may match as a
    // whole; patterns are tried newest first. Once any is set, they replace the host-name check.
    virtual void AddNamePattern(const SYSUtils::WStrRef& pattern) = 0;
    virtual void ClearNamePatterns() = 0;
    // The host name to check the certificate against (and to send for SNI), for stacks whose bottom
    // tunnel does not know the server's name (over a proxy, in tests). Empty: the bottom socket
    // tunnel's host, or its address when it has no host.
    virtual void SetTargetName(const SYSUtils::WStrRef& name) = 0;
    virtual void GetTargetName(SYSUtils::WStrRef& out) = 0;
};

// Setting of the Conn group: a PEM file of CA certificates trusted besides the system's store.
inline constexpr WCHAR kTlsCaFileSetting[] = u"TlsCaFile";

class CImplLayerTls final : public CImplObj<ILayerTls> {
public:
    // Loads the security package (raises when it cannot).
    CImplLayerTls();

    void* FindInterface(REFIID iid) override;

    // ILayerSimple
    void Reset() override;
    void Start() override;
    void ShutdownReceive() override {}
    void ShutdownSend() override;
    DWORD Send(const SYSUtils::BufferRef* data) override;
    void SetEvents(ILayerSimple::IEvents* events) override;
    void OnLowerWritable() override {}
    void OnLowerData(const SYSUtils::BufferRef* data) override;

    // ILayerTls
    void SetAutoValidation(bool on) override { m_autoValidation = on; }
    bool GetAutoValidation() override { return m_autoValidation; }
    void SetKeepAliveInterval(DWORD ms) override { m_keepAlive = ms; }
    DWORD GetKeepAliveInterval() override { return m_keepAlive; }
    void AddNamePattern(const SYSUtils::WStrRef& pattern) override;
    void ClearNamePatterns() override;
    void SetTargetName(const SYSUtils::WStrRef& name) override;
    void GetTargetName(SYSUtils::WStrRef& out) override;

    // The handshake is complete: records can be sent.
    bool IsEstablished() const { return m_state == kEstablished; }
    // The record sizes of the established context (all 0 before).
    const SecPkgContext_StreamSizes& StreamSizes() const { return m_sizes; }

private:
    ~CImplLayerTls() override;

    enum : DWORD { kIdle = 0, kHandshaking = 1, kEstablished = 2 };

    // Trust setting, credentials and target name of a new handshake.
    void AcquireCredentials();
    std::u16string ExpectedHost();
    // One step of the handshake over the whole receive buffer; true when it completed.
    bool HandshakeStep(bool first);
    void CompleteHandshake();
    void CheckNamePatterns();
    // Delivers every record that can be decrypted now.
    void DecryptLoop();
    // The answer a key update (or refused renegotiation) asks for.
    void AnswerPeer();
    void EncryptAndPost(const BYTE* data, DWORD length);
    void PostToken(const SecBuffer& token);
    void FreeContext();
    SYSUtils::BufferRef Received();
    void DropReceived(DWORD length);

    ComPtr<CImplSChannel> m_schannel;
    SecurityFunctionTableW* m_sspi = nullptr;
    bool m_autoValidation = false;
    std::vector<SYSUtils::WStrRef> m_patterns; // oldest first
    SYSUtils::WStrRef m_targetName;
    CredHandle m_cred{};
    CtxtHandle m_ctx{};
    ComPtr<SYSUtils::IStreamBufSolid> m_rx;
    SecPkgContext_StreamSizes m_sizes{};
    DWORD m_state = kIdle;
    bool m_peerClosed = false; // the server's closure alert was read
    std::u16string m_target;   // target name of the current handshake
    DWORD m_keepAlive = 30000;
    ComPtr<ILayerSimple::IEvents> m_events; // the lower tunnel is read from it at each use
};

// Creation routine of the layer's class-factory record (answers ILayerTls, ILayerSimple, ILayerBase).
void CreateLayerTlsObject(REFIID iid, void** out);
// A new layer through its record; `out` is released first.
void CreateLayerTls(ILayerTls** out);

} // namespace NETUtils
