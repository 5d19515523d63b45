// The phone book of the older store ("PhoneBook.Hist"): files written by the program's own save and,
// independently, records written by hand and enciphered with openssl.
#include "model/PhoneBook.h"

#include "model/GUIUsers.h"
#include "model/HistFile.h"
#include "model/tests/HistoryTestSupport.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/win/Text.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hist;
using model_tests::kDefaultKeyHex;
using model_tests::OpenSsl;
using model_tests::Rec;
using model_tests::ReadFile;
using model_tests::RunTool;
using model_tests::WriteFile;
namespace fs = std::filesystem;

using velmo_test::N;

class PhoneBookHist : public model_tests::HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        CPhoneBook::ReleaseHistoryMgr(); // one an earlier test left loaded for its user
        m_path = win::Utf16ToUtf8(GetHistoryFilePath(kHistPhoneBook));
    }
    void TearDown() override
    {
        CPhoneBook::ReleaseHistoryMgr();
        HistoryFixture::TearDown();
    }
    // Writes the records enciphered as the user's phone-book file.
    void WriteEnciphered(const std::string& records)
    {
        WriteFile(m_dir + "/records", records);
        ASSERT_TRUE(RunTool(OpenSsl(m_dir + "/records", m_path, kDefaultKeyHex)));
    }
    static std::vector<std::string> Names(CPhoneBook* book)
    {
        std::vector<std::string> names;
        book->ForEachEntry([&](CPhoneBookEntry* e) { names.push_back(N(e->m_sName)); });
        return names;
    }

    std::string m_path;
};

TEST_F(PhoneBookHist, HandWrittenRecordsLoadInNameAndTimeOrder)
{
    Rec r;
    // A number before any name opens an entry with an empty name; an unknown fixed record and a dialed
    // value outside a dialed number are skipped by their sizes.
    r.Text8(0x10005, "+1 555 0100").U32(0x408).U32(7).U32(0x0830).U32(1).U32(2).U32(0);
    r.Text16(0x20001, u"bob").Text8(0x10003, "22").U32(0x402).U32(5).Text16(0x2000B, u"bob.s").U32(0);
    r.Text16(0x20001, u"Bob").Text8(0x10004, "\xe2\x98\x8e 33").U32(0x402).U32(2).Text16(0x2000B, u"bob.s").U32(0);
    r.Text16(0x20001, u"Al").Text16(0x20001, u"Zed").U32(0); // a second name renames the open entry
    // A dialed number without a dial time is never placed; then 60, oldest first.
    r.Text8(0x10006, "777").Text16(0x20009, u"x").U32(0);
    for (int i = 0; i < 60; ++i)
        r.Text8(0x10006, std::to_string(100 + i)).U32(0x807).U64(1000 + i).U32(0);
    WriteEnciphered(r.b + "\x01\x02"); // a cut tag at the end is the end of the file

    CPhoneBook* book = CPhoneBook::GetInstance();
    EXPECT_EQ(Names(book), (std::vector<std::string>{"", "Bob", "bob", "Zed"}));
    std::vector<CPhoneBookEntry*> entries;
    book->ForEachEntry([&](CPhoneBookEntry* e) { entries.push_back(e); });
    EXPECT_EQ(N(entries[0]->GetNumberText(CPhoneBookEntry::kMobile)), "+1 555 0100");
    EXPECT_EQ(entries[0]->m_nDefault, -1);
    EXPECT_EQ(N(entries[1]->GetNumberText(CPhoneBookEntry::kOffice)), "\u260e 33");
    EXPECT_EQ(entries[2]->m_nDefault, 5) << "kept as read";
    EXPECT_TRUE(entries[2]->GetNumberText(CPhoneBookEntry::kMobile).empty());
    // The index keeps the last of the collection order with an id.
    EXPECT_EQ(book->FindByServiceId(u"bob.s"), entries[2]);
    // The cut to 50 comes before each new number is placed: the 51 newest stay.
    EXPECT_EQ(book->GetDialedCount(), 51);
    std::vector<uint64_t> times;
    book->ForEachDialed([&](CPhoneBookNumberLD* d) { times.push_back(d->m_nDialTime); });
    EXPECT_EQ(times.front(), 1009u);
    EXPECT_EQ(times.back(), 1059u);
    EXPECT_EQ(CPhoneBook::GetInstance(), book);
    EXPECT_FALSE(book->IsAutoDropPending());
}

