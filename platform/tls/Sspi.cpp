#include "platform/tls/Sspi.h"

#include "platform/tls/CertCheck.h"
#include "platform/tls/TlsClient.h"
#include "platform/win/Text.h"
#include "platform/win/LeBytes.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

using win::tls::Credential;
using win::tls::TlsClient;

namespace {

// Handle values: dwLower is a number never reused, dwUpper tells the kind.
constexpr ULONG_PTR kCredentialKind = 0x43524544; // "CRED"
constexpr ULONG_PTR kContextKind = 0x43545854;    // "CTXT"

std::mutex g_handleLock;
ULONG_PTR g_nextHandle = 1;
std::unordered_map<ULONG_PTR, std::shared_ptr<Credential>> g_credentials;
std::unordered_map<ULONG_PTR, std::shared_ptr<TlsClient>> g_contexts;

std::shared_ptr<Credential> FindCredential(const SecHandle* h)
{
    if (!h || h->dwUpper != kCredentialKind)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_handleLock);
    auto it = g_credentials.find(h->dwLower);
    return it == g_credentials.end() ? nullptr : it->second;
}

std::shared_ptr<TlsClient> FindContext(const SecHandle* h)
{
    if (!h || h->dwUpper != kContextKind)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_handleLock);
    auto it = g_contexts.find(h->dwLower);
    return it == g_contexts.end() ? nullptr : it->second;
}

// Memory handed to callers and released with FreeContextBuffer.
void* AllocContextBuffer(size_t size) { return std::malloc(size ? size : 1); }

SecBuffer* FindBuffer(SecBufferDesc* desc, ULONG type, const SecBuffer* except = nullptr)
{
    if (!desc || !desc->pBuffers)
        return nullptr;
    for (ULONG i = 0; i < desc->cBuffers; ++i)
        if (desc->pBuffers[i].BufferType == type && &desc->pBuffers[i] != except)
            return &desc->pBuffers[i];
    return nullptr;
}


constexpr TimeStamp kNever{0xFFFFFFFFu, 0x7FFFFFFF};

} // namespace

// ---- Packages -------------------------------------------------------------------------------------

SECURITY_STATUS EnumerateSecurityPackagesW(ULONG* count, SecPkgInfoW** packages)
{
    if (!count || !packages)
        return SEC_E_INVALID_PARAMETER;
    struct Entry {
        const WCHAR* name;
        const WCHAR* comment;
    };
    static const Entry entries[] = {{UNISP_NAME_W, u"Schannel Security Package"},
                                    {SCHANNEL_NAME_W, u"Schannel Security Package"}};
    constexpr size_t n = sizeof entries / sizeof entries[0];
    // One block: the array, then the texts.
    size_t size = n * sizeof(SecPkgInfoW);
    for (const Entry& e : entries)
        size += (win::WStrLen(e.name) + 1 + win::WStrLen(e.comment) + 1) * sizeof(WCHAR);
    auto* block = static_cast<uint8_t*>(AllocContextBuffer(size));
    if (!block)
        return SEC_E_INSUFFICIENT_MEMORY;
    auto* infos = reinterpret_cast<SecPkgInfoW*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + n * sizeof(SecPkgInfoW));
    auto put = [&](const WCHAR* s) {
        WCHAR* at = text;
        size_t len = win::WStrLen(s) + 1;
        std::memcpy(at, s, len * sizeof(WCHAR));
        text += len;
        return at;
    };
    for (size_t i = 0; i < n; ++i) {
        infos[i].fCapabilities = 0x1 | 0x2 | 0x10 | 0x20; // integrity, privacy, connection, multiple legs
        infos[i].wVersion = 1;
        infos[i].wRPCID = 14;
        infos[i].cbMaxToken = 24576;
        infos[i].Name = put(entries[i].name);
        infos[i].Comment = put(entries[i].comment);
    }
    *count = ULONG(n);
    *packages = infos;
    return SEC_E_OK;
}

SECURITY_STATUS FreeContextBuffer(void* buffer)
{
    std::free(buffer);
    return SEC_E_OK;
}

// ---- Credentials ----------------------------------------------------------------------------------

