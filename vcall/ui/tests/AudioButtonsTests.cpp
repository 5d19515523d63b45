#include "vcall/DeviceMgr.h"
#include "vcall/ui/AudioButtons.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/Menu.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace VelmoUI;
using uitest::SettingsScope;

namespace {

// A device whose state the test sets and whose switches it counts.
class SwitchDevice : public uitest::FakeDevice {
public:
    void TurnOff() override { ++offs; }
    void TurnOn() override { ++ons; }
    bool IsOff() override { return off; }
    bool IsAvailable() override { return available; }
    int GetVolume() override { return volume; }
    bool off = false;
    bool available = true;
    int volume = 0;
    int offs = 0;
    int ons = 0;
};

// A toolbar stand-in that records the toolkit messages it gets (sent and posted).
class HostWindow : public uitest::TestWindow {
public:
    bool HandleMessage(MSG* m) override
    {
        if (m->message >= WM_USER)
            got.emplace_back(m->message, m->wParam, m->lParam);
        return TestWindow::HandleMessage(m);
    }
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> Of(UINT message)
    {
        QCoreApplication::processEvents();
        std::vector<std::tuple<UINT, WPARAM, LPARAM>> out;
        for (const auto& m : got)
            if (std::get<0>(m) == message)
                out.push_back(m);
        return out;
    }
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
};

struct ButtonSpec {
    const char16_t* id;
    const char16_t* device;
    WORD on;
    WORD off;
};
constexpr ButtonSpec kCamera{u"CAMERA_BTN", u"CAMERA", 11205, 11209};
constexpr ButtonSpec kMic{u"MIC_BTN", u"MIC", 11206, 11211};
constexpr ButtonSpec kSpk{u"SPK_BTN", u"SPK", 11207, 11210};

// The pointer onto `p`, coming from elsewhere (a move to where the pointer already is reports nothing).
using uitest::Hover;

} // namespace

class AudioButtons : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetVirtualScreenWidthForTest(1920);
        for (const char16_t* name : {u"CAMERA", u"MIC", u"SPK"}) {
            auto device = std::make_shared<SwitchDevice>();
            devices[name] = device;
            mgr->AddDevice(name, device);
        }
    }
    void TearDown() override { SetVirtualScreenWidthForTest(0); }

    // A toolbar button with the given id, pictures and device, at x on a 300 x 34 host, attached to the device manager.
    std::shared_ptr<AudioVideoButton> Make(const ButtonSpec& spec, int x = 100, bool volumeWindow = true)
    {
        auto b = std::make_shared<AudioVideoButton>(host.GetHwnd(), spec.id, nullptr, spec.on, spec.off,
                                                    volumeWindow && spec.device != std::u16string(u"CAMERA"));
        b->SetDevice(spec.device, mgr);
        mgr->Attach(b.get());
        host.Add(b, RECT{x, 2, x + 30, 36});
        return b;
    }
    // A button that is not hosted, so it is destroyed with its last owner.
    std::unique_ptr<AudioVideoButton> Loose(const ButtonSpec& spec)
    {
        auto b = std::make_unique<AudioVideoButton>(nullptr, spec.id, nullptr, spec.on, spec.off, true);
        b->SetDevice(spec.device, mgr);
        mgr->Attach(b.get());
        return b;
    }
    SwitchDevice& Device(const char16_t* name) { return *devices[name]; }

    skintest::GuiLoopScope loop;
    SettingsScope settings;
    std::shared_ptr<DeviceMgr> mgr = std::make_shared<DeviceMgr>();
    std::map<std::u16string, std::shared_ptr<SwitchDevice>> devices;
    HostWindow host;
};

