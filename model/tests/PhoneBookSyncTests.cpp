// The phone book kept in step with the phone-book web service: requests through the real SOAP client and
// HTTP engine to the Spyne stand-in behind nginx (TLS, in a network namespace of the test's own), the
// database checked with the sqlite3 shell, the limit box and the retries on the scripted dialog host.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/HistFile.h"
#include "model/PhoneBook.h"
#include "platform/win/Text.h"
#include "runtime/ThreadCtx.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ServerProcess.h"
#include "testing/HttpPeers.h"
#include "testing/ScriptedHosts.h"
#include "testing/SqliteShell.h"
#include "testing/TestText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace phone_book_sync_tests {

namespace {

namespace fs = std::filesystem;

using velmo_test::N;

// Records what the manager's subject delivers on the GUI thread.
class Recorder : public CExtendedRosterObserver {
public:
    void OnDBPhoneBookGet(CGUIUsers* u) override { gets.emplace_back(u); }
    void OnDBPhoneBookInsert(CGUIUsers* u) override { inserts.emplace_back(u); }
    void OnDBPhoneBookUpdate(CGUIUsers* u) override { updates.emplace_back(u); }
    void OnDBPhoneBookDelete(CGUIUsers* u) override { deletes.emplace_back(u); }
    void OnPhoneBookUISetState(CAObject* o) override { states.emplace_back(dynamic_cast<CPhoneBookUIState*>(o)); }
    std::vector<int32_t> StateValues() const
    {
        std::vector<int32_t> v;
        for (const auto& s : states)
            v.push_back(s ? s->m_nState : -1);
        return v;
    }

