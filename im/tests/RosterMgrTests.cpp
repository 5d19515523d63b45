#include "im/RosterMgr.h"

#include "im/AIMsg.h"
#include "model/UserDataFile.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "runtime/ThreadCtx.h"
#include "testing/EnvGuard.h"
#include "testing/PipeProcess.h"
#include "testing/ServerProcess.h"
#include "testing/SqliteShell.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::RunSqliteShell;
using win::Utf16ToUtf8;
using win::Utf8ToUtf16;

constexpr uint64_t kMinute = 600000000ull;
constexpr uint64_t kStart = 133500000000000000ull; // a FILETIME in 2024
constexpr const char* kBarrierJid = "barrier@velmo.test";

std::string U8(const char16_t* s) { return s ? Utf16ToUtf8(s) : std::string("<null>"); }

// Records every listener call as a line, with the thread it came on.
class Recorder final : public IRosterEvents {
public:
    void OnDBGetRoster(CGUIUsers* contacts) override
    {
        std::string line = "roster";
        for (size_t i = 0; i < contacts->GetCount(); ++i) {
            CObjPtr<CGUIUser> c = contacts->GetAt(i);
            line += " " + Utf16ToUtf8(c->GetJid()) + "(" + Utf16ToUtf8(c->m_sRosterName) + ")";
            for (const auto& g : c->m_arrGroups)
                line += "[" + Utf16ToUtf8(g) + "]";
            if (c->m_bPendingAction)
                line += "*";
        }
        Add(line);
    }
    void OnDBOfflineAction(int32_t type, const char16_t* jid, const char16_t* xml) override
    {
        Add("action " + std::to_string(type) + " " + U8(jid) + " " + U8(xml));
    }
    void OnDBOfflineRequestSubscribtion(const char16_t* jid, const char16_t* xml) override
    {
        Add("subscribe " + U8(jid) + " " + U8(xml));
    }
    void OnDBRemoveUsers(CGUIUsers* contacts) override
    {
        std::string line = "removed";
        for (size_t i = 0; i < contacts->GetCount(); ++i)
            line += " " + Utf16ToUtf8(contacts->GetAt(i)->GetJid());
        Add(line);
    }
    void OnDBGetUserVCard(CVCard* card) override
    {
        Add(card ? "vcard " + Utf16ToUtf8(card->m_sJid) + " " + Utf16ToUtf8(card->GetDisplayName()) + " " +
                       Utf16ToUtf8(card->m_sMobilePhone) + "/" + Utf16ToUtf8(card->m_sHomePhone) + "/" +
                       Utf16ToUtf8(card->m_sOfficePhone)
                 : "vcard <null>");
    }
    void OnDBVCardNotAlive(CGUIUser* contact) override
    {
        const std::string jid = Utf16ToUtf8(contact->GetJid());
        Add(jid == kBarrierJid ? "barrier" : "notalive " + jid);
    }

