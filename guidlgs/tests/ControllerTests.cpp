#include "guidlgs/Controller.h"

#include "devices/MediaDeviceMgr.h"
#include "devices/tests/CameraTestSupport.h"
#include "services/AppShell.h"
#include "platform/threads/MsgQueue.h"
#include "testing/PulseDaemon.h"

#include "model/tests/ModelTestSupport.h"
#include "platform/audio/FakeAudio.h"
#include "model/GlobalParams.h"
#include "runtime/SettingsReg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <vector>

namespace controller_tests {

namespace {

// The owner: records the bar's notifications (for the device choices, what they pointed at).
class Owner : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    Owner() { resize(640, 200); }
    LRESULT OnNotify(WPARAM code, LPARAM value)
    {
        if (code == CN_SELECT_CAMERA)
            camera = *reinterpret_cast<const std::u16string*>(value);
        if (code == CN_SELECT_MICROPHONE || code == CN_SELECT_SPEAKER)
            device = reinterpret_cast<const DSDevice*>(value)->Id;
        notes.push_back({static_cast<int>(code), code >= CN_SELECT_CAMERA ? 0 : static_cast<int>(value)});
        return 0;
    }
    std::vector<std::pair<int, int>> notes;
    std::u16string camera;
    GUID device = GUID_NULL;
};

BEGIN_MESSAGE_MAP(Owner, win::ui::Window)
ON_MESSAGE(WM_CONTROLLER_NOTIFY, &Owner::OnNotify)
END_MESSAGE_MAP()

using Notes = std::vector<std::pair<int, int>>;

void Click(QWidget* w)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint at = w->mapTo(w->window(), QPoint(w->width() / 2, w->height() / 2));
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

class ControllerTest : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        backend = std::make_shared<audio::FakeBackend>();
        backend->SetEndpoints(audio::Direction::Playback, {{"spk_a", "Speakers A", 0}, {"spk_b", "Speakers B", 1}});
        backend->SetEndpoints(audio::Direction::Capture, {{"mic_a", "Microphone A", 0}});
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    }
    void Make()
    {
        bar = std::make_unique<CController>(backend);
        ASSERT_TRUE(bar->Create(0, 130, 640, 200, &owner));
    }
    std::shared_ptr<audio::FakeBackend> backend;
    Owner owner;
    std::unique_ptr<CController> bar;
};

TEST_F(ControllerTest, TheBarLaysItsControlsOutAroundTheMiddleInTheirFirstStates)
{
    Make();
    struct Place {
        UINT id;
        QRect rect;
        bool visible, enabled;
    };
    const Place places[] = {
        {IDC_CTRL_STOP, {261, 6, 36, 51}, true, false},
        {IDC_CTRL_RECORD, {295, 6, 50, 51}, true, false},
        {IDC_CTRL_PLAY, {343, 6, 36, 51}, true, false},
        {IDC_CTRL_STOP_CAMERA, {15, 37, 26, 26}, true, true},
        {IDC_CTRL_START_CAMERA, {15, 37, 26, 26}, false, true},
        {IDC_CTRL_CAMERA_MENU, {41, 37, 17, 26}, true, false}, // no webcam
        {IDC_CTRL_MUTE_MIC, {71, 37, 26, 26}, true, false},
        {IDC_CTRL_UNMUTE_MIC, {71, 37, 26, 26}, false, true},
        {IDC_CTRL_MIC_MENU, {97, 37, 17, 26}, true, true},
        {IDC_CTRL_MUTE_SPEAKERS, {462, 37, 26, 26}, true, true},
        {IDC_CTRL_UNMUTE_SPEAKERS, {462, 37, 26, 26}, false, true},
        {IDC_CTRL_SPEAKER_MENU, {488, 37, 17, 26}, true, true},
    };
    for (const Place& p : places) {
        CBtnEx& b = bar->Button(p.id);
        EXPECT_EQ(b.geometry(), p.rect) << p.id;
        EXPECT_EQ(b.isVisibleTo(bar.get()), p.visible) << p.id;
        EXPECT_EQ(b.isEnabled(), p.enabled) << p.id;
    }
    EXPECT_EQ(bar->MicVolume().geometry(), QRect(118, 42, 70, 16));
    EXPECT_EQ(bar->MicLevel().geometry(), QRect(188, 39, 8, 20));
    EXPECT_EQ(bar->SpeakerVolume().geometry(), QRect(508, 42, 70, 16));
    EXPECT_EQ(bar->SpeakerLevel().geometry(), QRect(579, 39, 8, 20));
    // The centre picture from x c - 115, the tile on both sides, the logo at the top right.
    const QImage shot = bar->grab().toImage();
    auto frame = [](unsigned id) {
        return QColor((40) % 256, static_cast<int>((id * 37) % 200 + 40), static_cast<int>((id * 91) % 200 + 40));
    };
    auto near = [](QRgb a, QColor b) { return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue()) <= 6; };
    EXPECT_TRUE(near(shot.pixel(320, 65), frame(5147))) << "the centre picture";
    EXPECT_TRUE(near(shot.pixel(150, 20), QColor(170, 170, 190))) << "the tile's row 20 on the left";
    EXPECT_TRUE(near(shot.pixel(600, 30), QColor(180, 180, 210))) << "and on the right";
    EXPECT_TRUE(near(shot.pixel(640 - 61 - 5 + 30, 10), frame(5149))) << "the logo";
}

