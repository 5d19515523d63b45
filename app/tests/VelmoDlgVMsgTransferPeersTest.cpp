// The main window's video-message transfers end to end against the SOAP stand-in (nginx's TLS in
// front, in a network namespace of the test's own): module 6 sends a message from the outbox, which
// the main window then keeps among the sent ones with its file; module 16 fetches a received message
// by its id, marks it watched and has it opened.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/win/Text.h"
#include "services/AppShell.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/RunTool.h"
#include "testing/ScriptedHosts.h"
#include "testing/TestText.h"

#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace velmo_dlg_v_msg_transfer_peers_test {

namespace {

namespace fs = std::filesystem;
using Entry = hist::CVODMgrEntry;
using testsupport::ReadTextFile;

using velmo_test::N;

class VMsgTransferPeers : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        env.Set("HOME", home.Path());
        env.Unset("XDG_DOCUMENTS_DIR");
        InitContactModel();
        GetSignedInUser()->SetJid(u"me@velmo.com");
        hist::GetVODMgr()->RemoveAll();
        saved = CurrentModuleFactories();
        // The video-message window a finished download asks for: noted, not made.
        CurrentModuleFactories().makeVideoMessage = [this](int mode, Entry* entry) {
            viewed.push_back({mode, entry});
            return std::unique_ptr<CVMsgWnd>();
        };
    }
    void TearDown() override
    {
        host.reset();
        CurrentModuleFactories() = saved;
        hist::GetVODMgr()->RemoveAll();
        GetSignedInUser()->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // A message in `state` from or to bob with a file of `size` bytes that tell it apart.
    Entry* Message(const char16_t* id, int state, size_t size)
    {
        hist::DynObjPtr<Entry> e = Entry::Create();
        e->m_sId = id;
        e->ChangeState(state);
        int created = 0;
        CObjPtr<CGUIUser> bob = GetOrCreateUser(u"bob@velmo.com", created, true);
        e->m_pUsers->SetAt(bob->GetUserName(), bob);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 31 + size) & 0xFF);
        std::ofstream(N(e->GetFilePath(state, true)), std::ios::binary) << bytes;
        e->m_nSize = size;
        hist::GetVODMgr()->AddEntry(e.Get(), true);
        return e.Get();
    }
    // The signed-in main window on the stand-in's endpoints.
    bool OpenMainWindow()
    {
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        if (!host->Create())
            return false;
        host->MainDlg()->m_bSignedIn = TRUE;
        return true;
    }
    // The methods the stand-in was called with, and the message file of each kept send.
    std::vector<std::pair<std::string, std::string>> Calls() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        std::istringstream in(ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            Poco::JSON::Parser parser;
            auto object = parser.parse(line).extract<Poco::JSON::Object::Ptr>();
            out.emplace_back(object->getValue<std::string>("method"),
                             object->has("p1_file") ? ReadTextFile(object->getValue<std::string>("p1_file")) : "");
        }
        return out;
    }

    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder home{"velmo-vmtp-home"};
    testsupport::TempFolder service{"velmo-vmtp-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    ModuleFactories saved;
    std::unique_ptr<CMainDlgHost> host;
    struct Viewed {
        int mode;
        Entry* entry;
    };
    std::vector<Viewed> viewed;
};

} // namespace

