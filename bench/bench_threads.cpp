// Tasks per second through the completion-port thread pool and through one of its serial processors,
// against a plain queue of std::thread workers waiting on a condition variable and against what a
// C++ program would pick instead, boost::asio's thread pool (its post, and a strand for the serial
// processor): each iteration pushes a batch of small tasks from the benchmark thread and waits until
// the last one ran.
// Every side runs with the same placement: the benchmark thread on one CPU and the worker threads on
// another (one hand-off crosses the same pair of CPUs whichever side makes it), and the figures take
// the median of many runs, since a hand-off's cost swings most with the machine's load.
#include "Figures.h"
#include "PlainQueue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadPool.h"

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <vector>

using namespace SYSUtils;
using namespace velmo_bench;

namespace {

// The CPUs the benchmark thread and the workers run on: the last two the process may use (the first
// ones are where most other work lands), or none when there is only one.
struct Placement {
    int feeder = -1, workers = -1;
};

const Placement& Cpus()
{
    static const Placement placement = [] {
        Placement p;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return p;
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                allowed.push_back(cpu);
        if (allowed.size() >= 2) {
            p.feeder = allowed[allowed.size() - 2];
            p.workers = allowed.back();
        }
        return p;
    }();
    return placement;
}

void PinThisThread(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Makes the workers with `make` (the threads it starts inherit the workers' CPU), then pins the
// benchmark thread to its own CPU.
template <class Make>
auto WithPlacedWorkers(Make make)
{
    PinThisThread(Cpus().workers);
    auto made = make();
    PinThisThread(Cpus().feeder);
    return made;
}

constexpr int kBatch = 2000;
constexpr DWORD kWorkers = 4;

class CCountTask final : public CImplUncounted<ITaskProcessor::ITask> {
public:
    explicit CCountTask(CBatch* batch) : m_batch(batch) {}
    void Execute() override { m_batch->Done(); }

private:
    CBatch* m_batch;
};

// The batch's tasks are made once and pushed again in each iteration (the processor takes and drops
// its reference to each as it would to a new one): the figures compare hand-offs, as the baseline's
// tasks, kept inside their std::function, cost no allocation either. A new task freed on the worker
// would also make the figure follow the allocator's state that the benchmarks before left behind.
void PushBatches(benchmark::State& state, ITaskProcessor* processor)
{
    CBatch batch;
    std::vector<ComPtr<ITaskProcessor::ITask>> tasks;
    tasks.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i)
        tasks.emplace_back(new CCountTask(&batch));
    for (auto _ : state) {
        batch.Start(kBatch);
        for (const ComPtr<ITaskProcessor::ITask>& task : tasks)
            processor->Push(task.Get());
        batch.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

ComPtr<IThreadPool> MakePool(DWORD threads)
{
    ComPtr<IThreadPool> pool;
    CreateThreadPool(threads, &pool);
    pool->SetMaxThreads(threads);
    pool->SetMinThreads(threads);
    return pool;
}

void BM_ThreadPool_Push(benchmark::State& state)
{
    ComPtr<IThreadPool> pool = WithPlacedWorkers([] { return MakePool(kWorkers); });
    PushBatches(state, pool->GetTaskProcessor());
    pool.Reset();
    WaitThreadPoolsEnded(10000);
}

void BM_ThreadPool_SerialPush(benchmark::State& state)
{
    // One pool thread, as the one worker of the plain queue.
    ComPtr<IThreadPool> pool = WithPlacedWorkers([] { return MakePool(1); });
    ComPtr<ITaskProcessorSerial> serial;
    pool->CreateSerialProcessor(&serial);
    PushBatches(state, serial);
    serial.Reset();
    pool.Reset();
    WaitThreadPoolsEnded(10000);
}

void PlainBatches(benchmark::State& state, DWORD workers)
{
    const auto queue = WithPlacedWorkers([workers] { return std::make_unique<CPlainQueue>(workers); });
    CBatch batch;
    for (auto _ : state) {
        batch.Start(kBatch);
        for (int i = 0; i < kBatch; ++i)
            queue->Push([&batch] { batch.Done(); });
        batch.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_PlainQueue_Push(benchmark::State& state) { PlainBatches(state, kWorkers); }
void BM_PlainQueue_OneWorker(benchmark::State& state) { PlainBatches(state, 1); }

// Each batch posted to `executor` (the pool's threads end with the pool, before the next benchmark).
template <class Executor>
void AsioBatches(benchmark::State& state, const Executor& executor)
{
    CBatch batch;
    for (auto _ : state) {
        batch.Start(kBatch);
        for (int i = 0; i < kBatch; ++i)
            boost::asio::post(executor, [&batch] { batch.Done(); });
        batch.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_AsioPool_Post(benchmark::State& state)
{
    const auto pool = WithPlacedWorkers([] { return std::make_unique<boost::asio::thread_pool>(kWorkers); });
    AsioBatches(state, pool->get_executor());
}

void BM_AsioPool_Strand(benchmark::State& state)
{
    // A strand over one pool thread, as the serial processor above.
    const auto pool = WithPlacedWorkers([] { return std::make_unique<boost::asio::thread_pool>(1); });
    AsioBatches(state, boost::asio::make_strand(pool->get_executor()));
}

// Thread hand-offs vary most with the machine's load: many runs for the median.
const int kRepetitions = Repeats(15); // the figures' names below carry it
BENCHMARK(BM_ThreadPool_Push)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_PlainQueue_Push)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_ThreadPool_SerialPush)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_PlainQueue_OneWorker)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_AsioPool_Post)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_AsioPool_Strand)->UseRealTime()->Repetitions(kRepetitions);

const Figures kFigures{
    {"threads pool tasks / std::thread queue", "BM_ThreadPool_Push/repeats:15/real_time",
     "BM_PlainQueue_Push/repeats:15/real_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"threads serial tasks / one-thread queue", "BM_ThreadPool_SerialPush/repeats:15/real_time",
     "BM_PlainQueue_OneWorker/repeats:15/real_time", Goal::RateAtLeast, 0.8, Clock::Real},
    {"threads pool tasks / boost::asio thread_pool post", "BM_ThreadPool_Push/repeats:15/real_time",
     "BM_AsioPool_Post/repeats:15/real_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"threads serial tasks / boost::asio strand", "BM_ThreadPool_SerialPush/repeats:15/real_time",
     "BM_AsioPool_Strand/repeats:15/real_time", Goal::RateAtLeast, 0.8, Clock::Real},
};

} // namespace

int main(int argc, char** argv)
{
    SysUtilsInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The pool's threads and the main thread's context go, so the leak checker sees only real leaks.
    SysUtilsUninitialize();
    return 0;
}