    std::vector<CObjPtr<CGUIUsers>> gets, inserts, updates, deletes;
    std::vector<CObjPtr<CPhoneBookUIState>> states;
};

CObjPtr<CGUIUser> Contact(bool phoneBookOnly, const std::u16string& text,
                          std::vector<std::pair<std::u16string, int32_t>> numbers)
{
    CObjPtr<CGUIUser> c = CGUIUser::Create(false, phoneBookOnly, text, -1, u"");
    for (size_t i = 0; i < numbers.size(); ++i) {
        CObjPtr<CGUIUser::CUserExtraData> n(new CGUIUser::CUserExtraData);
        n->m_sNumber = numbers[i].first;
        n->m_nType = numbers[i].second;
        n->m_bIsDefault = i == 0 ? 1 : 0;
        c->m_ExtraData.Add(n);
    }
    return c;
}

CObjPtr<CGUIUsers> List(std::initializer_list<CObjPtr<CGUIUser>> contacts)
{
    CObjPtr<CGUIUsers> list(new CGUIUsers);
    for (const auto& c : contacts)
        list->SetAt(c->GetPhoneBookGuid(), c);
    return list;
}

// The in-memory phone book's key of a phone-book-only contact.
std::u16string PhoneBookKey(int32_t id) { return CGUIUser::UserNameFromJid(CGUIUser::MakePhoneBookJid(id)); }

class PhoneBookSync : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        m_path = folder.Path() + "/ExtendedRoster.db";
        mgr = CExtendedRosterMgr::GetInstance();
        mgr->Attach(&rec);
    }
    void TearDown() override
    {
        mgr->Detach(&rec);
        mgr->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        hist::CPhoneBook::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }

    // The stand-in with the four phone-book methods, and the endpoints pointed at it.
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows;
        for (const SOAPUtils::SoapMethodDesc& row : SOAPUtils::SoapMethodCatalogue())
            if (std::string(row.className).rfind("PhoneBook::", 0) == 0)
                rows.push_back(row);
        ASSERT_EQ(rows.size(), 4u);
        std::string json = soap_tests::CatalogueJson(rows, {});
        const std::string methods =
            ",\"phonebook\":{\"WM006\":\"get\",\"WM007\":\"insert\",\"WM008\":\"update\",\"WM009\":\"delete\"}}";
        ASSERT_EQ(json.back(), ']');
        json.replace(json.rfind('}'), 1, methods);
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    // Opens the database and loads the (empty or prepared) phone book.
    void Open(const std::string& prepare = {})
    {
        mgr->OpenDB(win::Utf8ToUtf16(m_path));
        Drain();
        ASSERT_TRUE(mgr->IsDBReady());
        if (!prepare.empty())
            Sql(prepare);
        Load();
    }
    void Load()
    {
        const size_t before = rec.gets.size();
        mgr->DBPhoneBookGet();
        ASSERT_TRUE(Run([&] { return rec.gets.size() > before; }));
    }
    bool WaitIdle() { return Run([&] { return mgr->GetPendingRequestCount() == 0; }); }
    // Whatever is queued on the database worker has run and its results have been delivered.
    void Drain()
    {
        ComPtr<CExtendedRosterTaskSync> t(new CExtendedRosterTaskSync(mgr));
        ASSERT_TRUE(t->PushAndWait(services_tests::kLimit));
        bool posted = false;
        PostGuiTask(services_tests::MakeTask([&] { posted = true; }));
        ASSERT_TRUE(Run([&] { return posted; }));
    }
    std::string Sql(const std::string& script)
    {
        testsupport::SqliteShellResult r = testsupport::RunSqliteShell(m_path, script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    // The p1 texts the service received, one a request.
    std::vector<std::string> Received()
    {
        return testsupport::ReadTextLines(service.Path() + "/phonebook.log");
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    void FailNext(const std::string& operation) { service.WriteFile("fail-" + operation, ""); }

    CExtendedRosterMgr* mgr = nullptr;
    Recorder rec;
    std::string m_path;
    testsupport::TempFolder service{"velmo-pbsync"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
};

TEST_P(PhoneBookSync, ChangesReachTheServiceFirstAndThenTheDatabase)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Open();
    CObjPtr<CGUIUser> ann = Contact(true, u"Ann & \"A\"", {{u"111", 0}, {u"222", 2}});
    CObjPtr<CGUIUser> pal = Contact(false, u"pal@velmo.com", {{u"333", 1}});
    mgr->PhoneBookInsert(List({ann, pal}).Get(), false, false, false);
    // The request is sent at once and announced synchronously; the database waits for the reply.
    EXPECT_EQ(rec.StateValues(), std::vector<int32_t>{0});
    EXPECT_EQ(mgr->GetPendingRequestCount(), 1u);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; })) << Received().size();
    EXPECT_EQ(rec.StateValues(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(rec.inserts[0]->GetCount(), 2u);
    const std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Count(sent[0], "<contact "), 2u);
    EXPECT_NE(sent[0].find("name='Ann &amp; &quot;A&quot;' type='2'"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("name='pal@velmo.com' type='1'"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("<item data='222' type='2' default='0'>"), std::string::npos) << sent[0];
    EXPECT_EQ(Sql("SELECT phone_book_id, phone_book_guid = '" + N(ann->GetPhoneBookGuid()) +
                  "', contact_name, contact_type_id FROM Phone_Book ORDER BY phone_book_id;"
                  "SELECT phone_book_data, phone_book_data_type_id, is_default FROM Phone_Book_Details ORDER BY "
                  "phone_book_data;SELECT version FROM Versions WHERE version_id = 1;"),
              "1|1|Ann & \"A\"|2\n2|0|pal@velmo.com|1\n111|0|1\n222|2|0\n333|1|1\n1\n");

    // An update carries the id the service gave; a delete only the guid and id.
    CObjPtr<CGUIUser> stored = mgr->GetPhoneBook()->Lookup(PhoneBookKey(1));
    ASSERT_TRUE(stored);
    CObjPtr<CGUIUser> edited = stored->Clone();
    edited->SetDisplayName(u"Ann B");
    edited->m_ExtraData.GetAt(0)->m_sNumber = u"999";
    mgr->PhoneBookUpdate(List({edited}).Get(), false, false);
    ASSERT_TRUE(Run([&] { return rec.updates.size() == 1; }));
    CObjPtr<CGUIUser> palStored = mgr->GetPhoneBook()->Lookup(CGUIUser::UserNameFromJid(u"pal@velmo.com"));
    ASSERT_TRUE(palStored);
    mgr->PhoneBookDelete(List({palStored}).Get(), false);
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1; }));
    EXPECT_EQ(rec.StateValues(), (std::vector<int32_t>{0, 2, 0, 2, 0, 2}));
    EXPECT_EQ(Sql("SELECT phone_book_id, contact_name FROM Phone_Book;SELECT phone_book_data FROM "
                  "Phone_Book_Details ORDER BY 1;SELECT version FROM Versions WHERE version_id = 1;"),
              "1|Ann B\n222\n999\n3\n");
    EXPECT_NE(Received()[1].find("id='1' name='Ann B'"), std::string::npos) << Received()[1];
    EXPECT_NE(Received()[2].find("id='2'></contact></contacts>"), std::string::npos) << Received()[2];

    // The complete list replaces the database copy and reloads it.
    Sql("DELETE FROM Phone_Book_Details; DELETE FROM Phone_Book;");
    const size_t gets = rec.gets.size();
    mgr->PhoneBookGet(false);
    ASSERT_TRUE(Run([&] { return rec.gets.size() > gets; }));
    EXPECT_EQ(rec.gets.back()->GetCount(), 1u);
    EXPECT_EQ(Sql("SELECT phone_book_id, contact_name, contact_type_id FROM Phone_Book;SELECT phone_book_data, "
                  "phone_book_data_type_id, is_default FROM Phone_Book_Details ORDER BY 1;"),
              "1|Ann B|2\n222|2|0\n999|0|1\n");
}

