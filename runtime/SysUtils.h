// The runtime's component frame: the generic object's factory interfaces, the class-factory records,
// error objects, and the start and stop of the runtime.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/StrRef.h"
#include "runtime/SysUtilsException.h"

#include <atomic>

namespace SYSUtils {

struct IWStrFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("D483A39F-BF0E-45D2-A6C4-4622DF9435F1");
    // length < 0: up to the terminator. Length 0 leaves `out` empty. A null `text` reserves `length`
    // characters for the caller to fill (first one 0).
    virtual void CreateWStr(const WCHAR* text, LONG length, WStrRef& out) = 0;
    virtual void CreateWStrFromMultiByte(const char* bytes, LONG length, UINT codePage, WStrRef& out) = 0;
};

struct IAStrFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("8030FD9A-72D7-4B21-B415-528A4B23370E");
    virtual void CreateAStr(const char* text, LONG length, AStrRef& out) = 0;
    virtual void CreateAStrFromWide(const WCHAR* text, LONG length, UINT codePage, AStrRef& out) = 0;
};

struct IBufferFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("1E878B4E-406D-48E6-8BF5-3D8F6AB2677F");
    virtual void CreateBuffer(DWORD size, BufferRef& out) = 0;
};

// A failure carried across component borders.
struct IErrorInfoEx : IUnknown {
    static constexpr IID kIID = MakeGuid("F48C1E23-70B2-481E-8EB7-CD8B2C01558C");
    virtual void GetGUID(GUID& out) = 0;
    virtual void GetSource(WStrRef& out) = 0;
    virtual void GetDescription(WStrRef& out) = 0;
    virtual void GetHelpFile(WStrRef& out) = 0;
    virtual HRESULT GetHResult() = 0;
    virtual void GetInner(WStrRef& out) = 0;

    struct IFactory;
};

// The platform's error object, as the error converter presents an IErrorInfoEx.
struct IErrorInfo : IUnknown {
    static constexpr IID kIID = MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
    virtual HRESULT GetGUID(GUID* out) = 0;
    virtual HRESULT GetSource(std::u16string* out) = 0;
    virtual HRESULT GetDescription(std::u16string* out) = 0;
    virtual HRESULT GetHelpFile(std::u16string* out) = 0; // null string: cleared
    virtual HRESULT GetHelpContext(DWORD* out) = 0;
};

struct IErrorInfoEx::IFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("B7549AB4-FE58-41E4-A4BB-9AA181D4EEA2");
    virtual void ToErrorInfo(IErrorInfoEx* err, IErrorInfo** out) = 0;
    virtual void FromErrorInfo(IErrorInfo* err, IErrorInfoEx** out) = 0;
    virtual void CreateWithHelpFile(const IID* iid, const WStrRef& source, const WStrRef& description,
                                    const WStrRef& helpFile, DWORD context, IErrorInfoEx** out) = 0;
    virtual void Create(const IID* iid, const WStrRef& source, const WStrRef& description, DWORD context,
                        IErrorInfoEx** out) = 0;
    virtual void FromHResult(HRESULT hr, IErrorInfoEx** out) = 0;
    virtual void FromException(const EXCEPTION_POINTERS* ep, IErrorInfoEx** out) = 0;
};

struct IMutatorCache;
struct IMutatorCacheFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("861698C3-AA3D-4F74-BDB9-1DE3BF98873C");
    virtual void Create(DWORD capacity, IMutatorCache** out) = 0;
};

struct IStreamFile;
struct IStreamFileFactory : IUnknown {
    static constexpr IID kIID = MakeGuid("9D15DD0D-93C5-4D5D-B8D4-367557F4C72F");
    virtual HRESULT CreateFile(IStreamFile** out, LPCWSTR path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flagsAndAttributes, void* security, HANDLE templateFile) = 0;
    virtual void AttachHandle(IStreamFile** out, HANDLE& handle) = 0;
};

// A class-factory record's interface.
struct IClassFactoryEx : IClassFactory {
    static constexpr IID kIID = MakeGuid("6F3F02CF-3069-4DD5-A027-F0D1CC3F8615");
    virtual void CreateObject(REFIID iid, void** out) = 0;
};

// While an object is being made through a record, the calling thread's activity value says so
// ("Creating an object. riid=" and the IID) for diagnostics.
class CreationActivity {
public:
    explicit CreationActivity(REFIID iid);
    ~CreationActivity();
    CreationActivity(const CreationActivity&) = delete;
    CreationActivity& operator=(const CreationActivity&) = delete;
    // Installed by the thread context: pushes and pops the activity record of the calling thread.
    using PushFn = void* (*)(REFIID iid);
    using PopFn = void (*)(void* token);
    static void SetHooks(PushFn push, PopFn pop);

private:
    void* m_token = nullptr;
};

// Creation routine of a class: makes the object and stores its `iid` interface in `out` (or null).
using CreationRoutine = void (*)(REFIID iid, void** out);