TEST_F(AudioButtons, AClickSwitchesTheDeviceWhichGreysTheButtonUntilItsNewStateArrives)
{
    ASSERT_TRUE(host.Open(RECT{100, 500, 400, 540}));
    const auto mic = Make(kMic);
    const auto spk = Make(kSpk, 140);
    uitest::Click(host, QPoint(110, 10));
    EXPECT_EQ(Device(u"MIC").offs, 1);
    EXPECT_EQ(Device(u"MIC").ons, 0);
    EXPECT_FALSE(mic->IsOff()) << "the click sets no state itself";
    EXPECT_EQ(mic->GetState(), Button::kHover);

    mgr->NotifyStateChanging(u"MIC", 1);
    EXPECT_EQ(mic->GetState(), Button::kDisabled);
    EXPECT_EQ(spk->GetState(), Button::kNormal) << "another device's event";
    uitest::Click(host, QPoint(110, 10));
    EXPECT_EQ(Device(u"MIC").offs, 1) << "a greyed button ignores clicks";

    Device(u"MIC").off = true;
    mgr->NotifyStateChanged(u"MIC");
    EXPECT_TRUE(mic->IsOff());
    EXPECT_EQ(mic->GetState(), Button::kHover) << "the state changed: back under the pointer";
    const auto tips = host.Of(WM_CALLUI_TOOLTIP);
    ASSERT_GE(tips.size(), 2u);
    EXPECT_EQ(std::get<1>(tips.front()), 10u);
    EXPECT_EQ(std::get<2>(tips.front()), 0) << "502 removes the tip";
    EXPECT_EQ(std::get<2>(tips.back()), 1) << "503 registers it again";

    // The off strip is drawn: the disabled-then-hover frame of 11211, not of 11206.
    host.GetWnd()->repaint();
    const QImage shot = host.Grab();
    EXPECT_TRUE(uitest::Near(shot.pixel(115, 20), FrameColour(11211, Button::kHover)));

    // A switch that changes nothing brings the button back to normal; a device that went away keeps it grey.
    mgr->NotifyStateChanging(u"MIC", 1);
    mgr->NotifyStateChanged(u"MIC");
    EXPECT_EQ(mic->GetState(), Button::kNormal);
    mgr->NotifyStateChanging(u"MIC", 1);
    Device(u"MIC").available = false;
    Device(u"MIC").off = false;
    host.got.clear();
    mgr->NotifyStateChanged(u"MIC");
    EXPECT_EQ(mic->GetState(), Button::kDisabled);
    EXPECT_FALSE(mic->IsOff());
    EXPECT_TRUE(mic->IsAbsent());
    EXPECT_FALSE(spk->IsAbsent());
    // The tip is registered again, to say that there is no microphone.
    const auto gone = host.Of(WM_CALLUI_TOOLTIP);
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(std::get<1>(gone.back()), 10u);
    EXPECT_EQ(std::get<2>(gone.back()), 1);
}

TEST_F(AudioButtons, TheSpeakerVolumePersistsClampedAndOnlyInAnExistingGroup)
{
    {
        // No settings group: nothing is read, nothing is created.
        auto spk = Loose(kSpk);
        spk->SetVolume(37);
    }
    CSettingsReg::CAudioDevices stored;
    stored.Reset();
    EXPECT_FALSE(stored.Load()) << "the group is never created by the button";
    {
        auto spk = Loose(kSpk);
        mgr->AddDevice(u"SPK", devices[u"SPK"]);
        EXPECT_EQ(spk->GetVolume(), 0);
    }

    SettingsScope::SetSpkVolume(0);
    {
        auto spk = Loose(kSpk);
        spk->SetVolume(37);
    }
    EXPECT_EQ(LoadAudioDevices().SpkVolume, 37);
    {
        auto spk = Loose(kSpk);
        mgr->AddDevice(u"SPK", devices[u"SPK"]);
        EXPECT_EQ(spk->GetVolume(), 37);
        spk->SetVolume(0);
    }

    struct Case {
        int32_t stored;
        int read;
    };
    for (const Case c : {Case{250, 100}, Case{-20, 0}, Case{100, 100}}) {
        SettingsScope::SetSpkVolume(c.stored);
        auto spk = Loose(kSpk);
        spk->RefreshState();
        EXPECT_EQ(spk->GetVolume(), c.read) << c.stored;
        spk->SetVolume(c.stored);
        spk->SaveVolume();
        EXPECT_EQ(LoadAudioDevices().SpkVolume, c.read) << "written back clamped: " << c.stored;
    }

    // The microphone reads its device's volume; the camera keeps its own.
    Device(u"MIC").volume = 64;
    const auto mic = Make(kMic);
    mgr->AddDevice(u"MIC", devices[u"MIC"]);
    EXPECT_EQ(mic->GetVolume(), 64);
}

