#include "runtime/TaskProcessorPooled.h"
#include "testing/WaitLimit.h"

#include <Poco/Event.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Velmo::Net::SerializingNotificationQueue;
using Velmo::Net::TaskProcessor;

using testsupport::kWaitLimitMs;

namespace {

class FnItem : public TaskProcessor::WorkNotification {
public:
    FnItem(uint16_t key, std::function<void()> fn) : m_fn(std::move(fn)) { setKey(key); }
    void execute() override { m_fn(); }

private:
    std::function<void()> m_fn;
};

TaskProcessor::WorkNotification::Ptr Item(uint16_t key, std::function<void()> fn)
{
    return new FnItem(key, std::move(fn));
}

// Plain notifications for the queue tests, told apart by their address.
Poco::Notification::Ptr Note()
{
    return new Poco::Notification;
}

TEST(PooledTaskProcessor, KeyZeroItemsRunInParallelUpToTheThreadCount)
{
    TaskProcessor proc("test", 4);
    std::mutex lock;
    int running = 0;
    int most = 0;
    int finished = 0;
    Poco::Event four(Poco::Event::EVENT_MANUALRESET);
    Poco::Event gate(Poco::Event::EVENT_MANUALRESET);
    Poco::Event done(Poco::Event::EVENT_MANUALRESET);
    for (int i = 0; i < 8; ++i) {
        proc.enqueue(Item(0, [&] {
            {
                std::lock_guard g(lock);
                most = std::max(most, ++running);
                if (running == 4)
                    four.set();
            }
            ASSERT_TRUE(gate.tryWait(kWaitLimitMs));
            std::lock_guard g(lock);
            --running;
            if (++finished == 8)
                done.set();
        }));
    }
    ASSERT_TRUE(four.tryWait(kWaitLimitMs)); // four run at once, all held at the gate
    gate.set();
    ASSERT_TRUE(done.tryWait(kWaitLimitMs));
    EXPECT_EQ(most, 4);
}

TEST(PooledTaskProcessor, ItemsOfOneKeyRunInOrderWhileFreeKeysRunBeside)
{
    TaskProcessor proc("test", 4);
    proc.waitIdle(); // every thread waits, so free items go straight to one

    std::vector<int> keyed; // key 7 items never overlap
    std::atomic<bool> keyedRunning{false};
    std::atomic<bool> overlapped{false};
    std::atomic<int> freeDone{0};
    Poco::Event bothFree(Poco::Event::EVENT_MANUALRESET);
    Poco::Event done(Poco::Event::EVENT_MANUALRESET);
    auto keyedItem = [&](int n, bool holdForFree) {
        return Item(7, [&, n, holdForFree] {
            if (keyedRunning.exchange(true))
                overlapped = true;
            if (holdForFree) {
                ASSERT_TRUE(bothFree.tryWait(kWaitLimitMs)); // the free items queued later run while this one runs
            }
            keyed.push_back(n);
            keyedRunning = false;
            if (n == 3)
                done.set();
        });
    };
    proc.enqueue(keyedItem(1, true));
    proc.enqueue(keyedItem(2, false));
    proc.enqueue(keyedItem(3, false));
    for (int i = 0; i < 2; ++i)
        proc.enqueue(Item(0, [&] {
            if (++freeDone == 2)
                bothFree.set();
        }));
    ASSERT_TRUE(done.tryWait(kWaitLimitMs));
    EXPECT_EQ(keyed, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(overlapped);
}

TEST(PooledTaskProcessor, KeepsPerKeyOrderUnderLoadFromEightThreads)
{
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 400;
    constexpr uint16_t kSharedKey = 100;
    TaskProcessor proc("test", 4);

    struct KeyLog {
        std::atomic<bool> running{false};
        std::vector<int> seen;
    };
    std::map<uint16_t, KeyLog> logs; // built before the producers start, then only read
    for (int p = 0; p < kProducers; ++p)
        logs[static_cast<uint16_t>(p + 1)];
    logs[kSharedKey];
    std::atomic<bool> overlapped{false};
    std::atomic<int> left{kProducers * kPerProducer};
    Poco::Event done(Poco::Event::EVENT_MANUALRESET);
    std::mutex sharedOrder; // makes the shared key's queue order known
    int sharedNext = 0;

    auto item = [&](uint16_t key, int n) {
        return Item(key, [&, key, n] {
            if (key != 0) {
                KeyLog& log = logs.at(key);
                if (log.running.exchange(true))
                    overlapped = true;
                log.seen.push_back(n);
                log.running = false;
            }
            if (--left == 0)
                done.set();
        });
    };

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            const auto own = static_cast<uint16_t>(p + 1);
            for (int i = 0; i < kPerProducer; ++i) {
                switch (i % 3) {
                case 0:
                    proc.enqueue(item(own, i));
                    break;
                case 1: {
                    std::lock_guard g(sharedOrder);
                    proc.enqueue(item(kSharedKey, sharedNext++));
                    break;
                }
                default:
                    proc.enqueue(item(0, i));
                }
            }
        });
    }
    for (auto& t : producers)
        t.join();
    ASSERT_TRUE(done.tryWait(kWaitLimitMs));

    EXPECT_FALSE(overlapped);
    for (auto& [key, log] : logs) {
        std::vector<int> expected;
        if (key == kSharedKey) {
            for (int n = 0; n < sharedNext; ++n)
                expected.push_back(n);
        } else {
            for (int i = 0; i < kPerProducer; i += 3)
                expected.push_back(i);
        }
        EXPECT_EQ(log.seen, expected) << "key " << key;
    }
}