TEST_P(PhoneBookSync, FailuresOfferRetriesOrDeleteLocally)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    // Without a phone book in memory the getter answers null and queues the load.
    mgr->OpenDB(win::Utf8ToUtf16(m_path));
    Drain();
    EXPECT_FALSE(mgr->GetPhoneBookUsers());
    ASSERT_TRUE(Run([&] { return rec.gets.size() == 1; }));
    EXPECT_TRUE(mgr->GetPhoneBookUsers());
    FailNext("insert");
    mgr->PhoneBookInsert(List({Contact(true, u"Ann", {{u"111", 0}})}).Get(), false, false, false);
    ASSERT_TRUE(Run([&] { return rec.states.size() == 2; }));
    ASSERT_EQ(rec.StateValues(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "0\n");
    CObjPtr<CPhoneBookUIState> failed = rec.states[1];
    ASSERT_NE(failed->m_pRetryAction, nullptr);
    failed->m_pRetryAction->Retry();
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; }));
    EXPECT_EQ(rec.StateValues(), (std::vector<int32_t>{0, 1, 0, 2}));
    EXPECT_EQ(Sql("SELECT phone_book_id, contact_name FROM Phone_Book;"), "1|Ann\n");

    // A silent failure raises nothing at all.
    FailNext("update");
    CObjPtr<CGUIUser> ann = mgr->GetPhoneBook()->Lookup(PhoneBookKey(1));
    ASSERT_TRUE(ann);
    mgr->PhoneBookUpdate(List({ann->Clone()}).Get(), true, false);
    EXPECT_EQ(rec.states.size(), 4u);
    ASSERT_TRUE(WaitIdle());
    Drain();
    EXPECT_EQ(rec.states.size(), 4u);
    EXPECT_TRUE(rec.updates.empty());

    // A failed delete with delete-locally removes the contact from the database, without a retry offer.
    FailNext("delete");
    mgr->PhoneBookDelete(List({ann}).Get(), true);
    ASSERT_TRUE(Run([&] { return rec.deletes.size() == 1; }));
    EXPECT_EQ(rec.StateValues(), (std::vector<int32_t>{0, 1, 0, 2, 0, 2}));
    EXPECT_EQ(Sql("SELECT count(*) FROM Phone_Book;SELECT count(*) FROM Phone_Book_Details;"), "0\n0\n");
    EXPECT_EQ(Received().size(), 4u);
}

TEST_P(PhoneBookSync, InsertsStayWithinTheLimit)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Open("INSERT INTO Phone_Book VALUES (11,'g11','A',2),(12,'g12','B',2),(13,'g13','C',2);");
    ASSERT_EQ(mgr->GetPhoneBook()->GetCount(), 3u);
    velmo_test::ScriptedDialogHost dialogs;
    auto five = [] {
        return List({Contact(true, u"P1", {{u"1", 0}}), Contact(true, u"P2", {{u"2", 0}}),
                     Contact(true, u"P3", {{u"3", 0}}), Contact(true, u"P4", {{u"4", 0}}),
                     Contact(true, u"P5", {{u"5", 0}})});
    };
    mgr->SetPhoneBookLimit(5);
    // Interactive: the box names the limit and nothing is sent.
    mgr->PhoneBookInsert(five().Get(), false, false, false);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, kMsgBoxOk);
    EXPECT_TRUE(dialogs.boxes[0].tall);
    EXPECT_EQ(dialogs.boxes[0].parent, nullptr);
    EXPECT_EQ(N(dialogs.boxes[0].caption), "Phone book contacts");
    EXPECT_EQ(N(dialogs.boxes[0].text), "You cannot add new phone book contacts, since you will have over 5 contacts "
                                         "in your phone book. Please delete some phone book contacts before adding "
                                         "new ones.");
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    EXPECT_TRUE(rec.states.empty());
    // Silent: the first two of the list go.
    mgr->PhoneBookInsert(five().Get(), true, false, false);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; }));
    EXPECT_EQ(rec.inserts[0]->GetCount(), 2u);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Count(Received()[0], "<contact "), 2u);
    EXPECT_NE(Received()[0].find("name='P2'"), std::string::npos);
    // No room at all: nothing is sent, silent or not; only the interactive call shows the box.
    mgr->PhoneBookInsert(five().Get(), true, false, false);
    mgr->PhoneBookInsert(five().Get(), false, false, false);
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    // An empty list: no event, no request.
    mgr->PhoneBookInsert(List({}).Get(), false, false, false);
    EXPECT_EQ(rec.StateValues(), std::vector<int32_t>{2});
    EXPECT_EQ(Received().size(), 1u);
}

