// The main window's removal of phone-book contacts against the phone-book service's stand-in (nginx's
// TLS in front) and the real extended-roster database: the fixture with its answered boxes, the
// store's results and the requests the stand-in received.
#pragma once

#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "model/ExtendedRosterMgr.h"
#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "model/PhoneBook.h"
#include "services/Dialogs.h"
#include "services/GuiTaskQueue.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ServerProcess.h"
#include "testing/HttpPeers.h"
#include "testing/SqliteShell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace phone_book_removal_test {

class Recorder : public CExtendedRosterObserver {
public:
    void OnDBPhoneBookGet(CGUIUsers* u) override { gets.emplace_back(u); }
    void OnDBPhoneBookInsert(CGUIUsers* u) override { inserts.emplace_back(u); }
    void OnDBPhoneBookDelete(CGUIUsers* u) override { deletes.emplace_back(u); }
    std::vector<CObjPtr<CGUIUsers>> gets, inserts, deletes;
};

struct AnsweredBoxes : IDialogHost {
    void ShowProxyAuth() override {}
    int RunProxyAuth(CProxyAuthDlg&) override { return IDCANCEL; }
    bool PumpUntil(const std::function<bool()>&) override { return true; }
    int RunMessageBox(CMessageBoxDlg& box) override
    {
        texts.push_back(box.GetText());
        return answer;
    }
    std::vector<std::u16string> texts;
    int answer = IDNO;
};

inline CObjPtr<CGUIUser> Entry(const std::u16string& name, const std::u16string& number)
{
    CObjPtr<CGUIUser> c = CGUIUser::Create(false, true, name, -1, u"");
    CObjPtr<CGUIUser::CUserExtraData> n(new CGUIUser::CUserExtraData);
    n->m_sNumber = number;
    n->m_nType = 0;
    n->m_bIsDefault = 1;
    c->m_ExtraData.Add(n);
    return c;
}

class PhoneBookRemoval : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        mgr = CExtendedRosterMgr::GetInstance();
        mgr->Attach(&rec);
        SetDialogHost(&boxes);
    }
    void TearDown() override
    {
        host.reset();
        SetDialogHost(nullptr);
        // The store's last results reach the GUI while the store is still there.
        if (mgr->HasWorker())
            Drain();
        mgr->Detach(&rec);
        mgr->CloseDB();
        CExtendedRosterMgr::ReleaseInstance();
        hist::CPhoneBook::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void StartService()
    {
        std::vector<SOAPUtils::SoapMethodDesc> rows;
        for (const SOAPUtils::SoapMethodDesc& row : SOAPUtils::SoapMethodCatalogue())
            if (std::string(row.className).rfind("PhoneBook::", 0) == 0)
                rows.push_back(row);
        ASSERT_EQ(rows.size(), 4u);
        std::string json = soap_tests::CatalogueJson(rows, {});
        json.replace(json.rfind('}'), 1,
                     ",\"phonebook\":{\"WM006\":\"get\",\"WM007\":\"insert\",\"WM008\":\"update\",\"WM009\":\"delete\"}}");
        if (!moreRows.empty()) {
            // The other services' entries follow the phone book's in the catalogue's list.
            const std::string more = soap_tests::CatalogueJson(moreRows, {});
            json = json.substr(0, json.rfind(']')) + "," + more.substr(more.find('[') + 1);
        }
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    std::vector<std::string> Received()
    {
        return testsupport::ReadTextLines(service.Path() + "/phonebook.log");
    }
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
        testsupport::SqliteShellResult r = testsupport::RunSqliteShell(path, script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    // The stand-in and the database running, two entries (ann and cid) stored through the service,
    // and the main window made; `entries` are the phone book's own entries keyed by user name, with
    // the ids the service gave.
    void StoreTwoEntries(CObjPtr<CGUIUsers>& entries)
    {
        ASSERT_NO_FATAL_FAILURE(StartService());
        mgr->OpenDB(win::Utf8ToUtf16(path));
        ASSERT_NO_FATAL_FAILURE(Drain());
        ASSERT_TRUE(mgr->IsDBReady());
        mgr->DBPhoneBookGet();
        ASSERT_TRUE(Run([&] { return !rec.gets.empty(); }));
        ann = Entry(u"Ann Phone", u"111");
        cid = Entry(u"Cid Phone", u"222");
        CObjPtr<CGUIUsers> added(new CGUIUsers);
        // The phone book keys what it sends by guid.
        added->SetAt(ann->GetPhoneBookGuid(), ann);
        added->SetAt(cid->GetPhoneBookGuid(), cid);
        mgr->PhoneBookInsert(added.Get(), false, false, false);
        ASSERT_TRUE(Run([&] { return rec.inserts.size() == 1; })) << Received().size();
        ASSERT_FALSE(ann->GetPhoneBookGuid().empty());
        ASSERT_EQ(Sql("SELECT count(*) FROM Phone_Book;"), "2\n");

        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        ASSERT_NO_FATAL_FAILURE(ReadEntries(entries));
        ASSERT_EQ(entries->GetCount(), 2u);
    }
    // The phone book read again from the database: its own entries, keyed by user name.
    void ReadEntries(CObjPtr<CGUIUsers>& entries)
    {
        const size_t gets = rec.gets.size();
        mgr->DBPhoneBookGet();
        ASSERT_TRUE(Run([&] { return rec.gets.size() > gets; }));
        entries = CObjPtr<CGUIUsers>(new CGUIUsers);
        for (const auto& [key, entry] : mgr->GetPhoneBook()->Entries())
            entries->SetAt(entry->GetUserName(), entry);
    }
    // How many contact records a request the stand-in received carries.
    static size_t ContactsIn(const std::string& request)
    {
        size_t contacts = 0;
        for (size_t at = request.find("<contact "); at != std::string::npos; at = request.find("<contact ", at + 1))
            ++contacts;
        return contacts;
    }

    // Other methods the stand-in serves beside the phone book's, and the file it records every call
    // in (none when empty).
    std::vector<SOAPUtils::SoapMethodDesc> moreRows;
    std::string record;
    CExtendedRosterMgr* mgr = nullptr;
    Recorder rec;
    AnsweredBoxes boxes;
    testsupport::TempFolder service{"velmo-pbrm"};
    std::string path = service.Path() + "/ExtendedRoster.db";
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::unique_ptr<CMainDlgHost> host;
    CObjPtr<CGUIUser> ann, cid;
};

} // namespace phone_book_removal_test
