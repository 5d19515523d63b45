// Removing unwatched video messages reports each one watched to the service: the video messages
// window against the SOAP stand-in behind nginx's TLS, in a network namespace of its own.
#include "history/VODMngmntDlg.h"

#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <QCoreApplication>
#include <QPointer>

#include <fstream>
#include <sstream>

namespace {

using hist::CVODMgrEntry;
using testsupport::ReadTextFile;

class VODWatchedPeers : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        env.Set("HOME", home.Path());
        env.Unset("XDG_DOCUMENTS_DIR");
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        GetSignedInUser()->m_sPassword = u"secret";
        GetSignedInUser()->m_sAuthKey = u"key";
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
    }
    void TearDown() override
    {
        if (window)
            window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        hist::GetVODMgr()->RemoveAll();
        hist::CVODMgr::ReleaseHistoryMgr();
        GetSignedInUser()->m_sPassword.clear();
        GetSignedInUser()->m_sAuthKey.clear();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    void Message(const char16_t* id, int state)
    {
        hist::DynObjPtr<CVODMgrEntry> e = CVODMgrEntry::Create();
        e->m_sId = id;
        e->ChangeState(state);
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
        e->m_pUsers->SetAt(bob->GetUserName(), bob);
        std::ofstream(win::Utf16ToUtf8(e->GetFilePath(state, true))) << "flv";
        hist::GetVODMgr()->AddEntry(e.Get(), true);
    }
    // The (method, p1) of each call the stand-in took.
    std::vector<std::pair<std::string, std::string>> Calls() const { return soap_tests::RecordedCalls(record); }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder home{"velmo-vodw-home"};
    testsupport::TempFolder service{"velmo-vodw-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    QPointer<CVODMngmntDlg> window;
};

} // namespace

TEST_P(VODWatchedPeers, RemovingUnwatchedMessagesReportsEachOneWatched)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const std::string json = soap_tests::CatalogueJson(
        std::vector<SOAPUtils::SoapMethodDesc>{SOAPUtils::FindSoapMethod("Messages::CInput_SetWatched2")}, {});
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    Message(u"unwatched-1", CVODMgrEntry::kStateReceived);
    Message(u"watched", CVODMgrEntry::kStateDownloaded);
    Message(u"unwatched-2", CVODMgrEntry::kStateReceived);
    window = new CVODMngmntDlg;
    ASSERT_TRUE(window->CreateModeless());
    ASSERT_EQ(window->GetList().GetItemCount(), 3);
    window->GetList().SelectAll(true);
    QCoreApplication::processEvents();
    dialogs.boxAnswer = IDYES;
    window->OnBtnRemove();
    EXPECT_EQ(hist::GetVODMgr()->GetCount(), 0);

    ASSERT_TRUE(Run([&] { return Calls().size() >= 2; }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
    auto calls = Calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"WM015", "unwatched-1"}, {"WM015", "unwatched-2"}}));
}

INSTANTIATE_TEST_SUITE_P(Qt, VODWatchedPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);
