// The server's side of the secure channel: the key-exchange key pair, the TLS-style records of each
// control connection, and the client's session key.
#include "relayserver/AvsServer.h"

#include "netutils/SslMessages.h"
#include "runtime/Log.h"

#include <chrono>
#include <cstring>

#define AVSS_SITE(level) LOG_SITE_NAMED("avss", u"AvsServer", level)

namespace {

constexpr DWORD kExchangeKeyFlags = 0x04000000; // 1024 bits in the upper half

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What a client sends on its TCP stream link, which stays unencrypted.
bool IsStreamLinkMessage(WORD id)
{
    switch (id) {
    case AVSMSGID_KEEP_ALIVE:
    case AVSMSGID_SET_TRANSPORT_PROTO:
    case AVSMSGID_AUDIO_STREAM:
    case AVSMSGID_VIDEO_STREAM:
    case AVSMSGID_VIDEO_STREAM2:
    case AVSMSGID_FEC_DATA:
    case AVSMSGID_DESKTOP_VIEW_STREAM:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CAvsServer::InitCrypto()
{
    try {
        ReleaseCrypto();
        const DWORD flags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;
        if (!CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, flags) &&
            !CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, flags | CRYPT_NEWKEYSET)) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::InitCrypto CryptAcquireContext failed %ld", LONG(GetLastError()));
            m_hProv = 0;
            return false;
        }
        {
            CAvsKeyCrypt generated;
            if (!generated.GenKey(m_hProv, AT_KEYEXCHANGE, kExchangeKeyFlags))
                LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::InitCrypto GenKey failed %ld", LONG(GetLastError()));
        }
        HCRYPTKEY userKey = 0;
        if (!CryptGetUserKey(m_hProv, AT_KEYEXCHANGE, &userKey)) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::InitCrypto CryptGetUserKey failed %ld", LONG(GetLastError()));
            return false;
        }
        const bool held = m_exchangeKey.Duplicate(userKey);
        CryptDestroyKey(userKey);
        if (!held) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::InitCrypto CryptGetUserKey failed %ld", LONG(GetLastError()));
            return false;
        }
        m_dwKeyBlobLength = kKeyBlobBufferSize;
        std::memset(m_keyBlob.get(), 0, kKeyBlobBufferSize);
        if (!m_exchangeKey.Export(0, PUBLICKEYBLOB, m_keyBlob.get(), m_dwKeyBlobLength)) {
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::InitCrypto RsaKey.Export failed!");
            m_dwKeyBlobLength = 0;
            return false;
        }
        return true;
    } catch (...) {
        LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CAvsServer::InitCrypto");
        return false;
    }
}

void CAvsServer::ReleaseCrypto()
{
    m_exchangeKey.Duplicate(0); // destroys the held key
    if (m_hProv) {
        CryptReleaseContext(m_hProv, 0);
        m_hProv = 0;
    }
    m_dwKeyBlobLength = 0;
}

DWORD CAvsServer::onSSLMsg(CObjPtr<CTcpSocketEx> socket, BYTE* data, DWORD length)
{
    DWORD consumed = 0;
    try {
        std::unique_ptr<CSslMsg> record;
        try {
            record = CSslMsg::Read(data, length, consumed);
        } catch (...) {
            return 0;
        }
        if (!record) {
            if (consumed == 0)
                return 0;
            // A whole handshake record that does not parse can never become one: refuse it as a
            // hello of an unknown version instead of holding the connection until its block fills.
            LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onSSLMsg Client %s connected with unsupported SSL",
                     socket->GetRemoteEndPoint().ToString().c_str());
            OnSocketError(CObjPtr<CASocket>(socket.Get()), kErrorSslVersion);
            return consumed;
        }
        switch (record->GetContentType()) {
        case CSslMsg::kHandshake: {
            auto* handshake = static_cast<CSslMsg_Handshake*>(record.get());
            if (handshake->GetHandshakeType() == CSslMsg_Handshake::kClientHello)
                HandleClientHello(socket, *static_cast<CSslMsg_ClientHello*>(handshake));
            break;
        }
        case CSslMsg::kChangeCipherSpec:
            HandleChangeCipherSpec(socket);
            break;
        case CSslMsg::kApplicationData:
            HandleApplicationData(socket, data + CSslMsg::kHeaderSize, consumed - CSslMsg::kHeaderSize);
            break;
        default:
            break;
        }
    } catch (...) {
        LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CAvsServer::onSSLMsg");
    }
    return consumed;
}

