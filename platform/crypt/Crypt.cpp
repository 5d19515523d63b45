// Provider contexts, keys, ciphers and hashes of the CryptoAPI-shaped layer.
#include "platform/crypt/Crypt.h"
#include "platform/crypt/CryptObjects.h"
#include "platform/win/LeBytes.h"

#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace win::crypt {

namespace {

std::atomic<bool> g_plainRefused{false};

struct ContainerTable {
    std::mutex lock;
    std::map<std::u16string, std::shared_ptr<Container>> byName;
};
ContainerTable& Containers()
{
    static ContainerTable* t = new ContainerTable;
    return *t;
}

// Copies a parameter value out in the usual two-call manner.
BOOL PutParam(BYTE* data, DWORD* length, const void* value, DWORD size)
{
    if (!length)
        return FailWin32(ERROR_INVALID_PARAMETER);
    if (!data) {
        *length = size;
        return TRUE;
    }
    if (*length < size) {
        *length = size;
        return FailWin32(ERROR_MORE_DATA);
    }
    if (size)
        std::memcpy(data, value, size);
    *length = size;
    return TRUE;
}

BOOL PutDword(BYTE* data, DWORD* length, DWORD v)
{
    BYTE le[4];
    StoreLe32(le, v);
    return PutParam(data, length, le, 4);
}

std::shared_ptr<EVP_CIPHER_CTX> MakeDesCtx(const BYTE* key, bool encrypt)
{
    const EVP_CIPHER* c = DesEcb();
    if (!c)
        return nullptr;
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), c, key, nullptr, encrypt ? 1 : 0, nullptr) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return ctx;
}

bool DesBlock(EVP_CIPHER_CTX* ctx, const BYTE* in, BYTE* out)
{
    int n = 0;
    return EVP_CipherUpdate(ctx, out, &n, in, 8) == 1 && n == 8;
}

void SetOddParity(BYTE* key, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        BYTE b = key[i] & 0xFE;
        int ones = __builtin_popcount(b);
        key[i] = static_cast<BYTE>(b | ((ones & 1) ? 0 : 1));
    }
}

bool CipherBlocks(Key& k, BYTE* data, DWORD length, bool encrypt)
{
    for (DWORD off = 0; off < length; off += 8) {
        BYTE* b = data + off;
        BYTE tmp[8];
        if (k.mode == CRYPT_MODE_ECB) {
            if (!DesBlock(encrypt ? k.enc.get() : k.dec.get(), b, tmp))
                return false;
            std::memcpy(b, tmp, 8);
        } else if (encrypt) {
            for (int i = 0; i < 8; ++i)
                tmp[i] = b[i] ^ k.chain[i];
            if (!DesBlock(k.enc.get(), tmp, b))
                return false;
            std::memcpy(k.chain, b, 8);
        } else {
            BYTE cipher[8];
            std::memcpy(cipher, b, 8);
            if (!DesBlock(k.dec.get(), cipher, tmp))
                return false;
            for (int i = 0; i < 8; ++i)
                b[i] = tmp[i] ^ k.chain[i];
            std::memcpy(k.chain, cipher, 8);
        }
    }
    return true;
}

std::shared_ptr<Key> FindKey(HCRYPTKEY h)
{
    return h ? Keys().Find(h) : nullptr;
}

std::shared_ptr<Provider> FindProvider(HCRYPTPROV h)
{
    return h ? Providers().Find(h) : nullptr;
}

std::shared_ptr<Hash> FindHash(HCRYPTHASH h)
{
    return h ? Hashes().Find(h) : nullptr;
}

} // namespace

void SetPlainKeyBlobsRefused(bool refused) { g_plainRefused = refused; }
bool PlainKeyBlobsRefused() { return g_plainRefused; }

