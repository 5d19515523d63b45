// Call control's real call manager in front of the render manager: its render host is ours, so the
// call manager's render callbacks land in the render manager and its operations reach the engines.
#include "render/RenderMgrImpl.h"

#include "platform/threads/Sync.h"
#include "render/VCallRenderHost.h"
#include "render/tests/VCEngineSupport.h"
#include "testing/FnTask.h"
#include "vcall/VCallMgrEvents.h"
#include "vcall/tests/VCallTestSupport.h"

namespace v_call_mgr_render_tests {

namespace {

using namespace render_test;
using vcall_tests::CallMgrTest;

class VCallMgrRenderTest : public CallMgrTest {
protected:
    void SetUp() override
    {
        CallMgrTest::SetUp();
        ASSERT_EQ(GetRenderMgr(&renderMgr), S_OK);
        host = std::make_unique<CVCallRenderHost>();
        RegisterHosts(windows, sounds, *host, usage, messages);
        ComPtr<RecordingVCEngine> engine(new RecordingVCEngine(&journal));
        engine->CreateLayers();
        ASSERT_TRUE(renderMgr->SetRender(engine.Get(), reinterpret_cast<HWND>(0x7100), true));
    }
    void TearDown() override
    {
        renderMgr->SetRenderEvents(nullptr);
        SetVCallHosts({});
        host.reset();
        renderMgr = nullptr;
        CallMgrTest::TearDown();
        ReleaseTestThreadContext();
    }
    // Waits until the render thread ran everything queued so far.
    void Flush()
    {
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        static_cast<CImplRenderMgr*>(renderMgr.Get())->Push(testsupport::Task([done] { SetEvent(done); }).Get());
        EXPECT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
        CloseHandle(done);
    }

    ComPtr<IRenderMgr> renderMgr;
    std::unique_ptr<CVCallRenderHost> host;
    Journal journal;
};

TEST_F(VCallMgrRenderTest, TheCallManagerInstallsItsEventsAndReachesTheEngines)
{
    IVCallRender& render = mgr->GetRenderMgr();
    EXPECT_EQ(&render, static_cast<IVCallRender*>(host.get()));
    EXPECT_NE(dynamic_cast<VCRenderEvents*>(renderMgr->GetRenderEvents().Get()), nullptr)
        << "the call manager's render callbacks are the render manager's sink";
    CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.com");
    journal.Take();
    render.ClientUp(bob.Get());
    render.ClientFrame(bob.Get());
    render.CallBusy(u"me", u"bob");
    render.ClientDown(5);
    Flush();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"ClientUp bob@velmo.com", "ClientFrame bob@velmo.com",
                                                        "CallBusy me bob", "ClientDown 5"}));
}

} // namespace

} // namespace v_call_mgr_render_tests
