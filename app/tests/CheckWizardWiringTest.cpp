// The check wizard's pages as the user reaches them: the main window as the program makes it, its Help
// menu's "Check audio and video", the welcome center it opens and the wizard's tabs, on a PulseAudio
// daemon of the test's own as the machine's sound and a synthetic pattern camera as its webcam.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"
#include "app/tests/MainWindowTest.h"
#include "devices/tests/CameraTestSupport.h"
#include "runtime/ThreadCtx.h"
#include "settings/CameraPage.h"
#include "settings/CheckAudioVideoDlg.h"
#include "settings/MicrophonePage.h"
#include "settings/SpeakersPage.h"
#include "settings/WelcomeCenterDlg.h"
#include "testing/PulseBackend.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <chrono>

namespace check_wizard_wiring_test {

namespace {

class CheckWizardWiringTest : public apptest::MainWindowTest {
protected:
    CheckWizardWiringTest() : MainWindowTest("vwizard", u"alice@velmo.test") {}
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        StartMainWindow();
        ASSERT_TRUE(MakeMainWindow());
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        if (CWelcomeCenterDlg* center = Center())
            center->DestroyWindow();
        QApplication::processEvents();
        EndMainWindow();
        audio::SetBackend(nullptr);
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
    }
    static CWelcomeCenterDlg* Center()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* center = dynamic_cast<CWelcomeCenterDlg*>(w); center && !center->IsDestroyed())
                return center;
        return nullptr;
    }

    // Help, "Check audio and video", then the tab's CHECK button; the wizard, null without one.
    CCheckAudioVideoDlg* OpenWizardOn(int tabIndex)
    {
        dlg.SendMessage(WM_COMMAND, 815, 0);
        QApplication::processEvents();
        CWelcomeCenterDlg* center = Center();
        if (!center || !center->GetWizard())
            return nullptr;
        CCheckAudioVideoDlg* wizard = center->GetWizard();
        CBtnEx& tab = wizard->GetCheckButton(tabIndex);
        QTest::mouseClick(tab.window()->windowHandle(), Qt::LeftButton, {}, tab.mapTo(tab.window(), QPoint(10, 10)));
        QApplication::processEvents();
        EXPECT_EQ(wizard->GetCurrentPage(), tabIndex);
        return wizard;
    }

    testsupport::PulseDaemon daemon;
};

} // namespace

// The user closes the welcome center: the window deletes itself, and the main window's answer to its
// closing, which comes after, asks nothing of it.
TEST_F(CheckWizardWiringTest, ClosingTheWelcomeCenterLeavesTheMainWindowNothingOfIt)
{
    dlg.SendMessage(WM_COMMAND, 815, 0);
    QApplication::processEvents();
    CWelcomeCenterDlg* center = Center();
    ASSERT_NE(center, nullptr);
    ASSERT_EQ(dlg.Modules().welcomeCenter.object, center);
    center->close();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kWaitLimitMs);
    while (dlg.Modules().welcomeCenter.object && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(dlg.Modules().welcomeCenter.object, nullptr);
    EXPECT_EQ(Center(), nullptr);
}

TEST_F(CheckWizardWiringTest, CheckAudioAndVideoOpensTheWizardWhoseSpeakersTabIsTheSpeakersCheck)
{
    CCheckAudioVideoDlg* wizard = OpenWizardOn(CCheckAudioVideoDlg::kTabSpeakers);
    ASSERT_NE(wizard, nullptr);
    auto* page = dynamic_cast<CSpeakersPage*>(wizard->GetCheckPage(CCheckAudioVideoDlg::kTabSpeakers));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->GetState(), 1);
    EXPECT_TRUE(page->GetPlayMusicButton().isEnabled());
    EXPECT_GT(page->GetSpeakersList().GetCount(), 1) << "the daemon's speakers are listed";
}

TEST_F(CheckWizardWiringTest, CheckAudioAndVideoOpensTheWizardWhoseMicrophoneTabIsTheMicrophoneCheck)
{
    CCheckAudioVideoDlg* wizard = OpenWizardOn(CCheckAudioVideoDlg::kTabMicrophone);
    ASSERT_NE(wizard, nullptr);
    auto* page = dynamic_cast<CMicrophonePage*>(wizard->GetCheckPage(CCheckAudioVideoDlg::kTabMicrophone));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->GetState(), 0);
    EXPECT_TRUE(page->HasRecorder());
    EXPECT_TRUE(page->GetRecordButton().isEnabled()) << "the daemon's sources are microphones";
}

// The webcam tab is the webcam check: the pattern camera of the machine's device list opens in its
// preview and the page asks whether the user sees themselves.
TEST_F(CheckWizardWiringTest, CheckAudioAndVideoOpensTheWizardWhoseWebcamTabShowsTheCamera)
{
    camera_tests::SyntheticCamera camera(u"Pattern Camera", camera_tests::UsbPath(u"vid_5555&pid_0005&mi_00", u"1&2&0"));
    // The application object's start-up step: the machine's media devices; they go after the welcome
    // center, whose preview watches them.
    ASSERT_TRUE(CreateMediaDeviceMgr());
    struct Devices {
        ~Devices()
        {
            if (CWelcomeCenterDlg* center = Center())
                center->DestroyWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            DestroyMediaDeviceMgr();
        }
    } devices;
    CCheckAudioVideoDlg* wizard = OpenWizardOn(CCheckAudioVideoDlg::kTabWebcam);
    ASSERT_NE(wizard, nullptr);
    auto* page = dynamic_cast<CCameraPage*>(wizard->GetCheckPage(CCheckAudioVideoDlg::kTabWebcam));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->GetState() == 6; }, static_cast<int>(testsupport::kWaitLimitMs)))
        << "state " << page->GetState();
    EXPECT_EQ(page->GetNames(), (std::vector<std::u16string>{u"Default device", u"Pattern Camera"}));
    CStaticCam& preview = page->GetPreview();
    EXPECT_TRUE(preview.VideoWindow().isVisible());
    // The camera runs on the machine's clock: its pattern reaches the video window.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return preview.VideoWindow().grab().toImage().pixel(106, 120) != qRgb(0, 0, 0); },
        static_cast<int>(testsupport::kWaitLimitMs)));
    EXPECT_TRUE(page->GetButton(IDC_CAM_YES).isVisible());
}

} // namespace check_wizard_wiring_test
