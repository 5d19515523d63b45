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
#include <string_view>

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

// Record bytes written by hand, field by field.
struct Rec {
    std::string b;
    Rec& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    Rec& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    Rec& Text16(uint32_t tag, std::u16string_view t)
    {
        U32(tag).U32(static_cast<uint32_t>(t.size() * 2));
        for (char16_t c : t)
            b.push_back(static_cast<char>(c & 0xFF)), b.push_back(static_cast<char>(c >> 8));
        return *this;
    }
    Rec& Text8(uint32_t tag, std::string_view t) { return U32(tag).U32(static_cast<uint32_t>(t.size())).Raw(t); }
    Rec& Raw(std::string_view s) { return b.append(s), *this; }
};

// The built-in history key, and the command that runs a file through RC4 with a key as an
// independent cipher (RC4 deciphers what it enciphers).
inline constexpr char kDefaultKeyHex[] = "4d56656c7bd1a348e6c0952f5ab81374";
inline std::string OpenSsl(const std::string& in, const std::string& out, const char* keyHex)
{
    return std::string("openssl enc -rc4 -K ") + keyHex + " -nosalt -provider legacy -provider default -in '" + in +
           "' -out '" + out + "'";
}
// The records of a history file saved with the built-in key, deciphered by openssl ("" on failure).
inline std::string DecipherHistory(const std::string& path)
{
    const std::string plain = path + ".plain";
    const bool ok = RunTool(OpenSsl(path, plain, kDefaultKeyHex));
    std::string bytes = ok ? ReadFile(plain) : std::string();
    fs::remove(plain);
    return bytes;
}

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