void CAvsServer::HandleClientHello(CObjPtr<CTcpSocketEx> socket, const CSslMsg_ClientHello& hello)
{
    CObjPtr<CASocket> asSocket(socket.Get());
    if (hello.m_wClientVersion != CSslMsg::kVersion30) {
        LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onSSLMsg Client %s connected with unsupported SSL",
                 socket->GetRemoteEndPoint().ToString().c_str());
        OnSocketError(asSocket, kErrorSslVersion);
        return;
    }
    if (hello.m_wSuiteCount >= 2 && hello.m_suites[0] == CSslMsg_ClientHello::kSuitePlain &&
        hello.m_suites[1] == CSslMsg_ClientHello::kSuiteEncrypted) {
        socket->m_dwServerValue = 1;
    } else if (hello.m_wSuiteCount == 1 && hello.m_suites[0] == CSslMsg_ClientHello::kSuitePlain) {
        socket->m_dwServerValue = 0;
    } else {
        LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onSSLMsg Client %s connected with unsupported cypher suits",
                 socket->GetRemoteEndPoint().ToString().c_str());
        OnSocketError(asSocket, kErrorCipherSuites);
        return;
    }
    CObjPtr<CServerStreamSendObj> send =
        new CServerStreamSendObj(CServerStreamSendObj::kNone, socket->m_counters, 0, CObjPtr<CAObject>(socket.Get()));
    BYTE* out = send->m_block.GetData();
    CSslMsg_ServerHello serverHello;
    serverHello.Init();
    CSslMsg_Certificate certificate;
    certificate.LoadCertificate();
    DWORD first = 0, second = 0;
    if (!out || !serverHello.Write(out, CIoBuffer::kBlockSize, first) ||
        !certificate.Write(out + first, CIoBuffer::kBlockSize - first, second)) {
        LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onSSLMsg TCP message failed.");
        OnSocketError(asSocket, kErrorClosed);
        return;
    }
    send->m_block.SetLength(first + second);
    CObjPtr<CAsyncResult> r = socket->BeginSend(out, first + second, CObjPtr<CAObject>(send.Get()));
    if (!r) {
        LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onSSLMsg TCP message failed.");
        OnSocketError(asSocket, kErrorClosed);
    } else if (const DWORD error = CASocket::GetError(r)) {
        LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::onSSLMsg TCP message failed.");
        OnSocketError(asSocket, error);
    }
}

void CAvsServer::HandleChangeCipherSpec(CObjPtr<CTcpSocketEx> socket)
{
    CObjPtr<CAvsMsg_SERVER_HELLO> hello = new CAvsMsg_SERVER_HELLO;
    hello->m_version.Set(kServerVersion);
    if (socket->m_dwServerValue) {
        hello->m_dwAlgId = m_sessionAlgorithm;
        hello->m_payload.Write(m_keyBlob.get(), m_dwKeyBlobLength);
    }
    socket->m_helloSentTime = NowUs();
    CObjPtr<CAsyncResult> r = socket->SendMsg(CObjPtr<CAvsMsg>(hello.Get()), false, true);
    if (!r)
        OnSocketError(CObjPtr<CASocket>(socket.Get()), kErrorClosed);
    else if (const DWORD error = CASocket::GetError(r))
        OnSocketError(CObjPtr<CASocket>(socket.Get()), error);
}

