// The runtime's wrappers of the cryptographic service: a process-wide provider object that makes keys
// and hashes and gives random bytes, the key object and the hash object. Callers pass the service's
// algorithm ids (CALG_RC4, CALG_SHA1, ...); every failure raises SYSUtilsException.
#pragma once

#include "platform/crypt/Crypt.h"
#include "runtime/Streams.h"

namespace SYSUtils {

// A key as the cipher mutators drive it.
struct ICryptKey : IUnknown {
    static constexpr IID kIID = MakeGuid("182B73E8-E2F2-4A20-AEAA-AA6ACFC2666E");
    // Back to the start state after a final call.
    virtual void Reset() = 0;
    // Bytes per cipher block; 1 for stream ciphers.
    virtual DWORD GetBlockLength() = 0;
    // In place; returns the output length.
    virtual DWORD Encrypt(void* data, DWORD dataLength, DWORD bufferLength) = 0;
    virtual DWORD Decrypt(void* data, DWORD dataLength) = 0;
};

struct ICryptKeyMS : ICryptKey {
    static constexpr IID kIID = MakeGuid("8DADA90C-24E5-48B8-87FD-B808431818C0");
    // The service's key parameters (KP_...); returns the length of the value.
    virtual DWORD GetParam(DWORD id, void* buffer, DWORD length) = 0;
    virtual void SetParam(DWORD id, const void* data) = 0;
    // The final flag of Encrypt and Decrypt.
    virtual void SetFinal(bool final) = 0;
    virtual bool GetFinal() = 0;
    // Service flags for the next Encrypt, Decrypt, GetParam, SetParam or Export only.
    virtual void SetFlags(DWORD flags) = 0;
    virtual DWORD GetFlags() = 0;
    // The key as a blob of `blobType` (SIMPLEBLOB, PUBLICKEYBLOB, ...), wrapped with `wrap` when given.
    virtual void Export(ICryptKey* wrap, DWORD blobType, BufferRef& out) = 0;
    // The plain key bytes.
    virtual void ExportPlain(BufferRef& out) = 0;

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("87BC944B-7307-4428-8EAB-F796E8DEAFF0");
        // `flags` as the service takes them (key length in the upper 16 bits, CRYPT_EXPORTABLE, ...).
        virtual void GenerateKey(ALG_ID alg, DWORD flags, ICryptKeyMS** out) = 0;
        virtual void ImportKey(ICryptKey* unwrap, const void* blob, DWORD blobLength, DWORD flags,
                               ICryptKeyMS** out) = 0;
        virtual void ImportPlainKey(ALG_ID alg, const void* key, DWORD keyLength, DWORD flags, ICryptKeyMS** out) = 0;
    };
};

struct ICryptHash : IUnknown {
    static constexpr IID kIID = MakeGuid("BE245153-3526-47C6-84BA-26D9A4F1666C");
    // Starts again from empty with the same algorithm.
    virtual void Reset() = 0;
    virtual void HashData(const void* data, DWORD length) = 0;
    virtual void GetValue(BufferRef& out) = 0;
};

struct ICryptHashMS : ICryptHash {
    static constexpr IID kIID = MakeGuid("7C364DB8-2D96-4AAC-9D7D-EEB51716D7A1");
    virtual DWORD GetParam(DWORD id, void* buffer, DWORD length) = 0;
    virtual void SetParam(DWORD id, const void* data) = 0;

    struct IFactory : IUnknown {
        static constexpr IID kIID = MakeGuid("8AD28CA1-01FA-4A9F-9146-1921B1617C75");
        virtual void CreateHash(ALG_ID alg, ICryptHashMS** out) = 0;
    };
};

struct ICryptRandomFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("86B8B090-B0ED-4EC9-B1E1-5B03A3237AE8");
    virtual void GenerateRandom(void* buffer, DWORD length) = 0;
};

// Creation routine of record 3 (the provider singleton).
void CreateCryptMSObject(REFIID iid, void** out);

// The provider's factories through record 3 (the runtime is started first); `out` is released and
// receives the factory with one reference.
void GetCryptKeyFactory(ICryptKeyMS::IFactory** out);
void GetCryptHashFactory(ICryptHashMS::IFactory** out);
void GetCryptRandomFactory(ICryptRandomFactory** out);

// The built-in 1024-bit key-exchange private key with public exponent 1 (a PRIVATEKEYBLOB of 596 bytes):
// wrapping with it leaves a block unchanged, which lets plain keys pass through SIMPLEBLOBs on providers
// that refuse plain-key blobs.
const BYTE* BuiltInExchangeKeyBlob(DWORD* length);
// Whether `blob` is a PLAINTEXTKEYBLOB whose key bytes all lie inside `length`.
bool IsPlainTextKeyBlob(const BYTE* blob, DWORD length);
// Imports the key of a PLAINTEXTKEYBLOB on a provider that refuses plain-key blobs: a SIMPLEBLOB of the key
// wrapped with the built-in exponent-1 key, imported with that key. FALSE with the last error on failure.
BOOL ImportPlainKeyThroughKeyOne(HCRYPTPROV prov, const BYTE* plain, DWORD length, DWORD flags, HCRYPTKEY* out);

} // namespace SYSUtils
