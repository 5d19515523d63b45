// OpenSSL's DES-CBC (from its legacy provider) set up for encryption with a fixed key, a zero IV and
// no padding: the baseline the relay link's DES encryption is measured against.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace velmo_bench {

class EvpDesCbc {
public:
    EvpDesCbc()
    {
        m_lib = OSSL_LIB_CTX_new();
        m_legacy = OSSL_PROVIDER_load(m_lib, "legacy");
        m_default = OSSL_PROVIDER_load(m_lib, "default");
        m_cipher = EVP_CIPHER_fetch(m_lib, "DES-CBC", nullptr);
        m_ctx = EVP_CIPHER_CTX_new();
        const unsigned char key[8] = {1, 35, 69, 103, 137, 171, 205, 239}, iv[8] = {};
        m_ok = m_cipher && EVP_EncryptInit_ex2(m_ctx, m_cipher, key, iv, nullptr) == 1;
        if (m_ok)
            EVP_CIPHER_CTX_set_padding(m_ctx, 0);
    }
    ~EvpDesCbc()
    {
        EVP_CIPHER_CTX_free(m_ctx);
        EVP_CIPHER_free(m_cipher);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_lib);
    }
    EvpDesCbc(const EvpDesCbc&) = delete;
    EvpDesCbc& operator=(const EvpDesCbc&) = delete;

    bool Ok() const { return m_ok; }
    // Encrypts `length` bytes (whole blocks) from `in` to `out`, the chain running on.
    void Update(unsigned char* out, const unsigned char* in, int length)
    {
        int n = 0;
        EVP_CipherUpdate(m_ctx, out, &n, in, length);
    }

private:
    OSSL_LIB_CTX* m_lib = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
    EVP_CIPHER_CTX* m_ctx = nullptr;
    bool m_ok = false;
};

} // namespace velmo_bench
