// The cryptographic service in the CryptoAPI shape: a provider context that makes keys and hashes,
// key blobs in the published formats (PUBLICKEYBLOB, PRIVATEKEYBLOB, SIMPLEBLOB, PLAINTEXTKEYBLOB),
// RC4, DES-CBC, RSA key exchange, MD5, SHA-1 and random bytes.
//
// Every call returns TRUE or FALSE; on FALSE the reason is in GetLastError() as a CryptoAPI error
// (NTE_... values are HRESULTs kept as the last error) or a Win32 code (ERROR_MORE_DATA, ...).
// Handles are opaque values; 0 is never a valid handle, and a stale or foreign handle fails with
// NTE_BAD_UID (providers), NTE_BAD_KEY (keys) or NTE_BAD_HASH (hashes) instead of touching freed memory.
#pragma once

#include "platform/win/WinTypes.h"

using HCRYPTPROV = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using ALG_ID = uint32_t;

// ---- Provider types and acquisition flags ------------------------------------------------------
inline constexpr DWORD PROV_RSA_FULL = 1;
inline constexpr DWORD PROV_RSA_AES = 24;

inline constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;
inline constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
inline constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
inline constexpr DWORD CRYPT_MACHINE_KEYSET = 0x00000020;
inline constexpr DWORD CRYPT_SILENT = 0x00000040;

// ---- Algorithm ids ------------------------------------------------------------------------------
inline constexpr ALG_ID CALG_MD5 = 0x8003;
inline constexpr ALG_ID CALG_SHA1 = 0x8004;
inline constexpr ALG_ID CALG_SHA = CALG_SHA1;
inline constexpr ALG_ID CALG_RC4 = 0x6801;
inline constexpr ALG_ID CALG_DES = 0x6601;
inline constexpr ALG_ID CALG_RSA_KEYX = 0xA400;
inline constexpr ALG_ID CALG_RSA_SIGN = 0x2400;
inline constexpr ALG_ID AT_KEYEXCHANGE = 1;
inline constexpr ALG_ID AT_SIGNATURE = 2;

// ---- Key generation and import flags -------------------------------------------------------------
inline constexpr DWORD CRYPT_EXPORTABLE = 0x00000001;
inline constexpr DWORD CRYPT_USER_PROTECTED = 0x00000002;
inline constexpr DWORD CRYPT_NO_SALT = 0x00000010;
// The key length in bits travels in the upper 16 bits of the generation flags (0 = default).

// ---- Blob types -----------------------------------------------------------------------------------
inline constexpr BYTE SIMPLEBLOB = 0x1;
inline constexpr BYTE PUBLICKEYBLOB = 0x6;
inline constexpr BYTE PRIVATEKEYBLOB = 0x7;
inline constexpr BYTE PLAINTEXTKEYBLOB = 0x8;
inline constexpr BYTE CUR_BLOB_VERSION = 2;
inline constexpr DWORD RSA1_MAGIC = 0x31415352; // "RSA1": public key
inline constexpr DWORD RSA2_MAGIC = 0x32415352; // "RSA2": private key

// ---- Key parameters -------------------------------------------------------------------------------
inline constexpr DWORD KP_IV = 1;
inline constexpr DWORD KP_SALT = 2;
inline constexpr DWORD KP_PADDING = 3;
inline constexpr DWORD KP_MODE = 4;
inline constexpr DWORD KP_PERMISSIONS = 6;
inline constexpr DWORD KP_ALGID = 7;
inline constexpr DWORD KP_BLOCKLEN = 8;
inline constexpr DWORD KP_KEYLEN = 9;

inline constexpr DWORD PKCS5_PADDING = 1;
inline constexpr DWORD CRYPT_MODE_CBC = 1;
inline constexpr DWORD CRYPT_MODE_ECB = 2;

inline constexpr DWORD CRYPT_ENCRYPT = 0x0001;
inline constexpr DWORD CRYPT_DECRYPT = 0x0002;
inline constexpr DWORD CRYPT_EXPORT = 0x0004;
inline constexpr DWORD CRYPT_READ = 0x0008;
inline constexpr DWORD CRYPT_WRITE = 0x0010;
inline constexpr DWORD CRYPT_MAC = 0x0020;

// ---- Hash parameters ------------------------------------------------------------------------------
inline constexpr DWORD HP_ALGID = 1;
inline constexpr DWORD HP_HASHVAL = 2;
inline constexpr DWORD HP_HASHSIZE = 4;

