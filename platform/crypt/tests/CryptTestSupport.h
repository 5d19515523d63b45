// Small helpers shared by the crypt tests.
#pragma once

#include "platform/crypt/Crypt.h"
#include "platform/crypt/tests/ToolRun.h"

#include <gtest/gtest.h>

namespace velmo_test {

// A verify-only provider context for one test.
class CryptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
    }
    void TearDown() override
    {
        for (HCRYPTKEY k : keys)
            CryptDestroyKey(k);
        CryptReleaseContext(prov, 0);
        win::crypt::SetPlainKeyBlobsRefused(false);
    }
    // Keys made through these helpers are destroyed at the end of the test.
    HCRYPTKEY Track(HCRYPTKEY k)
    {
        keys.push_back(k);
        return k;
    }
    HCRYPTKEY ImportPlain(ALG_ID alg, const Bytes& key, DWORD flags = CRYPT_EXPORTABLE)
    {
        Bytes blob = PlainBlob(alg, key);
        HCRYPTKEY k = 0;
        EXPECT_TRUE(CryptImportKey(prov, blob.data(), static_cast<DWORD>(blob.size()), 0, flags, &k))
            << std::hex << GetLastError();
        return Track(k);
    }
    static Bytes PlainBlob(ALG_ID alg, const Bytes& key)
    {
        Bytes blob = {PLAINTEXTKEYBLOB, 2, 0, 0, BYTE(alg), BYTE(alg >> 8), BYTE(alg >> 16), BYTE(alg >> 24)};
        DWORD n = static_cast<DWORD>(key.size());
        for (int i = 0; i < 4; ++i)
            blob.push_back(BYTE(n >> (8 * i)));
        blob.insert(blob.end(), key.begin(), key.end());
        return blob;
    }
    Bytes Export(HCRYPTKEY key, HCRYPTKEY wrap, DWORD type)
    {
        DWORD n = 0;
        if (!CryptExportKey(key, wrap, type, 0, nullptr, &n))
            return {};
        Bytes out(n);
        if (!CryptExportKey(key, wrap, type, 0, out.data(), &n))
            return {};
        out.resize(n);
        return out;
    }

    HCRYPTPROV prov = 0;
    std::vector<HCRYPTKEY> keys;
};

inline HRESULT LastHr() { return static_cast<HRESULT>(GetLastError()); }

} // namespace velmo_test
