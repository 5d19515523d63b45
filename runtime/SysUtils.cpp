// The generic object: string, buffer, error, mutator-cache and file-stream factories and the
// class-factory records; start, tear-down and the per-process guard of the runtime.
#include "runtime/SysUtils.h"

#include "platform/threads/Handle.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/ClassFactory.h"
#include "runtime/ObjBase.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace SYSUtils {

std::atomic<LONG>& ObjectCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

namespace {

// ---- holder blocks: header and payload in one allocation ------------------------------------------
class CMemDyn final : public CImplObj<IUnknown> {
public:
    static CMemDyn* Make(DWORD capacity)
    {
        void* mem = std::malloc(sizeof(CMemDyn) + capacity);
        if (!mem)
            RaiseOutOfMemory(sizeof(CMemDyn) + capacity);
        return new (mem) CMemDyn(capacity);
    }
    BYTE* Payload() { return reinterpret_cast<BYTE*>(this + 1); }
    // The last Release's delete gives the one allocation of header and payload back.
    static void operator delete(void* mem) { std::free(mem); }

private:
    explicit CMemDyn(DWORD capacity) : m_capacity(capacity) {}
    ~CMemDyn() override = default;
    DWORD m_capacity;
};
static_assert(sizeof(CMemDyn) % alignof(std::max_align_t) == 0 || alignof(std::max_align_t) <= 8);

template <class Ch>
void MakeText(const Ch* text, LONG length, StrRefT<Ch>& out)
{
    if (length < 0) {
        length = 0;
        if (text)
            while (text[length])
                ++length;
    }
    if (length == 0) {
        out.Clear();
        return;
    }
    size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(Ch);
    if (bytes > 0xFFFFFFF0u)
        RaiseOutOfMemory(bytes);
    CMemDyn* block = CMemDyn::Make(static_cast<DWORD>(bytes));
    Ch* payload = reinterpret_cast<Ch*>(block->Payload());
    if (text)
        std::memcpy(payload, text, static_cast<size_t>(length) * sizeof(Ch));
    else
        payload[0] = 0;
    payload[length] = 0;
    block->AddRef();
    out.Attach(payload, block);
}

// ---- the generic object -----------------------------------------------------------------------
class CImplSysUtilsGeneric;

using CImplCF = CImplCFT<&ObjectCount>;

class CImplSysUtilsGeneric final : public IWStrFactory,
                                   public IAStrFactory,
                                   public IBufferFactory,
                                   public IErrorInfoEx::IFactory,
                                   public IMutatorCacheFactory,
                                   public IStreamFileFactory {
public:
    void* FindInterface(REFIID iid)
    {
        if (iid == IUnknown::kIID || iid == IWStrFactory::kIID)
            return static_cast<IWStrFactory*>(this);
        if (iid == IAStrFactory::kIID)
            return static_cast<IAStrFactory*>(this);
        if (iid == IBufferFactory::kIID)
            return static_cast<IBufferFactory*>(this);
        if (iid == IErrorInfoEx::IFactory::kIID)
            return static_cast<IErrorInfoEx::IFactory*>(this);
        if (iid == IMutatorCacheFactory::kIID)
            return static_cast<IMutatorCacheFactory*>(this);
        if (iid == IStreamFileFactory::kIID)
            return static_cast<IStreamFileFactory*>(this);
        return nullptr;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        ObjectCount().fetch_add(1);
        return S_OK;
    }
    // Not on the object bases: the one generic object is never freed, its references count in the object count.
    ULONG AddRef() override { return static_cast<ULONG>(ObjectCount().fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(ObjectCount().fetch_sub(1) - 1); }

    // IWStrFactory
    void CreateWStr(const WCHAR* text, LONG length, WStrRef& out) override { MakeText(text, length, out); }
    void CreateWStrFromMultiByte(const char* bytes, LONG length, UINT codePage, WStrRef& out) override
    {
        out.Clear();
        if (!bytes)
            return;
        int n = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
        LONG count = length < 0 ? n - 1 : n;
        if (count <= 0)
            return;
        WStrRef tmp;
        CreateWStr(nullptr, count, tmp);
        WCHAR* dst = const_cast<WCHAR*>(tmp.Ptr());
        int got = MultiByteToWideChar(codePage, 0, bytes, length < 0 ? -1 : length, dst, n);
        if (got != n)
            RaiseLastError();
        dst[count] = 0;
        out = std::move(tmp);
    }
    // IAStrFactory
    void CreateAStr(const char* text, LONG length, AStrRef& out) override { MakeText(text, length, out); }
    void CreateAStrFromWide(const WCHAR* text, LONG length, UINT codePage, AStrRef& out) override
    {
        out.Clear();
        if (!text)
            return;
        int n = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
        LONG count = length < 0 ? n - 1 : n;
        if (count <= 0)
            return;
        AStrRef tmp;
        CreateAStr(nullptr, count, tmp);
        char* dst = const_cast<char*>(tmp.Ptr());
        int got = WideCharToMultiByte(codePage, 0, text, length < 0 ? -1 : length, dst, n, nullptr, nullptr);
        if (got != n)
            RaiseLastError();
        dst[count] = 0;
        out = std::move(tmp);
    }
    // IBufferFactory
    void CreateBuffer(DWORD size, BufferRef& out) override
    {
        out.Clear();
        if (size == 0)
            return;
        CMemDyn* block = CMemDyn::Make(size);
        block->AddRef();
        out.Attach(block->Payload(), size, block);
    }
    // IErrorInfoEx::IFactory (Errors.cpp)
    void ToErrorInfo(IErrorInfoEx* err, IErrorInfo** out) override;
    void FromErrorInfo(IErrorInfo* err, IErrorInfoEx** out) override;
    void CreateWithHelpFile(const IID* iid, const WStrRef& source, const WStrRef& description,
                            const WStrRef& helpFile, DWORD context, IErrorInfoEx** out) override;
    void Create(const IID* iid, const WStrRef& source, const WStrRef& description, DWORD context,
                IErrorInfoEx** out) override;
    void FromHResult(HRESULT hr, IErrorInfoEx** out) override;
    void FromException(const EXCEPTION_POINTERS* ep, IErrorInfoEx** out) override;
    // IMutatorCacheFactory
    void Create(DWORD capacity, IMutatorCache** out) override { CreateMutatorCacheObject(capacity, out); }
    // IStreamFileFactory
    HRESULT CreateFile(IStreamFile** out, LPCWSTR path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flagsAndAttributes, void* security, HANDLE templateFile) override
    {
        return CreateStreamFileObject(out, path, access, share, disposition, flagsAndAttributes, security,
                                      templateFile);
    }
    void AttachHandle(IStreamFile** out, HANDLE& handle) override { AttachStreamFileObject(out, handle); }

    CImplCF records[CF_RecordCount];
};

const char* const kRecordNames[CF_RecordCount] = {
    "CImplCF_SysUtilsGeneric", "CImplCF_Version", "CImplCF_WorkerThread", "CImplCF_CryptMS",
    "CImplCF_StreamMutator", "CImplCF_StreamBufList", "CImplCF_StreamBufSolid", "CImplCF_StreamSizeCounter",
    "CImplCF_StreamSizeCounter64", "CImplCF_StreamExpose", "CImplCF_StreamMem", "CImplCF_MutBase64Enc",
    "CImplCF_MutBase64Dec", "CImplCF_MutZLibFactory", "CImplCF_MutCryptFactory", "CImplCF_EventLoggerDumpMT",
    "CImplCF_EventLoggerAStrMT", "CImplCF_EventLoggerWStrMT", "CImplCF_DumpParserEventLogger",
    "CImplCF_DumpLogger", "CImplCF_ObjQueue", "CImplCF_ObjArray", "CImplCF_ObjGuidMap", "CImplCF_ObjGuidMapMT",
    "CImplCF_ThreadPoolFactory", "CImplCF_ThreadCtx", "CImplCF_ErrorMarshaller", "CImplCF_TaskMarshaller",
};

std::atomic<CImplSysUtilsGeneric*> g_generic{nullptr};
HANDLE g_guard = nullptr;
std::mutex g_genericLock;

SingletonSlot g_singletons[SINGLETON_COUNT] = {};
std::mutex g_singletonLock;
std::atomic<void (*)()> g_threadReleaseHook{nullptr};

CImplSysUtilsGeneric* MakeGenericLocked()
{
    CImplSysUtilsGeneric* g = g_generic.load(std::memory_order_acquire);
    if (!g) {
        g = new (std::nothrow) CImplSysUtilsGeneric;
        if (!g)
            RaiseOutOfMemory(sizeof(CImplSysUtilsGeneric));
        g_generic.store(g, std::memory_order_release);
    }
    return g;
}

// Creation routine of record 0: the generic object itself.
void CreateGeneric(REFIID iid, void** out)
{
    std::lock_guard l(g_genericLock);
    CImplSysUtilsGeneric* g = MakeGenericLocked();
    *out = g->FindInterface(iid);
    if (*out)
        ObjectCount().fetch_add(1);
}

} // namespace

// ---- the error factory lives with the error classes ----------------------------------------------
void ErrorFactoryToErrorInfo(IErrorInfoEx* err, IErrorInfo** out);
void ErrorFactoryFromErrorInfo(IErrorInfo* err, IErrorInfoEx** out);
void ErrorFactoryCreate(const IID* iid, const WStrRef& source, const WStrRef& description, const WStrRef* helpFile,
                        DWORD context, IErrorInfoEx** out);
void ErrorFactoryFromHResult(HRESULT hr, IErrorInfoEx** out);
void ErrorFactoryFromException(const EXCEPTION_POINTERS* ep, IErrorInfoEx** out);

void CImplSysUtilsGeneric::ToErrorInfo(IErrorInfoEx* err, IErrorInfo** out) { ErrorFactoryToErrorInfo(err, out); }
void CImplSysUtilsGeneric::FromErrorInfo(IErrorInfo* err, IErrorInfoEx** out) { ErrorFactoryFromErrorInfo(err, out); }
void CImplSysUtilsGeneric::CreateWithHelpFile(const IID* iid, const WStrRef& source, const WStrRef& description,
                                              const WStrRef& helpFile, DWORD context, IErrorInfoEx** out)
{
    ErrorFactoryCreate(iid, source, description, &helpFile, context, out);
}
void CImplSysUtilsGeneric::Create(const IID* iid, const WStrRef& source, const WStrRef& description, DWORD context,
                                  IErrorInfoEx** out)
{
    ErrorFactoryCreate(iid, source, description, nullptr, context, out);
}
void CImplSysUtilsGeneric::FromHResult(HRESULT hr, IErrorInfoEx** out) { ErrorFactoryFromHResult(hr, out); }
void CImplSysUtilsGeneric::FromException(const EXCEPTION_POINTERS* ep, IErrorInfoEx** out)
{
    ErrorFactoryFromException(ep, out);
}

const char* ClassRecordName(int index)
{
    return index >= 0 && index < CF_RecordCount ? kRecordNames[index] : nullptr;
}

IClassFactoryEx* GetClassRecord(int index)
{
    CImplSysUtilsGeneric* g = g_generic.load(std::memory_order_acquire);
    if (!g || index < 0 || index >= CF_RecordCount)
        return nullptr;
    return &g->records[index];
}

void CreateThroughRecord(int index, CreationRoutine routine, REFIID iid, void** out)
{
    SysUtilsInitialize();
    IClassFactoryEx* rec = GetClassRecord(index);
    if (!rec)
        RaiseHResult(E_UNEXPECTED);
    static_cast<CImplCF*>(rec)->Install(routine);
    rec->CreateObject(iid, out);
}

IWStrFactory* GetWStrFactory() { return g_generic.load(std::memory_order_acquire); }
IAStrFactory* GetAStrFactory() { return g_generic.load(std::memory_order_acquire); }
IBufferFactory* GetBufferFactory() { return g_generic.load(std::memory_order_acquire); }
IErrorInfoEx::IFactory* GetErrorFactory() { return g_generic.load(std::memory_order_acquire); }

void RegisterSingleton(SingletonKind kind, const SingletonSlot& slot)
{
    std::lock_guard l(g_singletonLock);
    g_singletons[kind] = slot;
}

void SetThreadReleaseHook(void (*hook)()) { g_threadReleaseHook.store(hook); }

LONG CollectUntilDone(LONG (*collect)())
{
    LONG previous = 0;
    for (;;) {
        LONG n = collect();
        if (n == 0 || (previous != 0 && n >= previous))
            return n;
        previous = n;
    }
}

// ---- activity record of object creation -----------------------------------------------------------
namespace {
std::atomic<CreationActivity::PushFn> g_activityPush{nullptr};
std::atomic<CreationActivity::PopFn> g_activityPop{nullptr};
} // namespace

CreationActivity::CreationActivity(REFIID iid)
{
    if (auto push = g_activityPush.load())
        m_token = push(iid);
}

CreationActivity::~CreationActivity()
{
    if (auto pop = g_activityPop.load())
        pop(m_token);
}

void CreationActivity::SetHooks(PushFn push, PopFn pop)
{
    g_activityPush.store(push);
    g_activityPop.store(pop);
}

// ---- text references ------------------------------------------------------------------------------
namespace {
IWStrFactory& WFactory()
{
    SysUtilsInitialize();
    return *GetWStrFactory();
}
IAStrFactory& AFactory()
{
    SysUtilsInitialize();
    return *GetAStrFactory();
}
} // namespace

void WStrRef::Assign(const WStrRef& src)
{
    if (!src.Ptr()) {
        Clear();
    } else if (!src.Holder()) {
        WStrRef copy;
        WFactory().CreateWStr(src.Ptr(), -1, copy);
        *this = std::move(copy);
    } else {
        *this = src;
    }
}

void WStrRef::Assign(std::u16string_view text)
{
    WStrRef copy;
    WFactory().CreateWStr(text.data(), static_cast<LONG>(text.size()), copy);
    *this = std::move(copy);
}

void WStrRef::AssignGuid(const GUID& g)
{
    Clear();
    std::u16string text = win::GuidToString(g);
    if (text.size() != 38)
        RaiseError(E_UNEXPECTED, &IWStrFactory::kIID);
    WFactory().CreateWStr(text.data(), 38, *this);
}

void AStrRef::Assign(const AStrRef& src)
{
    if (!src.Ptr()) {
        Clear();
    } else if (!src.Holder()) {
        AStrRef copy;
        AFactory().CreateAStr(src.Ptr(), -1, copy);
        *this = std::move(copy);
    } else {
        *this = src;
    }
}

void AStrRef::Assign(std::string_view text)
{
    AStrRef copy;
    AFactory().CreateAStr(text.data(), static_cast<LONG>(text.size()), copy);
    *this = std::move(copy);
}

} // namespace SYSUtils

