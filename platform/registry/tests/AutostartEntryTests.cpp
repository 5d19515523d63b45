// The autostart entry in a config folder of the test's own: when the folder counts as open, what
// counts as set, the written entry as desktop-file-validate and a session's Exec splitting read it,
// and its removal.
#include "platform/registry/AutostartEntry.h"
#include "testing/DesktopExec.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using registry::CAutostartEntry;

namespace {

class AutostartEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(Config());
        env.Set("XDG_CONFIG_HOME", Config());
    }
    std::string Config() const { return dir.Path() + "/config"; }
    std::string EntryFile() const { return Config() + "/autostart/velmo.desktop"; }
    static std::string Read(const std::string& file)
    {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testsupport::TempFolder dir{"velmo-autostart"};
    testsupport::EnvGuard env;
};

} // namespace

TEST_F(AutostartEntry, OpensOnlyOnAFolderItMayWrite)
{
    CAutostartEntry entry("velmo.desktop");
    EXPECT_TRUE(entry.Open());
    EXPECT_EQ(entry.Path(), EntryFile());
    // A config path that is a file, or is not there.
    std::ofstream(dir.Path() + "/file") << "x";
    env.Set("XDG_CONFIG_HOME", dir.Path() + "/file");
    EXPECT_FALSE(entry.Open());
    env.Set("XDG_CONFIG_HOME", dir.Path() + "/missing");
    EXPECT_FALSE(entry.Open());
    EXPECT_FALSE(entry.IsSet());
    EXPECT_FALSE(entry.Write("Velmo", "/usr/bin/velmo", {}));
    EXPECT_FALSE(entry.Remove());
    EXPECT_FALSE(fs::exists(dir.Path() + "/missing"));
}

TEST_F(AutostartEntry, CountsAsSetOnlyWithANonEmptyExec)
{
    struct Case {
        const char* text;
        bool set;
    };
    for (const Case& c : {Case{"[Desktop Entry]\nExec=/usr/bin/velmo\n", true},
                          Case{"[Desktop Entry]\r\nType=Application\r\nExec = velmo /minimized\r\n", true},
                          Case{"[Desktop Entry]\nExec=\n", false}, Case{"[Desktop Entry]\nExec=   \n", false},
                          Case{"[Desktop Entry]\nName=Velmo\n", false},
                          Case{"[Other]\nExec=/usr/bin/velmo\n[Desktop Entry]\nName=Velmo\n", false},
                          Case{"[Desktop Entry]\n# Exec=/usr/bin/velmo\nTryExec=velmo\n", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        fs::create_directories(Config() + "/autostart");
        std::ofstream(EntryFile(), std::ios::trunc) << c.text;
        CAutostartEntry entry("velmo.desktop");
        ASSERT_TRUE(entry.Open());
        EXPECT_EQ(entry.IsSet(), c.set);
    }
}

TEST_F(AutostartEntry, WritesAnEntryTheDesktopAcceptsAndRemovesIt)
{
    // A program path with a blank, a quote, a dollar and a percent stays one argument.
    const std::string program = dir.Path() + "/my apps/velmo \"beta\" $HOME 100%";
    CAutostartEntry entry("velmo.desktop");
    ASSERT_TRUE(entry.Open());
    EXPECT_FALSE(entry.IsSet());
    // A missing entry is no error to remove.
    EXPECT_TRUE(entry.Remove());
    ASSERT_TRUE(entry.Write("Velmo", program, {"/minimized"}));
    EXPECT_TRUE(entry.IsSet());
    const std::string text = Read(EntryFile());
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=Velmo\n"), std::string::npos) << text;
    const testsupport::ToolRun check = testsupport::RunTool({"desktop-file-validate", EntryFile()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "") << text;
    const auto args = testsupport::SplitDesktopExec(CAutostartEntry::ExecOf(text));
    ASSERT_TRUE(args.has_value()) << text;
    EXPECT_EQ(*args, (std::vector<std::string>{program, "/minimized"}));

    // Written again in place: one entry, nothing left beside it.
    ASSERT_TRUE(entry.Write("Velmo", "/usr/bin/velmo", {"/minimized"}));
    EXPECT_EQ(*testsupport::SplitDesktopExec(CAutostartEntry::ExecOf(Read(EntryFile()))),
              (std::vector<std::string>{"/usr/bin/velmo", "/minimized"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Config() + "/autostart"), fs::directory_iterator()), 1);

    EXPECT_TRUE(entry.Remove());
    EXPECT_FALSE(fs::exists(EntryFile()));
    EXPECT_FALSE(entry.IsSet());
    // A path with a line break cannot be carried: nothing is written.
    EXPECT_FALSE(entry.Write("Velmo", "/usr/bin/vel\nmo", {"/minimized"}));
    EXPECT_FALSE(fs::exists(EntryFile()));
}