    // The calls up to the next barrier, which is consumed.
    std::vector<std::string> UntilBarrier()
    {
        std::unique_lock g(m_lock);
        const bool seen = m_changed.wait_for(g, std::chrono::milliseconds(testsupport::kWaitLimitMs), [&] {
            for (const auto& l : m_lines)
                if (l == "barrier")
                    return true;
            return false;
        });
        EXPECT_TRUE(seen) << "the worker did not answer";
        std::vector<std::string> out;
        while (!m_lines.empty()) {
            std::string l = m_lines.front();
            m_lines.erase(m_lines.begin());
            if (l == "barrier")
                break;
            out.push_back(l);
        }
        return out;
    }
    std::set<DWORD> Threads()
    {
        std::lock_guard g(m_lock);
        return m_threads;
    }

private:
    void Add(std::string line)
    {
        std::lock_guard g(m_lock);
        m_lines.push_back(std::move(line));
        m_threads.insert(GetCurrentThreadId());
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::set<DWORD> m_threads;
};

CObjPtr<CGUIUser> Contact(const char16_t* jid, DWORD subscription, std::u16string rosterName = {},
                          std::vector<std::u16string> groups = {})
{
    CObjPtr<CGUIUser> c(new CGUIUser);
    c->SetJid(jid);
    c->m_dwSubscription = subscription;
    c->m_sRosterName = std::move(rosterName);
    for (auto& g : groups)
        c->m_arrGroups.push_back(std::move(g));
    return c;
}

class RosterDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        InitContactModel();
        ASSERT_FALSE(m_dir.Path().empty());
        m_env.Set("HOME", m_dir.Path());
        m_env.Set("XDG_DATA_HOME", m_dir.Path() + "/data");
        m_env.Set("XDG_CONFIG_HOME", m_dir.Path() + "/config");
    }
    void TearDown() override
    {
        if (m_store) {
            m_store->SetListener(nullptr);
            m_store->CloseAndWait();
            for (DWORD tid : m_events.Threads())
                EXPECT_NE(tid, GetCurrentThreadId()) << "listener calls come on the worker only";
        }
        m_store.reset();
        // Waits for the workers' ends went through this thread's context; let it go.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }

    std::u16string Path() const { return Utf8ToUtf16(m_file); }
    std::string Sql(const std::string& script)
    {
        // The store may be writing at the same moment: wait for it as another client would.
        auto r = RunSqliteShell(m_file, ".timeout 5000\n" + script);
        EXPECT_EQ(r.status, 0) << script << "\n" << r.output;
        return r.output;
    }
    CRosterMgr& Store()
    {
        if (!m_store) {
            CRosterMgr::Options o;
            o.tickMs = [this] {
                std::lock_guard g(m_clockLock);
                ++m_clockReads;
                m_clockRead.notify_all();
                return m_tick.load();
            };
            o.fileTimeNow = [this] { return m_now.load(); };
            o.busyTimeoutMs = 0;
            m_store = std::make_unique<CRosterMgr>(o);
            m_store->SetListener(&m_events);
        }
        return *m_store;
    }
    bool Open()
    {
        bool now = false;
        return Store().InitDB(Path(), u"me@velmo.test", now);
    }
    std::vector<std::string> Calls()
    {
        Store().IsVCardAlive(Contact(u"barrier@velmo.test", 0));
        return m_events.UntilBarrier();
    }
    // Writes the pending batches: the quiet time has passed on the injected clock.
    void Flush()
    {
        Calls(); // the updates have been queued on the worker with the clock as it was
        m_tick += 1000;
        Store().RunTimersNow();
        Calls();
    }

    // The number of times the store has read the injected clock.
    unsigned ClockReads()
    {
        std::lock_guard g(m_clockLock);
        return m_clockReads;
    }
    // Waits until the store reads the clock again after `seen` reads (a timer expiry does).
    bool WaitForClockRead(unsigned seen)
    {
        std::unique_lock g(m_clockLock);
        return m_clockRead.wait_for(g, std::chrono::milliseconds(testsupport::kWaitLimitMs),
                                    [&] { return m_clockReads > seen; });
    }

    testsupport::TempFolder m_dir{"velmo-roster"};
    testsupport::EnvGuard m_env;
    std::string m_file = m_dir.Path() + "/Roster.db";
    std::mutex m_clockLock;
    std::condition_variable m_clockRead;
    unsigned m_clockReads = 0;
    std::atomic<DWORD> m_tick{5000};
    std::atomic<uint64_t> m_now{kStart};
    Recorder m_events;
    std::unique_ptr<CRosterMgr> m_store;
};

constexpr const char* kSchema =
    "CREATE TABLE Versions (version_id INTEGER NOT NULL PRIMARY KEY, version INTEGER NOT NULL, db_version "
    "INTEGER NOT NULL);\n"
    "CREATE TABLE Roster_Users (jid TEXT NOT NULL PRIMARY KEY, roster_name TEXT, subscription INTEGER, groups "
    "TEXT, rw_state INTEGER DEFAULT(0));\n"
    "CREATE TABLE Users_VCards (jid TEXT NOT NULL PRIMARY KEY, display_name TEXT, phones TEXT, privacy_flags "
    "INTEGER, default_phone INTEGER, pic_uri TEXT, revision INTEGER, last_update INTEGER, onmobile_pushable "
    "INTEGER);\n"
    "CREATE TABLE Roster_Actions (jid TEXT NOT NULL, action_type INTEGER NOT NULL, msg_xml TEXT NOT NULL);\n"
    "CREATE INDEX rosterActionsIndex ON Roster_Actions(action_type);\n";

