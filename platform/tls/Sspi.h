// The secure channel (TLS client) in the SSPI shape.
//
// A caller drives one TLS client connection through a credential handle and a security context
// handle, exactly as with the Windows security package interface: InitializeSecurityContextW runs the
// handshake over token buffers, EncryptMessage and DecryptMessage turn data into records and back in
// place, QueryContextAttributesW reports the record sizes and the server's certificate,
// ApplyControlToken(SCHANNEL_SHUTDOWN) followed by InitializeSecurityContextW produces the closure
// alert. The engine never touches a socket: the caller hands in the bytes it received and sends the
// tokens and records it gets back.
//
// Input is consumed in whole records only. A call that finds no complete record returns
// SEC_E_INCOMPLETE_MESSAGE and uses nothing (a SECBUFFER_MISSING buffer then tells how many more
// bytes the next record needs, when an empty buffer was there to receive it); bytes after what a call
// used are reported as a SECBUFFER_EXTRA buffer and belong to the next call.
//
// The server's certificate chain is checked against the system's trusted roots plus the CA file set
// with win::tls::SetTrustedCaFile, and its name against the target name of the handshake, unless the
// credentials ask for manual validation or no name check. Failures come back as
// SEC_E_UNTRUSTED_ROOT, SEC_E_CERT_EXPIRED, SEC_E_WRONG_PRINCIPAL; every other failure of the
// handshake or of a record as SEC_E_ILLEGAL_MESSAGE.
//
// Handles are opaque numbers: a stale, freed or foreign handle fails with SEC_E_INVALID_HANDLE
// instead of touching freed memory. A call out of order (encrypting or decrypting before the
// handshake is complete, encrypting while an answer is owed) fails with SEC_E_OUT_OF_SEQUENCE. One context is driven by one thread at a time; different
// contexts and credentials may be used on different threads at once.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

using SECURITY_STATUS = LONG;
using SEC_WCHAR = WCHAR;

