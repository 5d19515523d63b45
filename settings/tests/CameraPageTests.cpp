// The webcam check as the welcome center shows it, on synthetic pattern cameras in the device registry
// (on a virtual frame clock), a camera that is held by another program, and no camera at all: the
// page's states walked through its buttons and links and read from its picture, the camera list, the
// stored camera, the snapshot in the photo box, and the preview stopping and reloading while frames
// arrive.
#include "WizardTestSupport.h"

#include "devices/tests/CameraTestSupport.h"
#include "model/SignedInUser.h"
#include "runtime/SettingsReg.h"
#include "settings/CameraMB.h"
#include "settings/CameraPage.h"
#include "settings/ChangeDeviceMB.h"
#include "testing/ScriptedCameraOwner.h"
#include "testing/WaitLimit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace wizard_tests;

namespace {

constexpr REFERENCE_TIME kFrame = 666666; // 15 frames a second
const QRect kTitleBand(0, 250, kPageWidth, 20);
// The cross and the check stand 32 px left of the title.
const QColor kCross = FrameColour(13534, 0), kCheck = FrameColour(13523, 0);

std::u16string PathOf(const char16_t* vidPid) { return camera_tests::UsbPath(vidPid, u"7&1a2b3c&0&0000"); }

// A camera in the device registry that another program takes once it is listed: opening it is then a
// sharing violation until it is let go.
class HeldCamera {
public:
    HeldCamera(std::u16string name, std::u16string path, std::shared_ptr<video::CFrameClock> clock)
    {
        video::VideoDeviceMoniker m;
        m.DevicePath = std::move(path);
        m.FriendlyName = std::move(name);
        m.BindToObject = [held = m_held, clock, n = m.FriendlyName](IBaseFilter** out) -> HRESULT {
            if (held->load())
                return MakeHr(0x80070020);
            *out = video::CreatePatternSource({{MEDIASUBTYPE_YUY2, 352, 288, kFrame}}, clock, n.c_str());
            return *out ? S_OK : E_FAIL;
        };
        m_id = video::RegisterVideoInputDevice(std::move(m));
    }
    ~HeldCamera() { video::UnregisterVideoInputDevice(m_id); }
    void Hold() { m_held->store(true); }
    void LetGo() { m_held->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> m_held = std::make_shared<std::atomic<bool>>(false);
    int m_id = 0;
};

class CameraPageTest : public CheckPageFixture {
public:
    void TearDown() override
    {
        CheckPageFixture::TearDown();
        DestroyMediaDeviceMgr();
        cameras.clear();
    }
    // A pattern camera offering one format; its frames carry counters from `first` on.
    void AddCamera(const char16_t* name, const char16_t* vidPid, LONG width = 352, LONG height = 288,
                   uint32_t first = 0)
    {
        std::vector<video::PatternFormat> formats{{MEDIASUBTYPE_YUY2, 352, 288, kFrame}};
        if (width != 352)
            formats.push_back({MEDIASUBTYPE_YUY2, width, height, kFrame});
        cameras.push_back(std::make_unique<camera_tests::SyntheticCamera>(name, PathOf(vidPid), formats, clock, first));
    }
    // The machine's cameras are known; the welcome center opens on the webcam tab (observed by the
    // recorder as the main window observes it).
    CCameraPage& Open(const std::function<void()>& listed = {})
    {
        CreateMediaDeviceMgr();
        if (listed)
            listed();
        auto* dlg = new CWelcomeCenterDlg;
        dlg->SetAutoDelete(true);
        dlg->Attach(&recorder);
        EXPECT_TRUE(dlg->CreateModeless());
        dlg->show();
        Deliver();
        window = dlg;
        ChooseTab(CCheckAudioVideoDlg::kTabWebcam);
        auto* page = dynamic_cast<CCameraPage*>(Wizard().GetCheckPage(CCheckAudioVideoDlg::kTabWebcam));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // Runs the GUI, moving the cameras' clock a frame at a time, until `done` holds.
    bool Until(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(
            [&] {
                clock->Advance(kFrame);
                return done();
            },
            static_cast<int>(testsupport::kWaitLimitMs));
    }
    bool UntilState(CCameraPage& page, int state)
    {
        const bool reached = Until([&] { return page.GetState() == state; });
        EXPECT_TRUE(reached) << "state " << page.GetState() << ", waited for " << state;
        return reached;
    }
    int Result() { return Wizard().GetCheckResult(CCheckAudioVideoDlg::kTabWebcam); }
    static std::u16string StoredCamera()
    {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        return video.Camera;
    }
    static void StoreCamera(const std::u16string& path)
    {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        video.Camera = path;
        video.Save();
    }
    // The visible buttons of the page, by control id.
    static std::vector<UINT> VisibleButtons(CCameraPage& page)
    {
        std::vector<UINT> ids;
        for (UINT id = IDC_CAM_YES; id <= IDC_CAM_CHECK_AGAIN; ++id)
            if (page.GetButton(id).isVisible())
                ids.push_back(id);
        return ids;
    }
    static QImage PageShot(CCameraPage& page) { return Shot(&page); }
    // A modal box of type Box while it runs.
    template <class Box> static Box* RunningBox()
    {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = dynamic_cast<Box*>(w); box && box->IsModalRunning())
                return box;
        return nullptr;
    }
    // Runs `start` (which opens a modal box of type Box) and, once the box runs, `act` on it; a box
    // still open after the wait limit is ended. Whether the box was seen.
    template <class Box> bool WithBox(const std::function<void()>& start, const std::function<void(Box&)>& act)
    {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            clock->Advance(kFrame);
            Box* box = RunningBox<Box>();
            if (!box)
                return;
            poll.stop();
            seen = true;
            act(*box);
        });
        poll.start(0);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (Box* box = RunningBox<Box>())
                box->EndDialog(-5);
        });
        guard.start(static_cast<int>(testsupport::kWaitLimitMs));
        start();
        // A box that the click opens runs within it; one that a frame opens comes later.
        const bool shown = QTest::qWaitFor([&] { return seen; }, static_cast<int>(testsupport::kWaitLimitMs));
        poll.stop();
        return shown;
    }
    static void ClickLink(CCameraPage& page, int link)
    {
        const RECT r = page.GetLinkRect(link);
        ASSERT_FALSE(IsRectEmpty(r)) << "link " << link;
        Click(&page, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    static void Pick(CCameraPage& page, int row)
    {
        QComboBox* box = page.GetCameraList().Box();
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(row);
        emit box->activated(row);
        Deliver();
    }

    std::shared_ptr<video::CVirtualFrameClock> clock = std::make_shared<video::CVirtualFrameClock>();
    std::vector<std::unique_ptr<camera_tests::SyntheticCamera>> cameras;
    Recorder recorder;
};

bool HasInk(const QImage& shot, const QRect& area) { return InkColumns(shot, area).first >= 0; }

} // namespace

