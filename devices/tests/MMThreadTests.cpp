// The message-loop worker thread: posting, stopping and the end on WM_QUIT.
#include "devices/MMThread.h"
#include "devices/tests/DevicesTestSupport.h"
#include "platform/threads/Sync.h"

#include <thread>

using devices_tests::DevicesLogTest;

namespace {

class Worker : public CWMMThread {
public:
    Worker() : got(CreateEventW(nullptr, TRUE, FALSE, nullptr)), ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Worker() override
    {
        StopThread();
        CloseHandle(got);
        CloseHandle(ended);
    }
    int OnThreadMessage(MSG* msg) override
    {
        if (msg->message == WM_USER + 5) {
            lParam = msg->lParam;
            SetEvent(got);
        }
        return 0;
    }
    void OnThreadExit() override
    {
        exited = true;
        SetEvent(ended);
    }
    HANDLE got;
    HANDLE ended;
    LPARAM lParam = 0;
    bool exited = false;
};

constexpr DWORD kLimitMs = 20000; // hang guard only

// A (re)started worker takes a posted message.
void ExpectStartAndPost(Worker& w, LPARAM value)
{
    ResetEvent(w.got);
    ASSERT_TRUE(w.StartThread());
    ASSERT_TRUE(w.PostThreadMsg(WM_USER + 5, 0, value));
    ASSERT_EQ(WaitForSingleObject(w.got, kLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(w.lParam, value);
}

} // namespace

class MMThreadTest : public DevicesLogTest {};

TEST_F(MMThreadTest, PostsReachTheWorkerAndStopJoinsIt)
{
    Worker w;
    EXPECT_FALSE(w.PostThreadMsg(WM_USER + 5, 0, 1)); // not started: no try
    w.StopThread();                                  // not running: only the id cleared
    EXPECT_EQ(w.ThreadId(), 0u);

    ASSERT_TRUE(w.StartThread());
    ASSERT_TRUE(w.PostThreadMsg(WM_USER + 5, 99, 1234));
    ASSERT_EQ(WaitForSingleObject(w.got, kLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(w.lParam, 1234);
    w.StopThread();
    EXPECT_TRUE(w.exited);
    EXPECT_FALSE(w.Running());
    EXPECT_FALSE(w.PostThreadMsg(WM_USER + 5, 0, 1));

    // Started again after a stop.
    ExpectStartAndPost(w, 77);
}

TEST_F(MMThreadTest, QuitMessageEndsTheDefaultLoop)
{
    Worker w;
    ASSERT_TRUE(w.StartThread());
    ASSERT_TRUE(w.PostThreadMsg(WM_QUIT, 0, 0));
    // The thread ends by itself; StopThread then only joins it.
    ASSERT_EQ(WaitForSingleObject(w.ended, kLimitMs), WAIT_OBJECT_0);
    w.StopThread();
    const auto texts = Logged(u"MMUtils");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"CWMMThread::ThreadMsgLoop -> return -> QUIT message");
}

namespace {

// A worker that stops itself from a message, then waits there until the test lets it go on.
class SelfStopper : public Worker {
public:
    SelfStopper()
        : stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~SelfStopper() override
    {
        SetEvent(release);
        StopThread();
        CloseHandle(stopped);
        CloseHandle(release);
    }
    int OnThreadMessage(MSG* msg) override
    {
        if (msg->message == WM_USER + 6) {
            StopThread();
            SetEvent(stopped);
            WaitForSingleObject(release, kLimitMs);
            return 0;
        }
        if (msg->message == WM_USER + 7) {
            SetEvent(stopped);
            WaitForSingleObject(release, kLimitMs);
            return 0;
        }
        return Worker::OnThreadMessage(msg);
    }
    HANDLE stopped;
    HANDLE release;
};

} // namespace

// A worker that stops itself keeps its handle until the owner joins it: it still counts as running,
// the owner's stop waits for its end, and a start afterwards runs a fresh worker.
TEST_F(MMThreadTest, AStopOnTheWorkerLeavesTheJoinToTheOwner)
{
    SelfStopper w;
    ASSERT_TRUE(w.StartThread());
    ASSERT_TRUE(w.PostThreadMsg(WM_USER + 6, 0, 0));
    ASSERT_EQ(WaitForSingleObject(w.stopped, kLimitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(w.Running()) << "not joined yet";
    EXPECT_FALSE(w.exited);
    SetEvent(w.release);
    w.StopThread();
    EXPECT_TRUE(w.exited) << "the owner's stop joined the worker";
    EXPECT_FALSE(w.Running());
    ExpectStartAndPost(w, 42);
}

// A stop asked for on a thread the worker may be waiting for (a frame callback) returns at once, even
// while the worker is busy; the owner's stop joins the worker afterwards.
TEST_F(MMThreadTest, ARequestedStopDoesNotWaitForTheWorker)
{
    SelfStopper w;
    ASSERT_TRUE(w.StartThread());
    ASSERT_TRUE(w.PostThreadMsg(WM_USER + 7, 0, 0));
    ASSERT_EQ(WaitForSingleObject(w.stopped, kLimitMs), WAIT_OBJECT_0);
    // The worker waits for this very thread: a stop that joined here would never return.
    std::thread callback([&] {
        w.RequestStop();
        SetEvent(w.release);
    });
    callback.join();
    w.StopThread();
    EXPECT_TRUE(w.exited);
    EXPECT_FALSE(w.Running());
}
