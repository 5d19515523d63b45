// Objects behind the cryptographic handles. Internal to platform/crypt.
#pragma once

#include "platform/crypt/Crypt.h"
#include "platform/crypt/Rc4.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win::crypt {

// OpenSSL library context of this layer, with the "default" provider and, when installed, the
// "legacy" one (single DES). Kept apart from the process's default context so loading providers
// here changes nothing for the TLS code.
OSSL_LIB_CTX* LibCtx();
// Single-DES ECB from the legacy provider, or null when that provider is missing.
const EVP_CIPHER* DesEcb();

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
Bn NewBn();
// Little-endian bytes <-> numbers, as the key blobs store them.
Bn BnFromLe(const BYTE* data, size_t length);
void BnToLe(const BIGNUM* b, BYTE* out, size_t length); // zero-padded to `length`

// RSA key material; the private half is present when `d` is set.
struct RsaMaterial {
    DWORD bits = 0;
    Bn n, e, d, p, q, dp, dq, qinv;
    bool HasPrivate() const { return d != nullptr; }
    size_t ModulusBytes() const { return bits / 8; }
};

// Makes a new pair of `bits` bits with exponent 65537.
std::shared_ptr<RsaMaterial> GenerateRsa(DWORD bits);
// m^e mod n (public) or c^d mod n (private) on big-endian blocks of the modulus length.
bool RsaPublic(const RsaMaterial& k, const BYTE* in, BYTE* out);
bool RsaPrivate(const RsaMaterial& k, const BYTE* in, BYTE* out);
// PKCS #1 v1.5 encryption block (type 2, random non-zero padding) of `length` bytes, big-endian.
bool Pkcs1Pad(const BYTE* data, size_t length, BYTE* block, size_t blockLength);
// Extracts the message of a type-2 block; false when the block is malformed.
bool Pkcs1Unpad(const BYTE* block, size_t blockLength, std::vector<BYTE>& out);

// A key object: a session key (RC4, DES) or an RSA key.
struct Key {
    ALG_ID alg = 0;
    DWORD flags = 0; // CRYPT_EXPORTABLE as given at generation or import
    // Session keys.
    std::vector<BYTE> secret;
    Rc4 rc4;
    // Block ciphers.
    DWORD mode = CRYPT_MODE_CBC;
    BYTE iv[8] = {};
    BYTE chain[8] = {};
    std::shared_ptr<EVP_CIPHER_CTX> enc, dec;
    // RSA keys (shared between duplicates: the material never changes).
    std::shared_ptr<RsaMaterial> rsa;

    bool IsRsa() const { return rsa != nullptr; }
    bool IsBlock() const { return alg == CALG_DES; }
    DWORD BlockBytes() const { return IsBlock() ? 8 : 0; }
    // Back to the start state: RC4 key stream from the beginning, CBC chain at the IV.
    void Restart();
};

// Sets up a session key from its bytes; false (with the last error) for a bad algorithm or length.
bool InitSessionKey(Key& key, ALG_ID alg, const BYTE* bytes, size_t length);

struct Hash {
    ALG_ID alg = 0;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx{nullptr, EVP_MD_CTX_free};
    bool finished = false;
    std::vector<BYTE> value;
};

// A key container: holds the exchange key made or imported into it.
struct Container {
    std::mutex lock;
    std::shared_ptr<RsaMaterial> exchange;
    DWORD exchangeFlags = 0;
};

struct Provider {
    std::shared_ptr<Container> container;
};

// Handle tables: values are never reused while the process lives.
template <class T>
class HandleTable {
public:
    ULONG_PTR Insert(std::shared_ptr<T> obj)
    {
        std::lock_guard g(m_lock);
        ULONG_PTR h = m_next;
        m_next += 4;
        m_items.emplace(h, std::move(obj));
        return h;
    }
    std::shared_ptr<T> Find(ULONG_PTR h)
    {
        std::lock_guard g(m_lock);
        auto it = m_items.find(h);
        return it == m_items.end() ? nullptr : it->second;
    }
    bool Erase(ULONG_PTR h)
    {
        std::shared_ptr<T> dying;
        std::lock_guard g(m_lock);
        auto it = m_items.find(h);
        if (it == m_items.end())
            return false;
        dying = std::move(it->second);
        m_items.erase(it);
        return true;
    }
    explicit HandleTable(ULONG_PTR first) : m_next(first) {}

private:
    std::mutex m_lock;
    std::map<ULONG_PTR, std::shared_ptr<T>> m_items;
    ULONG_PTR m_next;
};

HandleTable<Provider>& Providers();
HandleTable<Key>& Keys();
HandleTable<Hash>& Hashes();

// Sets the last error and returns FALSE.
inline BOOL Fail(HRESULT code)
{
    SetLastError(static_cast<DWORD>(code));
    return FALSE;
}
inline BOOL FailWin32(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Blob import and export (CryptBlobs.cpp).
BOOL ImportBlob(Provider& prov, const BYTE* data, DWORD length, HCRYPTKEY pubKey, DWORD flags, HCRYPTKEY* out);
BOOL ExportBlob(Key& key, HCRYPTKEY expKey, DWORD blobType, DWORD flags, BYTE* data, DWORD* length);

} // namespace win::crypt
