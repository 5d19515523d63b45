// The recorded calls window against the SOAP stand-in behind nginx's TLS, in a network namespace of
// its own: the service's list of published recordings (failing once, then retried from the link),
// deleting published recordings (the remaining list, or a fault), a list or a delete answered after
// its window went, and a command client's published list or upload that waits for the list.
#include "history/VCLRMngmtDlg.h"

#include "model/AppHelpers.h"
#include "model/VCLRMgr.h"
#include "platform/win/Text.h"
#include "services/CmdClientReplies.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace {

using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;
using testsupport::ReadTextFile;

using velmo_test::N;

std::string File(const char* id, const char* name)
{
    return std::string("<file><id>") + id + "</id><name>" + name +
           "</name><date>1364900000</date><duration>61</duration><size>1000</size><url>u/" + id +
           "</url><userlist>bob@velmo.com</userlist></file>";
}

class RecordedCallsPeers : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        ASSERT_TRUE(WriteFolderSetting(kFolderSettingRecorded, win::Utf8ToUtf16(recordings.Path())));
        store = hist::GetVCLRMgr();
        store->AddHolder();
        store->m_bNeedsServerRefresh = false;
    }
    void TearDown() override
    {
        if (window)
            window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        store->RemoveAll();
        store->DropHolder();
        CVCLRMgr::ReleaseHistoryMgr();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // The stand-in's Messages service: the published list and the delete answer with what the test
    // writes into "published.xml" and "remaining.xml".
    bool StartService()
    {
        std::string json = soap_tests::CatalogueJson(
            std::vector<SOAPUtils::SoapMethodDesc>{SOAPUtils::FindSoapMethod("Messages::CInput_GetPublishedFiles"),
                                                   SOAPUtils::FindSoapMethod("Messages::CInput_RemovePublishedFiles")},
            {});
        json.replace(json.rfind('}'), 1, ",\"canned\":{\"WM011\":\"published.xml\",\"WM012\":\"remaining.xml\"}}");
        if (!soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record))
            return false;
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        return true;
    }
    void Open(int view)
    {
        window = new CVCLRMngmtDlg;
        ASSERT_TRUE(window->CreateModeless());
        window->show();
        window->ShowView(view);
        QCoreApplication::processEvents();
    }
    std::vector<std::pair<std::string, std::string>> Calls() const { return soap_tests::RecordedCalls(record); }
    std::string Log() const { return ReadTextFile(service.Path() + "/stand_in.log"); }
    std::string LabelText() { return N(window->GetNoItemsLabel().GetWindowText()); }

    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder recordings{"velmo-vclr-rec"};
    testsupport::TempFolder service{"velmo-vclr-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    CVCLRMgr* store = nullptr;
    QPointer<CVCLRMngmtDlg> window;
};

} // namespace

TEST_P(RecordedCallsPeers, AFailedListOffersRetryAndTheRetriedListFillsUploadedFiles)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-1", "Both here and there") +
                                           File("srv-2", "Only on the server") + "</files></iq>");
    // One recording is on disk as well: the list keeps its local copy apart from the published one.
    CVCLRMgrEntry* local = store->AddEntry();
    local->m_sName = u"20130402_1";
    local->m_sFileId = u"srv-1";
    std::ofstream(recordings.Path() + "/20130402_1.flv") << "FLV";

    service.WriteFile("record.jsonl.fail", "");
    store->m_bNeedsServerRefresh = true;
    Open(3);
    EXPECT_TRUE(store->IsBusy()) << "readers of the list wait for it";
    ASSERT_TRUE(Run([&] { return window->GetServerListState() == CVCLRMngmtDlg::kServerFailed; }, 60000)) << Log();
    EXPECT_FALSE(store->IsBusy());
    EXPECT_NE(LabelText().find("Retrieving data from the server failed."), std::string::npos) << LabelText();
    EXPECT_TRUE(window->GetNoItemsLabel().m_bHotRectMode) << "the Retry link";

    std::remove((record + ".fail").c_str());
    window->SendMessage(WM_STATESTATIC_CLICK, 1, 0); // the link's click
    EXPECT_EQ(LabelText(), "Retrieving data from the server...");
    ASSERT_TRUE(Run([&] { return window->GetServerListState() == CVCLRMngmtDlg::kServerLoaded; }, 60000)) << Log();
    ASSERT_EQ(window->GetList().GetItemCount(), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i)
        names.push_back(N(window->GetList().GetShownName(window->GetList().GetEntry(i))));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Both here and there", "Only on the server"}));
    // The recording on disk is the published one as well, and stays in Local files.
    EXPECT_EQ(local->m_nStatus, CVCLRMgrEntry::kStatusOnServer);
    EXPECT_EQ(N(local->m_sName), "20130402_1");
    EXPECT_TRUE(CVCLRListCtrl::IsInView(local, CVCLRListCtrl::kViewLocal));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "WM011");
    EXPECT_EQ(calls[1].first, "WM011");
}

