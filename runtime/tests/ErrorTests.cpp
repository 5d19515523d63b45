#include "runtime/ComPtr.h"
#include "runtime/SysUtils.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SYSUtils;

namespace {

struct IFailing : IUnknown {
    static constexpr IID kIID = MakeGuid("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
};

ComPtr<IErrorInfoEx> ErrorOf(const std::function<void()>& raise)
{
    ComPtr<IErrorInfoEx> err;
    try {
        raise();
    } catch (...) {
        err.Attach(ErrorInfoFromCurrentException());
    }
    return err;
}

std::u16string Description(IErrorInfoEx* e)
{
    WStrRef d;
    e->GetDescription(d);
    return d.Str();
}
std::u16string Source(IErrorInfoEx* e)
{
    WStrRef s;
    e->GetSource(s);
    return s.Str();
}

class Errors : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override { EXPECT_EQ(SysUtilsUninitialize(), 0); }
};

} // namespace

TEST_F(Errors, InterfaceErrorWithoutTextsUsesIidAndContext)
{
    auto err = ErrorOf([] { RaiseError(E_INVALIDARG, &IFailing::kIID, 0); });
    ASSERT_TRUE(err);
    GUID g;
    err->GetGUID(g);
    EXPECT_EQ(g, IFailing::kIID);
    EXPECT_EQ(Source(err), u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    EXPECT_EQ(Description(err), u"Context=0.");
    EXPECT_EQ(err->GetHResult(), 0);
    WStrRef inner;
    err->GetInner(inner);
    EXPECT_EQ(inner.Ptr(), nullptr);
}

TEST_F(Errors, TextsAndHelpFileTravel)
{
    WStrRef src(u"Source"), desc(u"Something broke"), help(u"help.chm");
    auto err = ErrorOf([&] { RaiseErrorHelp(E_FAIL, &IFailing::kIID, 7, &src, &desc, &help); });
    ASSERT_TRUE(err);
    EXPECT_EQ(Source(err), u"Source");
    EXPECT_EQ(Description(err), u"Something broke");
    WStrRef h;
    err->GetHelpFile(h);
    EXPECT_EQ(h.Str(), u"help.chm");
    EXPECT_EQ(err->GetHResult(), 7);
}

TEST_F(Errors, SystemErrorsCarryTheirTexts)
{
    struct Case {
        std::function<void()> raise;
        std::u16string description;
        HRESULT hr;
    };
    const Case cases[] = {
        {[] { RaiseHResult(E_FAIL); }, u"Error code = 0x80004005. Unspecified error", E_FAIL},
        {[] { RaiseHResult(5); }, u"Error code = 0x80070005. Access is denied.", E_ACCESSDENIED},
        {[] { RaiseHResult(0); }, u"Error code = 0x80004005. Unspecified error", E_FAIL},
        {[] { RaiseHResult(MakeHr(0x80041234)); }, u"Error code = 0x80041234. ", MakeHr(0x80041234)},
        {[] { RaiseOutOfMemory(4096); }, u"Unable to allocate 4096 bytes of memory.", E_OUTOFMEMORY},
        {[] { RaiseCreateObjectError(E_NOINTERFACE, nullptr, &IFailing::kIID, 1); },
         u"Failed to create an object. CLSID={00000000-0000-0000-0000-000000000000}, "
         u"IID={AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}, ClsCtx=0x1. Error code = 0x80004002. "
         u"No such interface supported",
         E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        auto err = ErrorOf(c.raise);
        ASSERT_TRUE(err);
        EXPECT_EQ(Description(err), c.description);
        EXPECT_EQ(Source(err), u"System");
        EXPECT_EQ(err->GetHResult(), c.hr);
        GUID g;
        err->GetGUID(g);
        EXPECT_EQ(g, GUID_NULL);
    }
}

TEST_F(Errors, RecordsOfOtherExceptions)
{
    auto describe = [](EXCEPTION_RECORD r) {
        EXCEPTION_POINTERS ep{&r, nullptr};
        ComPtr<IErrorInfoEx> e;
        e.Attach(ErrorInfoFromException(&ep));
        return Description(e);
    };
    EXCEPTION_RECORD av{};
    av.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    av.NumberParameters = 2;
    av.ExceptionInformation[1] = 0x10;
    EXPECT_EQ(describe(av), u"Access Violation. Ptr=0x00000010, Access=Read.");
    av.ExceptionInformation[0] = 1;
    EXPECT_EQ(describe(av), u"Access Violation. Ptr=0x00000010, Access=Write.");

    // An out-of-memory record that lacks its byte-count word falls back to the raw description.
    EXCEPTION_RECORD oom{};
    oom.ExceptionCode = SYSUTILS_EXCEPTION_CODE;
    oom.NumberParameters = 7;
    oom.ExceptionInformation[0] = static_cast<DWORD>(E_OUTOFMEMORY);
    oom.ExceptionInformation[1] = EXC_TYPE_OOM;
    EXPECT_EQ(describe(oom), u"Exception Code=0xC20A001B, Params=7, Address=0x00000000.");

    EXCEPTION_RECORD plain{};
    plain.ExceptionCode = 5;
    EXCEPTION_POINTERS ep{&plain, nullptr};
    EXPECT_EQ(HResultFromException(&ep), E_ACCESSDENIED);
    plain.ExceptionCode = 0;
    EXPECT_EQ(HResultFromException(&ep), E_FAIL);
    plain.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXPECT_EQ(HResultFromException(&ep), MakeHr(0xC0000005));
}

TEST_F(Errors, CarriedErrorObjectIsHandedOnAndConvertersRoundTrip)
{
    auto original = ErrorOf([] { RaiseHResult(E_INVALIDARG); });
    ASSERT_TRUE(original);
    auto carried = ErrorOf([&] { RaiseErrorInfo(E_FAIL, original.Get()); });
    EXPECT_EQ(carried.Get(), original.Get());

    ComPtr<IErrorInfo> platform;
    GetErrorFactory()->ToErrorInfo(original, &platform);
    std::u16string d;
    ASSERT_EQ(platform->GetDescription(&d), S_OK);
    EXPECT_EQ(d, u"Error code = 0x80070057. The parameter is incorrect.");
    DWORD ctx = 0;
    platform->GetHelpContext(&ctx);
    EXPECT_EQ(ctx, static_cast<DWORD>(E_INVALIDARG));

    ComPtr<IErrorInfoEx> back;
    GetErrorFactory()->FromErrorInfo(platform, &back);
    EXPECT_EQ(Description(back), d);
    EXPECT_EQ(back->GetHResult(), E_INVALIDARG);
}

TEST_F(Errors, HResultFromExceptionReadsTheFirstWord)
{
    try {
        RaiseError(E_UNEXPECTED, &IFailing::kIID, 3);
    } catch (...) {
        EXPECT_EQ(HResultFromCurrentException(), E_UNEXPECTED);
    }
    try {
        throw std::runtime_error("x");
    } catch (...) {
        EXPECT_EQ(HResultFromCurrentException(), MakeHr(0xE06D7363));
        ComPtr<IErrorInfoEx> e;
        e.Attach(ErrorInfoFromCurrentException());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetHResult(), MakeHr(0xE06D7363));
    }
}

TEST_F(Errors, InvalidArgumentAndFailureRaisersFillTheRecord)
{
    struct Case {
        std::function<void()> raise;
        HRESULT hr;
        const IID* iid;
    } cases[] = {
        {[] { RaiseInvalidArgError(&IFailing::kIID); }, E_INVALIDARG, &IFailing::kIID},
        {[] { RaiseFailError(&IID_IUnknown); }, E_FAIL, &IID_IUnknown},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const SYSUtilsException& e) {
            const EXCEPTION_RECORD& r = e.Record();
            EXPECT_EQ(r.ExceptionCode, SYSUTILS_EXCEPTION_CODE);
            EXPECT_EQ(r.ExceptionFlags, EXCEPTION_NONCONTINUABLE);
            EXPECT_EQ(r.NumberParameters, 7u);
            EXPECT_EQ(e.GetHResult(), c.hr);
            EXPECT_EQ(e.Type(), EXC_TYPE_PLAIN);
            ASSERT_NE(e.Iid(), nullptr);
            EXPECT_EQ(*e.Iid(), *c.iid);
            for (int word = 3; word < 7; ++word)
                EXPECT_EQ(r.ExceptionInformation[word], 0u) << word;
        }
    }
}

TEST_F(Errors, ThrowIfFailedRaisesOnlyNegativeResults)
{
    for (HRESULT ok : {S_OK, S_FALSE, HRESULT{0x7FFFFFFF}})
        EXPECT_NO_THROW(ThrowIfFailed(ok)) << ok;
    for (HRESULT failed : {E_FAIL, MakeHr(0x8876086A), MakeHr(0x80000000)}) {
        try {
            ThrowIfFailed(failed);
            ADD_FAILURE() << "nothing raised for " << failed;
        } catch (const SYSUtilsException& e) {
            EXPECT_EQ(e.Record().ExceptionCode, SYSUTILS_EXCEPTION_CODE);
            EXPECT_EQ(e.GetHResult(), failed);
            EXPECT_EQ(e.Type(), EXC_TYPE_PLAIN);
        }
    }
}