TEST_P(PhoneBookSync, ValidationDropsDuplicatesAndTurnsKnownNamesIntoUpdates)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    // The service already holds Bob (id 1) and Carl (id 2), as does the database.
    Open();
    mgr->PhoneBookInsert(List({Contact(true, u"Bob", {{u"100", 0}}), Contact(true, u"Carl", {{u"200", 0}})}).Get(),
                         true, false, false);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; }));
    const std::string bobGuid = Sql("SELECT phone_book_guid FROM Phone_Book WHERE contact_name = 'Bob';");

    // Two contacts of one name (blanks at the ends ignored) and one the phone book already has.
    CObjPtr<CGUIUser> bobAgain = Contact(true, u"Bob", {{u"101", 1}});
    mgr->PhoneBookInsert(List({Contact(true, u" Ann ", {{u"1", 0}}), Contact(true, u"Ann", {{u"2", 0}}), bobAgain}).Get(),
                         true, true, true);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 2 && rec.updates.size() == 1; }));
    ASSERT_TRUE(WaitIdle());
    // The insert and the update travel side by side: either may reach the service first.
    std::vector<std::string> sent = Received();
    ASSERT_EQ(sent.size(), 3u);
    const bool insertFirst = sent[1].find("<contact guid='{") != std::string::npos &&
                             sent[1].find("' id='") == std::string::npos;
    const std::string& insert = sent[insertFirst ? 1 : 2];
    const std::string& update = sent[insertFirst ? 2 : 1];
    EXPECT_EQ(Count(insert, "<contact "), 1u) << insert;
    EXPECT_NE(insert.find("name='Ann' type='2'><item data='1' "), std::string::npos) << insert;
    EXPECT_NE(update.find("<contact guid='" + bobGuid.substr(0, bobGuid.size() - 1) + "' id='1' name='Bob'"),
              std::string::npos)
        << update;
    EXPECT_EQ(bobAgain->GetUserName(), PhoneBookKey(1));
    EXPECT_EQ(bobAgain->m_nPhoneBookId, 1);
    EXPECT_EQ(Sql("SELECT phone_book_data FROM Phone_Book_Details WHERE phone_book_id = 1;"), "101\n");

    // Renaming Bob to the name of Carl is dropped without a request; without validation it would go.
    CObjPtr<CGUIUser> renamed = mgr->GetPhoneBook()->Lookup(PhoneBookKey(1))->Clone();
    renamed->SetDisplayName(u"Carl");
    mgr->PhoneBookUpdate(List({renamed}).Get(), true, true);
    Drain();
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    EXPECT_EQ(Received().size(), 3u);
}

TEST_P(PhoneBookSync, ReplyAfterTheManagerWentIsDropped)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Open();
    mgr->PhoneBookInsert(List({Contact(true, u"Ann", {{u"1", 0}})}).Get(), true, false, false);
    ASSERT_EQ(mgr->GetPendingRequestCount(), 1u);
    mgr->Detach(&rec);
    mgr->CloseDB();
    CExtendedRosterMgr::ReleaseInstance();
    mgr = CExtendedRosterMgr::GetInstance();
    // The service answers the first request (if it got there) before it reads the second; once the
    // second's reply is handled, the first one's has come back and was dropped.
    mgr->Attach(&rec);
    mgr->PhoneBookInsert(List({Contact(true, u"Bob", {{u"2", 0}})}).Get(), true, false, false);
    ASSERT_TRUE(WaitIdle());
    WorkerBarrier();
    // The first request may have been dropped before it left; either way its reply reached nobody.
    EXPECT_GE(Received().size(), 1u);
    EXPECT_TRUE(rec.inserts.empty());
    EXPECT_TRUE(rec.states.empty());
}