TEST_F(RosterDb, ANewFileHoldsTheFourTablesAndTheCurrentVersions)
{
    bool now = false;
    ASSERT_TRUE(Store().InitDB(Path(), u"me@velmo.test", now));
    EXPECT_TRUE(now);
    Store().CloseAndWait();
    EXPECT_EQ(Sql(".schema"), kSchema);
    EXPECT_EQ(Sql("SELECT * FROM Versions ORDER BY version_id;"), "0|0|10\n1|-1|2\n2|-1|2\n3|-1|1\n");
}

TEST_F(RosterDb, FilesOfAnotherVersionAreRebuiltAndOtherTablesKeepTheirRows)
{
    struct Case {
        const char* name;
        const char* prepare; // run on a current file holding one roster row and one vCard row
        bool textFile;
        const char* rows; // Roster_Users and Users_VCards counts afterwards
    } cases[] = {
        {"file version 9", "UPDATE Versions SET db_version = 9 WHERE version_id = 0;", false, "0|0\n"},
        {"vCards version 1", "UPDATE Versions SET db_version = 1 WHERE version_id = 2;", false, "1|0\n"},
        {"Versions missing", "DROP TABLE Versions;", false, "0|0\n"},
        {"not a database", nullptr, true, "0|0\n"},
        {"current", "", false, "1|1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(m_file.c_str());
        ASSERT_TRUE(Open());
        Store().CloseAndWait();
        Sql("INSERT INTO Roster_Users VALUES('a@velmo.test', 'A', 3, '', 0);"
            "INSERT INTO Users_VCards(jid, last_update) VALUES('a@velmo.test', 0);");
        if (c.textFile) {
            std::ofstream(m_file, std::ios::trunc) << "this is a text file, not a database\n";
        } else {
            Sql(c.prepare);
        }
        ASSERT_TRUE(Open());
        Store().CloseAndWait();
        EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM Roster_Users), (SELECT count(*) FROM Users_VCards);"), c.rows);
        EXPECT_EQ(Sql("SELECT * FROM Versions ORDER BY version_id;"), "0|0|10\n1|-1|2\n2|-1|2\n3|-1|1\n");
        m_store.reset();
    }
}

TEST_F(RosterDb, AFileHeldByAnotherProcessIsKeptAndTheStoreStaysClosed)
{
    ASSERT_TRUE(Open());
    Store().AddOfflineAction(u"x@velmo.test", 7, u"<m a='1'/>");
    Store().CloseAndWait();
    m_store.reset();

    testsupport::PipeProcess locker;
    std::string why;
    ASSERT_TRUE(testsupport::HoldExclusiveLock(locker, m_file, "Roster_Actions", &why)) << why;

    EXPECT_FALSE(Open()) << "a busy file leaves the store closed";
    Store().SendOfflineAction();
    Store().SendOfflineChatMessageByJid(u"x@velmo.test");
    Store().SendOfflineRequestSubscribtion();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"action -1 <null> <null>", "action -2 <null> <null>",
                                                 "subscribe <null> <null>"}));
    locker.WriteLine("COMMIT;");
    EXPECT_EQ(locker.Finish(), 0);
    EXPECT_EQ(Sql("SELECT jid, action_type FROM Roster_Actions;"), "x@velmo.test|7\n") << "nothing was lost";
    ASSERT_TRUE(Open()) << "the next sign-in opens it";
    Store().SendOfflineAction();
    EXPECT_EQ(Calls(), std::vector<std::string>{"action 7 x@velmo.test <m a='1'/>"});
}

