#include "netutils/SSLSocket.h"

#include "netutils/NetUtils.h"
#include "netutils/SslMessages.h"
#include "platform/net/HostLookup.h"
#include "runtime/Log.h"
#include "platform/win/Text.h"

#include <arpa/inet.h>
#include <cstring>

#define SSLSOCKET_SITE(level) LOG_SITE_NAMED("avsc", u"SSLSocket", level)

namespace {

LONG SslSocketLastError() { return static_cast<LONG>(GetLastError()); }

// The error of a send that did not start or failed at once; never 0.
DWORD SendError(const CObjPtr<CAsyncResult>& sent)
{
    DWORD error = sent ? CASocket::GetError(sent) : DWORD(winsock::WSAGetLastError());
    return error ? error : DWORD(winsock::WSAENOTCONN);
}

bool SendFailed(const CObjPtr<CAsyncResult>& sent) { return !sent || CASocket::GetError(sent) != 0; }

} // namespace

CSSLSend::CSSLSend(const BYTE* bytes, DWORD length, CObjPtr<CAObject> completion)
    : m_completion(std::move(completion))
{
    if (m_block.Write(bytes, length))
        m_dwLength = length;
}

CSSLSend::CSSLSend(CIoBuffer& filled, CObjPtr<CAObject> completion) : m_completion(std::move(completion))
{
    m_block.Swap(filled);
    m_dwLength = m_block.GetLength();
}

CSSLSocket::CSSLSocket() = default;

CSSLSocket::~CSSLSocket()
{
    SetEvents(nullptr);
    std::lock_guard g(m_csKeys);
    if (m_hProv) {
        // The keys go before the provider that made them.
        m_keyServer.Duplicate(0);
        m_keyReceive.Duplicate(0);
        m_keySend.Duplicate(0);
        CryptReleaseContext(m_hProv, 0);
        m_hProv = 0;
    }
}

void CSSLSocket::SetEvents(CObjPtr<SSLSocketEvents> events)
{
    CObjPtr<SSLSocketEvents> old;
    {
        std::lock_guard g(m_csEvents);
        old = std::exchange(m_events, std::move(events));
    }
    // `old` is released outside the lock: its destructor may come back here.
}

CObjPtr<SSLSocketEvents> CSSLSocket::Events()
{
    std::lock_guard g(m_csEvents);
    return m_events;
}

void CSSLSocket::ReportState(int stage)
{
    if (m_nStage.exchange(stage) == stage)
        return;
    if (CObjPtr<SSLSocketEvents> events = Events())
        events->OnState(stage);
}

void CSSLSocket::ReportError(int code)
{
    ReportState(SSLSocketEvents::kStageNone);
    if (CObjPtr<SSLSocketEvents> events = Events())
        events->OnError(code);
}

// ---- connecting ---------------------------------------------------------------------------------

bool CSSLSocket::Connect(const CIPEndPoint& target, int timeoutMs)
{
    m_target = target;
    if (m_proxy && m_proxy->IsEnabled())
        return ConnectViaProxy(timeoutMs);
    return DirectConnect(target, timeoutMs);
}

bool CSSLSocket::DirectConnect(const CIPEndPoint& to, int timeoutMs)
{
    SetNoDelay();
    SetConnectTimeout(static_cast<DWORD>(timeoutMs));
    // 3 ms: the relay link's keep-alive runs on this watch.
    SetInactivityTimeout(kInactivityTimeoutUs);
    m_connection.fetch_add(1);
    ReportState(SSLSocketEvents::kStageConnecting);
    return BeginConnect(to, OnConnect, CObjPtr<CAObject>(this)) != nullptr;
}

bool CSSLSocket::ConnectViaProxy(int)
{
    // The proxy's connect has its own fixed time-out; the caller's applies to direct connects.
    try {
        LogWrite(SSLSOCKET_SITE(LOG_INFO), u"ConnectViaProxy Step 1");
        CObjPtr<CProxyTalkCtx> ctx;
        {
            std::lock_guard g(m_csProxy);
            if (!m_proxyCtx) {
                NetUtilsInitialize(); // the bottom tunnel already lives in the network layers
                m_proxyCtx = new CProxyTalkCtx(this);
            }
            ctx = m_proxyCtx;
        }
        ctx->ConnectChain(*m_proxy, m_target);
        CIPEndPoint proxy;
        if (!ctx->TakeConnectRequest(proxy))
            return true; // the chain reports what it does instead
        return ConnectToProxy(proxy);
    } catch (...) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"SSL : proxy chain not made");
        return false;
    }
}

