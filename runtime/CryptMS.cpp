// The provider singleton, key and hash objects over the platform's cryptographic service.
#include "runtime/CryptMS.h"

#include "runtime/Singleton.h"
#include "runtime/StreamBufSolid.h"
#include "platform/win/LeBytes.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace SYSUtils {

namespace {

const BYTE kExchangeKeyOne[596] = {
    0x07, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 0x52, 0x53, 0x41, 0x32, 0x00, 0x04, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0xF7, 0xB5, 0x28, 0x1F, 0x43, 0xA5, 0x3D, 0x05, 0xFE, 0x5B, 0xFC, 0x52,
    0xB8, 0x5D, 0xD4, 0x9F, 0xC2, 0x4A, 0x3E, 0xB2, 0x9A, 0x6F, 0x54, 0x3D, 0x18, 0xBD, 0xE6, 0x57,
    0xA7, 0x49, 0x0D, 0xA2, 0x36, 0x87, 0x4D, 0x3F, 0xFD, 0x9E, 0xEF, 0x9E, 0x13, 0x06, 0x21, 0x3D,
    0x41, 0xF3, 0x7B, 0x7D, 0x1F, 0xF9, 0x08, 0x17, 0xA9, 0x21, 0x8B, 0x31, 0xFC, 0xAD, 0xB7, 0x71,
    0x4A, 0xD9, 0x10, 0x33, 0xB2, 0x1C, 0x31, 0x63, 0x04, 0x56, 0x4A, 0x7E, 0x9A, 0xDE, 0x48, 0x25,
    0x95, 0x42, 0x9C, 0xED, 0xC2, 0xDD, 0x71, 0x9C, 0x6A, 0xAB, 0xCB, 0x3F, 0x8D, 0x98, 0x6E, 0xA9,
    0x01, 0x63, 0x57, 0xB6, 0xEF, 0xC3, 0x9A, 0x53, 0x2B, 0xBB, 0xFB, 0x5F, 0xDC, 0xAE, 0xF7, 0xA0,
    0xB8, 0x7E, 0x29, 0xD8, 0x02, 0x63, 0x6E, 0x8C, 0x44, 0xFE, 0x8F, 0xBA, 0x49, 0x50, 0x86, 0x7D,
    0x7C, 0x0B, 0x8E, 0xDF, 0xD1, 0xE9, 0x0E, 0xCF, 0x4E, 0x04, 0xCC, 0x80, 0xB2, 0x9D, 0x9D, 0xFE,
    0x10, 0xCA, 0x22, 0x62, 0x31, 0x5F, 0x31, 0x99, 0x7D, 0x44, 0x1B, 0x97, 0x56, 0x03, 0x4A, 0xBA,
    0x8C, 0x6C, 0xC6, 0x12, 0x49, 0xE0, 0xD6, 0xEC, 0xD7, 0x48, 0xE6, 0xB9, 0x01, 0x50, 0x8A, 0x25,
    0x73, 0x7E, 0x23, 0xA7, 0x29, 0x1B, 0x66, 0xA9, 0x88, 0xF3, 0xD9, 0xE7, 0xA4, 0x40, 0xD5, 0xD2,
    0x8C, 0x00, 0x53, 0xF1, 0x47, 0x4D, 0x12, 0xB5, 0x53, 0xF6, 0x68, 0x96, 0xE6, 0x54, 0x8B, 0x55,
    0xB2, 0x8A, 0x37, 0x95, 0xA3, 0x96, 0x6B, 0x65, 0x03, 0x76, 0xCB, 0x2C, 0x48, 0x2C, 0x88, 0x6E,
    0xF8, 0x67, 0x02, 0x63, 0xC7, 0x46, 0xE2, 0xEE, 0x5A, 0x8E, 0x12, 0x4E, 0x0A, 0xF7, 0x03, 0x7A,
    0xB8, 0x1F, 0x0C, 0xD2, 0x79, 0xAF, 0x8B, 0x5A, 0x03, 0xE9, 0xA5, 0x5C, 0xB4, 0x42, 0x76, 0x60,
    0x98, 0x67, 0x26, 0xED, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x35, 0x16, 0xCC, 0x8C, 0xF9, 0x72, 0x0D, 0xCC, 0x0A, 0x7C, 0x90, 0xE6,
    0x5A, 0x67, 0x78, 0x9B, 0x1E, 0x61, 0x24, 0xB0, 0x1A, 0xFA, 0x3F, 0xCE, 0xFE, 0xC5, 0x59, 0xC6,
    0xCE, 0xA4, 0xC0, 0x2B, 0xD5, 0xAF, 0xF0, 0x33, 0x03, 0x97, 0x2B, 0x8B, 0x9C, 0x1F, 0x63, 0xD7,
    0xF3, 0x5A, 0xED, 0x68, 0x5B, 0x2F, 0xEB, 0x23, 0xDB, 0x56, 0xC3, 0x4B, 0xDB, 0x05, 0xE5, 0xB4,
    0x21, 0x87, 0xB8, 0x4C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
};

constexpr DWORD kBlobHeader = 8;
constexpr DWORD kPlainHeader = 12;
constexpr DWORD kSimpleBlob1024 = 140;

using win::LoadLe32;
using win::StoreLe32;

// The platform handle of a key given as an interface (0 for none).
ULONG_PTR HandleOf(ICryptKey* key)
{
    if (!key)
        return 0;
    void* p = nullptr;
    if (FAILED(key->QueryInterface(IHandle::kIID, &p)) || !p)
        RaiseError(E_NOINTERFACE, &IHandle::kIID);
    auto* h = static_cast<IHandle*>(p);
    auto value = reinterpret_cast<ULONG_PTR>(h->GetHandle());
    h->Release();
    return value;
}

// A platform key that lives for one scope.
struct TempKey {
    HCRYPTKEY handle = 0;
    ~TempKey()
    {
        if (handle)
            CryptDestroyKey(handle);
    }
};

void ImportExchangeKeyOne(HCRYPTPROV prov, TempKey& key)
{
    if (!CryptImportKey(prov, kExchangeKeyOne, sizeof kExchangeKeyOne, 0, 0, &key.handle))
        RaiseLastError();
}

bool IsPlainKeyBlob(const BYTE* blob, DWORD length)
{
    return length >= kPlainHeader && blob[0] == PLAINTEXTKEYBLOB && blob[1] == CUR_BLOB_VERSION && blob[2] == 0 &&
           blob[3] == 0 && uint64_t(length) >= kPlainHeader + uint64_t(LoadLe32(blob + kBlobHeader));
}

} // namespace

