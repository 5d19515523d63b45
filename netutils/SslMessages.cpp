#include "netutils/SslMessages.h"

#include "runtime/Log.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>

#define SSLMSG_SITE(level) LOG_SITE_NAMED("netu", u"SslMessages", level)

namespace {

// Reads a version as its two bytes, major first.
bool ReadVersion(CAvsMsgStream& s, WORD& v) { return s.ReadU16BE(v); }

bool ReadSessionId(CAvsMsgStream& s, BYTE& length, BYTE (&id)[32])
{
    if (!s.ReadU8(length))
        return true;
    if (length > 32)
        return false;
    if (!s.ReadBytes(id, length))
        length = 0; // cut short: no session id
    return true;
}

// Version, random and session id: the start of both hellos.
void WriteHelloStart(CAvsMsgStream& s, WORD version, const BYTE (&random)[32], BYTE sessionIdLength,
                     const BYTE (&sessionId)[32])
{
    s.WriteU16BE(version);
    s.WriteBytes(random, sizeof random);
    s.WriteU8(sessionIdLength);
    s.WriteBytes(sessionId, sessionIdLength > 32 ? 32 : sessionIdLength);
}

std::unique_ptr<CSslMsg> ParseClientHello(CAvsMsgStream& s, DWORD hsLength)
{
    if (hsLength != 41 && hsLength != 43)
        LogWrite(SSLMSG_SITE(LOG_WARNING), u"SSL_HT_HELLO_CLIENT wrong size: %d", int(hsLength));
    auto hello = std::make_unique<CSslMsg_ClientHello>();
    ReadVersion(s, hello->m_wClientVersion);
    if (hello->m_wClientVersion != CSslMsg::kVersion30)
        return hello; // the receiver refuses the version
    s.ReadBytes(hello->m_random, sizeof hello->m_random);
    if (!ReadSessionId(s, hello->m_bSessionIdLength, hello->m_sessionId))
        return nullptr;
    WORD suitesLength = 0;
    if (s.ReadU16BE(suitesLength)) {
        if (suitesLength % 2 || suitesLength / 2 > CSslMsg_ClientHello::kMaxSuites)
            return nullptr;
        for (WORD i = 0; i < suitesLength / 2 && s.ReadU16BE(hello->m_suites[i]); ++i)
            hello->m_wSuiteCount = i + 1;
    }
    BYTE methods = 0;
    if (s.ReadU8(methods))
        for (BYTE i = 0; i < methods && s.ReadU8(hello->m_bCompression); ++i) {
        }
    return hello;
}

std::unique_ptr<CSslMsg> ParseServerHello(CAvsMsgStream& s)
{
    auto hello = std::make_unique<CSslMsg_ServerHello>();
    ReadVersion(s, hello->m_wServerVersion);
    s.ReadBytes(hello->m_random, sizeof hello->m_random);
    if (!ReadSessionId(s, hello->m_bSessionIdLength, hello->m_sessionId))
        return nullptr;
    s.ReadU16BE(hello->m_wCipherSuite);
    s.ReadU8(hello->m_bCompression);
    return hello;
}

// Keeps the first certificate of the list and walks over the others; any length that runs past the list,
// the record or the bytes received yields no record.
std::unique_ptr<CSslMsg> ParseCertificate(CAvsMsgStream& s, DWORD hsLength)
{
    if (hsLength == 0)
        return nullptr;
    DWORD listLength = 0;
    if (!s.ReadU24BE(listLength) || listLength > s.Remaining())
        return nullptr;
    auto cert = std::make_unique<CSslMsg_Certificate>();
    bool first = true;
    while (listLength >= 3) {
        DWORD n = 0;
        s.ReadU24BE(n);
        listLength -= 3;
        if (n > listLength)
            return nullptr;
        const BYTE* p = s.Peek(n);
        if (first)
            cert->m_certificate.assign(p, p + n);
        first = false;
        s.Skip(n);
        listLength -= n;
    }
    return cert;
}

std::unique_ptr<CSslMsg> ParseHandshake(CAvsMsgStream& s)
{
    BYTE type = 0;
    DWORD hsLength = 0;
    s.ReadU8(type);
    s.ReadU24BE(hsLength);
    switch (type) {
    case CSslMsg_Handshake::kClientHello:
        return ParseClientHello(s, hsLength);
    case CSslMsg_Handshake::kServerHello:
        return ParseServerHello(s);
    case CSslMsg_Handshake::kCertificate:
        return ParseCertificate(s, hsLength);
    case CSslMsg_Handshake::kServerHelloDone:
        return std::make_unique<CSslMsg_ServerHelloDone>();
    case CSslMsg_Handshake::kClientKeyExchange: {
        auto kx = std::make_unique<CSslMsg_ClientKeyExchange>();
        s.ReadBytes(kx->m_data, sizeof kx->m_data);
        return kx;
    }
    default: {
        LogWrite(SSLMSG_SITE(LOG_ERROR), u"Ssl handshake type:%ld. Closing connection.", LONG(type));
        auto refused = std::make_unique<CSslMsg_ClientHello>();
        refused->m_wClientVersion = 0x0301; // every receiver refuses this version
        return refused;
    }
    }
}

} // namespace

