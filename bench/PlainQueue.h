// What a program would write by hand to hand tasks to worker threads, the baseline of the hand-off
// figures: a plain queue of std::thread workers waiting on a condition variable, and the count of a
// batch of tasks whose last one wakes the thread waiting for the batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo_bench {

// Counts the tasks of a batch; the last one wakes the waiting thread.
class CBatch {
public:
    void Start(int tasks) { m_left.store(tasks, std::memory_order_relaxed); }
    void Done()
    {
        if (m_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> g(m_lock);
            m_finished = true;
            m_cv.notify_one();
        }
    }
    void Wait()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait(g, [this] { return m_finished; });
        m_finished = false;
    }

private:
    std::atomic<int> m_left{0};
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_finished = false;
};

// The plain form: worker threads taking std::function tasks from a deque under one mutex.
class CPlainQueue {
public:
    explicit CPlainQueue(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~CPlainQueue()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void Push(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_cv.notify_one();
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> g(m_lock);
                m_cv.wait(g, [this] { return m_stop || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

} // namespace velmo_bench