bool CSSLSocket::ConnectToProxy(const CIPEndPoint& proxy)
{
    if (proxy.m_dwAddress == INADDR_NONE) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"SSL : proxy address %s not usable", m_proxy ? m_proxy->m_Host.c_str() : u"");
        ReportState(SSLSocketEvents::kStageConnecting);
        ReportError(static_cast<int>(winsock::WSAHOST_NOT_FOUND));
        return true;
    }
    return DirectConnect(proxy, CProxyTalkCtx::kProxyConnectTimeoutMs);
}

CObjPtr<CProxyTalkCtx> CSSLSocket::ProxyCtx()
{
    std::lock_guard g(m_csProxy);
    return m_proxyCtx;
}

void CSSLSocket::OnConnect(CObjPtr<CAsyncResult> result)
{
    CObjPtr<CSSLSocket> self(static_cast<CSSLSocket*>(result->GetAsyncState().Get()));
    if (const DWORD error = EndConnect(result)) {
        self->ReportError(static_cast<int>(error));
        return;
    }
    if (!self->BeginReceiveRecord()) {
        // Nothing would ever be reported otherwise, and the owner has no time-out armed yet.
        self->ReportError(static_cast<int>(winsock::WSAENOTCONN));
        return;
    }
    self->ReportState(SSLSocketEvents::kStageConnected);
    if (!self->m_proxy || !self->m_proxy->IsEnabled()) {
        self->StartHandshake();
        return;
    }
    CObjPtr<CProxyTalkCtx> ctx = self->ProxyCtx();
    if (!ctx) {
        self->ReportError(kErrorNoProxyContext);
        return;
    }
    // The CONNECT exchange runs through the chain; its open tunnel starts the handshake.
    ctx->SetProxyPhase(true);
    self->ReportState(SSLSocketEvents::kStageProxySetup);
    ctx->OnSocketConnected();
}

void CSSLSocket::Close()
{
    SetEvents(nullptr);
    CObjPtr<CProxyTalkCtx> ctx;
    {
        std::lock_guard g(m_csProxy);
        ctx = std::move(m_proxyCtx);
    }
    if (ctx)
        ctx->Close();
    CriticalSectionLock g(m_csSend);
    CASocket::Close();
}

// ---- receiving ----------------------------------------------------------------------------------

bool CSSLSocket::BeginReceiveRecord()
{
    CObjPtr<CSSLReceive> receive = new CSSLReceive;
    receive->m_socket = this;
    receive->m_connection = m_connection.load();
    if (!receive->m_block.GetData())
        return false;
    CObjPtr<CAsyncResult> r = BeginReceive(receive->m_block.GetData(), 0, OnReceive, CObjPtr<CAObject>(receive.Get()));
    return (r && GetError(r) == 0) || !IsConnected();
}

void CSSLSocket::OnReceive(CObjPtr<CAsyncResult> result)
{
    auto* receive = static_cast<CSSLReceive*>(result->GetAsyncState().Get());
    CObjPtr<CSSLSocket> self = receive->m_socket;
    receive->m_socket = nullptr;
    if (!self || !self->IsConnected() || receive->m_connection != self->m_connection.load())
        return; // closed, or a receive of the connection before a reconnect
    DWORD error = GetError(result);
    receive->m_dwBytes = self->EndReceive(result);
    // A receive of nothing is the peer's orderly close.
    if (!error && receive->m_dwBytes == 0)
        error = winsock::WSAECONNRESET;
    if (error) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"SSL Socket error %ld - %s", LONG(error), FormatSystemErrorText(error).c_str());
        self->ReportError(static_cast<int>(error));
        return;
    }
    if (CObjPtr<CProxyTalkCtx> ctx = self->ProxyCtx(); ctx && ctx->InProxyPhase())
        ctx->OnSocketData(receive->m_block.GetData(), receive->m_dwBytes);
    else if (!self->HandleReceived(receive->m_block.GetData(), receive->m_dwBytes))
        return;
    // The data may have made the socket connect anew (a proxy that closes after its 407): the new
    // connection's own connect arms its receive. A second one armed here, once that connect is done,
    // would split the stream between two receives handled on two workers at once.
    if (receive->m_connection != self->m_connection.load())
        return;
    if (!self->BeginReceiveRecord())
        self->ReportError(static_cast<int>(winsock::WSAENOTCONN));
}

