#include "platform/registry/Registry.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

Bytes Utf16Bytes(std::u16string_view s)
{
    Bytes b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
}

class Registry : public RegistryTestFolder {
protected:
    void TearDown() override
    {
        for (HKEY k : m_open)
            RegCloseKey(k);
        RegistryTestFolder::TearDown();
    }

    HKEY Create(const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, disposition),
                  0);
        if (key)
            m_open.push_back(key);
        return key;
    }
    LONG Open(const char16_t* path, REGSAM access, HKEY& key, HKEY root = HKEY_CURRENT_USER)
    {
        key = nullptr;
        LONG r = RegOpenKeyExW(root, path, 0, access, &key);
        if (key)
            m_open.push_back(key);
        return r;
    }
    static LONG Set(HKEY key, const char16_t* name, DWORD type, const Bytes& data)
    {
        return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    }
    static LONG Query(HKEY key, const char16_t* name, DWORD& type, Bytes& data)
    {
        DWORD size = 0;
        LONG r = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        if (r != 0)
            return r;
        data.assign(size, 0xCC);
        return RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    }

    // Reads the stored file afresh, as another process would: a copy in a new config folder.
    void SwitchToCopyOfStore(const std::string& name)
    {
        std::string folder = m_dir + "/" + name;
        fs::create_directories(folder + "/Velmo");
        fs::copy_file(StoreFile(), folder + "/Velmo/HKCU.reg");
        UseConfigFolder(folder);
    }

    std::vector<HKEY> m_open;
};

TEST_F(Registry, ValuesKeepTypeAndExactBytesAcrossAReload)
{
    HKEY key = Create(u"Software\\Velmo\\Main");
    ASSERT_NE(key, nullptr);
    const struct {
        const char16_t* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {u"WithNul", REG_SZ, Utf16Bytes(std::u16string(u"caf\u00e9 \U0001F600\0", 8))},
        {u"NoNul", REG_SZ, Utf16Bytes(u"  spaced  ")},
        {u"Odd", REG_SZ, {0x41, 0x00, 0x42}},
        {u"Escapes", REG_SZ, Utf16Bytes(std::u16string(u"q\"b\\s\nr\rt\t\x01\xD800x", 12))},
        {u"Dword", REG_DWORD, {0x2A, 0x93, 0x00, 0x00}},
        {u"ShortDword", REG_DWORD, {0x01}},
        {u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Binary", REG_BINARY, {0x00, 0xFF, 0x10}},
        {u"Empty", REG_BINARY, {}},
        {u"Multi", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"a\0bc\0\0", 6))},
        {u"Expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string(u"%HOME%\\x\0", 9))},
        {u"Odd type", 0x12345, {9, 8}},
        {u"", REG_DWORD, {0, 0, 0, 0}},
        {u"\"quoted\" = name", REG_SZ, Utf16Bytes(u"v")},
    };
    for (const auto& c : cases)
        ASSERT_EQ(Set(key, c.name, c.type, c.data), 0) << win::Utf16ToUtf8(c.name);

    struct stat st{};
    ASSERT_EQ(::stat(StoreFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SwitchToCopyOfStore("copy");
    HKEY reread = nullptr;
    ASSERT_EQ(Open(u"software\\VELMO\\main", KEY_QUERY_VALUE, reread), 0);
    for (const auto& c : cases) {
        DWORD type = 0;
        Bytes data;
        ASSERT_EQ(Query(reread, c.name, type, data), 0) << win::Utf16ToUtf8(c.name);
        EXPECT_EQ(type, c.type) << win::Utf16ToUtf8(c.name);
        EXPECT_EQ(data, c.data) << win::Utf16ToUtf8(c.name);
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(Registry, KeyNamesWithOddCharactersSurviveAReload)
{
    const char16_t* path = u"Software\\Odd%20[x]\\\u00e9t\u00e9 \"q\"\\tab\tkey";
    HKEY key = Create(path);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(Set(key, u"v", REG_DWORD, {1, 0, 0, 0}), 0);
    HKEY empty = Create(u"Software\\EmptyLeaf");
    ASSERT_NE(empty, nullptr);

    SwitchToCopyOfStore("copy");
    HKEY reread = nullptr;
    EXPECT_EQ(Open(path, KEY_QUERY_VALUE, reread), 0);
    EXPECT_EQ(Open(u"Software\\EmptyLeaf", KEY_QUERY_VALUE, reread), 0);
    EXPECT_TRUE(Problems().empty());
}

TEST_F(Registry, QueryFollowsTheBufferRules)
{
    HKEY key = Create(u"Software\\Velmo\\Settings\\Conn");
    Bytes text = Utf16Bytes(std::u16string(u"host\0", 5));
    ASSERT_EQ(Set(key, u"WebApi", REG_SZ, text), 0);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"WebApi", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 10u);

    BYTE small[4] = {7, 7, 7, 7};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"WebApi", nullptr, &type, small, &size), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small[0], 7);

    BYTE exact[10];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExW(key, u"webapi", nullptr, &type, exact, &size), 0);
    EXPECT_EQ(Bytes(exact, exact + 10), text);

    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegQueryValueExW(key, u"WebApi", nullptr, &type, exact, nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"WebApi", &reserved, &type, nullptr, &size),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));

    // The unnamed value answers to a null or empty name.
    DWORD zero = 0;
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<BYTE*>(&zero), 4), 0);
    EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_BINARY, nullptr, 4), static_cast<LONG>(ERROR_NOACCESS));
}

