#include "platform/net/HostLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <thread>

using namespace winsock;

namespace {

// Hang guard of every wait below; no result depends on it.
constexpr auto kWaitLimit = std::chrono::seconds(20);

struct Startup {
    Startup()
    {
        WSADATA data;
        EXPECT_EQ(WSAStartup(0x0202, &data), 0);
    }
    ~Startup() { WSACleanup(); }
};

// The answers of lookups, by the order they arrive, and the thread each came on.
struct Answers {
    struct Answer {
        int error;
        uint32_t address;
        std::thread::id thread;
    };

    HostLookupDone Callback(int slot)
    {
        return [this, slot](int error, uint32_t address) {
            std::lock_guard g(lock);
            got[slot] = {error, address, std::this_thread::get_id()};
            ++count;
            changed.notify_all();
        };
    }
    bool WaitFor(int n)
    {
        std::unique_lock g(lock);
        return changed.wait_for(g, kWaitLimit, [&] { return count >= n; });
    }

    std::mutex lock;
    std::condition_variable changed;
    Answer got[4] = {};
    int count = 0;
};

// A gate the lookup thread waits at inside a callback, so that later requests stay queued.
struct Gate {
    void Enter()
    {
        std::unique_lock g(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(g, kWaitLimit, [&] { return open; });
    }
    bool WaitEntered()
    {
        std::unique_lock g(lock);
        return changed.wait_for(g, kWaitLimit, [&] { return entered; });
    }
    void Open()
    {
        std::lock_guard g(lock);
        open = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24;
}

TEST(HostLookup, AddrInfoResultsBecomeWinsockCodes)
{
    const struct {
        int result;
        int saved;
        int expected;
    } cases[] = {
        {0, 0, 0},
        {EAI_NONAME, 0, WSAHOST_NOT_FOUND},
        {EAI_NODATA, 0, WSAHOST_NOT_FOUND},
        {EAI_AGAIN, 0, WSATRY_AGAIN},
        {EAI_FAIL, 0, WSANO_RECOVERY},
        {EAI_MEMORY, 0, WSAENOBUFS},
        {EAI_SYSTEM, ECONNREFUSED, WSAECONNREFUSED},
        {EAI_SYSTEM, 0, WSANO_RECOVERY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorFromAddrInfo(c.result, c.saved), c.expected) << c.result << "/" << c.saved;
}

TEST(HostLookup, NeedsTheSocketLibraryStarted)
{
    ASSERT_EQ(StartupCount(), 0);
    bool called = false;
    EXPECT_EQ(AsyncGetHostByName("localhost", [&](int, uint32_t) { called = true; }), 0u);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_FALSE(called);
}

TEST(HostLookup, AnswersLocalNamesOnTheLookupThread)
{
    Startup startup;
    Answers answers;
    ASSERT_NE(AsyncGetHostByName("localhost", answers.Callback(0)), 0u);
    ASSERT_NE(AsyncGetHostByName("10.1.2.3", answers.Callback(1)), 0u);
    ASSERT_NE(AsyncGetHostByName("no-such-host.invalid", answers.Callback(2)), 0u);
    ASSERT_TRUE(answers.WaitFor(3));

    EXPECT_EQ(answers.got[0].error, 0);
    EXPECT_EQ(answers.got[0].address, Address(127, 0, 0, 1));
    EXPECT_EQ(answers.got[1].error, 0);
    EXPECT_EQ(answers.got[1].address, Address(10, 1, 2, 3));
    // Not found, or -- where the machine asks a name server that cannot be reached -- a failure.
    EXPECT_TRUE(answers.got[2].error == WSAHOST_NOT_FOUND || answers.got[2].error == WSATRY_AGAIN ||
                answers.got[2].error == WSANO_RECOVERY)
        << answers.got[2].error;
    EXPECT_EQ(answers.got[2].address, 0u);
    for (const auto& a : answers.got)
        EXPECT_NE(a.thread, std::this_thread::get_id());
    JoinLookupThread();
}

TEST(HostLookup, ACancelledRequestNeverAnswersAndAnAnsweringOneCannotBeCancelled)
{
    Startup startup;
    Gate gate;
    Answers answers;
    LOOKUP first = 0;
    int cancelInside = 0;
    int errorInside = 0;
    first = AsyncGetHostByName("localhost", [&](int, uint32_t) {
        gate.Enter();
        cancelInside = CancelAsyncRequest(first);
        errorInside = WSAGetLastError();
    });
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(gate.WaitEntered());

    // The lookup thread is held inside the first answer: these wait in the queue.
    const LOOKUP second = AsyncGetHostByName("localhost", answers.Callback(0));
    const LOOKUP third = AsyncGetHostByName("127.0.0.1", answers.Callback(1));
    ASSERT_NE(second, 0u);
    ASSERT_NE(third, 0u);
    EXPECT_EQ(CancelAsyncRequest(second), 0);
    EXPECT_EQ(CancelAsyncRequest(second), SOCKET_ERROR) << "only once";
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
    EXPECT_EQ(CancelAsyncRequest(first), SOCKET_ERROR) << "its answer has begun";
    EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
    gate.Open();

    ASSERT_TRUE(answers.WaitFor(1));
    JoinLookupThread();
    EXPECT_EQ(answers.count, 1);
    EXPECT_EQ(answers.got[1].address, Address(127, 0, 0, 1));
    EXPECT_EQ(cancelInside, SOCKET_ERROR);
    EXPECT_EQ(errorInside, WSAEALREADY);

    EXPECT_EQ(CancelAsyncRequest(0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(CancelAsyncRequest(third + 1000), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST(HostLookup, TheThreadEndsWhenIdleAndANewRequestStartsAnother)
{
    Startup startup;
    Answers answers;
    ASSERT_NE(AsyncGetHostByName("localhost", answers.Callback(0)), 0u);
    ASSERT_TRUE(answers.WaitFor(1));
    JoinLookupThread();
    EXPECT_FALSE(LookupThreadRunning());

    ASSERT_NE(AsyncGetHostByName("localhost", answers.Callback(1)), 0u);
    ASSERT_TRUE(answers.WaitFor(2));
    EXPECT_EQ(answers.got[1].error, 0);
    JoinLookupThread();
    EXPECT_FALSE(LookupThreadRunning());
}

} // namespace
