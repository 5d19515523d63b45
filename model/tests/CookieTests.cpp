#include "model/EMail.h"
#include "model/VelmoCookieClient.h"
#include "model/tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace model_tests;

namespace {

struct SolValue {
    std::string name;
    uint8_t type;
    std::string value; // the encoded value bytes after the type byte
};

std::string Be16(size_t n) { return {static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)}; }
std::string Be32(size_t n) { return Be16(n >> 16) + Be16(n & 0xFFFF); }
std::string AmfString(const std::string& s) { return Be16(s.size()) + s; }

// A shared-object file written byte by byte; `sizeDelta` makes the header's size field lie.
std::string MakeSol(const std::string& objectName, const std::vector<SolValue>& values, long sizeDelta = 0)
{
    std::string body = "TCSO";
    body += std::string("\x00\x04\x00\x00\x00\x00", 6);
    body += AmfString(objectName);
    body += std::string(4, '\0');
    for (const SolValue& v : values) {
        body += AmfString(v.name);
        body += static_cast<char>(v.type);
        body += v.value;
        body += '\0';
    }
    return std::string("\x00\xBF", 2) + Be32(static_cast<size_t>(static_cast<long>(body.size()) + sizeDelta)) + body;
}

SolValue Text(const std::string& name, const std::string& text) { return {name, 0x02, AmfString(text)}; }

std::u16string ReadBytes(const std::string& file) { return CCookieMgr::ReadSharedObjectBytes(reinterpret_cast<const BYTE*>(file.data()), file.size(), file.size()); }

class CookieClient : public HomeFixture {
protected:
    // The cookie file below the shared-object folder's sub-folder `sub`, for the portal host `site`.
    std::string CookiePath(const std::string& sub, const std::string& site = "www.velmo.com")
    {
        return m_home + "/.macromedia/Flash_Player/#SharedObjects/" + sub + "/" + site +
               "/FlashCoockie/Velmo.swf/user_data.sol";
    }
    void WriteCookie(const std::string& path, const std::string& text, int ageSeconds)
    {
        WriteFile(path, MakeSol("user_data", {Text("data", text)}));
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
};

} // namespace

TEST(CCookieMgr, ReadsFirstPrintableTextWhenHeaderMatches)
{
    const std::string number = std::string(8, '\x40');
    EXPECT_EQ(ReadBytes(MakeSol("user_data", {Text("data", "c1;f1;")})), u"c1;f1;");
    // Values of known length before it are passed over, as are texts with control characters.
    EXPECT_EQ(ReadBytes(MakeSol("u", {{"n", 0x00, number}, {"b", 0x01, "\x01"}, {"z", 0x05, ""},
                                      Text("bin", std::string("a\x01", 2)), Text("data", "x;y;")})),
              u"x;y;");
    // UTF-8 text comes out as UTF-16.
    EXPECT_EQ(ReadBytes(MakeSol("u", {Text("d", "Zo\xC3\xAB;")})), u"Zo\u00EB;");
}

TEST(CCookieMgr, AnyLieOfTheFileGivesEmptyText)
{
    const std::string good = MakeSol("user_data", {Text("data", "c1;f1;")});
    struct Case {
        const char* what;
        std::string bytes;
        size_t fileSize;
    } cases[] = {
        {"size field too large", MakeSol("user_data", {Text("data", "c1;")}, +1), 0},
        {"size field too small", MakeSol("user_data", {Text("data", "c1;")}, -1), 0},
        {"truncated file", good.substr(0, good.size() - 3), 0},
        {"only the magic", good.substr(0, 4), 0},
        {"object name longer than the file", good.substr(0, 16) + "\xFF\xFF" + good.substr(18), 0},
        {"text longer than the file", MakeSol("u", {{"data", 0x02, "\x7F\xFF" "abc"}}), 0},
        {"value of unknown length", MakeSol("u", {{"obj", 0x03, "xx"}, Text("data", "c;")}), 0},
        {"no text at all", MakeSol("u", {{"n", 0x00, std::string(8, '\0')}}), 0},
    };
    for (Case& c : cases) {
        const size_t size = c.fileSize ? c.fileSize : c.bytes.size();
        EXPECT_EQ(CCookieMgr::ReadSharedObjectBytes(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size(), size),
                  u"")
            << c.what;
    }
}

TEST_F(CookieClient, ReadsFileThroughItsFirstKilobyteOnly)
{
    const std::string early = m_dir + "/early.sol", late = m_dir + "/late.sol", missing = m_dir + "/none.sol";
    WriteFile(early, MakeSol("user_data", {Text("data", "c1;"), Text("pad", std::string(2000, 'p'))}));
    WriteFile(late, MakeSol("user_data", {{"n", 0x01, "\x01"}, {"pad", 0x02, Be16(1100) + std::string(1100, '\x01')},
                                          Text("data", "c2;")}));
    EXPECT_EQ(CCookieMgr::ReadSharedObject(win::Utf8ToUtf16(early)), u"c1;");
    EXPECT_EQ(CCookieMgr::ReadSharedObject(win::Utf8ToUtf16(late)), u"") << "the text lies past 1024 bytes";
    EXPECT_EQ(CCookieMgr::ReadSharedObject(win::Utf8ToUtf16(missing)), u"");
}