// The older store's phone book, written by the program's own save: a service contact the phone book
// has (a Home number, the default), a name without a service id, and a name without numbers.
void WriteOldPhoneBook()
{
    hist::CPhoneBook* old = hist::CPhoneBook::GetInstance();
    old->Clear();
    auto add = [&](const std::u16string& name, std::optional<std::u16string> serviceId, int index, const char* number) {
        hist::DynObjPtr<hist::CPhoneBookEntry> e(new hist::CPhoneBookEntry);
        e->m_sName = name;
        e->m_sServiceId = std::move(serviceId);
        if (number)
            e->m_Numbers[index] = number;
        e->m_nDefault = index;
        old->AddEntry(e.Get());
    };
    add(u"Pal", u"pal", hist::CPhoneBookEntry::kHome, "555");
    add(u"Zed", std::nullopt, hist::CPhoneBookEntry::kMobile, "777");
    add(u"Nobody", std::nullopt, hist::CPhoneBookEntry::kMobile, nullptr);
    old->Save();
}

TEST_P(PhoneBookSync, ImportMovesTheOldFileAsideOnlyAfterBothRequestsSucceed)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    // An empty old file goes aside at once on the first load, but only where the copy can be made.
    const std::string path = N(hist::GetHistoryFilePath(hist::kHistPhoneBook));
    hist::CPhoneBook::GetInstance()->Save();
    ASSERT_TRUE(fs::exists(path));
    fs::create_directory(path + "_old");
    Open();
    EXPECT_TRUE(fs::exists(path)) << "without its copy the old phone book stays";
    fs::remove(path + "_old");
    mgr->PhoneBookGet(true);
    ASSERT_TRUE(Run([&] { return rec.gets.size() == 2; }));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(path + "_old"));
    fs::remove(path + "_old");

    mgr->PhoneBookInsert(List({Contact(false, u"pal@velmo.com", {{u"333", 1}})}).Get(), true, false, false);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; }));
    WriteOldPhoneBook();
    ASSERT_TRUE(fs::exists(path));
    // A later load does not start the import again...
    Load();
    Drain();
    EXPECT_EQ(Received().size(), 2u);
    // ...unless a fetch from the service asked for it.
    mgr->PhoneBookGet(true);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 2 && rec.updates.size() == 1; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(path + "_old"));
    EXPECT_EQ(Sql("SELECT p.phone_book_id, contact_name, contact_type_id, phone_book_data, phone_book_data_type_id, "
                  "is_default FROM Phone_Book p JOIN Phone_Book_Details d USING (phone_book_guid) ORDER BY 1;"),
              "1|pal@velmo.com|1|555|1|1\n2|Zed|2|777|0|1\n");
    // The update carried the stored id and guid of the phone book's contact.
    const std::string palGuid = Sql("SELECT phone_book_guid FROM Phone_Book WHERE phone_book_id = 1;");
    bool updateSeen = false;
    for (const std::string& line : Received())
        updateSeen |= line.find("<contact guid='" + palGuid.substr(0, palGuid.size() - 1) + "' id='1' name='pal@velmo.com'") !=
                      std::string::npos;
    EXPECT_TRUE(updateSeen);

    // The book stays loaded, but another user who signs in later gets only a book of their own.
    GetSignedInUser()->SetJid(u"other@velmo.com");
    const size_t sent = Received().size();
    const size_t gets = rec.gets.size();
    mgr->PhoneBookGet(true);
    ASSERT_TRUE(Run([&] { return rec.gets.size() > gets; }));
    Drain();
    EXPECT_EQ(Received().size(), sent + 1);
    EXPECT_EQ(mgr->GetPendingRequestCount(), 0u);
    GetSignedInUser()->SetJid(u"me@velmo.com");
}

TEST_P(PhoneBookSync, FailedImportRequestLeavesTheOldFile)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    Open();
    mgr->PhoneBookInsert(List({Contact(false, u"pal@velmo.com", {{u"333", 1}})}).Get(), true, false, false);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; }));
    WriteOldPhoneBook();
    const std::string path = N(hist::GetHistoryFilePath(hist::kHistPhoneBook));
    FailNext("update");
    mgr->PhoneBookGet(true);
    ASSERT_TRUE(Run([&] { return rec.inserts.size() == 2 && Received().size() == 4; }));
    ASSERT_TRUE(WaitIdle());
    Drain();
    // The insert was accepted, the update failed: the file stays for the next run, silently.
    EXPECT_TRUE(rec.updates.empty());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "_old"));
    EXPECT_EQ(rec.StateValues(), (std::vector<int32_t>{2, 2}));
}

INSTANTIATE_TEST_SUITE_P(Loops, PhoneBookSync, ::testing::Values(win::ui::GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace

} // namespace phone_book_sync_tests