void CAvsServer::HandleApplicationData(CObjPtr<CTcpSocketEx> socket, BYTE* p, DWORD n)
{
    if (socket->m_keyReceive.IsActive()) {
        if (n == 0)
            return;
        const BYTE flag = p[0];
        ++p;
        --n;
        if (flag && !socket->m_keyReceive.Decrypt(p, n)) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsServer::OnSSLMsg failed to decrypt dataSize %u from %s", unsigned(n),
                     socket->GetRemoteEndPoint().ToString().c_str());
            return;
        }
    }
    if (n < CAvsMsg::kHeaderSize) {
        LogWrite(AVSS_SITE(LOG_WARNING), u"Client %s sent a message with size < 4",
                 socket->GetRemoteEndPoint().ToString().c_str());
        return;
    }
    try {
        CObjPtr<CAvsMsg> message = CAvsMsg::Create(p, n);
        if (!message) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"CAvsMsg::Create returned nullptr on SSL channel. MsgSize = %u. Received from: %s",
                     unsigned(n), socket->GetRemoteEndPoint().ToString().c_str());
            return;
        }
        // A connection that asked for encryption sends no control message but its session key until
        // both keys are in place; anything else would be read as plain text. A client's TCP stream
        // link offers encryption too but never exchanges a key: its messages always come plain.
        if (socket->m_dwServerValue && !socket->m_keyReceive.IsActive() &&
            message->GetType() != AVSMSGID_CLIENT_CIPHER_SPEC && !IsStreamLinkMessage(message->GetType())) {
            LogWrite(AVSS_SITE(LOG_WARNING), u"Client %s sent a message before key exchange",
                     socket->GetRemoteEndPoint().ToString().c_str());
            return;
        }
        // The client encrypts what it sends right behind its session key (a keep-alive on a slow link
        // that waits for the acceptance), and a resent segment brings both in one read: the key is
        // taken here, in the connection's order, before the next frame is read, not on the private
        // thread after this receive has read past it with the key still off. A frame read as plain
        // text would leave the cipher chain behind the client's for the rest of the connection.
        if (message->GetType() == AVSMSGID_CLIENT_CIPHER_SPEC) {
            onClientCipherSpec(CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC>(static_cast<CAvsMsg_CLIENT_CIPHER_SPEC*>(message.Get())),
                               socket, socket->GetRemoteEndPoint());
            return;
        }
        OnAvsMsg(CObjPtr<CASocket>(socket.Get()), socket->GetRemoteEndPoint(), message);
    } catch (...) {
        LogWrite(AVSS_SITE(LOG_EXCEPTION), u"CAvsServer::onSSLMsg Could not parse/handle message from client");
    }
}

void CAvsServer::onClientCipherSpec(CObjPtr<CAvsMsg_CLIENT_CIPHER_SPEC> message, CObjPtr<CTcpSocketEx> socket,
                                    const CIPEndPoint& from)
{
    try {
        if (!message || !socket || message->m_payload.GetLength() == 0)
            return;
        // A refused key closes the connection as a job on the private thread, like every close: the
        // login this connection made may still be going on there (entering its group under the
        // group's lock, which sends to this connection), and a logout from here would run beside it
        // with this connection's locks held.
        {
            // The completion thread decrypts under the receive lock: it never sees a key half replaced.
            CriticalSectionLock receiving(socket->m_csReceive);
            CriticalSectionLock sending(socket->m_csSend);
            socket->m_keyReceive.SetActive(false);
            socket->m_keySend.SetActive(false);
            socket->m_keySend.Duplicate(0);
            if (!socket->m_keyReceive.Import(m_hProv, message->m_payload.GetData(), message->m_payload.GetLength(),
                                             m_exchangeKey.GetKey(), 0)) {
                LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onClientCipherSpec Invalid SSL encryption key received from %s. Size %d",
                         from.ToString().c_str(), int(message->m_payload.GetLength()));
                OnSocketError(CObjPtr<CASocket>(socket.Get()), kErrorCipherAccept);
                return;
            }
            socket->m_keyReceive.SetActive(true);
            LogWrite(AVSS_SITE(LOG_INFO), u"CAvsServer::onClientCipherSpec m_keyIn is set to active %s",
                     socket->GetRemoteEndPoint().ToString().c_str());
            if (!socket->m_keySend.Duplicate(socket->m_keyReceive.GetKey())) {
                LogWrite(AVSS_SITE(LOG_ERROR), u"CAvsServer::onClientCipherSpec Could not duplicate encryption key");
                OnSocketError(CObjPtr<CASocket>(socket.Get()), kErrorCipherAccept);
                return;
            }
            socket->m_keySend.SetActive(true);
            LogWrite(AVSS_SITE(LOG_INFO), u"CAvsServer::onClientCipherSpec m_keyOut is set to active %s",
                     socket->GetRemoteEndPoint().ToString().c_str());
        }
        CObjPtr<CAvsMsg_CIPHER_SPEC_ACCEPT> accept = new CAvsMsg_CIPHER_SPEC_ACCEPT;
        CObjPtr<CAsyncResult> r = socket->SendMsg(CObjPtr<CAvsMsg>(accept.Get()), false, false);
        if (!r)
            OnSocketError(CObjPtr<CASocket>(socket.Get()), kErrorCipherAccept);
        else if (const DWORD error = CASocket::GetError(r))
            OnSocketError(CObjPtr<CASocket>(socket.Get()), error);
    } catch (...) {
        LogWrite(AVSS_SITE(LOG_EXCEPTION), u"Unknown exception in %s", u"CAvsServer::onClientCipherSpec");
    }
}
