#include "platform/threads/File.h"
#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmo-file-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::u16string Path(const char* name) { return win::Utf8ToUtf16(dir + "/" + name); }
    std::string dir;
};

TEST_F(Files, DispositionsCreateOpenAndTruncateAsDocumented)
{
    const auto path = Path("f.bin");
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_TRUE(CloseHandle(h));
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/f.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "what the program keeps is the user's own";

    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    LONGLONG size = 0;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size, 5);
    CloseHandle(h);

    h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size, 0) << "CREATE_ALWAYS truncates";
    CloseHandle(h);

    EXPECT_EQ(CreateFileW(win::Utf8ToUtf16(dir).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder is not a file";
}

TEST_F(Files, ReadWriteSeekAndOffsets)
{
    HANDLE h = CreateFileW(Path("g.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    LONGLONG pos = -1;
    ASSERT_TRUE(SetFilePointerEx(h, 2, &pos, FILE_BEGIN));
    EXPECT_EQ(pos, 2);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buf, 8), "23456789");
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u) << "end of file";

    OVERLAPPED ov;
    ov.Offset = 7;
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, &ov));
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(ov.InternalHigh, 3u);
    ov.Offset = 0;
    ASSERT_TRUE(WriteFile(h, "ab", 2, &n, &ov));

    EXPECT_FALSE(SetFilePointerEx(h, -1, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    ASSERT_TRUE(SetFilePointerEx(h, -4, &pos, FILE_END));
    EXPECT_EQ(pos, 6);
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(SetFilePointerEx(h, 0, nullptr, FILE_BEGIN));
    ASSERT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "ab2345");
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_FALSE(DeviceIoControl(h, 1, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // Duplicates share the position; the file stays open until the last handle closes.
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandleSimple(h, &dup));
    EXPECT_TRUE(CloseHandle(h));
    ASSERT_TRUE(SetFilePointerEx(dup, 0, &pos, FILE_CURRENT));
    EXPECT_EQ(pos, 6);
    EXPECT_TRUE(CloseHandle(dup));

    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, AppendAccessWritesAtTheEnd)
{
    const auto path = Path("log.txt");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, "one", 3, &n, nullptr);
    CloseHandle(h);
    h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    WriteFile(h, "two", 3, &n, nullptr);
    CloseHandle(h);
    h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char buf[8];
    ReadFile(h, buf, 8, &n, nullptr);
    CloseHandle(h);
    EXPECT_EQ(std::string(buf, n), "onetwo");
}

std::string ReadAll(const std::u16string& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string text(64, '\0');
    DWORD n = 0;
    ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
    text.resize(n);
    return text;
}

void WriteAll(const std::u16string& path, const char* text)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, text, static_cast<DWORD>(std::strlen(text)), &n, nullptr);
    CloseHandle(h);
}

