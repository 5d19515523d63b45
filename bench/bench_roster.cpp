// The phone-book search by number on a phone book at the service's limit (3000 contacts with three
// numbers each), against the same query run straight through SQLite's C interface.
#include "Figures.h"

#include "model/ExtendedRosterMgr.h"
#include "netutils/NetUtils.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace velmo_bench;

constexpr int kContacts = 3000;

struct Roster {
    CExtendedRosterMgr* mgr = nullptr;
    std::string path;
};

// The complete list of the phone-book service for kContacts contacts, loaded as the program loads it.
Roster& Loaded()
{
    static Roster r = [] {
        SysUtilsInitialize();
        InitContactModel();
        char folder[] = "/tmp/velmo-bench-roster-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        const std::string dir = folder;
        ::setenv("HOME", dir.c_str(), 1);
        // The folder goes at exit; its name is kept where no static destructor reaches it.
        static const std::string* s_dir = new std::string(dir);
        std::atexit([] { std::filesystem::remove_all(*s_dir); });
        Roster out;
        out.path = dir + "/ExtendedRoster.db";
        out.mgr = new CExtendedRosterMgr;
        out.mgr->AddRefObj();
        out.mgr->_DBInit(win::Utf8ToUtf16(out.path));
        std::string xml = "<r><phone_version>1</phone_version>";
        for (int i = 0; i < kContacts; ++i) {
            const std::string n = std::to_string(i);
            xml += "<c><type>2</type><name>Contact " + n + "</name><id>" + n + "</id><guid>guid-" + n + "</guid>";
            for (int k = 0; k < 3; ++k)
                xml += "<n><type>" + std::to_string(k) + "</type><data>+1555" + std::to_string(k) + n +
                       "</data><default>" + (k ? "0" : "1") + "</default></n>";
            xml += "</c>";
        }
        xml += "</r>";
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(xml.data()), static_cast<DWORD>(xml.size())));
        ComPtr<NETUtils::IXmlNamedNode> node;
        reader->ReadElement(&node);
        ComQIPtr<NETUtils::IXmlElement> root = node.Get();
        out.mgr->_DBPhoneBookUpdateDB(root.Get());
        return out;
    }();
    return r;
}

void BM_PhoneBookSearch(benchmark::State& state)
{
    Roster& r = Loaded();
    int i = 0;
    for (auto _ : state) {
        CObjPtr<CGUIUsers> found(new CGUIUsers);
        const std::u16string number = win::Utf8ToUtf16("+15551" + std::to_string(i++ % kContacts));
        r.mgr->_DBPhoneBookGetUsersByPhoneNumber(number, found.Get());
        if (found->GetCount() != 1)
            state.SkipWithError("the number was not found");
    }
}
BENCHMARK(BM_PhoneBookSearch);

void BM_SqliteSearch(benchmark::State& state)
{
    Roster& r = Loaded();
    sqlite3* db = nullptr;
    sqlite3_open_v2(r.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int i = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT phone_book_id, phone_book_guid, contact_name, contact_type_id FROM Phone_Book "
                           "WHERE phone_book_guid IN (SELECT phone_book_guid FROM Phone_Book_Details WHERE "
                           "phone_book_data LIKE ? ESCAPE '\\')",
                           -1, &stmt, nullptr);
        const std::string number = "+15551" + std::to_string(i++ % kContacts);
        sqlite3_bind_text(stmt, 1, number.c_str(), -1, SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
            ++rows;
        }
        sqlite3_finalize(stmt);
        if (rows != 1)
            state.SkipWithError("the number was not found");
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteSearch);

const Figures kFigures{
    {"Phone-book search by number, 3000 contacts / SQLite C", "BM_PhoneBookSearch", "BM_SqliteSearch", Goal::TimeAtMost,
     1.5},
};

} // namespace

BENCHMARK_MAIN();
