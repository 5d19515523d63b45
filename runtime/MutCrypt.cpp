// Block-wise encryption and decryption with a key, as mutators made by a process-wide factory.
// A partial block is kept until the input completes it; an encryptor pads its last block with 0xE5.
#include "runtime/CryptMS.h"
#include "runtime/Mutators.h"
#include "runtime/Singleton.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace SYSUtils {

namespace {

constexpr DWORD kChunk = 1024;
constexpr BYTE kPadByte = 0xE5;

class CCipher final : public CImplObj<IMutator> {
public:
    CCipher(ICryptKey* key, DWORD blockLength, bool encrypt)
        : m_key(key), m_encrypt(encrypt), m_blockLength(blockLength), m_block(blockLength),
          m_work(std::max(kChunk, blockLength))
    {
        m_key->AddRef();
    }
    ~CCipher() override { m_key->Release(); }

    void Reset() override
    {
        m_key->Reset();
        m_kept = 0;
    }

    bool Flush(IStreamSeq* target) override
    {
        if (m_kept == 0)
            return true;
        if (!m_encrypt)
            return false; // the data did not end on a block boundary
        PaddedFinalBlock(target);
        return true;
    }

    void Transform(IStreamSeq* source, const void* data, DWORD length, IStreamSeq* target, DWORD limit) override
    {
        if (!source) {
            Process(static_cast<const BYTE*>(data), length, target);
            if (limit && m_kept && m_encrypt)
                PaddedFinalBlock(target);
            return;
        }
        if (limit == 0)
            return;
        uint64_t rounded = (uint64_t(limit) + m_blockLength - 1) / m_blockLength * m_blockLength;
        if (rounded == m_kept)
            return;
        uint64_t wanted = rounded - m_kept;
        std::vector<BYTE> in(kChunk);
        for (;;) {
            DWORD n = source->Read(in.data(), static_cast<DWORD>(std::min<uint64_t>(wanted, kChunk)));
            if (n == 0)
                break;
            Process(in.data(), n, target);
            wanted -= std::min<uint64_t>(n, wanted);
            if (wanted == 0)
                return;
        }
        if (m_kept && m_encrypt)
            PaddedFinalBlock(target);
    }

private:
    DWORD Apply(BYTE* data, DWORD length)
    {
        return m_encrypt ? m_key->Encrypt(data, length, length) : m_key->Decrypt(data, length);
    }

    void Process(const BYTE* data, DWORD length, IStreamSeq* target)
    {
        if (m_kept && uint64_t(m_kept) + length >= m_blockLength) {
            DWORD take = m_blockLength - m_kept;
            std::memcpy(m_block.data() + m_kept, data, take);
            data += take;
            length -= take;
            m_kept = 0;
            DWORD out = Apply(m_block.data(), m_blockLength);
            target->Write(m_block.data(), out);
        }
        while (length >= m_blockLength) {
            DWORD n = std::max(m_blockLength, std::min(length, kChunk) / m_blockLength * m_blockLength);
            std::memcpy(m_work.data(), data, n);
            DWORD out = Apply(m_work.data(), n);
            target->Write(m_work.data(), out);
            data += n;
            length -= n;
        }
        if (length) {
            std::memcpy(m_block.data() + m_kept, data, length);
            m_kept += length;
        }
    }

    void PaddedFinalBlock(IStreamSeq* target)
    {
        std::fill(m_block.begin() + m_kept, m_block.end(), kPadByte);
        m_kept = 0;
        DWORD out = Apply(m_block.data(), m_blockLength);
        target->Write(m_block.data(), out);
    }

    ICryptKey* m_key;
    DWORD m_kept = 0;
    bool m_encrypt;
    DWORD m_blockLength;
    std::vector<BYTE> m_block;
    std::vector<BYTE> m_work;
};

} // namespace

class CImplMutCryptFactory final
    : public CSingletonObj<CImplMutCryptFactory, SINGLETON_CIPHER, IMutatorCrypt::IFactory> {
public:
    static constexpr const char* kName = "CImplMutCryptFactory";
    void CreateEncryptor(ICryptKey* key, IMutator** out) override { Make(key, true, out); }
    void CreateDecryptor(ICryptKey* key, IMutator** out) override { Make(key, false, out); }

private:
    static void Make(ICryptKey* key, bool encrypt, IMutator** out)
    {
        if (!key)
            RaiseError(E_POINTER, &IMutatorCrypt::IFactory::kIID);
        DWORD block = key->GetBlockLength();
        if (block == 0)
            RaiseError(E_UNEXPECTED, &kCipherErrorId);
        if (*out) {
            (*out)->Release();
            *out = nullptr;
        }
        auto* m = new CCipher(key, block, encrypt);
        m->AddRef();
        *out = m;
    }
};

void CreateMutCryptFactoryObject(REFIID iid, void** out) { CImplMutCryptFactory::Create(iid, out); }

void GetCryptMutatorFactory(IMutatorCrypt::IFactory** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    CreateThroughRecord(CF_MutCryptFactory, CreateMutCryptFactoryObject, out);
    if (!*out)
        RaiseError(E_NOINTERFACE, &IMutatorCrypt::IFactory::kIID);
}

} // namespace SYSUtils
