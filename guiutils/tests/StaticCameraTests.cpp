#include "guiutils/StaticCamera.h"
#include "model/MsgCatalog.h"
#include "model/tests/CatalogTestSupport.h"
#include "devices/tests/CameraTestSupport.h"
#include "testing/ScriptedCameraOwner.h"
#include "testing/EnvGuard.h"
#include "testing/ScriptedHosts.h"
#include "testing/ServerProcess.h"
#include "runtime/SettingsReg.h"

#include "SkinTestHelpers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <thread>

namespace static_camera_tests {

using skintest::Near;

namespace {

constexpr REFERENCE_TIME kFrame = 666666; // 15 frames a second
constexpr int kWaitMs = 30000;

// The display-picture dialog's part: a main window, a signed-in user, a parent window holding the
// preview, and the scripted owner; a synthetic camera on a virtual clock when asked for.
struct PreviewFixture {
    skintest::GuiLoopScope loop;
    velmo_test::ScopedMainDlgHost host;
    velmo_test::ScopedSignedInUser user{u"alice"};
    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    std::unique_ptr<camera_tests::SyntheticCamera> camera;
    win::ui::Window parent;
    velmo_test::ScriptedCameraOwner owner;
    std::unique_ptr<CStaticCamera> preview;

    explicit PreviewFixture(bool withCamera)
    {
        host.dlg = reinterpret_cast<CVelmoDlg*>(&host);
        if (withCamera)
            camera = std::make_unique<camera_tests::SyntheticCamera>(
                u"Pattern (preview)", camera_tests::UsbPath(u"vid_7777&pid_0001&mi_00", u"p&0"),
                std::vector<video::PatternFormat>{{MEDIASUBTYPE_YUY2, 352, 288, kFrame}}, clock);
        CreateMediaDeviceMgr();
        parent.resize(220, 200);
        preview = std::make_unique<CStaticCamera>(&owner);
        EXPECT_TRUE(preview->Create(RECT{10, 5, 210, 190}, &parent, 1000));
        parent.show();
    }
    ~PreviewFixture()
    {
        preview.reset();
        DestroyMediaDeviceMgr();
    }
    // Runs the GUI (moving the camera's clock a frame at a time when asked) until `done` holds.
    template <typename F> bool Until(F done, bool frames = false)
    {
        return QTest::qWaitFor(
            [&] {
                if (frames)
                    clock->Advance(kFrame);
                return done();
            },
            kWaitMs);
    }
    bool Running()
    {
        preview->StartCapture();
        return Until([&] { return owner.LastState() != CStaticCamera::kLoading; }) &&
               owner.LastState() == CStaticCamera::kRunning;
    }
};

// Whether the top rows hold the pattern's frame counter upright: 32 blocks, each clean black or white,
// reading a small frame number (so the high bits are black).
bool CounterRowUpright(const QImage& picture, uint32_t& counter)
{
    const int block = picture.width() / 32;
    counter = 0;
    for (int i = 0; i < 32; ++i) {
        const QColor c = picture.pixelColor(i * block + block / 2, 3);
        const bool white = c.red() > 200 && c.green() > 200 && c.blue() > 200;
        const bool black = c.red() < 50 && c.green() < 50 && c.blue() < 50;
        if (!white && !black)
            return false;
        counter = counter << 1 | (white ? 1 : 0);
    }
    return counter < 100000;
}

} // namespace

TEST(StaticCamera, BuildsItsControlsAndFramesTheVideoArea)
{
    PreviewFixture f(false);
    CStaticCamera& p = *f.preview;
    EXPECT_EQ(p.SettingsButton().GetDlgCtrlID(), 2222);
    EXPECT_EQ(p.SettingsButton().GetWindowText(), u"Settings...");
    EXPECT_FALSE(p.SettingsButton().isEnabled());
    EXPECT_EQ(p.SettingsButton().m_nTextXOffset, 10);
    EXPECT_EQ(p.SettingsButton().m_crText, 0xFFFFFFu);
    EXPECT_EQ(p.PreviewIcon().GetDlgCtrlID(), 2221);
    EXPECT_FALSE(p.PreviewIcon().isVisible());
    EXPECT_EQ(p.LoadingAnimation().GetDlgCtrlID(), 8091);
    EXPECT_EQ(p.LoadingAnimation().Animation().GetFrameCount(), 4) << "GIF 2024";
    // 200 x 185: the video area at (100 - 88, 7), the button centred 3 pixels above the bottom.
    for (QWidget* w : {static_cast<QWidget*>(&p.LoadingAnimation()), static_cast<QWidget*>(&p.PreviewIcon()),
                       static_cast<QWidget*>(&p.VideoWindow())})
        EXPECT_EQ(w->geometry(), QRect(12, 7, 176, 144));
    const QRect button = p.SettingsButton().geometry();
    EXPECT_EQ(button.size(), QSize(80, 22)) << "one cell of strip 2178";
    EXPECT_EQ(button.x(), 100 - 40);
    EXPECT_EQ(button.bottom() + 1, 185 - 3);

    // The white frame from (11, 6) to (189, 152) on black; its inside is covered by the video area.
    p.VideoWindow().hide();
    p.LoadingAnimation().hide();
    const QImage shot = p.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(11, 80), Qt::white));
    EXPECT_TRUE(Near(shot.pixel(188, 80), Qt::white));
    EXPECT_TRUE(Near(shot.pixel(100, 6), Qt::white));
    EXPECT_TRUE(Near(shot.pixel(100, 151), Qt::white));
    EXPECT_TRUE(Near(shot.pixel(5, 80), Qt::black));
    EXPECT_TRUE(Near(shot.pixel(100, 100), Qt::black));

    // A wider static keeps everything centred.
    p.resize(300, 185);
    EXPECT_EQ(p.VideoWindow().geometry(), QRect(62, 7, 176, 144));
}

