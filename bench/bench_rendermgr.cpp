// Frames per second through the render manager: each iteration hands a batch of ClientFrame calls to
// the manager, whose "RenderMgr" thread fans each one out to 1 or 3 registered video-call engines (the
// engine only flags the participant's new frame), and waits until the last one ran. The baseline is a
// plain std::thread worker taking std::function tasks from a deque under a condition variable and
// calling the same engine function.
#include "BenchMain.h"
#include "Figures.h"

#include "render/RenderMgrImpl.h"
#include "render/VCRenEng.h"
#include "runtime/SysUtils.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using namespace RenderEngine;
using namespace velmo_bench;

namespace {

constexpr int kBatch = 2000;

// A video-call engine whose ClientFrame only flags the participant's new frame.
class FlagEngine final : public CImplVCRenEngBase {
public:
    FlagEngine() { m_record = false; }
    int32_t GetEngineType() override { return kEngine2DRoom; }
    void BeginFrame() override {}
    void Present() override {}
    void GetSnapShot(BitmapCore&) override {}
    void ClientFrame(CVCUser* user) override { user->SetNewFrameFlag(1); }
};

// Waits for the last task of a batch.
class Barrier {
public:
    void Done()
    {
        std::lock_guard g(m_lock);
        m_done = true;
        m_cv.notify_one();
    }
    void Wait()
    {
        std::unique_lock g(m_lock);
        m_cv.wait(g, [this] { return m_done; });
        m_done = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
};

class CBarrierTask final : public CRengTask {
public:
    CBarrierTask(CImplRenderMgr* mgr, Barrier* barrier) : CRengTask(mgr), m_barrier(barrier) {}

private:
    void Run() override { m_barrier->Done(); }
    Barrier* m_barrier;
};

void BM_RenderMgr_ClientFrame(benchmark::State& state)
{
    SysUtilsInitialize();
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    auto* impl = static_cast<CImplRenderMgr*>(mgr.Get());
    for (int64_t i = 0; i < state.range(0); ++i) {
        ComPtr<FlagEngine> engine(new FlagEngine);
        engine->CreateLayers();
        mgr->SetRender(engine.Get(), reinterpret_cast<HWND>(0x5000 + i), true);
    }
    CObjPtr<CVCUser> user(new CVCUser(u"bench"));
    Barrier barrier;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            mgr->ClientFrame(user.Get());
        ComPtr<CRengTask> last(new CBarrierTask(impl, &barrier));
        impl->Push(last.Get());
        barrier.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    mgr = nullptr;
}

// The plain form: one worker taking std::function tasks from a deque under one mutex.
class PlainQueue {
public:
    PlainQueue() : m_thread([this] { Work(); }) {}
    ~PlainQueue()
    {
        {
            std::lock_guard g(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void Push(std::function<void()> task)
    {
        {
            std::lock_guard g(m_lock);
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
                std::unique_lock g(m_lock);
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
    bool m_stop = false;
    std::thread m_thread;
};

void BM_PlainQueue_ClientFrame(benchmark::State& state)
{
    std::vector<ComPtr<FlagEngine>> engines;
    for (int64_t i = 0; i < state.range(0); ++i)
        engines.emplace_back(new FlagEngine);
    CObjPtr<CVCUser> user(new CVCUser(u"bench"));
    Barrier barrier;
    PlainQueue queue;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            queue.Push([&engines, u = user] {
                for (const auto& e : engines)
                    e->ClientFrame(u.Get());
            });
        queue.Push([&barrier] { barrier.Done(); });
        barrier.Wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

} // namespace

BENCHMARK(BM_RenderMgr_ClientFrame)->Arg(1)->Arg(3)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PlainQueue_ClientFrame)->Arg(1)->Arg(3)->UseRealTime()->Repetitions(5);

const Figures kFigures{
    {"render manager frames, 1 engine / std::thread queue", "BM_RenderMgr_ClientFrame/1/repeats:5/real_time",
     "BM_PlainQueue_ClientFrame/1/repeats:5/real_time", Goal::None, 0, Clock::Real},
    {"render manager frames, 3 engines / std::thread queue", "BM_RenderMgr_ClientFrame/3/repeats:5/real_time",
     "BM_PlainQueue_ClientFrame/3/repeats:5/real_time", Goal::None, 0, Clock::Real},
};

int main(int argc, char** argv) { return velmo_bench::RunBenchmarks(argc, argv); }