TEST(CameraPageFormats, HdIsWiderThan800AndHigherThan600)
{
    const struct {
        const char16_t* formats;
        bool hd;
    } cases[] = {
        {u"YUY2  16 bits 1280 X 720", true},
        {u"RGB 24 bits 800 X 600", false},
        {u"RGB 24 bits 801 X 601", true},
        {u"RGB 24 bits 800 X 720", false},
        {u"RGB 24 bits 1280 X 600", false},
        {u"YUY2  16 bits 640 X 480;MJPG  24 bits 1280 X 720", true},
        {u"YUY2  16 bits 640 X 480;RGB 24 bits 352 X 288", false},
        {u"", false},
        {u"YUY2  16 bits 1280", false},            // cut off before the height
        {u"YUY2  16 bits 1280 X", false},          // the height piece missing
        {u";;;", false},
        {u"garbage;RGB 24 bits 1920 X 1080", true}, // a bad entry does not hide a good one
        {u"RGB 24 bits wide X high", false},
        {u"RGB 24 bits 99999999999999999999 X 99999999999999999999", false}, // no such size
        {u"RGB 24 bits 1920x X 1080p", true},    // read as far as the digits go
    };
    for (const auto& c : cases) {
        CVideoDeviceInfo device;
        device.strFormats = c.formats;
        EXPECT_EQ(CCameraPage::IsHDSupported(device), c.hd) << testing::PrintToString(std::u16string(c.formats));
    }
}