TEST_P(VMsgTransferPeers, TheMainWindowSendsAndFetchesMessagesThroughTheService)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    std::vector<SOAPUtils::SoapMethodDesc> rows{SOAPUtils::FindSoapMethod("Messages::CInput_Send"),
                                                SOAPUtils::FindSoapMethod("Messages::CInput_DownloadVodFile"),
                                                SOAPUtils::FindSoapMethod("Messages::CInput_SetWatched2")};
    std::string json = soap_tests::CatalogueJson(rows, {});
    json.replace(json.rfind('}'), 1, ",\"keep_p1\":[\"WM001\"],\"downloads\":[\"WM003\"]}");
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
    ASSERT_TRUE(OpenMainWindow());
    CVelmoDlg& main = *host->MainDlg();

    // Sending: the message goes up byte for byte and the main window moves it, with its file, from the
    // outbox to the sent ones. The window stays until it is closed, then closes without a question.
    Entry* out = Message(u"out-1.flv", Entry::kStateOutbox, 60000);
    const std::string sent = ReadTextFile(N(out->GetCurrentFilePath(false)));
    const fs::path outbox(N(out->GetCurrentFilePath(false)));
    EXPECT_EQ(main.ShowModule(MODULE_SEND_VIDEO_MESSAGE, out, 0), nullptr);
    ASSERT_EQ(main.Modules().videoMessageUploads.size(), 1u);
    ASSERT_TRUE(Run([&] { return out->GetState() == Entry::kStateSent; }, 60000))
        << ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_FALSE(out->IsInUse());
    EXPECT_FALSE(fs::exists(outbox));
    EXPECT_TRUE(ReadTextFile(N(out->GetCurrentFilePath(false))) == sent);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].first, "WM001");
    EXPECT_TRUE(Calls()[0].second == sent) << "the service has the message byte for byte";
    win::ui::Window* upload = main.Modules().videoMessageUploads[0].window;
    upload->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(upload->IsDestroyed());
    EXPECT_TRUE(dialogs.boxes.empty());
    main.Modules().Prune();
    EXPECT_TRUE(main.Modules().videoMessageUploads.empty());

    // Fetching by the message's id: the file arrives, the message is watched and downloaded, and the
    // main window is asked to open it; the window goes after the watched reply.
    Entry* in = Message(u"in-1.flv", Entry::kStateReceived, 3000);
    const std::string bytes = ReadTextFile(N(in->GetCurrentFilePath(false)));
    fs::remove(N(in->GetCurrentFilePath(false)));
    in->SetNew(true);
    fs::create_directories(service.Path() + "/downloads");
    service.WriteFile("downloads/in-1.flv", bytes);
    win::ui::Window* download = main.ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, nullptr, u"in-1.flv", nullptr, 0, u"", 0);
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(in->IsInUse());
    ASSERT_TRUE(Run([&] { return download->IsDestroyed(); }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(in->GetState(), Entry::kStateDownloaded);
    EXPECT_FALSE(in->IsNew());
    EXPECT_FALSE(in->IsInUse());
    EXPECT_TRUE(ReadTextFile(N(in->GetCurrentFilePath(false))) == bytes);
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].entry, in);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].first, "WM003");
    EXPECT_EQ(calls[2].first, "WM015");
    EXPECT_TRUE(dialogs.boxes.empty());
    main.DestroyWindow();
}

// On the local service as its profile tool describes it: a message one client sends is the message,
// byte for byte, that its recipient's download of the message's id gets.
TEST_P(VMsgTransferPeers, TheLocalServiceServesASentMessageToItsRecipient)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const testsupport::ToolRun catalogue = testsupport::RunTool(
        {std::string(VELMO_BINARY_DIR) + "/tools/local-service/velmo-local-profile", "catalogue", "localhost:5222",
         "127.0.0.1:37674"});
    ASSERT_EQ(catalogue.status, 0) << catalogue.err;
    ASSERT_TRUE(soap_tests::StartSoapStandIn(catalogue.out, service, standIn, pki, nginx));
    ASSERT_TRUE(OpenMainWindow());
    CVelmoDlg& main = *host->MainDlg();

    Entry* out = Message(u"vm-4711", Entry::kStateOutbox, 70001);
    const std::string sent = ReadTextFile(N(out->GetCurrentFilePath(false)));
    main.ShowModule(MODULE_SEND_VIDEO_MESSAGE, out, 0);
    ASSERT_TRUE(Run([&] { return out->GetState() == Entry::kStateSent; }, 60000))
        << ReadTextFile(service.Path() + "/stand_in.log");
    for (auto& upload : main.Modules().videoMessageUploads)
        upload.window->SendMessage(WM_CLOSE, 0, 0);
    main.Modules().Prune();

    // The recipient: the same message, announced to it and not downloaded yet.
    hist::GetVODMgr()->RemoveAll();
    Entry* in = Message(u"vm-4711", Entry::kStateReceived, 10);
    fs::remove(N(in->GetCurrentFilePath(false)));
    win::ui::Window* download = main.ShowModule(MODULE_DOWNLOAD_VIDEO_MESSAGE, nullptr, u"vm-4711", nullptr, 0, u"", 0);
    ASSERT_NE(download, nullptr);
    ASSERT_TRUE(Run([&] { return download->IsDestroyed(); }, 60000)) << ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(in->GetState(), Entry::kStateDownloaded);
    EXPECT_TRUE(ReadTextFile(N(in->GetCurrentFilePath(false))) == sent) << "the recipient has the message byte for byte";
    EXPECT_EQ(ReadTextFile(service.Path() + "/downloads.log"), "vm-4711\n");
    EXPECT_TRUE(dialogs.boxes.empty());
    main.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Qt, VMsgTransferPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace velmo_dlg_v_msg_transfer_peers_test
