#include "model/ExtendedRosterMgr.h"

#include "ModelTestSupport.h"
#include "model/ExtendedRosterTasks.h"
#include "platform/threads/Sync.h"
#include "platform/ui/HeadlessLoop.h"
#include "runtime/CryptSettings.h"
#include "runtime/ThreadCtx.h"
#include "services/GuiTaskQueue.h"
#include "testing/PipeProcess.h"
#include "testing/SqliteShell.h"
#include "testing/TestText.h"

#include <mutex>
#include <vector>

namespace extended_roster_tests {

using namespace model_tests;

namespace {

constexpr DWORD kLimit = 20000; // a hang guard, never a timing condition

std::string Shell(const std::string& db, const std::string& script)
{
    testsupport::SqliteShellResult r = testsupport::RunSqliteShell(db, script);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

using velmo_test::N;

// Records every event of the manager (any thread) and the calls of the observer calls (GUI thread).
class Recorder : public CExtendedRosterObserver {
public:
    Recorder() : m_hInit(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Recorder() override
    {
        DetachAll();
        CloseHandle(m_hInit);
    }
    void OnNotify(CEvtBase* event) override
    {
        {
            std::lock_guard g(m_lock);
            types.push_back(event->GetType());
            if (auto* e = dynamic_cast<CEvtExtendedRoster*>(event); e && e->GetType() == EVT_XR_FIRST_TIME_ACTIVITY)
                reports.push_back(e->GetValue());
        }
        if (event->GetType() == EVT_XR_DBINIT_DONE)
            SetEvent(m_hInit);
        CExtendedRosterObserver::OnNotify(event);
    }
    void OnDBPhoneBookGet(CGUIUsers* u) override { Keep(EVT_XR_PHONEBOOK_GET, u); }
    void OnDBPhoneBookInsert(CGUIUsers* u) override { Keep(EVT_XR_PHONEBOOK_INSERT, u); }
    void OnDBPhoneBookUpdate(CGUIUsers* u) override { Keep(EVT_XR_PHONEBOOK_UPDATE, u); }
    void OnDBPhoneBookDelete(CGUIUsers* u) override { Keep(EVT_XR_PHONEBOOK_DELETE, u); }
    void OnDBLastDialedNumbersGet(CAObject* o) override { dialed.emplace_back(EVT_XR_LASTDIALED_GET, o); }
    void OnDBLastDialedNumberInsert(CAObject* o) override { dialed.emplace_back(EVT_XR_LASTDIALED_INSERT, o); }
    void OnDBLastDialedNumbersDelete(CAObject* o) override { dialed.emplace_back(EVT_XR_LASTDIALED_DELETE, o); }

    bool WaitInit() { return WaitForSingleObject(m_hInit, kLimit) == WAIT_OBJECT_0; }
    size_t Count(WORD type)
    {
        std::lock_guard g(m_lock);
        return std::count(types.begin(), types.end(), type);
    }
    std::vector<DWORD> Reports()
    {
        std::lock_guard g(m_lock);
        return reports;
    }

    std::vector<std::pair<WORD, CObjPtr<CGUIUsers>>> calls; // GUI thread only
    std::vector<std::pair<WORD, CObjPtr<CAObject>>> dialed; // GUI thread only
    HANDLE m_hInit;

private:
    void Keep(WORD type, CGUIUsers* u) { calls.emplace_back(type, u); }
    std::mutex m_lock;
    std::vector<WORD> types;
    std::vector<DWORD> reports;
};

class ExtendedRoster : public HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        m_path = m_dir + "/user/ExtendedRoster.db";
        fs::create_directories(m_dir + "/user");
        m_mgr = new CExtendedRosterMgr;
        m_mgr->Attach(&m_rec);
    }
    void TearDown() override
    {
        m_mgr->Detach(&m_rec);
        m_mgr->CloseDB();
        m_mgr = nullptr;
        GetSignedInUser()->SetJid(u"");
        // The waits of this thread made its thread context data; the thread is done with it.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
        HomeFixture::TearDown();
    }

    // Opens the database and waits for the end of its initialisation.
    void Open()
    {
        ResetEvent(m_rec.m_hInit);
        m_mgr->OpenDB(win::Utf8ToUtf16(m_path));
        ASSERT_TRUE(m_rec.WaitInit());
    }
    // Runs the GUI loop until `count` slot calls have arrived.
    bool WaitSlots(size_t count)
    {
        return m_loop.RunUntil([&] { return m_rec.calls.size() >= count; }, kLimit);
    }
    // Whatever is queued on the worker has run.
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> t(new CExtendedRosterTaskSync(m_mgr.Get()));
        ASSERT_TRUE(t->PushAndWait(kLimit));
    }
    std::string Sql(const std::string& script) { return Shell(m_path, script); }

