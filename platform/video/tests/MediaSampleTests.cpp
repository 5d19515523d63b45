#include "platform/video/MediaSample.h"

#include <gtest/gtest.h>

#include <future>

namespace {
struct AllocatorFixture : ::testing::Test {
    video::CMemAllocator* alloc = video::CMemAllocator::Create();
    void SetUp() override
    {
        ALLOCATOR_PROPERTIES want{2, 1024, 1, 0}, got;
        ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
        ASSERT_EQ(alloc->Commit(), S_OK);
    }
    void TearDown() override { alloc->Release(); }
};
} // namespace

TEST_F(AllocatorFixture, LendsAFixedSetAndTakesBuffersBackOnLastRelease)
{
    IMediaSample *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(alloc->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(alloc->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(a->GetSize(), 1024);
    ALLOCATOR_PROPERTIES again{4, 64, 1, 0}, got;
    EXPECT_EQ(alloc->SetProperties(&again, &got), VFW_E_WRONG_STATE);
    a->AddRef();
    a->Release();
    EXPECT_EQ(alloc->Outstanding(), 2);
    a->Release();
    EXPECT_EQ(alloc->Outstanding(), 1);
    ASSERT_EQ(alloc->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    c->Release();
    b->Release();
    EXPECT_EQ(alloc->Outstanding(), 0);
}

TEST_F(AllocatorFixture, DecommitWakesAWaitingGetBuffer)
{
    IMediaSample *a = nullptr, *b = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(alloc->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* c = nullptr;
        return alloc->GetBuffer(&c, nullptr, nullptr, 0);
    });
    alloc->Decommit();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
    a->Release();
    b->Release();
}

TEST_F(AllocatorFixture, LentSampleKeepsItsAllocatorAndStartsClean)
{
    IMediaSample* s = nullptr;
    REFERENCE_TIME t0 = 0, t1 = 0;
    LONGLONG m0 = 0, m1 = 0;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME start = 333333;
    s->SetTime(&start, nullptr);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(t0, 333333);
    LONGLONG ms0 = 7, ms1 = 8;
    s->SetMediaTime(&ms0, &ms1);
    s->SetSyncPoint(TRUE);
    EXPECT_EQ(s->SetActualDataLength(1025), E_INVALIDARG);
    EXPECT_EQ(s->SetActualDataLength(100), S_OK);
    alloc->Decommit();
    alloc->AddRef();
    alloc->Release(); // the fixture's reference remains; the sample holds one more
    s->Release();
    ASSERT_EQ(alloc->Commit(), S_OK);
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->GetActualDataLength(), 0);
    s->Release();
}

TEST(Allocator, CommitNeedsASizeAndOutlivesItsLastHolderWhileASampleIsLent)
{
    auto* alloc = video::CMemAllocator::Create();
    EXPECT_EQ(alloc->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES want{1, 16, 0, 0}, got;
    ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cbAlign, 1);
    ASSERT_EQ(alloc->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    alloc->Release(); // the sample's reference keeps it
    BYTE* p = nullptr;
    ASSERT_EQ(s->GetPointer(&p), S_OK);
    p[15] = 1; // still valid memory (the sanitizer would object otherwise)
    s->Release();
}
