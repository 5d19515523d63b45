// A buffering pass-through mutator: holds up to its capacity and hands bytes on in large pieces.
#include "runtime/Mutators.h"
#include "runtime/ObjBase.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace SYSUtils {

namespace {

class CMutatorCache final : public CImplObj<IMutatorCache> {
public:
    explicit CMutatorCache(DWORD capacity) : m_capacity(capacity), m_data(capacity) {}

    void* FindInterface(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IMutatorCache::kIID || iid == IMutator::kIID)
            return static_cast<IMutatorCache*>(this);
        return nullptr;
    }

    void Reset() override { m_read = m_fill = 0; }

    bool Flush(IStreamSeq* target) override
    {
        WriteCached(target, m_fill - m_read);
        return true;
    }

    void Transform(IStreamSeq* source, const void* data, DWORD length, IStreamSeq* target, DWORD limit) override
    {
        if (!source) {
            if (limit)
                WriteCached(target, limit);
            const BYTE* p = static_cast<const BYTE*>(data);
            if (m_capacity == 0) { // nothing to hold back in
                if (length)
                    target->Write(p, length);
                return;
            }
            while (length) {
                DWORD take = std::min(length, m_capacity - m_fill);
                std::memcpy(m_data.data() + m_fill, p, take);
                m_fill += take;
                p += take;
                length -= take;
                if (m_fill == m_capacity)
                    WriteCached(target, m_fill - m_read);
            }
            return;
        }
        DWORD remaining = limit;
        while (remaining) {
            remaining -= WriteCached(target, remaining);
            if (remaining == 0 || m_capacity == 0)
                break;
            DWORD got = source->Read(m_data.data(), m_capacity);
            if (got == 0)
                break;
            m_read = 0;
            m_fill = got;
        }
    }

    DWORD GetCachedCount() override { return m_fill - m_read; }

private:
    // Writes up to `limit` cached bytes; the indexes return to 0 when the cache empties.
    DWORD WriteCached(IStreamSeq* target, DWORD limit)
    {
        DWORD n = std::min(limit, m_fill - m_read);
        if (n) {
            target->Write(m_data.data() + m_read, n);
            m_read += n;
        }
        if (m_read == m_fill)
            m_read = m_fill = 0;
        return n;
    }

    DWORD m_read = 0;
    DWORD m_fill = 0;
    DWORD m_capacity;
    std::vector<BYTE> m_data;
};

} // namespace

void CreateMutatorCacheObject(DWORD capacity, IMutatorCache** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    auto* cache = new CMutatorCache(capacity);
    cache->AddRef();
    *out = cache;
}

void NewMutatorCache(DWORD capacity, IMutatorCache** out)
{
    SysUtilsInitialize();
    void* f = nullptr;
    if (FAILED(GetBufferFactory()->QueryInterface(IMutatorCacheFactory::kIID, &f)) || !f)
        RaiseError(E_NOINTERFACE, &IMutatorCacheFactory::kIID);
    auto* factory = static_cast<IMutatorCacheFactory*>(f);
    try {
        factory->Create(capacity, out);
    } catch (...) {
        factory->Release();
        throw;
    }
    factory->Release();
}

} // namespace SYSUtils