// ---- Handles -------------------------------------------------------------------------------------
struct SecHandle {
    ULONG_PTR dwLower = 0;
    ULONG_PTR dwUpper = 0;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;
using PSecHandle = SecHandle*;
using PCredHandle = SecHandle*;
using PCtxtHandle = SecHandle*;

inline void SecInvalidateHandle(SecHandle* h) { h->dwLower = h->dwUpper = 0; }
inline bool SecIsValidHandle(const SecHandle* h) { return h->dwLower != 0 || h->dwUpper != 0; }

// A 64-bit time in 100 ns units since 1601 (FILETIME), as two halves.
struct TimeStamp {
    DWORD LowPart = 0;
    LONG HighPart = 0;
};
using PTimeStamp = TimeStamp*;

// ---- Buffers -------------------------------------------------------------------------------------
struct SecBuffer {
    ULONG cbBuffer;
    ULONG BufferType;
    void* pvBuffer;
};
using PSecBuffer = SecBuffer*;

struct SecBufferDesc {
    ULONG ulVersion;
    ULONG cBuffers;
    SecBuffer* pBuffers;
};
using PSecBufferDesc = SecBufferDesc*;

inline constexpr ULONG SECBUFFER_VERSION = 0;

inline constexpr ULONG SECBUFFER_EMPTY = 0;
inline constexpr ULONG SECBUFFER_DATA = 1;
inline constexpr ULONG SECBUFFER_TOKEN = 2;
inline constexpr ULONG SECBUFFER_MISSING = 4;
inline constexpr ULONG SECBUFFER_EXTRA = 5;
inline constexpr ULONG SECBUFFER_STREAM_TRAILER = 6;
inline constexpr ULONG SECBUFFER_STREAM_HEADER = 7;

// ---- Status codes --------------------------------------------------------------------------------
inline constexpr SECURITY_STATUS SEC_E_OK = 0;
inline constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
inline constexpr SECURITY_STATUS SEC_I_CONTEXT_EXPIRED = 0x00090317;
inline constexpr SECURITY_STATUS SEC_I_RENEGOTIATE = 0x00090321;
inline constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = MakeHr(0x80090300);
inline constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = MakeHr(0x80090301);
inline constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION = MakeHr(0x80090302);
inline constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = MakeHr(0x80090304);
inline constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = MakeHr(0x80090305);
inline constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = MakeHr(0x80090308);
inline constexpr SECURITY_STATUS SEC_E_UNKNOWN_CREDENTIALS = MakeHr(0x8009030D);
inline constexpr SECURITY_STATUS SEC_E_OUT_OF_SEQUENCE = MakeHr(0x80090310);
inline constexpr SECURITY_STATUS SEC_E_CONTEXT_EXPIRED = MakeHr(0x80090317);
inline constexpr SECURITY_STATUS SEC_E_INCOMPLETE_MESSAGE = MakeHr(0x80090318);
inline constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = MakeHr(0x80090321);
inline constexpr SECURITY_STATUS SEC_E_WRONG_PRINCIPAL = MakeHr(0x80090322);
inline constexpr SECURITY_STATUS SEC_E_UNTRUSTED_ROOT = MakeHr(0x80090325);
inline constexpr SECURITY_STATUS SEC_E_ILLEGAL_MESSAGE = MakeHr(0x80090326);
inline constexpr SECURITY_STATUS SEC_E_CERT_EXPIRED = MakeHr(0x80090328);
inline constexpr SECURITY_STATUS SEC_E_INVALID_PARAMETER = MakeHr(0x8009035D);

// ---- Packages and credentials --------------------------------------------------------------------
// The one package here: the unified TLS provider, also answering to its short name.
inline constexpr const WCHAR* UNISP_NAME_W = u"Microsoft Unified Security Protocol Provider";
inline constexpr const WCHAR* SCHANNEL_NAME_W = u"Schannel";

inline constexpr ULONG SECPKG_CRED_INBOUND = 0x1;
inline constexpr ULONG SECPKG_CRED_OUTBOUND = 0x2;

inline constexpr DWORD SCHANNEL_CRED_VERSION = 4;

// Flags of SCHANNEL_CRED::dwFlags that the engine honours; others are accepted and ignored.
inline constexpr DWORD SCH_CRED_NO_SERVERNAME_CHECK = 0x04;   // no check of the name against the target
inline constexpr DWORD SCH_CRED_MANUAL_CRED_VALIDATION = 0x08; // no chain check: the caller checks
inline constexpr DWORD SCH_CRED_NO_DEFAULT_CREDS = 0x10;
inline constexpr DWORD SCH_CRED_AUTO_CRED_VALIDATION = 0x20;

// Protocol bits (grbitEnabledProtocols, SecPkgContext_ConnectionInfo::dwProtocol); 0 enables the
// defaults (TLS 1.2 and TLS 1.3).
inline constexpr DWORD SP_PROT_TLS1_0_CLIENT = 0x00000080;
inline constexpr DWORD SP_PROT_TLS1_1_CLIENT = 0x00000200;
inline constexpr DWORD SP_PROT_TLS1_2_CLIENT = 0x00000800;
inline constexpr DWORD SP_PROT_TLS1_3_CLIENT = 0x00002000;

// Client credentials. A client certificate is never sent: cCreds must be 0. Of the protocol bits
// only TLS 1.2 and TLS 1.3 count; mappers, algorithm lists, strengths and the lifespan are ignored.
struct SCHANNEL_CRED {
    DWORD dwVersion = SCHANNEL_CRED_VERSION;
    DWORD cCreds = 0;
    const void* const* paCred = nullptr;
    void* hRootStore = nullptr;
    DWORD cMappers = 0;
    void** aphMappers = nullptr;
    DWORD cSupportedAlgs = 0;
    const DWORD* palgSupportedAlgs = nullptr;
    DWORD grbitEnabledProtocols = 0;
    DWORD dwMinimumCipherStrength = 0;
    DWORD dwMaximumCipherStrength = 0;
    DWORD dwSessionLifespan = 0;
    DWORD dwFlags = 0;
    DWORD dwCredFormat = 0;
};

// ---- Context requirements and attributes ---------------------------------------------------------
inline constexpr ULONG ISC_REQ_REPLAY_DETECT = 0x00000004;
inline constexpr ULONG ISC_REQ_SEQUENCE_DETECT = 0x00000008;
inline constexpr ULONG ISC_REQ_CONFIDENTIALITY = 0x00000010;
inline constexpr ULONG ISC_REQ_ALLOCATE_MEMORY = 0x00000100;
inline constexpr ULONG ISC_REQ_EXTENDED_ERROR = 0x00004000;
inline constexpr ULONG ISC_REQ_STREAM = 0x00008000;
inline constexpr ULONG ISC_REQ_MANUAL_CRED_VALIDATION = 0x00080000; // no chain or name check

inline constexpr ULONG ISC_RET_REPLAY_DETECT = 0x00000004;
inline constexpr ULONG ISC_RET_SEQUENCE_DETECT = 0x00000008;
inline constexpr ULONG ISC_RET_CONFIDENTIALITY = 0x00000010;
inline constexpr ULONG ISC_RET_ALLOCATED_MEMORY = 0x00000100;
inline constexpr ULONG ISC_RET_EXTENDED_ERROR = 0x00004000;
inline constexpr ULONG ISC_RET_STREAM = 0x00008000;

inline constexpr ULONG SECURITY_NATIVE_DREP = 0x10;

// Attributes answered by QueryContextAttributesW.
inline constexpr ULONG SECPKG_ATTR_NAMES = 1;                  // SecPkgContext_NamesW
inline constexpr ULONG SECPKG_ATTR_STREAM_SIZES = 4;           // SecPkgContext_StreamSizes
inline constexpr ULONG SECPKG_ATTR_REMOTE_CERT_CONTEXT = 0x53; // PCCERT_CONTEXT
inline constexpr ULONG SECPKG_ATTR_CONNECTION_INFO = 0x5a;     // SecPkgContext_ConnectionInfo

struct SecPkgContext_StreamSizes {
    ULONG cbHeader;
    ULONG cbTrailer;
    ULONG cbMaximumMessage;
    ULONG cBuffers;
    ULONG cbBlockSize;
};

// The server certificate's subject, most specific field first, fields separated by ", ", with the
// short attribute names (CN, OU, O, L, S, C, E, ...; others as "OID.n.n.n"); a value holding a
// separator or quote is put in double quotes (inner quotes doubled). Free with FreeContextBuffer.
struct SecPkgContext_NamesW {
    SEC_WCHAR* sUserName;
};

// Only the protocol (SP_PROT_*_CLIENT) and the cipher's key strength in bits are filled in; the
// algorithm ids are 0.
struct SecPkgContext_ConnectionInfo {
    DWORD dwProtocol;
    DWORD aiCipher;
    DWORD dwCipherStrength;
    DWORD aiHash;
    DWORD dwHashStrength;
    DWORD aiExch;
    DWORD dwExchStrength;
};

inline constexpr DWORD SCHANNEL_SHUTDOWN = 1; // the control token of ApplyControlToken

struct SecPkgInfoW {
    ULONG fCapabilities;
    USHORT wVersion;
    USHORT wRPCID;
    ULONG cbMaxToken;
    SEC_WCHAR* Name;
    SEC_WCHAR* Comment;
};

// ---- Certificates --------------------------------------------------------------------------------
inline constexpr DWORD X509_ASN_ENCODING = 0x00000001;
inline constexpr DWORD PKCS_7_ASN_ENCODING = 0x00010000;

// A certificate as DER bytes. Obtained from SECPKG_ATTR_REMOTE_CERT_CONTEXT; released with
// CertFreeCertificateContext.
struct CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

inline constexpr DWORD CERT_NAME_ATTR_TYPE = 3;           // typePara: the attribute's OID text
inline constexpr DWORD CERT_NAME_SIMPLE_DISPLAY_TYPE = 4; // CN, else OU, else O, else e-mail
inline constexpr DWORD CERT_NAME_DNS_TYPE = 6;            // first subjectAltName DNS name, else CN
inline constexpr DWORD CERT_NAME_ISSUER_FLAG = 0x1;
inline constexpr DWORD CERT_NAME_SEARCH_ALL_NAMES_FLAG = 0x2; // with CERT_NAME_DNS_TYPE: every DNS name

inline constexpr const char* szOID_COMMON_NAME = "2.5.4.3";

// Copies the name into `name` (cchName characters) and returns the characters written including the
// terminator; with a null `name` or cchName 0 returns the size needed. A missing name gives the empty
// string (returns 1). With CERT_NAME_SEARCH_ALL_NAMES_FLAG the result is a list: each name ends in a
// zero and one more zero ends the list. Too small a buffer receives a truncated, terminated text.
DWORD CertGetNameStringW(PCCERT_CONTEXT cert, DWORD type, DWORD flags, const void* typePara, LPWSTR name,
                         DWORD cchName);
PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT cert);
BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert);

