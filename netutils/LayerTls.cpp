#include "netutils/LayerTls.h"

#include "netutils/NetSocketStream.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegExpW.h"
#include "runtime/RegSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace NETUtils {

namespace {

constexpr ULONG kContextReq = ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT | ISC_REQ_CONFIDENTIALITY |
                              ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;
// Buffer descriptors this many or fewer live on the stack.
constexpr ULONG kStackBuffers = 10;

// Frees a token the package allocated, also when the code using it raises.
class CTokenGuard {
public:
    CTokenGuard(SecurityFunctionTableW* sspi, SecBuffer& token) : m_sspi(sspi), m_token(token) {}
    ~CTokenGuard()
    {
        if (m_token.pvBuffer)
            m_sspi->FreeContextBuffer(m_token.pvBuffer);
        m_token.pvBuffer = nullptr;
    }
    CTokenGuard(const CTokenGuard&) = delete;
    CTokenGuard& operator=(const CTokenGuard&) = delete;

private:
    SecurityFunctionTableW* m_sspi;
    SecBuffer& m_token;
};

// Buffer descriptors of the count the context asks for, on the stack when few.
class CSecBuffers {
public:
    explicit CSecBuffers(ULONG count) : m_count(count)
    {
        if (count > kStackBuffers) {
            m_heap.reset(new SecBuffer[count]);
            m_buffers = m_heap.get();
        }
        for (ULONG i = 0; i < count; ++i)
            m_buffers[i] = SecBuffer{0, SECBUFFER_EMPTY, nullptr};
        m_desc = SecBufferDesc{SECBUFFER_VERSION, count, m_buffers};
    }
    SecBuffer& operator[](ULONG i) { return m_buffers[i]; }
    ULONG Count() const { return m_count; }
    SecBufferDesc* Desc() { return &m_desc; }

private:
    ULONG m_count;
    SecBuffer m_stack[kStackBuffers];
    std::unique_ptr<SecBuffer[]> m_heap;
    SecBuffer* m_buffers = m_stack;
    SecBufferDesc m_desc{};
};

// The CA file named by the settings becomes the extra trust of credentials acquired from now on.
void ApplyTrustSetting()
{
    std::u16string path;
    CRegSettings settings;
    if (settings.OpenSection(u"Conn", false, KEY_READ))
        settings.ReadString(kTlsCaFileSetting, path, u"");
    win::tls::SetTrustedCaFile(win::Utf16ToUtf8(path));
}

} // namespace

CImplLayerTls::CImplLayerTls()
{
    GetSChannel(m_schannel);
    m_sspi = m_schannel->Table();
}

CImplLayerTls::~CImplLayerTls()
{
    try {
        FreeContext();
    } catch (...) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerTls::~CImplLayerTls() - the context could not be freed");
    }
}

void* CImplLayerTls::FindInterface(REFIID iid)
{
    if (iid == IUnknown::kIID || iid == ILayerTls::kIID || iid == ILayerSimple::kIID || iid == ILayerBase::kIID)
        return static_cast<ILayerTls*>(this);
    return nullptr;
}

// ---- configuration ---------------------------------------------------------------------------------------

void CImplLayerTls::AddNamePattern(const SYSUtils::WStrRef& pattern)
{
    CSerialLock lock(m_events ? m_events->GetProcessor() : nullptr);
    SYSUtils::WStrRef kept;
    kept.Assign(pattern);
    m_patterns.push_back(std::move(kept));
}

void CImplLayerTls::ClearNamePatterns()
{
    CSerialLock lock(m_events ? m_events->GetProcessor() : nullptr);
    m_patterns.clear();
}

void CImplLayerTls::SetTargetName(const SYSUtils::WStrRef& name)
{
    CSerialLock lock(m_events ? m_events->GetProcessor() : nullptr);
    m_targetName.Assign(name);
}

void CImplLayerTls::GetTargetName(SYSUtils::WStrRef& out) { out = m_targetName; }

void CImplLayerTls::SetEvents(ILayerSimple::IEvents* events) { m_events = events; }

// ---- ILayerSimple ----------------------------------------------------------------------------------------

void CImplLayerTls::Reset()
{
    m_state = kIdle;
    m_sizes = SecPkgContext_StreamSizes{};
    m_peerClosed = false;
    FreeContext();
    m_rx.Reset();
}

void CImplLayerTls::Start()
{
    ComPtr<CImplLayerTls> hold(this);
    Reset();
    m_state = kHandshaking;
    AcquireCredentials();
    if (HandshakeStep(true))
        CompleteHandshake();
}