TEST_F(Registry, NamesAreCaseInsensitiveAndEnumerationKeepsTheirCase)
{
    HKEY key = Create(u"Software\\Velmo");
    Create(u"Software\\Velmo\\beta");
    Create(u"Software\\Velmo\\Alpha");
    Create(u"SOFTWARE\\velmo\\Gamma");
    ASSERT_EQ(Set(key, u"Zeta", REG_DWORD, {1, 0, 0, 0}), 0);
    ASSERT_EQ(Set(key, u"alpha", REG_DWORD, {2, 0, 0, 0}), 0);
    ASSERT_EQ(Set(key, u"ZETA", REG_DWORD, {3, 0, 0, 0}), 0); // replaces Zeta in its place

    std::vector<std::u16string> names;
    WCHAR name[64];
    for (DWORD i = 0;; ++i) {
        DWORD chars = 64;
        LONG r = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS))
            break;
        ASSERT_EQ(r, 0);
        EXPECT_EQ(chars, std::u16string(name).size());
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Gamma"}));

    names.clear();
    std::vector<Bytes> data;
    for (DWORD i = 0;; ++i) {
        DWORD chars = 64, type = 0, size = 4;
        BYTE buf[4];
        LONG r = RegEnumValueW(key, i, name, &chars, nullptr, &type, buf, &size);
        if (r == static_cast<LONG>(ERROR_NO_MORE_ITEMS))
            break;
        ASSERT_EQ(r, 0);
        names.emplace_back(name);
        data.emplace_back(buf, buf + size);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Zeta", u"alpha"}));
    EXPECT_EQ(data[0], (Bytes{3, 0, 0, 0}));

    DWORD chars = 4; // "Zeta" needs 5 with its terminator
    EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA));
    chars = 5;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA)); // "Alpha"
}