TEST_F(Files, MoveReplacesOnlyWhenAskedAndDeleteReportsMissingFiles)
{
    const auto a = Path("a"), b = Path("b");
    WriteAll(a, "first");
    WriteAll(b, "second");
    EXPECT_FALSE(MoveFileExW(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(b), "second") << "a refused move leaves both files";
    EXPECT_TRUE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(ReadAll(b), "first");
    EXPECT_EQ(ReadAll(a), "<missing>");
    EXPECT_FALSE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(DeleteFileW(b.c_str()));
    EXPECT_FALSE(DeleteFileW(b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(win::Utf8ToUtf16(dir).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a folder is not deleted as a file";
}

TEST_F(Files, CopyKeepsTheSourceAndReplacesOnlyWhenAllowed)
{
    const auto a = Path("a"), b = Path("b");
    WriteAll(a, "first");
    EXPECT_TRUE(CopyFileW(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(ReadAll(b), "first");
    EXPECT_EQ(ReadAll(a), "first");
    WriteAll(a, "second");
    EXPECT_FALSE(CopyFileW(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(b), "first");
    EXPECT_TRUE(CopyFileW(a.c_str(), b.c_str(), FALSE));
    EXPECT_EQ(ReadAll(b), "second");
    EXPECT_FALSE(CopyFileW(Path("none").c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileW(a.c_str(), win::Utf8ToUtf16(dir).c_str(), FALSE)) << "a folder is no copy target";
}

TEST_F(Files, MoveToAnotherFileSystemCopiesWhenAllowed)
{
    struct stat here {}, shm {};
    if (::stat(dir.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    char tmpl[] = "/dev/shm/velmo-move-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::u16string other = win::Utf8ToUtf16(tmpl);
    const auto a = Path("a");
    WriteAll(a, "payload");

    EXPECT_FALSE(MoveFileExW(a.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadAll(a), "payload") << "without the copy permission the file stays";
    EXPECT_TRUE(MoveFileExW(a.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(ReadAll(other), "payload");
    EXPECT_EQ(ReadAll(a), "<missing>");
    ::unlink(tmpl);
}

} // namespace

namespace {

TEST_F(Files, OpenReparsePointRefusesASymbolicLinkAndLeavesItsTargetAlone)
{
    const std::string target = dir + "/target.txt";
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/link.wav").c_str()), 0);
    const auto link = Path("link.wav");
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS, OPEN_EXISTING}) {
        EXPECT_EQ(CreateFileW(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_CANT_ACCESS_FILE);
    }
    EXPECT_FALSE(std::filesystem::exists(target)) << "nothing was created through the link";
    HANDLE h = CreateFileW(Path("plain.wav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(Files, ViewsAtOffsetsReadAndWriteTheFileInPlace)
{
    const DWORD g = win::MapViewGranularity();
    ASSERT_GT(g, 0u);
    const uint64_t size = 3 * uint64_t(g) + 100;
    const auto path = Path("views.bin");
    HANDLE w = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFilePointerEx(w, LONGLONG(size), nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(w));

    // Two writable views over disjoint ranges, the second ending at the file's last byte.
    auto* first = static_cast<char*>(win::MapFileView(w, 0, g, true));
    auto* last = static_cast<char*>(win::MapFileView(w, 2 * uint64_t(g), g + 100, true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    std::memset(first, 'a', g);
    std::memset(last, 'c', g + 100);
    win::UnmapFileView(first, g);
    win::UnmapFileView(last, g + 100);

    HANDLE r = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    std::string contents(size, '\0');
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(r, contents.data(), DWORD(size), &n, nullptr));
    ASSERT_EQ(n, size);
    EXPECT_EQ(contents, std::string(g, 'a') + std::string(g, '\0') + std::string(g + 100, 'c'));

    // A read-only view at an offset sees the bytes written through the others.
    const auto* view = static_cast<const char*>(win::MapFileView(r, g, 2 * size_t(g), false));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], '\0');
    EXPECT_EQ(view[g], 'c');
    EXPECT_EQ(view[2 * g - 1], 'c');
    win::UnmapFileView(view, 2 * uint64_t(g));

    struct Refused {
        HANDLE file;
        uint64_t offset;
        size_t length;
        bool writable;
        DWORD error;
        const char* what;
    };
    const Refused refused[] = {
        {r, 0, 0, false, ERROR_INVALID_PARAMETER, "an empty view"},
        {r, 100, 10, false, ERROR_MAPPED_ALIGNMENT, "an offset off the granularity"},
        {r, 3 * uint64_t(g), 101, false, ERROR_ACCESS_DENIED, "one byte past the end"},
        {r, 4 * uint64_t(g), 1, false, ERROR_ACCESS_DENIED, "an offset past the end"},
        {r, 0, 10, true, ERROR_ACCESS_DENIED, "writing through a handle opened for reading"},
        {INVALID_HANDLE_VALUE, 0, 10, false, ERROR_INVALID_HANDLE, "no file"},
    };
    for (const auto& c : refused) {
        SetLastError(0);
        EXPECT_EQ(win::MapFileView(c.file, c.offset, c.length, c.writable), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    CloseHandle(r);
    CloseHandle(w);
}

} // namespace

TEST_F(Files, TempFileNamesAreNewEmptyPrivateFilesOrTheGivenNumber)
{
    const std::u16string folder = win::Utf8ToUtf16(dir);
    WCHAR a[260] = {}, b[260] = {};
    const UINT na = GetTempFileNameW(folder.c_str(), u"", 0, a);
    const UINT nb = GetTempFileNameW((folder + u"/").c_str(), u"avi", 0, b);
    ASSERT_NE(na, 0u);
    ASSERT_NE(nb, 0u);
    const std::string pa = win::Utf16ToUtf8(a), pb = win::Utf16ToUtf8(b);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(pa.rfind(dir + "/", 0), 0u);
    EXPECT_EQ(pb.rfind(dir + "/avi", 0), 0u);
    EXPECT_EQ(pa.substr(pa.size() - 4), ".TMP");
    for (const std::string& p : {pa, pb}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // A given number names the file and creates nothing.
    WCHAR c[260] = {};
    EXPECT_EQ(GetTempFileNameW(folder.c_str(), u"abcdef", 0x1A2B, c), 0x1A2Bu);
    EXPECT_EQ(win::Utf16ToUtf8(c), dir + "/abc1A2B.TMP");
    EXPECT_FALSE(std::filesystem::exists(dir + "/abc1A2B.TMP"));

    // A folder that is not there.
    EXPECT_EQ(GetTempFileNameW((folder + u"/missing").c_str(), u"", 0, c), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}
