// The session's keyboard layouts read from a real X server of the test's own, set with setxkbmap as a
// desktop sets them.
#include "platform/ui/KeyboardLayouts.h"
#include "testing/EnvGuard.h"
#include "testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyboard_layouts_tests {

TEST(KeyboardLayouts, ReadsTheLayoutsTheServerWasGiven)
{
    testsupport::XvfbServer x;
    std::string error;
    ASSERT_TRUE(x.Start("640x480x24", &error)) << error;
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> layouts;
    };
    const Case cases[] = {
        {{"setxkbmap", "-layout", "us,es"}, {"us", "es"}},
        {{"setxkbmap", "-layout", "us"}, {"us"}},
        {{"setxkbmap", "-layout", "de,es,fr", "-variant", ",,oss"}, {"de", "es", "fr"}},
    };
    for (const Case& c : cases) {
        const testsupport::ToolRun run = x.Tool(c.argv);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(win::ui::GetKeyboardLayoutNames(), c.layouts) << c.argv[2];
    }
}

TEST(KeyboardLayouts, NoneWithoutADisplay)
{
    testsupport::EnvGuard env;
    env.Unset("DISPLAY");
    EXPECT_TRUE(win::ui::GetKeyboardLayoutNames().empty());
    // A display that does not answer.
    env.Set("DISPLAY", ":999999");
    EXPECT_TRUE(win::ui::GetKeyboardLayoutNames().empty());
}

} // namespace keyboard_layouts_tests