TEST(PooledTaskProcessor, AnEscapingExceptionFreesTheKeyAndTheThreadGoesOn)
{
    TaskProcessor proc("test", 1);
    Poco::Event done(Poco::Event::EVENT_MANUALRESET);
    proc.enqueue(Item(5, [] { throw std::runtime_error("item failed"); }));
    proc.enqueue(Item(5, [] { throw 1; }));
    proc.enqueue(Item(5, [&] { done.set(); }));
    ASSERT_TRUE(done.tryWait(kWaitLimitMs));
}

TEST(PooledTaskProcessor, DestructionWaitsUntilEveryQueuedItemHasBeenTaken)
{
    std::vector<int> ran; // one thread: items run one after another
    Poco::Event started(Poco::Event::EVENT_MANUALRESET);
    Poco::Event gate(Poco::Event::EVENT_MANUALRESET);
    auto proc = std::make_unique<TaskProcessor>("test", 1);
    proc->enqueue(Item(0, [&] {
        started.set();
        ASSERT_TRUE(gate.tryWait(kWaitLimitMs));
        ran.push_back(0);
    }));
    ASSERT_TRUE(started.tryWait(kWaitLimitMs));
    for (int i = 1; i <= 4; ++i)
        proc->enqueue(Item(0, [&ran, i] { ran.push_back(i); }));
    std::thread destroyer([&] { proc.reset(); });
    gate.set();
    destroyer.join();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PooledTaskProcessor, NullItemIsRefused)
{
    TaskProcessor proc("test", 1);
    EXPECT_THROW(proc.enqueue(nullptr), Poco::NullPointerException);
}

TEST(PooledTaskProcessor, DefaultProcessorIsMadeOnceForConcurrentCallers)
{
    Poco::Event go(Poco::Event::EVENT_MANUALRESET);
    std::array<TaskProcessor*, 2> seen{};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&, i] {
            ASSERT_TRUE(go.tryWait(kWaitLimitMs));
            seen[i] = &TaskProcessor::defaultTaskProcessor();
        });
    go.set();
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &TaskProcessor::defaultTaskProcessor());

    Poco::Event ran(Poco::Event::EVENT_MANUALRESET);
    seen[0]->enqueue(Item(0, [&] { ran.set(); }));
    ASSERT_TRUE(ran.tryWait(kWaitLimitMs));
}

// ---- the queue's rules, driven directly ----------------------------------------------------------