void CImplLayerTls::ShutdownSend()
{
    // No closure alert: the sending direction below simply closes.
    if (ITunnel* lower = m_events ? m_events->GetLower() : nullptr)
        lower->ShutdownSend();
}

DWORD CImplLayerTls::Send(const SYSUtils::BufferRef* data)
{
    if (m_state != kEstablished)
        RaiseUnexpected(ILayerTls::kIID);
    if (!data || data->Length() == 0)
        return 0;
    EncryptAndPost(data->Data(), data->Length());
    return data->Length();
}

void CImplLayerTls::OnLowerData(const SYSUtils::BufferRef* data)
{
    if (!data || m_state == kIdle || m_peerClosed)
        return;
    if (data->Length() != 0) {
        if (!m_rx)
            SYSUtils::NewStreamBufSolid(&m_rx);
        m_rx->Write(data->Data(), data->Length());
    }
    ComPtr<CImplLayerTls> hold(this);
    if (m_state == kHandshaking) {
        // A step that used part of the bytes and left the rest over gets another go at once.
        for (;;) {
            const DWORD before = m_rx ? m_rx->GetSize() : 0;
            if (HandshakeStep(false)) {
                CompleteHandshake();
                return;
            }
            if (m_state != kHandshaking || !m_rx)
                return;
            const DWORD after = m_rx->GetSize();
            if (after == 0 || after == before)
                return;
        }
    }
    DecryptLoop();
}

// ---- handshake -------------------------------------------------------------------------------------------

std::u16string CImplLayerTls::ExpectedHost()
{
    if (!m_targetName.IsEmpty())
        return m_targetName.Str();
    ITunnel* lower = m_events ? m_events->GetLower() : nullptr;
    if (!lower)
        return {};
    ComQIPtr<ITunnelSockStream> socket(lower);
    if (!socket)
        return {};
    SYSUtils::AStrRef host;
    socket->GetHost(&host);
    if (!host.IsEmpty())
        return win::Utf8ToUtf16(host.View());
    NetAddress address;
    socket->GetAddress(&address);
    if (address.address == 0 || address.address == kAddressResolve)
        return {};
    in_addr a{};
    a.s_addr = address.address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a, text, sizeof text))
        return {};
    return win::Utf8ToUtf16(text);
}

void CImplLayerTls::AcquireCredentials()
{
    ApplyTrustSetting();
    m_target = ExpectedHost();
    // The server's name is always checked: by the package against the host, or by the patterns.
    if (m_patterns.empty() && m_target.empty()) {
        LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerTls::AcquireCredentials() - no host name to check");
        SYSUtils::RaiseHResult(SEC_E_WRONG_PRINCIPAL);
    }
    SCHANNEL_CRED credential{};
    credential.dwVersion = SCHANNEL_CRED_VERSION;
    credential.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_AUTO_CRED_VALIDATION;
    // With patterns the host still goes out for SNI; only the package's name check is off.
    if (!m_patterns.empty())
        credential.dwFlags |= SCH_CRED_NO_SERVERNAME_CHECK;
    const SECURITY_STATUS status = m_sspi->AcquireCredentialsHandleW(
        nullptr, UNISP_NAME_W, SECPKG_CRED_OUTBOUND, nullptr, &credential, nullptr, nullptr, &m_cred, nullptr);
    if (status != SEC_E_OK) {
        SecInvalidateHandle(&m_cred);
        SYSUtils::RaiseHResult(status);
    }
}

