// OpenSSL plumbing of the crypt layer: library context, numbers, RSA primitives and padding.
#include "platform/crypt/CryptObjects.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace win::crypt {

namespace {

struct Library {
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* desEcb = nullptr;
    Library()
    {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx)
            return;
        OSSL_PROVIDER_load(ctx, "default");
        // Single DES lives in the legacy provider; without it DES keys are refused.
        if (OSSL_PROVIDER_load(ctx, "legacy"))
            desEcb = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
        ERR_clear_error();
    }
};

Library& Lib()
{
    static Library* lib = new Library; // lives until exit: keys may be used from static destructors
    return *lib;
}

struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

} // namespace

OSSL_LIB_CTX* LibCtx() { return Lib().ctx; }
const EVP_CIPHER* DesEcb() { return Lib().desEcb; }

Bn NewBn() { return Bn(BN_new()); }

Bn BnFromLe(const BYTE* data, size_t length)
{
    return Bn(BN_lebin2bn(data, static_cast<int>(length), nullptr));
}

void BnToLe(const BIGNUM* b, BYTE* out, size_t length)
{
    std::memset(out, 0, length);
    if (b)
        BN_bn2lebinpad(b, out, static_cast<int>(length));
}

bool RandomBytes(BYTE* out, size_t length)
{
    // The kernel's generator: it keeps no per-thread state, so any thread may draw from it and end
    // at any time without leaving a generator of its own behind.
    while (length > 0) {
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

std::shared_ptr<RsaMaterial> GenerateRsa(DWORD bits)
{
    std::shared_ptr<RsaMaterial> result;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(LibCtx(), "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) == 1 &&
        EVP_PKEY_generate(ctx, &pkey) == 1) {
        auto k = std::make_shared<RsaMaterial>();
        k->bits = bits;
        struct {
            const char* name;
            Bn* slot;
        } params[] = {
            {OSSL_PKEY_PARAM_RSA_N, &k->n},           {OSSL_PKEY_PARAM_RSA_E, &k->e},
            {OSSL_PKEY_PARAM_RSA_D, &k->d},           {OSSL_PKEY_PARAM_RSA_FACTOR1, &k->p},
            {OSSL_PKEY_PARAM_RSA_FACTOR2, &k->q},     {OSSL_PKEY_PARAM_RSA_EXPONENT1, &k->dp},
            {OSSL_PKEY_PARAM_RSA_EXPONENT2, &k->dq},  {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &k->qinv},
        };
        bool ok = true;
        for (auto& p : params) {
            BIGNUM* b = nullptr;
            if (EVP_PKEY_get_bn_param(pkey, p.name, &b) != 1) {
                ok = false;
                break;
            }
            p.slot->reset(b);
        }
        if (ok && static_cast<DWORD>(BN_num_bits(k->n.get())) == bits)
            result = std::move(k);
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    return result;
}

namespace {
bool ModExp(const BIGNUM* exp, const RsaMaterial& k, const BYTE* in, BYTE* out, bool secret)
{
    size_t len = k.ModulusBytes();
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new_ex(LibCtx()));
    Bn m(BN_bin2bn(in, static_cast<int>(len), nullptr));
    Bn r = NewBn();
    if (!ctx || !m || !r || BN_cmp(m.get(), k.n.get()) >= 0)
        return false;
    int ok = secret ? BN_mod_exp_mont_consttime(r.get(), m.get(), exp, k.n.get(), ctx.get(), nullptr)
                    : BN_mod_exp_mont(r.get(), m.get(), exp, k.n.get(), ctx.get(), nullptr);
    if (ok != 1)
        return false;
    return BN_bn2binpad(r.get(), out, static_cast<int>(len)) == static_cast<int>(len);
}
} // namespace

bool RsaPublic(const RsaMaterial& k, const BYTE* in, BYTE* out) { return ModExp(k.e.get(), k, in, out, false); }

bool RsaPrivate(const RsaMaterial& k, const BYTE* in, BYTE* out)
{
    return k.HasPrivate() && ModExp(k.d.get(), k, in, out, true);
}

bool Pkcs1Pad(const BYTE* data, size_t length, BYTE* block, size_t blockLength)
{
    if (blockLength < 11 || length > blockLength - 11)
        return false;
    size_t padLen = blockLength - 3 - length;
    block[0] = 0;
    block[1] = 2;
    BYTE* ps = block + 2;
    if (!RandomBytes(ps, padLen))
        return false;
    for (size_t i = 0; i < padLen; ++i) {
        while (ps[i] == 0) {
            if (!RandomBytes(&ps[i], 1))
                return false;
        }
    }
    block[2 + padLen] = 0;
    if (length)
        std::memcpy(block + 3 + padLen, data, length);
    return true;
}

bool Pkcs1Unpad(const BYTE* block, size_t blockLength, std::vector<BYTE>& out)
{
    if (blockLength < 11 || block[0] != 0 || block[1] != 2)
        return false;
    size_t i = 2;
    while (i < blockLength && block[i] != 0)
        ++i;
    if (i == blockLength || i < 10) // no separator, or fewer than 8 padding bytes
        return false;
    out.assign(block + i + 1, block + blockLength);
    return true;
}

} // namespace win::crypt
