// The call-me link's enabling against the service's stand-in: the request goes once however often it
// is asked and its success is announced while no call is shown; during a call the call view is told
// instead.
#include "app/MainDlgHost.h"
#include "app/ModuleWindows.h"
#include "app/VCallHostsRegistrar.h"
#include "app/VelmoDlg.h"
#include "app/tests/RecordingModuleWindows.h"
#include "model/GUIUsers.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/ServerProcess.h"
#include "testing/HttpPeers.h"
#include "vcall/tests/VCallTestSupport.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace velmo_dlg_call_me_test {

namespace {

// The call view as the call manager's render side: it counts the call-me skypeCalls.
struct RecordingRender : vcall_tests::RecordingRender {
    void StartSkypeCall() override { ++skypeCalls; }
    int skypeCalls = 0;
};

// A call window that is up, with its side bar open or closed; it keeps the link it is handed.
struct ShownCallWindow : apptest::UpCallWindow<> {
    bool IsSideBarOpen() override { return sideBar; }
    void SetCallMeLink(const std::u16string& l, int enabled) override { links.push_back(l + u" " + (enabled ? u"1" : u"0")); }
    bool sideBar = false;
    std::vector<std::u16string> links;
};

class CallMe : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        GetSignedInUser()->SetJid(u"ann@velmo.test");
        saved = CurrentModuleFactories();
        CurrentModuleFactories().makeCallNotification = [this] {
            auto n = std::make_unique<apptest::RecordingNotification>();
            notes.push_back(n.get());
            return n;
        };
    }
    void TearDown() override
    {
        if (host)
            SetVCallHosts(dlg->CallHosts().Hosts());
        host.reset();
        CurrentModuleFactories() = saved;
        GetSignedInUser()->SetJid(u"");
        WebEngineTest::TearDown();
    }
    void Start()
    {
        const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod("CallMe::CInput_SetCallMeParams");
        const std::string json = "[{\"path\":\"/" + std::string(row.servicePath) + "/" + row.service +
                                 ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method + "\"]}]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, record));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
        host = std::make_unique<CMainDlgHost>(nullptr, nullptr);
        ASSERT_TRUE(host->Create());
        dlg = host->MainDlg();
        dlg->m_bSignedIn = TRUE;
        // The call view is this test's.
        VCallHosts hosts = dlg->CallHosts().Hosts();
        hosts.render = &render;
        SetVCallHosts(hosts);
        ASSERT_EQ(&dlg->CallMgr().GetRenderMgr(), static_cast<IVCallRender*>(&render));
        dlg->LoginPane()->m_strCallMePassword = u"code-7";
        dlg->LoginPane()->m_strCallMeLink = u"https://velmo.test/callme/ann";
    }
    std::vector<std::string> Calls() const
    {
        return testsupport::ReadTextLines(record);
    }
    // The open call-me notifications: "Link enabled" for one that says the link was enabled, else
    // its text.
    std::vector<std::u16string> Shown()
    {
        dlg->Modules().Prune();
        std::vector<std::u16string> texts;
        for (const apptest::RecordingNotification* n : notes)
            if (n->kind == CVelmoDlg::kCallMeNotificationKind)
                texts.push_back(n->link ? u"Link enabled" : n->text);
        return texts;
    }
    void Enable() { dlg->SendMessage(CVelmoDlg::WM_ENABLE_CALL_ME_LINK, 0, 0); }

    RecordingRender render;
    ModuleFactories saved;
    std::vector<apptest::RecordingNotification*> notes;
    testsupport::TempFolder service{"velmo-callme"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    std::string record = service.Path() + "/calls.jsonl";
    std::unique_ptr<CMainDlgHost> host;
    CVelmoDlg* dlg = nullptr;
};

// With the link disabled one request goes with the code and its reply announces the link; asked again
// once enabled, nothing is sent and a fresh request is announced at once. Two quick requests send one
// request: the second finds the link marked enabled and announces it at once.
TEST_P(CallMe, OneRequestEnablesTheLinkAndItsReplyAnnouncesIt)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    dlg->LoginPane()->m_strCallMeEnable = u"0";
    Enable();
    EXPECT_EQ(dlg->LoginPane()->m_strCallMeEnable, u"1") << "marked before the reply";
    EXPECT_TRUE(Shown().empty()) << "nothing before the reply";
    ASSERT_TRUE(Run([&] { return !Shown().empty(); })) << testsupport::ReadTextFile(service.Path() + "/stand_in.log");
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"Link enabled"}));
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    for (const char* part : {"callme", "pwd='code-7'", "enable='1'"})
        EXPECT_NE(calls[0].find(part), std::string::npos) << part << " in " << calls[0];
    EXPECT_EQ(render.skypeCalls, 0);

    dlg->Modules().notifications.clear();
    notes.clear();
    Enable();
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u""}));
    EXPECT_EQ(Calls().size(), 1u);

    dlg->Modules().notifications.clear();
    notes.clear();
    dlg->LoginPane()->m_strCallMeEnable = u"0";
    Enable();
    Enable();
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u""})) << "the second request";
    ASSERT_TRUE(Run([&] { return Calls().size() == 2; }));
    // The reply finds the link's notification open and opens no second one.
    calls = Calls();
    EXPECT_NE(calls[1].find("enable='1'"), std::string::npos) << calls[1];
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u""}));
}

// During a call with the side bar closed the call view is told and nothing is announced, whether the
// link was enabled already or only now (the reply hands the call window the link); with the side bar
// open it is as without a call.
TEST_P(CallMe, DuringACallTheCallViewIsToldUnlessTheSideBarIsOpen)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    ASSERT_NO_FATAL_FAILURE(Start());
    auto window = std::make_unique<ShownCallWindow>();
    ShownCallWindow* call = window.get();
    dlg->Modules().callWindow = std::move(window);

    dlg->LoginPane()->m_strCallMeEnable = u"1";
    Enable();
    EXPECT_EQ(render.skypeCalls, 1);
    EXPECT_TRUE(Shown().empty());

    dlg->LoginPane()->m_strCallMeEnable = u"0";
    Enable();
    EXPECT_EQ(render.skypeCalls, 2);
    ASSERT_TRUE(Run([&] { return !call->links.empty(); }));
    EXPECT_EQ(call->links, (std::vector<std::u16string>{u"https://velmo.test/callme/ann 1"}));
    EXPECT_TRUE(Shown().empty());

    call->sideBar = true;
    Enable();
    EXPECT_EQ(render.skypeCalls, 2);
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u""}));
}

INSTANTIATE_TEST_SUITE_P(Loops, CallMe, ::testing::Values(win::ui::GuiLoopKind::Qt), services_tests::LoopName);

} // namespace

} // namespace velmo_dlg_call_me_test