// ---- Functions -----------------------------------------------------------------------------------
// Lists the installed packages: here only the TLS provider, under its two names. Free the array
// with FreeContextBuffer.
SECURITY_STATUS EnumerateSecurityPackagesW(ULONG* count, SecPkgInfoW** packages);

// package: UNISP_NAME_W or SCHANNEL_NAME_W (case ignored); any other name fails with
// SEC_E_SECPKG_NOT_FOUND. Only SECPKG_CRED_OUTBOUND is supported. authData: an SCHANNEL_CRED of
// SCHANNEL_CRED_VERSION, or null for the defaults. principal, logonId, getKeyFn and getKeyArg are
// ignored.
SECURITY_STATUS AcquireCredentialsHandleW(LPCWSTR principal, LPCWSTR package, ULONG credentialUse,
                                          void* logonId, void* authData, void* getKeyFn, void* getKeyArg,
                                          PCredHandle credential, PTimeStamp expiry);
SECURITY_STATUS FreeCredentialsHandle(PCredHandle credential);

// The first call passes a null (or zero) `context` and receives the new context in `newContext`; the
// ClientHello comes back as the output token. Later calls pass the context and, as input, the bytes
// received so far as a SECBUFFER_TOKEN followed by a SECBUFFER_EMPTY that reports what was not used
// (SECBUFFER_EXTRA) or, on SEC_E_INCOMPLETE_MESSAGE, what is missing (SECBUFFER_MISSING).
// The output is one SECBUFFER_TOKEN: with ISC_REQ_ALLOCATE_MEMORY the engine allocates it (free with
// FreeContextBuffer; null and 0 when nothing is to be sent), else the caller's buffer receives it
// (SEC_E_BUFFER_TOO_SMALL when it does not fit, which ends the context).
// Returns SEC_I_CONTINUE_NEEDED while the handshake goes on, SEC_E_OK when it is complete, or a
// failure; a failure may still come with an output token (the alert telling the server why), which
// should be sent. targetName: the server's host name (or IP address) for the name check and, when it
// is a host name, for SNI; null for neither.
// On an established context: after ApplyControlToken(SCHANNEL_SHUTDOWN) the output token is the
// closure alert; after DecryptMessage returned SEC_I_RENEGOTIATE it is the answer the engine owes the
// server. Either way SEC_E_OK, and all input is reported unused.
SECURITY_STATUS InitializeSecurityContextW(PCredHandle credential, PCtxtHandle context, LPCWSTR targetName,
                                           ULONG contextReq, ULONG reserved1, ULONG targetDataRep,
                                           PSecBufferDesc input, ULONG reserved2, PCtxtHandle newContext,
                                           PSecBufferDesc output, ULONG* contextAttr, PTimeStamp expiry);