TEST_F(ControllerTest, ButtonsAndSlidersTellTheOwner)
{
    Make();
    owner.notes.clear();
    for (UINT id : {IDC_CTRL_PLAY, IDC_CTRL_RECORD, IDC_CTRL_STOP})
        bar->Button(id).setEnabled(true);
    Click(&bar->Button(IDC_CTRL_PLAY));
    Click(&bar->Button(IDC_CTRL_RECORD));
    Click(&bar->Button(IDC_CTRL_STOP));
    Click(&bar->Button(IDC_CTRL_STOP_CAMERA));
    EXPECT_TRUE(bar->Button(IDC_CTRL_START_CAMERA).isVisibleTo(bar.get()));
    EXPECT_FALSE(bar->Button(IDC_CTRL_CAMERA_MENU).isEnabled());
    Click(&bar->Button(IDC_CTRL_START_CAMERA));
    EXPECT_TRUE(bar->Button(IDC_CTRL_STOP_CAMERA).isVisibleTo(bar.get()));
    EXPECT_EQ(owner.notes, (Notes{{CN_PLAY, 0}, {CN_RECORD, 0}, {CN_STOP, 0}, {CN_CAMERA, 0}, {CN_CAMERA, 1}}));

    owner.notes.clear();
    bar->SpeakerLevel().m_nLevel = 40;
    Click(&bar->Button(IDC_CTRL_MUTE_SPEAKERS));
    EXPECT_TRUE(bar->SpeakersMuted());
    EXPECT_EQ(bar->SpeakerLevel().m_nLevel, 0);
    // The speaker slider moved while muted unmutes first.
    bar->SpeakerVolume().SetPos(35);
    bar->SendMessage(WM_HSCROLL, 8, IDC_CTRL_SPEAKER_VOLUME);
    EXPECT_FALSE(bar->SpeakersMuted());
    EXPECT_TRUE(bar->Button(IDC_CTRL_MUTE_SPEAKERS).isVisibleTo(bar.get()));
    bar->MicVolume().SetPos(42);
    bar->SendMessage(WM_HSCROLL, 8, IDC_CTRL_MIC_VOLUME);
    EXPECT_EQ(owner.notes, (Notes{{CN_SPEAKERS, 0}, {CN_SPEAKERS, 1}, {CN_SPEAKER_VOLUME, 35}, {CN_MIC_VOLUME, 42}}));
    EXPECT_NEAR(backend->SessionVolume(audio::Direction::Capture), 0.42f, 0.01f) << "the capture volume set";

    // Enter, Escape and Space press nothing.
    owner.notes.clear();
    bar->Button(IDC_CTRL_PLAY).setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space})
        QTest::keyClick(&bar->Button(IDC_CTRL_PLAY), key);
    EXPECT_TRUE(owner.notes.empty());
}

TEST_F(ControllerTest, TheSpeakerVolumeIsKeptAndTheMasterVolumeCappedAt60)
{
    struct Case {
        float master;
        float after;
    };
    for (const Case c : {Case{0.8f, 0.6f}, Case{0.5f, 0.5f}}) {
        CSettingsReg::CAudioDevices settings;
        settings.Load();
        settings.SpkVolume = 75;
        ASSERT_TRUE(settings.Save());
        backend->SetSessionVolume(audio::Direction::Playback, c.master);
        owner.notes.clear();
        Make();
        EXPECT_NEAR(backend->SessionVolume(audio::Direction::Playback), c.after, 0.01f);
        EXPECT_EQ(bar->SpeakerVolume().GetPos(), 75);
        EXPECT_EQ(owner.notes, (Notes{{CN_SPEAKER_VOLUME, 75}}));
        bar->SpeakerVolume().SetPos(30);
        bar->DestroyWindow();
        bar.reset();
        CSettingsReg::CAudioDevices stored;
        stored.Load();
        EXPECT_EQ(stored.SpkVolume, 30);
    }
}

