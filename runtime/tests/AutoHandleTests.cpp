#include "runtime/AutoHandle.h"

#include "platform/threads/Sync.h"

#include <gtest/gtest.h>

namespace {

TEST(AutoHandle, ClosesWhatItHoldsOnceAndNothingElse)
{
    HANDLE closed = nullptr;
    {
        CAutoHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(event.Valid());
        closed = event;
    }
    EXPECT_FALSE(CloseHandle(closed)); // already closed by the owner

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        CAutoHandle owner(kept);
        CAutoHandle moved(std::move(owner));
        EXPECT_FALSE(owner.Valid());
        EXPECT_EQ(moved.Detach(), kept);
    }
    EXPECT_TRUE(CloseHandle(kept)); // given up, not closed

    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        CAutoHandle owner(first);
        owner.Reset(second);
        EXPECT_FALSE(CloseHandle(first));
    }
    EXPECT_FALSE(CloseHandle(second));
    CAutoHandle none; // nothing to close
    CAutoHandle null(nullptr);
}

} // namespace