TEST_F(AudioButtons, VolumeChangesReachOnlyTheButtonsOfTheirDevice)
{
    const auto mic = Make(kMic);
    const auto spk = Make(kSpk, 140);
    mic->SetVolume(20);
    mgr->NotifyVolumeChanged(55, u"SPK");
    EXPECT_EQ(spk->GetVolume(), 55);
    EXPECT_EQ(mic->GetVolume(), 20);
    mgr->NotifyVolumeChanged(0x1FFFF, u"MIC");
    EXPECT_EQ(mic->GetVolume(), -1) << "read as a signed 16-bit number";
    spk->SetVolume(0);
}

// Call control's devices come after the bar: a microphone missing from them, or found missing when
// the button reads its state again, greys the button and registers its tip again (with the text that
// says there is none); a speaker that is there changes nothing.
TEST_F(AudioButtons, AMissingDeviceArrivingLaterGreysTheButtonAndRenewsItsTip)
{
    ASSERT_TRUE(host.Open(RECT{100, 500, 400, 540}));
    auto later = std::make_shared<DeviceMgr>();
    const struct {
        ButtonSpec spec;
        bool available;
        bool greyed;
    } cases[] = {{kMic, false, true}, {kSpk, true, false}};
    int x = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec.device, c.spec.device + 3));
        auto b = std::make_shared<AudioVideoButton>(host.GetHwnd(), c.spec.id, nullptr, c.spec.on, c.spec.off, true);
        b->SetDevice(c.spec.device, later);
        later->Attach(b.get());
        host.Add(b, RECT{x, 2, x + 30, 36});
        x += 40;
        EXPECT_FALSE(b->IsAbsent()) << "no device known yet";
        host.got.clear();
        auto device = std::make_shared<SwitchDevice>();
        device->available = c.available;
        later->AddDevice(c.spec.device, device);
        EXPECT_EQ(b->IsAbsent(), !c.available);
        EXPECT_EQ(b->GetState() == Button::kDisabled, c.greyed);
        EXPECT_EQ(host.Of(WM_CALLUI_TOOLTIP).size(), c.greyed ? 1u : 0u);
        // Read again, as the call window asks after a device change.
        host.got.clear();
        b->RefreshState();
        EXPECT_EQ(host.Of(WM_CALLUI_TOOLTIP).size(), c.greyed ? 1u : 0u);
        later->Detach(b.get());
    }
}

