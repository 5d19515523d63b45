// Shared pieces of the model tests: a fixture with a home, settings and program folder of its own, and
// small helpers to write files and run the tools that make fixtures.
#pragma once

#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"
#include "testing/XmlReply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace model_tests {

namespace fs = std::filesystem;

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using testsupport::ParseReply;

// Runs a shell command; true when it exits with 0.
inline bool RunTool(const std::string& command) { return testsupport::RunShell(command).status == 0; }

// Home, settings and program folder in a temporary folder of the test's own.
class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        char tmpl[] = "/tmp/velmo-model-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_home = m_dir + "/home";
        m_bin = m_dir + "/bin";
        fs::create_directories(m_home);
        fs::create_directories(m_bin);
        m_env.Set("HOME", m_home);
        m_env.Set("XDG_CONFIG_HOME", m_home + "/.config");
        m_env.Set("XDG_DATA_HOME", m_home + "/.local/share");
        win::SetProgramPathForTesting(win::Utf8ToUtf16(m_bin + "/velmo"));
        CRegSettings::SetIniModeFlag(0);
    }
    void TearDown() override
    {
        CRegSettings::SetIniModeFlag(-1);
        win::SetProgramPathForTesting({});
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::string m_dir, m_home, m_bin;
    testsupport::EnvGuard m_env;
};

} // namespace model_tests