TEST_F(CameraPageTest, APatternCameraLoadsAndShowsItsPicture)
{
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    CStaticCam& preview = page.GetPreview();
    EXPECT_EQ(preview.GetDlgCtrlID(), 13547);
    EXPECT_EQ(preview.geometry(), QRect(155, 29, 220, 180));
    EXPECT_EQ(preview.LoadingAnimation().GetDlgCtrlID(), 8091);
    EXPECT_EQ(preview.VideoWindow().geometry(), QRect(110 - 106, 4, 212, 172));
    EXPECT_TRUE(preview.VideoWindow().isVisible());
    EXPECT_FALSE(preview.LoadingAnimation().isVisible());
    EXPECT_FALSE(preview.HasNoCameraPicture());
    EXPECT_EQ(VisibleButtons(page), (std::vector<UINT>{IDC_CAM_YES, IDC_CAM_NO, IDC_CAM_YES_NOT_CLEARLY}));
    // One webcam: the default entry and the camera; list and change link stay hidden.
    EXPECT_EQ(page.GetNames(), (std::vector<std::u16string>{u"Default device", u"Pattern One"}));
    EXPECT_FALSE(page.GetCameraList().isVisible());
    EXPECT_TRUE(IsRectEmpty(page.GetLinkRect(CCameraPage::kChangeLink)));
    EXPECT_EQ(page.GetCameraPath(), u"") << "the default device: the first webcam opens";
    EXPECT_EQ(page.GetPreview().CaptureManager()->GetCurrentDevicePath(), PathOf(u"vid_1111&pid_0001&mi_00"));

    // The live pattern reaches the video window.
    ASSERT_TRUE(Until([&] {
        const QImage shot = preview.VideoWindow().grab().toImage();
        return shot.pixel(106, 120) != qRgb(0, 0, 0);
    }));
    // The frame: grey around the black inset.
    preview.VideoWindow().hide();
    const QImage frame = preview.grab().toImage();
    EXPECT_TRUE(Near(frame.pixel(0, 90), QColor(153, 153, 153)));
    EXPECT_TRUE(Near(frame.pixel(219, 90), QColor(153, 153, 153)));
    EXPECT_TRUE(Near(frame.pixel(110, 90), Qt::black));
    preview.VideoWindow().show();

    const QImage shot = PageShot(page);
    EXPECT_TRUE(HasInk(shot, kTitleBand)) << "Do you see yourself?";
    EXPECT_TRUE(HasInk(shot, QRect(155, 212, 400, 20))) << "the camera line";
    EXPECT_TRUE(HasInk(shot, QRect(0, 5, kPageWidth, 20))) << "the recommendation";
    EXPECT_EQ(Result(), CCheckAudioVideoDlg::kNotChecked);
}

// Every road through the check, from the question "Do you see yourself?": the state each step ends
// in, the buttons then shown, the result and what the picture shows.
TEST_F(CameraPageTest, TheAnswersLeadThroughTheStates)
{
    struct Step {
        std::function<void(CameraPageTest&, CCameraPage&)> act;
        int state;
        std::vector<UINT> buttons;
        int result;
        int mark; // 0 none, 1 check, 2 cross
    };
    const auto press = [](UINT id) {
        return [id](CameraPageTest&, CCameraPage& page) { Press(page.GetButton(id)); };
    };
    const auto checkAgain = [](CameraPageTest& t, CCameraPage& page) {
        Press(page.GetButton(IDC_CAM_CHECK_AGAIN));
        ASSERT_TRUE(t.UntilState(page, 6));
    };
    const std::vector<UINT> answers{IDC_CAM_YES, IDC_CAM_NO, IDC_CAM_YES_NOT_CLEARLY};
    const struct {
        const char* name;
        LONG signedIn;
        std::vector<Step> steps;
    } cases[] = {
        {"yes, signed in, then skip", 1,
         {{press(IDC_CAM_YES), 7, {IDC_CAM_TAKE_PHOTO, IDC_CAM_SKIP}, 0, 0},
          {press(IDC_CAM_SKIP), 8, {}, 1, 1}}},
        {"yes, not signed in", 0, {{press(IDC_CAM_YES), 8, {}, 1, 1}}},
        {"no twice", 0,
         {{press(IDC_CAM_NO), 11, {IDC_CAM_CHECK_AGAIN}, 0, 0},
          {checkAgain, 6, answers, 0, 0},
          {press(IDC_CAM_NO), 12, {}, 2, 2}}},
        {"yes, not clearly, then no", 0,
         {{press(IDC_CAM_YES_NOT_CLEARLY), 9, {IDC_CAM_YES, IDC_CAM_NO}, 0, 0},
          {press(IDC_CAM_NO), 10, {}, 1, 0}}},
        {"yes, not clearly, then yes", 1,
         {{press(IDC_CAM_YES_NOT_CLEARLY), 9, {IDC_CAM_YES, IDC_CAM_NO}, 0, 0},
          {press(IDC_CAM_YES), 7, {IDC_CAM_TAKE_PHOTO, IDC_CAM_SKIP}, 0, 0}}},
    };
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.signedIn = c.signedIn;
        CCameraPage& page = Open();
        ASSERT_TRUE(UntilState(page, 6));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& s = c.steps[i];
            s.act(*this, page);
            Deliver();
            EXPECT_EQ(page.GetState(), s.state);
            EXPECT_EQ(VisibleButtons(page), s.buttons);
            EXPECT_EQ(Result(), s.result);
            const QImage shot = PageShot(page);
            EXPECT_TRUE(HasInk(shot, kTitleBand));
            const QRect markArea(0, 240, kPageWidth / 2, 40);
            EXPECT_EQ(AnyNear(shot, markArea, kCheck, 2), s.mark == 1);
            EXPECT_EQ(AnyNear(shot, markArea, kCross, 2), s.mark == 2);
        }
        window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DestroyMediaDeviceMgr();
    }
}

