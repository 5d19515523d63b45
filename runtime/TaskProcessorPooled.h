// Work items on a small group of pool threads. Items with key 0 run in any order, in parallel;
// items that share a non-zero key run one at a time, in the order they were queued.
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Notification.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace Velmo::Net {

// A notification queue that remembers which keys are being executed: an item whose non-zero key is
// busy, or has older items still queued, is not handed out; the oldest queued item holds back every
// item queued after it until its key is free.
class SerializingNotificationQueue {
public:
    SerializingNotificationQueue() = default;
    ~SerializingNotificationQueue();
    SerializingNotificationQueue(const SerializingNotificationQueue&) = delete;
    SerializingNotificationQueue& operator=(const SerializingNotificationQueue&) = delete;

    // Hands `item` to the oldest waiting thread when its key is free, else queues it. A null item
    // raises Poco::NullPointerException.
    void enqueueNotification(Poco::Notification::Ptr item, uint16_t key);
    // The next item that may run (its key, when `key` is given, is marked busy until releaseKey);
    // waits without limit. Empty after wakeUpAll.
    Poco::Notification::Ptr waitDequeueNotification(uint16_t* key = nullptr);
    // Wakes every waiting thread empty-handed; from then on no item is handed out.
    void wakeUpAll();
    // The item of `key` has finished.
    void releaseKey(uint16_t key);

    // Items queued and not yet handed out.
    std::size_t size() const;
    // Waits until every queued item has been handed out.
    void waitUntilDrained();
    // Waits until nothing is queued and at least `threads` threads wait for items.
    void waitUntilIdle(std::size_t threads);
    // Waits until at least `threads` threads wait for items, whatever is queued.
    void waitForWaiters(std::size_t threads);

private:
    struct Entry {
        Poco::Notification::Ptr item;
        uint16_t key;
    };
    struct Waiter {
        Poco::Notification::Ptr item;
        uint16_t key = 0;
        Poco::Event event{Poco::Event::EVENT_AUTORESET};
    };

    // Called with m_mutex held.
    Poco::Notification::Ptr dequeueOne(uint16_t* key);

    std::unordered_map<uint16_t, bool> m_busy;
    std::unordered_map<uint16_t, std::size_t> m_queued; // pending entries per non-zero key
    std::deque<Entry> m_pending;
    std::deque<Waiter*> m_waiters;
    mutable Poco::FastMutex m_mutex;
    std::condition_variable_any m_changed; // the pending queue emptied, or a thread began to wait
    bool m_stopped = false;
};

class TaskProcessor {
public:
    // A work item. Its key is 0 unless a subclass sets another before the item is queued.
    class WorkNotification : public Poco::Notification {
    public:
        using Ptr = Poco::AutoPtr<WorkNotification>;

        // The item's work, on a pool thread. An item reports its own failures.
        virtual void execute() = 0;

        uint16_t key() const { return m_key; }
        void setKey(uint16_t key) { m_key = key; }

    protected:
        ~WorkNotification() override = default;

    private:
        uint16_t m_key = 0;
    };

    // `name` is accepted and not used; `threads` >= 1. Exceptions of the pool reach the caller.
    TaskProcessor(const std::string& name, int threads);
    // Waits until every queued item has been taken, then stops the threads once they are back.
    ~TaskProcessor();
    TaskProcessor(const TaskProcessor&) = delete;
    TaskProcessor& operator=(const TaskProcessor&) = delete;

    // Queues `item`; a raw pointer passed here is taken over.
    void enqueue(WorkNotification::Ptr item);
    // Waits until nothing is queued and every thread waits for work.
    void waitIdle();

    // The process-wide processor ("default taskprocessor", 4 threads), made on first use.
    static TaskProcessor& defaultTaskProcessor();

private:
    class Worker : public Poco::Runnable {
    public:
        explicit Worker(SerializingNotificationQueue& queue) : m_queue(queue) {}
        void run() override;

    private:
        SerializingNotificationQueue& m_queue;
    };

    void stopWorkers();

    Poco::ThreadPool m_pool;
    SerializingNotificationQueue m_queue;
    Worker m_worker;
    std::size_t m_threads;
};

} // namespace Velmo::Net
