// The fixture of the server-user tests: the id pools filled for each test and everything the users
// made (registries, groups, streams, ids) checked to be gone again at its end.
#pragma once

#include "relayserver/AvsGroup.h"
#include "relayserver/AvsStreams.h"
#include "relayserver/UniqueIdPool.h"
#include "relayserver/UserBase.h"
#include "relayserver/VideoStream.h"

#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

// Nothing that logged-in users made is held any more: no user by relay id, group or stream, and both
// id pools full again.
inline void ExpectUsersReleased()
{
    EXPECT_EQ(CUserBase::CountByClientId(), 0u);
    EXPECT_EQ(CAvsGroup::CountRegistered(), 0u);
    EXPECT_EQ(InputAudioStream::CountRegistered(), 0u);
    EXPECT_EQ(VideoStream::CountRegistered(), 0u);
    EXPECT_EQ(CountStreamUniqueIds(), 31u);
    EXPECT_EQ(CountWallClockUniqueIds(), 31u);
}

class ServerUserTest : public log_tests::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        LogInit();
        InitStreamUniqueIds();
        InitWallClockUniqueIds();
    }
    void TearDown() override
    {
        EXPECT_EQ(CUserBase::CountByUserId(), 0u);
        ExpectUsersReleased();
        ClearStreamUniqueIds();
        ClearWallClockUniqueIds();
        LogTest::TearDown();
    }
};