TEST_F(CameraPageTest, TheTroubleshootingShowsTheNoCameraPictureAndAsksAgain)
{
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    Press(page.GetButton(IDC_CAM_NO));
    Deliver();
    EXPECT_EQ(page.GetState(), 11);
    EXPECT_TRUE(page.NoAnswered());
    EXPECT_TRUE(page.GetPreview().HasNoCameraPicture());
    EXPECT_FALSE(page.GetPreview().VideoWindow().isVisible());
    EXPECT_FALSE(page.GetCameraList().isVisible()) << "one webcam: no list";
    QImage shot = Shot(&page.GetPreview());
    const int x = (220 - 96) / 2, y = (180 - 96) / 2;
    EXPECT_TRUE(Near(shot.pixel(x + 48, y + 48), FrameColour(13540, 0), 2)) << "the no-camera picture";
    shot = PageShot(page);
    // The two steps (the third only with two webcams), and the closing line.
    EXPECT_TRUE(AnyNear(shot, QRect(2, 277, 18, 18), FrameColour(13531, 0), 2));
    EXPECT_TRUE(AnyNear(shot, QRect(2, 300, 18, 18), FrameColour(13532, 0), 2));
    EXPECT_FALSE(AnyNear(shot, QRect(2, 323, 18, 18), FrameColour(13533, 0), 2));
    EXPECT_TRUE(HasInk(shot, QRect(0, 382, 370, 30)));

    // The default device stays the choice: "Check again" stores nothing and asks again.
    Press(page.GetButton(IDC_CAM_CHECK_AGAIN));
    ASSERT_TRUE(UntilState(page, 6));
    EXPECT_EQ(StoredCamera(), u"");
    EXPECT_TRUE(recorder.statisticTexts.empty());
    EXPECT_FALSE(page.GetPreview().HasNoCameraPicture());
    EXPECT_TRUE(page.GetPreview().VideoWindow().isVisible());
}

