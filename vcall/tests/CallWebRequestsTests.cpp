// The call manager's web requests against the stand-in web service: canned replies of the room, rate and
// account-detection methods, and the service's errors, through the real SOAP client.
#include "vcall/tests/VCallTestSupport.h"

#include "model/GlobalParams.h"
#include "services/SoapMethods.h"
#include "services/tests/ServicesTestSupport.h"
#include "services/tests/SoapTestSupport.h"
#include "testing/HttpPeers.h"

#include <fstream>

namespace vcall_tests {
namespace {

using services_tests::GuiLoopKind;

class CallWebRequests : public services_tests::WebEngineTest {
protected:
    void SetUp() override
    {
        WebEngineTest::SetUp();
        InitContactModel();
        main.dlg = reinterpret_cast<CVelmoDlg*>(&main);
        main.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        VCallHosts hosts;
        hosts.windows = &windows;
        hosts.render = &render;
        hosts.usage = &usage;
        hosts.messenger = &messages;
        SetVCallHosts(hosts);
        std::filesystem::create_directories(folder.Path() + "/bin");
        win::SetProgramPathForTesting(win::Utf8ToUtf16(folder.Path() + "/bin/velmo"));
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        auto client = std::make_unique<ScriptedAvsClient>();
        avs = client.get();
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        mgr = std::make_unique<CVideoCallMgr>(std::move(client), std::move(qoc));
        mgr->ResetForSignIn();
        state = std::make_shared<RecordingState>(mgr.get(), &mgr->GetCommandHandler());
        mgr->GetCommandHandler().ReplaceHandler(kIdleCall, state);
    }
    void TearDown() override
    {
        state->fed.clear();
        mgr.reset();
        SetVCallHosts({});
        GetSignedInUser()->SetJid(u"");
        win::SetProgramPathForTesting(u"");
        WebEngineTest::TearDown();
    }

    // The stand-in answering the three methods from "room.xml", "rate.xml" and "detect.xml".
    void StartService()
    {
        std::string json = "[";
        for (const auto& [cls, file] : {std::pair{"Rooms::CInput_RequestRoomParams", "room.xml"},
                                        std::pair{"CDR::CInput_GetRate", "rate.xml"},
                                        std::pair{"Common4::CInput_DetectVelmoID", "detect.xml"}}) {
            const SOAPUtils::SoapMethodDesc& row = SOAPUtils::FindSoapMethod(cls);
            json += std::string(json.size() > 1 ? "," : "") + "{\"path\":\"/" + row.servicePath + "/" + row.service +
                    ".asmx\",\"ns\":\"" + row.nameSpace + "\",\"methods\":[\"" + row.method + "\"],\"canned\":{\"" +
                    row.method + "\":\"" + file + "\"}}";
        }
        json += "]";
        ASSERT_TRUE(soap_tests::StartSoapStandIn(json, service, standIn, pki, nginx, service.Path() + "/calls.jsonl"));
        UseLoopbackEndpoints(pki.Path("ca.pem"));
    }
    void Answer(const std::string& file, const std::string& body) { service.WriteFile(file, body); }
    size_t Count(int code) const
    {
        return size_t(std::count_if(state->fed.begin(), state->fed.end(), [&](const auto& f) { return f.code == code; }));
    }
    size_t Joins() const { return size_t(std::count(avs->calls.begin(), avs->calls.end(), "JoinSession")); }