SECURITY_STATUS AcquireCredentialsHandleW(LPCWSTR /*principal*/, LPCWSTR package, ULONG credentialUse,
                                          void* /*logonId*/, void* authData, void* /*getKeyFn*/,
                                          void* /*getKeyArg*/, PCredHandle credential, PTimeStamp expiry)
{
    if (!credential)
        return SEC_E_INVALID_PARAMETER;
    if (!package || (win::WStrICmp(package, UNISP_NAME_W) != 0 && win::WStrICmp(package, SCHANNEL_NAME_W) != 0))
        return SEC_E_SECPKG_NOT_FOUND;
    if (credentialUse != SECPKG_CRED_OUTBOUND)
        return SEC_E_UNSUPPORTED_FUNCTION;
    std::shared_ptr<Credential> cred;
    SECURITY_STATUS status = Credential::Make(static_cast<const SCHANNEL_CRED*>(authData), cred);
    if (status != SEC_E_OK)
        return status;
    std::lock_guard<std::mutex> lock(g_handleLock);
    const ULONG_PTR id = g_nextHandle++;
    g_credentials.emplace(id, std::move(cred));
    credential->dwLower = id;
    credential->dwUpper = kCredentialKind;
    if (expiry)
        *expiry = kNever;
    return SEC_E_OK;
}

SECURITY_STATUS FreeCredentialsHandle(PCredHandle credential)
{
    if (!credential || credential->dwUpper != kCredentialKind)
        return SEC_E_INVALID_HANDLE;
    std::shared_ptr<Credential> gone; // released outside the lock
    std::lock_guard<std::mutex> lock(g_handleLock);
    auto it = g_credentials.find(credential->dwLower);
    if (it == g_credentials.end())
        return SEC_E_INVALID_HANDLE;
    gone = std::move(it->second);
    g_credentials.erase(it);
    return SEC_E_OK;
}

// ---- Contexts -------------------------------------------------------------------------------------

SECURITY_STATUS InitializeSecurityContextW(PCredHandle credential, PCtxtHandle context, LPCWSTR targetName,
                                           ULONG contextReq, ULONG /*reserved1*/, ULONG /*targetDataRep*/,
                                           PSecBufferDesc input, ULONG /*reserved2*/, PCtxtHandle newContext,
                                           PSecBufferDesc output, ULONG* contextAttr, PTimeStamp expiry)
{
    const bool allocate = (contextReq & ISC_REQ_ALLOCATE_MEMORY) != 0;
    SecBuffer* outToken = FindBuffer(output, SECBUFFER_TOKEN);
    if (!outToken && output && output->pBuffers && output->cBuffers)
        outToken = &output->pBuffers[0];
    if (outToken && allocate) {
        outToken->BufferType = SECBUFFER_TOKEN;
        outToken->pvBuffer = nullptr;
        outToken->cbBuffer = 0;
    }
    if (!outToken)
        return SEC_E_INVALID_TOKEN;

    // The received bytes, and the buffer that reports what was not used.
    SecBuffer* inToken = FindBuffer(input, SECBUFFER_TOKEN);
    SecBuffer* inReport = inToken ? FindBuffer(input, SECBUFFER_EMPTY, inToken) : nullptr;
    const uint8_t* bytes = inToken ? static_cast<const uint8_t*>(inToken->pvBuffer) : nullptr;
    const size_t length = bytes ? inToken->cbBuffer : 0;
    if (length && !inReport)
        return SEC_E_INVALID_TOKEN;

    std::shared_ptr<TlsClient> client;
    TlsClient::StepResult r;
    const bool first = !context || !SecIsValidHandle(context);
    if (first) {
        std::shared_ptr<Credential> cred = FindCredential(credential);
        if (!cred)
            return SEC_E_INVALID_HANDLE;
        if (!newContext)
            return SEC_E_INVALID_PARAMETER;
        client = std::make_shared<TlsClient>(std::move(cred), contextReq);
        r = client->Begin(targetName);
        if (FAILED(r.status))
            return r.status;
        std::lock_guard<std::mutex> lock(g_handleLock);
        const ULONG_PTR id = g_nextHandle++;
        g_contexts.emplace(id, client);
        newContext->dwLower = id;
        newContext->dwUpper = kContextKind;
    } else {
        client = FindContext(context);
        if (!client)
            return SEC_E_INVALID_HANDLE;
        std::lock_guard<std::mutex> lock(client->Lock());
        r = client->Continue(bytes, length);
        if (newContext && newContext != context)
            *newContext = *context;
    }

    if (inReport) {
        const size_t unused = length - r.used;
        if (r.status == SEC_E_INCOMPLETE_MESSAGE) {
            inReport->BufferType = SECBUFFER_MISSING;
            inReport->cbBuffer = ULONG(r.missing);
            inReport->pvBuffer = nullptr;
        } else if (unused && !FAILED(r.status)) {
            inReport->BufferType = SECBUFFER_EXTRA;
            inReport->cbBuffer = ULONG(unused);
            inReport->pvBuffer = const_cast<uint8_t*>(bytes + r.used);
        } else {
            inReport->BufferType = SECBUFFER_EMPTY;
            inReport->cbBuffer = 0;
            inReport->pvBuffer = nullptr;
        }
    }

    if (!r.out.empty()) {
        if (allocate) {
            void* token = AllocContextBuffer(r.out.size());
            if (!token)
                return SEC_E_INSUFFICIENT_MEMORY;
            std::memcpy(token, r.out.data(), r.out.size());
            outToken->pvBuffer = token;
            outToken->cbBuffer = ULONG(r.out.size());
        } else if (outToken->pvBuffer && outToken->cbBuffer >= r.out.size()) {
            std::memcpy(outToken->pvBuffer, r.out.data(), r.out.size());
            outToken->cbBuffer = ULONG(r.out.size());
            outToken->BufferType = SECBUFFER_TOKEN;
        } else {
            std::lock_guard<std::mutex> lock(client->Lock());
            client->Fail(SEC_E_BUFFER_TOO_SMALL);
            return SEC_E_BUFFER_TOO_SMALL;
        }
    } else if (!allocate) {
        outToken->cbBuffer = 0;
    }

    if (contextAttr)
        *contextAttr = (contextReq & (ISC_RET_REPLAY_DETECT | ISC_RET_SEQUENCE_DETECT | ISC_RET_CONFIDENTIALITY |
                                      ISC_RET_EXTENDED_ERROR | ISC_RET_STREAM)) |
                       (allocate ? ISC_RET_ALLOCATED_MEMORY : 0);
    if (expiry) {
        std::lock_guard<std::mutex> lock(client->Lock());
        *expiry = client->Expiry();
    }
    return r.status;
}

