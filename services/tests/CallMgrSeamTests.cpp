#include "services/CallMgr.h"
#include "testing/ScriptedCallMgr.h"

#include <gtest/gtest.h>

namespace {

TEST(CallMgrSeam, TheCallManagerIsReachedOnlyWhileRegistered)
{
    ASSERT_EQ(GetCallMgr(), nullptr);
    {
        velmo_test::ScriptedCallMgr outer;
        outer.peerName = u"room-7";
        outer.peerKind = kCallPeerRoom;
        outer.SetCredits(2.0f, 0);
        outer.SetIncludedTime(1000);
        {
            // A second registration stands in for the first until it goes.
            velmo_test::ScriptedCallMgr inner;
            EXPECT_EQ(GetCallMgr(), &inner);
            GetCallMgr()->DropAllCalls();
            EXPECT_EQ(inner.drops, 1);
        }
        ICallMgr* seam = GetCallMgr();
        ASSERT_EQ(seam, &outer);
        EXPECT_EQ(outer.drops, 0);
        int kind = kCallPeerNone;
        EXPECT_EQ(seam->GetCallPeerName(kind), u"room-7");
        EXPECT_EQ(kind, kCallPeerRoom);
        seam->LowerBalances(400, 0.5f);
        seam->LowerBalances(4000, 0.25f);
        EXPECT_EQ(outer.accountIncludedMs, 0u);
        EXPECT_EQ(outer.callIncludedMs, 0u);
        EXPECT_FLOAT_EQ(outer.accountMoney, 1.25f);
        EXPECT_FLOAT_EQ(outer.callMoney, 1.25f);
    }
    EXPECT_EQ(GetCallMgr(), nullptr);
}

} // namespace