using namespace SYSUtils;

LONG SysUtilsObjectCountValue() { return ObjectCount().load(); }

void SysUtilsInitialize()
{
    if (g_generic.load(std::memory_order_acquire))
        return;
    if (!g_guard) {
        std::u16string name = u"BF7E8A0A-F140-4c09-9F2E-791F9CDC2625" + win::FormatW(u"-%08X", GetCurrentProcessId());
        HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!h)
            RaiseLastError();
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            RaiseError(E_UNEXPECTED, &GUID_NULL);
        }
        g_guard = h;
    }
    std::lock_guard l(g_genericLock);
    MakeGenericLocked();
}

LONG SysUtilsCollect()
{
    if (auto hook = g_threadReleaseHook.load())
        hook();
    LONG total = ObjectCount().load();
    SingletonSlot slots[SINGLETON_COUNT];
    {
        std::lock_guard l(g_singletonLock);
        std::copy(std::begin(g_singletons), std::end(g_singletons), slots);
    }
    for (int k : {SINGLETON_CRYPT, SINGLETON_ZLIB, SINGLETON_CIPHER, SINGLETON_THREADPOOL}) {
        const SingletonSlot& s = slots[k];
        if (!s.count)
            continue;
        LONG c = s.count->load();
        if (c != 0)
            total += c;
        else if (s.exists && s.exists() && s.destroy)
            s.destroy();
    }
    const SingletonSlot& ctx = slots[SINGLETON_THREADCTX];
    if (ctx.count) {
        LONG c = ctx.count->load();
        if (c != 0)
            return total + c;
        if (ctx.exists && ctx.exists() && ctx.destroy)
            ctx.destroy();
    }
    return total;
}