TEST_F(PhoneBookHist, SaveWritesTheRecordsInTheWritersOrder)
{
    CPhoneBook* book = CPhoneBook::GetInstance();
    ASSERT_EQ(book->GetEntryCount(), 0);
    DynObjPtr<CPhoneBookEntry> e(new CPhoneBookEntry);
    e->m_sName = u"Ann";
    e->m_Numbers[CPhoneBookEntry::kMobile] = "1";
    e->m_Numbers[CPhoneBookEntry::kOffice] = "3";
    e->m_nDefault = 2;
    e->m_sServiceId = u"ann";
    book->AddEntry(e.Get());
    DynObjPtr<CPhoneBookEntry> plain(new CPhoneBookEntry);
    plain->m_sName = u"Cy";
    book->AddEntry(plain.Get());
    book->Save();
    EXPECT_FALSE(book->IsAutoSavePending());
    ASSERT_TRUE(RunTool(OpenSsl(m_path, m_dir + "/plain", kDefaultKeyHex)));
    const std::string expected = Rec()
                                     .Text16(0x20001, u"Ann")
                                     .Text8(0x10004, "3")
                                     .Text8(0x10005, "1")
                                     .U32(0x402).U32(2)
                                     .Text16(0x2000B, u"ann")
                                     .U32(0)
                                     .Text16(0x20001, u"Cy")
                                     .U32(0)
                                     .b;
    EXPECT_EQ(ReadFile(m_dir + "/plain"), expected);

    // Dialed numbers: the value 0x408 only when not 0, the name always, the value 0x40A only when not -1.
    Rec dialed;
    dialed.Text8(0x10006, "9").U32(0x807).U64(5).U32(0x408).U32(3).U32(0x40A).U32(4).U32(0);
    dialed.Text8(0x10006, "8").U32(0x807).U64(2).U32(0);
    WriteEnciphered(dialed.b);
    CPhoneBook::ReleaseHistoryMgr();
    book = CPhoneBook::GetInstance();
    ASSERT_EQ(book->GetDialedCount(), 2);
    book->Save();
    ASSERT_TRUE(RunTool(OpenSsl(m_path, m_dir + "/plain", kDefaultKeyHex)));
    EXPECT_EQ(ReadFile(m_dir + "/plain"), Rec()
                                              .Text8(0x10006, "8")
                                              .U32(0x807).U64(2)
                                              .Text16(0x20009, u"")
                                              .U32(0)
                                              .Text8(0x10006, "9")
                                              .U32(0x807).U64(5)
                                              .U32(0x408).U32(3)
                                              .Text16(0x20009, u"")
                                              .U32(0x40A).U32(4)
                                              .U32(0)
                                              .b);
}

TEST_F(PhoneBookHist, EmptyMissingAndDamagedFilesGiveAnEmptyBook)
{
    struct Case {
        const char* name;
        std::string records; // enciphered; "absent" for no file
    };
    const Case cases[] = {
        {"no file", "absent"},
        {"empty file", ""},
        {"payload cut short", Rec().Text16(0x20001, u"Ann").U32(0).Text8(0x10005, "12345").b.substr(0, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPhoneBook::ReleaseHistoryMgr();
        fs::remove(m_path);
        if (c.records != "absent")
            WriteEnciphered(c.records);
        CPhoneBook* book = CPhoneBook::GetInstance();
        EXPECT_EQ(book->GetEntryCount(), 0);
        EXPECT_EQ(book->GetDialedCount(), 0);
        EXPECT_EQ(fs::exists(m_path), c.records != "absent") << "the file stays where it is";
    }
}

} // namespace
