#include "runtime/FileFinder.h"

#include "platform/win/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class FileFinder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "velmo-finder-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        for (const char* name : {"{A1}.bin", "{b2}.BIN", "x.bin", "{c3}.txt", "noext", ".hidden.bin", "[ab].txt",
                                 "a.txt", "\xC3\x84rger.bin", "report.bin.old"})
            Write(name, "12345");
        fs::create_directory(m_dir / "sub");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    void Write(const std::string& name, const std::string& content)
    {
        std::ofstream(m_dir / name, std::ios::binary) << content;
    }
    std::u16string Folder() const { return win::Utf8ToUtf16(m_dir.string()); }

    std::vector<std::u16string> All(const char16_t* pattern)
    {
        std::vector<std::u16string> names;
        CFileFinder finder(Folder(), pattern);
        for (bool more = finder.IsValid(); more; more = finder.FindNext()) {
            std::u16string name;
            finder.GetFileName(name);
            names.push_back(name);
        }
        EXPECT_FALSE(finder.IsValid());
        EXPECT_FALSE(finder.FindNext());
        return names;
    }

    fs::path m_dir;
};

using Names = std::vector<std::u16string>;

} // namespace

TEST_F(FileFinder, MatchesWildcardsTheWindowsWay)
{
    EXPECT_EQ(All(u"{*}.bin"), (Names{u"{A1}.bin", u"{b2}.BIN"}));
    EXPECT_EQ(All(u"*.bin"), (Names{u".hidden.bin", u"x.bin", u"{A1}.bin", u"{b2}.BIN", u"\u00c4rger.bin"}));
    EXPECT_EQ(All(u"?.bin"), (Names{u"x.bin"}));
    EXPECT_EQ(All(u"?rger.BIN"), (Names{u"\u00c4rger.bin"}));
    EXPECT_EQ(All(u"\u00e4*"), (Names{u"\u00c4rger.bin"}));
    EXPECT_EQ(All(u"[ab].txt"), (Names{u"[ab].txt"}));
    EXPECT_EQ(All(u"*.bin*"), (Names{u".hidden.bin", u"report.bin.old", u"x.bin", u"{A1}.bin", u"{b2}.BIN",
                                     u"\u00c4rger.bin"}));
    EXPECT_EQ(All(u"NOEXT"), (Names{u"noext"}));
    EXPECT_EQ(All(u"su?"), (Names{u"sub"}));

    Names everything = All(u"*");
    EXPECT_EQ(everything.size(), 13u); // ten files, the folder, "." and ".."
    EXPECT_EQ(everything.front(), u".");
    EXPECT_EQ(everything[1], u"..");
    EXPECT_EQ(All(u"*.*"), everything);
}

TEST_F(FileFinder, NoMatchLeavesNoCurrentEntry)
{
    CFileFinder none(Folder(), u"*.none");
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.FindNext());
    std::u16string name = u"x";
    none.GetFileName(name);
    EXPECT_EQ(name, u"");

    CFileFinder missing(Folder() + u"/absent", u"*");
    EXPECT_FALSE(missing.IsValid());

    CFileFinder empty(Folder(), u"");
    EXPECT_FALSE(empty.IsValid());
}

TEST_F(FileFinder, PathIsFolderSeparatorAndName)
{
    CFileFinder finder(Folder(), u"*.txt");
    ASSERT_TRUE(finder.IsValid());
    std::u16string path;
    finder.GetFilePath(path);
    EXPECT_EQ(path, Folder() + u"/[ab].txt");
    ASSERT_TRUE(finder.FindNext());
    finder.GetFilePath(path);
    EXPECT_EQ(path, Folder() + u"/a.txt");
}

TEST_F(FileFinder, FindDataDescribesTheEntry)
{
    Write("big.dat", std::string(70000, 'x'));
    chmod((m_dir / "big.dat").c_str(), 0444);
    struct stat st {};
    ASSERT_EQ(stat((m_dir / "big.dat").c_str(), &st), 0);

    CFileFinder file(Folder(), u"big.dat");
    ASSERT_TRUE(file.IsValid());
    const CFileFinder::FindData& data = file.GetFindData();
    EXPECT_EQ(data.size, 70000u);
    EXPECT_EQ(data.attributes, CFileFinder::kAttributeReadOnly);
    ULONGLONG expectedWrite =
        (static_cast<ULONGLONG>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + st.st_mtim.tv_nsec / 100;
    EXPECT_EQ(data.lastWriteTime, expectedWrite);
    EXPECT_NE(data.creationTime, 0u);

    CFileFinder dir(Folder(), u"sub");
    ASSERT_TRUE(dir.IsValid());
    EXPECT_EQ(dir.GetFindData().attributes, CFileFinder::kAttributeDirectory);

    CFileFinder hidden(Folder(), u".hidden*");
    ASSERT_TRUE(hidden.IsValid());
    EXPECT_EQ(hidden.GetFindData().attributes, CFileFinder::kAttributeHidden);

    CFileFinder plain(Folder(), u"x.bin");
    ASSERT_TRUE(plain.IsValid());
    EXPECT_EQ(plain.GetFindData().attributes, CFileFinder::kAttributeNormal);
    EXPECT_EQ(plain.GetFindData().size, 5u);
}

TEST(FileFinderPattern, StarsBacktrackWithoutBlowingUp)
{
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool match;
    };
    const Case cases[] = {
        {u"abc", u"a*c", true},   {u"abc", u"a*b", false},   {u"a.b.c", u"*.c", true}, {u"abc", u"***", true},
        {u"", u"*", true},        {u"", u"?", false},        {u"ab", u"a?", true},     {u"ab", u"a??", false},
        {u"aXbXc", u"*b*c", true}, {u"abcabd", u"*abd", true}, {u"ABC", u"abc", true},  {u"abc.", u"abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileFinder::MatchesPattern(c.name, c.pattern), c.match)
            << win::Utf16ToUtf8(c.name) << " / " << win::Utf16ToUtf8(c.pattern);

    std::u16string longName(5000, u'a');
    std::u16string starry;
    for (int i = 0; i < 200; ++i)
        starry += u"*a";
    starry += u"b";
    EXPECT_FALSE(CFileFinder::MatchesPattern(longName, starry));
}