bool CSSLSocket::HandleReceived(const BYTE* bytes, DWORD length)
{
    try {
        if (!m_received.Append(bytes, length) || m_received.Length() > kMaxUnparsed) {
            LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"SSL Socket: buffer overflow 10MB");
            m_received.Release();
            ReportError(kErrorOverflow);
            return false;
        }
        while (!m_received.Empty()) {
            // The reader sees at most what a record can hold past its header, so lengths stay 32-bit.
            const DWORD used = HandleRecord(m_received.Data(), static_cast<DWORD>(m_received.Length()));
            if (used == kNoRecord) {
                // Nothing after it can be read either: receiving ends with the error.
                m_received.Release();
                ReportError(kErrorNotSsl);
                return false;
            }
            if (used == 0)
                break;
            m_received.Consume(used);
        }
    } catch (...) {
    }
    return true;
}

DWORD CSSLSocket::HandleRecord(const BYTE* bytes, DWORD length)
{
    DWORD used = 0;
    std::unique_ptr<CSslMsg> record = CSslMsg::Read(bytes, length, used);
    if (used == 0)
        return 0;
    if (!record) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Not SSL Connection!");
        return kNoRecord;
    }
    if (record->GetContentType() == CSslMsg::kApplicationData) {
        auto& data = static_cast<CSslMsg_ApplicationData&>(*record).m_data;
        HandleFrame(data.data(), static_cast<DWORD>(data.size()));
        return used;
    }
    BYTE type = 0;
    if (record->GetContentType() == CSslMsg::kHandshake)
        type = static_cast<CSslMsg_Handshake&>(*record).GetHandshakeType();
    switch (type) {
    case CSslMsg_Handshake::kServerHello:
        LogWrite(SSLSOCKET_SITE(LOG_INFO), u"SSL_HT_HELLO_SERVER");
        break;
    case CSslMsg_Handshake::kCertificate:
        LogWrite(SSLSOCKET_SITE(LOG_INFO), u"SSL_HT_CERTIFICATE");
        SendKeyExchange();
        break;
    case CSslMsg_Handshake::kServerHelloDone:
        LogWrite(SSLSOCKET_SITE(LOG_INFO), u"SSL_HT_HELLO_SERVER_DONE");
        break;
    default:
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Not Velmo SSL Connection!");
        ReportError(kErrorNotSsl);
        break;
    }
    return used;
}

void CSSLSocket::HandleFrame(BYTE* body, DWORD length)
{
    try {
        BYTE* frame = body;
        DWORD frameLength = length;
        if (m_keyReceive.IsActive()) {
            if (length == 0)
                return;
            frame = body + 1;
            frameLength = length - 1;
            if (body[0] != 0 && !m_keyReceive.Decrypt(frame, frameLength))
                return; // a record that does not decrypt is dropped
        }
        if (CObjPtr<SSLSocketEvents> events = Events())
            events->OnMessage(frame, frameLength);
    } catch (...) {
    }
}

// ---- the handshake -------------------------------------------------------------------------------

void CSSLSocket::StartHandshake()
{
    ReportState(SSLSocketEvents::kStageHandshake);
    CSslMsg_ClientHello hello;
    hello.Init(true);
    CIoBuffer block;
    DWORD written = 0;
    CObjPtr<CAsyncResult> sent;
    if (block.GetData() && hello.Write(block.GetData(), CIoBuffer::kBlockSize, written) && block.SetLength(written)) {
        CObjPtr<CSSLSend> send = new CSSLSend(block, nullptr);
        sent = BeginSend(send->m_block.GetData(), send->m_dwLength, CObjPtr<CAObject>(send.Get()));
    }
    if (SendFailed(sent)) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"SSL : startSSLConnection failed!");
        ReportError(static_cast<int>(SendError(sent)));
    }
}

void CSSLSocket::SendKeyExchange()
{
    CSslMsg_ClientKeyExchange exchange;
    exchange.Init();
    CSslMsg_ChangeCipherSpec change;
    CIoBuffer block;
    DWORD first = 0, second = 0;
    CObjPtr<CAsyncResult> sent;
    if (block.GetData() && exchange.Write(block.GetData(), CIoBuffer::kBlockSize, first) &&
        change.Write(block.GetData() + first, CIoBuffer::kBlockSize - first, second) &&
        block.SetLength(first + second)) {
        CObjPtr<CSSLSend> send = new CSSLSend(block, nullptr);
        sent = BeginSend(send->m_block.GetData(), send->m_dwLength, CObjPtr<CAObject>(send.Get()));
    }
    if (SendFailed(sent)) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"SSL : onSSLCertificate failed!");
        ReportError(static_cast<int>(SendError(sent)));
        return;
    }
    ReportState(SSLSocketEvents::kStageHandshakeDone);
}

