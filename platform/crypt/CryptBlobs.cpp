// Key blobs, byte for byte in the published layouts:
//   BLOBHEADER   { u8 type; u8 version (2); u16 reserved (0); u32 key algorithm }
//   RSAPUBKEY    { u32 magic ("RSA1" / "RSA2"); u32 modulus bits; u32 public exponent }
//   PUBLICKEYBLOB     header, RSAPUBKEY, modulus
//   PRIVATEKEYBLOB    header, RSAPUBKEY, modulus, prime1, prime2, exponent1, exponent2, coefficient,
//                     private exponent (primes and CRT values half the modulus length)
//   SIMPLEBLOB        header, u32 wrapping algorithm, RSA-encrypted PKCS #1 v1.5 block
//   PLAINTEXTKEYBLOB  header, u32 key length, key bytes
// Every number is stored least significant byte first.
#include "platform/crypt/CryptObjects.h"
#include "platform/win/LeBytes.h"

#include <algorithm>
#include <cstring>

namespace win::crypt {

namespace {

using win::LoadLe32;
using win::StoreLe32;

void PutHeader(BYTE* p, BYTE type, ALG_ID alg)
{
    p[0] = type;
    p[1] = CUR_BLOB_VERSION;
    p[2] = 0;
    p[3] = 0;
    StoreLe32(p + 4, alg);
}

constexpr DWORD kHeader = 8;
constexpr DWORD kRsaHeader = 20; // blob header + RSAPUBKEY

DWORD NoSize(HRESULT code)
{
    Fail(code);
    return 0;
}

bool IsRsaAlg(ALG_ID alg) { return alg == CALG_RSA_KEYX || alg == CALG_RSA_SIGN; }

// Size of a blob, or 0 with the last error set when the key cannot go out that way.
DWORD BlobSize(const Key& key, const Key* wrap, DWORD blobType)
{
    switch (blobType) {
    case PUBLICKEYBLOB:
        if (!key.IsRsa() || wrap)
            return NoSize(NTE_BAD_KEY);
        return kRsaHeader + static_cast<DWORD>(key.rsa->ModulusBytes());
    case PRIVATEKEYBLOB:
        if (!key.IsRsa() || !key.rsa->HasPrivate() || wrap)
            return NoSize(NTE_BAD_KEY);
        if (!(key.flags & CRYPT_EXPORTABLE))
            return NoSize(NTE_BAD_KEY_STATE);
        return kRsaHeader + key.rsa->bits / 8 * 2 + key.rsa->bits / 16 * 5;
    case SIMPLEBLOB:
        if (key.IsRsa())
            return NoSize(NTE_BAD_KEY);
        if (!(key.flags & CRYPT_EXPORTABLE))
            return NoSize(NTE_BAD_KEY_STATE);
        if (!wrap || !wrap->IsRsa())
            return NoSize(NTE_BAD_PUBLIC_KEY);
        if (key.secret.size() + 11 > wrap->rsa->ModulusBytes())
            return NoSize(NTE_BAD_LEN);
        return kHeader + 4 + static_cast<DWORD>(wrap->rsa->ModulusBytes());
    case PLAINTEXTKEYBLOB:
        if (PlainKeyBlobsRefused())
            return NoSize(NTE_BAD_TYPE);
        if (key.IsRsa() || wrap)
            return NoSize(NTE_BAD_KEY);
        if (!(key.flags & CRYPT_EXPORTABLE))
            return NoSize(NTE_BAD_KEY_STATE);
        return kHeader + 4 + static_cast<DWORD>(key.secret.size());
    default:
        return NoSize(NTE_BAD_TYPE);
    }
}

// Reads the numbers of an RSA blob whose RSAPUBKEY is valid; false when the blob is short.
bool ReadRsaNumbers(const BYTE* data, DWORD length, bool priv, RsaMaterial& k)
{
    const DWORD bits = LoadLe32(data + 12);
    const DWORD full = bits / 8, half = bits / 16;
    const DWORD need = kRsaHeader + full + (priv ? full + 5 * half : 0);
    if (length < need)
        return false;
    const BYTE* p = data + kRsaHeader;
    k.bits = bits;
    BYTE e[4];
    StoreLe32(e, LoadLe32(data + 16));
    k.e = BnFromLe(e, 4);
    k.n = BnFromLe(p, full);
    p += full;
    if (priv) {
        k.p = BnFromLe(p, half);
        k.q = BnFromLe(p + half, half);
        k.dp = BnFromLe(p + 2 * half, half);
        k.dq = BnFromLe(p + 3 * half, half);
        k.qinv = BnFromLe(p + 4 * half, half);
        k.d = BnFromLe(p + 5 * half, full);
    }
    return k.n && k.e && (!priv || (k.p && k.q && k.dp && k.dq && k.qinv && k.d));
}

BOOL ImportRsa(const BYTE* data, DWORD length, bool priv, ALG_ID alg, DWORD flags, HCRYPTKEY* out)
{
    if (!IsRsaAlg(alg))
        return Fail(NTE_BAD_ALGID);
    if (length < kRsaHeader)
        return Fail(NTE_BAD_DATA);
    const DWORD magic = LoadLe32(data + 8), bits = LoadLe32(data + 12), e = LoadLe32(data + 16);
    if (magic != (priv ? RSA2_MAGIC : RSA1_MAGIC) || e == 0 || bits < 384 || bits > 16384 ||
        bits % (priv ? 16 : 8))
        return Fail(NTE_BAD_DATA);
    auto rsa = std::make_shared<RsaMaterial>();
    if (!ReadRsaNumbers(data, length, priv, *rsa))
        return Fail(NTE_BAD_DATA);
    // The modulus must fill its stated width: the blocks are that long.
    if (static_cast<DWORD>(BN_num_bits(rsa->n.get())) != bits || !BN_is_odd(rsa->n.get()))
        return Fail(NTE_BAD_DATA);
    auto key = std::make_shared<Key>();
    key->alg = alg;
    key->flags = flags & CRYPT_EXPORTABLE;
    key->rsa = std::move(rsa);
    *out = Keys().Insert(std::move(key));
    return TRUE;
}

} // namespace

BOOL ImportBlob(Provider& prov, const BYTE* data, DWORD length, HCRYPTKEY pubKey, DWORD flags, HCRYPTKEY* out)
{
    if (length < kHeader)
        return Fail(NTE_BAD_DATA);
    const BYTE type = data[0];
    const ALG_ID alg = LoadLe32(data + 4);
    if (data[1] != CUR_BLOB_VERSION)
        return Fail(NTE_BAD_VER);
    if (data[2] || data[3])
        return Fail(NTE_BAD_DATA);
    const DWORD keyFlags = flags & 0xFFFF;
    if (keyFlags & ~(CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_NO_SALT))
        return Fail(NTE_BAD_FLAGS);

    switch (type) {
    case PUBLICKEYBLOB:
        return ImportRsa(data, length, false, alg, keyFlags, out);
    case PRIVATEKEYBLOB:
        // An imported pair stays with its key object; the container keeps the pair it generated.
        return ImportRsa(data, length, true, alg, keyFlags, out);
    case SIMPLEBLOB: {
        if (length < kHeader + 4)
            return Fail(NTE_BAD_DATA);
        if (LoadLe32(data + kHeader) != CALG_RSA_KEYX)
            return Fail(NTE_BAD_ALGID);
        std::shared_ptr<RsaMaterial> rsa;
        if (pubKey) {
            auto wrap = Keys().Find(pubKey);
            if (!wrap)
                return Fail(NTE_BAD_KEY);
            rsa = wrap->rsa;
        } else {
            std::lock_guard g(prov.container->lock);
            rsa = prov.container->exchange;
        }
        if (!rsa || !rsa->HasPrivate())
            return Fail(NTE_NO_KEY);
        const DWORD k = static_cast<DWORD>(rsa->ModulusBytes());
        if (length != kHeader + 4 + k)
            return Fail(NTE_BAD_DATA);
        std::vector<BYTE> cipher(data + kHeader + 4, data + length), block(k), secret;
        std::reverse(cipher.begin(), cipher.end());
        if (!RsaPrivate(*rsa, cipher.data(), block.data()) || !Pkcs1Unpad(block.data(), k, secret))
            return Fail(NTE_BAD_DATA);
        auto key = std::make_shared<Key>();
        key->flags = keyFlags & CRYPT_EXPORTABLE;
        bool ok = InitSessionKey(*key, alg, secret.data(), secret.size());
        std::fill(secret.begin(), secret.end(), 0);
        std::fill(block.begin(), block.end(), 0);
        if (!ok)
            return FALSE;
        *out = Keys().Insert(std::move(key));
        return TRUE;
    }
    case PLAINTEXTKEYBLOB: {
        if (PlainKeyBlobsRefused())
            return Fail(NTE_BAD_TYPE);
        if (length < kHeader + 4)
            return Fail(NTE_BAD_DATA);
        const DWORD n = LoadLe32(data + kHeader);
        if (n > length - kHeader - 4)
            return Fail(NTE_BAD_DATA);
        auto key = std::make_shared<Key>();
        key->flags = keyFlags & CRYPT_EXPORTABLE;
        if (!InitSessionKey(*key, alg, data + kHeader + 4, n))
            return FALSE;
        *out = Keys().Insert(std::move(key));
        return TRUE;
    }
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

BOOL ExportBlob(Key& key, HCRYPTKEY expKey, DWORD blobType, DWORD, BYTE* data, DWORD* length)
{
    std::shared_ptr<Key> wrap;
    if (expKey) {
        wrap = Keys().Find(expKey);
        if (!wrap)
            return Fail(NTE_BAD_KEY);
    }
    const DWORD size = BlobSize(key, wrap.get(), blobType);
    if (!size)
        return FALSE;
    if (!data) {
        *length = size;
        return TRUE;
    }
    if (*length < size) {
        *length = size;
        return FailWin32(ERROR_MORE_DATA);
    }

    switch (blobType) {
    case PUBLICKEYBLOB:
    case PRIVATEKEYBLOB: {
        const RsaMaterial& k = *key.rsa;
        const bool priv = blobType == PRIVATEKEYBLOB;
        const DWORD full = k.bits / 8, half = k.bits / 16;
        PutHeader(data, static_cast<BYTE>(blobType), key.alg);
        StoreLe32(data + 8, priv ? RSA2_MAGIC : RSA1_MAGIC);
        StoreLe32(data + 12, k.bits);
        if (BN_num_bytes(k.e.get()) > 4)
            return Fail(NTE_BAD_KEY);
        BYTE e[4];
        BnToLe(k.e.get(), e, 4);
        std::memcpy(data + 16, e, 4);
        BYTE* p = data + kRsaHeader;
        BnToLe(k.n.get(), p, full);
        if (priv) {
            p += full;
            const BIGNUM* parts[] = {k.p.get(), k.q.get(), k.dp.get(), k.dq.get(), k.qinv.get()};
            for (const BIGNUM* b : parts) {
                if (BN_num_bytes(b) > static_cast<int>(half))
                    return Fail(NTE_BAD_KEY);
                BnToLe(b, p, half);
                p += half;
            }
            BnToLe(k.d.get(), p, full);
        }
        break;
    }
    case SIMPLEBLOB: {
        const size_t k = wrap->rsa->ModulusBytes();
        std::vector<BYTE> block(k), cipher(k);
        if (!Pkcs1Pad(key.secret.data(), key.secret.size(), block.data(), k) ||
            !RsaPublic(*wrap->rsa, block.data(), cipher.data())) {
            std::fill(block.begin(), block.end(), 0);
            return Fail(NTE_FAIL);
        }
        std::fill(block.begin(), block.end(), 0);
        PutHeader(data, SIMPLEBLOB, key.alg);
        StoreLe32(data + kHeader, CALG_RSA_KEYX);
        std::reverse_copy(cipher.begin(), cipher.end(), data + kHeader + 4);
        break;
    }
    case PLAINTEXTKEYBLOB:
        PutHeader(data, PLAINTEXTKEYBLOB, key.alg);
        StoreLe32(data + kHeader, static_cast<DWORD>(key.secret.size()));
        std::copy(key.secret.begin(), key.secret.end(), data + kHeader + 4);
        break;
    }
    *length = size;
    return TRUE;
}

} // namespace win::crypt
