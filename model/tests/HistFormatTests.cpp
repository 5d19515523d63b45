#include "model/HistFile.h"
#include "model/HistFormat.h"

#include "model/tests/ModelTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/win/Text.h"
#include "runtime/SettingsReg.h"
#include "runtime/ComPtr.h"
#include "testing/Raised.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace hist;
using model_tests::ReadFile;
using model_tests::RunTool;
using model_tests::WriteFile;
using testsupport::RaisedBy;
namespace fs = std::filesystem;

ComPtr<SYSUtils::IStreamBufList> MemStream(const std::string& bytes = {})
{
    ComPtr<SYSUtils::IStreamBufList> s;
    SYSUtils::NewStreamBufList(&s);
    if (!bytes.empty())
        s->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    return s;
}

std::string Drain(SYSUtils::IStreamSeq* s)
{
    std::string out;
    char buf[256];
    while (DWORD n = s->Read(buf, sizeof buf))
        out.append(buf, n);
    return out;
}

using model_tests::Rec;

// Collects entries: the key and every known field as text.
class Collector final : public IHistEntryReader {
public:
    void BeginEntry(CHistReader& r) override { m_open = {win::Utf16ToUtf8(r.ReadString())}; }
    bool ReadField(DWORD tag, CHistReader& r) override
    {
        switch (tag) {
        case 0x402: m_open.push_back(std::to_string(r.ReadU32())); return true;
        case 0x803: m_open.push_back(std::to_string(r.ReadU64())); return true;
        case 0x20004: m_open.push_back(win::Utf16ToUtf8(r.ReadString())); return true;
        case 0x10005: m_open.push_back(win::Utf16ToUtf8(r.ReadStringUtf8())); return true;
        default: return false;
        }
    }
    void EndEntry() override { entries.push_back(m_open); }
    void DropEntry() override { ++dropped; }

    std::vector<std::vector<std::string>> entries;
    int dropped = 0;

private:
    std::vector<std::string> m_open;
};

class HistFormatTest : public model_tests::HomeFixture {};

TEST_F(HistFormatTest, WritersProduceTheRecordBytes)
{
    auto s = MemStream();
    WriteHistoryString(s.Get(), 0x20001, u"k\u00e9");
    WriteHistoryU32(s.Get(), 0x402, 0x01020304);
    WriteHistoryU64(s.Get(), 0x803, 0x1122334455667788ull);
    WriteHistoryStringUtf8(s.Get(), 0x10005, u"\u00e9");
    WriteHistoryString(s.Get(), 0x20004, u"");
    WriteHistoryEnd(s.Get());
    const std::string expected = Rec()
                                     .Text16(0x20001, u"k\u00e9")
                                     .U32(0x402).U32(0x01020304)
                                     .U32(0x803).U64(0x1122334455667788ull)
                                     .U32(0x10005).U32(2).Raw("\xC3\xA9")
                                     .U32(0x20004).U32(0)
                                     .U32(0)
                                     .b;
    EXPECT_EQ(Drain(s.Get()), expected);
    static_assert(MakeHistTag(kHistTypeUtf16, 0, 1) == 0x20001 && MakeHistTag(0, 8, 3) == 0x803);
}

TEST_F(HistFormatTest, ReadingRules)
{
    const std::string one = Rec().Text16(0x20001, u"a").U32(0x402).U32(7).U32(0).b;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::vector<std::string>> entries;
        int dropped;
        bool fails;
    };
    const Case cases[] = {
        {"ends after tag 0", one + one, {{"a", "7"}, {"a", "7"}}, 0,
         false},
        {"entry without its tag 0 is dropped", one + Rec().Text16(0x20001, u"b").U32(0x402).U32(1).b, {{"a", "7"}}, 1,
         false},
        {"unknown fixed tag skipped by its size",
         Rec().Text16(0x20001, u"a").U32(0x710).Raw("1234567").U32(0x509).Raw("12345").U32(0x402).U32(9).U32(0).b,
         {{"a", "9"}}, 0, false},
        {"unknown text skipped by its length",
         Rec().Text16(0x20001, u"a").Text16(0x20077, u"xyz").U32(0x803).U64(5).U32(0).b, {{"a", "5"}}, 0, false},
        {"fields outside an entry are discarded",
         Rec().U32(0x402).U32(3).Text16(0x20004, u"q").U32(0).Raw(one).U32(0x402).U32(4).b, {{"a", "7"}}, 0, false},
        {"second opening record drops the first entry", Rec().Text16(0x20001, u"x").Raw(one).b, {{"a", "7"}}, 1,
         false},
        {"utf-8 and odd utf-16 lengths", Rec().Text16(0x20001, u"a").U32(0x10005).U32(2).Raw("\xC3\xA9")
                                             .U32(0x20004).U32(3).Raw(std::string_view("b\0c", 3)).U32(0).b,
         {{"a", "\xC3\xA9", std::string("b") + "c"}}, 0, false},
        {"end inside a value", one + Rec().Text16(0x20001, u"b").U32(0x803).Raw("1234").b, {{"a", "7"}}, 1, true},
        {"end inside a tag", one + "\x02\x04", {{"a", "7"}}, 0, true},
        {"length promising more than the file holds", one + Rec().U32(0x20001).U32(0xFFFFFFF0u).Raw("ab").b,
         {{"a", "7"}}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MemStream(c.bytes);
        Collector got;
        const auto raised = RaisedBy([&] { ReadHistoryEntries(s.Get(), 0x20001, got); });
        EXPECT_EQ(raised.raised, c.fails);
        if (c.fails) {
            EXPECT_EQ(raised.hr, E_FAIL);
        }
        EXPECT_EQ(got.entries, c.entries);
        EXPECT_EQ(got.dropped, c.dropped);
    }
}