// ---- Errors (HRESULTs kept as the last error) -----------------------------------------------------
inline constexpr HRESULT NTE_BAD_UID = MakeHr(0x80090001);
inline constexpr HRESULT NTE_BAD_HASH = MakeHr(0x80090002);
inline constexpr HRESULT NTE_BAD_KEY = MakeHr(0x80090003);
inline constexpr HRESULT NTE_BAD_LEN = MakeHr(0x80090004);
inline constexpr HRESULT NTE_BAD_DATA = MakeHr(0x80090005);
inline constexpr HRESULT NTE_BAD_SIGNATURE = MakeHr(0x80090006);
inline constexpr HRESULT NTE_BAD_VER = MakeHr(0x80090007);
inline constexpr HRESULT NTE_BAD_ALGID = MakeHr(0x80090008);
inline constexpr HRESULT NTE_BAD_FLAGS = MakeHr(0x80090009);
inline constexpr HRESULT NTE_BAD_TYPE = MakeHr(0x8009000A);
inline constexpr HRESULT NTE_BAD_KEY_STATE = MakeHr(0x8009000B);
inline constexpr HRESULT NTE_BAD_HASH_STATE = MakeHr(0x8009000C);
inline constexpr HRESULT NTE_NO_KEY = MakeHr(0x8009000D);
inline constexpr HRESULT NTE_NO_MEMORY = MakeHr(0x8009000E);
inline constexpr HRESULT NTE_PERM = MakeHr(0x80090010);
inline constexpr HRESULT NTE_BAD_PUBLIC_KEY = MakeHr(0x80090015);
inline constexpr HRESULT NTE_BAD_KEYSET = MakeHr(0x80090016);
inline constexpr HRESULT NTE_PROV_TYPE_NOT_DEF = MakeHr(0x80090017);
inline constexpr HRESULT NTE_FAIL = MakeHr(0x80090020);

// ---- Provider -----------------------------------------------------------------------------------------
// `container` and `provider` may be null (default container, default provider). With
// CRYPT_VERIFYCONTEXT the context has no persistent keys; with CRYPT_DELETEKEYSET the container is
// removed and *prov is set to 0. Key containers live as long as the process.
BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD provType, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);
BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer);

// ---- Keys ---------------------------------------------------------------------------------------------
// AT_KEYEXCHANGE / CALG_RSA_KEYX make an RSA pair (default 1024 bits) that also becomes the
// container's exchange key; CALG_RC4 (default 128 bits, 40..2048 in steps of 8) and CALG_DES
// (56 bits in 8 bytes) make session keys.
BOOL CryptGenKey(HCRYPTPROV prov, ALG_ID alg, DWORD flags, HCRYPTKEY* key);
// The container's exchange key (AT_KEYEXCHANGE) as a new handle; NTE_NO_KEY when there is none.
BOOL CryptGetUserKey(HCRYPTPROV prov, DWORD keySpec, HCRYPTKEY* key);
BOOL CryptImportKey(HCRYPTPROV prov, const BYTE* data, DWORD length, HCRYPTKEY pubKey, DWORD flags,
                    HCRYPTKEY* key);
// data null: *length receives the size needed. Too small a buffer: ERROR_MORE_DATA and the size.
BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY expKey, DWORD blobType, DWORD flags, BYTE* data, DWORD* length);
BOOL CryptDuplicateKey(HCRYPTKEY key, DWORD* reserved, DWORD flags, HCRYPTKEY* out);
BOOL CryptDestroyKey(HCRYPTKEY key);
BOOL CryptGetKeyParam(HCRYPTKEY key, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags);

// In place. Stream ciphers keep their length; block ciphers need whole blocks unless `final`, which
// adds PKCS #5 padding (encrypt) or checks and removes it (decrypt). After a final call the key is
// back at its start (RC4 key stream restarted, CBC chain back to the IV). RSA keys encrypt with
// PKCS #1 v1.5 and give the result least significant byte first, as the blobs do.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD bufferLength);
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length);

// ---- Hashes -------------------------------------------------------------------------------------------
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// Reading HP_HASHVAL finishes the hash: it can be read again, but not fed any more.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD flags);
BOOL CryptDuplicateHash(HCRYPTHASH hash, DWORD* reserved, DWORD flags, HCRYPTHASH* out);
BOOL CryptDestroyHash(HCRYPTHASH hash);

namespace win::crypt {
// Makes the process's providers refuse PLAINTEXTKEYBLOB import and export with NTE_BAD_TYPE, as
// older providers do; lets callers exercise their own plain-key paths. Off by default.
void SetPlainKeyBlobsRefused(bool refused);
bool PlainKeyBlobsRefused();

// The process's cryptographic random source (the one behind CryptGenRandom): fills `out`; false
// when it failed.
bool RandomBytes(BYTE* out, size_t length);
} // namespace win::crypt
