#include "netutils/NetUtils.h"

#include "runtime/ComPtr.h"
#include "platform/threads/Handle.h"
#include "platform/win/Format.h"
#include "runtime/ClassFactory.h"
#include "runtime/ThreadContainer.h"

#include <mutex>

namespace NETUtils {

std::atomic<LONG>& ObjectCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

std::atomic<LONG>& NetEngUseCount()
{
    static std::atomic<LONG> count{0};
    return count;
}

namespace {

using CImplCF = SYSUtils::CImplCFT<&ObjectCount>;

const char* const kRecordNames[CF_RecordCount] = {
    "CImplCF_NetUtilsGeneric", "CImplCF_NetEng", "CImplCF_TunnelSockStream",
    "CImplCF_NetSocketStreamMarshaller", "CImplCF_NetSocketDGramMarshaller", "CImplCF_NetDnsMarshaller",
    "CImplCF_TunnelMarshaller", "CImplCF_TunnelChainerFactory", "CImplCF_TunnelChainerSimpleFactory",
    "CImplCF_LayerMutator", "CImplCF_LayerTimeoutConnect", "CImplCF_LayerXmpp", "CImplCF_LayerJabber",
    "CImplCF_LayerQos", "CImplCF_LayerTls", "CImplCF_LayerXmppMarshaller", "CImplCF_XmlNode",
    "CImplCF_XmlElement", "CImplCF_XmlAttribute", "CImplCF_XmlWriter", "CImplCF_XmlParser", "CImplCF_XmlReader",
    "CImplCF_HttpHeaderRequest", "CImplCF_HttpHeaderResponse", "CImplCF_HttpField", "CImplCF_HttpWriter",
    "CImplCF_HttpReader", "CImplCF_LayerHttp", "CImplCF_LayerHttpMarshaller", "CImplCF_LayerHttpsProxy",
    "CImplCF_LayerHttpProxyAuth", "CImplCF_HttpRequestCarrier", "CImplCF_AuthSchemeFactory",
};

// The generic object answers only IUnknown; its counts are the library's object count.
class CImplNetUtilsGeneric final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid != IUnknown::kIID) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnknown*>(this);
        ObjectCount().fetch_add(1);
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(ObjectCount().fetch_add(1) + 1); }
    ULONG Release() override { return static_cast<ULONG>(ObjectCount().fetch_sub(1) - 1); }

    void Start();
    void Stop();

    ComPtr<SYSUtils::IBufferFactory> buffers;
    ComPtr<SYSUtils::IWStrFactory> wstrs;
    ComPtr<SYSUtils::IAStrFactory> astrs;
    ComPtr<IUnknown> threadCtx;
    ComPtr<IUnknown> containerFactory;
    ComPtr<SYSUtils::IErrorInfoEx::IFactory> errors;
    ComPtr<SYSUtils::IStreamFileFactory> files;
    ComPtr<SYSUtils::IClassFactoryEx> bufListRecord;
    ComPtr<SYSUtils::IClassFactoryEx> taskMarshallerRecord;
    ComPtr<SYSUtils::IClassFactoryEx> bufSolidRecord;
    ComPtr<SYSUtils::IClassFactoryEx> mutatorRecord;
    CImplCF records[CF_RecordCount];
};

template <class I>
void QueryService(IUnknown* generic, ComPtr<I>& out)
{
    void* p = nullptr;
    HRESULT hr = generic->QueryInterface(I::kIID, &p);
    if (FAILED(hr) && hr != E_NOINTERFACE)
        SYSUtils::RaiseError(hr, &I::kIID);
    if (!p)
        SYSUtils::RaiseError(E_NOINTERFACE, &I::kIID);
    out.Attach(static_cast<I*>(p));
}

// Makes a runtime service through its record, with the interface `iid`.
void RecordService(int index, SYSUtils::CreationRoutine routine, REFIID iid, ComPtr<IUnknown>& out)
{
    void* p = nullptr;
    SYSUtils::CreateThroughRecord(index, routine, iid, &p);
    if (!p)
        SYSUtils::RaiseError(E_NOINTERFACE, &iid);
    out.Attach(static_cast<IUnknown*>(p));
}