using model_tests::kDefaultKeyHex;
using model_tests::OpenSsl;

// Loads and saves records as they are.
class RawLoader final : public IHistoryLoader {
public:
    void Load(SYSUtils::IStreamSeq* s) override
    {
        Collector c;
        ReadHistoryEntries(s, 0x20001, c);
        entries = c.entries;
    }
    void Save(SYSUtils::IStreamSeq* s) override { s->Write(bytes.data(), static_cast<DWORD>(bytes.size())); }
    std::string bytes;
    std::vector<std::vector<std::string>> entries;
};

TEST_F(HistFormatTest, SavedFileIsRc4OfTheRecordsAndReplacedWhole)
{
    const std::string path = m_dir + "/Files.Hist";
    const std::u16string wpath = win::Utf8ToUtf16(path);
    RawLoader saver;
    // Bigger than the cache, so the cache hands on several pieces.
    for (int i = 0; i < 3000; ++i)
        saver.bytes += Rec().Text16(0x20001, u"entry").U32(0x402).U32(static_cast<uint32_t>(i)).U32(0).b;
    SaveHistoryFile(wpath, saver);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_TRUE(RunTool(OpenSsl(path, m_dir + "/plain", kDefaultKeyHex)));
    EXPECT_EQ(ReadFile(m_dir + "/plain"), saver.bytes);

    RawLoader loader;
    LoadHistoryFile(wpath, loader);
    ASSERT_EQ(loader.entries.size(), 3000u);
    EXPECT_EQ(loader.entries[2999], (std::vector<std::string>{"entry", "2999"}));

    // A save replaces the file by a rename: a new inode, never a file cut short in place.
    saver.bytes = Rec().Text16(0x20001, u"z").U32(0).b;
    SaveHistoryFile(wpath, saver);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_size, static_cast<off_t>(saver.bytes.size()));
}

