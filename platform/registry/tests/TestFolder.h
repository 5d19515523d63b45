// A temporary folder per test with the user's config folder pointed into it, and the problem reports
// collected instead of printed.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RegistryTestFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmo-reg-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_oldConfig = old ? std::optional<std::string>(old) : std::nullopt;
        UseConfigFolder(m_dir + "/config");
        registry::SetProblemReporter([this](std::u16string_view text) {
            std::lock_guard<std::mutex> lock(m_problemsMutex);
            m_problems.push_back(win::Utf16ToUtf8(text));
        });
    }
    void TearDown() override
    {
        registry::SetProblemReporter(nullptr);
        if (m_oldConfig)
            ::setenv("XDG_CONFIG_HOME", m_oldConfig->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    void UseConfigFolder(const std::string& folder) { ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
    std::string StoreFile() const { return m_dir + "/config/Velmo/HKCU.reg"; }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::vector<std::string> Problems()
    {
        std::lock_guard<std::mutex> lock(m_problemsMutex);
        return m_problems;
    }

    std::string m_dir;

private:
    std::optional<std::string> m_oldConfig;
    std::mutex m_problemsMutex;
    std::vector<std::string> m_problems;
};
