#include "platform/win/LeBytes.h"

#include <gtest/gtest.h>

namespace {

TEST(LeBytes, FieldsGoLowByteFirstAndReadBackInOrder)
{
    std::vector<uint8_t> out;
    win::LeWriter w(out);
    EXPECT_TRUE(w.U8(0x01) && w.U16(0x0302) && w.U32(0x07060504) && w.U64(0x0F0E0D0C0B0A0908ull) && w.I32(-2));
    const uint8_t tail[] = {0xAA, 0xBB};
    EXPECT_TRUE(w.Bytes(tail, 2));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFE, 0xFF, 0xFF, 0xFF,
                                         0xAA, 0xBB}));
    EXPECT_EQ(w.Size(), out.size());

    win::LeReader r(out.data(), out.size());
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    uint64_t d = 0;
    int32_t e = 0;
    uint8_t back[2] = {};
    EXPECT_TRUE(r.U8(a) && r.U16(b) && r.U32(c) && r.U64(d) && r.I32(e) && r.Bytes(back, 2));
    EXPECT_EQ(a, 0x01);
    EXPECT_EQ(b, 0x0302);
    EXPECT_EQ(c, 0x07060504u);
    EXPECT_EQ(d, 0x0F0E0D0C0B0A0908ull);
    EXPECT_EQ(e, -2);
    EXPECT_EQ(back[1], 0xBB);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_TRUE(r.Ok());
}

TEST(LeBytes, AShortReadOrWriteTakesNothingAndEveryLaterOneFails)
{
    const uint8_t three[] = {1, 2, 3};
    win::LeReader r(three, sizeof three);
    uint32_t v = 0xDEADBEEF;
    EXPECT_FALSE(r.U32(v));
    EXPECT_EQ(v, 0xDEADBEEFu) << "nothing read";
    EXPECT_EQ(r.Position(), 0u);
    uint8_t one = 0;
    EXPECT_FALSE(r.U8(one)) << "a failed reader stays failed";
    EXPECT_FALSE(r.Ok());

    win::LeReader empty(nullptr, 100);
    EXPECT_FALSE(empty.Skip(1));

    uint8_t buffer[5] = {};
    win::LeWriter w(buffer, sizeof buffer);
    EXPECT_TRUE(w.U32(0x04030201));
    EXPECT_FALSE(w.U16(0xFFFF));
    EXPECT_EQ(buffer[4], 0) << "nothing written past the end";
    EXPECT_FALSE(w.U8(9));
    EXPECT_EQ(w.Size(), 4u);
    EXPECT_EQ(win::LoadLe32(buffer), 0x04030201u);
}

} // namespace
