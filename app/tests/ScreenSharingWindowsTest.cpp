// The desktop viewer as the assembled program reaches it: the main window makes the call window with
// the program's factories, a participant of the call starts sharing, the viewer the program's maker
// made shows the shared frames through the real render manager, and it goes when the sharing ends.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guidlgs/DesktopViewDlg.h"
#include "guidlgs/ScrollDesktopDlg.h"
#include "model/GUIUsers.h"
#include "platform/ui/FrameSlot.h"
#include "render/RenderMgr.h"
#include "testing/RunTool.h"
#include "testing/WaitLimit.h"
#include "vcall/RenderModes.h"
#include "vcall/VideoCallMgr.h"
#include "vcall/ui/RenderWnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <set>

namespace screen_sharing_windows_test {

namespace {

// ffmpeg's testsrc2 as the decoded desktop frame of the sharer: RGB32, bottom-up.
CObjPtr<CVideoFrame> SharedDesktop(int width, int height)
{
    const testsupport::ToolRun run = testsupport::RunTool(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=1", "-frames:v", "1", "-vf",
         "vflip", "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_RGB32;
    frame->m_nWidth = width;
    frame->m_nHeight = height;
    frame->m_dwSize = 0;
    frame->Append(reinterpret_cast<const BYTE*>(run.out.data()), static_cast<DWORD>(run.out.size()));
    return frame;
}

CDesktopViewDlg* ShownViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* viewer = dynamic_cast<CDesktopViewDlg*>(w); viewer && viewer->IsWindow() && viewer->isVisible())
            return viewer;
    return nullptr;
}

// How many distinct colours a picture holds, on a coarse grid.
int Colours(const QImage& picture)
{
    std::set<QRgb> seen;
    for (int y = 0; y < picture.height(); y += 8)
        for (int x = 0; x < picture.width(); x += 8)
            seen.insert(picture.pixel(x, y) & 0xF0F0F0);
    return int(seen.size());
}

// The render host ends with the main window, after the test: this thread's runtime data goes after it.
class ScreenSharingWindowsTest : public apptest::ThreadCtxRelease, public apptest::MainWindowTest {
protected:
    ScreenSharingWindowsTest() : MainWindowTest("vshare", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
    }
    void TearDown() override { EndMainWindow(); }
};

} // namespace

TEST_F(ScreenSharingWindowsTest, AParticipantsSharingOpensTheViewerWithTheFramesAndItsEndClosesIt)
{
    CObjPtr<CGUIUsers> bobList(new CGUIUsers);
    int created = 0;
    CObjPtr<CGUIUser> contact = GetOrCreateUser(u"bob@velmo.test", created, true);
    bobList->SetAt(contact->GetUserName(), contact);
    ASSERT_EQ(dlg.CreateVideoCallDlg(bobList.Get(), nullptr), 0);
    CVideoCallMgr* calls = GetVideoCallMgr();
    ASSERT_NE(calls, nullptr);
    CObjPtr<CVCUser> bob = calls->GetCVCUser(u"bob@velmo.test");
    bob->m_DisplayName = u"Bob";
    bob->SetRemoteId(7);
    bob->m_bClientUp = 1;
    calls->GetAVSUsers().SetAt(7, bob);

    calls->OnDesktopViewModeChanged(bob.Get(), kSharingOn);
    QCoreApplication::processEvents();
    CDesktopViewDlg* viewer = ShownViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetWindowText(), u"Bob's Desktop");
    ASSERT_TRUE(viewer->GetScrollChild()->HasEngine());

    // The sharer's frames reach the viewer's engine through the render manager.
    RenderEngine::IRenderMgr* raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(RenderEngine::GetRenderMgr(&raw)) && raw);
    ComPtr<RenderEngine::IRenderMgr> render;
    render.Attach(raw);
    const HWND picture = viewer->GetScrollChild()->GetRenderChild()->GetSafeHwnd();
    render->DskViewFrame(SharedDesktop(1280, 800).Get());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QImage shown = win::ui::LastPresentedFrame(picture);
            return !shown.isNull() && Colours(shown) > 8;
        },
        testsupport::kWaitLimitMs));
    // The engine told the body the frame's size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->GetScrollChild()->GetFrameSize() == SIZE{1280, 800}; },
                                testsupport::kWaitLimitMs));

    calls->OnDesktopViewModeChanged(bob.Get(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownViewer(), nullptr);
    dlg.CloseVCallWindow(true);
    QCoreApplication::processEvents();
}

} // namespace screen_sharing_windows_test