TEST_F(Registry, OpenCreateAndCloseReportWindowsErrors)
{
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(Open(u"Software\\Velmo\\Main", KEY_READ, key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(fs::exists(m_dir + "/config/Velmo")); // reading makes no folders

    DWORD disposition = 0;
    Create(u"Software\\Velmo\\Main\\", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    Create(u"software\\velmo\\main", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(Open(u"Software\\Velmo\\Main", KEY_READ, key), 0);

    HKEY velmo = Create(u"Software\\Velmo");
    HKEY sub = nullptr;
    EXPECT_EQ(Open(u"Main", KEY_READ, sub, velmo), 0);

    const struct {
        std::u16string path;
        DWORD error;
    } badPaths[] = {
        {u"\\Software", ERROR_BAD_PATHNAME},
        {u"Software\\\\Velmo", ERROR_BAD_PATHNAME},
        {std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : badPaths) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                  nullptr),
                  static_cast<LONG>(c.error));
        EXPECT_EQ(k, nullptr);
    }

    HKEY bogus = reinterpret_cast<HKEY>(0x1234);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(bogus, u"x", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_INVALID_HANDLE));
    HKEY temp = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &temp), 0);
    EXPECT_EQ(RegCloseKey(temp), 0);
    EXPECT_EQ(RegCloseKey(temp), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), 0);
}