TEST_P(RecordedCallsPeers, DeletingPublishedRecordingsShowsTheRemainingListOrTheFailure)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-1", "First") + File("srv-2", "Second") + "</files></iq>");
    service.WriteFile("remaining.xml", "<iq r='0'><files>" + File("srv-2", "Second") + "</files></iq>");
    store->m_bNeedsServerRefresh = true;
    Open(3);
    ASSERT_TRUE(Run([&] { return window->GetList().GetItemCount() == 2; }, 60000)) << Log();
    CVCLRMgrEntry* first = store->FindByFileId(u"srv-1", nullptr);
    ASSERT_NE(first, nullptr);
    const auto row = [&](CVCLRMgrEntry* e) {
        for (int i = 0; i < window->GetList().GetItemCount(); ++i)
            if (window->GetList().GetEntry(i) == e)
                return i;
        return -1;
    };
    window->GetList().SetItemState(row(first), win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QCoreApplication::processEvents();
    dialogs.boxAnswer = IDYES;
    window->OnBtnRemove();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(N(dialogs.boxes[0].text), "Are you sure you want to delete the selected item from the server?");
    ASSERT_TRUE(Run([&] { return window->GetList().GetItemCount() == 1; }, 60000)) << Log();
    EXPECT_EQ(N(window->GetList().GetShownName(window->GetList().GetEntry(0))), "Second");
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, "WM012");
    EXPECT_NE(calls[1].second.find("<delete><file id='srv-1'"), std::string::npos) << calls[1].second;

    // The service fails the next delete: the message, and the recording stays listed.
    service.WriteFile("record.jsonl.fail", "");
    window->GetList().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QCoreApplication::processEvents();
    dialogs.boxes.clear();
    window->OnBtnRemove();
    ASSERT_TRUE(Run([&] { return dialogs.boxes.size() == 2; }, 60000)) << Log();
    EXPECT_EQ(N(dialogs.boxes[1].text), "The files could not be deleted.");
    EXPECT_EQ(window->GetList().GetItemCount(), 1);
}

TEST_P(RecordedCallsPeers, AListThatComesAfterItsWindowWentReachesNobody)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-1", "Late") + "</files></iq>");
    service.WriteFile("hold-published.xml", "");
    store->m_bNeedsServerRefresh = true;
    Open(3);
    ASSERT_TRUE(Run([&] { return !Calls().empty(); }, 60000)) << Log();
    window->DestroyWindow();
    EXPECT_FALSE(store->IsBusy()) << "readers waiting for the list go on";
    EXPECT_TRUE(store->m_bNeedsServerRefresh) << "the next window asks again";

    std::remove((service.Path() + "/hold-published.xml").c_str());
    {
        // The service's log appears without a message to the client: a tick looks for it.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start(10);
        ASSERT_TRUE(Run([&] { return !ReadTextFile(service.Path() + "/canned.log").empty(); }, 60000)) << Log();
    }
    // The service answers one request after the other: once the next window has its own list, the
    // late one came before it, and nothing took it.
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-2", "Next") + "</files></iq>");
    Open(3);
    ASSERT_TRUE(Run([&] { return window->GetList().GetItemCount() == 1; }, 60000)) << Log();
    EXPECT_EQ(store->FindByFileId(u"srv-1", nullptr), nullptr);
    EXPECT_NE(store->FindByFileId(u"srv-2", nullptr), nullptr);
}

TEST_P(RecordedCallsPeers, ADeleteAnsweredAfterItsWindowWentReachesNobody)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-1", "First") + File("srv-2", "Second") + "</files></iq>");
    service.WriteFile("remaining.xml", "<iq r='0'><files>" + File("srv-2", "Second") + "</files></iq>");
    service.WriteFile("hold-remaining.xml", "");
    store->m_bNeedsServerRefresh = true;
    Open(3);
    ASSERT_TRUE(Run([&] { return window->GetList().GetItemCount() == 2; }, 60000)) << Log();
    window->GetList().SetItemState(0, win::ui::LVIS_SELECTED, win::ui::LVIS_SELECTED);
    QCoreApplication::processEvents();
    dialogs.boxAnswer = IDYES;
    window->OnBtnRemove();
    // The service's record and log come without a message to the test: a tick looks for them.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(10);
    ASSERT_TRUE(Run([&] { return Calls().size() == 2; }, 60000)) << Log();
    window->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window) << "the window and its removal sink are gone";

    std::remove((service.Path() + "/hold-remaining.xml").c_str());
    ASSERT_TRUE(Run([&] { return ReadTextFile(service.Path() + "/canned.log").find("remaining.xml") != std::string::npos; },
                    60000))
        << Log();
    // The service answers one request after the other: once the next window has its list, the late
    // answer came before it, and nothing took it.
    store->m_bNeedsServerRefresh = true;
    Open(3);
    ASSERT_TRUE(Run([&] { return window->GetServerListState() == CVCLRMngmtDlg::kServerLoaded; }, 60000)) << Log();
    EXPECT_EQ(window->GetList().GetItemCount(), 2);
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "no failure shown for it either";
}

