// Shared pieces of the log tests: a fixture with its own data and settings folders and a key pair of its
// own, and a decoder of ".vlmlog" files built on the openssl command-line tool.
#pragma once

#include "runtime/ComPtr.h"
#include "platform/crypt/tests/ToolRun.h"
#include "platform/registry/Registry.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"
#include "platform/win/LeBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace log_tests {

namespace fs = std::filesystem;
using velmo_test::Bytes;

struct LogRecord {
    uint64_t time = 0;
    uint32_t length = 0;
    uint32_t threadId = 0;
    uint32_t level = 0;
    uint32_t tag = 0;
    uint32_t line = 0;
    uint32_t reserved = 0;
    std::u16string file;
    std::u16string text;
};

struct DecodedLog {
    std::string error; // empty when the file decoded
    uint32_t keyBlobLength = 0;
    Bytes keyBlob;
    std::vector<LogRecord> records;
};

using win::LoadLe32;

inline std::u16string Units(const uint8_t* p, size_t count)
{
    std::u16string s(count, u'\0');
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return s;
}

// The records of a decoded key stream, one after another; an error when they do not fill it exactly.
inline std::string ParseRecords(const Bytes& plain, std::vector<LogRecord>& out)
{
    size_t at = 0;
    while (at < plain.size()) {
        if (plain.size() - at < 40)
            return "a record head is cut off at byte " + std::to_string(at);
        const uint8_t* p = plain.data() + at;
        LogRecord r;
        r.time = LoadLe32(p) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
        r.length = LoadLe32(p + 8);
        r.threadId = LoadLe32(p + 12);
        r.level = LoadLe32(p + 16);
        r.tag = LoadLe32(p + 20);
        r.line = LoadLe32(p + 24);
        const uint32_t nameChars = LoadLe32(p + 28), textChars = LoadLe32(p + 32);
        r.reserved = LoadLe32(p + 36);
        if (r.length != 40 + 2 * (uint64_t(nameChars) + textChars) || r.length > plain.size() - at)
            return "record at byte " + std::to_string(at) + " has a wrong length";
        r.file = Units(p + 40, nameChars);
        r.text = Units(p + 40 + 2 * nameChars, textChars);
        out.push_back(std::move(r));
        at += out.back().length;
    }
    return {};
}

// Decodes a log file with the private key `keyPem`: the wrapped session key with "openssl pkeyutl", the
// records with "openssl enc -d -rc4".
inline DecodedLog DecodeLogFile(const std::string& path, const std::string& keyPem)
{
    DecodedLog d;
    const Bytes file = velmo_test::ReadFileBytes(path);
    if (file.size() < 4) {
        d.error = "file shorter than its key length";
        return d;
    }
    d.keyBlobLength = LoadLe32(file.data());
    if (file.size() - 4 < d.keyBlobLength || d.keyBlobLength < 12) {
        d.error = "key blob cut off";
        return d;
    }
    d.keyBlob.assign(file.begin() + 4, file.begin() + 4 + d.keyBlobLength);
    // SIMPLEBLOB: blob header with CALG_RC4, then CALG_RSA_KEYX, then the wrapped key least significant
    // byte first.
    if (d.keyBlob[0] != 1 || d.keyBlob[1] != 2 || LoadLe32(d.keyBlob.data() + 4) != 0x6801 ||
        LoadLe32(d.keyBlob.data() + 8) != 0xA400) {
        d.error = "not a SIMPLEBLOB of an RC4 key wrapped with RSA";
        return d;
    }
    velmo_test::TempDir dir;
    Bytes wrapped(d.keyBlob.rbegin(), d.keyBlob.rend() - 12);
    velmo_test::WriteFileBytes(dir.File("wrapped.bin"), wrapped);
    velmo_test::ToolResult key = velmo_test::RunTool(
        dir, "openssl pkeyutl -decrypt -inkey '" + keyPem + "' -in wrapped.bin -pkeyopt rsa_padding_mode:pkcs1");
    if (key.status != 0 || key.out.empty()) {
        d.error = "pkeyutl: " + key.err;
        return d;
    }
    velmo_test::WriteFileBytes(dir.File("body.bin"), Bytes(file.begin() + 4 + d.keyBlobLength, file.end()));
    velmo_test::ToolResult body = velmo_test::RunTool(
        dir, "openssl enc -d -rc4 -provider legacy -provider default -nosalt -K " + velmo_test::Hex(key.out) +
                 " -in body.bin");
    if (body.status != 0) {
        d.error = "enc: " + body.err;
        return d;
    }
    d.error = ParseRecords(body.out, d.records);
    return d;
}

// A key pair made once per test run: the private key in PEM, the public key as a PUBLICKEYBLOB.
struct TestKey {
    velmo_test::TempDir dir;
    std::string pem;
    Bytes publicBlob;
};

