#include "runtime/TaskProcessorPooled.h"

#include <Poco/Exception.h>

#include <mutex>
#include <utility>

namespace Velmo::Net {

// ---- SerializingNotificationQueue -------------------------------------------------------------

SerializingNotificationQueue::~SerializingNotificationQueue() = default;

void SerializingNotificationQueue::enqueueNotification(Poco::Notification::Ptr item, uint16_t key)
{
    if (!item)
        throw Poco::NullPointerException("pNotification");
    Poco::FastMutex::ScopedLock lock(m_mutex);
    // An item of a key that still has older items queued waits behind them, even when its key is
    // free at the moment: handing it out would overtake them.
    if (m_waiters.empty() || (key != 0 && (m_busy[key] || m_queued[key] != 0))) {
        m_pending.push_back(Entry{std::move(item), key});
        if (key != 0)
            ++m_queued[key];
        return;
    }
    m_busy[key] = true;
    Waiter* waiter = m_waiters.front();
    m_waiters.pop_front();
    waiter->item = std::move(item);
    waiter->key = key;
    waiter->event.set();
}

Poco::Notification::Ptr SerializingNotificationQueue::dequeueOne(uint16_t* key)
{
    if (m_pending.empty())
        return {};
    Entry& oldest = m_pending.front();
    // A busy oldest entry holds back the whole queue, entries with other keys included.
    if (oldest.key != 0 && m_busy[oldest.key])
        return {};
    m_busy[oldest.key] = true;
    Poco::Notification::Ptr item = std::move(oldest.item);
    if (key)
        *key = oldest.key;
    if (oldest.key != 0)
        --m_queued[oldest.key];
    m_pending.pop_front();
    if (m_pending.empty())
        m_changed.notify_all();
    return item;
}

Poco::Notification::Ptr SerializingNotificationQueue::waitDequeueNotification(uint16_t* key)
{
    Waiter waiter;
    {
        Poco::FastMutex::ScopedLock lock(m_mutex);
        if (m_stopped)
            return {};
        if (Poco::Notification::Ptr item = dequeueOne(key))
            return item;
        m_waiters.push_back(&waiter);
        m_changed.notify_all();
    }
    waiter.event.wait();
    // The event orders the hand-over: the item and key were stored before it was set.
    if (key)
        *key = waiter.key;
    return std::move(waiter.item);
}

void SerializingNotificationQueue::wakeUpAll()
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_stopped = true;
    for (Waiter* waiter : m_waiters)
        waiter->event.set();
    m_waiters.clear();
    m_changed.notify_all();
}

void SerializingNotificationQueue::releaseKey(uint16_t key)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_busy[key] = false;
}

std::size_t SerializingNotificationQueue::size() const
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_pending.size();
}

void SerializingNotificationQueue::waitUntilDrained()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending.empty(); });
}

void SerializingNotificationQueue::waitUntilIdle(std::size_t threads)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || (m_pending.empty() && m_waiters.size() >= threads); });
}

void SerializingNotificationQueue::waitForWaiters(std::size_t threads)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || m_waiters.size() >= threads; });
}

// ---- TaskProcessor ----------------------------------------------------------------------------

void TaskProcessor::Worker::run()
{
    uint16_t key = 0;
    Poco::Notification::Ptr item = m_queue.waitDequeueNotification(&key);
    while (item) {
        if (auto* work = dynamic_cast<WorkNotification*>(item.get())) {
            try {
                work->execute();
            } catch (...) {
                // Items report their own failures; whatever escapes must not stop the thread or
                // leave the key busy.
            }
        }
        m_queue.releaseKey(key);
        item.reset();
        item = m_queue.waitDequeueNotification(&key);
    }
}

TaskProcessor::TaskProcessor(const std::string&, int threads)
    : m_pool(1, threads, 60, POCO_THREAD_STACK_SIZE), m_worker(m_queue), m_threads(0)
{
    try {
        const int capacity = m_pool.capacity();
        for (int i = 0; i < capacity; ++i) {
            m_pool.start(m_worker);
            ++m_threads;
        }
    } catch (...) {
        stopWorkers(); // the workers started so far
        throw;
    }
}

TaskProcessor::~TaskProcessor()
{
    m_queue.waitUntilDrained();
    stopWorkers();
}

void TaskProcessor::stopWorkers()
{
    // Threads waiting now wake empty-handed; a thread still running an item finds the queue stopped
    // when it comes back, so joining always ends.
    m_queue.wakeUpAll();
    m_pool.joinAll();
    m_pool.stopAll();
}

void TaskProcessor::enqueue(WorkNotification::Ptr item)
{
    const uint16_t key = item ? item->key() : 0;
    m_queue.enqueueNotification(Poco::Notification::Ptr(item), key);
}

void TaskProcessor::waitIdle()
{
    m_queue.waitUntilIdle(m_threads);
}

TaskProcessor& TaskProcessor::defaultTaskProcessor()
{
    // Made once, under the initialisation lock of the static; destroyed at process exit.
    static TaskProcessor processor("default taskprocessor", 4);
    return processor;
}

} // namespace Velmo::Net