class CImplCryptMS final : public CSingletonObj<CImplCryptMS, SINGLETON_CRYPT, ICryptHashMS::IFactory,
                                                ICryptKeyMS::IFactory, ICryptRandomFactory> {
public:
    static constexpr const char* kName = "CImplCryptMS";

    CImplCryptMS()
    {
        // A verify-only context of the full RSA provider type; once more with a new key set when that fails.
        const DWORD flags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;
        if (!CryptAcquireContextW(&m_prov, nullptr, nullptr, PROV_RSA_FULL, flags) &&
            !CryptAcquireContextW(&m_prov, nullptr, nullptr, PROV_RSA_FULL, flags | CRYPT_NEWKEYSET))
            RaiseLastError();
    }
    ~CImplCryptMS() override
    {
        if (m_prov)
            CryptReleaseContext(m_prov, 0);
    }

    // ICryptHashMS::IFactory
    void CreateHash(ALG_ID alg, ICryptHashMS** out) override;
    // ICryptKeyMS::IFactory
    void GenerateKey(ALG_ID alg, DWORD flags, ICryptKeyMS** out) override;
    void ImportKey(ICryptKey* unwrap, const void* blob, DWORD blobLength, DWORD flags, ICryptKeyMS** out) override;
    void ImportPlainKey(ALG_ID alg, const void* key, DWORD keyLength, DWORD flags, ICryptKeyMS** out) override;
    // ICryptRandomFactory
    void GenerateRandom(void* buffer, DWORD length) override
    {
        if (!CryptGenRandom(m_prov, length, static_cast<BYTE*>(buffer)))
            RaiseLastError();
    }

    HCRYPTPROV Provider() const { return m_prov; }

    // The provider's count holds a unit for every live key and hash, so it outlives them.
    static void Hold() { Count().fetch_add(1); }
    static void Unhold() { Count().fetch_sub(1); }
    static HCRYPTPROV ProcessProvider() { return Peek() ? Peek()->m_prov : 0; }

private:
    HCRYPTPROV m_prov = 0;
};

namespace {

class CImplCryptKeyMS final : public CImplObj<ICryptKeyMS, IHandle> {
public:
    CImplCryptKeyMS() { CImplCryptMS::Hold(); }
    ~CImplCryptKeyMS() override
    {
        if (m_key)
            CryptDestroyKey(m_key);
        CImplCryptMS::Unhold();
    }
    void* FindInterface(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == ICryptKeyMS::kIID || iid == ICryptKey::kIID)
            return static_cast<ICryptKeyMS*>(this);
        return iid == IHandle::kIID ? static_cast<IHandle*>(this) : nullptr;
    }