// Holds a runtime record with a reference after installing the class's creation routine.
void HoldRecord(int index, SYSUtils::CreationRoutine routine, ComPtr<SYSUtils::IClassFactoryEx>& out)
{
    SysUtilsInitialize();
    SYSUtils::IClassFactoryEx* rec = SYSUtils::GetClassRecord(index);
    if (!rec)
        SYSUtils::RaiseHResult(E_UNEXPECTED);
    static_cast<SYSUtils::CImplCFT<&SYSUtils::ObjectCount>*>(rec)->Install(routine);
    out = rec;
}

constexpr IID kIThreadCtx = MakeGuid("21D5A160-C2AD-4EF2-89CF-DE3012C577EF");
constexpr IID kIThreadContainerFactory = MakeGuid("6A06B0D1-FB74-4498-AF61-9B620FD5396B");

void CImplNetUtilsGeneric::Start()
{
    SysUtilsInitialize();
    ComPtr<IUnknown> runtime;
    {
        void* p = nullptr;
        SYSUtils::CreateThroughRecord(SYSUtils::CF_SysUtilsGeneric, SYSUtils::CreateGenericObject, IUnknown::kIID, &p);
        runtime.Attach(static_cast<IUnknown*>(p));
    }
    if (!runtime)
        SYSUtils::RaiseError(E_POINTER, &SYSUtils::IBufferFactory::kIID);
    QueryService(runtime, buffers);
    QueryService(runtime, wstrs);
    QueryService(runtime, astrs);
    QueryService(runtime, errors);
    QueryService(runtime, files);
    RecordService(SYSUtils::CF_ThreadCtx, SYSUtils::CreateThreadCtxObject, kIThreadCtx, threadCtx);
    RecordService(SYSUtils::CF_ThreadPoolFactory, SYSUtils::CreateThreadPoolFactoryObject, kIThreadContainerFactory,
                  containerFactory);
    HoldRecord(SYSUtils::CF_StreamBufList, SYSUtils::CreateStreamBufListObject, bufListRecord);
    HoldRecord(SYSUtils::CF_StreamBufSolid, SYSUtils::CreateStreamBufSolidObject, bufSolidRecord);
    HoldRecord(SYSUtils::CF_StreamMutator, SYSUtils::CreateStreamMutatorObject, mutatorRecord);
    HoldRecord(SYSUtils::CF_TaskMarshaller, SYSUtils::CreateTaskMarshallerObject, taskMarshallerRecord);
}

void CImplNetUtilsGeneric::Stop()
{
    // Reverse of the field order.
    mutatorRecord.Reset();
    bufSolidRecord.Reset();
    taskMarshallerRecord.Reset();
    bufListRecord.Reset();
    files.Reset();
    errors.Reset();
    containerFactory.Reset();
    threadCtx.Reset();
    astrs.Reset();
    wstrs.Reset();
    buffers.Reset();
}

std::atomic<CImplNetUtilsGeneric*> g_generic{nullptr};
HANDLE g_guard = nullptr;
// Serialises start and tear-down: threads whose first use of the library comes at the same time must
// start it once (a second start would find its own guard and fail). Recursive, since starting creates
// objects through the records.
std::recursive_mutex g_startLock;
std::mutex g_singletonLock;
SYSUtils::SingletonSlot g_singletons[SINGLETON_COUNT] = {};

CImplNetUtilsGeneric* Generic() { return g_generic.load(std::memory_order_acquire); }

} // namespace

const char* ClassRecordName(int index) { return index >= 0 && index < CF_RecordCount ? kRecordNames[index] : nullptr; }

SYSUtils::IClassFactoryEx* GetClassRecord(int index)
{
    CImplNetUtilsGeneric* g = Generic();
    if (!g || index < 0 || index >= CF_RecordCount)
        return nullptr;
    return &g->records[index];
}

void CreateThroughRecord(int index, SYSUtils::CreationRoutine routine, REFIID iid, void** out)
{
    NetUtilsInitialize();
    SYSUtils::IClassFactoryEx* rec = GetClassRecord(index);
    if (!rec)
        SYSUtils::RaiseHResult(E_UNEXPECTED);
    static_cast<CImplCF*>(rec)->Install(routine);
    rec->CreateObject(iid, out);
}