    win::ui::HeadlessLoop m_loop;
    GuiTaskQueue m_queue{m_loop};
    Recorder m_rec;
    CObjPtr<CExtendedRosterMgr> m_mgr;
    std::string m_path;
};

// The creation statements as written by the program, run by the shell on a file of its own.
const char* const kCreation =
    "CREATE TABLE IF NOT EXISTS  Versions([version_id] INTEGER NOT NULL,[version] INTEGER NOT NULL, [db_version] "
    "INTEGER NOT NULL,PRIMARY KEY(version_id));"
    "CREATE TABLE IF NOT EXISTS Phone_Book([phone_book_id] INT NOT NULL ,[phone_book_guid] NVARCHAR(50) NOT NULL "
    "PRIMARY KEY,[contact_name] NVARCHAR(100) NOT NULL ,[contact_type_id] INT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS Phone_Book_Details([phone_book_id] INT NOT NULL ,[phone_book_guid] NVARCHAR(50) "
    "NOT NULL , [phone_book_data] NVARCHAR(100) NOT NULL ,[phone_book_data_type_id] INT NOT NULL,[is_default] INT "
    "NOT NULL);"
    "CREATE TABLE IF NOT EXISTS Last_Dialed_Numbers([velmo_id] NVARCHAR(100) NULL,[name] NVARCHAR(100) NULL,[number] "
    "NVARCHAR(100) NOT NULL,[dial_time] INT NOT NULL PRIMARY KEY,number_type INT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS Welcome_Popups_Versions([dont_show_version] INT NOT NULL PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS First_Time_activity([activity_type] INT NOT NULL PRIMARY KEY, [report_sent] INT, "
    "[time_stamp] INTEGER);"
    "CREATE TABLE IF NOT EXISTS User_Defined_Params([ud_param] NVARCHAR(100) ,[value] NVARCHAR(255));"
    "CREATE TABLE IF NOT EXISTS Offline_Facebook_Chat([facebook_jid] INT NOT NULL ,[chat_text] NVARCHAR(255) NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS Facebook_Velmo_Users([facebook_id] NVARCHAR(100), [velmo_id] NVARCHAR(100));"
    "CREATE TABLE IF NOT EXISTS Facebook_Invited_Users([facebook_id] NVARCHAR(100));";

constexpr const char* kNewVersions = "0|0|1\n1|-1|4\n2|-1|2\n3|-1|1\n4|-1|2\n5|-1|1\n6|-1|2\n7|-1|1\n8|-1|1\n";

TEST_F(ExtendedRoster, NewFileHasTheTablesAndVersionsOfTheCurrentLayout)
{
    Open();
    EXPECT_TRUE(m_mgr->IsDBReady());
    EXPECT_EQ(m_rec.Reports(), std::vector<DWORD>{0}) << "no account creation time: nothing left to report";
    m_mgr->CloseDB();
    EXPECT_FALSE(m_mgr->HasWorker());
    EXPECT_EQ(Sql("SELECT * FROM Versions ORDER BY version_id;"), kNewVersions);
    EXPECT_EQ(Sql("SELECT * FROM First_Time_activity ORDER BY activity_type;"),
              "1|1|0\n2|1|0\n3|1|0\n4|1|0\n5|1|0\n6|1|0\n7|1|0\n8|1|0\n9|1|0\n");
    const std::string reference = m_dir + "/reference.db";
    Shell(reference, kCreation);
    EXPECT_EQ(Sql(".schema"), Shell(reference, ".schema"));
}

TEST_F(ExtendedRoster, OldPhoneBookLayoutEmptiesOnlyThePhoneBook)
{
    Open();
    m_mgr->CloseDB();
    Sql("INSERT INTO Phone_Book VALUES (5,'g5','Ann',2);INSERT INTO Phone_Book_Details VALUES (5,'g5','123',0,1);"
        "INSERT INTO Welcome_Popups_Versions VALUES (7);INSERT INTO User_Defined_Params VALUES ('k','v');"
        "UPDATE Versions SET version=12, db_version=3 WHERE version_id=1;");
    Open();
    EXPECT_TRUE(m_mgr->IsDBReady());
    EXPECT_EQ(m_rec.Reports(), (std::vector<DWORD>{0, 0})) << "state 2 reports once more";
    m_mgr->CloseDB();
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;SELECT count(*) FROM Phone_Book_Details;"
                  "SELECT * FROM Welcome_Popups_Versions;SELECT * FROM User_Defined_Params;"
                  "SELECT * FROM Versions WHERE version_id=1;"),
              "0\n0\n7\nk|v\n1|-1|4\n");
}

// Only a file that is no database or a damaged one is moved aside (and one whose first set-up never
// ended); each goes to a name of its own, so that an earlier copy is never overwritten.
TEST_F(ExtendedRoster, DamagedFilesAreMovedAsideUnderNamesOfTheirOwnAndRebuilt)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* keptAs;
    };
    const Case cases[] = {
        {"text file", [&] { WriteFile(m_path, "not a database at all, just some words\n"); }, ".bad"},
        {"damaged page", [&] {
             Shell(m_path, kCreation);
             Shell(m_path, "INSERT INTO Versions VALUES (0,0,1);");
             std::string bytes = ReadFile(m_path);
             ASSERT_GT(bytes.size(), 8192u);
             // The Versions table's page (the second) loses its b-tree header.
             bytes.replace(4096, 64, std::string(64, '\xEE'));
             WriteFile(m_path, bytes);
         }, ".bad.1"},
        {"row 0 not 1", [&] { Shell(m_path, "CREATE TABLE Versions(version_id, version, db_version);"
                                            "INSERT INTO Versions VALUES (0,0,0);"); }, ".bad.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_path);
        c.make();
        const std::string old = ReadFile(m_path);
        Open();
        EXPECT_TRUE(m_mgr->IsDBReady());
        m_mgr->CloseDB();
        EXPECT_EQ(ReadFile(m_path + c.keptAs), old) << "the old bytes are kept";
        EXPECT_EQ(Sql("SELECT * FROM Versions ORDER BY version_id;"), kNewVersions);
    }
    EXPECT_EQ(ReadFile(m_path + ".bad"), "not a database at all, just some words\n") << "never overwritten";
}

// Any other failure leaves the file where it is, with what it holds: a database without the layout
// of its own gets it beside the tables it has; a statement that fails during an upgrade leaves the
// database unready for this run and the file untouched.
TEST_F(ExtendedRoster, OtherFailuresLeaveTheFileInPlace)
{
    Shell(m_path, "CREATE TABLE x(a); INSERT INTO x VALUES ('kept');");
    Open();
    EXPECT_TRUE(m_mgr->IsDBReady());
    m_mgr->CloseDB();
    EXPECT_FALSE(fs::exists(m_path + ".bad"));
    EXPECT_EQ(Sql("SELECT * FROM x;SELECT * FROM Versions ORDER BY version_id;"), std::string("kept\n") + kNewVersions);

    // The dialed numbers want an upgrade, but their name is taken by a view: dropping it fails.
    Sql("INSERT INTO User_Defined_Params VALUES ('keep','me');UPDATE Versions SET db_version=1 WHERE version_id=2;"
        "DROP TABLE Last_Dialed_Numbers;CREATE VIEW Last_Dialed_Numbers AS SELECT 1;");
    const std::string before = ReadFile(m_path);
    Open();
    EXPECT_FALSE(m_mgr->IsDBReady());
    m_mgr->CloseDB();
    EXPECT_FALSE(fs::exists(m_path + ".bad"));
    EXPECT_EQ(Sql("SELECT * FROM User_Defined_Params;"), "keep|me\n");
}