SECURITY_STATUS AcceptSecurityContext(PCredHandle, PCtxtHandle, PSecBufferDesc, ULONG, ULONG, PCtxtHandle,
                                      PSecBufferDesc, ULONG*, PTimeStamp)
{
    return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS DeleteSecurityContext(PCtxtHandle context)
{
    if (!context || context->dwUpper != kContextKind)
        return SEC_E_INVALID_HANDLE;
    std::shared_ptr<TlsClient> gone; // released outside the lock
    std::lock_guard<std::mutex> lock(g_handleLock);
    auto it = g_contexts.find(context->dwLower);
    if (it == g_contexts.end())
        return SEC_E_INVALID_HANDLE;
    gone = std::move(it->second);
    g_contexts.erase(it);
    return SEC_E_OK;
}

SECURITY_STATUS ApplyControlToken(PCtxtHandle context, PSecBufferDesc input)
{
    std::shared_ptr<TlsClient> client = FindContext(context);
    if (!client)
        return SEC_E_INVALID_HANDLE;
    SecBuffer* token = FindBuffer(input, SECBUFFER_TOKEN);
    if (!token || !token->pvBuffer || token->cbBuffer < 4)
        return SEC_E_INVALID_TOKEN;
    if (win::LoadLe32(token->pvBuffer) != SCHANNEL_SHUTDOWN)
        return SEC_E_UNSUPPORTED_FUNCTION;
    std::lock_guard<std::mutex> lock(client->Lock());
    client->RequestShutdown();
    return SEC_E_OK;
}

SECURITY_STATUS QueryContextAttributesW(PCtxtHandle context, ULONG attribute, void* buffer)
{
    std::shared_ptr<TlsClient> client = FindContext(context);
    if (!client)
        return SEC_E_INVALID_HANDLE;
    if (!buffer)
        return SEC_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(client->Lock());
    switch (attribute) {
    case SECPKG_ATTR_STREAM_SIZES:
        if (client->Sizes().cBuffers == 0)
            return SEC_E_OUT_OF_SEQUENCE;
        *static_cast<SecPkgContext_StreamSizes*>(buffer) = client->Sizes();
        return SEC_E_OK;
    case SECPKG_ATTR_CONNECTION_INFO:
        if (client->Sizes().cBuffers == 0)
            return SEC_E_OUT_OF_SEQUENCE;
        *static_cast<SecPkgContext_ConnectionInfo*>(buffer) = client->ConnectionInfo();
        return SEC_E_OK;
    case SECPKG_ATTR_NAMES: {
        X509* cert = client->PeerCertificate();
        if (!cert)
            return SEC_E_OUT_OF_SEQUENCE;
        std::u16string text = win::tls::NameToText(X509_get_subject_name(cert));
        auto* copy = static_cast<WCHAR*>(AllocContextBuffer((text.size() + 1) * sizeof(WCHAR)));
        if (!copy)
            return SEC_E_INSUFFICIENT_MEMORY;
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        static_cast<SecPkgContext_NamesW*>(buffer)->sUserName = copy;
        return SEC_E_OK;
    }
    case SECPKG_ATTR_REMOTE_CERT_CONTEXT: {
        X509* cert = client->PeerCertificate();
        if (!cert)
            return SEC_E_OUT_OF_SEQUENCE;
        PCCERT_CONTEXT ctx = win::tls::MakeCertContext(cert);
        if (!ctx)
            return SEC_E_INSUFFICIENT_MEMORY;
        *static_cast<PCCERT_CONTEXT*>(buffer) = ctx;
        return SEC_E_OK;
    }
    default:
        return SEC_E_UNSUPPORTED_FUNCTION;
    }
}

// ---- Messages -------------------------------------------------------------------------------------

SECURITY_STATUS EncryptMessage(PCtxtHandle context, ULONG /*qop*/, PSecBufferDesc message, ULONG /*sequenceNo*/)
{
    std::shared_ptr<TlsClient> client = FindContext(context);
    if (!client)
        return SEC_E_INVALID_HANDLE;
    SecBuffer* data = FindBuffer(message, SECBUFFER_DATA);
    if (!data || (data->cbBuffer && !data->pvBuffer))
        return SEC_E_INVALID_TOKEN;
    SecBuffer* header = FindBuffer(message, SECBUFFER_STREAM_HEADER);
    SecBuffer* trailer = FindBuffer(message, SECBUFFER_STREAM_TRAILER);
    size_t headerUsed = 0, trailerUsed = 0;
    SECURITY_STATUS status;
    {
        std::lock_guard<std::mutex> lock(client->Lock());
        status = client->Encrypt(header ? static_cast<uint8_t*>(header->pvBuffer) : nullptr,
                                 header && header->pvBuffer ? header->cbBuffer : 0,
                                 static_cast<uint8_t*>(data->pvBuffer), data->cbBuffer,
                                 trailer ? static_cast<uint8_t*>(trailer->pvBuffer) : nullptr,
                                 trailer && trailer->pvBuffer ? trailer->cbBuffer : 0, headerUsed, trailerUsed);
    }
    if (status == SEC_E_OK) {
        if (header)
            header->cbBuffer = ULONG(headerUsed);
        if (trailer)
            trailer->cbBuffer = ULONG(trailerUsed);
    }
    return status;
}

SECURITY_STATUS DecryptMessage(PCtxtHandle context, PSecBufferDesc message, ULONG /*sequenceNo*/, ULONG* qop)
{
    std::shared_ptr<TlsClient> client = FindContext(context);
    if (!client)
        return SEC_E_INVALID_HANDLE;
    SecBuffer* data = FindBuffer(message, SECBUFFER_DATA);
    if (!data || message->cBuffers < 4 || (data->cbBuffer && !data->pvBuffer))
        return SEC_E_INVALID_TOKEN;
    auto* base = static_cast<uint8_t*>(data->pvBuffer);
    const size_t length = data->cbBuffer;
    TlsClient::DecryptResult r;
    {
        std::lock_guard<std::mutex> lock(client->Lock());
        r = client->Decrypt(base, length);
    }
    if (qop)
        *qop = 0;
    if (r.status == SEC_E_INCOMPLETE_MESSAGE) {
        if (SecBuffer* missing = FindBuffer(message, SECBUFFER_EMPTY)) {
            missing->BufferType = SECBUFFER_MISSING;
            missing->cbBuffer = ULONG(r.missing);
            missing->pvBuffer = nullptr;
        }
        return r.status;
    }
    if (FAILED(r.status))
        return r.status;
    SecBuffer* b = message->pBuffers;
    b[0] = {ULONG(r.plainOffset), SECBUFFER_STREAM_HEADER, base};
    b[1] = {ULONG(r.plainLength), SECBUFFER_DATA, base + r.plainOffset};
    b[2] = {ULONG(r.used - r.plainOffset - r.plainLength), SECBUFFER_STREAM_TRAILER,
            base + r.plainOffset + r.plainLength};
    if (r.used < length)
        b[3] = {ULONG(length - r.used), SECBUFFER_EXTRA, base + r.used};
    else
        b[3] = {0, SECBUFFER_EMPTY, nullptr};
    for (ULONG i = 4; i < message->cBuffers; ++i)
        b[i] = {0, SECBUFFER_EMPTY, nullptr};
    return r.status;
}

// ---- Function table -------------------------------------------------------------------------------

SecurityFunctionTableW* InitSecurityInterfaceW()
{
    static SecurityFunctionTableW table{
        SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION,
        &EnumerateSecurityPackagesW,
        &AcquireCredentialsHandleW,
        &FreeCredentialsHandle,
        &InitializeSecurityContextW,
        &AcceptSecurityContext,
        &DeleteSecurityContext,
        &ApplyControlToken,
        &QueryContextAttributesW,
        &FreeContextBuffer,
        &EncryptMessage,
        &DecryptMessage,
    };
    return &table;
}
