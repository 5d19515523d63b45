// The recorded-call player's controller bar under the offscreen platform: its controls at their places
// and the time text in the grabbed picture, what its buttons and sliders send (a drag holds the
// position updates until one seek at the release; moving the volume while muted unmutes first), and
// the device menu on the fake sound back end with two speakers.
#include "guidlgs/PlayerControllerDlg.h"

#include "guidlgs/Controller.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "model/tests/ModelTestSupport.h"
#include "platform/audio/FakeAudio.h"
#include "runtime/SettingsReg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <vector>

namespace player_controller_dlg_tests {

namespace {

using Notes = std::vector<std::pair<int, int>>;


// A click in the middle of `w`, the pointer moved there first as a user's would be.
void ClickMid(QWidget* w)
{
    const QPoint mid(w->width() / 2, w->height() / 2);
    skintest::Move(w, mid);
    skintest::Press(w, mid);
    skintest::Release(w, mid);
}

class Parent : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    Parent() { resize(548, 80); }
    LRESULT OnControl(WPARAM code, LPARAM value)
    {
        notes.push_back({static_cast<int>(code), static_cast<int>(value)});
        return 0;
    }
    Notes notes;
};

BEGIN_MESSAGE_MAP(Parent, win::ui::Window)
ON_MESSAGE(WM_PLAYER_CONTROL, &Parent::OnControl)
END_MESSAGE_MAP()

class PlayerControllerTest : public model_tests::HomeFixture {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        backend->SetEndpoints(audio::Direction::Playback, {{"spk_a", "Speakers A", 0}, {"spk_b", "Speakers B", 1}});
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        bar = std::make_unique<CPlayerControllerDlg>(backend);
        ASSERT_TRUE(bar->Create(&parent, RECT{0, 40, 548, 40 + CPlayerControllerDlg::kHeight}));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        bar.reset();
        HomeFixture::TearDown();
    }
    QImage Grab()
    {
        bar->repaint();
        return bar->grab().toImage();
    }

    skintest::GuiLoopScope loop;
    std::shared_ptr<audio::FakeBackend> backend = std::make_shared<audio::FakeBackend>();
    Parent parent;
    std::unique_ptr<CPlayerControllerDlg> bar;
};

} // namespace