TEST_F(ExtendedRoster, LockedFileIsWaitedForAndKept)
{
    Open();
    m_mgr->CloseDB();
    Sql("INSERT INTO User_Defined_Params VALUES ('keep','me');");

    testsupport::PipeProcess holder;
    ASSERT_TRUE(holder.Start({"sqlite3", "-batch", m_path}));
    ASSERT_TRUE(holder.WriteLine("BEGIN EXCLUSIVE; SELECT count(*) FROM Versions; SELECT 'held';"));
    std::string line;
    while (holder.ReadLine(line) && line != "held") {
    }
    ASSERT_EQ(line, "held") << holder.Transcript();

    ResetEvent(m_rec.m_hInit);
    m_mgr->OpenDB(win::Utf8ToUtf16(m_path));
    // While the other process holds the lock for two seconds, the initialisation keeps waiting.
    EXPECT_NE(WaitForSingleObject(m_rec.m_hInit, 2000), WAIT_OBJECT_0);
    ASSERT_TRUE(holder.WriteLine("COMMIT;"));
    EXPECT_EQ(holder.Finish(), 0);
    ASSERT_TRUE(m_rec.WaitInit());
    EXPECT_TRUE(m_mgr->IsDBReady());
    m_mgr->CloseDB();
    EXPECT_FALSE(fs::exists(m_path + ".bad"));
    EXPECT_EQ(Sql("SELECT * FROM User_Defined_Params;"), "keep|me\n");
}

TEST_F(ExtendedRoster, EmptyPathRaisesNothing)
{
    m_mgr->OpenDB(u"");
    Drain();
    EXPECT_EQ(m_rec.Count(EVT_XR_DBINIT_DONE), 0u);
    EXPECT_FALSE(m_mgr->IsDBReady());
    m_mgr->CloseDB();
    EXPECT_TRUE(m_mgr->HasWorker()) << "a database that never opened leaves the worker running";

    // Opening while that worker exists: it is drained and stopped, a new one initialises the file.
    Open();
    EXPECT_TRUE(m_mgr->IsDBReady());
    EXPECT_EQ(m_rec.Count(EVT_XR_DBINIT_DONE), 1u);
}