SYSUtils::IBufferFactory* BufferFactory() { return Generic() ? Generic()->buffers.Get() : nullptr; }
SYSUtils::IWStrFactory* WStrFactory() { return Generic() ? Generic()->wstrs.Get() : nullptr; }
SYSUtils::IAStrFactory* AStrFactory() { return Generic() ? Generic()->astrs.Get() : nullptr; }
SYSUtils::IErrorInfoEx::IFactory* ErrorFactory() { return Generic() ? Generic()->errors.Get() : nullptr; }
SYSUtils::IStreamFileFactory* StreamFileFactory() { return Generic() ? Generic()->files.Get() : nullptr; }
IUnknown* ThreadCtxService() { return Generic() ? Generic()->threadCtx.Get() : nullptr; }
IUnknown* ThreadContainerFactory() { return Generic() ? Generic()->containerFactory.Get() : nullptr; }
SYSUtils::IClassFactoryEx* StreamBufListRecord() { return Generic() ? Generic()->bufListRecord.Get() : nullptr; }
SYSUtils::IClassFactoryEx* StreamBufSolidRecord() { return Generic() ? Generic()->bufSolidRecord.Get() : nullptr; }
SYSUtils::IClassFactoryEx* StreamMutatorRecord() { return Generic() ? Generic()->mutatorRecord.Get() : nullptr; }
SYSUtils::IClassFactoryEx* TaskMarshallerRecord()
{
    return Generic() ? Generic()->taskMarshallerRecord.Get() : nullptr;
}

void RaiseUnexpected(REFIID iid) { SYSUtils::RaiseError(E_UNEXPECTED, &iid); }

void NewSerialProcessor(SYSUtils::ITaskProcessorSerial** out)
{
    if (SYSUtils::ITaskProcessorSerial* old = *out) {
        *out = nullptr;
        old->Release();
    }
    auto* factory = static_cast<SYSUtils::IThreadContainer::IFactory*>(ThreadContainerFactory());
    if (!factory)
        SYSUtils::RaiseError(E_POINTER, &SYSUtils::IThreadContainer::IFactory::kIID);
    ComPtr<SYSUtils::IThreadContainer> container;
    factory->GetThreadContainer(&container);
    container->CreateSerialProcessor(out);
}

void RegisterSingleton(SingletonKind kind, const SYSUtils::SingletonSlot& slot)
{
    std::lock_guard l(g_singletonLock);
    g_singletons[kind] = slot;
}

} // namespace NETUtils

using namespace NETUtils;

LONG NetUtilsObjectCountValue() { return ObjectCount().load(); }

void NetUtilsInitialize()
{
    if (Generic())
        return;
    std::lock_guard start(g_startLock);
    if (Generic())
        return;
    if (!g_guard) {
        std::u16string name = u"703FA1CA-28FD-4958-8E62-3AF46DFE3937" + win::FormatW(u"-%08X", GetCurrentProcessId());
        HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!h)
            SYSUtils::RaiseLastError();
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(h);
            RaiseUnexpected(GUID_NULL);
        }
        g_guard = h;
    }
    auto* g = new CImplNetUtilsGeneric;
    try {
        g->Start();
    } catch (...) {
        g->Stop();
        delete g;
        throw;
    }
    g_generic.store(g, std::memory_order_release);
}

LONG NetUtilsCollect()
{
    SYSUtils::SingletonSlot slots[SINGLETON_COUNT];
    {
        std::lock_guard l(g_singletonLock);
        std::copy(std::begin(g_singletons), std::end(g_singletons), slots);
    }
    auto pass = [](const SYSUtils::SingletonSlot& s) -> LONG {
        if (!s.count)
            return 0;
        LONG c = s.count->load();
        if (c == 0 && s.exists && s.exists() && s.destroy)
            s.destroy();
        return c;
    };
    LONG total = pass(slots[SINGLETON_SCHANNEL]);
    total += ObjectCount().load();
    total += pass(slots[SINGLETON_NETENG]);
    total += pass(slots[SINGLETON_CHAINER]);
    total += pass(slots[SINGLETON_CHAINER_SIMPLE]);
    return total;
}

LONG NetUtilsUninitialize()
{
    std::lock_guard start(g_startLock);
    if (!Generic())
        return 0;
    if (LONG left = SYSUtils::CollectUntilDone(NetUtilsCollect))
        return left;
    if (g_guard) {
        CloseHandle(g_guard);
        g_guard = nullptr;
    }
    CImplNetUtilsGeneric* g = g_generic.exchange(nullptr);
    g->Stop();
    delete g;
    return 0;
}