TEST_F(CookieClient, ParsesFieldsInOrderUpToTheFirstOpenField)
{
    struct Case {
        std::u16string text;
        std::vector<std::u16string> expect; // kinds 0..8 in field order
    } cases[] = {
        {u"camp;friend;mail;room;", {u"camp", u"friend", u"room", u"mail", u"", u"", u"", u"", u""}},
        {u"no separator", {u"", u"", u"", u"", u"", u"", u"", u"", u""}},
        {u"c;f;m;r;w;d;x1;x2;x3;", {u"c", u"f", u"r", u"m", u"w", u"d", u"x1", u"x2", u"x3"}},
        {u"c;f;m;r;w;d;x1;x2;x3", {u"c", u"f", u"r", u"m", u"w", u"d", u"x1", u"x2", u""}},
        {u";;m;", {u"", u"", u"", u"m", u"", u"", u"", u"", u""}},
    };
    for (const Case& c : cases) {
        CVelmoCookieClient client;
        client.Parse(c.text);
        for (int kind = 0; kind < CVelmoCookieClient::kKinds; ++kind)
            EXPECT_EQ(client.GetValue(kind), c.expect[kind]) << win::Utf16ToUtf8(c.text) << " kind " << kind;
        EXPECT_EQ(client.GetValue(9), u"");
        EXPECT_EQ(client.GetValue(-1), u"");
    }
}

TEST_F(CookieClient, LoadsTheNewestCookieOfThePortalSite)
{
    WriteCookie(CookiePath("AAAA"), "old;", 3600);
    WriteCookie(CookiePath("ZZZZ"), "new;friend;", 60);
    WriteCookie(CookiePath("MMMM", "elsewhere.example"), "other;", 1);
    {
        CVelmoCookieClient client;
        EXPECT_EQ(client.m_sCampaignID, u"new");
        EXPECT_EQ(client.m_sFriendID, u"friend");
        EXPECT_NE(client.GetLastWriteTime(), 0u);
    }
    // The site folder follows the web portal setting.
    CRegSettings conn;
    ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(conn.WriteString(u"WebPortal", u"elsewhere.example"));
    conn.Close();
    CVelmoCookieClient other;
    EXPECT_EQ(other.m_sCampaignID, u"other");
}

TEST_F(CookieClient, NoPlayerFolderLeavesEverythingEmpty)
{
    CVelmoCookieClient client;
    for (int kind = 0; kind < CVelmoCookieClient::kKinds; ++kind)
        EXPECT_EQ(client.GetValue(kind), u"");
    EXPECT_EQ(client.GetLastWriteTime(), 0u);
}

TEST_F(CookieClient, FriendMailAndWebRegistrationComeFromTheDmKeyWhenItOpens)
{
    CVelmoCookieClient client;
    client.Parse(u"camp;cookieFriend;cookieMail;room;cookieReg;");
    EXPECT_EQ(client.GetValue(CVelmoCookieClient::kFriendId), u"cookieFriend");

    CRegSettings dm;
    ASSERT_TRUE(dm.OpenSection(u"DM", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(dm.WriteString(u"mail", u"dm@example.org"));
    ASSERT_TRUE(dm.WriteString(u"velmoId", u"dmReg"));
    dm.Close();
    EXPECT_EQ(client.GetValue(CVelmoCookieClient::kFriendId), u"") << "the key opens: a missing value is empty";
    EXPECT_EQ(client.GetValue(CVelmoCookieClient::kMail), u"dm@example.org");
    EXPECT_EQ(client.GetValue(CVelmoCookieClient::kWebRegId), u"dmReg");
    EXPECT_EQ(client.GetValue(CVelmoCookieClient::kCampaignId), u"camp");
    EXPECT_EQ(client.GetValue(CVelmoCookieClient::kRoomId), u"room");
}

TEST(CEMail, ClearEmptiesTextsShowFlagAndToken)
{
    CGmail gmail;
    gmail.m_sLinkInvite = u"l";
    gmail.m_sFriends = u"f";
    gmail.m_sNonUserFriends = u"n";
    gmail.m_sAccessToken = u"t";
    gmail.m_bShow = 1;
    CEMail& base = gmail;
    base.Clear();
    EXPECT_EQ(gmail.m_sLinkInvite + gmail.m_sFriends + gmail.m_sNonUserFriends + gmail.m_sAccessToken, u"");
    EXPECT_EQ(gmail.m_bShow, 0);
}
