#include "ServicesTestSupport.h"

#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"

#include <algorithm>

using namespace services_tests;

namespace {

// The queue's overflow notice, read back from a real log file with the openssl tool.
class GuiTaskQueueLogTest : public ServicesTest {};

TEST_P(GuiTaskQueueLogTest, OverfloodIsLoggedOncePerInterruptedPass)
{
    ASSERT_TRUE(log_tests::StartTestLog());

    int ran = 0;
    for (int i = 0; i < 3; ++i)
        PostGuiTask(MakeTask([&] {
            ++ran;
            now += 60;
        }));
    EXPECT_FALSE(queue->Drain()); // two tasks, then the notice
    EXPECT_TRUE(queue->Drain());  // the last one: no notice
    EXPECT_EQ(ran, 3);

    const log_tests::DecodedLog log = log_tests::ReadCurrentLog();
    ASSERT_EQ(log.error, "");
    const auto count = std::count_if(log.records.begin(), log.records.end(), [](const log_tests::LogRecord& r) {
        return r.text == u"Gui tasks overflood, interrupting";
    });
    EXPECT_EQ(count, 1);
    for (const auto& r : log.records)
        if (r.text == u"Gui tasks overflood, interrupting") {
            EXPECT_EQ(r.level, static_cast<uint32_t>(LOG_INFO));
            EXPECT_EQ(r.tag, LogTag("netu"));
        }
}

INSTANTIATE_ON_BOTH_LOOPS(GuiTaskQueueLogTest);

} // namespace
