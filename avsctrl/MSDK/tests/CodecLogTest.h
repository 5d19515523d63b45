// A log test that reads back what the hardware codec code logged.
#pragma once

#include "runtime/tests/LogTestSupport.h"

#include <string>
#include <vector>

class CodecLogTest : public log_tests::LogTest {
protected:
    // The texts logged so far under the codec and Media SDK tags (logging ends here).
    std::vector<std::u16string> CodecLog()
    {
        LogShutdown();
        const log_tests::DecodedLog log = Decode(0);
        EXPECT_EQ(log.error, "");
        std::vector<std::u16string> texts;
        for (const log_tests::LogRecord& r : log.records)
            if (r.tag == LogTag("codc") || r.tag == LogTag("qsvc"))
                texts.push_back(r.text);
        return texts;
    }
};
