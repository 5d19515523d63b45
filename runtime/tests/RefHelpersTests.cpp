#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
struct Counted : CAObject {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};
} // namespace

TEST(CObjPtr, HoldsAndReleasesReferences)
{
    int deaths = 0;
    {
        CObjPtr<Counted> a(new Counted(&deaths));
        EXPECT_EQ(a->RefCountObj(), 1);
        CObjPtr<Counted> b = a;
        EXPECT_EQ(a->RefCountObj(), 2);
        b = nullptr;
        EXPECT_EQ(a->RefCountObj(), 1);
        CObjPtr<Counted> c(std::move(a));
        EXPECT_FALSE(a);
        c = c; // self-assignment keeps the object
        EXPECT_EQ(c->RefCountObj(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(CObjPtr, CountsStayExactAcrossThreads)
{
    int deaths = 0;
    CObjPtr<Counted> shared(new Counted(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CObjPtr<Counted> copy = shared;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared->RefCountObj(), 1);
    shared = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                CriticalSectionLock outer(cs);
                CriticalSectionLock inner(cs); // same thread enters again
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}
