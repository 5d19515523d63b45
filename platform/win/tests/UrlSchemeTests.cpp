#include "platform/win/ShellAssoc.h"

#include "testing/EnvGuard.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UrlScheme, ExecArgumentIsQuotedAndEscaped)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/velmo", "\"/usr/bin/velmo\""},
        {"/opt/My Apps/velmo", "\"/opt/My Apps/velmo\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a$HOME`x`", "\"/a\\\\$HOME\\\\`x\\\\`\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%/v", "\"/100%%/v\""},
        {"/a\nb", ""},
        {"/a\tb", ""},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(win::DesktopExecArgument(path), exec) << path;
}

class UrlSchemeFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::path(::testing::TempDir()) / ("velmo_scheme_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "config");
        m_env.Set("HOME", (m_root / "home").string());
        m_env.Set("XDG_DATA_HOME", (m_root / "data").string());
        m_env.Set("XDG_CONFIG_HOME", (m_root / "config").string());
        m_env.Set("XDG_DATA_DIRS", (m_root / "none").string());
        m_env.Set("XDG_CONFIG_DIRS", (m_root / "none").string());
        m_env.Unset("XDG_CURRENT_DESKTOP");
        m_env.Unset("KDE_FULL_SESSION");
        m_env.Unset("GNOME_DESKTOP_SESSION_ID");
        m_env.Unset("DESKTOP_SESSION");
        // A program path with a blank, as an installation under "Program Files" would have.
        m_program = m_root / "My Apps" / "velmo";
        fs::create_directories(m_program.parent_path());
        std::ofstream(m_program) << "#!/bin/sh\n";
        fs::permissions(m_program, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string QueryDefault(const std::string& scheme)
    {
        const testsupport::ToolRun run = RunTool({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme});
        std::string out = run.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        return out;
    }

    testsupport::EnvGuard m_env;
    fs::path m_root;
    fs::path m_program;
    const std::vector<std::string> m_schemes{"velmo", "callto"};
};

TEST_F(UrlSchemeFolders, RegisteredEntryIsValidAndDefaultUntilRemoved)
{
    // Another program's handler of another scheme stays through both steps.
    std::ofstream(m_root / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/irc=other.desktop;\n";
    ASSERT_TRUE(win::RegisterUrlSchemeHandler("velmo.desktop", "Velmo", m_program.string(), m_schemes));
    const fs::path entry = m_root / "data" / "applications" / "velmo.desktop";
    const std::string text = ReadAll(entry);
    EXPECT_NE(text.find("Exec=\"" + m_program.string() + "\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/velmo;x-scheme-handler/callto;\n"), std::string::npos);
    EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);
    const testsupport::ToolRun valid = RunTool({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(QueryDefault("velmo"), "velmo.desktop");
    EXPECT_EQ(QueryDefault("callto"), "velmo.desktop");

    // Registering again changes nothing.
    ASSERT_TRUE(win::RegisterUrlSchemeHandler("velmo.desktop", "Velmo", m_program.string(), m_schemes));
    EXPECT_EQ(ReadAll(entry), text);

    win::UnregisterUrlSchemeHandler("velmo.desktop", m_schemes);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(QueryDefault("velmo"), "");
    EXPECT_EQ(QueryDefault("callto"), "");
    const std::string list = ReadAll(m_root / "config" / "mimeapps.list");
    EXPECT_EQ(list.find("velmo.desktop"), std::string::npos) << list;
    EXPECT_NE(list.find("x-scheme-handler/irc=other.desktop;"), std::string::npos) << list;
    // Removing what is gone is no fault.
    win::UnregisterUrlSchemeHandler("velmo.desktop", m_schemes);
}

TEST_F(UrlSchemeFolders, LauncherActionsAreRewrittenOnlyInTheProgramsOwnEntry)
{
    const fs::path entry = m_root / "data" / "applications" / "velmo.desktop";
    const std::vector<win::DesktopAction> tasks = {
        {"online", "Online", {"-velmo:?Changestatus?2"}},
        {"signout", "Log out \\ back", {"-velmo:?signout"}},
    };
    // No entry yet: nothing is written.
    EXPECT_FALSE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), tasks));
    EXPECT_FALSE(fs::exists(entry));

    ASSERT_TRUE(win::RegisterUrlSchemeHandler("velmo.desktop", "Velmo", m_program.string(), m_schemes));
    const std::string plain = ReadAll(entry);
    ASSERT_TRUE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), tasks));
    const std::string text = ReadAll(entry);
    EXPECT_NE(text.find("Actions=online;signout;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Action online]\nName=Online\nExec=\"" + m_program.string() +
                        "\" \"-velmo:?Changestatus?2\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Name=Log out \\\\ back\n"), std::string::npos) << text;
    const testsupport::ToolRun valid = RunTool({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    // The handler keeps working, and the next list replaces this one rather than adding to it.
    EXPECT_EQ(QueryDefault("velmo"), "velmo.desktop");
    ASSERT_TRUE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), {tasks[1]}));
    EXPECT_EQ(ReadAll(entry).find("online"), std::string::npos) << ReadAll(entry);
    // No actions: the entry as it was registered.
    ASSERT_TRUE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), {}));
    EXPECT_EQ(ReadAll(entry), plain);

    // A name or an argument no entry can carry writes nothing.
    for (const win::DesktopAction& bad : {win::DesktopAction{"x", "two\x01", {"-a"}},
                                          win::DesktopAction{"x y", "Name", {"-a"}},
                                          win::DesktopAction{"x", "Name", {"-a\nExec=evil"}}}) {
        EXPECT_FALSE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), {bad})) << bad.id;
        EXPECT_EQ(ReadAll(entry), plain);
    }
    // An entry of the same name that this program did not write is left alone.
    const std::string other = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    std::ofstream(entry, std::ios::trunc) << other;
    EXPECT_FALSE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), tasks));
    EXPECT_EQ(ReadAll(entry), other);
    EXPECT_FALSE(fs::exists(entry.string() + ".new"));
}