TEST_P(RecordedCallsPeers, ACommandClientAskingForThePublishedListIsAnsweredOnceTheServiceListed)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-1", "Talk &amp; more") + "</files></iq>");
    store->m_bNeedsServerRefresh = true;
    velmo_test::RecordingCmdClient client;
    // As the main window opens it for the client: hidden, with the client and its action, to close
    // itself once it answered.
    window = new CVCLRMngmtDlg;
    window->SetClient(&client, CVCLRMngmtDlg::kPendingPublished);
    window->MarkOpenedForClient();
    ASSERT_TRUE(window->CreateModeless());
    window->ShowView(3);
    EXPECT_TRUE(client.replies.empty()) << "nothing before the service listed";
    ASSERT_TRUE(Run([&] { return !client.replies.empty(); }, 60000)) << Log();
    ASSERT_EQ(client.replies.size(), 1u);
    EXPECT_EQ(client.replies[0][0], "RECORDED");
    EXPECT_EQ(client.replies[0][1], "PUBLISHED");
    const std::string xml = client.replies[0][2];
    const testsupport::ToolRun lint = testsupport::RunTool({"xmllint", "--noout", "-"}, xml);
    EXPECT_EQ(lint.status, 0) << lint.err << xml;
    EXPECT_NE(xml.find("name=\"Talk &amp; more\""), std::string::npos) << xml;
    EXPECT_TRUE(client.errors.empty());
    QTimer tick; // the close is the window's own message: a tick looks for its end
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(10);
    ASSERT_TRUE(Run([&] { return !window || window->IsDestroyed(); }, 60000)) << "the window closes itself";
}

TEST_P(RecordedCallsPeers, ACommandClientsUploadWhileTheListIsStaleStartsOnceTheServiceListed)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_TRUE(StartService());
    service.WriteFile("published.xml", "<iq r='0'><files>" + File("srv-9", "Elsewhere") + "</files></iq>");
    service.WriteFile("hold-published.xml", ""); // the list waits until the test lets it go
    CVCLRMgrEntry* local = store->AddEntry();
    local->m_sName = u"20130402_2";
    local->m_sFileId = u"rec-2";
    std::ofstream(N(GetRecordedFilesFolder(true)) + "/20130402_2.flv") << "FLV";
    store->m_bNeedsServerRefresh = true;
    velmo_test::RecordingCmdClient client;
    // The service's record and the window's close come without a message to the test: a tick looks.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [] {});
    tick.start(10);
    // As the main window opens it for the client: hidden, then the client's recording.
    window = new CVCLRMngmtDlg;
    window->SetClient(&client, CVCLRMngmtDlg::kPendingUpload);
    window->MarkOpenedForClient();
    ASSERT_TRUE(window->CreateModeless());
    window->RequestApiUpload(u"rec-2", u"note");
    ASSERT_TRUE(Run([&] { return !Calls().empty(); }, 60000)) << Log();
    EXPECT_TRUE(host.recordingsShown.empty()) << "no upload before the list came";
    EXPECT_TRUE(client.replies.empty());
    EXPECT_FALSE(window->isVisible());

    std::remove((service.Path() + "/hold-published.xml").c_str());
    ASSERT_TRUE(Run([&] { return !client.replies.empty(); }, 60000)) << Log();
    EXPECT_EQ(client.replies, (std::vector<std::vector<std::string>>{{"RECORDED", "UPLOADING", "rec-2"}}));
    EXPECT_TRUE(client.errors.empty());
    EXPECT_TRUE(dialogs.boxes.empty());
    ASSERT_EQ(host.recordingsShown.size(), 1u);
    EXPECT_EQ(host.recordingsShown[0].module, CVCLRMngmtDlg::kUploadModule);
    EXPECT_EQ(host.recordingsShown[0].entry, local);
    EXPECT_EQ(N(host.recordingsShown[0].text), "note");
    EXPECT_EQ(N(host.recordingsShown[0].text2), "0");
    EXPECT_EQ(Calls().size(), 1u);
    ASSERT_TRUE(Run([&] { return !window || window->IsDestroyed(); }, 60000)) << "the window closes itself";
}

INSTANTIATE_TEST_SUITE_P(Qt, RecordedCallsPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);
