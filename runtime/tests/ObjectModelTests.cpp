#include "runtime/ComPtr.h"
#include "platform/threads/Handle.h"
#include "platform/win/Format.h"
#include "runtime/ObjBase.h"
#include "runtime/ObjGuidMap.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

using namespace SYSUtils;

namespace {

struct ITestA : IUnknown {
    static constexpr IID kIID = MakeGuid("11111111-2222-3333-4444-555555555555");
    virtual int A() = 0;
};
struct ITestB : IUnknown {
    static constexpr IID kIID = MakeGuid("11111111-2222-3333-4444-666666666666");
    virtual int B() = 0;
};
struct ITestMissing : IUnknown {
    static constexpr IID kIID = MakeGuid("11111111-2222-3333-4444-777777777777");
};

class CTestObj : public CImplObj<ITestA, ITestB> {
public:
    int A() override { return 1; }
    int B() override { return 2; }
};

void CreateTestObj(REFIID iid, void** out) { CreateObjectAs<CTestObj>(iid, out); }

// A query that fails with something other than E_NOINTERFACE.
class CBrokenQuery : public CImplObj<ITestA> {
public:
    int A() override { return 0; }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        return iid == ITestB::kIID ? E_ACCESSDENIED : CImplObj::QueryInterface(iid, out);
    }
};

class Runtime : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override { EXPECT_EQ(SysUtilsUninitialize(), 0); }
};

} // namespace