bool CImplLayerTls::HandshakeStep(bool first)
{
    const SYSUtils::BufferRef input = Received();
    SecBuffer in[2] = {{input.Length(), SECBUFFER_TOKEN, input.Data()}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const SECURITY_STATUS status = m_sspi->InitializeSecurityContextW(
        &m_cred, first ? nullptr : &m_ctx, m_target.empty() ? nullptr : m_target.c_str(), kContextReq, 0,
        SECURITY_NATIVE_DREP, first ? nullptr : &inDesc, 0, &m_ctx, &outDesc, &attributes, nullptr);
    CTokenGuard guard(m_sspi, out[0]);

    DWORD unused = input.Length();
    if (!first && status >= 0)
        unused = in[1].BufferType == SECBUFFER_EXTRA ? std::min(in[1].cbBuffer, input.Length()) : 0;
    // The token goes out even with a failure: it is the alert telling the server why.
    if (out[0].pvBuffer && out[0].cbBuffer)
        PostToken(out[0]);
    if (status >= 0)
        DropReceived(input.Length() - unused);

    if (status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_I_CONTINUE_NEEDED)
        return false;
    if (status == SEC_E_OK)
        return true;
    SYSUtils::RaiseHResult(status);
}

void CImplLayerTls::CompleteHandshake()
{
    if (!m_patterns.empty())
        CheckNamePatterns();
    SecPkgContext_StreamSizes sizes{};
    const SECURITY_STATUS status = m_sspi->QueryContextAttributesW(&m_ctx, SECPKG_ATTR_STREAM_SIZES, &sizes);
    if (status != SEC_E_OK)
        SYSUtils::RaiseHResult(status);
    if (sizes.cBuffers == 0 || sizes.cbMaximumMessage == 0)
        RaiseUnexpected(ILayerTls::kIID);
    m_sizes = sizes;
    m_state = kEstablished;
    if (ComPtr<ILayerSimple::IEvents> events = m_events)
        events->OnTunnelState(StateOpen);
    // Records that came with the server's last handshake message.
    DecryptLoop();
}

void CImplLayerTls::CheckNamePatterns()
{
    PCCERT_CONTEXT cert = nullptr;
    const SECURITY_STATUS status = m_sspi->QueryContextAttributesW(&m_ctx, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert);
    if (status != SEC_E_OK || !cert)
        SYSUtils::RaiseHResult(status != SEC_E_OK ? status : SEC_E_WRONG_PRINCIPAL);
    std::u16string name;
    const DWORD size = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, nullptr, 0);
    if (size > 1) {
        name.resize(size);
        const DWORD written = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, szOID_COMMON_NAME, name.data(), size);
        name.resize(written ? written - 1 : 0);
    }
    CertFreeCertificateContext(cert);
    // A name with a zero inside would be checked only up to it.
    if (name.empty() || name.find(u'\0') != std::u16string::npos)
        SYSUtils::RaiseHResult(SEC_E_WRONG_PRINCIPAL);
    for (auto it = m_patterns.rbegin(); it != m_patterns.rend(); ++it) {
        // Anchored as a whole: a pattern never accepts a name that merely contains a match.
        const std::u16string whole = u"^(" + it->Str() + u")$";
        CRegExpW re;
        if (!re.Compile(whole.c_str())) {
            LogWrite(LOG_SITE("netu", LOG_WARNING), u"CImplLayerTls::CheckNamePatterns() - pattern '%s' not usable",
                     it->c_str());
            continue;
        }
        if (re.Find(name.c_str()) == 0)
            return;
    }
    LogWrite(LOG_SITE("netu", LOG_ERROR), u"CImplLayerTls::CheckNamePatterns() - '%s' matches no pattern",
             name.c_str());
    SYSUtils::RaiseHResult(SEC_E_WRONG_PRINCIPAL);
}

// ---- records ---------------------------------------------------------------------------------------------

void CImplLayerTls::DecryptLoop()
{
    ComPtr<CImplLayerTls> hold(this);
    while (m_state == kEstablished && !m_peerClosed && m_rx) {
        const SYSUtils::BufferRef input = Received();
        if (input.Length() == 0)
            return;
        CSecBuffers buffers(std::max<ULONG>(m_sizes.cBuffers, 1));
        buffers[0] = SecBuffer{input.Length(), SECBUFFER_DATA, input.Data()};
        const SECURITY_STATUS status = m_sspi->DecryptMessage(&m_ctx, buffers.Desc(), 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return;
        if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE)
            SYSUtils::RaiseHResult(status);

        BYTE* plain = nullptr;
        DWORD plainLength = 0;
        DWORD extra = 0;
        for (ULONG i = 0; i < buffers.Count(); ++i) {
            const SecBuffer& b = buffers[i];
            if (b.BufferType == SECBUFFER_DATA && !plain) {
                plain = static_cast<BYTE*>(b.pvBuffer);
                plainLength = plain ? b.cbBuffer : 0;
            } else if (b.BufferType == SECBUFFER_EXTRA) {
                extra += b.cbBuffer;
            }
        }
        // The plaintext was decrypted in place; the block keeps the receive buffer's memory alive.
        const SYSUtils::BufferRef block(plain, plainLength, input.Holder());
        DropReceived(input.Length() - std::min(extra, input.Length()));
        if (status == SEC_I_RENEGOTIATE)
            AnswerPeer();
        if (status == SEC_I_CONTEXT_EXPIRED)
            m_peerClosed = true; // the closure alert is used up; nothing after it is read

        ComPtr<ILayerSimple::IEvents> events = m_events;
        if (events)
            events->OnTunnelDataIn(&block);
        if (status == SEC_I_CONTEXT_EXPIRED) {
            // The server closed its side: the receiving direction ends here.
            if (events && m_state == kEstablished && m_peerClosed)
                events->OnTunnelState(StateConnected | StateSend);
            return;
        }
    }
}

