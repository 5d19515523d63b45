// A video message fetched by its id from the SOAP stand-in (nginx's TLS in front, in a network
// namespace of the test's own): the request carries the account and the id, the reply's message is
// stored from its sender and downloaded, or viewed when its file is already on disk; a reply without a
// message shows nothing, and a failed request says the message cannot be viewed.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "platform/ui/Window.h"
#include "platform/win/Text.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ScriptedHosts.h"

#include <Poco/JSON/Parser.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmo_dlg_v_msg_by_id_peers_test {

namespace {

using Msg = hist::CVODMgrEntry;
using testsupport::ReadTextFile;

struct RecordingDownload : CModuleDownloadVideoMessage {
    explicit RecordingDownload(Msg* e) : entry(e) {}
    win::ui::Window* Window() override { return &window; }
    hist::CVODMgrEntry* Entry() const override { return entry; }
    bool Create() override { return true; }
    void StartDownload() override {}
    win::ui::Window window;
    hist::CVODMgrEntry* entry;
};

class VMsgByIdPeers : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        env.Set("HOME", home.Path());
        InitContactModel();
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->SetJid(u"me@velmo.com");
        me->m_sPassword = u"pw-secret";
        me->m_sAuthKey = u"key-secret";
        hist::GetVODMgr()->RemoveAll();
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeVideoMessage = [this](int, Msg* e) {
            viewed.push_back(e);
            return std::unique_ptr<CVMsgWnd>();
        };
        CurrentModuleFactories().makeDownloadVideoMessage = [this](Msg* e) {
            downloads.push_back(e);
            return std::make_unique<RecordingDownload>(e);
        };
    }
    void TearDown() override
    {
        CurrentModuleFactories() = saved;
        hist::GetVODMgr()->RemoveAll();
        CObjPtr<CGUIUser> me = GetSignedInUser();
        me->m_sPassword.clear();
        me->m_sAuthKey.clear();
        me->SetJid(u"");
        GetUserDirectory().RemoveAll();
        WebEngineTest::TearDown();
    }
    // The p1 texts the stand-in received, in order.
    std::vector<std::string> Bodies() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadTextFile(record));
        for (std::string line; std::getline(in, line);) {
            Poco::JSON::Parser parser;
            out.push_back(parser.parse(line).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("p1"));
        }
        return out;
    }

    velmo_test::ScriptedDialogHost dialogs;
    testsupport::TempFolder home{"velmo-vmid-home"};
    testsupport::TempFolder service{"velmo-vmid-service"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/record.jsonl";
    ModuleFactories saved;
    std::vector<Msg*> viewed, downloads;
};

} // namespace

TEST_P(VMsgByIdPeers, AMessageFetchedByItsIdIsDownloadedOrViewed)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("Messages::CInput_GetVMByMsgId");
    const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                             ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method +
                             "\"],\"canned\":{\"" + row.method + "\":\"vm.xml\"}}]";
    ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
    UseLoopbackEndpoints(pki.Path("ca.pem"));

    CMainDlgHost host(nullptr, nullptr);
    ASSERT_TRUE(host.Create());
    CVelmoDlg& main = *host.MainDlg();
    main.m_bSignedIn = TRUE;
    const auto ask = [&](const std::u16string& id, size_t calls) {
        main.CallGetVMByMsgIdService(id);
        return Run([&] { return Bodies().size() == calls; }, 30000);
    };

    // Not on disk: stored from its sender and downloaded.
    service.WriteFile("vm.xml", "<iq r='0'><msg id='VM-1' from='bob' jabberdomain='velmo.com' ti='77' subj='Hi'/></iq>");
    ASSERT_TRUE(ask(u"VM-1", 1)) << ReadTextFile(service.Path() + "/stand_in.log");
    ASSERT_TRUE(Run([&] { return downloads.size() == 1; }, 30000));
    EXPECT_EQ(Bodies()[0], "<iq from=\"me\" pwd=\"pw-secret\" authkey=\"key-secret\"><msg id=\"VM-1\"/></iq>");
    Msg* stored = hist::GetVODMgr()->Find(u"vm-1");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(downloads[0], stored);
    EXPECT_EQ(stored->GetState(), Msg::kStateDownloaded);
    EXPECT_TRUE(viewed.empty());

    // On disk: viewed, never downloaded.
    std::ofstream(win::Utf16ToUtf8(stored->GetCurrentFilePath(true)), std::ios::binary) << "flv";
    ASSERT_TRUE(ask(u"VM-1", 2));
    ASSERT_TRUE(Run([&] { return viewed.size() == 1; }, 30000));
    EXPECT_EQ(viewed[0], stored);
    EXPECT_EQ(downloads.size(), 1u);

    // No message in the reply: nothing at all. The failed request after it (the service answers with
    // a fault) shows its box once that reply has been handled.
    service.WriteFile("vm.xml", "<iq r='0'/>");
    ASSERT_TRUE(ask(u"VM-2", 3));
    std::filesystem::remove(service.Path() + "/vm.xml");
    ASSERT_TRUE(ask(u"VM-3", 4));
    ASSERT_TRUE(Run([&] { return !dialogs.boxes.empty(); }, 30000));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption + u": " + dialogs.boxes[0].text,
              u"Record & send video message: This video message cannot be viewed.");
    EXPECT_EQ(viewed.size(), 1u);
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_EQ(hist::GetVODMgr()->GetCount(), 1);
    main.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Qt, VMsgByIdPeers, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace velmo_dlg_v_msg_by_id_peers_test