TEST_F(CameraPageTest, TwoWebcamsOfferTheListAndTheChosenOneIsStored)
{
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    AddCamera(u"Pattern HD", u"vid_2222&pid_0002&mi_00", 1280, 720, 5000);
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    EXPECT_EQ(page.GetCameraList().GetCount(), 3);
    PageShot(page);
    EXPECT_FALSE(IsRectEmpty(page.GetLinkRect(CCameraPage::kChangeLink))) << "Change webcam";
    EXPECT_GE(page.GetLinkRect(CCameraPage::kChangeLink).left, 406);

    Press(page.GetButton(IDC_CAM_NO));
    Deliver();
    ASSERT_EQ(page.GetState(), 11);
    EXPECT_TRUE(page.GetCameraList().isVisible());
    EXPECT_EQ(page.GetCameraList().geometry(), QRect(182, 347, 178, 20));
    const QImage shot = PageShot(page);
    EXPECT_TRUE(AnyNear(shot, QRect(2, 323, 18, 18), FrameColour(13533, 0), 2)) << "the third step";

    // The HD camera from the list, then "Check again": stored, reported, and open.
    const int row = page.GetCameraList().FindStringExact(-1, u"Pattern HD");
    ASSERT_GT(row, 0);
    Pick(page, row);
    EXPECT_EQ(page.GetCameraPath(), PathOf(u"vid_2222&pid_0002&mi_00"));
    EXPECT_EQ(page.GetCameraName(), u"Pattern HD");
    EXPECT_TRUE(page.IsHD());
    EXPECT_EQ(page.GetChosenIndex(), row);
    Press(page.GetButton(IDC_CAM_CHECK_AGAIN));
    ASSERT_TRUE(UntilState(page, 6));
    EXPECT_EQ(StoredCamera(), PathOf(u"vid_2222&pid_0002&mi_00"));
    EXPECT_EQ(recorder.statisticTexts, (std::vector<std::u16string>{u"Pattern HD@vid_2222&pid_0002&mi_00"}));
    EXPECT_EQ(recorder.Of(EvtId::CEvGEN_UpdateStatisticsText)[0].a, 39);
    EXPECT_EQ(page.GetPreview().CaptureManager()->GetCurrentDevicePath(), PathOf(u"vid_2222&pid_0002&mi_00"));
    EXPECT_EQ(page.GetState(), 6);
    // The question now reads "Now can you see yourself?"; a passed check shows the HD line and badge.
    Press(page.GetButton(IDC_CAM_YES));
    Deliver();
    ASSERT_EQ(page.GetState(), 8);
    const QImage passed = PageShot(page);
    EXPECT_TRUE(AnyNear(passed, QRect(0, 295, kPageWidth, 50), FrameColour(13594, 0), 2)) << "the HD badge";
    EXPECT_TRUE(HasInk(passed, QRect(0, 307, kPageWidth, 20))) << "Your camera is HD compatible.";
    EXPECT_FALSE(IsRectEmpty(page.GetLinkRect(CCameraPage::kTipsLink)));
    EXPECT_TRUE(AnyNear(passed, QRect(0, 428 - 43, kPageWidth - 9, 37), QColor(255, 255, 204), 1)) << "the tips box";

    // Choosing the tab again starts with the stored camera.
    UseNoSound();
    ChooseTab(CCheckAudioVideoDlg::kTabSpeakers);
    ChooseTab(CCheckAudioVideoDlg::kTabWebcam);
    ASSERT_TRUE(UntilState(page, 6));
    EXPECT_EQ(page.GetCameraPath(), PathOf(u"vid_2222&pid_0002&mi_00"));
    EXPECT_EQ(page.GetCameraList().GetCurSel(), row);
    EXPECT_FALSE(page.NoAnswered());
}

TEST_F(CameraPageTest, TheChangeWebcamBoxSwitchesTheCamera)
{
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    AddCamera(u"Pattern Two", u"vid_3333&pid_0003&mi_00", 352, 288, 9000);
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    const int row = page.GetCameraList().FindStringExact(-1, u"Pattern Two");
    ASSERT_GT(row, 0);
    PageShot(page);
    ASSERT_TRUE(WithBox<CChangeDeviceMB>([&] { ClickLink(page, CCameraPage::kChangeLink); },
                                         [&](CChangeDeviceMB& box) {
                                             EXPECT_EQ(box.GetList().GetCount(), 3);
                                             box.GetList().SetCurSel(row);
                                             Click(&box.GetOkButton(), QPoint(10, 10));
                                         }));
    ASSERT_TRUE(Until([&] {
        return page.GetState() == 6 &&
               page.GetPreview().CaptureManager()->GetCurrentDevicePath() == PathOf(u"vid_3333&pid_0003&mi_00");
    }));
    EXPECT_EQ(StoredCamera(), PathOf(u"vid_3333&pid_0003&mi_00"));
    EXPECT_EQ(page.GetChosenIndex(), row);
    EXPECT_EQ(page.GetCameraList().GetCurSel(), row);
}

TEST_F(CameraPageTest, NoWebcamFailsAfterOneRetry)
{
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 2));
    EXPECT_EQ(VisibleButtons(page), std::vector<UINT>{IDC_CAM_CHECK_AGAIN});
    EXPECT_FALSE(page.GetCameraList().isEnabled()) << "no webcam to choose";
    EXPECT_TRUE(page.GetPreview().HasNoCameraPicture());
    EXPECT_TRUE(HasInk(PageShot(page), QRect(0, 282, kPageWidth, 60)));
    EXPECT_EQ(Result(), 0);
    Press(page.GetButton(IDC_CAM_CHECK_AGAIN));
    ASSERT_TRUE(UntilState(page, 3));
    EXPECT_TRUE(VisibleButtons(page).empty());
    EXPECT_EQ(Result(), 2);
    const QImage shot = PageShot(page);
    EXPECT_TRUE(AnyNear(shot, QRect(0, 245, kPageWidth / 2, 32), kCross, 2));
    // The support link opens the support center.
    host.openedUrls.clear();
    ClickLink(page, CCameraPage::kSupportLink);
    ASSERT_EQ(host.openedUrls.size(), 1u);
    EXPECT_NE(host.openedUrls[0].find(u"Support.aspx"), std::u16string::npos);
}

