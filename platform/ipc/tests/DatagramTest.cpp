#include "platform/ipc/Datagram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace win::ipc;

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(IpcDatagram, FieldsAreLittleEndianInOrder)
{
    const std::string text = "CALL alice";
    EXPECT_EQ(EncodeCopyData(kKindSelfCopyData, 0x01020304, 0, text.data(), 4),
              Bytes({'L', 4, 3, 2, 1, 0, 0, 0, 0, 'C', 'A', 'L', 'L'}));
    EXPECT_EQ(EncodeAck(7, 0x11223344, -2), Bytes({'K', 7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF}));

    Datagram d;
    const std::vector<uint8_t> copy = EncodeCopyData(kKindCopyData, 9, 0xCAFE, text.data(), text.size());
    ASSERT_TRUE(DecodeDatagram(copy.data(), copy.size(), d));
    EXPECT_EQ(d.kind, kKindCopyData);
    EXPECT_EQ(d.sequence, 9u);
    EXPECT_EQ(d.dwData, 0xCAFEu);
    EXPECT_EQ(std::string(d.data.begin(), d.data.end()), text);

    const std::vector<uint8_t> ack = EncodeAck(3, 9, INT64_MIN);
    ASSERT_TRUE(DecodeDatagram(ack.data(), ack.size(), d));
    EXPECT_EQ(d.kind, kKindAck);
    EXPECT_EQ(d.answered, 9u);
    EXPECT_EQ(d.result, INT64_MIN);
    EXPECT_TRUE(d.data.empty());

    // A kind a user registers keeps its payload whole.
    const std::vector<uint8_t> raw = EncodeRaw('X', 1, "ab", 2);
    ASSERT_TRUE(DecodeDatagram(raw.data(), raw.size(), d));
    EXPECT_EQ(d.kind, 'X');
    EXPECT_EQ(d.data, Bytes({'a', 'b'}));
}

TEST(IpcDatagram, MalformedDatagramsAreRefused)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        Bytes({'C'}),
        Bytes({'C', 1, 0, 0}),
        Bytes({'C', 1, 0, 0, 0, 5, 0, 0}),                     // dwData cut short
        Bytes({'L', 1, 0, 0, 0}),                              // no dwData
        Bytes({'K', 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0}), // result cut short
        Bytes({'K', 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9}), // bytes after the fields
        std::vector<uint8_t>(kMaxDatagram + 1, 'C'),
    };
    for (const std::vector<uint8_t>& b : bad) {
        Datagram d;
        d.kind = 'Z';
        EXPECT_FALSE(DecodeDatagram(b.data(), b.size(), d)) << b.size();
    }
    Datagram d;
    EXPECT_TRUE(DecodeDatagram(Bytes({'C', 1, 0, 0, 0, 5, 0, 0, 0}).data(), 9, d));
    EXPECT_TRUE(d.data.empty());
    const std::vector<uint8_t> largest(kMaxDatagram, 'C');
    EXPECT_TRUE(DecodeDatagram(largest.data(), largest.size(), d));
}

} // namespace