TEST(SerializingNotificationQueue, ABusyOldestEntryHoldsBackEveryEntryBehindIt)
{
    SerializingNotificationQueue q;
    const auto a1 = Note(), a2 = Note(), b = Note(), c = Note();
    q.enqueueNotification(a1, 7); // nobody waits: all three are queued
    q.enqueueNotification(a2, 7);
    q.enqueueNotification(b, 0);

    uint16_t key = 0;
    EXPECT_EQ(q.waitDequeueNotification(&key), a1);
    EXPECT_EQ(key, 7);

    // Key 7 is busy, so a2 blocks the queue: a thread that asks now finds nothing, b included.
    Poco::Notification::Ptr waiterGot;
    uint16_t waiterKey = 0xFFFF;
    std::thread waiter([&] { waiterGot = q.waitDequeueNotification(&waiterKey); });
    q.waitForWaiters(1);
    EXPECT_EQ(q.size(), 2u);

    // Freeing the key wakes nobody; the next thread to ask takes a2, then b.
    q.releaseKey(7);
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(q.waitDequeueNotification(&key), a2);
    EXPECT_EQ(key, 7);
    EXPECT_EQ(q.waitDequeueNotification(&key), b); // key 0 passes although 7 is busy again
    EXPECT_EQ(key, 0);

    // A new item with a free key goes straight to the waiting thread.
    q.enqueueNotification(c, 3);
    waiter.join();
    EXPECT_EQ(waiterGot, c);
    EXPECT_EQ(waiterKey, 3);
    EXPECT_EQ(q.size(), 0u);
}

TEST(SerializingNotificationQueue, AnItemWhoseKeyIsBusyWaitsEvenWhenAThreadIsIdle)
{
    SerializingNotificationQueue q;
    const auto first = Note(), second = Note(), free = Note();
    q.enqueueNotification(first, 9);
    EXPECT_EQ(q.waitDequeueNotification(), first);

    Poco::Notification::Ptr waiterGot;
    std::thread waiter([&] { waiterGot = q.waitDequeueNotification(); });
    q.waitForWaiters(1);
    q.enqueueNotification(second, 9); // key 9 is busy: queued, not handed out
    EXPECT_EQ(q.size(), 1u);
    q.enqueueNotification(free, 0); // the idle thread takes a free item at once
    waiter.join();
    EXPECT_EQ(waiterGot, free);
    EXPECT_EQ(q.size(), 1u);
}

TEST(SerializingNotificationQueue, AFreeKeyWithOlderQueuedItemsDoesNotOvertakeThem)
{
    SerializingNotificationQueue q;
    const auto a1 = Note(), a2 = Note(), k1 = Note(), k2 = Note(), z = Note();
    q.enqueueNotification(a1, 7);
    q.enqueueNotification(a2, 7);
    q.enqueueNotification(k1, 5); // queued behind a2
    EXPECT_EQ(q.waitDequeueNotification(), a1);

    Poco::Notification::Ptr waiterGot;
    std::thread waiter([&] { waiterGot = q.waitDequeueNotification(); });
    q.waitForWaiters(1);
    // Key 5 is not busy, but k1 is still queued: k2 must wait behind it, not go to the idle thread.
    q.enqueueNotification(k2, 5);
    EXPECT_EQ(q.size(), 3u);

    q.releaseKey(7);
    EXPECT_EQ(q.waitDequeueNotification(), a2);
    EXPECT_EQ(q.waitDequeueNotification(), k1);
    q.enqueueNotification(z, 0);
    waiter.join();
    EXPECT_EQ(waiterGot, z);
    q.releaseKey(5);
    EXPECT_EQ(q.waitDequeueNotification(), k2);
}

TEST(SerializingNotificationQueue, WakeUpAllReleasesWaitersEmptyHandedAndStopsHandingOut)
{
    SerializingNotificationQueue q;
    std::vector<std::thread> waiters;
    std::array<Poco::Notification::Ptr, 2> got{Note(), Note()};
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&, i] { got[i] = q.waitDequeueNotification(); });
    q.waitForWaiters(2);
    q.wakeUpAll();
    for (auto& t : waiters)
        t.join();
    EXPECT_FALSE(got[0]);
    EXPECT_FALSE(got[1]);

    q.enqueueNotification(Note(), 0); // kept, never handed out; released with the queue
    EXPECT_EQ(q.size(), 1u);
    EXPECT_FALSE(q.waitDequeueNotification());
    EXPECT_THROW(q.enqueueNotification(nullptr, 0), Poco::NullPointerException);
}

} // namespace
