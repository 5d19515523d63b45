// The device list from the back end, the look-up of a configured device and the level helpers.
#include "devices/DSDevice.h"
#include "platform/audio/FakeAudio.h"
#include "runtime/Log.h"
#include "runtime/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using audio::Direction;

TEST(DSDeviceListTest, DefaultEntryFirstThenTheBackEndsOrderWithStableIds)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    fake->SetEndpoints(Direction::Playback, {{"velmo_spk", "Speaker one", 3}, {"hdmi", "", 7}});
    fake->SetEndpoints(Direction::Capture, {{"velmo_mic.monitor", "Monitor of mic", 1}});
    DSDeviceList list(fake);
    ASSERT_EQ(list.SpkDevices.size(), 3u);
    EXPECT_EQ(list.SpkDevices[0].Id, GUID_NULL);
    EXPECT_EQ(list.SpkDevices[0].Name, u"Default device");
    EXPECT_EQ(list.SpkDevices[0].waveId, -1);
    EXPECT_EQ(list.SpkDevices[0].Interface, u"");
    EXPECT_EQ(list.SpkDevices[1].Name, u"Speaker one");
    EXPECT_EQ(list.SpkDevices[1].waveId, 3);
    EXPECT_EQ(list.SpkDevices[1].mixerId, 3);
    EXPECT_EQ(list.SpkDevices[1].Interface, u"velmo_spk");
    EXPECT_EQ(list.SpkDevices[2].Name, u"hdmi"); // no description: its name
    ASSERT_EQ(list.MicDevices.size(), 2u);
    EXPECT_EQ(list.MicDevices[1].Interface, u"velmo_mic.monitor");

    // Name-based ids: the same after a new listing, different between names, version 5.
    DSDeviceList again(fake);
    EXPECT_EQ(again.SpkDevices[1].Id, list.SpkDevices[1].Id);
    EXPECT_FALSE(list.SpkDevices[1].Id == list.SpkDevices[2].Id);
    EXPECT_EQ(list.SpkDevices[1].Id.Data3 >> 12, 5);
    EXPECT_EQ(list.SpkDevices[1].Id, audio::DeviceGuid("velmo_spk"));

    EXPECT_THROW(DSDeviceList::At(list.MicDevices, 2), DeviceListError);
}

TEST(DSDeviceListTest, FindDeviceFallsBackToTheFirstRecord)
{
    auto fake = std::make_shared<audio::FakeBackend>();
    fake->SetEndpoints(Direction::Playback, {{"a", "A", 0}, {"b", "B", 1}});
    DSDeviceList list(fake);
    const GUID b = audio::DeviceGuid("b");
    const GUID gone = audio::DeviceGuid("unplugged");
    struct Case {
        const GUID* id;
        const char16_t* name;
    } cases[] = {{&b, u"B"}, {&gone, u"Default device"}, {nullptr, u"Default device"}};
    for (const auto& c : cases)
        EXPECT_EQ(DSDeviceList::FindDevice(list.SpkDevices, c.id).Name, c.name);

    // Without the default entry, no GUID still gives the first record.
    std::vector<DSDevice> plain(list.SpkDevices.begin() + 1, list.SpkDevices.end());
    EXPECT_EQ(DSDeviceList::FindDevice(plain, nullptr).Name, u"A");

    // A back end without devices: empty lists, and the look-up raises E_INVALIDARG.
    fake->Disappear();
    DSDeviceList empty(fake);
    EXPECT_TRUE(empty.SpkDevices.empty());
    EXPECT_TRUE(empty.MicDevices.empty());
    try {
        DSDeviceList::FindDevice(empty.SpkDevices, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const DeviceListError& e) {
        EXPECT_EQ(e.hr, E_INVALIDARG);
    }
}

// Each listing names every device it found in the log, the default entries too.
class DSDeviceLogTest : public log_tests::LogTest {};

TEST_F(DSDeviceLogTest, EachListingLogsItsDevices)
{
    LogInit();
    ASSERT_TRUE(IsLogActive());
    auto fake = std::make_shared<audio::FakeBackend>();
    fake->SetEndpoints(Direction::Playback, {{"velmo_spk", "Speaker one", 3}});
    fake->SetEndpoints(Direction::Capture, {{"velmo_mic", "Mic one", 1}});
    DSDeviceList list(fake);
    LogShutdown();
    const log_tests::DecodedLog log = Decode(0);
    ASSERT_EQ(log.error, "");
    std::vector<std::u16string> texts;
    for (const auto& r : log.records)
        if (r.file == u"DSDevice") {
            EXPECT_EQ(r.level, DWORD(LOG_INFO)) << win::Utf16ToUtf8(r.text);
            EXPECT_EQ(r.tag, LogTag("mdut"));
            texts.push_back(r.text);
        }
    const std::u16string spk = win::GuidToString(audio::DeviceGuid("velmo_spk"));
    const std::u16string mic = win::GuidToString(audio::DeviceGuid("velmo_mic"));
    const std::vector<std::u16string> expected = {
        u"DSDevice: MIC Name: Default device Id: {00000000-0000-0000-0000-000000000000} waveId: -1 mixerId: -1 Interface: ",
        u"DSDevice: MIC Name: Mic one Id: " + mic + u" waveId: 1 mixerId: 1 Interface: velmo_mic",
        u"DSDevice: SPK Name: Default device Id: {00000000-0000-0000-0000-000000000000} waveId: -1 mixerId: -1 Interface: ",
        u"DSDevice: SPK Name: Speaker one Id: " + spk + u" waveId: 3 mixerId: 3 Interface: velmo_spk",
    };
    EXPECT_EQ(texts, expected);
}

TEST(DSDeviceLevelsTest, PeakLooksAtTheFirst700SamplesAndSaturates)
{
    std::vector<int16_t> s(1000, 10);
    s[699] = -1200;
    s[700] = 30000;
    EXPECT_EQ(GetPeakAmplitude(s.data(), 1000), 1200);
    EXPECT_EQ(GetPeakAmplitude(s.data(), 0), 0);
    s[3] = -32768;
    EXPECT_EQ(GetPeakAmplitude(s.data(), 1000), 32767);
}

TEST(DSDeviceLevelsTest, PercentAndLevelAreInverses)
{
    EXPECT_FLOAT_EQ(PercentToLevel(100), 0);
    EXPECT_FLOAT_EQ(LevelToPercent(0), 100);
    EXPECT_FLOAT_EQ(PercentToLevel(0), PercentToLevel(0.1f));
    for (float p : {0.5f, 10.0f, 50.0f, 75.0f})
        EXPECT_NEAR(LevelToPercent(PercentToLevel(p)), p, p * 1e-5);
    // One level step multiplies the percentage by e^0.05.
    EXPECT_NEAR(LevelToPercent(PercentToLevel(40) + 1) / 40, std::exp(0.05), 1e-5);
}
