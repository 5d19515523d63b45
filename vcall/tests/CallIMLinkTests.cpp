// Call control's link to the own-service XMPP context: call signalling leaves through the context's
// application messages only while the context is connected, and call signalling the context receives
// reaches the call manager with the sender's full id; other messages stay with the main window.
#include "vcall/tests/VCallTestSupport.h"

#include "im/tests/RecordingVelmoCtx.h"
#include "vcall/CallRecords.h"
#include "vcall/VCallIMLink.h"

namespace vcall_tests {
namespace {

using LinkCtx = RecordingVelmoCtx;

// The main window's part: every received application message goes to the link first.
class LinkHost : public velmo_test::ScopedMainDlgHost {
public:
    CVCallIMLink* link = nullptr;
    std::vector<WORD> leftToMainWindow;
    void OnAIMsg(const std::u16string& from, const std::u16string& resource, IAIMsg* message, bool) override
    {
        if (!link || !link->OnAIMsg(from, resource, message))
            leftToMainWindow.push_back(message->GetType());
    }
};

class CallIMLinkTest : public SignedInCallTest {
protected:
    void SetUp() override
    {
        SignedInCallTest::SetUp();
        host.dlg = main.dlg;
        host.userById = main.userById;
        host.xmppConnected = true;
        context = std::make_unique<LinkCtx>();
        link = std::make_unique<CVCallIMLink>(*context, *mgr);
        host.link = link.get();
        VCallHosts hosts;
        hosts.messenger = link.get();
        SetVCallHosts(hosts);
    }
    void TearDown() override
    {
        SetVCallHosts({});
        link.reset();
        context.reset();
        SignedInCallTest::TearDown();
    }

    LinkHost host;
    std::unique_ptr<LinkCtx> context;
    std::unique_ptr<CVCallIMLink> link;
};

TEST_F(CallIMLinkTest, SignallingLeavesThroughTheContextOnlyWhileConnected)
{
    mgr->SendAIMsgToUser(u"bob@velmo.com/pc", CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
    ASSERT_EQ(context->sent.size(), 1u);
    EXPECT_EQ(context->sent[0].to, u"bob@velmo.com/pc");
    EXPECT_EQ(context->sent[0].type, u"arlmsg2");
    const auto read = testsupport::RunTool(
        {"/usr/bin/python3", std::string(VELMO_SOURCE_DIR) + "/testing/aimsg_peer.py", "chunks-read"},
        win::Utf16ToUtf8(context->sent[0].body) + "\n");
    EXPECT_EQ(read.out, "16\n") << read.err;

    host.xmppConnected = false;
    mgr->SendAIMsgToUser(u"bob@velmo.com/pc", CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
    EXPECT_EQ(context->sent.size(), 1u) << "nothing goes out while the context is disconnected";
}

TEST_F(CallIMLinkTest, ReceivedSignallingReachesTheCallManagerWithTheFullId)
{
    context->Receive(u"bob@velmo.com", u"pc", CreateAIMsg(AIMSGID_VIDEO_CANCEL).Get());
    ASSERT_EQ(state->fed.size(), 1u);
    EXPECT_EQ(state->fed[0].code, vcCallCancel);
    auto* cancel = dynamic_cast<CCancelCall*>(state->fed[0].record.Get());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->m_SenderId, u"bob@velmo.com/pc");
    EXPECT_TRUE(host.leftToMainWindow.empty());

    // A file offer is the main window's, not call control's.
    ComPtr<CImplAIMsg> offer = CreateAIMsg(AIMSGID_SEND_FILES);
    AIMsgAs<CImplAIMsg_SEND_FILES>(offer.Get())->SetText(u"<files/>");
    context->Receive(u"bob@velmo.com", u"pc", offer.Get());
    EXPECT_EQ(state->fed.size(), 1u);
    EXPECT_EQ(host.leftToMainWindow, std::vector<WORD>{AIMSGID_SEND_FILES});
}

} // namespace
} // namespace vcall_tests