    void Reset() override
    {
        std::vector<BYTE> scratch(2 * static_cast<size_t>(GetBlockLength()));
        DWORD length = 0;
        if (!CryptEncrypt(m_key, 0, TRUE, 0, scratch.data(), &length, static_cast<DWORD>(scratch.size())))
            RaiseLastError();
    }
    DWORD GetBlockLength() override
    {
        DWORD bits = 0, length = sizeof bits;
        BYTE value[4] = {};
        if (!CryptGetKeyParam(m_key, KP_BLOCKLEN, value, &length, 0))
            RaiseLastError();
        bits = LoadLe32(value);
        DWORD bytes = (bits + 7) / 8;
        return bytes ? bytes : 1;
    }
    DWORD Encrypt(void* data, DWORD dataLength, DWORD bufferLength) override
    {
        DWORD length = dataLength;
        if (!CryptEncrypt(m_key, 0, m_final, TakeFlags(), static_cast<BYTE*>(data), &length, bufferLength))
            RaiseLastError();
        return length;
    }
    DWORD Decrypt(void* data, DWORD dataLength) override
    {
        DWORD length = dataLength;
        if (!CryptDecrypt(m_key, 0, m_final, TakeFlags(), static_cast<BYTE*>(data), &length))
            RaiseLastError();
        return length;
    }

    DWORD GetParam(DWORD id, void* buffer, DWORD length) override
    {
        if (!CryptGetKeyParam(m_key, id, static_cast<BYTE*>(buffer), &length, TakeFlags()))
            RaiseLastError();
        return length;
    }
    void SetParam(DWORD id, const void* data) override
    {
        if (!CryptSetKeyParam(m_key, id, static_cast<const BYTE*>(data), TakeFlags()))
            RaiseLastError();
    }
    void SetFinal(bool final) override { m_final = final; }
    bool GetFinal() override { return m_final; }
    void SetFlags(DWORD flags) override { m_flags = flags; }
    DWORD GetFlags() override { return m_flags; }

    void Export(ICryptKey* wrap, DWORD blobType, BufferRef& out) override
    {
        const HCRYPTKEY wrapKey = HandleOf(wrap);
        const DWORD flags = TakeFlags();
        DWORD size = 0;
        if (!CryptExportKey(m_key, wrapKey, blobType, flags, nullptr, &size)) {
            const DWORD error = GetLastError();
            if (static_cast<HRESULT>(error) == NTE_BAD_TYPE && blobType == PLAINTEXTKEYBLOB) {
                ExportPlainThroughKeyOne(error, out);
                return;
            }
            RaiseHResult(static_cast<HRESULT>(error));
        }
        CreateBufferBlock(size, out);
        if (!CryptExportKey(m_key, wrapKey, blobType, flags, out.Data(), &size))
            RaiseLastError();
        if (size < out.Length())
            out = out.Slice(0, size);
    }

    void ExportPlain(BufferRef& out) override
    {
        Export(nullptr, PLAINTEXTKEYBLOB, out);
        if (out.Length() <= 11)
            RaiseError(E_UNEXPECTED, &ICryptKeyMS::kIID);
        out = out.Slice(kPlainHeader, out.Length() - kPlainHeader);
    }

    HANDLE GetHandle() override { return reinterpret_cast<HANDLE>(m_key); }

    HCRYPTKEY m_key = 0;

private:
    DWORD TakeFlags() { return std::exchange(m_flags, 0); }