TEST_F(HistFormatTest, LoadsFilesEncipheredElsewhereAndKeepsDamagedOnes)
{
    const std::string plain = m_dir + "/records";
    const std::string path = m_dir + "/EA.Hist";
    WriteFile(plain, Rec()
                         .Text16(0x20001, u"app")
                         .U32(0x710).Raw("1234567")
                         .U32(0x402).U32(2)
                         .U32(0)
                         .Text16(0x20001, u"open")
                         .U32(0x402).U32(1)
                         .b);
    ASSERT_TRUE(RunTool(OpenSsl(plain, path, kDefaultKeyHex)));
    RawLoader loader;
    LoadHistoryFile(win::Utf8ToUtf16(path), loader);
    EXPECT_EQ(loader.entries, (std::vector<std::vector<std::string>>{{"app", "2"}}));

    // A missing file loads nothing and raises nothing.
    RawLoader none;
    LoadHistoryFile(win::Utf8ToUtf16(m_dir + "/absent.Hist"), none);
    EXPECT_TRUE(none.entries.empty());

    // A text length beyond the file raises the read error; the damaged file is kept aside.
    WriteFile(plain, Rec().U32(0x20001).U32(1000).Raw("ab").b);
    ASSERT_TRUE(RunTool(OpenSsl(plain, path, kDefaultKeyHex)));
    const std::string damaged = ReadFile(path);
    RawLoader bad;
    EXPECT_EQ(RaisedBy([&] { LoadHistoryFile(win::Utf8ToUtf16(path), bad); }).hr, E_FAIL);
    EXPECT_TRUE(KeepDamagedHistoryFile(win::Utf8ToUtf16(path)));
    EXPECT_EQ(ReadFile(path + ".bad"), damaged);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(HistFormatTest, KeyIsASettingWithTheBuiltInDefault)
{
    const std::string path = m_dir + "/VCall.Hist";
    const BYTE other[kHistoryKeyLength] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SetHistoryKey(other);
    RawLoader saver;
    saver.bytes = Rec().Text16(0x20001, u"k").U32(0).b;
    SaveHistoryFile(win::Utf8ToUtf16(path), saver);
    ResetHistoryKey();
    ASSERT_TRUE(RunTool(OpenSsl(path, m_dir + "/plain", "0102030405060708090a0b0c0d0e0f10")));
    EXPECT_EQ(ReadFile(m_dir + "/plain"), saver.bytes);

    // The installation's own key, kept as "HistoryKey" under the main state key, is taken after a reset;
    // a value of the wrong size leaves the built-in key in use.
    const BYTE kept[kHistoryKeyLength] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kMainStatePath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(key, kHistoryKeyValue, 0, REG_BINARY, kept, sizeof kept), 0);
    ResetHistoryKey();
    SaveHistoryFile(win::Utf8ToUtf16(path), saver);
    ASSERT_TRUE(RunTool(OpenSsl(path, m_dir + "/plain2", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf")));
    EXPECT_EQ(ReadFile(m_dir + "/plain2"), saver.bytes);

    ASSERT_EQ(RegSetValueExW(key, kHistoryKeyValue, 0, REG_BINARY, kept, 8), 0);
    RegCloseKey(key);
    ResetHistoryKey();
    BYTE inUse[kHistoryKeyLength] = {};
    GetHistoryKey(inUse);
    std::string hex;
    for (BYTE b : inUse) {
        const char digits[] = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    EXPECT_EQ(hex, kDefaultKeyHex);
    ResetHistoryKey();
}

TEST_F(HistFormatTest, FileNamesAndUserPaths)
{
    const char* names[] = {"Files.Hist", "VOD.Hist",  "VCall.Hist", "PhoneBook.Hist",
                           "MFC.Hist",   "VCLR.Hist", "EA.Hist",    "UD.Hist"};
    for (int kind = 0; kind < 8; ++kind) {
        const std::string p = win::Utf16ToUtf8(GetUserHistoryFilePath(u"alice", kind));
        EXPECT_TRUE(p.ends_with(std::string("/Velmo Details/Users/alice/") + names[kind])) << p;
    }
    EXPECT_TRUE(GetUserHistoryFilePath(u"alice", 8).empty());
    EXPECT_TRUE(fs::is_directory(fs::path(win::Utf16ToUtf8(GetUserHistoryFilePath(u"alice", 0))).parent_path()));
}

} // namespace

#include "model/HistXml.h"

namespace {

TEST(HistXmlTest, AttributeReaders)
{
    SYSUtils::XmlDocumentPtr doc =
        SYSUtils::XmlLoadDocument(R"(<f tm=" 133000000000000000" n="-7" u="12x" bad="x" empty=""/>)");
    ASSERT_TRUE(doc);
    Poco::XML::Node* root = doc->documentElement();
    EXPECT_EQ(XmlReadAttributeUInt64(root, u"tm"), 133000000000000000ull);
    EXPECT_EQ(XmlReadAttributeInt(root, u"n"), -7);
    EXPECT_EQ(XmlTryReadAttributeUInt32(root, u"u"), 12u);
    EXPECT_EQ(XmlReadAttribute(root, u"empty"), u"");
    for (const char16_t* name : {u"missing", u"bad", u"empty"}) {
        const auto r = RaisedBy([&] { XmlReadAttributeUInt64(root, name); });
        EXPECT_EQ(r.hr, E_FAIL) << win::Utf16ToUtf8(name);
        EXPECT_TRUE(r.iid == kIID_XmlAttribute);
        EXPECT_EQ(XmlTryReadAttributeInt(root, name), 0);
        EXPECT_EQ(XmlTryReadAttributeUInt64(root, name), 0u);
    }
    EXPECT_EQ(XmlTryReadAttribute(root, u"missing"), u"");
    EXPECT_EQ(RaisedBy([&] { XmlGetAttributeVariant(doc.get(), u"tm"); }).hr, E_FAIL); // not an element
}

} // namespace