TEST_F(PlayerControllerTest, TheBarPlacesItsControlsAndShowsTheTimeText)
{
    struct Place {
        QWidget* w;
        QRect r;
    };
    const Place places[] = {
        {&bar->Button(IDC_PLAYER_PLAY), QRect(9, 7, 26, 26)},     {&bar->Button(IDC_PLAYER_PAUSE), QRect(9, 7, 26, 26)},
        {&bar->Button(IDC_PLAYER_MUTE), QRect(400, 7, 26, 26)},   {&bar->Button(IDC_PLAYER_UNMUTE), QRect(400, 7, 26, 26)},
        {&bar->Button(IDC_PLAYER_DEVICE), QRect(426, 7, 17, 26)}, {&bar->Position(), QRect(50, 0, 268, 36)},
        {&bar->Volume(), QRect(448, 0, 95, 36)},
    };
    for (const Place& p : places)
        EXPECT_EQ(p.w->geometry(), p.r) << p.w->objectName().toStdString();
    EXPECT_TRUE(bar->Button(IDC_PLAYER_PLAY).isVisible());
    EXPECT_FALSE(bar->Button(IDC_PLAYER_PAUSE).isVisible());
    EXPECT_FALSE(bar->Button(IDC_PLAYER_UNMUTE).isVisible());
    EXPECT_EQ(bar->Position().GetRangeMax(), 10000);
    EXPECT_EQ(bar->Volume().GetPos(), 50);

    struct Case {
        int position, duration;
        const char16_t* text;
    };
    const Case cases[] = {{0, 10000, u"00:00/00:10"},  {1, 10000, u"00:01/00:10"}, {59001, 61000, u"01:00/01:01"},
                          {0, 0, u"00:00/00:00"},      {600000, 6000000, u"10:00/100:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(CPlayerControllerDlg::TimeText(c.position, c.duration), c.text) << c.position;

    // The picture: the bar's tile, the separators, the Play cell, and the time text in light grey
    // where it belongs.
    const QImage image = Grab();
    EXPECT_TRUE(skintest::Near(image.pixel(319, 2), QColor(152, 152, 154), 3)) << "the tile's third row";
    EXPECT_TRUE(skintest::Near(image.pixel(39, 17), skintest::FrameColour(1015, 0)));
    EXPECT_TRUE(skintest::Near(image.pixel(548 - 153 + 1, 17), skintest::FrameColour(1015, 0)));
    EXPECT_TRUE(skintest::Near(image.pixel(22, 20), skintest::FrameColour(1011, 0)));
    EXPECT_TRUE(skintest::AnyNear(image, QRect(548 - 227, 12, 72, 15), QColor(205, 205, 205), 12));
    EXPECT_FALSE(skintest::AnyNear(image, QRect(548 - 150, 0, 2, 5), QColor(205, 205, 205), 12));
}

TEST_F(PlayerControllerTest, ButtonsAndSlidersSendTheirCommands)
{
    ClickMid(&bar->Button(IDC_PLAYER_PLAY));
    EXPECT_FALSE(bar->Button(IDC_PLAYER_PLAY).isVisible());
    EXPECT_TRUE(bar->Button(IDC_PLAYER_PAUSE).isVisible());
    ClickMid(&bar->Button(IDC_PLAYER_PAUSE));
    EXPECT_TRUE(bar->Button(IDC_PLAYER_PLAY).isVisible());
    ClickMid(&bar->Button(IDC_PLAYER_MUTE));
    EXPECT_TRUE(bar->Button(IDC_PLAYER_UNMUTE).isVisible());
    EXPECT_EQ(parent.notes, (Notes{{kPlayerPlay, 0}, {kPlayerPause, 0}, {kPlayerMute, 1}}));

    // Dragging the volume while muted unmutes first.
    parent.notes.clear();
    CSliderEx& volume = bar->Volume();
    const RECT thumb = volume.GetThumbRect();
    const QPoint grip((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    skintest::Press(&volume, grip);
    skintest::Move(&volume, QPoint(volume.width() - 1, grip.y()));
    skintest::Release(&volume, QPoint(volume.width() - 1, grip.y()));
    ASSERT_GE(parent.notes.size(), 3u);
    EXPECT_EQ(parent.notes[0], (std::pair<int, int>{kPlayerMute, 0}));
    for (size_t i = 1; i < parent.notes.size(); ++i)
        EXPECT_EQ(parent.notes[i].first, kPlayerVolume);
    EXPECT_EQ(parent.notes.back().second, volume.GetPos());
    EXPECT_GT(volume.GetPos(), 90);
    EXPECT_TRUE(bar->Button(IDC_PLAYER_MUTE).isVisible());
    EXPECT_FALSE(bar->Button(IDC_PLAYER_UNMUTE).isVisible());

    // A drag of the position: the player's updates wait until the release, which seeks once.
    parent.notes.clear();
    bar->Position().SetRange(0, 60000);
    bar->SetPosition(1000);
    CSliderEx& position = bar->Position();
    const RECT knob = position.GetThumbRect();
    const int y = (knob.top + knob.bottom) / 2;
    skintest::Press(&position, QPoint((knob.left + knob.right) / 2, y));
    skintest::Move(&position, QPoint(position.width() / 2, y));
    EXPECT_TRUE(bar->IsDragging());
    const int dragged = position.GetPos();
    bar->SetPosition(2000);
    EXPECT_EQ(position.GetPos(), dragged) << "ignored while dragging";
    skintest::Release(&position, QPoint(position.width() / 2, y));
    EXPECT_FALSE(bar->IsDragging());
    ASSERT_EQ(parent.notes.size(), 1u);
    EXPECT_EQ(parent.notes[0], (std::pair<int, int>{kPlayerSeek, position.GetPos()}));
    EXPECT_NEAR(parent.notes[0].second, 30000, 2000);
    bar->SetPosition(2000);
    EXPECT_EQ(position.GetPos(), 2000);

    bar->ShowVolume(20, true);
    EXPECT_EQ(volume.GetPos(), 20);
    EXPECT_TRUE(bar->Button(IDC_PLAYER_UNMUTE).isVisible());
    EXPECT_FALSE(bar->Button(IDC_PLAYER_MUTE).isVisible());
    ClickMid(&bar->Button(IDC_PLAYER_PLAY));
    bar->ShowEnded();
    EXPECT_EQ(position.GetPos(), 60000);
    EXPECT_TRUE(bar->Button(IDC_PLAYER_PLAY).isVisible());
    EXPECT_FALSE(bar->Button(IDC_PLAYER_PAUSE).isVisible());
}

TEST_F(PlayerControllerTest, TheDeviceMenuListsTheSpeakersAndOnlyAnotherChoiceReloads)
{
    // A stored speaker that is no longer installed.
    CSettingsReg::CAudioDevices settings;
    settings.Load();
    settings.SpkDeviceNameDS = audio::DeviceGuid("spk_gone");
    ASSERT_TRUE(settings.Save());

    win::ui::HMENU menu = bar->MakeDeviceMenu();
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[1].text, u"Speakers A");
    EXPECT_EQ(menu->items[2].text, u"Speakers B");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(menu->items[i].id, ID_SPEAKER_FIRST + i);
    EXPECT_TRUE(menu->items[0].flags & win::ui::MF_CHECKED) << "the default entry, the all-zero GUID";
    win::ui::DestroyMenu(menu);
    settings.Load();
    EXPECT_EQ(settings.SpkDeviceNameDS, GUID_NULL) << "reset and saved";

    // The Device button opens it; the user's choice comes back as a command.
    std::vector<UINT> shown;
    win::ui::SetMenuTracker([&](const win::ui::Menu& m, POINT) -> UINT_PTR {
        for (const auto& item : m.items)
            shown.push_back(static_cast<UINT>(item.id));
        return ID_SPEAKER_FIRST + 2;
    });
    ClickMid(&bar->Button(IDC_PLAYER_DEVICE));
    win::ui::SetMenuTracker(nullptr);
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(parent.notes, (Notes{{kPlayerDeviceChanged, 0}}));
    settings.Load();
    EXPECT_EQ(settings.SpkDeviceNameDS, audio::DeviceGuid("spk_b"));

    // The device in use and ids past the list choose nothing.
    parent.notes.clear();
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 2, 0);
    bar->SendMessage(WM_COMMAND, ID_SPEAKER_FIRST + 5, 0);
    EXPECT_TRUE(parent.notes.empty());
}

} // namespace player_controller_dlg_tests