TEST_F(ControllerTest, DeviceMenusCheckTheStoredChoiceAndOnlyANewChoiceIsSent)
{
    Make();
    win::ui::HMENU menu = bar->MakeAudioDeviceMenu(false);
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].text, u"Default device");
    EXPECT_EQ(menu->items[1].text, u"Speakers A");
    EXPECT_EQ(menu->items[2].id, ID_SPEAKER_FIRST + 2u);
    EXPECT_TRUE(menu->items[0].flags & win::ui::MF_CHECKED) << "nothing stored: the default device";
    EXPECT_FALSE(menu->items[2].flags & win::ui::MF_CHECKED);
    win::ui::DestroyMenu(menu);

    owner.notes.clear();
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 0, 0); // the stored one
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 7, 0); // past the list
    EXPECT_TRUE(owner.notes.empty());
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 2, 0);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0].first, CN_SELECT_SPEAKER);
    EXPECT_EQ(owner.device, bar->SoundDevices().SpkDevices[2].Id);

    // The owner stores it and tells the bar; the menu then checks it.
    CSettingsReg::CAudioDevices settings;
    settings.Load();
    settings.SpkDeviceNameDS = owner.device;
    settings.Save();
    bar->SendMessage(WM_CONTROLLER_DEVICES, 0, 0);
    menu = bar->MakeAudioDeviceMenu(false);
    EXPECT_TRUE(menu->items[2].flags & win::ui::MF_CHECKED);
    win::ui::DestroyMenu(menu);
    menu = bar->MakeAudioDeviceMenu(true);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[1].text, u"Microphone A");
    win::ui::DestroyMenu(menu);

    // Without a webcam the camera menu holds only its disabled settings item.
    menu = bar->MakeCameraMenu();
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].id, static_cast<UINT_PTR>(ID_CAMERA_SETTINGS));
    EXPECT_TRUE(menu->items[0].flags & win::ui::MF_GRAYED);
    win::ui::DestroyMenu(menu);
}

struct Texts : IStatisticsTarget {
    void Set(DWORD, DWORD) override {}
    void SetText(DWORD id, const std::u16string& text) override { texts.push_back({id, text}); }
    std::vector<std::pair<DWORD, std::u16string>> texts;
};

TEST_F(ControllerTest, TheCameraMenuListsTheDefaultEntryAndEveryWebcamAndReportsANewChoice)
{
    camera_tests::SyntheticCamera one(u"Pattern one", camera_tests::UsbPath(u"vid_7777&pid_0001&mi_00", u"p&1"));
    camera_tests::SyntheticCamera two(u"Pattern two", camera_tests::UsbPath(u"vid_7777&pid_0002&mi_00", u"p&2"));
    ASSERT_TRUE(CreateMediaDeviceMgr());
    MSG probe;
    PeekMessageW(&probe, nullptr, 0, 0, 0);
    Texts stats;
    SetStatisticsTarget(GetCurrentThreadId(), &stats);
    Make();
    EXPECT_TRUE(bar->Button(IDC_CTRL_CAMERA_MENU).isEnabled()) << "webcams listed";
    CSettingsReg::CVideo video;
    video.Load();
    video.Camera = u"a vanished camera";
    video.Save();
    // The webcams in the device manager's order.
    const std::vector<CVideoDeviceInfo> webcams = g_pMediaDeviceMgr->GetVideoDevices();
    ASSERT_EQ(webcams.size(), 2u);
    const std::u16string chosen = webcams[1].strDevicePath;
    win::ui::HMENU menu = bar->MakeCameraMenu();
    ASSERT_EQ(menu->items.size(), 4u);
    EXPECT_EQ(menu->items[0].text, u"Default device");
    EXPECT_TRUE(menu->items[0].flags & win::ui::MF_CHECKED) << "a vanished camera falls back to the default";
    EXPECT_EQ(menu->items[1].text, webcams[0].strName);
    EXPECT_EQ(menu->items[2].text, webcams[1].strName);
    EXPECT_EQ(menu->items[2].id, ID_CAMERA_FIRST + 2u);
    EXPECT_EQ(menu->items[3].id, static_cast<UINT_PTR>(ID_CAMERA_SETTINGS));
    EXPECT_TRUE(menu->items[3].flags & win::ui::MF_GRAYED) << "no camera offers property pages here";
    win::ui::DestroyMenu(menu);
    video.Load();
    EXPECT_EQ(video.Camera, u"") << "the fallback is saved";

    owner.notes.clear();
    bar->SendMessage(WM_COMMAND, ID_CAMERA_FIRST + 0, 0); // the stored (default) one
    EXPECT_TRUE(owner.notes.empty());
    bar->SendMessage(WM_COMMAND, ID_CAMERA_FIRST + 2, 0);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0].first, CN_SELECT_CAMERA);
    EXPECT_EQ(owner.camera, chosen);
    // The owner stores it; choosing the default entry then reports an empty name.
    video.Camera = chosen;
    video.Save();
    bar->SendMessage(WM_COMMAND, ID_CAMERA_FIRST + 0, 0);
    EXPECT_EQ(owner.camera, u"");
    // Each choice is counted with the camera's name and device id (the first webcam for the default).
    ASSERT_EQ(stats.texts.size(), 3u);
    EXPECT_EQ(stats.texts[0].first, 39u);
    auto counted = [](const CVideoDeviceInfo& w) {
        return w.strName + (w.strName == u"Pattern one" ? u"@vid_7777&pid_0001&mi_00" : u"@vid_7777&pid_0002&mi_00");
    };
    EXPECT_EQ(stats.texts[1].second, counted(webcams[1]));
    EXPECT_EQ(stats.texts[2].second, counted(webcams[0]));
    SetStatisticsTarget(0, nullptr);
    bar.reset();
    DestroyMediaDeviceMgr();
}