    // A provider that refuses plain-key blobs still exports a key wrapped in a SIMPLEBLOB; wrapped with
    // the exponent-1 key, the block inside is the plain PKCS #1 block holding the key bytes.
    void ExportPlainThroughKeyOne(DWORD sizeError, BufferRef& out)
    {
        TempKey one;
        ImportExchangeKeyOne(CImplCryptMS::ProcessProvider(), one);
        BYTE simple[kSimpleBlob1024];
        DWORD size = sizeof simple;
        if (!CryptExportKey(m_key, one.handle, SIMPLEBLOB, 0, nullptr, &size))
            RaiseLastError();
        if (size != kSimpleBlob1024)
            RaiseHResult(static_cast<HRESULT>(sizeError));
        if (!CryptExportKey(m_key, one.handle, SIMPLEBLOB, 0, simple, &size))
            RaiseLastError();
        BYTE bitsValue[4] = {};
        DWORD length = sizeof bitsValue;
        if (!CryptGetKeyParam(m_key, KP_KEYLEN, bitsValue, &length, 0))
            RaiseLastError();
        const DWORD n = (LoadLe32(bitsValue) + 7) / 8;
        if (n > kSimpleBlob1024 - kPlainHeader)
            RaiseHResult(static_cast<HRESULT>(sizeError));
        CreateBufferBlock(kPlainHeader + n, out);
        BYTE* p = out.Data();
        p[0] = PLAINTEXTKEYBLOB;
        p[1] = CUR_BLOB_VERSION;
        p[2] = 0;
        p[3] = 0;
        StoreLe32(p + 4, LoadLe32(simple + 4));
        StoreLe32(p + 8, n);
        const BYTE* block = simple + kPlainHeader; // little-endian: the key bytes come first, reversed
        std::reverse_copy(block, block + n, p + kPlainHeader);
        std::fill(std::begin(simple), std::end(simple), 0);
    }

    bool m_final = false;
    DWORD m_flags = 0;
};

class CImplCryptHashMS final : public CImplObj<ICryptHashMS, IHandle> {
public:
    CImplCryptHashMS() { CImplCryptMS::Hold(); }
    ~CImplCryptHashMS() override
    {
        if (m_hash)
            CryptDestroyHash(m_hash);
        CImplCryptMS::Unhold();
    }
    void* FindInterface(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == ICryptHashMS::kIID || iid == ICryptHash::kIID)
            return static_cast<ICryptHashMS*>(this);
        return iid == IHandle::kIID ? static_cast<IHandle*>(this) : nullptr;
    }

    void Reset() override
    {
        BYTE value[4] = {};
        DWORD length = sizeof value;
        if (!CryptGetHashParam(m_hash, HP_ALGID, value, &length, 0))
            RaiseLastError();
        CryptDestroyHash(m_hash);
        m_hash = 0;
        if (!CryptCreateHash(CImplCryptMS::ProcessProvider(), LoadLe32(value), 0, 0, &m_hash))
            RaiseLastError();
    }
    void HashData(const void* data, DWORD length) override
    {
        if (length && !CryptHashData(m_hash, static_cast<const BYTE*>(data), length, 0))
            RaiseLastError();
    }
    void GetValue(BufferRef& out) override
    {
        BYTE value[4] = {};
        DWORD length = sizeof value;
        if (!CryptGetHashParam(m_hash, HP_HASHSIZE, value, &length, 0))
            RaiseLastError();
        DWORD size = LoadLe32(value);
        CreateBufferBlock(size, out);
        if (!CryptGetHashParam(m_hash, HP_HASHVAL, out.Data(), &size, 0))
            RaiseLastError();
    }
    DWORD GetParam(DWORD id, void* buffer, DWORD length) override
    {
        if (!CryptGetHashParam(m_hash, id, static_cast<BYTE*>(buffer), &length, 0))
            RaiseLastError();
        return length;
    }
    void SetParam(DWORD id, const void* data) override
    {
        if (!CryptSetHashParam(m_hash, id, static_cast<const BYTE*>(data), 0))
            RaiseLastError();
    }
    HANDLE GetHandle() override { return reinterpret_cast<HANDLE>(m_hash); }

    HCRYPTHASH m_hash = 0;
};

// Puts a new, empty object into `out` (what it held is released) and returns it.
template <class T, class I>
T* NewInto(I** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    T* obj = new T;
    obj->AddRef();
    *out = obj;
    return obj;
}

} // namespace

void CImplCryptMS::CreateHash(ALG_ID alg, ICryptHashMS** out)
{
    auto* hash = NewInto<CImplCryptHashMS>(out);
    if (!CryptCreateHash(m_prov, alg, 0, 0, &hash->m_hash))
        RaiseLastError();
}

void CImplCryptMS::GenerateKey(ALG_ID alg, DWORD flags, ICryptKeyMS** out)
{
    auto* key = NewInto<CImplCryptKeyMS>(out);
    if (!CryptGenKey(m_prov, alg, flags, &key->m_key))
        RaiseLastError();
}

