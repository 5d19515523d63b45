// TLS-style records of the relay control link: the record header (content type, version bytes, big-
// endian length), the change-cipher-spec, application-data and handshake records, the writer and the
// bounded reader. The handshake only proves that both ends speak the protocol; the session key travels
// later inside relay messages.
#pragma once

#include "netutils/AvsMsg.h"

#include <memory>
#include <vector>

class CSslMsg {
public:
    static constexpr BYTE kChangeCipherSpec = 20;
    static constexpr BYTE kHandshake = 22;
    static constexpr BYTE kApplicationData = 23;
    static constexpr DWORD kHeaderSize = 5;
    static constexpr WORD kVersion30 = 0x0300; // bytes 3, 0

    virtual void WriteBody(CAvsMsgStream& stream) = 0;
    // Bytes that follow the record header.
    virtual WORD GetLength() = 0;
    virtual BYTE GetContentType() const = 0;
    virtual ~CSslMsg() = default;

    // Clears `bufferSize` bytes of `buffer`, then writes the record. False (nothing but the clearing
    // done) when the record does not fit.
    bool Write(BYTE* buffer, DWORD bufferSize, DWORD& written);

    // Reads one record from the `length` bytes received so far. A record is returned with `consumed`
    // = its 5 header bytes + its record length. Without a record, `consumed` is 0 while the bytes hold no
    // whole record (or no record of a known content type), and 5 + record length when a whole handshake
    // record was malformed.
    static std::unique_ptr<CSslMsg> Read(const BYTE* buffer, DWORD length, DWORD& consumed);

    WORD m_wVersion = kVersion30; // major in the high byte
};

class CSslMsg_ChangeCipherSpec : public CSslMsg {
public:
    void WriteBody(CAvsMsgStream& stream) override { stream.WriteU8(1); }
    WORD GetLength() override { return 1; }
    BYTE GetContentType() const override { return kChangeCipherSpec; }
};

class CSslMsg_ApplicationData : public CSslMsg {
public:
    CSslMsg_ApplicationData() = default;
    CSslMsg_ApplicationData(const BYTE* data, DWORD length) : m_data(data, data + length) {}
    void WriteBody(CAvsMsgStream& stream) override;
    WORD GetLength() override { return static_cast<WORD>(m_data.size()); }
    BYTE GetContentType() const override { return kApplicationData; }

    std::vector<BYTE> m_data;
};

class CSslMsg_Handshake : public CSslMsg {
public:
    static constexpr BYTE kClientHello = 1;
    static constexpr BYTE kServerHello = 2;
    static constexpr BYTE kCertificate = 11;
    static constexpr BYTE kServerHelloDone = 14;
    static constexpr BYTE kClientKeyExchange = 16;

    void WriteBody(CAvsMsgStream& stream) override; // handshake header, then the handshake body
    WORD GetLength() override { return static_cast<WORD>(GetHandshakeLength() + 4); }
    BYTE GetContentType() const override { return kHandshake; }
    virtual void WriteHandshakeBody(CAvsMsgStream& stream) = 0;
    virtual BYTE GetHandshakeType() const = 0;
    virtual DWORD GetHandshakeLength() = 0;
};

// The random field of a hello: the time in seconds (big-endian), then seven words of a generator seeded
// with that time, local to the call.
void SslFillRandom(BYTE (&random)[32]);

class CSslMsg_ClientHello : public CSslMsg_Handshake {
public:
    static constexpr DWORD kMaxSuites = 64;
    static constexpr WORD kSuitePlain = 0x0004;
    static constexpr WORD kSuiteEncrypted = 0x0006;

    // The client's hello: version 3,0, a fresh random, no session id, suites 4 and 6 (an encrypted link)
    // or 4 alone, one compression method 0.
    void Init(bool encrypted = true);

    void WriteHandshakeBody(CAvsMsgStream& stream) override;
    BYTE GetHandshakeType() const override { return kClientHello; }
    DWORD GetHandshakeLength() override { return 2 + 32 + 1 + m_bSessionIdLength + 2 + 2u * m_wSuiteCount + 2; }

    WORD m_wClientVersion = 0;
    BYTE m_random[32] = {};
    BYTE m_bSessionIdLength = 0;
    BYTE m_sessionId[32] = {};
    WORD m_wSuiteCount = 0;
    WORD m_suites[kMaxSuites] = {};
    BYTE m_bCompression = 0; // the last compression method read
};

class CSslMsg_ServerHello : public CSslMsg_Handshake {
public:
    // The server's hello: version 3,0, a fresh random, no session id, suite 4, compression 0.
    void Init();

    void WriteHandshakeBody(CAvsMsgStream& stream) override;
    BYTE GetHandshakeType() const override { return kServerHello; }
    DWORD GetHandshakeLength() override { return 2 + 32 + 1 + m_bSessionIdLength + 2 + 1; }

    WORD m_wServerVersion = 0;
    BYTE m_random[32] = {};
    BYTE m_bSessionIdLength = 0;
    BYTE m_sessionId[32] = {};
    WORD m_wCipherSuite = 0;
    BYTE m_bCompression = 0;
};

class CSslMsg_Certificate : public CSslMsg_Handshake {
public:
    static constexpr DWORD kPlaceholderSize = 982;

    // The certificate to send: this build carries no certificate resource, so it sends 982 zero bytes
    // (no receiver examines them). Sets the record version to 3,0.
    virtual void LoadCertificate();

    void WriteHandshakeBody(CAvsMsgStream& stream) override;
    BYTE GetHandshakeType() const override { return kCertificate; }
    DWORD GetHandshakeLength() override { return 6 + static_cast<DWORD>(m_certificate.size()); }

    std::vector<BYTE> m_certificate; // the first certificate of the list
};

class CSslMsg_ServerHelloDone : public CSslMsg_Handshake {
public:
    void WriteHandshakeBody(CAvsMsgStream&) override {}
    BYTE GetHandshakeType() const override { return kServerHelloDone; }
    DWORD GetHandshakeLength() override { return 0; }
};

class CSslMsg_ClientKeyExchange : public CSslMsg_Handshake {
public:
    // 128 pseudo-random bytes; no receiver uses them.
    void Init();

    void WriteHandshakeBody(CAvsMsgStream& stream) override { stream.WriteBytes(m_data, sizeof m_data); }
    BYTE GetHandshakeType() const override { return kClientKeyExchange; }
    DWORD GetHandshakeLength() override { return sizeof m_data; }

    BYTE m_data[128] = {};
};