HandleTable<Provider>& Providers()
{
    static auto* t = new HandleTable<Provider>(0x1000);
    return *t;
}
HandleTable<Key>& Keys()
{
    static auto* t = new HandleTable<Key>(0x2000);
    return *t;
}
HandleTable<Hash>& Hashes()
{
    static auto* t = new HandleTable<Hash>(0x3000);
    return *t;
}

void Key::Restart()
{
    if (alg == CALG_RC4 && !secret.empty())
        rc4.SetKey(secret.data(), secret.size());
    std::memcpy(chain, iv, sizeof chain);
}

bool InitSessionKey(Key& key, ALG_ID alg, const BYTE* bytes, size_t length)
{
    if (alg == CALG_RC4) {
        if (length < 5 || length > 256) {
            Fail(NTE_BAD_LEN);
            return false;
        }
    } else if (alg == CALG_DES) {
        if (length != 8) {
            Fail(NTE_BAD_LEN);
            return false;
        }
        key.enc = MakeDesCtx(bytes, true);
        key.dec = MakeDesCtx(bytes, false);
        if (!key.enc || !key.dec) {
            Fail(NTE_BAD_ALGID);
            return false;
        }
    } else {
        Fail(NTE_BAD_ALGID);
        return false;
    }
    key.alg = alg;
    key.secret.assign(bytes, bytes + length);
    key.Restart();
    return true;
}

} // namespace win::crypt

using namespace win::crypt;

// ---- Provider ---------------------------------------------------------------------------------------

BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR, DWORD provType, DWORD flags)
{
    if (!prov)
        return FailWin32(ERROR_INVALID_PARAMETER);
    *prov = 0;
    if (provType != PROV_RSA_FULL && provType != PROV_RSA_AES)
        return Fail(NTE_PROV_TYPE_NOT_DEF);
    const DWORD known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET |
                        CRYPT_SILENT;
    if (flags & ~known)
        return Fail(NTE_BAD_FLAGS);
    if (!LibCtx())
        return Fail(NTE_FAIL);

    auto p = std::make_shared<Provider>();
    if ((flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
        p->container = std::make_shared<Container>();
        *prov = Providers().Insert(std::move(p));
        return TRUE;
    }

    std::u16string name = container ? std::u16string(container) : std::u16string();
    auto& t = Containers();
    std::lock_guard g(t.lock);
    auto it = t.byName.find(name);
    if (flags & CRYPT_DELETEKEYSET) {
        if (it == t.byName.end())
            return Fail(NTE_BAD_KEYSET);
        t.byName.erase(it);
        return TRUE;
    }
    if (flags & CRYPT_NEWKEYSET) {
        if (it != t.byName.end())
            return Fail(MakeHr(0x8009000F)); // NTE_EXISTS
        it = t.byName.emplace(name, std::make_shared<Container>()).first;
    } else if (it == t.byName.end()) {
        return Fail(NTE_BAD_KEYSET);
    }
    p->container = it->second;
    *prov = Providers().Insert(std::move(p));
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags)
{
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    if (!prov || !Providers().Erase(prov))
        return Fail(NTE_BAD_UID);
    return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer)
{
    if (!FindProvider(prov))
        return Fail(NTE_BAD_UID);
    if (length && !buffer)
        return FailWin32(ERROR_INVALID_PARAMETER);
    if (!RandomBytes(buffer, length))
        return Fail(NTE_FAIL);
    return TRUE;
}

// ---- Keys -----------------------------------------------------------------------------------------------

BOOL CryptGenKey(HCRYPTPROV hprov, ALG_ID alg, DWORD flags, HCRYPTKEY* out)
{
    if (!out)
        return FailWin32(ERROR_INVALID_PARAMETER);
    *out = 0;
    auto prov = FindProvider(hprov);
    if (!prov)
        return Fail(NTE_BAD_UID);
    const DWORD lowFlags = flags & 0xFFFF;
    const DWORD bits = flags >> 16;
    if (lowFlags & ~(CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | 0x4 /* create salt */ | CRYPT_NO_SALT))
        return Fail(NTE_BAD_FLAGS);

    auto key = std::make_shared<Key>();
    key->flags = lowFlags;
    if (alg == AT_KEYEXCHANGE || alg == CALG_RSA_KEYX) {
        DWORD n = bits ? bits : 1024;
        if (n < 512 || n > 16384 || n % 16)
            return Fail(NTE_BAD_FLAGS);
        key->rsa = GenerateRsa(n);
        if (!key->rsa)
            return Fail(NTE_FAIL);
        key->alg = CALG_RSA_KEYX;
        std::lock_guard g(prov->container->lock);
        prov->container->exchange = key->rsa;
        prov->container->exchangeFlags = lowFlags;
    } else if (alg == CALG_RC4) {
        DWORD n = bits ? bits : 128;
        if (n < 40 || n > 128 || n % 8)
            return Fail(NTE_BAD_FLAGS);
        std::vector<BYTE> bytes(n / 8);
        if (!RandomBytes(bytes.data(), bytes.size()))
            return Fail(NTE_FAIL);
        if (!InitSessionKey(*key, alg, bytes.data(), bytes.size()))
            return FALSE;
    } else if (alg == CALG_DES) {
        if (bits && bits != 56 && bits != 64)
            return Fail(NTE_BAD_FLAGS);
        BYTE bytes[8];
        if (!RandomBytes(bytes, sizeof bytes))
            return Fail(NTE_FAIL);
        SetOddParity(bytes, sizeof bytes);
        if (!InitSessionKey(*key, alg, bytes, sizeof bytes))
            return FALSE;
    } else {
        return Fail(NTE_BAD_ALGID);
    }
    *out = Keys().Insert(std::move(key));
    return TRUE;
}

BOOL CryptGetUserKey(HCRYPTPROV hprov, DWORD keySpec, HCRYPTKEY* out)
{
    if (!out)
        return FailWin32(ERROR_INVALID_PARAMETER);
    *out = 0;
    auto prov = FindProvider(hprov);
    if (!prov)
        return Fail(NTE_BAD_UID);
    if (keySpec != AT_KEYEXCHANGE)
        return Fail(NTE_NO_KEY);
    auto key = std::make_shared<Key>();
    {
        std::lock_guard g(prov->container->lock);
        if (!prov->container->exchange)
            return Fail(NTE_NO_KEY);
        key->rsa = prov->container->exchange;
        key->flags = prov->container->exchangeFlags;
    }
    key->alg = CALG_RSA_KEYX;
    *out = Keys().Insert(std::move(key));
    return TRUE;
}

BOOL CryptImportKey(HCRYPTPROV hprov, const BYTE* data, DWORD length, HCRYPTKEY pubKey, DWORD flags, HCRYPTKEY* out)
{
    if (!out || (!data && length))
        return FailWin32(ERROR_INVALID_PARAMETER);
    *out = 0;
    auto prov = FindProvider(hprov);
    if (!prov)
        return Fail(NTE_BAD_UID);
    return ImportBlob(*prov, data, length, pubKey, flags, out);
}

BOOL CryptExportKey(HCRYPTKEY hkey, HCRYPTKEY expKey, DWORD blobType, DWORD flags, BYTE* data, DWORD* length)
{
    if (!length)
        return FailWin32(ERROR_INVALID_PARAMETER);
    auto key = FindKey(hkey);
    if (!key)
        return Fail(NTE_BAD_KEY);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    return ExportBlob(*key, expKey, blobType, flags, data, length);
}

BOOL CryptDuplicateKey(HCRYPTKEY hkey, DWORD* reserved, DWORD flags, HCRYPTKEY* out)
{
    if (!out || reserved || flags)
        return FailWin32(ERROR_INVALID_PARAMETER);
    *out = 0;
    auto key = FindKey(hkey);
    if (!key)
        return Fail(NTE_BAD_KEY);
    auto copy = std::make_shared<Key>(*key);
    if (copy->IsBlock()) {
        // The ECB contexts carry no chaining state, but each key owns its own.
        copy->enc = MakeDesCtx(copy->secret.data(), true);
        copy->dec = MakeDesCtx(copy->secret.data(), false);
        if (!copy->enc || !copy->dec)
            return Fail(NTE_FAIL);
    }
    *out = Keys().Insert(std::move(copy));
    return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY hkey)
{
    if (!hkey || !Keys().Erase(hkey))
        return Fail(NTE_BAD_KEY);
    return TRUE;
}

BOOL CryptGetKeyParam(HCRYPTKEY hkey, DWORD param, BYTE* data, DWORD* length, DWORD flags)
{
    auto key = FindKey(hkey);
    if (!key)
        return Fail(NTE_BAD_KEY);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    switch (param) {
    case KP_ALGID:
        return PutDword(data, length, key->alg);
    case KP_BLOCKLEN:
        return PutDword(data, length, key->IsRsa() ? key->rsa->bits : key->BlockBytes() * 8);
    case KP_KEYLEN:
        return PutDword(data, length,
                        key->IsRsa() ? key->rsa->bits : static_cast<DWORD>(key->secret.size() * 8));
    case KP_PERMISSIONS: {
        DWORD perms = CRYPT_ENCRYPT | CRYPT_DECRYPT | CRYPT_READ | CRYPT_WRITE | CRYPT_MAC;
        if (key->flags & CRYPT_EXPORTABLE)
            perms |= CRYPT_EXPORT;
        return PutDword(data, length, perms);
    }
    case KP_IV:
        if (!key->IsBlock())
            return Fail(NTE_BAD_TYPE);
        return PutParam(data, length, key->iv, sizeof key->iv);
    case KP_MODE:
        if (!key->IsBlock())
            return Fail(NTE_BAD_TYPE);
        return PutDword(data, length, key->mode);
    case KP_PADDING:
        if (!key->IsBlock())
            return Fail(NTE_BAD_TYPE);
        return PutDword(data, length, PKCS5_PADDING);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

BOOL CryptSetKeyParam(HCRYPTKEY hkey, DWORD param, const BYTE* data, DWORD flags)
{
    auto key = FindKey(hkey);
    if (!key)
        return Fail(NTE_BAD_KEY);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    if (!data)
        return FailWin32(ERROR_INVALID_PARAMETER);
    switch (param) {
    case KP_IV:
        if (!key->IsBlock())
            return Fail(NTE_BAD_TYPE);
        std::memcpy(key->iv, data, sizeof key->iv);
        std::memcpy(key->chain, data, sizeof key->chain);
        return TRUE;
    case KP_MODE: {
        if (!key->IsBlock())
            return Fail(NTE_BAD_TYPE);
        DWORD mode = win::LoadLe32(data);
        if (mode != CRYPT_MODE_CBC && mode != CRYPT_MODE_ECB)
            return Fail(NTE_BAD_DATA);
        key->mode = mode;
        return TRUE;
    }
    case KP_PADDING:
        if (!key->IsBlock())
            return Fail(NTE_BAD_TYPE);
        if (win::LoadLe32(data) != PKCS5_PADDING)
            return Fail(NTE_BAD_DATA);
        return TRUE;
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

BOOL CryptEncrypt(HCRYPTKEY hkey, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length,
                  DWORD bufferLength)
{
    if (!length)
        return FailWin32(ERROR_INVALID_PARAMETER);
    auto key = FindKey(hkey);
    if (!key)
        return Fail(NTE_BAD_KEY);
    if (hash)
        return Fail(NTE_BAD_HASH);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    const DWORD n = *length;

    if (key->IsRsa()) {
        const DWORD k = static_cast<DWORD>(key->rsa->ModulusBytes());
        if (n > k - 11)
            return Fail(NTE_BAD_LEN);
        if (!data) {
            *length = k;
            return TRUE;
        }
        if (bufferLength < k) {
            *length = k;
            return FailWin32(ERROR_MORE_DATA);
        }
        std::vector<BYTE> block(k), result(k);
        if (!Pkcs1Pad(data, n, block.data(), k) || !RsaPublic(*key->rsa, block.data(), result.data()))
            return Fail(NTE_FAIL);
        std::reverse_copy(result.begin(), result.end(), data);
        *length = k;
        return TRUE;
    }

    if (key->alg == CALG_RC4) {
        if (data) {
            if (bufferLength < n)
                return FailWin32(ERROR_MORE_DATA);
            key->rc4.Process(data, n);
        }
        if (final)
            key->Restart();
        return TRUE;
    }

    if (key->IsBlock()) {
        const DWORD bs = key->BlockBytes();
        if (!final && n % bs)
            return Fail(NTE_BAD_DATA);
        const DWORD needed = final ? (n / bs + 1) * bs : n;
        if (!data) {
            *length = needed;
            return TRUE;
        }
        if (bufferLength < needed) {
            *length = needed;
            return FailWin32(ERROR_MORE_DATA);
        }
        if (final)
            std::memset(data + n, static_cast<int>(needed - n), needed - n);
        bool ok = CipherBlocks(*key, data, needed, true);
        if (final)
            key->Restart();
        if (!ok)
            return Fail(NTE_FAIL);
        *length = needed;
        return TRUE;
    }
    return Fail(NTE_BAD_KEY);
}

BOOL CryptDecrypt(HCRYPTKEY hkey, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* length)
{
    if (!length)
        return FailWin32(ERROR_INVALID_PARAMETER);
    auto key = FindKey(hkey);
    if (!key)
        return Fail(NTE_BAD_KEY);
    if (hash)
        return Fail(NTE_BAD_HASH);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    const DWORD n = *length;
    if (n && !data)
        return FailWin32(ERROR_INVALID_PARAMETER);

    if (key->IsRsa()) {
        const DWORD k = static_cast<DWORD>(key->rsa->ModulusBytes());
        if (!key->rsa->HasPrivate())
            return Fail(NTE_BAD_KEY);
        if (n != k)
            return Fail(NTE_BAD_DATA);
        std::vector<BYTE> cipher(data, data + k), block(k), message;
        std::reverse(cipher.begin(), cipher.end());
        if (!RsaPrivate(*key->rsa, cipher.data(), block.data()) || !Pkcs1Unpad(block.data(), k, message))
            return Fail(NTE_BAD_DATA);
        std::copy(message.begin(), message.end(), data);
        *length = static_cast<DWORD>(message.size());
        return TRUE;
    }

    if (key->alg == CALG_RC4) {
        if (n)
            key->rc4.Process(data, n);
        if (final)
            key->Restart();
        return TRUE;
    }

    if (key->IsBlock()) {
        const DWORD bs = key->BlockBytes();
        if (n % bs)
            return Fail(NTE_BAD_DATA);
        bool ok = CipherBlocks(*key, data, n, false);
        DWORD out = n;
        if (ok && final) {
            DWORD pad = n ? data[n - 1] : 0;
            ok = pad >= 1 && pad <= bs;
            for (DWORD i = 0; ok && i < pad; ++i)
                ok = data[n - 1 - i] == pad;
            out = n - pad;
            if (!ok) {
                key->Restart();
                return Fail(NTE_BAD_DATA);
            }
        }
        if (final)
            key->Restart();
        if (!ok)
            return Fail(NTE_FAIL);
        *length = out;
        return TRUE;
    }
    return Fail(NTE_BAD_KEY);
}

// ---- Hashes ---------------------------------------------------------------------------------------------

BOOL CryptCreateHash(HCRYPTPROV hprov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* out)
{
    if (!out)
        return FailWin32(ERROR_INVALID_PARAMETER);
    *out = 0;
    if (!FindProvider(hprov))
        return Fail(NTE_BAD_UID);
    if (key)
        return Fail(NTE_BAD_KEY);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    const char* name = alg == CALG_MD5 ? "MD5" : alg == CALG_SHA1 ? "SHA1" : nullptr;
    if (!name)
        return Fail(NTE_BAD_ALGID);
    EVP_MD* md = EVP_MD_fetch(LibCtx(), name, nullptr);
    auto h = std::make_shared<Hash>();
    h->alg = alg;
    h->ctx.reset(EVP_MD_CTX_new());
    bool ok = md && h->ctx && EVP_DigestInit_ex2(h->ctx.get(), md, nullptr) == 1;
    EVP_MD_free(md);
    if (!ok) {
        ERR_clear_error();
        return Fail(NTE_BAD_ALGID);
    }
    *out = Hashes().Insert(std::move(h));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hhash, const BYTE* data, DWORD length, DWORD flags)
{
    auto h = FindHash(hhash);
    if (!h)
        return Fail(NTE_BAD_HASH);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    if (length && !data)
        return FailWin32(ERROR_INVALID_PARAMETER);
    if (h->finished)
        return Fail(NTE_BAD_HASH_STATE);
    if (length && EVP_DigestUpdate(h->ctx.get(), data, length) != 1)
        return Fail(NTE_FAIL);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hhash, DWORD param, BYTE* data, DWORD* length, DWORD flags)
{
    auto h = FindHash(hhash);
    if (!h)
        return Fail(NTE_BAD_HASH);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    const DWORD size = static_cast<DWORD>(EVP_MD_CTX_get_size(h->ctx.get()));
    switch (param) {
    case HP_ALGID:
        return PutDword(data, length, h->alg);
    case HP_HASHSIZE:
        return PutDword(data, length, size);
    case HP_HASHVAL:
        if (!length)
            return FailWin32(ERROR_INVALID_PARAMETER);
        if (data && *length >= size && !h->finished) {
            h->value.resize(size);
            unsigned n = 0;
            if (EVP_DigestFinal_ex(h->ctx.get(), h->value.data(), &n) != 1)
                return Fail(NTE_FAIL);
            h->finished = true;
        }
        if (!h->finished) // size query, or too small a buffer
            return PutParam(data, length, nullptr, size);
        return PutParam(data, length, h->value.data(), size);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

BOOL CryptSetHashParam(HCRYPTHASH hhash, DWORD param, const BYTE* data, DWORD flags)
{
    auto h = FindHash(hhash);
    if (!h)
        return Fail(NTE_BAD_HASH);
    if (flags)
        return Fail(NTE_BAD_FLAGS);
    if (!data)
        return FailWin32(ERROR_INVALID_PARAMETER);
    if (param != HP_HASHVAL)
        return Fail(NTE_BAD_TYPE);
    const size_t size = static_cast<size_t>(EVP_MD_CTX_get_size(h->ctx.get()));
    h->value.assign(data, data + size);
    h->finished = true;
    return TRUE;
}

BOOL CryptDuplicateHash(HCRYPTHASH hhash, DWORD* reserved, DWORD flags, HCRYPTHASH* out)
{
    if (!out || reserved || flags)
        return FailWin32(ERROR_INVALID_PARAMETER);
    *out = 0;
    auto h = FindHash(hhash);
    if (!h)
        return Fail(NTE_BAD_HASH);
    auto copy = std::make_shared<Hash>();
    copy->alg = h->alg;
    copy->finished = h->finished;
    copy->value = h->value;
    copy->ctx.reset(EVP_MD_CTX_new());
    if (!copy->ctx || EVP_MD_CTX_copy_ex(copy->ctx.get(), h->ctx.get()) != 1)
        return Fail(NTE_FAIL);
    *out = Hashes().Insert(std::move(copy));
    return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hhash)
{
    if (!hhash || !Hashes().Erase(hhash))
        return Fail(NTE_BAD_HASH);
    return TRUE;
}
