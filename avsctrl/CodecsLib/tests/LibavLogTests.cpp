// libav's log: opening a decoder leaves the process-wide level alone, and libav's messages reach the
// system's log at their own levels while its chatter does not.
#include "avsctrl/CodecsLib/G7221Codec.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

class LibavLogTest : public log_tests::LogTest {};

TEST_F(LibavLogTest, MessagesGoToTheSystemLogAndTheLevelStays)
{
    LogInit();
    const int level = av_log_get_level();
    {
        CSirenFrameDecoder decoder;
    }
    EXPECT_EQ(av_log_get_level(), level) << "the level is every libav user's in the process";
    av_log(nullptr, AV_LOG_ERROR, "broken picture %d\n", 7);
    av_log(nullptr, AV_LOG_WARNING, "odd size\n");
    av_log(nullptr, AV_LOG_INFO, "stream info\n");
    av_log(nullptr, AV_LOG_DEBUG, "chatter\n");
    EXPECT_EQ(LoggedBy(u"libav"), (std::vector<std::u16string>{u"broken picture 7", u"odd size"}));
}

} // namespace
