#include "runtime/ErrContext.h"
#include "runtime/TimerBase.h"
#include "runtime/tests/ThreadTestSupport.h"

#include <stdexcept>
#include <vector>

using namespace SYSUtils;
using namespace thread_tests;

namespace {

// Re-arms itself from its callback until it has run `runs` times, then signals `done`.
class CountingTimer final : public CTimerBase {
public:
    CountingTimer(int runs, IThreadCtx::IScheduleManual* done) : m_runs(runs), m_done(done) {}
    std::vector<DWORD> threads;
    bool stopInCallback = false;

private:
    bool OnTimer() override
    {
        threads.push_back(GetCurrentThreadId());
        if (static_cast<int>(threads.size()) < m_runs)
            Start(0);
        else {
            if (stopInCallback)
                Stop();
            m_done->Signal(true);
        }
        return true;
    }
    int m_runs;
    IThreadCtx::IScheduleManual* m_done;
};

class TimerBaseTest : public RuntimeThreads {};

TEST_F(TimerBaseTest, CallbackRunsOncePerArmingOnTheArmingThreadAndStopCancels)
{
    for (bool stopInCallback : {false, true}) {
        RunOnContextThread([&] {
            ComPtr<IThreadCtx> ctx;
            GetThreadCtx(&ctx);
            ComPtr<IThreadCtx::IScheduleManual> done;
            ctx->CreateScheduleManual(&done);
            done->SetEvents(Sink([] { return false; }));
            ComPtr<CountingTimer> timer(new CountingTimer(3, done.Get()));
            timer->stopInCallback = stopInCallback;
            timer->Start(0);
            EXPECT_TRUE(timer->IsArmed());
            EXPECT_TRUE(done->Wait());
            EXPECT_EQ(timer->threads.size(), 3u);
            for (DWORD tid : timer->threads)
                EXPECT_EQ(tid, GetCurrentThreadId());
            EXPECT_FALSE(timer->IsArmed()) << "one-shot: not armed again after the last run";
            timer->Start(60000);
            EXPECT_TRUE(timer->IsArmed());
            timer->Stop();
            EXPECT_FALSE(timer->IsArmed());
            timer->Stop(); // twice is harmless
            done->SetEvents(nullptr);
        });
    }
}

TEST(ErrContextGuardTest, NestedContextsAreRestoredAndAFailureKeepsBothTexts)
{
    EXPECT_EQ(CErrContextGuard::Current(), nullptr);
    std::u16string seenInside;
    {
        CErrContextGuard outer(u"Open roster", u"first step");
        EXPECT_EQ(CErrContextGuard::Describe(), u"Open roster: first step");
        try {
            CErrContextGuard inner(u"Create tables");
            EXPECT_EQ(CErrContextGuard::Describe(), u"Create tables");
            inner.SetStep(u"Users");
            seenInside = CErrContextGuard::Describe();
            throw std::runtime_error("disk full");
        } catch (const std::exception&) {
            EXPECT_EQ(CErrContextGuard::Current(), &outer);
        }
        outer.SetStep(u"second step");
        EXPECT_EQ(CErrContextGuard::Describe(), u"Open roster: second step");
    }
    EXPECT_EQ(seenInside, u"Create tables: Users");
    EXPECT_EQ(CErrContextGuard::Current(), nullptr);
    EXPECT_EQ(CErrContextGuard::Describe(), u"");
}

} // namespace