TEST_F(AudioButtons, TipKindsAndTheCameraWithoutVolumeWindow)
{
    ASSERT_TRUE(host.Open(RECT{100, 500, 400, 540}));
    const auto camera = Make(kCamera);
    Device(u"CAMERA").off = true;
    camera->RefreshState();
    Hover(host, QPoint(110, 10));
    EXPECT_EQ(camera->GetState(), Button::kHover);
    EXPECT_FALSE(camera->GetVolumeWindow());
    EXPECT_TRUE(host.Of(WM_CALLUI_POPUP_OPENED).empty());
    mgr->NotifyStateChanging(u"CAMERA", 1);
    const auto tips = host.Of(WM_CALLUI_TOOLTIP);
    ASSERT_FALSE(tips.empty());
    EXPECT_EQ(std::get<1>(tips.back()), 2u);

    struct Case {
        const char16_t* id;
        const char16_t* device;
        bool volumeWindow;
        WPARAM kind;
    };
    for (const Case c : {Case{u"MIC_BTN", u"MIC", true, 10}, Case{u"SPK_BTN", u"SPK", true, 11},
                         Case{u"AUDIO_CONTROLLER_MIC_BTN", u"MIC", false, 13},
                         Case{u"AUDIO_CONTROLLER_SPK_BTN", u"SPK", false, 14}, Case{u"OTHER", u"MIC", false, 0}}) {
        host.got.clear();
        {
            AudioVideoButton b(host.GetHwnd(), c.id, nullptr, 11206, 11211, c.volumeWindow);
            b.SetDevice(c.device, mgr);
            b.RequestTooltip(true);
        }
        const auto posted = host.Of(WM_CALLUI_TOOLTIP);
        if (c.kind == 0) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        ASSERT_FALSE(posted.empty());
        for (const auto& m : posted)
            EXPECT_EQ(std::get<1>(m), c.kind);
        // A button inside the volume window registers at construction and removes its tip when destroyed.
        EXPECT_EQ(posted.size(), c.volumeWindow ? 1u : 3u);
    }
}

TEST_F(AudioButtons, TheVolumeWindowOpensOverTheButtonAndIsShiftedAtTheScreenEdge)
{
    struct Case {
        int hostLeft;
        int expectedLeft;
    };
    // Button at 100..130 of the host: centred at host + 115 - 90; near the edge it ends at 1920 - 15.
    for (const Case c : {Case{100, 125}, Case{1700, 1725}, Case{1700 + 60, 1920 - 195}}) {
        HostWindow bar;
        ASSERT_TRUE(bar.Open(RECT{c.hostLeft, 500, c.hostLeft + 200, 540}));
        auto spk = std::make_shared<AudioVideoButton>(bar.GetHwnd(), u"SPK_BTN", nullptr, 11207, 11210, true);
        spk->SetDevice(u"SPK", mgr);
        bar.Add(spk, RECT{100, 2, 130, 36});
        spk->SetVolume(42);
        Hover(bar, QPoint(110, 10));
        const auto window = spk->GetVolumeWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->IsWindowAlive());
        const RECT r = window->GetWnd()->GetWindowRect();
        EXPECT_EQ(r.left, c.expectedLeft) << c.hostLeft;
        EXPECT_EQ(r.right - r.left, 180);
        EXPECT_EQ(r.top, 460);
        EXPECT_EQ(r.bottom, 500);
        EXPECT_EQ(window->GetVolume(), 42);
        EXPECT_EQ(bar.Of(WM_CALLUI_POPUP_OPENED).size(), 1u);
        // The window's root sits over the button, so the pointer may travel onto it.
        const RECT root = window->GetRoot()->GetRect();
        EXPECT_EQ(root.left, 115 - 90 + (c.expectedLeft - (c.hostLeft + 25))) << "shifted with the window";
        EXPECT_EQ(root.top, -38);

        // The slider moved in the window is the volume the button keeps when it closes.
        window->SetVolume(70);
        uitest::Move(bar, QPoint(190, 30));
        EXPECT_FALSE(spk->GetVolumeWindow());
        EXPECT_EQ(spk->GetVolume(), 70);
        spk->SetVolume(0);
    }
}