// Server contexts are not provided: SEC_E_UNSUPPORTED_FUNCTION.
SECURITY_STATUS AcceptSecurityContext(PCredHandle credential, PCtxtHandle context, PSecBufferDesc input,
                                      ULONG contextReq, ULONG targetDataRep, PCtxtHandle newContext,
                                      PSecBufferDesc output, ULONG* contextAttr, PTimeStamp expiry);
SECURITY_STATUS DeleteSecurityContext(PCtxtHandle context);
// Accepts one SECBUFFER_TOKEN holding the 32-bit SCHANNEL_SHUTDOWN.
SECURITY_STATUS ApplyControlToken(PCtxtHandle context, PSecBufferDesc input);
SECURITY_STATUS QueryContextAttributesW(PCtxtHandle context, ULONG attribute, void* buffer);
SECURITY_STATUS FreeContextBuffer(void* buffer);

// message: a SECBUFFER_STREAM_HEADER of at least cbHeader bytes, a SECBUFFER_DATA of at most
// cbMaximumMessage bytes and a SECBUFFER_STREAM_TRAILER of at least cbTrailer bytes. The data is
// encrypted in place; header and trailer receive the rest of the record and their cbBuffer is set to
// what they hold, so header + data + trailer, laid end to end, are the record. Empty data gives no
// record (all three sizes 0): an empty record cannot be made here.
SECURITY_STATUS EncryptMessage(PCtxtHandle context, ULONG qop, PSecBufferDesc message, ULONG sequenceNo);
// message: at least four buffers, one of them the SECBUFFER_DATA over the received bytes, the others
// SECBUFFER_EMPTY. Decrypts the first record that carries application data, in place, and rewrites
// the first four buffers as STREAM_HEADER (everything used before the plaintext), DATA (the
// plaintext), STREAM_TRAILER (the rest of that record) and EXTRA (the unused bytes after it; EMPTY
// when there are none). Records without application data (TLS 1.3 session tickets and key updates,
// empty records, warnings) are used on the way; when a call uses only such records it returns SEC_E_OK
// with an empty DATA buffer.
// SEC_I_CONTEXT_EXPIRED: the server closed the connection (closure alert; the record is used, the DATA
// buffer empty); later calls fail with SEC_E_CONTEXT_EXPIRED. SEC_I_RENEGOTIATE: the server asked for
// an answer (a key update, or a renegotiation, which is refused); call InitializeSecurityContextW to
// get it before encrypting anything more.
SECURITY_STATUS DecryptMessage(PCtxtHandle context, PSecBufferDesc message, ULONG sequenceNo, ULONG* qop);