void CImplLayerTls::AnswerPeer()
{
    SecBuffer in[2] = {{0, SECBUFFER_TOKEN, nullptr}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const SECURITY_STATUS status =
        m_sspi->InitializeSecurityContextW(&m_cred, &m_ctx, nullptr, kContextReq, 0, SECURITY_NATIVE_DREP, &inDesc,
                                           0, &m_ctx, &outDesc, &attributes, nullptr);
    CTokenGuard guard(m_sspi, out[0]);
    if (out[0].pvBuffer && out[0].cbBuffer)
        PostToken(out[0]);
    if (FAILED(status))
        SYSUtils::RaiseHResult(status);
}

void CImplLayerTls::EncryptAndPost(const BYTE* data, DWORD length)
{
    ITunnel* lower = m_events ? m_events->GetLower() : nullptr;
    if (!lower)
        RaiseUnexpected(ILayerTls::kIID);
    const SecPkgContext_StreamSizes sizes = m_sizes;
    while (length > 0) {
        const DWORD chunk = std::min(length, sizes.cbMaximumMessage);
        SYSUtils::BufferRef record;
        BufferFactory()->CreateBuffer(sizes.cbHeader + 64 + sizes.cbTrailer + chunk, record);
        BYTE* base = record.Data();
        std::memcpy(base + sizes.cbHeader, data, chunk);

        CSecBuffers buffers(sizes.cBuffers);
        ULONG next = 0;
        auto place = [&](SecBuffer b) {
            if (next >= buffers.Count())
                RaiseUnexpected(ILayerTls::kIID);
            buffers[next++] = b;
        };
        if (sizes.cbHeader)
            place(SecBuffer{sizes.cbHeader, SECBUFFER_STREAM_HEADER, base});
        place(SecBuffer{chunk, SECBUFFER_DATA, base + sizes.cbHeader});
        if (sizes.cbTrailer)
            place(SecBuffer{sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, base + sizes.cbHeader + chunk});
        const SECURITY_STATUS status = m_sspi->EncryptMessage(&m_ctx, 0, buffers.Desc(), 0);
        if (status != SEC_E_OK)
            SYSUtils::RaiseHResult(status);

        // Header, data and trailer, end to end, are the record; close any gap a short part leaves.
        DWORD total = 0;
        for (ULONG i = 0; i < next; ++i) {
            const SecBuffer& b = buffers[i];
            if (b.cbBuffer && b.pvBuffer != base + total)
                std::memmove(base + total, b.pvBuffer, b.cbBuffer);
            total += b.cbBuffer;
        }
        if (total != 0) {
            const SYSUtils::BufferRef out = record.Slice(0, total);
            lower->Post(&out); // back-pressure shows in the lower tunnel's state
        }
        data += chunk;
        length -= chunk;
    }
}

void CImplLayerTls::PostToken(const SecBuffer& token)
{
    ITunnel* lower = m_events ? m_events->GetLower() : nullptr;
    if (!lower)
        return;
    SYSUtils::BufferRef copy;
    BufferFactory()->CreateBuffer(token.cbBuffer, copy);
    std::memcpy(copy.Data(), token.pvBuffer, token.cbBuffer);
    lower->Post(&copy);
}

void CImplLayerTls::FreeContext()
{
    if (SecIsValidHandle(&m_ctx))
        m_sspi->DeleteSecurityContext(&m_ctx);
    SecInvalidateHandle(&m_ctx);
    if (SecIsValidHandle(&m_cred))
        m_sspi->FreeCredentialsHandle(&m_cred);
    SecInvalidateHandle(&m_cred);
}

SYSUtils::BufferRef CImplLayerTls::Received()
{
    if (!m_rx)
        return {};
    SYSUtils::BufferSpan span;
    m_rx->GetBuffer(span);
    return span.buffer;
}

void CImplLayerTls::DropReceived(DWORD length)
{
    if (m_rx && length)
        m_rx->Read(nullptr, length);
}

// ---- creation --------------------------------------------------------------------------------------------

void CreateLayerTlsObject(REFIID iid, void** out) { SYSUtils::CreateObjectAs<CImplLayerTls>(iid, out); }

void CreateLayerTls(ILayerTls** out)
{
    NETUtils::CreateThroughRecordOrRaise(CF_LayerTls, CreateLayerTlsObject, out);
}

} // namespace NETUtils
