// The webcam picture window as the user reaches it: the main window made as the program makes it,
// "From webcam" (command 247) sent, the camera's preview running in the window, a picture taken and
// saved as the own display picture, and the main window told when the window goes.
#include "app/tests/MainWindowTest.h"

#include "devices/MediaDeviceMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "guidlgs/ChangeMyDisplayPicDlg.h"
#include "model/SignedInUser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace velmo_dlg_display_picture_test {

namespace {

constexpr REFERENCE_TIME kFrame = 666666; // 15 frames a second

class DisplayPictureWiringTest : public apptest::MainWindowTest {
protected:
    DisplayPictureWiringTest() : MainWindowTest("vdpic", u"alice@velmo.test") {}
    void SetUp() override
    {
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
        dlg.m_bSignedIn = TRUE;
        GetSignedInUser()->m_Picture = BitmapCore(); // no display picture yet
        ASSERT_TRUE(CreateMediaDeviceMgr());
        g_pMediaDeviceMgr->RefreshVideoDevices();
    }
    void TearDown() override
    {
        EndMainWindow();
        // A closed window goes with its camera before the device manager does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (g_pMediaDeviceMgr)
            DestroyMediaDeviceMgr();
    }
    static CChangeMyDisplayPicDlg* OpenWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<CChangeMyDisplayPicDlg*>(w); found && !found->IsDestroyed() && found->isVisible())
                return found;
        return nullptr;
    }
    // Runs the GUI, moving the camera's clock a frame at a time, until `done` holds.
    template <typename F>
    bool Until(F done)
    {
        return QTest::qWaitFor(
            [&] {
                clock->Advance(kFrame);
                return done();
            },
            30000);
    }

    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    camera_tests::SyntheticCamera camera{u"Pattern (display picture)",
                                         camera_tests::UsbPath(u"vid_7777&pid_0001&mi_00", u"d&0"),
                                         std::vector<video::PatternFormat>{{MEDIASUBTYPE_YUY2, 352, 288, kFrame}}, clock};
};

} // namespace

TEST_F(DisplayPictureWiringTest, FromWebcamTakesAPictureAndSavesItAsTheOwnDisplayPicture)
{
    ASSERT_GT(g_pMediaDeviceMgr->GetVideoDeviceCount(), 0u);
    dlg.SendMessage(WM_COMMAND, 247, 0);
    CChangeMyDisplayPicDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->CancelButton().isEnabled());
    EXPECT_FALSE(window->SaveButton().isEnabled()) << "nothing to save before a picture";
    ASSERT_TRUE(Until([&] { return window->Camera().GetState() == CStaticCamera::kRunning; }));
    ASSERT_TRUE(window->TakeButton().isEnabled());

    QTest::mouseClick(&window->TakeButton(), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return !window->Picture().IsEmpty(); }));
    EXPECT_TRUE(window->SaveButton().isEnabled());
    EXPECT_TRUE(GetSignedInUser()->m_Picture.IsEmpty());

    QTest::mouseClick(&window->SaveButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(GetSignedInUser()->m_Picture.IsEmpty()) << "the picture is the own display picture now";
    EXPECT_EQ(OpenWindow(), nullptr);
    ASSERT_FALSE(host.moduleClosings.empty());
    EXPECT_EQ(host.moduleClosings.back().first, MODULE_DISPLAY_PICTURE) << "the main window is told, and forgets it";
}

TEST_F(DisplayPictureWiringTest, CancelLeavesTheOwnPictureAsItWas)
{
    dlg.SendMessage(WM_COMMAND, 247, 0);
    CChangeMyDisplayPicDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Until([&] { return window->Camera().GetState() == CStaticCamera::kRunning; }));
    QTest::mouseClick(&window->TakeButton(), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return !window->Picture().IsEmpty(); }));
    QTest::mouseClick(&window->CancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(OpenWindow(), nullptr);
    EXPECT_TRUE(GetSignedInUser()->m_Picture.IsEmpty());
}

} // namespace velmo_dlg_display_picture_test
