// Call signalling that the main XMPP context receives goes through the main window to its call
// manager, whose answers leave through the same context: the whole road of the application's objects.
#include "app/MainDlgHost.h"
#include "app/VelmoDlg.h"
#include "app/tests/AppTestEnv.h"
#include "im/AIMsg.h"
#include "im/tests/RecordingVelmoCtx.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"
#include "vcall/VideoCallMgr.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

namespace velmo_dlg_call_test {

namespace {

// The main XMPP context, connected as far as the main window and the sending ask.
class RecordingCtx : public RecordingVelmoCtx {
public:
    bool IsConnected() override { return true; }
};

// The line of the application message a sent chat text carries.
std::string Decoded(const std::u16string& body)
{
    return testsupport::RunTool({"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py",
                                 "chunks-read"},
                                win::Utf16ToUtf8(body) + "\n")
        .out;
}

ComPtr<CImplAIMsg> CallQuery(const std::u16string& caller)
{
    ComPtr<CImplAIMsg> query = CreateAIMsg(AIMSGID_VIDEO_CALL_QUERY);
    ComPtr<CImplAIMsg_VIDEO_CALL_QUERY> q = AIMsgAs<CImplAIMsg_VIDEO_CALL_QUERY>(query.Get());
    q->SetCallerId(caller);
    q->SetDisplayName(u"Bob");
    q->SetSessionId(u"s-1");
    q->SetCallKind(CImplAIMsg_VIDEO_CALL_QUERY::kKindVideo);
    return query;
}

} // namespace

// While only contacts may call, a call query from someone else is refused through the context and
// the manager stays idle; one from an online contact makes the manager take the incoming call and
// answer the caller; a file offer is left to the main window and is no call.
TEST(VelmoDlgCalls, ReceivedCallSignallingReachesTheCallManager)
{
    apptest::ThreadCtxRelease release; // the main window's call hosts end their workers from here
    InitContactModel();
    GetSignedInUser()->SetJid(u"alice@velmo.test");
    RecordingCtx context;
    CMainDlgHost host(&context, nullptr);
    ASSERT_TRUE(host.Create());
    ASSERT_NE(host.MainDlg(), nullptr);
    // Calls only from contacts.
    CGlobalParams* params = CGlobalParams::GetInstance();
    const uint32_t privacy = params->m_nPrivacyFlags;
    params->m_nPrivacyFlags = privacy & ~1u;

    context.Receive(u"eve@velmo.test", u"pc", CallQuery(u"eve@velmo.test").Get());
    ASSERT_EQ(context.sent.size(), 1u);
    EXPECT_EQ(context.sent[0].to, u"eve@velmo.test/pc");
    const std::string refusal = Decoded(context.sent[0].body);
    EXPECT_EQ(refusal, std::to_string(AIMSGID_VIDEO_CALL_ANSWER) + " n:2 n:0 t: t: t: n:0\n") << "a refusal (answer 2)";
    EXPECT_FALSE(host.IsCallActive());

    CObjPtr<CGUIUser> bob = context.GetUser(u"bob@velmo.test", true, 0);
    ASSERT_TRUE(bob);
    bob->SetSubscriptionFlags(3);
    bob->m_nPresence = 2;
    ComPtr<CImplAIMsg> offer = CreateAIMsg(AIMSGID_SEND_FILES);
    AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())->SetText(u"<item/>");
    context.Receive(u"bob@velmo.test", u"pc", offer.Get());
    EXPECT_FALSE(host.IsCallActive());
    ASSERT_EQ(context.sent.size(), 1u) << "nothing for the file offer";
    context.Receive(u"bob@velmo.test", u"pc", CallQuery(u"bob@velmo.test").Get());
    EXPECT_TRUE(host.IsCallActive());
    // The callee's information goes back to the caller.
    ASSERT_GE(context.sent.size(), 2u);
    EXPECT_EQ(context.sent[1].to, u"bob@velmo.test/pc");
    const std::string info = Decoded(context.sent[1].body);
    EXPECT_EQ(info.rfind(std::to_string(AIMSGID_VIDEO_CALLEE_INFO) + " ", 0), 0u) << info;
    context.Receive(u"bob@velmo.test", u"pc", CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
    QApplication::processEvents();
    params->m_nPrivacyFlags = privacy;
    GetSignedInUser()->SetJid(u"");
}

} // namespace velmo_dlg_call_test