TEST_F(Runtime, ReferenceCountsAndInterfaceLookup)
{
    ITestA* a = nullptr;
    CreateThroughRecord(CF_Version, CreateTestObj, &a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->AddRef(), 2u);
    EXPECT_EQ(a->Release(), 1u);

    void* unk = nullptr;
    ASSERT_EQ(a->QueryInterface(IUnknown::kIID, &unk), S_OK);
    EXPECT_EQ(unk, static_cast<void*>(a)); // IUnknown answers the primary interface
    ITestB* b = nullptr;
    ASSERT_EQ(a->QueryInterface(ITestB::kIID, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(b->B(), 2);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->QueryInterface(ITestMissing::kIID, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    static_cast<IUnknown*>(unk)->Release();
    b->Release();
    EXPECT_EQ(a->Release(), 0u);
}

TEST_F(Runtime, RecordsAnswerTheirFactoryInterfaces)
{
    IClassFactoryEx* rec = GetClassRecord(CF_StreamMem);
    ASSERT_NE(rec, nullptr);
    void* p = nullptr;
    for (const IID* iid : {&IUnknown::kIID, &IClassFactory::kIID, &IClassFactoryEx::kIID}) {
        ASSERT_EQ(rec->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<void*>(rec));
        rec->Release();
    }
    EXPECT_STREQ(ClassRecordName(CF_TaskMarshaller), "CImplCF_TaskMarshaller");
    EXPECT_STREQ(ClassRecordName(8), "CImplCF_StreamSizeCounter64");
}

TEST_F(Runtime, CreateInstanceReportsMissingInterfaceWithoutLeaking)
{
    LONG before = SysUtilsObjectCountValue();
    void* out = reinterpret_cast<void*>(1);
    CreateThroughRecord(CF_Version, CreateTestObj, ITestMissing::kIID, &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SysUtilsObjectCountValue(), before);
    EXPECT_EQ(GetClassRecord(CF_Version)->CreateInstance(nullptr, ITestMissing::kIID, &out), E_NOINTERFACE);
    EXPECT_EQ(GetClassRecord(CF_Version)->CreateInstance(nullptr, ITestA::kIID, &out), S_OK);
    static_cast<ITestA*>(out)->Release();
    EXPECT_EQ(SysUtilsObjectCountValue(), before);
}

TEST_F(Runtime, CreateInstanceTurnsExceptionsIntoHResults)
{
    CreationRoutine raising = [](REFIID, void**) { RaiseHResult(5); };
    void* out = nullptr;
    EXPECT_THROW(CreateThroughRecord(CF_WorkerThread, raising, ITestA::kIID, &out), SYSUtilsException);
    EXPECT_EQ(GetClassRecord(CF_WorkerThread)->CreateInstance(nullptr, ITestA::kIID, &out), E_ACCESSDENIED);
    EXPECT_EQ(GetClassRecord(CF_WorkerThread)->LockServer(TRUE), S_OK);
    EXPECT_EQ(GetClassRecord(CF_WorkerThread)->LockServer(FALSE), S_OK);
}

TEST(RuntimeLifecycle, HeldObjectKeepsRuntimeAliveUntilReleased)
{
    SysUtilsInitialize();
    SysUtilsInitialize(); // quietly idempotent
    ITestA* a = nullptr;
    CreateThroughRecord(CF_Version, CreateTestObj, &a);
    ASSERT_NE(a, nullptr);
    LONG left = SysUtilsUninitialize();
    EXPECT_GT(left, 0);
    EXPECT_NE(GetWStrFactory(), nullptr); // still usable
    a->Release();
    EXPECT_EQ(SysUtilsUninitialize(), 0);
    EXPECT_EQ(SysUtilsObjectCountValue(), 0);
    EXPECT_EQ(GetWStrFactory(), nullptr);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

TEST(RuntimeLifecycle, SecondRuntimeInProcessRaisesUnexpected)
{
    ASSERT_EQ(SysUtilsUninitialize(), 0);
    std::u16string name = u"BF7E8A0A-F140-4c09-9F2E-791F9CDC2625" + win::FormatW(u"-%08X", GetCurrentProcessId());
    HANDLE other = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(other, nullptr);
    try {
        SysUtilsInitialize();
        FAIL() << "no exception";
    } catch (const SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), E_UNEXPECTED);
        ASSERT_NE(e.Iid(), nullptr);
        EXPECT_EQ(*e.Iid(), GUID_NULL);
    }
    EXPECT_EQ(GetWStrFactory(), nullptr);
    CloseHandle(other);
    SysUtilsInitialize();
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

TEST_F(Runtime, ComQIPtrLeavesNullOnNoInterfaceAndRaisesOtherFailures)
{
    ComPtr<ITestA> holder;
    CreateObjectAs<CBrokenQuery>(ITestA::kIID, holder.OutVoid());
    ComQIPtr<ITestMissing> missing(holder.Get());
    EXPECT_FALSE(missing);
    try {
        ComQIPtr<ITestB> broken(holder.Get());
        FAIL() << "no exception";
    } catch (const SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), E_ACCESSDENIED);
        EXPECT_EQ(e.Type(), EXC_TYPE_CREATE_OBJ);
        EXPECT_EQ(e.Record().NumberParameters, 10u);
        EXPECT_EQ(*reinterpret_cast<const IID*>(e.Record().ExceptionInformation[8]), ITestB::kIID);
        EXPECT_EQ(e.Record().ExceptionInformation[7], 0u);
    }
}

TEST_F(Runtime, ComQIPtrAsksAnotherInterfaceOfTheObjectItAloneHolds)
{
    ComQIPtr<ITestA> a;
    {
        ComPtr<ITestA> made;
        CreateObjectAs<CTestObj>(ITestA::kIID, made.OutVoid());
        a = made.Get();
    }
    ITestB* b = nullptr;
    ASSERT_EQ(a->QueryInterface(ITestB::kIID, reinterpret_cast<void**>(&b)), S_OK);
    b->Release(); // the object lives only through `a` now
    a = b;
    ASSERT_TRUE(a);
    EXPECT_EQ(a->A(), 1);
    a = nullptr;
    EXPECT_FALSE(a);
}

TEST_F(Runtime, TextAndBufferHolders)
{
    IWStrFactory* w = GetWStrFactory();
    WStrRef s;
    w->CreateWStr(u"", -1, s);
    EXPECT_EQ(s.Ptr(), nullptr);
    EXPECT_EQ(s.Holder(), nullptr);

    w->CreateWStr(nullptr, 5, s);
    ASSERT_NE(s.Holder(), nullptr);
    EXPECT_EQ(s.Ptr()[0], 0);
    EXPECT_EQ(s.Ptr()[5], 0);

    w->CreateWStrFromMultiByte("abc", -1, 0, s);
    EXPECT_EQ(s.Str(), u"abc");
    w->CreateWStrFromMultiByte("h\xC3\xA9llo\xF0\x9F\x98\x80", 10, 65001, s);
    EXPECT_EQ(s.Str(), u"h\u00E9llo\U0001F600");
    w->CreateWStrFromMultiByte(nullptr, -1, 0, s);
    EXPECT_EQ(s.Ptr(), nullptr);

    AStrRef a;
    GetAStrFactory()->CreateAStrFromWide(u"\u00E9t\u00E9", -1, 65001, a);
    EXPECT_STREQ(a.c_str(), "\xC3\xA9t\xC3\xA9");

    BufferRef b;
    GetBufferFactory()->CreateBuffer(0, b);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Holder(), nullptr);
    GetBufferFactory()->CreateBuffer(100, b);
    EXPECT_EQ(b.Length(), 100u);
    BufferRef copy = b; // shares the block
    EXPECT_EQ(copy.Data(), b.Data());

    WStrRef g;
    g.AssignGuid(MakeGuid("D483A39F-BF0E-45D2-A6C4-4622DF9435F1"));
    EXPECT_EQ(g.Str(), u"{D483A39F-BF0E-45D2-A6C4-4622DF9435F1}");

    // Assign copies a caller-owned text and shares a held one.
    char16_t local[] = u"mine";
    WStrRef kept;
    kept.Assign(WStrRef(local));
    local[0] = u'X';
    EXPECT_EQ(kept.Str(), u"mine");
    WStrRef shared;
    shared.Assign(kept);
    EXPECT_EQ(shared.Ptr(), kept.Ptr());
    shared.Assign(WStrRef());
    EXPECT_EQ(shared.Ptr(), nullptr);
}

TEST_F(Runtime, GuidMapSetGetAndErase)
{
    for (bool mt : {false, true}) {
        ComPtr<IObjGuidMap> map;
        CreateObjGuidMap(mt, &map);
        ASSERT_TRUE(map);
        ComPtr<ITestA> obj;
        CreateObjectAs<CTestObj>(ITestA::kIID, obj.OutVoid());
        constexpr GUID k1 = MakeGuid("00000001-0000-0000-0000-000000000000");
        constexpr GUID k2 = MakeGuid("00000002-0000-0000-0000-000000000000");

        map->Set(k1, nullptr); // absent + null: nothing
        IUnknown* got = nullptr;
        map->Get(k1, &got);
        EXPECT_EQ(got, nullptr);

        map->Set(k1, obj.Get());
        map->Set(k2, obj.Get());
        map->Get(k1, &got);
        EXPECT_EQ(got, static_cast<IUnknown*>(obj.Get()));
        map->Set(k1, nullptr); // erase
        map->Get(k1, &got);    // releases the previous out value
        EXPECT_EQ(got, nullptr);
        map->Get(k2, &got);
        EXPECT_NE(got, nullptr);
        got->Release();
    }
}
