#include "runtime/ComPtr.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "platform/threads/Handle.h"
#include "platform/win/Format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace NETUtils;

namespace {
struct IMissing : IUnknown {
    static constexpr IID kIID = MakeGuid("0F0F0F0F-0000-0000-0000-000000000001");
};
} // namespace

TEST(NetUtilsFrame, StartsOnceAndTearsDownWhenEverythingIsReleased)
{
    NetUtilsInitialize();
    NetUtilsInitialize(); // quietly idempotent
    EXPECT_NE(BufferFactory(), nullptr);
    EXPECT_NE(ThreadCtxService(), nullptr);
    EXPECT_NE(ThreadContainerFactory(), nullptr);
    EXPECT_NE(StreamBufListRecord(), nullptr);
    EXPECT_STREQ(ClassRecordName(CF_AuthSchemeFactory), "CImplCF_AuthSchemeFactory");

    ComPtr<IXmlElement> element;
    CreateThroughRecord(CF_XmlElement, CreateXmlElementObject, &element);
    ASSERT_TRUE(element);
    EXPECT_GT(NetUtilsUninitialize(), 0); // the element keeps the library alive
    EXPECT_NE(BufferFactory(), nullptr);

    element.Reset();
    EXPECT_EQ(NetUtilsUninitialize(), 0);
    EXPECT_EQ(BufferFactory(), nullptr);
    EXPECT_EQ(NetUtilsObjectCountValue(), 0);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

TEST(NetUtilsFrame, RecordsAndGenericObjectAnswerOnlyTheirInterfaces)
{
    NetUtilsInitialize();
    LONG before = NetUtilsObjectCountValue();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassRecord(CF_XmlElement)->CreateInstance(nullptr, IMissing::kIID, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(NetUtilsObjectCountValue(), before);
    EXPECT_EQ(GetClassRecord(CF_XmlElement)->LockServer(TRUE), S_OK);
    EXPECT_EQ(NetUtilsObjectCountValue(), before + 1);
    EXPECT_EQ(GetClassRecord(CF_XmlElement)->LockServer(FALSE), S_OK);
    EXPECT_EQ(NetUtilsUninitialize(), 0);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

TEST(NetUtilsFrame, SecondLibraryInProcessRaisesUnexpected)
{
    std::u16string name = u"703FA1CA-28FD-4958-8E62-3AF46DFE3937" + win::FormatW(u"-%08X", GetCurrentProcessId());
    HANDLE other = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(other, nullptr);
    try {
        NetUtilsInitialize();
        FAIL() << "no exception";
    } catch (const SYSUtils::SYSUtilsException& e) {
        EXPECT_EQ(e.GetHResult(), E_UNEXPECTED);
    }
    EXPECT_EQ(BufferFactory(), nullptr);
    CloseHandle(other);
    NetUtilsInitialize();
    EXPECT_EQ(NetUtilsUninitialize(), 0);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}

TEST(NetUtilsFrame, ThreadsWhoseFirstUseMeetsStartTheLibraryOnce)
{
    // Each thread's first object is its start of the library: none may fail on the other's guard.
    constexpr int kThreads = 4;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<ComPtr<IXmlElement>> elements(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            try {
                CreateThroughRecord(CF_XmlElement, CreateXmlElementObject, &elements[i]);
            } catch (...) {
                failures.fetch_add(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (const ComPtr<IXmlElement>& e : elements)
        EXPECT_TRUE(e);
    elements.clear();
    EXPECT_EQ(NetUtilsUninitialize(), 0);
    EXPECT_EQ(SysUtilsUninitialize(), 0);
}
