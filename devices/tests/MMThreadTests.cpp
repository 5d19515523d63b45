// The message-loop worker thread: posting, stopping and the end on WM_QUIT.
#include "devices/MMThread.h"
#include "devices/tests/DevicesTestSupport.h"
#include "platform/threads/Sync.h"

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
    ResetEvent(w.got);
    ASSERT_TRUE(w.StartThread());
    ASSERT_TRUE(w.PostThreadMsg(WM_USER + 5, 0, 77));
    ASSERT_EQ(WaitForSingleObject(w.got, kLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(w.lParam, 77);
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