TEST_F(RosterDb, SetRosterDropsContactsNoLongerInItWithTheirCardsActionsAndPictures)
{
    ASSERT_TRUE(Open());
    Sql("INSERT INTO Roster_Users VALUES('a@velmo.test', 'A', 3, '', 0), ('c@velmo.test', 'C', 3, '', 0);"
        "INSERT INTO Users_VCards(jid, last_update) VALUES('a@velmo.test', 5), ('b@velmo.test', 6), "
        "('c@velmo.test', 0);");
    Store().AddOfflineAction(u"c@velmo.test", AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, u"<m/>");
    Store().AddOfflineAction(u"c@velmo.test", 7, u"<m/>");
    Store().AddOfflineAction(u"a@velmo.test", AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, u"<m/>");
    CUserDataFile pictures(kPicFileSuffix, false);
    const std::string picture = Utf16ToUtf8(pictures.GetPath(u"c"));
    std::ofstream(picture) << "jpeg";
    Calls();

    CObjPtr<CGUIUsers> roster(new CGUIUsers);
    roster->SetAt(u"a", Contact(u"a@velmo.test", 3, u"A"));
    roster->SetAt(u"b", Contact(u"b@velmo.test", 1, u"B"));
    Store().SetRoster(roster);
    EXPECT_EQ(Calls(), std::vector<std::string>{"removed c@velmo.test"});
    EXPECT_EQ(Sql("SELECT jid, rw_state FROM Roster_Users ORDER BY jid;"), "a@velmo.test|0\nb@velmo.test|0\n");
    EXPECT_EQ(Sql("SELECT jid, last_update FROM Users_VCards ORDER BY jid;"), "a@velmo.test|0\nb@velmo.test|0\n");
    EXPECT_EQ(Sql("SELECT jid, action_type FROM Roster_Actions ORDER BY rowid;"),
              "c@velmo.test|7\na@velmo.test|41\n");
    EXPECT_FALSE(std::ifstream(picture).good()) << "the dropped contact's picture file is deleted";
}

TEST_F(RosterDb, TheRosterReadBackKeepsNamesAndGroupsAndLeavesOutUnsubscribedContacts)
{
    ASSERT_TRUE(Open());
    Store().UpdateUser(Contact(u"ann@velmo.test", 3, u"O'Brien; \"x\"", {u"Velmo", u"Friends", u"Work'"}));
    Store().UpdateUser(Contact(u"bob@velmo.test", 0x4, u"Bob"));
    Store().UpdateUser(Contact(u"cat@velmo.test", 1, u"Cat", {u"Velmo"}));
    Store().AddOfflineAction(u"cat@velmo.test", AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, u"<m/>");
    Flush();
    EXPECT_EQ(Sql("SELECT jid, groups FROM Roster_Users WHERE jid <> 'ann@velmo.test' ORDER BY jid;"),
              "bob@velmo.test|\ncat@velmo.test|\n")
        << "\"Velmo\" and \"All\" are never stored";
    Store().GetRoster();
    EXPECT_EQ(Calls(), std::vector<std::string>{"roster ann@velmo.test(O'Brien; \"x\")[All][Friends][Work'] "
                                                "cat@velmo.test(Cat)[All]*"});
}

TEST_F(RosterDb, ThreeQuickUpdatesOfOneContactGiveOneWrite)
{
    ASSERT_TRUE(Open());
    Sql("CREATE TABLE writes(n INTEGER);"
        "CREATE TRIGGER counted AFTER INSERT ON Roster_Users BEGIN INSERT INTO writes VALUES(1); END;");
    for (DWORD at : {0u, 100u, 300u}) {
        m_tick = 5000 + at;
        Store().UpdateUser(Contact(u"ann@velmo.test", 3, u"Ann " + win::ToU16(std::to_string(at))));
        Calls(); // taken in at that time
    }
    m_tick = 5000 + 400;
    Store().RunTimersNow();
    Calls();
    EXPECT_EQ(Sql("SELECT count(*) FROM writes;"), "0\n") << "still within the quiet time";
    Flush();
    EXPECT_EQ(Sql("SELECT count(*) FROM writes;"), "1\n");
    EXPECT_EQ(Sql("SELECT roster_name FROM Roster_Users;"), "Ann 300\n");
}