TEST_F(CameraPageTest, ABusyWebcamFailsAfterOneRetryUnlessLetGo)
{
    for (bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go" : "still held");
        HeldCamera held(u"Held", PathOf(u"vid_4444&pid_0004&mi_00"), clock);
        CCameraPage& page = Open([&] { held.Hold(); });
        ASSERT_TRUE(UntilState(page, 4));
        EXPECT_EQ(VisibleButtons(page), std::vector<UINT>{IDC_CAM_CHECK_AGAIN});
        EXPECT_TRUE(page.GetPreview().HasNoCameraPicture());
        EXPECT_FALSE(HasInk(PageShot(page), QRect(0, 5, kPageWidth, 20))) << "no recommendation";
        if (letGo)
            held.LetGo();
        Press(page.GetButton(IDC_CAM_CHECK_AGAIN));
        ASSERT_TRUE(UntilState(page, letGo ? 6 : 5));
        EXPECT_EQ(Result(), letGo ? 0 : 2);
        window->DestroyWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DestroyMediaDeviceMgr();
    }
}

TEST_F(CameraPageTest, AnUnpluggedWebcamRefillsTheListAndClearsTheStoredCamera)
{
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    AddCamera(u"Pattern Two", u"vid_3333&pid_0003&mi_00");
    StoreCamera(PathOf(u"vid_3333&pid_0003&mi_00"));
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    EXPECT_EQ(page.GetCameraPath(), PathOf(u"vid_3333&pid_0003&mi_00"));
    EXPECT_EQ(page.GetCameraName(), u"Pattern Two");
    cameras[1]->Unplug();
    // The list follows at once; the preview loses its camera and shows the no-camera picture.
    ASSERT_TRUE(Until([&] { return page.GetCameraList().GetCount() == 2 && page.GetState() == 2; }));
    EXPECT_EQ(page.GetCameraPath(), u"") << "its device is gone";
    EXPECT_EQ(page.GetCameraList().GetCurSel(), 0);
    EXPECT_TRUE(page.GetPreview().HasNoCameraPicture());
    // "Check again" opens the camera that is left.
    Press(page.GetButton(IDC_CAM_CHECK_AGAIN));
    ASSERT_TRUE(UntilState(page, 6));
    EXPECT_EQ(page.GetPreview().CaptureManager()->GetCurrentDevicePath(), PathOf(u"vid_1111&pid_0001&mi_00"));
}

// The photo box shows the frame the camera took, turned upright and made 264 x 216; saving it passes
// the check and hands the photo to the main window.
TEST_F(CameraPageTest, TakeAPhotoShowsTheUprightFrameInThePhotoBox)
{
    velmo_test::ScopedSignedInUser user(u"alice");
    recorder.signedIn = 1;
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    Press(page.GetButton(IDC_CAM_YES));
    ASSERT_EQ(page.GetState(), 7);
    QImage photo;
    ASSERT_TRUE(WithBox<CCameraMB>([&] { Press(page.GetButton(IDC_CAM_TAKE_PHOTO)); },
                                   [&](CCameraMB& box) {
                                       EXPECT_EQ(box.GetKind(), CCameraMB::kDisplayPhoto);
                                       photo = box.m_Photo.GetImage().copy();
                                       Click(&box.GetSaveButton(), QPoint(10, 10));
                                   }));
    ASSERT_EQ(photo.size(), QSize(264, 216));
    // The pattern's frame counter runs along its top rows: clean black and white blocks there, and
    // never at the bottom, so the picture is upright.
    const auto counterRow = [&](int y) {
        const int block = photo.width() / 32;
        int clean = 0;
        for (int i = 0; i < 32; ++i) {
            const QColor col = photo.pixelColor(i * block + block / 2, y);
            const bool white = col.red() > 200 && col.green() > 200 && col.blue() > 200;
            const bool black = col.red() < 50 && col.green() < 50 && col.blue() < 50;
            clean += white || black;
        }
        return clean == 32;
    };
    EXPECT_TRUE(counterRow(2));
    EXPECT_FALSE(counterRow(photo.height() - 3));
    Deliver();
    EXPECT_EQ(page.GetState(), 8);
    EXPECT_EQ(Result(), 1);
    ASSERT_EQ(recorder.pictures.size(), 1u);
    EXPECT_EQ(recorder.pictures[0].cx, 264);
    EXPECT_FALSE(page.GetPreview().SnapshotRequested());
}

