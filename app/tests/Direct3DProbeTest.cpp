// The process's Direct3D probe: run once, on a thread of its own, whatever the asker does.
#include "app/Direct3DProbe.h"

#include "render/D3DProbes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace direct3d_probe_test {

TEST(Direct3DProbe, RunsOnceOffTheAskersThreadAndKeepsItsAnswer)
{
    const struct {
        int answer;
        bool throws;
        int expected;
    } cases[] = {{RenderEngine::kDirect3DWorks, false, RenderEngine::kDirect3DWorks},
                 {RenderEngine::kDirect3DMissing, false, RenderEngine::kDirect3DMissing},
                 {RenderEngine::kDirect3DFails, false, RenderEngine::kDirect3DFails},
                 {RenderEngine::kDirect3DWorks, true, RenderEngine::kDirect3DFails}};
    for (const auto& c : cases) {
        std::atomic<int> runs{0};
        std::thread::id ranOn;
        CDirect3DProbe probe([&] {
            ++runs;
            ranOn = std::this_thread::get_id();
            if (c.throws)
                throw std::runtime_error("no driver");
            return c.answer;
        });
        EXPECT_EQ(probe.Answer(), c.expected) << c.answer << " " << c.throws;
        EXPECT_EQ(probe.Answer(), c.expected) << "asked again";
        EXPECT_EQ(runs.load(), 1);
        EXPECT_NE(ranOn, std::this_thread::get_id());
    }
}

// A probe nobody asked is waited for when the probe goes (the process ending right after its start).
TEST(Direct3DProbe, AProbeNeverAskedEndsWithItsOwner)
{
    std::atomic<bool> ran{false};
    {
        CDirect3DProbe probe([&] {
            ran = true;
            return RenderEngine::kDirect3DWorks;
        });
    }
    EXPECT_TRUE(ran.load());
}

// End waits for the probe's thread itself, not only for its answer: what the thread keeps of its own
// (a runtime's per-thread context) is gone by then, before the runtime's end counts what is alive.
TEST(Direct3DProbe, EndWaitsUntilTheProbesThreadHasLetGoOfItsOwnData)
{
    struct ThreadData {
        std::atomic<bool>* released;
        ~ThreadData() { released->store(true); }
    };
    std::atomic<bool> released{false};
    CDirect3DProbe probe([&] {
        thread_local ThreadData data{&released};
        (void)data;
        return RenderEngine::kDirect3DWorks;
    });
    EXPECT_EQ(probe.Answer(), RenderEngine::kDirect3DWorks);
    probe.End();
    EXPECT_TRUE(released.load());
    probe.End(); // ended already: nothing
    EXPECT_EQ(probe.Answer(), RenderEngine::kDirect3DWorks) << "the answer stays";
}

} // namespace direct3d_probe_test