inline const TestKey& GetTestKey()
{
    static TestKey key;
    static const bool made = [] {
        key.pem = key.dir.File("log.pem");
        velmo_test::RunTool(key.dir, "openssl genrsa -out log.pem 1024 && "
                                     "openssl rsa -in log.pem -pubout -outform MSBLOB -out log.blob");
        key.publicBlob = velmo_test::ReadFileBytes(key.dir.File("log.blob"));
        return true;
    }();
    (void)made;
    return key;
}

inline std::string Narrow(std::u16string_view s) { return win::Utf16ToUtf8(s); }

// Writes a REG_BINARY or REG_DWORD value under HKEY_CURRENT_USER\<path>.
inline bool SetRegBinary(const std::u16string& path, const std::u16string& name, DWORD type, const Bytes& data)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}
inline bool SetRegDword(const std::u16string& path, const std::u16string& name, DWORD value)
{
    return SetRegBinary(path, name, REG_DWORD,
                        {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
}

// Switches logging on with the test key: its public half and the enable marker in the registry,
// then LogInit. True when records are accepted.
inline bool StartTestLog()
{
    CUserRegKey marker;
    if (!SetRegBinary(kLogKeyPath, kLogKeyValue, REG_BINARY, GetTestKey().publicBlob) || !marker.OpenA(kLogEnableKey, true) ||
        !marker.WriteString(u"Logs", win::Utf8ToUtf16(kLogEnableMarker)))
        return false;
    LogInit();
    return IsLogActive();
}

// Stops logging and reads the current log file back.
inline DecodedLog ReadCurrentLog()
{
    LogShutdown();
    return DecodeLogFile(Narrow(GetLogFolder() + u"/" + LogFileName(0)), GetTestKey().pem);
}

// Texts the logger could not put into the log.
class ProblemCapture {
public:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Sink(std::u16string_view text)
    {
        std::lock_guard g(Lock());
        Lines().push_back(Narrow(text));
    }
    static std::vector<std::string> Take()
    {
        std::lock_guard g(Lock());
        return std::exchange(Lines(), {});
    }
};

// A data folder and a registry of the test's own, the runtime started, the test key stored as the log key
// and the log-enable marker set.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetTestKey();
        m_oldData = Env("XDG_DATA_HOME");
        m_oldConfig = Env("XDG_CONFIG_HOME");
        ::setenv("XDG_DATA_HOME", (Root() + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Root() + "/config").c_str(), 1);
        SysUtilsInitialize();
        SYSUtils::GetThreadCtx(&m_ctx);
        ProblemCapture::Take();
        m_oldSink = SetLogProblemSink(ProblemCapture::Sink);
        ASSERT_TRUE(SetLogKey(GetTestKey().publicBlob));
        ASSERT_TRUE(SetMarker(kLogEnableMarker));
    }
    void TearDown() override
    {
        LogShutdown();
        SetLogProblemSink(m_oldSink);
        m_ctx.Reset();
        EXPECT_EQ(SysUtilsUninitialize(), 0) << "objects left alive";
        Restore("XDG_DATA_HOME", m_oldData);
        Restore("XDG_CONFIG_HOME", m_oldConfig);
    }

    std::string Root() const { return m_dir.Path().string(); }
    std::string LogFolder() const { return Root() + "/data/Velmo Details/Logs"; }
    std::string LogPath(DWORD number) const { return LogFolder() + "/" + Narrow(LogFileName(number)); }

    static bool SetMarker(const std::string& text)
    {
        CUserRegKey key;
        return key.OpenA(kLogEnableKey, true) && key.WriteString(u"Logs", win::Utf8ToUtf16(text));
    }
    static bool SetLogKey(const Bytes& blob) { return SetRegBinary(kLogKeyPath, kLogKeyValue, REG_BINARY, blob); }

    // The names in the log folder, sorted.
    std::vector<std::string> LogFolderNames() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(LogFolder(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    DecodedLog Decode(DWORD number) const { return DecodeLogFile(LogPath(number), GetTestKey().pem); }

    // The texts that the source `file` logged so far into the first log file (logging ends here).
    std::vector<std::u16string> LoggedBy(const std::u16string& file)
    {
        LogShutdown();
        const DecodedLog log = Decode(0);
        EXPECT_EQ(log.error, "");
        std::vector<std::u16string> texts;
        for (const auto& r : log.records)
            if (r.file == file)
                texts.push_back(r.text);
        return texts;
    }

private:
    static std::optional<std::string> Env(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    velmo_test::TempDir m_dir;
    std::optional<std::string> m_oldData, m_oldConfig;
    ComPtr<SYSUtils::IThreadCtx> m_ctx;
    LogProblemSink m_oldSink = nullptr;
};

} // namespace log_tests
