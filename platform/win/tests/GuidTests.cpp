#include "platform/win/WinTypes.h"

#include <gtest/gtest.h>

TEST(Guid, RegistryFormRoundTrips)
{
    constexpr GUID g = MakeGuid("D483A39F-BF0E-45D2-A6C4-4622DF9435F1");
    EXPECT_EQ(win::GuidToStringA(g), "{D483A39F-BF0E-45D2-A6C4-4622DF9435F1}");
    GUID back;
    ASSERT_TRUE(win::GuidFromString(win::GuidToString(g), back));
    EXPECT_EQ(back, g);
    ASSERT_TRUE(win::GuidFromString(std::string_view("d483a39f-bf0e-45d2-a6c4-4622df9435f1"), back));
    EXPECT_EQ(back, g);
}

TEST(Guid, RejectsMalformedText)
{
    GUID g;
    for (const char* bad : {"", "{D483A39F-BF0E-45D2-A6C4-4622DF9435F1", "D483A39F-BF0E-45D2-A6C4-4622DF9435FZ",
                            "D483A39FXBF0E-45D2-A6C4-4622DF9435F1", "{D483A39F-BF0E-45D2-A6C4-4622DF9435F1}}"})
        EXPECT_FALSE(win::GuidFromString(std::string_view(bad), g)) << bad;
}

TEST(Guid, ByteOrderComparesMemoryBytes)
{
    // Data1 is little-endian in memory, so its low byte decides first.
    constexpr GUID a = MakeGuid("00000100-0000-0000-0000-000000000000");
    constexpr GUID b = MakeGuid("00000001-0000-0000-0000-000000000000");
    EXPECT_LT(win::CompareGuidBytes(a, b), 0);
    EXPECT_EQ(win::CompareGuidBytes(a, a), 0);
    uint8_t bytes[16];
    win::GuidToBytes(a, bytes);
    EXPECT_EQ(win::GuidFromBytes(bytes), a);
}
