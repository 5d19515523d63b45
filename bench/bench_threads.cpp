// Tasks per second through the completion-port thread pool and through one of its serial processors,
// against a plain queue of std::thread workers waiting on a condition variable and against what a
// C++ program would pick instead, boost::asio's thread pool (its post, and a strand for the serial
// processor): each iteration pushes a batch of small tasks from the benchmark thread and waits until
// the last one ran.
#include "Figures.h"
#include "PlainQueue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/ComPtr.h"
#include "runtime/ObjBase.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadPool.h"

using namespace SYSUtils;
using namespace velmo_bench;

namespace {

constexpr int kBatch = 2000;
constexpr DWORD kWorkers = 4;

class CCountTask final : public CImplUncounted<ITaskProcessor::ITask> {
public:
    explicit CCountTask(CBatch* batch) : m_batch(batch) {}
    void Execute() override { m_batch->Done(); }

private:
    CBatch* m_batch;
};

void PushBatches(benchmark::State& state, ITaskProcessor* processor)
{
    CBatch batch;
    for (auto _ : state) {
        batch.Start(kBatch);
        for (int i = 0; i < kBatch; ++i)
            processor->Push(ComPtr<ITaskProcessor::ITask>(new CCountTask(&batch)));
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
    ComPtr<IThreadPool> pool = MakePool(kWorkers);
    PushBatches(state, pool->GetTaskProcessor());
    pool.Reset();
    WaitThreadPoolsEnded(10000);
}

void BM_ThreadPool_SerialPush(benchmark::State& state)
{
    // One pool thread, as the one worker of the plain queue.
    ComPtr<IThreadPool> pool = MakePool(1);
    ComPtr<ITaskProcessorSerial> serial;
    pool->CreateSerialProcessor(&serial);
    PushBatches(state, serial);
    serial.Reset();
    pool.Reset();
    WaitThreadPoolsEnded(10000);
}

void PlainBatches(benchmark::State& state, DWORD workers)
{
    CPlainQueue queue(workers);
    CBatch batch;
    for (auto _ : state) {
        batch.Start(kBatch);
        for (int i = 0; i < kBatch; ++i)
            queue.Push([&batch] { batch.Done(); });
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
    boost::asio::thread_pool pool(kWorkers);
    AsioBatches(state, pool.get_executor());
}

void BM_AsioPool_Strand(benchmark::State& state)
{
    // A strand over one pool thread, as the serial processor above.
    boost::asio::thread_pool pool(1);
    AsioBatches(state, boost::asio::make_strand(pool.get_executor()));
}

// Thread hand-offs vary most with the machine's load: more runs for the median.
BENCHMARK(BM_ThreadPool_Push)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_PlainQueue_Push)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_ThreadPool_SerialPush)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_PlainQueue_OneWorker)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_AsioPool_Post)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_AsioPool_Strand)->UseRealTime()->Repetitions(7);

const Figures kFigures{
    {"threads pool tasks / std::thread queue", "BM_ThreadPool_Push/repeats:7/real_time", "BM_PlainQueue_Push/repeats:7/real_time",
     Goal::RateAtLeast, 1.0, Clock::Real},
    {"threads serial tasks / one-thread queue", "BM_ThreadPool_SerialPush/repeats:7/real_time",
     "BM_PlainQueue_OneWorker/repeats:7/real_time", Goal::RateAtLeast, 0.8, Clock::Real},
    {"threads pool tasks / boost::asio thread_pool post", "BM_ThreadPool_Push/repeats:7/real_time",
     "BM_AsioPool_Post/repeats:7/real_time", Goal::RateAtLeast, 1.0, Clock::Real},
    {"threads serial tasks / boost::asio strand", "BM_ThreadPool_SerialPush/repeats:7/real_time",
     "BM_AsioPool_Strand/repeats:7/real_time", Goal::RateAtLeast, 0.8, Clock::Real},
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