// ---- sending -------------------------------------------------------------------------------------

DWORD CSSLSocket::RecordLength(DWORD frameLength, CAvsKeyCrypt* sendKey)
{
    if (!sendKey || !sendKey->IsActive())
        return CSslMsg::kHeaderSize + frameLength;
    const DWORD encrypted = sendKey->EncryptedLength(frameLength);
    return encrypted ? CSslMsg::kHeaderSize + 1 + encrypted : 0;
}

bool CSSLSocket::BeginSendEx(CObjPtr<CIoBuffer> frame, CObjPtr<CAObject> completion)
{
    try {
        if (!frame || !frame->GetData())
            return false;
        const DWORD frameLength = frame->GetLength();
        const bool encrypt = m_keySend.IsActive();
        const DWORD recordLength = RecordLength(frameLength, &m_keySend);
        if (recordLength == 0 || recordLength > CIoBuffer::kBlockSize)
            return false; // the cipher chain has not moved
        // The record is built in its send block: header, then (encrypted) the flag byte and the frame,
        // encrypted in place. The caller's frame is left as it was.
        CIoBuffer block;
        BYTE* out = block.GetData();
        if (!out)
            return false;
        DWORD body = frameLength;
        BYTE* frameAt = out + CSslMsg::kHeaderSize;
        if (encrypt) {
            *frameAt++ = 1;
            std::memcpy(frameAt, frame->GetData(), frameLength);
            const DWORD room = CIoBuffer::kBlockSize - CSslMsg::kHeaderSize - 1;
            if (!m_keySend.Encrypt(frameAt, body, room))
                return false;
            body += 1;
        } else {
            std::memcpy(frameAt, frame->GetData(), frameLength);
        }
        CAvsMsgStream header(out, CSslMsg::kHeaderSize, 0);
        header.WriteU8(CSslMsg::kApplicationData);
        header.WriteU16BE(CSslMsg::kVersion30);
        header.WriteU16BE(static_cast<WORD>(body));
        block.SetLength(CSslMsg::kHeaderSize + body);
        CObjPtr<CSSLSend> send = new CSSLSend(block, std::move(completion));
        CObjPtr<CAsyncResult> sent = BeginSend(send->m_block.GetData(), send->m_dwLength, CObjPtr<CAObject>(send.Get()));
        if (SendFailed(sent)) {
            const DWORD error = SendError(sent);
            LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"CSSLSocket::BeginSendEx %ld", LONG(error));
            ReportError(static_cast<int>(error));
            return false;
        }
        Touch();
        return true;
    } catch (...) {
        return false;
    }
}

// ---- keys ----------------------------------------------------------------------------------------

bool CSSLSocket::SetupKeys(const BYTE* serverKeyBlob, DWORD blobLength, ALG_ID algorithm)
{
    std::lock_guard g(m_csKeys);
    if (!m_hProv) {
        const DWORD flags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;
        if (!CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, flags) &&
            !CryptAcquireContextW(&m_hProv, nullptr, nullptr, PROV_RSA_FULL, flags | CRYPT_NEWKEYSET)) {
            m_hProv = 0;
            LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Error! CryptAcquireContext failed %ld", SslSocketLastError());
            return false;
        }
    }
    if (!m_keyServer.Import(m_hProv, serverKeyBlob, blobLength, 0, 0)) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Crypt: Import Err: %ld!", SslSocketLastError());
        return false;
    }
    if (!m_keyReceive.GenKey(m_hProv, algorithm, CRYPT_EXPORTABLE)) {
        m_keySend.Duplicate(0);
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Crypt: GenKey Err: %ld!", SslSocketLastError());
        return false;
    }
    if (!m_keySend.Duplicate(m_keyReceive.GetKey())) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Crypt: Duplicate Err: %ld!", SslSocketLastError());
        return false;
    }
    return true;
}

bool CSSLSocket::ExportKey(BYTE* buffer, DWORD& length)
{
    std::lock_guard g(m_csKeys);
    if (!m_keyReceive.Export(m_keyServer.GetKey(), SIMPLEBLOB, buffer, length)) {
        LogWrite(SSLSOCKET_SITE(LOG_ERROR), u"Crypt: Export Err: %ld!", SslSocketLastError());
        return false;
    }
    return true;
}