// Record indexes of the generic object's class factories.
enum ClassRecord : int {
    CF_SysUtilsGeneric = 0,
    CF_Version = 1,
    CF_WorkerThread = 2,
    CF_CryptMS = 3,
    CF_StreamMutator = 4,
    CF_StreamBufList = 5,
    CF_StreamBufSolid = 6,
    CF_StreamSizeCounter = 7,
    CF_StreamSizeCounter64 = 8,
    CF_StreamExpose = 9,
    CF_StreamMem = 10,
    CF_MutBase64Enc = 11,
    CF_MutBase64Dec = 12,
    CF_MutZLibFactory = 13,
    CF_MutCryptFactory = 14,
    CF_EventLoggerDumpMT = 15,
    CF_EventLoggerAStrMT = 16,
    CF_EventLoggerWStrMT = 17,
    CF_DumpParserEventLogger = 18,
    CF_DumpLogger = 19,
    CF_ObjQueue = 20,
    CF_ObjArray = 21,
    CF_ObjGuidMap = 22,
    CF_ObjGuidMapMT = 23,
    CF_ThreadPoolFactory = 24,
    CF_ThreadCtx = 25,
    CF_ErrorMarshaller = 26,
    CF_TaskMarshaller = 27,
    CF_RecordCount = 28,
};

// The class name of record `index` ("CImplCF_Version", ...).
const char* ClassRecordName(int index);

// The record's IClassFactoryEx (no reference added), after SysUtilsInitialize.
IClassFactoryEx* GetClassRecord(int index);

// The call-site rule: start the runtime, install `routine` in record `index` when the record has none,
// and create through the record.
void CreateThroughRecord(int index, CreationRoutine routine, REFIID iid, void** out);
template <class I>
void CreateThroughRecord(int index, CreationRoutine routine, I** out)
{
    CreateThroughRecord(index, routine, I::kIID, reinterpret_cast<void**>(out));
}

// The public creation calls' rule: release what *out held, create with `create(out)`, and raise
// E_NOINTERFACE with I's IID when nothing came.
template <class I, class Create>
void RecreateOrRaise(I** out, Create&& create)
{
    if (I* old = *out) {
        *out = nullptr;
        old->Release();
    }
    create(out);
    if (!*out)
        RaiseError(E_NOINTERFACE, &I::kIID);
}

template <class I>
void CreateThroughRecordOrRaise(int index, CreationRoutine routine, I** out)
{
    RecreateOrRaise(out, [&](I** o) { CreateThroughRecord(index, routine, o); });
}

// Creation routine of record 0 (the generic object itself).
void CreateGenericObject(REFIID iid, void** out);

// Factories of the generic object, without an added reference (null before SysUtilsInitialize).
IWStrFactory* GetWStrFactory();
IAStrFactory* GetAStrFactory();
IBufferFactory* GetBufferFactory();
IErrorInfoEx::IFactory* GetErrorFactory();

// Singletons freed by the tear-down pass once their counts are 0. Each registers itself when made.
struct SingletonSlot {
    const char* name;
    std::atomic<LONG>* count;     // the singleton's own use count
    void (*destroy)();            // frees it and clears its pointer
    bool (*exists)();
};
enum SingletonKind : int { SINGLETON_CRYPT = 0, SINGLETON_ZLIB, SINGLETON_CIPHER, SINGLETON_THREADPOOL,
                           SINGLETON_THREADCTX, SINGLETON_COUNT };
void RegisterSingleton(SingletonKind kind, const SingletonSlot& slot);
// Repeats a tear-down pass until nothing is left (0) or a pass makes no progress (the count left).
LONG CollectUntilDone(LONG (*collect)());
// Hook run first by the tear-down pass: releases the calling thread's context data.
void SetThreadReleaseHook(void (*hook)());

// Hooks filled in by the stream and mutator parts of the runtime.
void CreateMutatorCacheObject(DWORD capacity, IMutatorCache** out);
HRESULT CreateStreamFileObject(IStreamFile** out, LPCWSTR path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flagsAndAttributes, void* security, HANDLE templateFile);
void AttachStreamFileObject(IStreamFile** out, HANDLE& handle);

// Creation routines of runtime classes, for code that reaches them through their records.
void CreateThreadCtxObject(REFIID iid, void** out);
void CreateThreadPoolFactoryObject(REFIID iid, void** out);
void CreateStreamBufListObject(REFIID iid, void** out);
void CreateStreamBufSolidObject(REFIID iid, void** out);
void CreateStreamMutatorObject(REFIID iid, void** out);
void CreateTaskMarshallerObject(REFIID iid, void** out);

// Texts of the runtime's string table by id (6011 "Error code = 0x%08X. " ...); raises when missing.
WStrRef LoadResText(UINT id);
// The system's message for a code, without trailing line breaks; empty when there is none.
std::u16string SystemMessageText(HRESULT code);

} // namespace SYSUtils

// Start and stop of the runtime.
void SysUtilsInitialize();
LONG SysUtilsUninitialize();
LONG SysUtilsCollect();
LONG SysUtilsObjectCountValue();

// The error object for the exception described by `ep`, or null; never raises.
SYSUtils::IErrorInfoEx* ErrorInfoFromException(const SYSUtils::EXCEPTION_POINTERS* ep);
// The same for the exception being handled (call inside a catch block).
SYSUtils::IErrorInfoEx* ErrorInfoFromCurrentException();
