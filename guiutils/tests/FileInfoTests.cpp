#include "guiutils/FileInfo.h"
#include "model/AppHelpers.h"
#include "model/FormatFileSize.h"
#include "platform/win/Text.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

namespace file_info_tests {

namespace fs = std::filesystem;

namespace {

class FileInfoFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmo-fileinfo-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    static std::u16string U(const std::string& s) { return win::Utf8ToUtf16(s); }
    void Sized(const std::string& name, unsigned long long size)
    {
        const auto run = testsupport::RunTool({"truncate", "-s", std::to_string(size), Path(name)});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    std::string m_dir;
};

TEST_F(FileInfoFolder, SizesOfRealFilesAtTheUnitBoundariesGiveTheListsTexts)
{
    struct Case {
        unsigned long long size;
        const char16_t* text;
    } cases[] = {
        {1023, u"1023 B"},         {1024, u"1 KB"},           {1535, u"1 KB"},
        {1536, u"2 KB"},           {1048575, u"1024 KB"},     {1048576, u"1.0 MB"},
        {1572864, u"1.5 MB"},      {1073741823, u"1023.9 MB"}, {1073741824, u"1.0 GB"},
        {5637144576ull, u"5.2 GB"},
    };
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(c.size) + ".bin";
        Sized(name, c.size);
        const CFileInfo info(u"", U(Path(name)));
        EXPECT_EQ(info.m_nKind, CFileInfo::kFile) << c.size;
        EXPECT_EQ(info.m_nSize, c.size);
        EXPECT_EQ(FormatFileSize(info.m_nSize), c.text) << c.size;
    }
}

TEST_F(FileInfoFolder, KindsNamesAndLinksToTheirTargets)
{
    Sized("report.pdf", 3000);
    fs::create_directory(Path("photos"));
    fs::create_symlink(Path("report.pdf"), Path("to-report"));
    fs::create_symlink("photos", Path("to-photos"));  // relative to the link's folder
    fs::create_symlink(Path("gone.txt"), Path("dangling"));
    Sized("Old Shortcut.LNK", 77);

    const CFileInfo file(u"", U(Path("report.pdf")));
    EXPECT_EQ(file.m_strName, u"report.pdf");
    EXPECT_EQ(file.m_strPath, U(Path("report.pdf")));
    EXPECT_EQ(file.m_nKind, CFileInfo::kFile);
    ASSERT_NE(file.m_pIcon, nullptr);
    EXPECT_EQ(file.m_pIcon->GetSize().cx, 16);
    EXPECT_EQ(file.m_pIcon->GetSize().cy, 16);
    EXPECT_NE(file.m_ftLastWrite, 0u);

    const CFileInfo named(u"Quarterly", U(Path("report.pdf")));
    EXPECT_EQ(named.m_strName, u"Quarterly");

    // A link shows under its own name and stands for its target's path and size.
    const CFileInfo link(u"", U(Path("to-report")));
    EXPECT_EQ(link.m_strName, u"to-report");
    EXPECT_EQ(link.m_strPath, U(Path("report.pdf")));
    EXPECT_EQ(link.m_nKind, CFileInfo::kFile);
    EXPECT_EQ(link.m_nSize, 3000u);

    const CFileInfo folder(u"", U(Path("photos")));
    EXPECT_EQ(folder.m_nKind, CFileInfo::kFolder);
    const CFileInfo folderLink(u"", U(Path("to-photos")));
    EXPECT_EQ(folderLink.m_nKind, CFileInfo::kFolder);
    EXPECT_EQ(folderLink.m_strPath, U(Path("photos")));

    const CFileInfo dangling(u"", U(Path("dangling")));
    EXPECT_EQ(dangling.m_nKind, CFileInfo::kLinkBroken);
    EXPECT_EQ(dangling.m_nSize, 0u);
    EXPECT_EQ(dangling.m_strPath, U(Path("gone.txt")));

    // A Windows shortcut file means nothing here: it is a file like any other.
    const CFileInfo lnk(u"", U(Path("Old Shortcut.LNK")));
    EXPECT_EQ(lnk.m_nKind, CFileInfo::kFile);
    EXPECT_EQ(lnk.m_strName, u"Old Shortcut.LNK");
    EXPECT_EQ(lnk.m_nSize, 77u);

    const CFileInfo missing(u"", U(Path("nowhere.txt")));
    EXPECT_EQ(missing.m_nKind, CFileInfo::kMissing);
    const CFileInfo none(u"Name", u"");
    EXPECT_EQ(none.m_nKind, CFileInfo::kNotDescribed);
    EXPECT_TRUE(none.m_strName.empty());
    EXPECT_EQ(none.m_pIcon, nullptr);
}

TEST(FormatFileTime, LocalTimeThroughTheDateFormatAndEmptyForNoTime)
{
    auto env = std::make_unique<testsupport::EnvGuard>();
    env->Set("TZ", "Europe/Warsaw");
    tzset();
    // 2013-01-07 11:30:00 UTC is 12:30 in Warsaw (winter time).
    const ULONGLONG utc = (1357558200ull + 11644473600ull) * 10000000ull;
    std::tm local{};
    local.tm_year = 113;
    local.tm_mon = 0;
    local.tm_mday = 7;
    local.tm_hour = 12;
    local.tm_min = 30;
    local.tm_wday = 1;
    local.tm_yday = 6;
    EXPECT_EQ(FormatFileTime(utc), FormatDateTime(local, false, false));
    EXPECT_EQ(FormatFileTime(0xFFFFFFFFFFFFFFFFull), u"");
    env.reset();
    tzset();
}

} // namespace

} // namespace file_info_tests