LONG SysUtilsUninitialize()
{
    if (!g_generic.load(std::memory_order_acquire))
        return 0;
    if (LONG left = CollectUntilDone(SysUtilsCollect))
        return left;
    if (g_guard) {
        CloseHandle(g_guard);
        g_guard = nullptr;
    }
    std::lock_guard l(g_genericLock);
    delete g_generic.exchange(nullptr);
    return 0;
}

SYSUtils::IErrorInfoEx* ErrorInfoFromException(const SYSUtils::EXCEPTION_POINTERS* ep)
{
    try {
        IErrorInfoEx::IFactory* factory = nullptr;
        CreateThroughRecord(CF_SysUtilsGeneric, CreateGeneric, IErrorInfoEx::IFactory::kIID,
                            reinterpret_cast<void**>(&factory));
        if (!factory)
            return nullptr;
        IErrorInfoEx* err = nullptr;
        try {
            factory->FromException(ep, &err);
        } catch (...) {
            factory->Release();
            if (err)
                err->Release();
            return nullptr;
        }
        factory->Release();
        return err;
    } catch (...) {
        return nullptr;
    }
}

SYSUtils::IErrorInfoEx* ErrorInfoFromCurrentException()
{
    SYSUtils::CaughtException ce;
    SYSUtils::CurrentExceptionRecord(ce);
    return ErrorInfoFromException(&ce.pointers);
}

namespace SYSUtils {
// Creation routine of record 0, for callers outside this file.
void CreateGenericObject(REFIID iid, void** out) { CreateGeneric(iid, out); }
} // namespace SYSUtils