TEST_F(RosterDb, TheWorkersOwnTimerWritesABatchAndCloseWritesWhatIsStillPending)
{
    ASSERT_TRUE(Open());
    Store().UpdateUser(Contact(u"ann@velmo.test", 3, u"Ann"));
    Calls(); // queued with the clock as it was; nothing else reads the clock until the timer expires
    m_tick += 1000; // quiet long enough: the next expiry of the 100 ms timer writes it
    const unsigned reads = ClockReads(); // every later read sees the moved clock
    ASSERT_TRUE(WaitForClockRead(reads)) << "the worker's timer did not run";
    Calls(); // the expiry that read the clock has finished on the worker
    EXPECT_EQ(Sql("SELECT jid FROM Roster_Users;"), "ann@velmo.test\n");

    Store().UpdateUser(Contact(u"bob@velmo.test", 1, u"Bob"));
    Store().UpdateUserVCard(Contact(u"cat@velmo.test", 0));
    Store().CloseAndWait();
    EXPECT_EQ(Sql("SELECT jid FROM Roster_Users ORDER BY jid; SELECT jid FROM Users_VCards ORDER BY jid;"),
              "ann@velmo.test\nbob@velmo.test\nann@velmo.test\nbob@velmo.test\ncat@velmo.test\n");
}

// Another process holding the file when the batch is due must not cost the batch: it is written at a
// later expiry.
TEST_F(RosterDb, ABatchTheFileWasTooBusyForIsWrittenLater)
{
    ASSERT_TRUE(Open());
    CppSQLite3DB other;
    other.open(Path());
    other.execDML(u"begin immediate transaction"); // the write lock, as another writer holds it
    Store().UpdateUser(Contact(u"ann@velmo.test", 3, u"Ann"));
    Store().UpdateUserVCard(Contact(u"cat@velmo.test", 0));
    Flush();
    EXPECT_EQ(Sql("SELECT count(*) FROM Roster_Users; SELECT count(*) FROM Users_VCards;"), "0\n0\n");
    other.execDML(u"rollback transaction");
    Store().RunTimersNow();
    Calls();
    EXPECT_EQ(Sql("SELECT jid FROM Roster_Users; SELECT jid FROM Users_VCards ORDER BY jid;"),
              "ann@velmo.test\nann@velmo.test\ncat@velmo.test\n");
}

TEST_F(RosterDb, RemovingAContactOrChangingItsIdMovesAllOfItsRows)
{
    ASSERT_TRUE(Open());
    Sql("INSERT INTO Roster_Users VALUES('a@velmo.test', 'A', 3, '', 0), ('b@old.test', 'B', 3, '', 0);"
        "INSERT INTO Users_VCards(jid, last_update) VALUES('a@velmo.test', 0), ('b@old.test', 0);");
    Store().AddOfflineAction(u"a@velmo.test", AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, u"<m/>");
    Store().AddOfflineAction(u"a@velmo.test", 7, u"<m/>");
    CObjPtr<CGUIUser> a = Contact(u"a@velmo.test", 3);
    a->m_bPendingAction = 1;
    Store().RemoveUser(a);
    Store().UpdateUserDomain(u"b@old.test", u"b@new.test");
    Calls();
    EXPECT_EQ(a->m_bPendingAction, 0u);
    EXPECT_EQ(Sql("SELECT jid FROM Roster_Users; SELECT jid FROM Users_VCards; "
                  "SELECT jid, action_type FROM Roster_Actions;"),
              "b@new.test\nb@new.test\na@velmo.test|7\n");
}

TEST_F(RosterDb, ANonRosterCardLivesAnHourAndTheOwnersCardNeverExpires)
{
    ASSERT_TRUE(Open());
    CObjPtr<CGUIUser> stranger = Contact(u"zed@velmo.test", 0);
    stranger->SetDisplayName(u"Zed");
    stranger->m_sHomePhone = u"+1 555 0101";
    stranger->m_sOfficePhone = u"+1 555 0102";
    Store().UpdateUserVCard(stranger);
    Flush();
    EXPECT_EQ(Sql("SELECT jid, last_update FROM Users_VCards;"), "zed@velmo.test|" + std::to_string(kStart) + "\n");
    Sql("INSERT INTO Users_VCards(jid, last_update) VALUES('me@velmo.test', " + std::to_string(kStart) + ");");

    struct Step {
        uint64_t minutes;
        std::vector<std::string> answer;
    } steps[] = {
        {59, {"vcard zed@velmo.test Zed /+1 555 0101/+1 555 0102"}},
        {61, {"notalive zed@velmo.test"}},
    };
    for (const Step& s : steps) {
        m_now = kStart + s.minutes * kMinute;
        Store().IsVCardAlive(stranger);
        EXPECT_EQ(Calls(), s.answer) << s.minutes << " minutes";
    }
    Store().RunTimersNow();
    Calls();
    EXPECT_EQ(Sql("SELECT jid FROM Users_VCards;"), "me@velmo.test\n");
}