TEST_F(Registry, AccessRightsOfTheHandleAreEnforced)
{
    Create(u"Software\\Velmo\\Settings\\Video");
    HKEY reader = nullptr, writer = nullptr;
    ASSERT_EQ(Open(u"Software\\Velmo\\Settings\\Video", KEY_QUERY_VALUE, reader), 0);
    ASSERT_EQ(Open(u"Software\\Velmo\\Settings\\Video", KEY_SET_VALUE, writer), 0);

    EXPECT_EQ(Set(reader, u"Camera", REG_SZ, Utf16Bytes(u"cam")), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueW(reader, u"Camera"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(Set(writer, u"Camera", REG_SZ, Utf16Bytes(u"cam")), 0);
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(Query(writer, u"Camera", type, data), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Query(reader, u"Camera", type, data), 0);

    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(reader, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    WCHAR name[16];
    DWORD chars = 16;
    EXPECT_EQ(RegEnumKeyExW(reader, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
}

TEST_F(Registry, DeletingKeysAndValues)
{
    HKEY parent = Create(u"Software\\Velmo");
    HKEY leaf = Create(u"Software\\Velmo\\Main");
    ASSERT_EQ(Set(leaf, u"Dump", REG_DWORD, {1, 0, 0, 0}), 0);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software"), static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueW(leaf, u"dump"), 0);
    EXPECT_EQ(RegDeleteValueW(leaf, u"Dump"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteKeyW(parent, u"Nope"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteKeyW(parent, u"MAIN"), 0);

    // The old handle still exists but its key does not.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(leaf, u"Dump", nullptr, nullptr, nullptr, &size), static_cast<LONG>(ERROR_KEY_DELETED));
    EXPECT_EQ(Set(leaf, u"Dump", REG_DWORD, {1, 0, 0, 0}), static_cast<LONG>(ERROR_KEY_DELETED));
    HKEY gone = nullptr;
    EXPECT_EQ(Open(u"Software\\Velmo\\Main", KEY_READ, gone), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, NarrowFunctionsConvertTextValues)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Velmo\\Settings\\General", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    m_open.push_back(key);
    const char text[] = "B7\xC3\xA9";
    ASSERT_EQ(RegSetValueExA(key, "Logs", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0);

    DWORD type = 0;
    Bytes wide;
    ASSERT_EQ(Query(key, u"Logs", type, wide), 0);
    EXPECT_EQ(wide, Utf16Bytes(std::u16string(u"B7\u00e9\0", 4)));

    char narrow[16];
    DWORD size = sizeof narrow;
    ASSERT_EQ(RegQueryValueExA(key, "LOGS", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size), 0);
    EXPECT_EQ(size, sizeof text);
    EXPECT_STREQ(narrow, text);

    HKEY reopened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\velmo\\settings\\general", 0, KEY_READ, &reopened), 0);
    RegCloseKey(reopened);
}

TEST_F(Registry, DamagedFileIsReadAsFarAsItGoesAndKeptAsideOnTheNextWrite)
{
    std::string damaged = "; header\n"
                          "[Software\\Velmo\\Main]\n"
                          "\"Dump\"=dword:00000001\n"
                          "\"Broken\"=dword:12\n"
                          "garbage \xFF\xFE line\n"
                          "[Software\\Velmo\\Settings\\Conn\n"
                          "\"Lost\"=sz:\"x\"\n"
                          "[Software\\Velmo\\Settings\\Video]\n"
                          "\"Camera\"=sz:\"cam\\0\"\n"
                          "\"Unterminated\"=sz:\"abc\n";
    damaged.insert(damaged.find("garbage") + 10, 1, '\0');
    WriteFile(StoreFile(), damaged);

    HKEY main = nullptr, video = nullptr;
    ASSERT_EQ(Open(u"Software\\Velmo\\Main", KEY_ALL_ACCESS, main), 0);
    ASSERT_EQ(Open(u"Software\\Velmo\\Settings\\Video", KEY_ALL_ACCESS, video), 0);
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(Query(main, u"Dump", type, data), 0);
    EXPECT_EQ(data, (Bytes{1, 0, 0, 0}));
    ASSERT_EQ(Query(video, u"Camera", type, data), 0);
    EXPECT_EQ(data, Utf16Bytes(std::u16string(u"cam\0", 4)));
    EXPECT_EQ(Query(main, u"Broken", type, data), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("5 unreadable line(s) from line 4"), std::string::npos) << Problems()[0];

    ASSERT_EQ(Set(main, u"Dump", REG_DWORD, {0, 0, 0, 0}), 0);
    EXPECT_EQ(ReadFile(StoreFile() + ".bad"), damaged);
    std::string clean = ReadFile(StoreFile());
    EXPECT_EQ(clean.find("garbage"), std::string::npos);
    EXPECT_NE(clean.find("\"Camera\"=sz:\"cam\\0\""), std::string::npos);
    EXPECT_EQ(Problems().size(), 2u);
}

TEST_F(Registry, EscapedBackslashInAKeyNameIsAnUnreadableLine)
{
    // "%5c" would make a name with a backslash: no path reaches it, and written back it would split into
    // other keys or break the line.
    WriteFile(StoreFile(), "[Software\\Velmo]\n\"Dump\"=dword:00000001\n[Software\\Odd%5c]\n\"E\"=dword:00000002\n");
    HKEY key = nullptr;
    ASSERT_EQ(Open(u"Software\\Velmo", KEY_ALL_ACCESS, key), 0);
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("2 unreadable line(s) from line 3"), std::string::npos) << Problems()[0];
    ASSERT_EQ(Set(key, u"Dump", REG_DWORD, {2, 0, 0, 0}), 0);
    const size_t reported = Problems().size(); // the damaged file was kept aside

    SwitchToCopyOfStore("copy");
    HKEY reread = nullptr;
    ASSERT_EQ(Open(u"Software\\Velmo", KEY_QUERY_VALUE, reread), 0);
    EXPECT_EQ(Problems().size(), reported) << "the rewritten file reads cleanly";
}

TEST_F(Registry, KeyNestedBeyondTheDepthLimitIsAnUnreadableLine)
{
    // 512 levels are kept; a line naming a key a million levels deep is skipped (the tree is copied, written
    // and freed level by level, which such a depth would take beyond the stack).
    std::string deep = "[a", kept = "[a";
    for (int i = 1; i < 1000000; ++i)
        deep += "\\a";
    for (int i = 1; i < 512; ++i)
        kept += "\\a";
    WriteFile(StoreFile(), "[Software\\Velmo]\n\"Dump\"=dword:00000001\n" + deep + "]\n" + kept + "]\n");

    HKEY key = nullptr;
    ASSERT_EQ(Open(u"Software\\Velmo", KEY_ALL_ACCESS, key), 0);
    DWORD type = 0;
    Bytes data;
    ASSERT_EQ(Query(key, u"Dump", type, data), 0);
    EXPECT_EQ(data, (Bytes{1, 0, 0, 0}));
    ASSERT_EQ(Problems().size(), 1u);
    EXPECT_NE(Problems()[0].find("1 unreadable line(s) from line 3"), std::string::npos) << Problems()[0];
    ASSERT_EQ(Set(key, u"Dump", REG_DWORD, {2, 0, 0, 0}), 0);
    std::string written = ReadFile(StoreFile());
    EXPECT_NE(written.find(kept + "]\n"), std::string::npos) << "the 512-level key survives a write";
    EXPECT_EQ(written.find(kept + "\\a"), std::string::npos);
}

TEST_F(Registry, BinaryJunkReadsAsAnEmptyTree)
{
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    WriteFile(StoreFile(), junk);
    HKEY key = nullptr;
    EXPECT_EQ(Open(u"Software", KEY_READ, key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(Create(u"Software\\Velmo"), nullptr);
    EXPECT_EQ(ReadFile(StoreFile() + ".bad"), junk);
}

TEST_F(Registry, UnwritableStoreFailsWritesAndSaysSo)
{
    WriteFile(m_dir + "/blocker", "x");
    UseConfigFolder(m_dir + "/blocker/config");
    HKEY key = nullptr;
    EXPECT_EQ(Open(u"Software\\Velmo\\Settings", KEY_READ, key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Velmo\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(Problems().empty());
}

TEST_F(Registry, ThreadsWritingThroughTheirOwnHandlesLoseNothing)
{
    ASSERT_NE(Create(u"Software\\Velmo\\Threads"), nullptr);
    constexpr int kThreads = 4, kPerThread = 25;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            HKEY k = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velmo\\Threads", 0, KEY_ALL_ACCESS, &k) != 0) {
                ++failures[t];
                return;
            }
            for (int i = 0; i < kPerThread; ++i) {
                std::u16string name = win::ToU16("t" + std::to_string(t) + "-" + std::to_string(i));
                DWORD v = static_cast<DWORD>(i), back = 0, size = 4;
                if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != 0 ||
                    RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &size) != 0 ||
                    back != v)
                    ++failures[t];
            }
            RegCloseKey(k);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

    SwitchToCopyOfStore("copy");
    HKEY reread = nullptr;
    ASSERT_EQ(Open(u"Software\\Velmo\\Threads", KEY_QUERY_VALUE, reread), 0);
    WCHAR name[32];
    DWORD count = 0;
    for (;; ++count) {
        DWORD chars = 32;
        if (RegEnumValueW(reread, count, name, &chars, nullptr, nullptr, nullptr, nullptr) != 0)
            break;
    }
    EXPECT_EQ(count, static_cast<DWORD>(kThreads * kPerThread));
}

// Runs `body` in a child process and returns its exit status.
template <class F>
pid_t Spawn(F body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int status = body();
        ::_exit(status);
    }
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    HKEY key = Create(u"Software\\Velmo\\Shared");
    ASSERT_NE(key, nullptr);
    constexpr int kPerProcess = 40;
    auto writer = [](char16_t tag) {
        return [tag] {
            HKEY k = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velmo\\Shared", 0, KEY_SET_VALUE, &k) != 0)
                return 1;
            for (int i = 0; i < kPerProcess; ++i) {
                std::u16string name = std::u16string(1, tag) + win::ToU16(std::to_string(i));
                DWORD v = static_cast<DWORD>(i);
                if (RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) != 0)
                    return 2;
            }
            RegCloseKey(k);
            return 0;
        };
    };
    pid_t a = Spawn(writer(u'a'));
    pid_t b = Spawn(writer(u'b'));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(WaitFor(a), 0);
    EXPECT_EQ(WaitFor(b), 0);

    // This process had the tree cached before the children wrote; it sees their values now.
    int found = 0;
    for (char16_t tag : {u'a', u'b'}) {
        for (int i = 0; i < kPerProcess; ++i) {
            std::u16string name = std::u16string(1, tag) + win::ToU16(std::to_string(i));
            DWORD v = 0, size = 4;
            if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) == 0 &&
                v == static_cast<DWORD>(i))
                ++found;
        }
    }
    EXPECT_EQ(found, 2 * kPerProcess);
}

} // namespace