TEST_F(ExtendedRoster, FirstTimeActivityFollowsTheAccountCreationTime)
{
    const uint64_t hour = 36000000000ull;
    const uint64_t now = CExtendedRosterMgr::NowFileTime();
    struct Case {
        const char* name;
        std::u16string user;
        uint64_t created;
        std::vector<DWORD> reports;
        std::string rows2to9; // report_sent|time_stamp of rows 2-9
        int state;
    };
    const Case cases[] = {
        {"same user, 2 hours", u"me", now - 2 * hour, {1}, "0|" + std::to_string(now - 2 * hour), 1},
        {"same user, 25 hours", u"me", now - 25 * hour, {0}, "1|0", 2},
        {"another user", u"someone", now - 2 * hour, {}, "0|0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_path);
        {
            CRegSettings key;
            ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", true));
            std::u16string value = c.user + u";" + win::Utf8ToUtf16(std::to_string(c.created));
            SYSUtils::CryptSettingString(value, CExtendedRosterMgr::kTimeCreatedMarker, true);
            ASSERT_TRUE(key.WriteString(u"TimeCreated", value));
        }
        Recorder rec;
        m_mgr->Attach(&rec);
        m_mgr->OpenDB(win::Utf8ToUtf16(m_path));
        ASSERT_TRUE(rec.WaitInit());
        m_mgr->Detach(&rec);
        m_mgr->CloseDB();
        EXPECT_EQ(rec.Reports(), c.reports);
        std::string expected = std::string("1|") + (c.user == u"me" && c.state == 1 ? std::to_string(c.created) : "0") + "\n";
        for (int i = 2; i <= 9; ++i)
            expected += c.rows2to9 + "\n";
        EXPECT_EQ(Sql("SELECT report_sent, time_stamp FROM First_Time_activity ORDER BY activity_type;"), expected);
        EXPECT_EQ(Sql("SELECT db_version FROM Versions WHERE version_id=4;"), std::to_string(c.state) + "\n");
        CRegSettings key;
        ASSERT_TRUE(key.OpenPath(u"Software\\Velmo\\Main", false));
        std::u16string left;
        key.ReadString(u"TimeCreated", left, u"");
        EXPECT_TRUE(left.empty()) << "the value is deleted";
    }
    EXPECT_TRUE(CExtendedRosterMgr::IsDayOver(now, now + 1)) << "a future time counts as passed";
    EXPECT_FALSE(CExtendedRosterMgr::IsDayOver(now, now - 1));
    EXPECT_TRUE(CExtendedRosterMgr::IsDayOver(now, now - 864000000000ull));
    EXPECT_FALSE(CExtendedRosterMgr::IsDayOver(now, now - 863999999999ull));
}

// ---- phone book ----

class PhoneBook : public ExtendedRoster {
protected:
    void SetUp() override
    {
        ExtendedRoster::SetUp();
        Open();
        m_mgr->DBPhoneBookGet();
        ASSERT_TRUE(WaitSlots(1));
        m_rec.calls.clear();
    }

    static CObjPtr<CGUIUser> PhoneBookContact(std::u16string_view name, std::u16string_view guid,
                                              std::vector<std::pair<std::u16string, int>> numbers)
    {
        CObjPtr<CGUIUser> u = CGUIUser::Create(false, true, name, -1, guid);
        AddNumbers(u.Get(), numbers);
        return u;
    }
    static void AddNumbers(CGUIUser* u, std::vector<std::pair<std::u16string, int>> numbers)
    {
        u->m_ExtraData.Clear();
        for (size_t i = 0; i < numbers.size(); ++i) {
            CObjPtr<CGUIUser::CUserExtraData> n(new CGUIUser::CUserExtraData);
            n->m_sNumber = numbers[i].first;
            n->m_nType = numbers[i].second;
            n->m_bIsDefault = i == 0;
            u->m_ExtraData.Add(n);
        }
    }
    // The contacts that were sent, keyed by their guids.
    static CObjPtr<CGUIUsers> Sent(std::initializer_list<CGUIUser*> users)
    {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        for (CGUIUser* u : users)
            list->SetAt(u->GetPhoneBookGuid(), u);
        return list;
    }
    CObjPtr<CGUIUsers> Last(WORD type)
    {
        EXPECT_FALSE(m_rec.calls.empty());
        if (m_rec.calls.empty())
            return {};
        EXPECT_EQ(m_rec.calls.back().first, type);
        return m_rec.calls.back().second;
    }
    std::string Books()
    {
        return Sql("SELECT phone_book_id, phone_book_guid, contact_name, contact_type_id FROM Phone_Book ORDER BY "
                   "phone_book_guid;SELECT '--';SELECT * FROM Phone_Book_Details ORDER BY phone_book_guid, "
                   "phone_book_data;SELECT '--';SELECT version FROM Versions WHERE version_id=1;");
    }
};

TEST_F(PhoneBook, InsertWritesEachContactInItsOwnTransaction)
{
    CObjPtr<CGUIUser> ann = PhoneBookContact(u"Ann O'Neil \"Nan\"", u"g1", {{u"+1 555 0100", 0}, {u"0100", 2}});
    CObjPtr<CGUIUser> bob = PhoneBookContact(u"Bob", u"g2", {});
    CObjPtr<CGUIUser> eve = PhoneBookContact(u"Eve", u"g3", {{u"999", 1}});
    auto reply = ParseReply("<r><phone_version>17</phone_version>"
                            "<item><id>11</id><guid>g1</guid></item>"
                            "<item><id>12</id><guid>g2</guid></item>"
                            "<item><id>-1</id><guid>g3</guid></item>"
                            "<item><id>13</id><guid>unknown</guid></item></r>");
    ComQIPtr<NETUtils::IXmlElement> root = reply.Get();
    m_mgr->DBPhoneBookInsert(root.Get(), Sent({ann.Get(), bob.Get(), eve.Get()}).Get());
    ASSERT_TRUE(WaitSlots(1));
    CObjPtr<CGUIUsers> inserted = Last(EVT_XR_PHONEBOOK_INSERT);
    ASSERT_EQ(inserted->GetCount(), 1u);
    CObjPtr<CGUIUser> in = inserted->GetAt(0);
    EXPECT_EQ(N(in->GetUserName()), "11@pb");
    EXPECT_EQ(N(in->GetDisplayName()), "Ann O'Neil \"Nan\"");
    EXPECT_EQ(in->m_ExtraData.GetCount(), 2u);
    EXPECT_EQ(m_mgr->GetPhoneBook()->Lookup(in->GetUserName()).Get(), in.Get());
    EXPECT_EQ(Books(), "11|g1|Ann O'Neil \"Nan\"|2\n--\n11|g1|+1 555 0100|0|1\n11|g1|0100|2|0\n--\n-1\n")
        << "a contact without numbers keeps the old version";

    // The same guid again: the conflict undoes the item, the version stays old.
    CObjPtr<CGUIUser> again = PhoneBookContact(u"Other", u"g1", {{u"1", 0}});
    auto reply2 = ParseReply("<r><phone_version>18</phone_version><item><id>14</id><guid>g1</guid></item></r>");
    ComQIPtr<NETUtils::IXmlElement> root2 = reply2.Get();
    m_mgr->DBPhoneBookInsert(root2.Get(), Sent({again.Get()}).Get());
    ASSERT_TRUE(WaitSlots(2));
    EXPECT_EQ(Last(EVT_XR_PHONEBOOK_INSERT)->GetCount(), 0u);
    EXPECT_EQ(Books(), "11|g1|Ann O'Neil \"Nan\"|2\n--\n11|g1|+1 555 0100|0|1\n11|g1|0100|2|0\n--\n-1\n");

    // A later good item still writes: no transaction was left open.
    CObjPtr<CGUIUser> cy = PhoneBookContact(u"Cy", u"g4", {{u"4", 0}});
    auto reply3 = ParseReply("<r><phone_version>19</phone_version><item><id>15</id><guid>g4</guid></item></r>");
    ComQIPtr<NETUtils::IXmlElement> root3 = reply3.Get();
    m_mgr->DBPhoneBookInsert(root3.Get(), Sent({cy.Get()}).Get());
    ASSERT_TRUE(WaitSlots(3));
    EXPECT_EQ(Last(EVT_XR_PHONEBOOK_INSERT)->GetCount(), 1u);
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), 19);

    // Reloaded from the tables: the same contacts and numbers.
    m_mgr->DBPhoneBookGet();
    ASSERT_TRUE(WaitSlots(4));
    CObjPtr<CGUIUsers> book = Last(EVT_XR_PHONEBOOK_GET);
    ASSERT_EQ(book->GetCount(), 2u);
    CObjPtr<CGUIUser> ann2 = book->Lookup(u"11@pb");
    ASSERT_TRUE(ann2);
    EXPECT_EQ(N(ann2->GetDisplayName()), "Ann O'Neil \"Nan\"");
    ASSERT_EQ(ann2->m_ExtraData.GetCount(), 2u);
    EXPECT_EQ(N(ann2->m_ExtraData.GetAt(0)->m_sNumber), "+1 555 0100");
    EXPECT_EQ(ann2->m_ExtraData.GetKindMask(), (1u << 0) | (1u << 2));
}

TEST_F(PhoneBook, LoadSkipsRowsItCannotMake)
{
    Sql("INSERT INTO Phone_Book VALUES (1,'a','no-at-sign',1);INSERT INTO Phone_Book VALUES (2,'b','x@y.com',3);"
        "INSERT INTO Phone_Book VALUES (3,'c','friend@velmo.com',1);"
        "INSERT INTO Phone_Book_Details VALUES (3,'c','555',1,1);");
    m_mgr->DBPhoneBookGet();
    ASSERT_TRUE(WaitSlots(1));
    CObjPtr<CGUIUsers> book = Last(EVT_XR_PHONEBOOK_GET);
    ASSERT_EQ(book->GetCount(), 1u);
    CObjPtr<CGUIUser> friendUser = book->GetAt(0);
    EXPECT_EQ(N(friendUser->GetUserName()), "friend");
    EXPECT_EQ(friendUser->m_nPhoneBookId, 3);
    EXPECT_EQ(friendUser->m_ExtraData.GetCount(), 1u);
}