TEST_F(RosterDb, TheOfflineQueueAnswersOldestFirstAndEndsEachSeries)
{
    ASSERT_TRUE(Open());
    const int chat = AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE;
    const int subscribe = AIMSGID_REQUEST_SUBSCRIBTION;
    Store().AddOfflineAction(u"x@velmo.test", chat, u"<m n='x1'/>");
    Store().AddOfflineAction(u"y@velmo.test", chat, u"<m n='y1'/>");
    Store().AddOfflineAction(u"q@velmo.test", subscribe, u"<s n='q'/>");
    Store().AddOfflineAction(u"x@velmo.test", chat, u"<m n='x2'/>");
    Store().AddOfflineAction(u"p@velmo.test", 7, u"<a n='p'/>");
    Store().AddOfflineAction(u"r@velmo.test", subscribe, u"let me in & <b>");
    Store().AddOfflineAction(u"s@velmo.test", subscribe, u"");
    Store().AddOfflineAction(u"bad@velmo.test", 8, u"<unclosed");
    EXPECT_EQ(Store().GetNumOfflineChat(), 3);

    struct Step {
        std::function<void()> call;
        std::vector<std::string> answer;
    } steps[] = {
        {[&] { Store().SendOfflineChatMessageByJid(u"x@velmo.test"); }, {"action 41 x@velmo.test <m n='x1'/>"}},
        {[&] { Store().SendOfflineChatMessageByJid(u"x@velmo.test"); }, {"action 41 x@velmo.test <m n='x2'/>"}},
        {[&] { Store().SendOfflineChatMessageByJid(u"x@velmo.test"); }, {"action 41 x@velmo.test <null>"}},
        {[&] { Store().SendOfflineAction(); }, {"action 7 p@velmo.test <a n='p'/>"}},
        {[&] { Store().SendOfflineAction(); }, {"action -1 <null> <null>"}}, // the unreadable one is dropped
        {[&] { Store().SendOfflineRequestSubscribtion(); },
         {"subscribe q@velmo.test <s n='q'/>", "subscribe r@velmo.test let me in & <b>", "subscribe s@velmo.test ",
          "subscribe <null> <null>"}},
        {[&] { Store().SendOfflineRequestSubscribtion(); }, {"subscribe <null> <null>"}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].call();
        EXPECT_EQ(Calls(), steps[i].answer) << "step " << i;
    }
    EXPECT_EQ(Store().GetNumOfflineChat(), 1);
    EXPECT_EQ(Sql("SELECT jid, action_type FROM Roster_Actions;"), "y@velmo.test|41\n");
}

TEST_F(RosterDb, TheStoreStartsWithEmptySharedCardAndPictureCaches)
{
    std::u16string cache;
    GetDataFolder(nullptr, cache, true);
    ASSERT_FALSE(cache.empty());
    const std::string folder = Utf16ToUtf8(cache);
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {{"ann_VCard.bin", false}, {"ann_Pic.bin", false}, {"ann_Pic_Custom.bin", true}, {"notes.txt", true}};
    for (const Case& c : cases)
        std::ofstream(folder + c.name) << "x";
    Store();
    for (const Case& c : cases)
        EXPECT_EQ(std::ifstream(folder + c.name).good(), c.kept) << c.name;
}

TEST(RosterEncoding, TextsRoundTripThroughBase64OfUtf16WithMimeLineBreaks)
{
    EXPECT_EQ(RosterEncode(u"A"), u"QQA=");
    const std::u16string long_(60, u'x');
    const std::u16string encoded = RosterEncode(long_);
    EXPECT_EQ(encoded.find(u"\r\n"), 76u);
    for (const std::u16string& text : {std::u16string(u"O'Brien"), std::u16string(u"\u00e9\u4e2d"), long_})
        EXPECT_EQ(RosterDecode(RosterEncode(text)), text);
    EXPECT_EQ(RosterDecode(u"QQ=="), u"") << "an odd byte count is no text";
}

} // namespace