TEST(StaticCamera, NoCameraSaysNoPreview)
{
    PreviewFixture f(false);
    f.preview->StartCapture();
    EXPECT_EQ(f.owner.states, std::vector<int>{CStaticCamera::kNoCamera});
    EXPECT_TRUE(f.preview->PreviewIcon().isVisible());
    EXPECT_EQ(f.preview->PreviewIcon().GetText(), u"No preview");
    EXPECT_FALSE(f.preview->SettingsButton().isEnabled());
    EXPECT_FALSE(f.preview->VideoWindow().isVisible());
}

TEST(StaticCamera, PatternCameraRunsAndOneRequestGivesOneUprightPicture)
{
    PreviewFixture f(true);
    ASSERT_TRUE(f.Running());
    EXPECT_EQ(f.owner.states, (std::vector<int>{CStaticCamera::kLoading, CStaticCamera::kRunning}));
    EXPECT_TRUE(f.preview->VideoWindow().isVisible());
    EXPECT_FALSE(f.preview->PreviewIcon().isVisible());
    EXPECT_FALSE(f.preview->LoadingAnimation().isVisible());
    EXPECT_FALSE(f.preview->SettingsButton().isEnabled()) << "no property pages here";

    // The live picture reaches the video window.
    ASSERT_TRUE(f.Until(
        [&] {
            const QImage shot = f.preview->VideoWindow().grab().toImage();
            return shot.pixel(88, 100) != qRgb(0, 0, 0);
        },
        true));

    f.owner.TakePicture(*f.preview);
    ASSERT_TRUE(f.Until([&] { return !f.owner.pictures.empty(); }, true));
    ASSERT_EQ(f.owner.pictures.size(), 1u);
    const QImage first = f.owner.pictures[0];
    EXPECT_EQ(first.size(), QSize(352, 288));
    uint32_t counter = 0;
    EXPECT_TRUE(CounterRowUpright(first, counter)) << "the frame counter is on the top rows";
    EXPECT_FALSE(f.preview->m_bSnapshotRequested.load());

    // Two requests before the next frame give one picture: a later third request then makes three.
    f.owner.TakePicture(*f.preview);
    f.owner.TakePicture(*f.preview);
    ASSERT_TRUE(f.Until([&] { return f.owner.pictures.size() >= 2; }, true));
    f.owner.TakePicture(*f.preview);
    ASSERT_TRUE(f.Until([&] { return f.owner.pictures.size() >= 3; }, true));
    EXPECT_EQ(f.owner.pictures.size(), 3u);
    uint32_t later = 0;
    EXPECT_TRUE(CounterRowUpright(f.owner.pictures[2], later));
    EXPECT_GT(later, counter);
}

TEST(StaticCamera, NoPictureWithoutSignedInUserOrMainWindow)
{
    PreviewFixture f(true);
    ASSERT_TRUE(f.Running());
    {
        // Nobody signed in: the request is used up, no picture.
        SetSignedInUserHost(nullptr);
        f.owner.TakePicture(*f.preview);
        ASSERT_TRUE(f.Until([&] { return !f.preview->m_bSnapshotRequested.load(); }, true));
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.owner.pictures.empty());
        SetSignedInUserHost(&f.user);
    }
    f.host.dlg = nullptr;
    f.owner.TakePicture(*f.preview);
    ASSERT_TRUE(f.Until([&] { return !f.preview->m_bSnapshotRequested.load(); }, true));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.owner.pictures.empty());
}