void CImplCryptMS::ImportKey(ICryptKey* unwrap, const void* blob, DWORD blobLength, DWORD flags, ICryptKeyMS** out)
{
    const HCRYPTKEY unwrapKey = HandleOf(unwrap);
    auto* key = NewInto<CImplCryptKeyMS>(out);
    const BYTE* data = static_cast<const BYTE*>(blob);
    if (CryptImportKey(m_prov, data, blobLength, unwrapKey, flags, &key->m_key))
        return;
    const DWORD error = GetLastError();
    if (static_cast<HRESULT>(error) != NTE_BAD_TYPE || !IsPlainKeyBlob(data, blobLength))
        RaiseHResult(static_cast<HRESULT>(error));

    // The provider refuses plain keys: carry the key through the exponent-1 key.
    if (LoadLe32(data + kBlobHeader) > 125)
        RaiseHResult(static_cast<HRESULT>(error)); // does not fit one 128-byte block
    if (!ImportPlainKeyThroughKeyOne(m_prov, data, blobLength, flags, &key->m_key))
        RaiseLastError();
}

void CImplCryptMS::ImportPlainKey(ALG_ID alg, const void* keyBytes, DWORD keyLength, DWORD flags, ICryptKeyMS** out)
{
    std::vector<BYTE> blob(kPlainHeader + static_cast<size_t>(keyLength));
    blob[0] = PLAINTEXTKEYBLOB;
    blob[1] = CUR_BLOB_VERSION;
    StoreLe32(blob.data() + 4, alg);
    StoreLe32(blob.data() + 8, keyLength);
    if (keyLength)
        std::copy_n(static_cast<const BYTE*>(keyBytes), keyLength, blob.data() + kPlainHeader);
    try {
        ImportKey(nullptr, blob.data(), static_cast<DWORD>(blob.size()), flags, out);
    } catch (...) {
        std::fill(blob.begin(), blob.end(), 0);
        throw;
    }
    std::fill(blob.begin(), blob.end(), 0);
}

void CreateCryptMSObject(REFIID iid, void** out) { CImplCryptMS::Create(iid, out); }

namespace {
template <class I>
void GetFactory(I** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    CreateThroughRecord(CF_CryptMS, CreateCryptMSObject, out);
    if (!*out)
        RaiseError(E_NOINTERFACE, &I::kIID);
}
} // namespace

void GetCryptKeyFactory(ICryptKeyMS::IFactory** out) { GetFactory(out); }
void GetCryptHashFactory(ICryptHashMS::IFactory** out) { GetFactory(out); }
void GetCryptRandomFactory(ICryptRandomFactory** out) { GetFactory(out); }

const BYTE* BuiltInExchangeKeyBlob(DWORD* length)
{
    if (length)
        *length = sizeof kExchangeKeyOne;
    return kExchangeKeyOne;
}

bool IsPlainTextKeyBlob(const BYTE* blob, DWORD length) { return blob && IsPlainKeyBlob(blob, length); }

BOOL ImportPlainKeyThroughKeyOne(HCRYPTPROV prov, const BYTE* plain, DWORD length, DWORD flags, HCRYPTKEY* out)
{
    if (!IsPlainTextKeyBlob(plain, length)) {
        SetLastError(static_cast<DWORD>(NTE_BAD_DATA));
        return FALSE;
    }
    const DWORD n = LoadLe32(plain + kBlobHeader);
    if (n > 125) { // does not fit one 128-byte block
        SetLastError(static_cast<DWORD>(NTE_BAD_LEN));
        return FALSE;
    }
    TempKey one;
    if (!CryptImportKey(prov, kExchangeKeyOne, sizeof kExchangeKeyOne, 0, 0, &one.handle))
        return FALSE;
    // A SIMPLEBLOB whose PKCS #1 v1.5 type-2 block (padding bytes all 1, least significant byte first)
    // the exponent-1 key leaves as it is.
    BYTE simple[kSimpleBlob1024];
    simple[0] = SIMPLEBLOB;
    simple[1] = CUR_BLOB_VERSION;
    simple[2] = 0;
    simple[3] = 0;
    StoreLe32(simple + 4, LoadLe32(plain + 4));
    StoreLe32(simple + 8, CALG_RSA_KEYX);
    BYTE* block = simple + kPlainHeader;
    std::reverse_copy(plain + kPlainHeader, plain + kPlainHeader + n, block);
    block[n] = 0;
    std::fill(block + n + 1, block + 126, BYTE(1));
    block[126] = 2;
    block[127] = 0;
    const BOOL ok = CryptImportKey(prov, simple, sizeof simple, one.handle, flags, out);
    std::fill(std::begin(simple), std::end(simple), 0);
    return ok;
}

} // namespace SYSUtils
