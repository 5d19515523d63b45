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
    ASSERT_TRUE(log_tests::SetRegBinary(kLogKeyPath, kLogKeyValue, REG_BINARY, log_tests::GetTestKey().publicBlob));
    CUserRegKey marker;
    ASSERT_TRUE(marker.OpenA(kLogEnableKey, true));
    ASSERT_TRUE(marker.WriteString(u"Logs", u"B7C3E5A2-4F8D-42b6-9A1C-7E2F5D8B3C61"));
    LogInit();
    ASSERT_TRUE(IsLogActive());

    int ran = 0;
    for (int i = 0; i < 3; ++i)
        PostGuiTask(MakeTask([&] {
            ++ran;
            now += 60;
        }));
    EXPECT_FALSE(queue->Drain()); // two tasks, then the notice
    EXPECT_TRUE(queue->Drain());  // the last one: no notice
    EXPECT_EQ(ran, 3);
    LogShutdown();

    const std::string path = log_tests::Narrow(GetLogFolder() + u"/" + LogFileName(0));
    const log_tests::DecodedLog log = log_tests::DecodeLogFile(path, log_tests::GetTestKey().pem);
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
