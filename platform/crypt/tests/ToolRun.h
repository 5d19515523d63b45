// Runs a command-line tool over bytes, for checking our formats against the real tools.
#pragma once

#include "testing/HexText.h"
#include "testing/RunTool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmo_test {

using Bytes = std::vector<uint8_t>;

// A private temporary folder, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/velmo-test-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        m_path = d ? d : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline void WriteFileBytes(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct ToolResult {
    int status = -1; // the command's exit status
    Bytes out;
    std::string err;
};

// Runs `command` through /bin/sh in `dir` with `input` on its standard input.
inline ToolResult RunTool(const TempDir& dir, const std::string& command, const Bytes& input = {})
{
    testsupport::ToolRun run =
        testsupport::RunShell(command, std::string(input.begin(), input.end()), dir.Path().string());
    ToolResult r;
    r.status = run.status;
    r.out.assign(run.out.begin(), run.out.end());
    r.err = std::move(run.err);
    return r;
}

inline std::string Hex(const uint8_t* data, size_t n) { return testsupport::HexText(data, n); }
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

inline Bytes Pattern(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

} // namespace velmo_test