// A camera whose picture rows do not fill whole 4-byte words: the capture pads each row of its RGB
// frames, and the photo is read row by row at that padded length. The frame is the test's own (a
// gradient, red across and green down, the padding filled with noise), handed to the preview as
// the capture hands its frames, right after the photo was asked for.
TEST_F(CameraPageTest, APhotoOfAFrameWithPaddedRowsShowsItsPixels)
{
    velmo_test::ScopedSignedInUser user(u"alice");
    recorder.signedIn = 1;
    cameras.push_back(std::make_unique<camera_tests::SyntheticCamera>(
        u"Narrow One", PathOf(u"vid_1111&pid_0003&mi_00"), std::vector<video::PatternFormat>{{MEDIASUBTYPE_YUY2, 350, 288, kFrame}},
        clock));
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    Press(page.GetButton(IDC_CAM_YES));
    ASSERT_EQ(page.GetState(), 7);
    BITMAPINFOHEADER format{};
    ASSERT_TRUE(page.GetPreview().CaptureManager()->GetPreviewFormat(&format));
    ASSERT_EQ(format.biWidth, 350);
    ASSERT_EQ(format.biBitCount, 24);
    const LONG height = std::abs(format.biHeight);
    const size_t stride = 1052; // 350 x 3 = 1050 bytes, padded to a multiple of 4
    ASSERT_EQ(CWndVRender::FrameBytes(format), stride * static_cast<size_t>(height));
    std::vector<BYTE> frame(stride * static_cast<size_t>(height));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<BYTE>(i * 7919u >> 3); // the padding: noise
    const auto colour = [&](int x, int y) { return QColor(x * 255 / 349, y * 255 / (height - 1), 96); };
    for (int y = 0; y < height; ++y) {
        // Bottom-up rows unless the height is negative; blue, green, red in each pixel.
        BYTE* row = frame.data() + stride * static_cast<size_t>(format.biHeight > 0 ? height - 1 - y : y);
        for (int x = 0; x < 350; ++x) {
            const QColor c = colour(x, y);
            row[3 * x] = static_cast<BYTE>(c.blue());
            row[3 * x + 1] = static_cast<BYTE>(c.green());
            row[3 * x + 2] = static_cast<BYTE>(c.red());
        }
    }
    // Asked for and taken before the camera's clock moves on: this frame is the photo.
    Press(page.GetButton(IDC_CAM_TAKE_PHOTO));
    std::thread([&] { page.GetPreview().OnPreviewFrame(0, frame.data(), static_cast<int>(frame.size())); }).join();
    EXPECT_FALSE(page.GetPreview().SnapshotRequested());
    QImage photo;
    ASSERT_TRUE(WithBox<CCameraMB>([] {},
                                   [&](CCameraMB& box) {
                                       photo = box.m_Photo.GetImage().copy();
                                       Click(&box.GetSaveButton(), QPoint(10, 10));
                                   }));
    ASSERT_EQ(photo.size(), QSize(264, 216));
    // The gradient, scaled to the box: each pixel within a few steps of the colour it stands for.
    int off = 0;
    for (int py = 2; py < photo.height() - 2; py += 9)
        for (int px = 2; px < photo.width() - 2; px += 11) {
            const QColor want = colour(px * 349 / (photo.width() - 1), py * (height - 1) / (photo.height() - 1));
            const QColor got = photo.pixelColor(px, py);
            const int d = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                    std::abs(got.blue() - want.blue())});
            if (d > 8 && off++ < 5)
                ADD_FAILURE() << "at " << px << "," << py << ": " << got.name().toStdString() << " for "
                              << want.name().toStdString();
        }
    EXPECT_EQ(off, 0);
    Deliver();
    ASSERT_EQ(recorder.pictures.size(), 1u);
    EXPECT_EQ(page.GetState(), 8);
}

// The links of states 9 and 10: the settings box (no webcam here has property pages) and the store.
TEST_F(CameraPageTest, TheAdjustAndStoreLinks)
{
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    Press(page.GetButton(IDC_CAM_YES_NOT_CLEARLY));
    Deliver();
    PageShot(page);
    ASSERT_TRUE(WithBox<CCameraMB>([&] { ClickLink(page, CCameraPage::kAdjustLink); },
                                   [&](CCameraMB& box) {
                                       EXPECT_EQ(box.GetKind(), CCameraMB::kSettingsFailed);
                                       box.EndDialog(win::ui::IDCANCEL);
                                   }));
    EXPECT_EQ(page.GetState(), 9);
    Press(page.GetButton(IDC_CAM_NO));
    Deliver();
    ASSERT_EQ(page.GetState(), 10);
    PageShot(page);
    host.openedUrls.clear();
    ClickLink(page, CCameraPage::kStoreLink);
    EXPECT_EQ(host.openedUrls, std::vector<std::u16string>{CCameraPage::StoreAddress()});
    EXPECT_NE(CCameraPage::StoreAddress().find(u"General.aspx?pname=Store"), std::u16string::npos);
}