TEST_F(PhoneBook, UpdateDeleteAndCompleteList)
{
    auto full = ParseReply("<r><phone_version>30</phone_version>"
                           "<c><type>2</type><name>Zoe 'Z'</name><id>1</id><guid>ga</guid>"
                           "<n><type>0</type><data>111</data><default>1</default></n></c>"
                           "<c><type>1</type><name>pal@velmo.com</name><id>2</id><guid>gb</guid>"
                           "<n><type>1</type><data>222</data><default>0</default></n></c></r>");
    ComQIPtr<NETUtils::IXmlElement> fullRoot = full.Get();
    m_mgr->DBPhoneBookUpdateDB(fullRoot.Get());
    ASSERT_TRUE(WaitSlots(1));
    CObjPtr<CGUIUsers> book = Last(EVT_XR_PHONEBOOK_GET);
    ASSERT_EQ(book->GetCount(), 2u);
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), 30);

    // A list with the same guid twice is undone as a whole; the old book is reloaded.
    auto dup = ParseReply("<r><phone_version>31</phone_version>"
                          "<c><type>2</type><name>A</name><id>5</id><guid>gx</guid></c>"
                          "<c><type>2</type><name>B</name><id>6</id><guid>gx</guid></c></r>");
    ComQIPtr<NETUtils::IXmlElement> dupRoot = dup.Get();
    m_mgr->DBPhoneBookUpdateDB(dupRoot.Get());
    ASSERT_TRUE(WaitSlots(2));
    EXPECT_EQ(Last(EVT_XR_PHONEBOOK_GET)->GetCount(), 2u);
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), 30);

    // Update of the phone-book-only contact: new name and numbers in the tables and in memory.
    CObjPtr<CGUIUser> zoe = m_mgr->GetPhoneBook()->Lookup(u"1@pb");
    ASSERT_TRUE(zoe);
    CObjPtr<CGUIUser> edited = CGUIUser::Create(false, true, u"Zoë \"Z\"", 1, u"ga");
    AddNumbers(edited.Get(), {{u"333", 0}, {u"444", 2}});
    auto upd = ParseReply("<r><phone_version>32</phone_version><c><id>1</id><guid>ga</guid></c></r>");
    ComQIPtr<NETUtils::IXmlElement> updRoot = upd.Get();
    m_mgr->DBPhoneBookUpdate(updRoot.Get(), Sent({edited.Get()}).Get());
    ASSERT_TRUE(WaitSlots(3));
    CObjPtr<CGUIUsers> updated = Last(EVT_XR_PHONEBOOK_UPDATE);
    ASSERT_EQ(updated->GetCount(), 1u);
    EXPECT_EQ(updated->GetAt(0).Get(), zoe.Get());
    EXPECT_EQ(N(zoe->GetDisplayName()), "Zoë \"Z\"");
    EXPECT_EQ(zoe->m_ExtraData.GetCount(), 2u);
    EXPECT_EQ(Books(), "1|ga|Zoë \"Z\"|2\n2|gb|pal@velmo.com|1\n--\n1|ga|333|0|1\n1|ga|444|2|0\n2|gb|222|1|0\n--\n32\n");

    // Delete without a reply: both contacts go, the version stays; the service contact stays known.
    CObjPtr<CGUIUser> pal = m_mgr->GetPhoneBook()->Lookup(u"pal");
    ASSERT_TRUE(pal);
    CObjPtr<CGUIUsers> both(new CGUIUsers);
    both->SetAt(u"1", zoe);
    both->SetAt(u"2", pal);
    m_mgr->DBPhoneBookDelete(nullptr, both.Get());
    ASSERT_TRUE(WaitSlots(4));
    EXPECT_EQ(Last(EVT_XR_PHONEBOOK_DELETE)->GetCount(), 2u);
    EXPECT_EQ(Books(), "--\n--\n32\n");
    EXPECT_EQ(pal->m_nPhoneBookId, -1);
    EXPECT_TRUE(pal->GetPhoneBookGuid().empty());
    EXPECT_EQ(pal->m_ExtraData.GetCount(), 0u);
    EXPECT_EQ(m_mgr->GetPhoneBook()->GetCount(), 0u);
    EXPECT_FALSE(GetUserDirectory().Lookup(zoe->GetUserName())) << "a phone-book-only contact leaves the directory";
    EXPECT_TRUE(GetUserDirectory().Lookup(u"pal"));

    // An empty complete list: both tables empty, the version updated, an empty book posted.
    auto empty = ParseReply("<r><phone_version>40</phone_version></r>");
    ComQIPtr<NETUtils::IXmlElement> emptyRoot = empty.Get();
    m_mgr->DBPhoneBookUpdateDB(emptyRoot.Get());
    ASSERT_TRUE(WaitSlots(5));
    EXPECT_EQ(Last(EVT_XR_PHONEBOOK_GET)->GetCount(), 0u);
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), 40);
}

TEST_F(PhoneBook, SearchByNumberMatchesWholeTextsOnly)
{
    Sql("INSERT INTO Phone_Book VALUES (7,'g7','Ann',2);INSERT INTO Phone_Book_Details VALUES (7,'g7','5551234',0,1);"
        "INSERT INTO Phone_Book VALUES (8,'g8','pal@velmo.com',1);"
        "INSERT INTO Phone_Book_Details VALUES (8,'g8','5551234',1,1);"
        "INSERT INTO Phone_Book VALUES (9,'g9','odd',5);INSERT INTO Phone_Book_Details VALUES (9,'g9','5551234',0,1);"
        "INSERT INTO Phone_Book VALUES (10,'g10','Pre',2);"
        "INSERT INTO Phone_Book_Details VALUES (10,'g10','+15551234',0,1);"
        "INSERT INTO Phone_Book VALUES (11,'g11','Pct',2);INSERT INTO Phone_Book_Details VALUES (11,'g11','5%',0,1);");
    CObjPtr<CGUIUsers> found = m_mgr->PhoneBookGetUsersByPhoneNumber(u"5551234");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->GetCount(), 2u);
    CObjPtr<CGUIUser> ann = found->Lookup(u"7@pb");
    ASSERT_TRUE(ann);
    EXPECT_EQ(N(ann->GetJid()), "phonebook:7@pb");
    EXPECT_EQ(N(ann->GetDisplayName()), "Ann");
    CObjPtr<CGUIUser> pal = found->Lookup(u"pal");
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal.Get(), GetUserDirectory().Lookup(u"pal").Get()) << "the directory's user";
    EXPECT_EQ(pal->GetPhoneBookGuid(), u"g8");

    struct Case {
        std::u16string number;
        size_t count;
    };
    for (const Case& c : {Case{u"555123", 0}, Case{u" 5551234", 0}, Case{u"5%", 1}, Case{u"5_", 0}, Case{u"%", 0}}) {
        CObjPtr<CGUIUsers> r = m_mgr->PhoneBookGetUsersByPhoneNumber(c.number);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetCount(), c.count) << N(c.number);
    }
}