TEST(StaticCamera, ClosingWhileLoadingReportsStopped)
{
    PreviewFixture f(true);
    f.preview->StartCapture();
    ASSERT_EQ(f.owner.states, std::vector<int>{CStaticCamera::kLoading});
    f.preview->DestroyWindow();
    EXPECT_EQ(f.owner.LastState(), CStaticCamera::kStopped);
    // Nothing more arrives: the capture ended with the window.
    f.clock->Advance(kFrame);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.owner.LastState(), CStaticCamera::kStopped);
    EXPECT_FALSE(f.preview->SettingsButton().isEnabled());
}

class StaticCameraLanguage : public model_tests::CatalogFixture {
protected:
    void SetUp() override
    {
        CatalogFixture::SetUp();
        m_savedBase = i18n::Locale::Get().GetBaseFolder();
        MakeMo("en_US", "velmo", "msgid \"Settings...\"\nmsgstr \"Settings...\"\n");
        MakeMo("de_DE", "velmo",
               "msgid \"Camera is in use\"\nmsgstr \"Kamera wird benutzt\"\n"
               "msgid \"Settings...\"\nmsgstr \"Einstellungen...\"\n");
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(Base());
        i18n::Locale::Get().AddCatalog(u"velmo");
        ASSERT_TRUE(i18n::Locale::Get().SetLanguage(2));
    }
    void TearDown() override
    {
        i18n::Locale::Get().SetLanguage(2);
        i18n::Locale::Get().ClearCatalogs();
        i18n::Locale::Get().SetBaseFolder(m_savedBase);
        CatalogFixture::TearDown();
    }
    std::u16string m_savedBase;
};

TEST_F(StaticCameraLanguage, CameraInUseStaysAcrossALanguageChange)
{
    PreviewFixture f(true);
    // The capture thread reports the camera busy.
    std::thread([&] { f.preview->OnVideoDeviceCreated(2); }).join();
    ASSERT_TRUE(f.Until([&] { return f.owner.LastState() == CStaticCamera::kInUse; }));
    EXPECT_TRUE(f.preview->IsCameraInUse());
    EXPECT_TRUE(f.preview->PreviewIcon().isVisible());
    EXPECT_EQ(f.preview->PreviewIcon().GetText(), u"Camera is in use");
    ASSERT_TRUE(ChangeUiLanguage(86));
    EXPECT_EQ(f.preview->PreviewIcon().GetText(), u"Kamera wird benutzt");
    EXPECT_EQ(f.preview->SettingsButton().GetWindowText(), u"Einstellungen...");

    // Any other event: state 1.
    std::thread([&] { f.preview->OnVideoDeviceCreated(3); }).join();
    ASSERT_TRUE(f.Until([&] { return f.owner.LastState() == CStaticCamera::kNoCamera; }));
}

TEST(StaticCamera, OpensTheCameraOfTheSettingsElseTheFirst)
{
    testsupport::TempFolder home("velmo-preview");
    testsupport::EnvGuard env;
    env.Set("XDG_CONFIG_HOME", home.Path());
    const std::u16string otherPath = camera_tests::UsbPath(u"vid_7777&pid_0002&mi_00", u"q&0");
    camera_tests::SyntheticCamera other(u"Pattern (other)", otherPath,
                                        std::vector<video::PatternFormat>{{MEDIASUBTYPE_YUY2, 352, 288, kFrame}});
    PreviewFixture f(true);
    const std::vector<CVideoDeviceInfo> known = g_pMediaDeviceMgr->GetVideoDevices();
    ASSERT_GE(known.size(), 2u);
    for (const std::u16string& chosen : {known[1].strDevicePath, known[0].strDevicePath}) {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Camera = chosen;
        ASSERT_TRUE(video.Save());
        ASSERT_TRUE(f.Running());
        EXPECT_EQ(f.preview->CaptureManager()->GetCurrentDevicePath(), chosen);
    }
    CSettingsReg::CVideo video;
    video.Reset();
    video.Camera = u"a camera that is gone";
    ASSERT_TRUE(video.Save());
    ASSERT_TRUE(f.Running());
    EXPECT_EQ(f.preview->CaptureManager()->GetCurrentDevicePath(), known[0].strDevicePath) << "the first camera";
}

} // namespace static_camera_tests
