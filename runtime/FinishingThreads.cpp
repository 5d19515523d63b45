#include "runtime/FinishingThreads.h"

#include <mutex>
#include <vector>

namespace {

struct FinishingThreads {
    std::mutex lock;
    std::vector<std::thread> threads;
    void JoinAll()
    {
        std::vector<std::thread> all;
        {
            std::lock_guard<std::mutex> g(lock);
            all.swap(threads);
        }
        for (std::thread& t : all)
            if (t.joinable())
                t.join();
    }
    ~FinishingThreads() { JoinAll(); }
};

FinishingThreads& Finishing()
{
    static FinishingThreads threads;
    return threads;
}

} // namespace

void HandOverFinishingThread(std::thread thread)
{
    std::lock_guard<std::mutex> g(Finishing().lock);
    Finishing().threads.push_back(std::move(thread));
}

void JoinFinishingThreads() { Finishing().JoinAll(); }

size_t FinishingThreadCount()
{
    std::lock_guard<std::mutex> g(Finishing().lock);
    return Finishing().threads.size();
}