TEST_F(PhoneBook, LocalNumberUpdate)
{
    Sql("INSERT INTO Phone_Book VALUES (7,'g7','Ann',2);INSERT INTO Phone_Book_Details VALUES (7,'g7','1',0,1);"
        "INSERT INTO Phone_Book VALUES (8,'g8','Out',2);INSERT INTO Phone_Book_Details VALUES (8,'g8','8',0,1);");
    m_mgr->DBPhoneBookGet();
    ASSERT_TRUE(WaitSlots(1));
    CObjPtr<CGUIUser> ann = m_mgr->GetPhoneBook()->Lookup(u"7@pb");
    ASSERT_TRUE(ann);
    m_mgr->GetPhoneBook()->SetAt(u"8@pb", nullptr);

    CObjPtr<CGUIUser> edit = CGUIUser::Create(false, true, u"Ann B", 7, u"g7");
    AddNumbers(edit.Get(), {{u"1", 0}, {u"2", 1}});
    edit->m_ExtraData.GetAt(0)->m_bIsDefault = 0;
    edit->m_ExtraData.GetAt(1)->m_bIsDefault = 1;
    m_mgr->DBPhoneBookUpdateUser(edit.Get());
    ASSERT_TRUE(WaitSlots(2));
    CObjPtr<CGUIUsers> list = Last(EVT_XR_PHONEBOOK_UPDATE);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_EQ(list->GetAt(0).Get(), ann.Get());
    EXPECT_EQ(N(ann->GetDisplayName()), "Ann B");
    EXPECT_EQ(ann->m_ExtraData.GetCount(), 2u);

    CObjPtr<CGUIUser> none = CGUIUser::Create(false, true, u"Nobody", 8, u"g8");
    none->m_ExtraData.Clear();
    m_mgr->DBPhoneBookUpdateUser(none.Get());
    CObjPtr<CGUIUser> out = CGUIUser::Create(false, true, u"Out 2", 8, u"g8");
    AddNumbers(out.Get(), {{u"9", 0}});
    m_mgr->DBPhoneBookUpdateUser(out.Get());
    Drain();
    m_loop.RunUntil([] { return false; }, 0);
    EXPECT_EQ(m_rec.calls.size(), 2u) << "a contact outside the in-memory book raises nothing";
    EXPECT_EQ(Books(), "7|g7|Ann B|2\n8|g8|Out 2|2\n--\n7|g7|1|0|0\n7|g7|2|1|1\n8|g8|9|0|1\n--\n-1\n");
}

// ---- the manager ----

TEST_F(ExtendedRoster, SingletonAddsNoReference)
{
    CExtendedRosterMgr::ReleaseInstance(); // nothing to release
    CExtendedRosterMgr* a = CExtendedRosterMgr::GetInstance();
    const LONG refs = a->RefCountObj();
    EXPECT_EQ(CExtendedRosterMgr::GetInstance(), a);
    EXPECT_EQ(a->RefCountObj(), refs);
    CExtendedRosterMgr::ReleaseInstance();
}

TEST_F(ExtendedRoster, ResultsArriveOnTheGuiThreadInQueueOrder)
{
    Open();
    for (int i = 0; i < 3; ++i) {
        m_mgr->DBPhoneBookGet();
        m_mgr->DBPhoneBookDelete(nullptr, nullptr);
    }
    ASSERT_TRUE(WaitSlots(6));
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(m_rec.calls[i].first, i % 2 ? EVT_XR_PHONEBOOK_DELETE : EVT_XR_PHONEBOOK_GET);

    // Another type reaching the observer calls no slot.
    CObjPtr<CEvtBase> other(new CEvtExtendedRoster(12345));
    m_mgr->Notify(other.Get());
    EXPECT_EQ(m_rec.calls.size(), 6u);
    EXPECT_EQ(other->RefCountObj(), 1) << "the observer released its reference";
}

// A result the worker delivered while the GUI thread was busy can still be queued when the GUI
// thread closes the store and lets go of the manager: it is delivered to nobody, and the manager goes
// after it.
TEST_F(ExtendedRoster, AResultQueuedForTheGuiOutlivesTheManagersLastHolder)
{
    Open();
    m_mgr->DBPhoneBookGet();
    Drain();
    m_mgr->Detach(&m_rec);
    m_mgr->CloseDB();
    CExtendedRosterMgr* released = m_mgr.Get();
    m_mgr = nullptr;
    EXPECT_EQ(released->RefCountObj(), 1) << "the queued result holds the manager";
    m_loop.RunUntil([] { return false; }, 0);
    EXPECT_TRUE(m_rec.calls.empty());
    // The fixture's own manager for its tear-down.
    m_mgr = new CExtendedRosterMgr;
    m_mgr->Attach(&m_rec);
}

TEST_F(ExtendedRoster, SynchronousQueryHeldBehindASlowTaskAnswersItsDefault)
{
    Open();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The slow task: a sync task whose run blocks until released.
    class Blocker : public CExtendedRosterTask {
    public:
        Blocker(CExtendedRosterMgr* m, HANDLE h) : CExtendedRosterTask(m), m_h(h) {}
        void Run() override { WaitForSingleObject(m_h, kLimit); }
        HANDLE m_h;
    };
    ComPtr<CExtendedRosterTask> blocker(new Blocker(m_mgr.Get(), release));
    ASSERT_TRUE(m_mgr->PushTask(blocker.Get()));
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), -1) << "the wait ends after 1500 ms with the default";
    EXPECT_FALSE(m_mgr->PhoneBookGetUsersByPhoneNumber(u"1")) << "null on time-out";
    SetEvent(release);
    Drain();
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), -1) << "the phone book has no version yet";
    m_mgr->CloseDB();
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), -1);
    CloseHandle(release);
}

