// The replies of the call manager's web requests during call set-up (room parameters, telephone rate,
// account detection) as the service's inner document: read by the network library's XML reader, the
// child of "iq" handed to the request's reply sink as the web-service client hands it. The first input
// byte chooses the request; the call manager's state is set as it stands while each request waits.
#include "fuzz/FuzzSupport.h"
#include "fuzz/SoapReply.h"
#include "vcall/CallWebRequests.h"
#include "vcall/tests/VCallTestSupport.h"

#include <string>

namespace {

struct Bench {
    velmo_test::ScopedMainDlgHost main;
    vcall_tests::ScriptedAvsClient* avs = nullptr;
    std::unique_ptr<CVideoCallMgr> mgr;
    CObjPtr<CGUIUser> social;
    CObjPtr<CGUIUser> line;
};

Bench& TheBench()
{
    static Bench* bench = [] {
        fuzzsupport::StartRuntime();
        InitContactModel();
        auto* b = new Bench;
        b->main.dlg = reinterpret_cast<CVelmoDlg*>(&b->main);
        b->main.userById = [](const std::u16string& id) {
            int created = 0;
            return GetOrCreateUser(id, created, true).Detach();
        };
        GetSignedInUser()->SetJid(u"me@velmo.com/Home");
        auto client = std::make_unique<vcall_tests::ScriptedAvsClient>();
        b->avs = client.get();
        CQOCMgr::Options qoc;
        qoc.startControlThread = false;
        b->mgr = std::make_unique<CVideoCallMgr>(std::move(client), std::move(qoc));
        b->mgr->ResetForSignIn();
        int created = 0;
        b->social = GetOrCreateUser(u"-100200@chat.facebook.com", created, true);
        b->line = GetOrCreateUser(u"15551234@phone", created, true);
        return b;
    }();
    return *bench;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bench& b = TheBench();
    CVideoCallMgr& mgr = *b.mgr;
    fuzzsupport::Input input(data, size);
    const uint8_t choice = input.Byte();
    std::string text = input.Rest();
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = fuzzsupport::SoapReplyOf(text); }))
        return 0;
    switch (choice % 3) {
    case 0: {
        mgr.m_CenterServer = choice & 0x10 ? u"avs1.velmo.com" : u"";
        mgr.m_ConfId = choice & 0x10 ? u"Room-7" : u"";
        mgr.m_nRoomMaxUsers = 0;
        CVideoCallMgr::RequestRoomParams sink(mgr);
        sink.OnSoapRes(reply.Get());
        break;
    }
    case 1: {
        mgr.m_pPhoneUser = choice & 0x10 ? b.line : CObjPtr<CGUIUser>();
        mgr.m_OwnConnectState = choice & 0x20 ? 1 : 0;
        CVideoCallMgr::GetRateRequest sink(mgr, b.line.Get(), 1);
        sink.OnSoapRes(reply.Get());
        mgr.m_pPhoneUser = nullptr;
        break;
    }
    default: {
        CObjPtr<CSendCall> call(new CSendCall);
        call->m_pUsers = new CGUIUsers;
        call->m_pUsers->SetAt(u"-100200", b.social);
        mgr.m_pSendCall = call;
        CVideoCallMgr::CDetectVelmoID sink(mgr);
        sink.OnSoapRes(reply.Get());
        mgr.m_pSendCall = nullptr;
        break;
    }
    }
    b.avs->pendingJoins.clear();
    b.avs->calls.clear();
    return 0;
}
