#include "ServicesTestSupport.h"

#include "services/TimerNode.h"

using namespace services_tests;

namespace {

class TimerNodeTest : public ServicesTest {};

class CountingNode : public CTimerNode {
public:
    void OnTimer() override
    {
        ++fired;
        if (fired == stopAt)
            KillTimer();
    }
    int fired = 0;
    int stopAt = 3;
};

TEST_P(TimerNodeTest, NodesFireThroughTheSharedProcedureUntilKilled)
{
    CountingNode a, b;
    b.stopAt = 2;
    ASSERT_TRUE(a.SetTimer(2));
    ASSERT_TRUE(b.SetTimer(2));
    EXPECT_NE(a.GetTimerId(), b.GetTimerId());
    EXPECT_EQ(CTimerNode::Find(a.GetTimerId()), &a);
    const UINT_PTR idA = a.GetTimerId();
    ASSERT_TRUE(Run([&] { return a.fired == 3 && b.fired == 2; }));
    EXPECT_FALSE(a.IsArmed());
    EXPECT_EQ(CTimerNode::Find(idA), nullptr);
    CTimerNode::TimerProc(nullptr, 0x0113, idA, 0); // an unknown id is ignored
    EXPECT_EQ(a.fired, 3);
}

TEST_P(TimerNodeTest, RearmingReplacesTheTimerAndDestructionKillsIt)
{
    UINT_PTR old = 0;
    {
        CountingNode n;
        ASSERT_TRUE(n.SetTimer(1000));
        old = n.GetTimerId();
        ASSERT_TRUE(n.SetTimer(2));
        EXPECT_EQ(CTimerNode::Find(old), nullptr);
        ASSERT_TRUE(Run([&] { return n.fired == 3; }));
        ASSERT_TRUE(n.SetTimer(1000));
        old = n.GetTimerId();
    }
    EXPECT_EQ(CTimerNode::Find(old), nullptr);
    EXPECT_TRUE(loop->armed.empty());
}

INSTANTIATE_ON_BOTH_LOOPS(TimerNodeTest);

} // namespace