void SslFillRandom(BYTE (&random)[32])
{
    const DWORD now = static_cast<DWORD>(std::time(nullptr));
    std::minstd_rand gen(now);
    CAvsMsgStream s(random, sizeof random, 0);
    s.WriteU32(0); // placeholder, replaced below in big-endian order
    for (int i = 0; i < 7; ++i)
        s.WriteU32(static_cast<DWORD>(gen()));
    random[0] = BYTE(now >> 24);
    random[1] = BYTE(now >> 16);
    random[2] = BYTE(now >> 8);
    random[3] = BYTE(now);
}

bool CSslMsg::Write(BYTE* buffer, DWORD bufferSize, DWORD& written)
{
    if (!buffer)
        return false;
    std::memset(buffer, 0, bufferSize);
    const WORD length = GetLength();
    if (bufferSize < kHeaderSize + length)
        return false;
    CAvsMsgStream s(buffer, bufferSize, 0);
    s.WriteU8(GetContentType());
    s.WriteU16BE(m_wVersion);
    s.WriteU16BE(length);
    WriteBody(s);
    written = s.GetLength();
    return true;
}

std::unique_ptr<CSslMsg> CSslMsg::Read(const BYTE* buffer, DWORD length, DWORD& consumed)
{
    consumed = 0;
    if (!buffer)
        return nullptr;
    CAvsMsgStream header(buffer, length);
    BYTE type = 0;
    WORD version = 0, recordLength = 0;
    if (!header.ReadU8(type))
        return nullptr;
    if (type != kChangeCipherSpec && type != kHandshake && type != kApplicationData) {
        // No record can follow (an HTTP reply, a TLS alert): the header's bytes are used, so that the
        // caller ends the connection now instead of waiting for bytes that never make a record.
        consumed = std::min<DWORD>(length, kHeaderSize);
        return nullptr;
    }
    if (!header.ReadU16BE(version) || !header.ReadU16BE(recordLength))
        return nullptr; // no whole header yet
    const DWORD whole = kHeaderSize + recordLength;
    if (length < whole)
        return nullptr; // the caller reads again when more bytes arrive
    std::unique_ptr<CSslMsg> record;
    if (type == kChangeCipherSpec) {
        record = std::make_unique<CSslMsg_ChangeCipherSpec>();
    } else if (type == kApplicationData) {
        record = std::make_unique<CSslMsg_ApplicationData>(buffer + kHeaderSize, recordLength);
    } else {
        CAvsMsgStream body(buffer + kHeaderSize, recordLength);
        record = ParseHandshake(body);
    }
    consumed = whole;
    if (record)
        record->m_wVersion = version;
    return record;
}

void CSslMsg_ApplicationData::WriteBody(CAvsMsgStream& stream)
{
    stream.WriteBytes(m_data.data(), static_cast<DWORD>(m_data.size()));
}

void CSslMsg_Handshake::WriteBody(CAvsMsgStream& stream)
{
    stream.WriteU8(GetHandshakeType());
    stream.WriteU24BE(GetHandshakeLength());
    WriteHandshakeBody(stream);
}

void CSslMsg_ClientHello::Init(bool encrypted)
{
    m_wVersion = kVersion30;
    m_wClientVersion = kVersion30;
    SslFillRandom(m_random);
    m_bSessionIdLength = 0;
    m_wSuiteCount = 0;
    m_suites[m_wSuiteCount++] = kSuitePlain;
    if (encrypted)
        m_suites[m_wSuiteCount++] = kSuiteEncrypted;
    m_bCompression = 0;
}

void CSslMsg_ClientHello::WriteHandshakeBody(CAvsMsgStream& s)
{
    WriteHelloStart(s, m_wClientVersion, m_random, m_bSessionIdLength, m_sessionId);
    s.WriteU16BE(static_cast<WORD>(2 * m_wSuiteCount));
    for (WORD i = 0; i < m_wSuiteCount; ++i)
        s.WriteU16BE(m_suites[i]);
    s.WriteU8(1);
    s.WriteU8(m_bCompression);
}

void CSslMsg_ServerHello::Init()
{
    m_wVersion = kVersion30;
    m_wServerVersion = kVersion30;
    SslFillRandom(m_random);
    m_bSessionIdLength = 0;
    m_wCipherSuite = CSslMsg_ClientHello::kSuitePlain;
    m_bCompression = 0;
}

void CSslMsg_ServerHello::WriteHandshakeBody(CAvsMsgStream& s)
{
    WriteHelloStart(s, m_wServerVersion, m_random, m_bSessionIdLength, m_sessionId);
    s.WriteU16BE(m_wCipherSuite);
    s.WriteU8(m_bCompression);
}

void CSslMsg_Certificate::LoadCertificate()
{
    m_certificate.assign(kPlaceholderSize, 0);
    m_wVersion = kVersion30;
}

void CSslMsg_Certificate::WriteHandshakeBody(CAvsMsgStream& s)
{
    const DWORD n = static_cast<DWORD>(m_certificate.size());
    s.WriteU24BE(n + 3);
    s.WriteU24BE(n);
    s.WriteBytes(m_certificate.data(), n);
}

void CSslMsg_ClientKeyExchange::Init()
{
    std::minstd_rand gen(static_cast<DWORD>(std::time(nullptr)));
    for (BYTE& b : m_data)
        b = static_cast<BYTE>(gen());
}
