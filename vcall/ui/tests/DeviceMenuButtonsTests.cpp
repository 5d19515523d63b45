#include "vcall/DeviceMgr.h"
#include "vcall/ui/CallUiMessages.h"
#include "vcall/ui/DeviceMenuButtons.h"
#include "vcall/ui/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoUI;

namespace {

// A device that lists the entries the test gives and reports the flag it is told.
class ListingDevice : public uitest::FakeDevice {
public:
    void GetDevices(std::vector<AVDeviceEntry>* list, bool* f) override
    {
        *list = entries;
        *f = flag;
    }
    bool IsAvailable() override { return available; }
    std::vector<AVDeviceEntry> entries;
    bool flag = false;
    bool available = true;
};

AVDeviceEntry Entry(const char16_t* name, const char16_t* id, bool selected = false)
{
    AVDeviceEntry e(name, id, false);
    e.Selected = selected;
    return e;
}

struct Row {
    std::u16string id;
    std::u16string text;
    int flags;
    bool operator==(const Row&) const = default;
};

} // namespace

class DeviceMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadMenuMarks();
        for (const char16_t* name : {u"CAMERA", u"MIC", u"SPK"}) {
            devices[name] = std::make_shared<ListingDevice>();
            mgr->AddDevice(name, devices[name]);
        }
    }
    void TearDown() override { FreeMenuMarks(); }

    template <typename T> std::shared_ptr<T> Make(const char16_t* id)
    {
        auto b = std::make_shared<T>(nullptr, id, &sink);
        b->SetDeviceMgr(mgr);
        mgr->Attach(b.get());
        return b;
    }
    // The rows of the menu the button opens.
    static std::vector<Row> Open(DeviceMenuButton& b)
    {
        b.ShowMenu(true);
        std::vector<Row> rows;
        if (!b.GetMenu())
            return rows;
        for (const auto& child : b.GetMenu()->GetRoot()->GetChildren())
            if (const auto* item = dynamic_cast<const MenuItem*>(child.get()))
                rows.push_back({item->GetId(), item->GetText(), item->GetFlags()});
        b.ShowMenu(false);
        return rows;
    }

    skintest::GuiLoopScope loop;
    uitest::RecordingSink sink;
    std::shared_ptr<DeviceMgr> mgr = std::make_shared<DeviceMgr>();
    std::map<std::u16string, std::shared_ptr<ListingDevice>> devices;
};

TEST_F(DeviceMenus, EachMenuListsItsDevicesInOrderWithTheMarkAndItsExtraEntryLast)
{
    auto& camera = *devices[u"CAMERA"];
    camera.entries = {Entry(u"Default device", u""), Entry(u"Webcam A", u"A"), Entry(u"Webcam B", u"B", true)};
    camera.flag = true;
    const auto cameraBtn = Make<CameraDeviceButton>(u"CAMERA_DEVICES_BTN");
    EXPECT_EQ(Open(*cameraBtn), (std::vector<Row>{{u"CAMERA_DEVICE_ITEM_", u"Default device", 0},
                                                  {u"CAMERA_DEVICE_ITEM_A", u"Webcam A", 0},
                                                  {u"CAMERA_DEVICE_ITEM_B", u"Webcam B", MenuItem::kMarkZero},
                                                  {u"CAMERA_DEVICE_ITEM_CAMERA_SETTINGS", u"Camera settings", 0}}));
    EXPECT_EQ(cameraBtn->GetMenu(), nullptr);
    camera.flag = false; // the camera in use has no settings page, or none is in use
    EXPECT_EQ(Open(*cameraBtn).back().flags, MenuItem::kDisabled);

    auto& mic = *devices[u"MIC"];
    mic.entries = {Entry(u"Built-in", u"{00000000-0000-0000-0000-000000000001}", true)};
    const auto micBtn = Make<MicDeviceButton>(u"MIC_DEVICES_BTN");
    for (bool autoAdjust : {true, false}) {
        mic.flag = autoAdjust;
        EXPECT_EQ(Open(*micBtn),
                  (std::vector<Row>{{u"MIC_DEVICE_ITEM_{00000000-0000-0000-0000-000000000001}", u"Built-in",
                                     MenuItem::kMarkZero},
                                    {u"MIC_DEVICE_ITEM_AUTO_ADJUST", u"Automatically adjust my microphone",
                                     autoAdjust ? MenuItem::kMarkOne : 0}}));
    }

    auto& spk = *devices[u"SPK"];
    spk.entries = {Entry(u"Speakers", u"S1"), Entry(u"Headphones", u"S2", true)};
    spk.flag = true;
    const auto spkBtn = Make<SpkDeviceButton>(u"SPK_DEVICES_BTN");
    EXPECT_EQ(Open(*spkBtn), (std::vector<Row>{{u"SPK_DEVICE_ITEM_S1", u"Speakers", 0},
                                               {u"SPK_DEVICE_ITEM_S2", u"Headphones", MenuItem::kMarkZero}}));

    // Without a device the menu still opens, empty; without a device manager as well.
    mgr->RemoveAll();
    EXPECT_TRUE(Open(*spkBtn).empty());
    SpkDeviceButton bare(nullptr, u"SPK_DEVICES_BTN", &sink);
    EXPECT_TRUE(Open(bare).empty());
}

TEST_F(DeviceMenus, ASwitchGreysOnlyItsDevicesButtonAndAvailabilityDecidesItsReturn)
{
    const auto camera = Make<CameraDeviceButton>(u"CAMERA_DEVICES_BTN");
    const auto mic = Make<MicDeviceButton>(u"MIC_DEVICES_BTN");
    const auto spk = Make<SpkDeviceButton>(u"SPK_DEVICES_BTN");

    mgr->NotifyStateChanging(u"MIC", 0);
    EXPECT_EQ(mic->GetState(), Button::kNormal) << "a clear flag changes nothing";
    mgr->NotifyStateChanging(u"MIC", 1);
    EXPECT_EQ(mic->GetState(), Button::kDisabled);
    EXPECT_EQ(spk->GetState(), Button::kNormal);
    EXPECT_EQ(camera->GetState(), Button::kNormal);
    mgr->NotifyStateChanged(u"MIC");
    EXPECT_EQ(mic->GetState(), Button::kNormal);

    struct Case {
        const char16_t* device;
        std::shared_ptr<DeviceMenuButton> button;
        bool available;
        int after;
    };
    for (const Case& c : {Case{u"MIC", mic, false, Button::kDisabled}, Case{u"SPK", spk, false, Button::kDisabled},
                          Case{u"SPK", spk, true, Button::kNormal}, Case{u"CAMERA", camera, false, Button::kNormal},
                          Case{u"CAMERA", camera, true, Button::kNormal}}) {
        devices[c.device]->available = c.available;
        mgr->NotifyStateChanging(c.device, 1);
        EXPECT_EQ(c.button->GetState(), Button::kDisabled);
        mgr->NotifyStateChanged(c.device);
        EXPECT_EQ(c.button->GetState(), c.after) << std::string(c.device, c.device + 3) << c.available;
    }
    // A camera button comes back even with no camera device at all.
    mgr->RemoveAll();
    camera->SetEnabled(false);
    mgr->NotifyStateChanged(u"CAMERA");
    EXPECT_EQ(camera->GetState(), Button::kNormal);
}
