// zlib deflate and inflate (zlib format, RFC 1950) as mutators, made by a process-wide factory.
#include "runtime/Mutators.h"
#include "runtime/Singleton.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace SYSUtils {

namespace {

constexpr DWORD kZLibBlock = 1024;

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    if (size && items > SIZE_MAX / size)
        return Z_NULL;
    return std::malloc(static_cast<size_t>(items) * size);
}
void ZFree(voidpf, voidpf p) { std::free(p); }

class CBase : public CImplObj<IMutator> {
public:
    CBase()
    {
        std::memset(&m_zs, 0, sizeof m_zs);
        m_zs.zalloc = ZAlloc;
        m_zs.zfree = ZFree;
    }

    void Transform(IStreamSeq* source, const void* data, DWORD length, IStreamSeq* target, DWORD limit) override
    {
        uint64_t remaining = limit;
        if (!source) {
            if (length) {
                SetInput(static_cast<const BYTE*>(data), length);
                uint64_t unlimited = UINT64_MAX;
                StepLoop(target, unlimited, Z_NO_FLUSH);
            }
            if (limit)
                StepLoop(target, remaining, Z_SYNC_FLUSH);
            SetInput(nullptr, 0);
            return;
        }
        if (limit == 0)
            return;
        BYTE in[kZLibBlock];
        while (remaining) {
            DWORD n = source->Read(in, kZLibBlock);
            if (n == 0) {
                StepLoop(target, remaining, Z_SYNC_FLUSH);
                break;
            }
            SetInput(in, n);
            StepLoop(target, remaining, Z_NO_FLUSH);
            SetInput(nullptr, 0);
        }
        SetInput(nullptr, 0);
    }

    // Finishes the stream: the deflater writes the rest and the trailer; true once the stream end is
    // reached (for the inflater: the compressed data was complete).
    bool Flush(IStreamSeq* target) override
    {
        uint64_t unlimited = UINT64_MAX;
        return StepLoop(target, unlimited, Z_FINISH);
    }

    // Initialises the zlib stream; raises on failure.
    void Init()
    {
        int r = InitStream();
        if (r != Z_OK)
            RaiseError(E_FAIL, &kZLibErrorId);
        m_ready = true;
    }

protected:
    virtual int InitStream() = 0;
    virtual int Step(int flush) = 0;

    z_stream m_zs;
    bool m_ready = false;

private:
    void SetInput(const BYTE* data, DWORD length)
    {
        m_zs.next_in = const_cast<Bytef*>(data);
        m_zs.avail_in = length;
    }

    bool StepLoop(IStreamSeq* target, uint64_t& remaining, int flush)
    {
        if (!m_ready)
            RaiseError(E_FAIL, &kZLibErrorId);
        BYTE out[kZLibBlock];
        for (;;) {
            m_zs.next_out = out;
            m_zs.avail_out = kZLibBlock;
            int r = Step(flush);
            if (r == Z_BUF_ERROR)
                return false;
            if (r == Z_MEM_ERROR)
                RaiseOutOfMemory(0);
            if (r == Z_STREAM_ERROR && m_zs.avail_in == 0)
                return true;
            // No preset dictionary is ever given, so a stream that needs one cannot be inflated
            // (and inflate would keep asking without taking more input).
            if (r < 0 || r == Z_NEED_DICT)
                RaiseError(E_FAIL, &kZLibErrorId);
            DWORD produced = kZLibBlock - m_zs.avail_out;
            if (produced) {
                remaining = remaining > produced ? remaining - produced : 0;
                target->Write(out, produced);
            }
            if (r == Z_STREAM_END)
                return true;
            if (m_zs.avail_in == 0 && m_zs.avail_out != 0)
                return false;
        }
    }
};

class CDeflate final : public CBase {
public:
    explicit CDeflate(int level) : m_level(level) {}
    ~CDeflate() override
    {
        if (m_ready)
            deflateEnd(&m_zs);
    }
    void Reset() override
    {
        if (!m_ready || deflateReset(&m_zs) != Z_OK)
            RaiseError(E_FAIL, &kZLibErrorId);
    }

protected:
    int InitStream() override { return deflateInit(&m_zs, m_level); }
    int Step(int flush) override { return deflate(&m_zs, flush); }

private:
    int m_level;
};

class CInflate final : public CBase {
public:
    ~CInflate() override
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }
    void Reset() override
    {
        if (!m_ready || inflateReset(&m_zs) != Z_OK)
            RaiseError(E_FAIL, &kZLibErrorId);
    }

protected:
    int InitStream() override { return inflateInit(&m_zs); }
    int Step(int flush) override { return inflate(&m_zs, flush); }
};

template <class T, class... Args>
void MakeInto(IMutator** out, Args... args)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    T* m = new T(args...);
    m->AddRef();
    *out = m;   // the new mutator stays in `out` even when its initialisation fails
    m->Init();
}

} // namespace

class CImplMutZLibFactory final
    : public CSingletonObj<CImplMutZLibFactory, SINGLETON_ZLIB, IMutatorZLib::IFactory> {
public:
    static constexpr const char* kName = "CImplMutZLibFactory";
    void CreateDeflate(int level, IMutator** out) override { MakeInto<CDeflate>(out, level); }
    void CreateInflate(IMutator** out) override { MakeInto<CInflate>(out); }
};

void CreateMutZLibFactoryObject(REFIID iid, void** out) { CImplMutZLibFactory::Create(iid, out); }

void GetZLibFactory(IMutatorZLib::IFactory** out)
{
    if (*out) {
        (*out)->Release();
        *out = nullptr;
    }
    CreateThroughRecord(CF_MutZLibFactory, CreateMutZLibFactoryObject, out);
    if (!*out)
        RaiseError(E_NOINTERFACE, &IMutatorZLib::IFactory::kIID);
}

} // namespace SYSUtils