    testsupport::TempFolder service{"velmo-callweb"};
    testsupport::ServerProcess standIn;
    http_peers::TestPki pki;
    http_peers::Nginx nginx;
    velmo_test::ScopedMainDlgHost main;
    RecordingWindows windows;
    RecordingRender render;
    RecordingUsage usage;
    RecordingMessages messages;
    ScriptedAvsClient* avs = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
    std::shared_ptr<RecordingState> state;
};

TEST_P(CallWebRequests, RoomRepliesAndErrors)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    struct Case {
        const char* name;
        std::string reply;
        std::u16string knownServer, knownGroup;
        DWORD maxBefore;
        bool joined;
        DWORD maxAfter;
        bool inactiveDialog;
    };
    auto params = [](const std::string& inner) { return "<iq r='0'><params>" + inner + "</params></iq>"; };
    const std::string room = "<avssrvce>avs1.velmo.com</avssrvce><groupid>Room-7</groupid>";
    const Case cases[] = {
        {"first reply", params(room + "<maxusers>12</maxusers>"), u"", u"", 0, true, 12, false},
        {"group in other case", params(room + "<maxusers>12</maxusers>"), u"avs1.velmo.com", u"ROOM-7", 0, true, 12, false},
        {"server in other case", params(room + "<maxusers>12</maxusers>"), u"AVS1.velmo.com", u"Room-7", 0, false, 12,
         false},
        {"no user limit", params(room + "<maxusers>0</maxusers>"), u"", u"", 0, false, 0, false},
        {"limit missing", params(room), u"", u"", 0, false, 0, false},
        {"limit not a number", params(room + "<maxusers>many</maxusers>"), u"", u"", 5, true, 5, false},
        {"no params", "<iq r='0'><room/></iq>", u"", u"", 0, false, 0, false},
        {"room not activated", "<iq r='-1411'/>", u"", u"", 0, false, 0, true},
        {"other service error", "<iq r='-7'/>", u"", u"", 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("room.xml", c.reply);
        state->fed.clear();
        main.posted.clear();
        render.shown.clear();
        avs->calls.clear();
        mgr->m_CenterServer = c.knownServer;
        mgr->m_ConfId = c.knownGroup;
        mgr->m_nRoomMaxUsers = c.maxBefore;
        CObjPtr<CConnectToRoom> request(new CConnectToRoom);
        request->m_RoomId = u"lobby";
        request->m_Language = u"en";
        request->m_Value = 4;
        mgr->SendRoomRequest(request.Get());
        EXPECT_TRUE(mgr->IsRoomRequestPending());
        ASSERT_TRUE(Run([&] { return !mgr->IsRoomRequestPending(); }));
        EXPECT_EQ(mgr->m_RoomId, u"lobby");
        EXPECT_EQ(mgr->m_nRoomValue, 4);
        EXPECT_EQ(Joins(), c.joined ? 1u : 0u);
        EXPECT_EQ(Count(vcEndOfCall), c.joined ? 0u : 1u);
        if (c.joined) {
            EXPECT_EQ(mgr->m_CenterServer, c.knownServer.empty() ? u"avs1.velmo.com" : c.knownServer);
            EXPECT_EQ(mgr->m_nRoomMaxUsers, c.maxAfter);
        }
        const bool dialog = main.posted.size() == 1 && main.posted[0].message == 4170 && main.posted[0].wParam == 1;
        EXPECT_EQ(dialog, c.inactiveDialog);
        EXPECT_EQ(render.shown.front(), u"StartConnect");
    }
    // The service saw each request with the room's parameters.
    const std::string calls = testsupport::ReadTextFile(service.Path() + "/calls.jsonl");
    EXPECT_NE(calls.find("roomid='lobby'"), std::string::npos) << calls.substr(0, 400);
}

TEST_P(CallWebRequests, RateRepliesAndErrors)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    struct Case {
        const char* name;
        std::string reply;
        int16_t connState;
        bool ok;
        float rate;
        BYTE fromCredits;
        bool dialled;
    };
    const Case cases[] = {
        {"credits", "<iq r='0'><params><usecredit>1</usecredit><rate>0.25</rate></params></iq>", 0, true, 0.25f, 1, false},
        {"late rate, relay up", "<iq r='0'><params><rate>0.10</rate></params></iq>", 1, true, 0.10f, 0, true},
        {"no params", "<iq r='0'><rates/></iq>", 0, false, 0, 0, false},
        {"service error", "<iq r='-10'/>", 1, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("rate.xml", c.reply);
        state->fed.clear();
        avs->calls.clear();
        int created = 0;
        CObjPtr<CGUIUser> line = GetOrCreateUser(u"15551234@phone", created, true);
        mgr->m_pPhoneUser = line;
        mgr->m_PhoneCall.m_pUser = line;
        mgr->m_PhoneCall.m_Number = u"15551234";
        mgr->m_OwnConnectState = c.connState;
        mgr->m_fPhoneRate = 0;
        mgr->m_bPhoneFromCredits = 9;
        mgr->RequestPhoneRate(line.Get());
        mgr->RequestPhoneRate(line.Get()); // one request at a time
        ASSERT_TRUE(Run([&] { return !mgr->IsRateRequestPending(); }));
        EXPECT_EQ(mgr->m_bRatePending, 0);
        if (c.ok) {
            EXPECT_FLOAT_EQ(mgr->m_fPhoneRate, c.rate);
            EXPECT_EQ(mgr->m_bPhoneFromCredits, c.fromCredits);
        }
        EXPECT_EQ(Count(vcCallAnswer), c.ok ? 0u : 1u) << "a failure rejects the line";
        EXPECT_EQ(std::count(avs->calls.begin(), avs->calls.end(), "MakeCall"), c.dialled ? 1 : 0);
    }
    mgr->m_pPhoneUser = nullptr;
    mgr->ResetPhoneCall();
    const std::string calls = testsupport::ReadTextFile(service.Path() + "/calls.jsonl");
    EXPECT_NE(calls.find("user='15551234@phone' type='1'"), std::string::npos)
        << calls.substr(0, 400);
}

TEST_P(CallWebRequests, DetectionMovesTheCallToAnOnlineAccount)
{
    if (services_tests::RerunInOwnNetworkNamespace())
        return;
    StartService();
    int created = 0;
    CObjPtr<CGUIUser> social = GetOrCreateUser(u"-100-200@chat.facebook.com", created, true);
    ASSERT_EQ(social->GetUserType(), USER_FACEBOOK);
    struct Case {
        const char* name;
        std::string reply;
        bool switched;
        bool invited;
        int presence;
    };
    auto vcard = [](const std::string& inner) { return "<iq r='0'><vcard>" + inner + "</vcard></iq>"; };
    const Case cases[] = {
        {"offline account", vcard("<uid>ann</uid><domain>velmo.com</domain><priority>0</priority>"), false, false, 0},
        {"service error", "<iq r='-3'/>", false, false, -9},
        {"account already in the call", vcard("<uid>bob</uid><domain>velmo.com</domain><priority>2</priority>"), false,
         false, -9},
        {"online account", vcard("<uid>ann</uid><domain>velmo.com</domain><priority>2</priority>"), true, false, 2},
        // Last: the invitation timer stays armed.
        {"no uid", vcard("<domain>velmo.com</domain><fbappurl>https://apps.example.com/x</fbappurl>"), false, true, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer("detect.xml", c.reply);
        render.shown.clear();
        CObjPtr<CGUIUser> ann = GetOrCreateUser(u"ann@velmo.com", created, true);
        ann->m_nPresence = -9;
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(u"-100-200", social);
        mgr->m_pSendCall = nullptr;
        mgr->AddUserToList(u"bob@velmo.com", false, 0);
        mgr->StartCall(users.Get(), 0, 0, 0);
        ASSERT_TRUE(mgr->m_pSendCall);
        EXPECT_EQ(mgr->m_bDetectingId, 1);
        const DWORD before = mgr->GetDetectionsAnswered();
        ASSERT_TRUE(Run([&] { return mgr->GetDetectionsAnswered() > before; }));
        EXPECT_EQ(ann->m_nPresence, c.presence);
        if (std::string(c.name) == "account already in the call") {
            EXPECT_EQ(render.shown, (std::vector<std::u16string>{u"CallBusy " + mgr->GetSelfUser()->GetId() +
                                                                 u" -100-200@chat.facebook.com"}));
        }
        mgr->RemoveFromList(u"bob@velmo.com", false);
        const bool switched =
            !render.shown.empty() && render.shown[0] == u"SwitchUser -100-200@chat.facebook.com ann@velmo.com";
        EXPECT_EQ(switched, c.switched);
        EXPECT_EQ(static_cast<bool>(mgr->m_pSendCall), !c.switched) << "the call waits unless it moved";
        EXPECT_EQ(mgr->IsDirOraTimeoutArmed(), c.invited);
        if (c.invited) {
            EXPECT_EQ(social->m_sAppLink, u"https://apps.example.com/x");
        }
        if (c.switched) {
            EXPECT_EQ(ann->m_sRosterName, social->GetGuiName());
        }
    }
    // The call whose detection found no account ends: the next call, a room, is not held back by it.
    EXPECT_FALSE(mgr->ConnectToRoom(u"lobby", u"en", u"", 0)) << "refused while the detection runs";
    mgr->ResetCallState();
    EXPECT_FALSE(mgr->m_pSendCall);
    EXPECT_TRUE(mgr->ConnectToRoom(u"lobby", u"en", u"", 0));
    EXPECT_EQ(Count(vcConnectToRoom), 1u);
    const std::string calls = testsupport::ReadTextFile(service.Path() + "/calls.jsonl");
    EXPECT_NE(calls.find("<fbUsr><id>100200</id></fbUsr>"), std::string::npos) << calls.substr(0, 600);
    EXPECT_NE(calls.find("<vcard><velmoid>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Loops, CallWebRequests, ::testing::Values(GuiLoopKind::Headless),
                         services_tests::LoopName);

} // namespace
} // namespace vcall_tests
