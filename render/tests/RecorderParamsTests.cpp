#include "render/RecorderParams.h"

#include <gtest/gtest.h>

namespace recorder_params_tests {

namespace {

constexpr GUID kMic{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kSpk{0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

RecorderDevices Saved() { return RecorderDevices{u"USB Camera", kMic, kSpk}; }

} // namespace

TEST(RecorderParams, RecordsConstructWithTheirDefaults)
{
    const RecorderParams p;
    EXPECT_TRUE(p.cameraName.empty());
    EXPECT_TRUE(p.file.empty());
    EXPECT_EQ(p.timeLimit, 60000u);
    EXPECT_EQ(p.flags, 0u);

    const VMsgWndItem items[9];
    for (const VMsgWndItem& item : items) {
        EXPECT_EQ(item.value1, 0);
        EXPECT_EQ(item.value2, 0);
        EXPECT_EQ(item.value3, 1);
        EXPECT_TRUE(item.text.empty());
        EXPECT_EQ(item.rect.left | item.rect.top | item.rect.right | item.rect.bottom, 0);
    }
}

TEST(RecorderParams, MicrophonePageRecordsSoundOnlyForHalfAnHour)
{
    const RecorderParams p = MicPageRecorderParams(Saved());
    EXPECT_EQ(p.flags, 5u);
    EXPECT_EQ(p.playFlag, 0u);
    EXPECT_EQ(p.timeLimit, 1800000u);
    EXPECT_EQ(p.cameraName, u"USB Camera");
    EXPECT_EQ(p.captureDevice, kMic);
    EXPECT_EQ(p.renderDevice, kSpk);
    EXPECT_TRUE(p.file.empty());
}

TEST(RecorderParams, VideoMessageWindowFlagsFollowItsMode)
{
    struct Case {
        bool audioOnly;
        int mode;
        DWORD flags;
        const char16_t* file;
        DWORD value;
    } cases[] = {
        {false, 0, 2 | 4, u"", 0},
        {true, 0, 1 | 2 | 4, u"", 0},
        {false, 1, 2 | 4 | 8, u"received.flv", 1},
        {true, 1, 1 | 2 | 4 | 8, u"received.flv", 1},
        {false, 4, 8, u"kept.flv", 1},
        {true, 4, 1 | 8, u"kept.flv", 1},
        {false, 2, 2 | 4, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " audio only " << c.audioOnly);
        const RecorderParams p = VMsgWndRecorderParams(Saved(), c.audioOnly, c.mode, u"received.flv", u"kept.flv", 90);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.playFlag, c.value);
        EXPECT_EQ(p.timeLimit, 90000u);
        EXPECT_EQ(p.cameraName, u"USB Camera");
        EXPECT_EQ(p.captureDevice, kMic);
    }
}

} // namespace recorder_params_tests