TEST_F(AudioButtons, TheVolumeWindowStaysWhileThePointerIsOnItOrHeldAndClosesOnTheBarsMessages)
{
    ASSERT_TRUE(host.Open(RECT{100, 500, 400, 540}));
    const auto mic = Make(kMic);
    Hover(host, QPoint(110, 10));
    ASSERT_TRUE(mic->GetVolumeWindow());
    // The pointer above the button, over the window's rectangle (host coordinates y < 0).
    mic->OnMouseMove(0, 60, -20);
    EXPECT_TRUE(mic->GetVolumeWindow());
    mic->SetHold(true);
    mic->OnMouseMove(0, 250, 20);
    EXPECT_TRUE(mic->GetVolumeWindow()) << "held while the slider is dragged";
    mic->SetHold(false);
    mic->OnMouseMove(0, 250, 20);
    EXPECT_FALSE(mic->GetVolumeWindow());

    for (UINT message : {WM_CALLUI_CLOSE_POPUPS, WM_CALLUI_MOUSE_LEFT}) {
        mic->OnMouseMove(0, 110, 10);
        ASSERT_TRUE(mic->GetVolumeWindow());
        MSG msg{host.GetHwnd(), message, 0, 0, 0, {}, {}, {}};
        EXPECT_FALSE(mic->HandleMessage(&msg)) << "not consumed";
        EXPECT_FALSE(mic->GetVolumeWindow());
        EXPECT_TRUE(mic->GetChildren().empty()) << "the window's root is gone from the button";
        mic->OnMouseMove(0, 250, 20);
    }
    mic->OnMouseMove(0, 110, 10);
    const auto window = mic->GetVolumeWindow();
    ASSERT_TRUE(window);
    window->GetRoot()->GetEvents()->OnClose();
    EXPECT_FALSE(mic->GetVolumeWindow());
}

TEST_F(AudioButtons, TheVolumeWindowHoldsItsKindsMuteButtonAndOnlyTheMicrophoneFollowsVolumeEvents)
{
    uitest::RecordingSink sink;
    Device(u"SPK").off = true;
    for (int kind : {AudioController::kMic, AudioController::kSpk}) {
        AudioController window(kind, &sink);
        window.SetDeviceMgr(mgr);
        mgr->Attach(&window);
        const RECT rect{300, 300, 480, 340};
        ASSERT_TRUE(window.Create(&rect, nullptr));
        QCoreApplication::processEvents();
        const auto mine = window.GetRoot()->FindChild(kind == 0 ? u"AUDIO_CONTROLLER_MIC_BTN" : u"AUDIO_CONTROLLER_SPK_BTN");
        ASSERT_TRUE(mine);
        EXPECT_FALSE(window.GetRoot()->FindChild(kind == 0 ? u"AUDIO_CONTROLLER_SPK_BTN" : u"AUDIO_CONTROLLER_MIC_BTN"));
        const RECT b = mine->GetRect();
        EXPECT_EQ(b.left, 180 - 33);
        EXPECT_EQ(b.top, (40 - (b.bottom - b.top)) / 2);
        const RECT s = window.GetRoot()->FindChild(u"AUDIO_CONTROLLER_SLIDER")->GetRect();
        EXPECT_EQ(s.left, 11);
        EXPECT_EQ(s.top, 13);
        EXPECT_EQ(s.right, 180 - 41);
        EXPECT_EQ(s.bottom, 29);
        EXPECT_EQ(dynamic_cast<AudioVideoButton&>(*mine).IsOff(), kind == AudioController::kSpk)
            << "the mute button reads its device at once";

        window.SetVolume(10);
        mgr->NotifyVolumeChanged(60, u"SPK");
        EXPECT_EQ(window.GetVolume(), 10);
        mgr->NotifyVolumeChanged(60, u"MIC");
        EXPECT_EQ(window.GetVolume(), kind == AudioController::kMic ? 60 : 10);

        // Painted black inside a 0x989898 frame.
        window.GetWnd()->repaint();
        const QImage shot = window.GetWnd()->grab().toImage();
        EXPECT_EQ(shot.pixelColor(0, 20), uitest::Rgb(0x989898));
        EXPECT_EQ(shot.pixelColor(5, 3), uitest::Rgb(0));
    }

    // Without a device manager there are no items.
    AudioController bare(AudioController::kMic, &sink);
    const RECT rect{300, 300, 480, 340};
    ASSERT_TRUE(bare.Create(&rect, nullptr));
    EXPECT_TRUE(bare.GetRoot()->GetChildren().empty());
    EXPECT_FALSE(bare.Create(nullptr, nullptr));
}