TEST_F(ExtendedRoster, CloseDBAfterItsTimeOutClosesTheConnectionUnderARunningTask)
{
    Open();
    Sql("UPDATE Versions SET version=5 WHERE version_id=1;");
    ASSERT_EQ(m_mgr->PhoneBookGetVersion(), 5);

    // A task that outlasts the close's 3000 ms wait (4000 ms, or until released), then reads the version.
    class Holder : public CExtendedRosterTask {
    public:
        Holder(CExtendedRosterMgr* m) : CExtendedRosterTask(m)
        {
            release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        ~Holder() override
        {
            CloseHandle(release);
            CloseHandle(done);
        }
        void Run() override
        {
            WaitForSingleObject(release, 4000);
            m_pMgr->_DBPhoneBookGetVersion(version);
            SetEvent(done);
        }
        HANDLE release, done;
        std::atomic<int32_t> version{0};
    };
    ComPtr<Holder> holder(new Holder(m_mgr.Get()));
    ASSERT_TRUE(m_mgr->PushTask(holder.Get()));
    // The drain gives up after 3000 ms while the task still runs; the connection is closed under it.
    m_mgr->CloseDB();
    EXPECT_FALSE(m_mgr->HasWorker());
    SetEvent(holder->release);
    ASSERT_EQ(WaitForSingleObject(holder->done, kLimit), WAIT_OBJECT_0);
    EXPECT_EQ(holder->version.load(), -1) << "the connection was closed under the running task";

    Open();
    EXPECT_TRUE(m_mgr->IsDBReady()) << "the file is free for the next sign-in";
    EXPECT_EQ(m_mgr->PhoneBookGetVersion(), 5);
}

// ---- dialed numbers ----

class DialedNumbers : public ExtendedRoster {
protected:
    bool WaitDialed(size_t count)
    {
        return m_loop.RunUntil([&] { return m_rec.dialed.size() >= count; }, kLimit);
    }
    // Dial times of the map in its index order.
    static std::vector<uint64_t> Times(CAObject* o)
    {
        std::vector<uint64_t> out;
        auto* map = dynamic_cast<CLastDialedNumbersMap*>(o);
        for (size_t i = 0; map && i < map->GetCount(); ++i)
            out.push_back(map->GetAt(i)->m_nDialTime);
        return out;
    }
    static CObjPtr<CLastDialedNumber> Number(std::u16string number, int32_t type)
    {
        CObjPtr<CLastDialedNumber> n(new CLastDialedNumber);
        n->m_sName = u"Ann";
        n->m_sNumber = std::move(number);
        n->m_nNumberType = type;
        return n;
    }
};

TEST_F(DialedNumbers, StoreIntoAFullHistoryTrimsTheOldestBeforeItIsReported)
{
    Open();
    Sql("WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM t WHERE i<60) "
        "INSERT INTO Last_Dialed_Numbers SELECT 'id'||i,'n'||i,'+1'||i,i,i%4 FROM t;");
    EXPECT_EQ(m_mgr->GetLastDialedNumbers().Get(), nullptr) << "no history before a load: one is queued";
    m_mgr->DBLastDialedNumbersGet(); // the second load replaces the first one's map
    ASSERT_TRUE(WaitDialed(2));
    CObjPtr<CLastDialedNumbersMap> map = m_mgr->GetLastDialedNumbers();
    ASSERT_TRUE(map);
    EXPECT_EQ(m_rec.dialed[1].second.Get(), map.Get());
    std::vector<uint64_t> times = Times(map.Get());
    ASSERT_EQ(times.size(), 60u);
    EXPECT_EQ(times.front(), 60u) << "newest first";
    EXPECT_EQ(times.back(), 1u);
    EXPECT_EQ(map->Lookup(7)->m_sServiceId, u"id7");
    EXPECT_EQ(map->Lookup(7)->m_nNumberType, 3);

    CObjPtr<CLastDialedNumber> n = Number(u"+4930123", 7);
    m_mgr->DBLastDialedNumberInsert(n.Get());
    ASSERT_TRUE(WaitDialed(4));
    ASSERT_EQ(m_rec.dialed[2].first, EVT_XR_LASTDIALED_DELETE);
    std::vector<uint64_t> trimmed = Times(m_rec.dialed[2].second.Get());
    EXPECT_EQ(trimmed, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_EQ(m_rec.dialed[3].first, EVT_XR_LASTDIALED_INSERT);
    EXPECT_EQ(m_rec.dialed[3].second.Get(), n.Get());
    EXPECT_EQ(n->m_nNumberType, 3) << "a type outside 0-3 is stored as 3";
    EXPECT_GT(n->m_nDialTime, 116444736000000000ull) << "a UTC FILETIME";
    EXPECT_EQ(map->GetCount(), 50u);
    EXPECT_EQ(map->Lookup(n->m_nDialTime).Get(), n.Get());
    EXPECT_EQ(Sql("SELECT COUNT(*), MIN(dial_time) FROM Last_Dialed_Numbers;"), "50|12\n");
    EXPECT_EQ(Sql("SELECT velmo_id, name, number, number_type FROM Last_Dialed_Numbers WHERE dial_time = " +
                  std::to_string(n->m_nDialTime) + ";"),
              "|Ann|+4930123|3\n");
}

TEST_F(DialedNumbers, QuickStoresAreAllKeptAndDeletesRemoveWhatIsGiven)
{
    Open();
    m_mgr->DBLastDialedNumbersGet();
    ASSERT_TRUE(WaitDialed(1));
    EXPECT_TRUE(Times(m_rec.dialed[0].second.Get()).empty());
    // Numbers stored within one clock tick each get their own dial time; the quote stays text.
    CObjPtr<CLastDialedNumber> a = Number(u"1'; DROP TABLE Last_Dialed_Numbers;--", 0);
    CObjPtr<CLastDialedNumber> b = Number(u"2", 2);
    m_mgr->DBLastDialedNumberInsert(a.Get());
    m_mgr->DBLastDialedNumberInsert(b.Get());
    ASSERT_TRUE(WaitDialed(5));
    EXPECT_EQ(m_rec.dialed[1].first, EVT_XR_LASTDIALED_DELETE);
    EXPECT_TRUE(Times(m_rec.dialed[1].second.Get()).empty()) << "a short history is not trimmed";
    EXPECT_EQ(m_rec.dialed[2].first, EVT_XR_LASTDIALED_INSERT);
    EXPECT_EQ(m_rec.dialed[4].first, EVT_XR_LASTDIALED_INSERT);
    EXPECT_LT(a->m_nDialTime, b->m_nDialTime);
    EXPECT_EQ(Sql("SELECT number FROM Last_Dialed_Numbers ORDER BY dial_time;"),
              "1'; DROP TABLE Last_Dialed_Numbers;--\n2\n");

    // A map of two numbers of which one was never stored: both go from the history.
    CObjPtr<CLastDialedNumbersMap> gone(new CLastDialedNumbersMap);
    CObjPtr<CLastDialedNumber> never = Number(u"3", 1);
    never->m_nDialTime = 5;
    gone->SetAt(a->m_nDialTime, a);
    gone->SetAt(5, never);
    m_mgr->DBLastDialedNumbersDelete(gone.Get());
    ASSERT_TRUE(WaitDialed(6));
    EXPECT_EQ(m_rec.dialed[5].first, EVT_XR_LASTDIALED_DELETE);
    EXPECT_EQ(m_rec.dialed[5].second.Get(), gone.Get());
    EXPECT_EQ(gone->GetCount(), 2u);
    EXPECT_EQ(Times(m_mgr->GetLastDialedNumbers().Get()), (std::vector<uint64_t>{b->m_nDialTime}));
    EXPECT_EQ(Sql("SELECT number FROM Last_Dialed_Numbers;"), "2\n");
}

// The welcome check of a sign-in whose first roster comes while the store is still opening: it takes
// its turn after the opening instead of answering "no"; with no store at all it answers "no" at once.
TEST_F(ExtendedRoster, TheWelcomeCheckWaitsForTheOpeningStore)
{
    EXPECT_FALSE(m_mgr->IfShowWelcomePopup(5)) << "no store";
    ResetEvent(m_rec.m_hInit);
    m_mgr->OpenDB(win::Utf8ToUtf16(m_path));
    EXPECT_TRUE(m_mgr->IfShowWelcomePopup(5));
    ASSERT_TRUE(m_rec.WaitInit());
    m_mgr->DBUpdateWelcomePopupsVersions(5);
    EXPECT_FALSE(m_mgr->IfShowWelcomePopup(5)) << "declined";
}

// ---- small stores ----

TEST_F(ExtendedRoster, SmallStoresKeepWhatTheyAreGiven)
{
    m_mgr->SetUserDefinedParam(u"k", u"v"); // not ready: nothing happens, nothing blocks
    EXPECT_EQ(m_mgr->GetUserDefinedParam(u"k"), u"");
    Open();
    m_mgr->SetUserDefinedParam(u"k'", u"one");
    m_mgr->SetUserDefinedParam(u"k'", u"two");
    EXPECT_EQ(m_mgr->GetUserDefinedParam(u"k'"), u"two");
    EXPECT_EQ(m_mgr->GetUserDefinedParam(u"absent"), u"");
    EXPECT_EQ(Sql("SELECT ud_param, value FROM User_Defined_Params;"), "k'|two\n");

    m_mgr->DBUpdateFacebookVelmoUser(u"fb1", u"a@velmo.com");
    m_mgr->DBUpdateFacebookVelmoUser(u"fb1", u"a@velmo.com");
    m_mgr->DBUpdateFacebookInvited(u"fb2");
    m_mgr->DBUpdateWelcomePopupsVersions(4);
    m_mgr->DBUpdateWelcomePopupsVersions(4);
    EXPECT_TRUE(m_mgr->IsFacebookVelmoRemoved(u"fb1"));
    EXPECT_FALSE(m_mgr->IsFacebookVelmoRemoved(u"fb9"));
    EXPECT_TRUE(m_mgr->IsFacebookUserInvited(u"fb9")) << "true for an id never recorded";
    EXPECT_FALSE(m_mgr->IsFacebookUserInvited(u"fb2"));
    EXPECT_TRUE(m_mgr->IfShowWelcomePopup(5));
    EXPECT_FALSE(m_mgr->IfShowWelcomePopup(4));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Facebook_Velmo_Users; SELECT COUNT(*) FROM Welcome_Popups_Versions;"),
              "2\n1\n");

    EXPECT_EQ(m_mgr->GetFacebookOfflineChat()->GetCount(), 0u);
    for (const char16_t* t : {u"A", u"B'", u"C"})
        m_mgr->DBStoreOfflineFBChat(u"p@fb", t);
    CObjPtr<CMapOfflineChat> chats = m_mgr->GetFacebookOfflineChat();
    ASSERT_TRUE(chats);
    ASSERT_EQ(chats->GetCount(), 3u);
    EXPECT_EQ(chats->Lookup(0)->m_sText, u"A");
    EXPECT_EQ(chats->Lookup(1)->m_sText, u"B'");
    EXPECT_EQ(chats->Lookup(2)->m_sText, u"C");
    EXPECT_EQ(chats->Lookup(2)->m_sJid, u"p@fb");
    m_mgr->DBRemoveOfflineFBChat();
    EXPECT_EQ(m_mgr->GetFacebookOfflineChat()->GetCount(), 0u);
}

TEST_F(ExtendedRoster, FirstTimeStepsReportOnceWithinADay)
{
    const uint64_t hour = 36000000000ull;
    const uint64_t now = CExtendedRosterMgr::NowFileTime();
    struct Case {
        const char* name;
        uint64_t stamp;
        int sent3; // report_sent of activity 3
        int sent4; // report_sent of activity 4 (another one, pending or not)
        std::vector<DWORD> reports;
        std::string after; // report_sent of 3, then the state of group 4
    };
    const Case cases[] = {
        {"pending, 2 hours in", now - 2 * hour, 0, 0, {3}, "1\n1\n"},
        {"pending, 25 hours in", now - 25 * hour, 0, 0, {0}, "0\n2\n"},
        {"reported, another pending", now - 2 * hour, 1, 0, {}, "1\n1\n"},
        {"reported, nothing pending", now - 2 * hour, 1, 1, {0}, "1\n2\n"},
        {"no creation time", 0, 0, 0, {0}, "0\n2\n"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sql("UPDATE First_Time_activity SET report_sent = 1, time_stamp = " + std::to_string(c.stamp) + ";" +
            "UPDATE First_Time_activity SET report_sent = " + std::to_string(c.sent3) + " WHERE activity_type = 3;" +
            "UPDATE First_Time_activity SET report_sent = " + std::to_string(c.sent4) + " WHERE activity_type = 4;" +
            "UPDATE Versions SET db_version = 1 WHERE version_id = 4;");
        const size_t before = m_rec.Reports().size();
        m_mgr->DBFirstTimeActivity(3);
        Drain();
        const std::vector<DWORD> all = m_rec.Reports();
        EXPECT_EQ(std::vector<DWORD>(all.begin() + static_cast<ptrdiff_t>(before), all.end()), c.reports);
        EXPECT_EQ(Sql("SELECT report_sent FROM First_Time_activity WHERE activity_type = 3;"
                      "SELECT db_version FROM Versions WHERE version_id = 4;"),
                  c.after);
    }
}

} // namespace

} // namespace extended_roster_tests
