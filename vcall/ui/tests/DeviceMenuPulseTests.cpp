// The normal bar's microphone and speaker menus over the call's real devices on a PulseAudio daemon
// of the test's own, with a second sink and source loaded by the test: the menus list the server's
// devices with the mark on the one in use, and an entry picked with the mouse reaches call control.
#include "platform/audio/AudioBackend.h"
#include "testing/PulseBackend.h"
#include "vcall/MicDevice.h"
#include "vcall/SpkDevice.h"
#include "vcall/tests/InCallTestSupport.h"
#include "vcall/ui/ControllerNormal.h"
#include "vcall/ui/DeviceMenuButtons.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <QString>
#include <gtest/gtest.h>

using namespace VelmoUI;

class DeviceMenuPulse : public ::testing::Test, protected uitest::CallManagers {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "PulseAudio's client library under ThreadSanitizer";
#endif
        ASSERT_TRUE(testsupport::StartPulseBackend(daemon));
        Load("module-null-sink sink_name=velmo_spk2 rate=32000 channels=1 "
             "sink_properties=device.description=Second_Speaker");
        Load("module-null-source source_name=velmo_src2 rate=32000 channels=1 description=Second_Microphone");
        owner.show();
        alerts->BuildTable();
    }
    void TearDown() override
    {
        if (IsSkipped())
            return;
        bar.reset();
        devices->RemoveAll();
        audio::SetBackend(nullptr);
        daemon.Stop();
    }
    void Load(const std::string& module)
    {
        const auto r = daemon.Shell("pactl load-module " + module);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void MakeBar()
    {
        devices->AddDevice(kCameraDevice, std::make_shared<uitest::FakeDevice>());
        devices->AddDevice(kMicDevice, std::make_shared<MicDevice>(&control, devices.get()));
        devices->AddDevice(kSpkDevice, std::make_shared<SpkDevice>(&control, devices.get()));
        watch->SetFeatureAvailable(false);
        bar = std::make_unique<ControllerNormal>(ControllerNormal::kRootId, false, alerts, recording, devices, watch);
        ASSERT_TRUE(bar->Create(RECT{0, 366, 750, 400}, WS_CHILD | WS_VISIBLE, owner.GetSafeHwnd(), nullptr));
        for (const char16_t* id : {u"MIC_DEVICES_BTN", u"SPK_DEVICES_BTN"})
            bar->EnableItem(id, true);
        QCoreApplication::processEvents();
    }
    // Opens the menu of a device button with the mouse; its entries' ids, texts and flags.
    std::vector<const MenuItem*> OpenMenu(const char16_t* id)
    {
        button = std::dynamic_pointer_cast<MenuButton>(bar->GetRoot()->FindChild(id));
        const RECT r = button->GetRect();
        const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        uitest::Hover(*bar, centre);
        uitest::Click(*bar, centre);
        std::vector<const MenuItem*> rows;
        if (!button->IsMenuOpen())
            return rows;
        for (const auto& child : button->GetMenu()->GetRoot()->GetChildren())
            rows.push_back(dynamic_cast<const MenuItem*>(child.get()));
        return rows;
    }
    // Picks row `row` of the open menu with the mouse.
    void Pick(size_t row)
    {
        Menu& menu = *button->GetMenu();
        const QPoint p(100, static_cast<int>(row) * Menu::kRowHeight + 12);
        uitest::Hover(menu, p);
        uitest::Click(menu, p);
        QCoreApplication::processEvents();
    }
    static std::u16string Lower(const std::u16string& s)
    {
        return QString::fromStdU16String(s).toLower().toStdU16String();
    }
    static void StoreSpeaker(const GUID& spk)
    {
        CSettingsReg::CAudioDevices s;
        s.Reset();
        s.SpkDeviceNameDS = spk;
        ASSERT_TRUE(s.Save());
    }

    skintest::GuiLoopScope loop;
    uitest::SettingsScope settings;
    testsupport::PulseDaemon daemon;
    incall_tests::RecordingControl control;
    std::unique_ptr<ControllerNormal> bar;
    std::shared_ptr<MenuButton> button;
};

TEST_F(DeviceMenuPulse, TheMenusListTheServersDevicesAndAPickedEntryReachesCallControl)
{
    StoreSpeaker(audio::DeviceGuid("velmo_spk2"));
    MakeBar();

    struct Case {
        const char16_t* button;
        const char16_t* prefix;
        const char16_t* marked;   // the entry in use
        const char16_t* pick;     // the entry the user picks
        std::string pickDevice;   // its device on the server
        const char16_t* request;  // what call control is asked
    };
    for (const Case& c : {Case{u"MIC_DEVICES_BTN", u"MIC_DEVICE_ITEM_", u"Default device",
                               u"Second_Microphone", "velmo_src2", u"mic device "},
                          Case{u"SPK_DEVICES_BTN", u"SPK_DEVICE_ITEM_", u"Second_Speaker", u"Default device",
                               "", u"spk device "}}) {
        SCOPED_TRACE(std::string(c.button, c.button + 3));
        const auto rows = OpenMenu(c.button);
        ASSERT_GE(rows.size(), 3u) << "the default and the server's devices";
        size_t pick = rows.size();
        std::vector<std::u16string> marked;
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(rows[i]);
            if (rows[i]->GetFlags() & MenuItem::kMarkZero)
                marked.push_back(rows[i]->GetText());
            if (rows[i]->GetText() == c.pick)
                pick = i;
        }
        EXPECT_EQ(marked, std::vector<std::u16string>{c.marked});
        ASSERT_LT(pick, rows.size());
        const GUID guid = c.pickDevice.empty() ? GUID_NULL : audio::DeviceGuid(c.pickDevice);
        EXPECT_EQ(rows[pick]->GetId(), c.prefix + win::GuidToString(guid));

        control.calls.clear();
        Pick(pick);
        EXPECT_FALSE(button->IsMenuOpen());
        EXPECT_EQ(control.calls, std::vector<std::u16string>{c.request + Lower(win::GuidToString(guid))});
        GUID parsed{};
        EXPECT_TRUE(win::GuidFromString(control.calls.back().substr(11), parsed));
        EXPECT_EQ(parsed, guid) << "the device's own GUID text";
    }
}