TEST_F(ControllerTest, AMenuHoldsAtMost21Devices)
{
    std::vector<audio::Endpoint> many;
    for (int i = 0; i < 25; ++i)
        many.push_back({"spk_" + std::to_string(i), "Speakers " + std::to_string(i), i});
    backend->SetEndpoints(audio::Direction::Playback, many);
    Make();
    win::ui::HMENU menu = bar->MakeAudioDeviceMenu(false);
    ASSERT_EQ(menu->items.size(), kControllerMenuEntries);
    EXPECT_EQ(menu->items.back().id, ID_SPEAKER_FIRST + 20u) << "no id of the next range";
    win::ui::DestroyMenu(menu);
    owner.notes.clear();
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 21, 0); // the first microphone id: not a speaker
    for (const auto& note : owner.notes)
        EXPECT_NE(note.first, CN_SELECT_SPEAKER);
}

// The real sound server: its two null sinks and their monitors are listed after the default entry.
TEST_F(ControllerTest, APulseAudioServersDevicesFillTheMenus)
{
    testsupport::PulseDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start(&error)) << error;
    std::shared_ptr<audio::IBackend> pulse = audio::MakePulseBackend();
    ASSERT_TRUE(pulse);
    bar = std::make_unique<CController>(pulse);
    ASSERT_TRUE(bar->Create(0, 130, 640, 200, &owner));
    win::ui::HMENU menu = bar->MakeAudioDeviceMenu(false);
    ASSERT_GE(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].text, u"Default device");
    EXPECT_TRUE(menu->items[0].flags & win::ui::MF_CHECKED);
    std::vector<std::u16string> names;
    for (const auto& item : menu->items)
        names.push_back(item.text);
    win::ui::DestroyMenu(menu);
    const std::vector<DSDevice>& speakers = bar->SoundDevices().SpkDevices;
    ASSERT_EQ(speakers.size(), names.size());
    for (size_t i = 1; i < speakers.size(); ++i)
        EXPECT_EQ(names[i], speakers[i].Name);
    owner.notes.clear();
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST, 0);
    EXPECT_TRUE(owner.notes.empty()) << "the stored one";
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 1, 0);
    bar->SendMessage(WM_COMMAND, ID_MIC_FIRST + 1, 0);
    ASSERT_EQ(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[0].first, CN_SELECT_SPEAKER);
    EXPECT_EQ(owner.notes[1].first, CN_SELECT_MICROPHONE);
    EXPECT_EQ(owner.device, bar->SoundDevices().MicDevices[1].Id);
    bar.reset();
}

TEST_F(ControllerTest, APartnerLogoTakesTheRightAndTheProductLogoMovesLeft)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    BitmapCore* partner = new BitmapCore;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    ASSERT_TRUE(partner->CreateFromImage(image));
    BitmapCore* previous = std::exchange(params->m_pLogo, partner);
    Make();
    const QImage shot = bar->grab().toImage();
    params->m_pLogo = previous;
    delete partner;
    auto near = [](QRgb a, QColor b) { return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue()) <= 6; };
    EXPECT_TRUE(near(shot.pixel(640 - 40 - 5 + 20, 10), QColor(10, 200, 30))) << "a copy of the partner logo";
    const QColor product(40, static_cast<int>((5709u * 37) % 200 + 40), static_cast<int>((5709u * 91) % 200 + 40));
    EXPECT_TRUE(near(shot.pixel(4 + 30, 12), product)) << "the product logo at (4, 1)";
}

TEST(ControllerFind, TheStoredDeviceOrTheFirst)
{
    std::vector<DSDevice> list(3);
    list[1].Id = MakeGuid("11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(CController::FindAudioDevice(list, list[1].Id), &list[1]);
    EXPECT_EQ(CController::FindAudioDevice(list, MakeGuid("99999999-2222-3333-4444-555555555555")), &list[0]);
    EXPECT_EQ(CController::FindAudioDevice({}, GUID_NULL), nullptr);
}

} // namespace

} // namespace controller_tests
