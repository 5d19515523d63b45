// The network library's frame: its generic object with the runtime services every network class
// uses, its class-factory records and object count, and the start and stop of the library.
#pragma once

#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtilsException.h"
#include "runtime/SysUtils.h"

#include <atomic>

namespace SYSUtils {
struct ITaskProcessorSerial;
}

namespace NETUtils {

std::atomic<LONG>& ObjectCount();
// Use count of the network engine singleton; every live socket and resolver holds one.
std::atomic<LONG>& NetEngUseCount();

// A network object, counted in NetUtilsObjectCount.
template <class... Ifaces>
class CImplObj : public SYSUtils::CImplObjCounted<&ObjectCount, Ifaces...> {
protected:
    CImplObj() = default;
};

enum ClassRecord : int {
    CF_NetUtilsGeneric = 0,
    CF_NetEng = 1,
    CF_TunnelSockStream = 2,
    CF_NetSocketStreamMarshaller = 3,
    CF_NetSocketDGramMarshaller = 4,
    CF_NetDnsMarshaller = 5,
    CF_TunnelMarshaller = 6,
    CF_TunnelChainerFactory = 7,
    CF_TunnelChainerSimpleFactory = 8,
    CF_LayerMutator = 9,
    CF_LayerTimeoutConnect = 10,
    CF_LayerXmpp = 11,
    CF_LayerJabber = 12,
    CF_LayerQos = 13,
    CF_LayerTls = 14,
    CF_LayerXmppMarshaller = 15,
    CF_XmlNode = 16,
    CF_XmlElement = 17,
    CF_XmlAttribute = 18,
    CF_XmlWriter = 19,
    CF_XmlParser = 20,
    CF_XmlReader = 21,
    CF_HttpHeaderRequest = 22,
    CF_HttpHeaderResponse = 23,
    CF_HttpField = 24,
    CF_HttpWriter = 25,
    CF_HttpReader = 26,
    CF_LayerHttp = 27,
    CF_LayerHttpMarshaller = 28,
    CF_LayerHttpsProxy = 29,
    CF_LayerHttpProxyAuth = 30,
    CF_HttpRequestCarrier = 31,
    CF_AuthSchemeFactory = 32,
    CF_RecordCount = 33,
};

const char* ClassRecordName(int index);
// The record's factory (no reference added), after NetUtilsInitialize.
SYSUtils::IClassFactoryEx* GetClassRecord(int index);

// The call-site rule: start the library, install `routine` in record `index` when empty, create.
void CreateThroughRecord(int index, SYSUtils::CreationRoutine routine, REFIID iid, void** out);
template <class I>
void CreateThroughRecord(int index, SYSUtils::CreationRoutine routine, I** out)
{
    CreateThroughRecord(index, routine, I::kIID, reinterpret_cast<void**>(out));
}
// The same for the public creation calls: releases what *out held first, and raises E_NOINTERFACE
// with I's IID when the record gave nothing.
template <class I>
void CreateThroughRecordOrRaise(int index, SYSUtils::CreationRoutine routine, I** out)
{
    SYSUtils::RecreateOrRaise(out, [&](I** o) { NETUtils::CreateThroughRecord(index, routine, o); });
}

// Runtime services held by the generic object (no reference added; null before NetUtilsInitialize).
SYSUtils::IBufferFactory* BufferFactory();
SYSUtils::IWStrFactory* WStrFactory();
SYSUtils::IAStrFactory* AStrFactory();
SYSUtils::IErrorInfoEx::IFactory* ErrorFactory();
SYSUtils::IStreamFileFactory* StreamFileFactory();
IUnknown* ThreadCtxService();          // SYSUtils::IThreadCtx
IUnknown* ThreadContainerFactory();    // SYSUtils::IThreadContainer::IFactory
SYSUtils::IClassFactoryEx* StreamBufListRecord();
SYSUtils::IClassFactoryEx* StreamBufSolidRecord();
SYSUtils::IClassFactoryEx* StreamMutatorRecord();
SYSUtils::IClassFactoryEx* TaskMarshallerRecord();

// Raises E_UNEXPECTED with `iid` as the failing interface.
[[noreturn]] void RaiseUnexpected(REFIID iid);

// A serial processor of the calling thread's container for a network object that serialises itself
// (on an ordinary thread: the thread's own serial processor). Empties `out` first.
void NewSerialProcessor(SYSUtils::ITaskProcessorSerial** out);

// Singletons that the tear-down pass frees once their counts are 0.
enum SingletonKind : int { SINGLETON_SCHANNEL = 0, SINGLETON_NETENG, SINGLETON_CHAINER, SINGLETON_CHAINER_SIMPLE,
                           SINGLETON_COUNT };
void RegisterSingleton(SingletonKind kind, const SYSUtils::SingletonSlot& slot);

// Queries `sink` for the event interface IEv into `out`: `out` stays empty when `sink` is null or has no
// such interface; any other failure raises with IEv's IID.
template <class IEv>
void QueryEventSink(IUnknown* sink, ComPtr<IEv>& out)
{
    if (!sink)
        return;
    void* p = nullptr;
    const HRESULT hr = sink->QueryInterface(IEv::kIID, &p);
    if (FAILED(hr)) {
        if (hr != E_NOINTERFACE)
            SYSUtils::RaiseError(hr, &IEv::kIID);
        return;
    }
    out.Attach(static_cast<IEv*>(p));
}

} // namespace NETUtils

void NetUtilsInitialize();
LONG NetUtilsUninitialize();
LONG NetUtilsCollect();
LONG NetUtilsObjectCountValue();