// The function table of the package, as a loader hands it to its users.
struct SecurityFunctionTableW {
    ULONG dwVersion;
    SECURITY_STATUS (*EnumerateSecurityPackagesW)(ULONG*, SecPkgInfoW**);
    SECURITY_STATUS (*AcquireCredentialsHandleW)(LPCWSTR, LPCWSTR, ULONG, void*, void*, void*, void*,
                                                 PCredHandle, PTimeStamp);
    SECURITY_STATUS (*FreeCredentialsHandle)(PCredHandle);
    SECURITY_STATUS (*InitializeSecurityContextW)(PCredHandle, PCtxtHandle, LPCWSTR, ULONG, ULONG, ULONG,
                                                  PSecBufferDesc, ULONG, PCtxtHandle, PSecBufferDesc, ULONG*,
                                                  PTimeStamp);
    SECURITY_STATUS (*AcceptSecurityContext)(PCredHandle, PCtxtHandle, PSecBufferDesc, ULONG, ULONG,
                                             PCtxtHandle, PSecBufferDesc, ULONG*, PTimeStamp);
    SECURITY_STATUS (*DeleteSecurityContext)(PCtxtHandle);
    SECURITY_STATUS (*ApplyControlToken)(PCtxtHandle, PSecBufferDesc);
    SECURITY_STATUS (*QueryContextAttributesW)(PCtxtHandle, ULONG, void*);
    SECURITY_STATUS (*FreeContextBuffer)(void*);
    SECURITY_STATUS (*EncryptMessage)(PCtxtHandle, ULONG, PSecBufferDesc, ULONG);
    SECURITY_STATUS (*DecryptMessage)(PCtxtHandle, PSecBufferDesc, ULONG, ULONG*);
};
inline constexpr ULONG SECURITY_SUPPORT_PROVIDER_INTERFACE_VERSION = 1;

// Never null: the table lives as long as the process.
SecurityFunctionTableW* InitSecurityInterfaceW();

namespace win::tls {
// A PEM file of CA certificates trusted besides the system's store, for credentials acquired from now
// on (empty: the system store alone). Tests point it at their own CA.
void SetTrustedCaFile(const std::string& path);
std::string TrustedCaFile();
} // namespace win::tls