// The entry an installation put below the system's data folders, as the package installs it.
const char kInstalledEntry[] = "[Desktop Entry]\nType=Application\nName=Velmo\nIcon=velmo\nExec=velmo %u\n"
                               "MimeType=x-scheme-handler/velmo;x-scheme-handler/callto;\n"
                               "Actions=settings;\n\n[Desktop Action settings]\nName=Settings\n"
                               "Exec=\"velmo\" \"-velmo:?settings?Z\"\n";

// With only the installed entry, the tasks go into a copy of it in the user's folder that carries the
// program's mark: shown in the menus like the installed one, rewritten at each change, removed by
// the unregistering switch; the installed entry stays as it was.
TEST_F(UrlSchemeFolders, TheInstalledEntryGetsAMarkedUserCopyWithTheTasks)
{
    const fs::path installed = m_root / "system" / "applications" / "velmo.desktop";
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << kInstalledEntry;
    m_env.Set("XDG_DATA_DIRS", (m_root / "none").string() + ":" + (m_root / "system").string());
    const fs::path entry = m_root / "data" / "applications" / "velmo.desktop";
    const std::vector<win::DesktopAction> tasks = {
        {"online", "Online", {"-velmo:?Changestatus?2"}},
        {"busy", "Busy", {"-velmo:?Changestatus?1"}},
    };

    ASSERT_TRUE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), tasks));
    const std::string copy = ReadAll(entry);
    EXPECT_EQ(copy, "[Desktop Entry]\nActions=online;busy;\nType=Application\nName=Velmo\nIcon=velmo\n"
                    "Exec=velmo %u\nMimeType=x-scheme-handler/velmo;x-scheme-handler/callto;\n"
                    "X-Velmo-Written=true\n\n[Desktop Action online]\nName=Online\nExec=\"" +
                        m_program.string() + "\" \"-velmo:?Changestatus?2\"\n\n[Desktop Action busy]\nName=Busy\nExec=\"" +
                        m_program.string() + "\" \"-velmo:?Changestatus?1\"\n");
    const testsupport::ToolRun valid = RunTool({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(ReadAll(installed), kInstalledEntry);

    // The copy is the program's own now: the next tasks replace these.
    ASSERT_TRUE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), {tasks[1]}));
    EXPECT_EQ(ReadAll(entry).find("online"), std::string::npos) << ReadAll(entry);
    EXPECT_NE(ReadAll(entry).find("X-Velmo-Written=true\n"), std::string::npos) << ReadAll(entry);
    win::UnregisterUrlSchemeHandler("velmo.desktop", m_schemes);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(ReadAll(installed), kInstalledEntry);
}

// A user's own entry of the program's name (one without the mark) is never written or removed:
// neither by the tasks, nor by the registering and unregistering switches, which leave the user's
// handler lists alone too.
TEST_F(UrlSchemeFolders, AUsersOwnEntryIsNeverWrittenOrRemoved)
{
    const fs::path installed = m_root / "system" / "applications" / "velmo.desktop";
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << kInstalledEntry;
    m_env.Set("XDG_DATA_DIRS", (m_root / "system").string());
    const fs::path entry = m_root / "data" / "applications" / "velmo.desktop";
    fs::create_directories(entry.parent_path());
    const std::string own = "[Desktop Entry]\nType=Application\nName=My Velmo\nExec=/opt/velmo/velmo --mine %u\n"
                            "MimeType=x-scheme-handler/velmo;\n# kept as written\n";
    std::ofstream(entry) << own;
    const std::string list = "[Default Applications]\nx-scheme-handler/velmo=velmo.desktop;\n";
    std::ofstream(m_root / "config" / "mimeapps.list") << list;

    EXPECT_FALSE(win::SetDesktopEntryActions("velmo.desktop", m_program.string(), {{"busy", "Busy", {"-b"}}}));
    EXPECT_EQ(ReadAll(entry), own);
    EXPECT_FALSE(win::RegisterUrlSchemeHandler("velmo.desktop", "Velmo", m_program.string(), m_schemes));
    EXPECT_EQ(ReadAll(entry), own);
    win::UnregisterUrlSchemeHandler("velmo.desktop", m_schemes);
    EXPECT_EQ(ReadAll(entry), own);
    EXPECT_EQ(ReadAll(m_root / "config" / "mimeapps.list"), list);
    EXPECT_FALSE(fs::exists(entry.string() + ".new"));
    EXPECT_EQ(ReadAll(installed), kInstalledEntry);
}

TEST_F(UrlSchemeFolders, PathWithControlCharacterIsNotRegistered)
{
    EXPECT_FALSE(win::RegisterUrlSchemeHandler("velmo.desktop", "Velmo", "/opt/a\nExec=evil", m_schemes));
    EXPECT_FALSE(fs::exists(m_root / "data" / "applications" / "velmo.desktop"));
}

} // namespace