// Leaving the tab stops the preview and idles the page; frames arriving on the capture thread while
// the page stops and reloads again and again leave it whole.
TEST_F(CameraPageTest, StoppingAndReloadingWhileFramesArrive)
{
    UseNoSound();
    AddCamera(u"Pattern One", u"vid_1111&pid_0001&mi_00");
    CCameraPage& page = Open();
    ASSERT_TRUE(UntilState(page, 6));
    std::atomic<bool> stop{false};
    std::thread frames([&] {
        while (!stop.load()) {
            clock->Advance(kFrame);
            clock->WaitForWaiter(std::chrono::milliseconds(5));
        }
    });
    for (int round = 0; round < 4; ++round) {
        page.GetPreview().RequestSnapshot();
        ChooseTab(CCheckAudioVideoDlg::kTabSpeakers);
        EXPECT_EQ(page.GetState(), 0);
        EXPECT_FALSE(page.GetPreview().VideoWindow().isVisible());
        ChooseTab(CCheckAudioVideoDlg::kTabWebcam);
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.GetState() == 6; }, static_cast<int>(testsupport::kWaitLimitMs)));
    }
    stop = true;
    frames.join();
    // Without a signed-in user a snapshot is dropped: no photo box came up.
    EXPECT_EQ(RunningBox<CCameraMB>(), nullptr);
}

namespace {

// The page as the preview's owner sees it: the states reported, in order.
struct StateRecorder : CCameraNotify {
    void OnCameraState(int state) override { states.push_back(state); }
    void OnSnapshot(Gdiplus::Bitmap*) override { ++snapshots; }
    std::vector<int> states;
    int snapshots = 0;
};

// The GUI loop the capture events are posted through, and settings of the test's own.
class StaticCamTest : public WizardFixture {};

} // namespace

// A preview on its own, with no device manager: stopping one that never started only clears it and
// reports the stop; loading finds no webcam and shows the no-camera picture in the middle of black.
TEST_F(StaticCamTest, WithoutWebcamsItStopsAndShowsTheNoCameraPicture)
{
    ASSERT_EQ(g_pMediaDeviceMgr, nullptr);
    StateRecorder owner;
    win::ui::Window parent;
    parent.resize(240, 200);
    CStaticCam preview(&owner);
    ASSERT_TRUE(preview.Create(RECT{10, 10, 230, 190}, &parent));
    parent.show();
    preview.StopVideo();
    EXPECT_EQ(owner.states, std::vector<int>{CStaticCam::kStopped});
    EXPECT_FALSE(preview.HasNoCameraPicture());
    preview.LoadVideo(u"");
    EXPECT_EQ(owner.states, (std::vector<int>{CStaticCam::kStopped, CStaticCam::kNoCamera}));
    EXPECT_TRUE(preview.HasNoCameraPicture());
    EXPECT_FALSE(preview.LoadingAnimation().isVisible());
    EXPECT_FALSE(preview.VideoWindow().isVisible());
    const QImage shot = Shot(&preview);
    EXPECT_TRUE(Near(shot.pixel(110, 90), FrameColour(13540, 0), 2)) << "centred";
    EXPECT_TRUE(Near(shot.pixel(10, 10), Qt::black));
    EXPECT_TRUE(Near(shot.pixel(0, 10), QColor(153, 153, 153)));
    // The capture events the capture threads post.
    const struct {
        int code;
        int state;
    } events[] = {{2, CStaticCam::kBusy}, {3, CStaticCam::kBusy}, {4, CStaticCam::kNoCamera}, {7, CStaticCam::kNoCamera}};
    for (const auto& e : events) {
        std::thread([&] { preview.OnVideoDeviceCreated(e.code); }).join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.states.size() >= 3; }, static_cast<int>(testsupport::kWaitLimitMs)));
        EXPECT_EQ(owner.states.back(), e.state) << "code " << e.code;
        owner.states.resize(2);
    }
    preview.DestroyWindow();
    EXPECT_EQ(owner.states.back(), CStaticCam::kStopped);
}
