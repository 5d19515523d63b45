#include "recording/stream/GdiplusFontHolder.h"
#include "recording/stream/RecordFile.h"
#include "recording/stream/RecordStream.h"
#include "recording/stream/ShRsrcImage.h"

#include "platform/win/LeBytes.h"
#include "platform/win/Text.h"
#include "runtime/ComPtr.h"
#include "runtime/SysUtils.h"
#include "testing/HexText.h"
#include "testing/Raised.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::RaisedBy;

using Bytes = std::vector<BYTE>;

struct VectorStream : IRecOutputStream {
    Bytes bytes;
    void Write(const BYTE* data, DWORD size) override { bytes.insert(bytes.end(), data, data + size); }
    DWORD GetStreamPosition() override { return DWORD(bytes.size()); }
};

std::string Hex(const Bytes& b) { return testsupport::HexText(b.data(), b.size()); }

void U32(Bytes& b, DWORD v)
{
    win::LeWriter(b).U32(v);
}

// A reader over bytes held in a memory stream of the runtime.
class BytesReader {
public:
    explicit BytesReader(const Bytes& bytes)
    {
        SYSUtils::NewStreamMem(&m_mem);
        m_copy = bytes;
        SYSUtils::BufferRef ref(m_copy.data(), DWORD(m_copy.size()));
        m_mem->SetBuffer(ref);
        reader = std::make_unique<CRecordReader>(m_mem.Get(), m_copy.size());
    }
    std::unique_ptr<CRecordReader> reader;

private:
    Bytes m_copy;
    ComPtr<SYSUtils::IStreamMem> m_mem;
};

class RecordStreamTest : public ::testing::Test {
protected:
    void SetUp() override { SysUtilsInitialize(); }
    void TearDown() override { SysUtilsUninitialize(); }
    fs::path Dir()
    {
        if (m_dir.empty()) {
            m_dir = fs::temp_directory_path() / ("recstream-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(m_dir);
            fs::create_directories(m_dir);
        }
        return m_dir;
    }
    ~RecordStreamTest() override
    {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }
    fs::path m_dir;
};

TEST_F(RecordStreamTest, HeaderIsTheIdAndVersionAndOnlyKnownVersionsAreRead)
{
    VectorStream out;
    WriteRecordFileHeader(out);
    EXPECT_EQ(Hex(out.bytes), "e527c8b4f9879f469b222d610b6b793c01000600");

    struct Case {
        const char* what;
        DWORD version;
        HRESULT hr; // S_OK: read
    };
    const Case cases[] = {
        {"current", 0x00060001, S_OK},
        {"older, without frame flags", 0x00060000, S_OK},
        {"a newer one", 0x00070001, E_INVALIDARG},
        {"zero", 0, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b(kRecordingGuid, kRecordingGuid + 16);
        U32(b, c.version);
        BytesReader r(b);
        auto raised = RaisedBy([&] { r.reader->ReadHeader(); });
        EXPECT_EQ(raised.raised ? raised.hr : S_OK, c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(r.reader->GetVersion(), c.version);
        }
    }
    Bytes other = out.bytes;
    other[0] ^= 1;
    BytesReader r(other);
    EXPECT_EQ(RaisedBy([&] { r.reader->ReadHeader(); }).hr, E_INVALIDARG);
    Bytes shortHeader(out.bytes.begin(), out.bytes.begin() + 18);
    BytesReader s(shortHeader);
    EXPECT_EQ(RaisedBy([&] { s.reader->ReadHeader(); }).hr, E_FAIL);
}

// Every body the writers produce comes back field by field from the one reader.
TEST_F(RecordStreamTest, RecordsReadBackByType)
{
    Bytes b;
    auto head = [&](DWORD time, BYTE type) {
        U32(b, time);
        b.push_back(type);
    };
    head(0, kRecStart); // a zero time reads as 1
    RecCallState state;
    state.state = 3;
    state.featured = 11;
    state.participants = {11, 12};
    state.ui = {{11, 0, 5, 6}, {12, 11, 7, 8}};
    head(100, kRecCallState);
    U32(b, 77);
    state.Write(b);
    RecParticipantState user;
    user.key = 11;
    user.id = u"bob@velmo.com";
    user.state1 = 0;
    user.flagBlock[0] = 9;
    user.flags6 = {1, 2, 3, 4, 5, 6};
    user.name = u"Bob \u00e9";
    user.state4 = 2;
    user.pictureFollows = true;
    BitmapCore picture;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 255));
    ASSERT_TRUE(picture.CreateFromImage(image));
    head(101, kRecUserState);
    user.Write(b, &picture);
    head(102, kRecReplaceUI);
    U32(b, 77);
    RecUIDescriptor{1, 2, 3, 4}.Write(b);
    U32(b, 5);
    U32(b, 6);
    head(103, kRecAudio);
    U32(b, 3);
    b.insert(b.end(), {0xFF, 0xF3, 0x00});
    head(104, kRecEngineCreated);
    U32(b, 77);
    U32(b, 9);
    head(105, kRecDesktopFrame);
    U32(b, 77);
    b.insert(b.end(), {1, 0});
    head(106, kRecEnd);

    BytesReader r(b);
    RecRecord rec;
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.time, 1u);
    EXPECT_EQ(rec.type, kRecStart);
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.key, 77u);
    EXPECT_EQ(rec.callState, state);
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.user.key, 11u);
    EXPECT_EQ(rec.user.id, u"bob@velmo.com");
    EXPECT_EQ(rec.user.state1, 0u);
    EXPECT_EQ(rec.user.flagBlock[0], 9);
    EXPECT_EQ(rec.user.flagBlock[7], 2);
    EXPECT_EQ(rec.user.flags6, user.flags6);
    EXPECT_EQ(rec.user.name, user.name);
    EXPECT_EQ(rec.user.state4, 2u);
    ASSERT_TRUE(rec.user.pictureFollows);
    ASSERT_EQ(rec.user.picture.GetWidth(), 3);
    EXPECT_EQ(rec.user.picture.GetBitmap().pixelColor(2, 1), QColor(10, 20, 30, 255));
    EXPECT_EQ(rec.user.picture.GetCore().GetWidth(), 3);
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.ui, (RecUIDescriptor{1, 2, 3, 4}));
    EXPECT_EQ(rec.value, 5u);
    EXPECT_EQ(rec.value2, 6u);
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.audio, (Bytes{0xFF, 0xF3, 0x00}));
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.value, 9u);
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.flag1, 1);
    r.reader->ReadRecord(rec);
    EXPECT_EQ(rec.type, kRecEnd);
    EXPECT_EQ(r.reader->BytesLeft(), 0u);
}

TEST_F(RecordStreamTest, VideoRecordsOfTheOlderVersionHaveNoFlagsByte)
{
    Bytes body;
    U32(body, 5);          // participant key
    U32(body, 2);          // encoded frame
    U32(body, 11);         // VP8
    U32(body, 0x30323449); // I420
    U32(body, 3);
    U32(body, 2);
    Bytes current = body;
    current.push_back(0x40);
    current.insert(current.end(), {0xAA, 0xBB});
    Bytes older = body;
    older.insert(older.end(), {0xAA, 0xBB});
    for (DWORD version : {kRecordingVersion, kRecordingVersionNoFlags}) {
        Bytes b;
        U32(b, 9);
        b.push_back(kRecVideoFrame);
        const Bytes& rest = version == kRecordingVersion ? current : older;
        b.insert(b.end(), rest.begin(), rest.end());
        BytesReader r(b);
        r.reader->SetVersion(version);
        RecRecord rec;
        r.reader->ReadRecord(rec);
        EXPECT_EQ(rec.frame.key, 5u);
        EXPECT_EQ(rec.frame.flags, version == kRecordingVersion ? 0x40 : 0);
        EXPECT_EQ(rec.frame.data, (Bytes{0xAA, 0xBB}));
        EXPECT_EQ(r.reader->BytesLeft(), 0u);
    }
}

// Hostile or cut records raise, and never allocate what the bytes cannot hold.
TEST_F(RecordStreamTest, BadRecordsRaise)
{
    auto record = [](BYTE type, const std::function<void(Bytes&)>& body) {
        Bytes b;
        U32(b, 1);
        b.push_back(type);
        body(b);
        return b;
    };
    auto picture = [](DWORD w, DWORD h, DWORD format, DWORD bytes, BYTE marker) {
        return [=](Bytes& b) {
            RecParticipantState s;
            s.id = u"x";
            s.pictureFollows = false;
            s.Write(b, nullptr);
            b.back() = 1; // a picture follows
            U32(b, w);
            U32(b, h);
            U32(b, format);
            for (DWORD i = 0; i < bytes; ++i) {
                if (i % kPictureBlockSize == 0)
                    b.push_back(marker);
                b.push_back(0);
            }
        };
    };
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT hr;
    };
    const Case cases[] = {
        {"an unknown type", record(0x50, [](Bytes&) {}), E_INVALIDARG},
        {"type 0x02", record(0x02, [](Bytes&) {}), E_INVALIDARG},
        {"a frame kind 3", record(kRecVideoFrame, [](Bytes& b) { for (DWORD v : {1u, 3u, 0u, 0u, 0u, 0u}) U32(b, v); b.push_back(0); }), E_INVALIDARG},
        {"an engine type 3", record(kRecEngineCreated, [](Bytes& b) { U32(b, 1); U32(b, 3); }), E_INVALIDARG},
        {"a text longer than the file", record(kRecUserState, [](Bytes& b) { U32(b, 1); U32(b, 0x7FFFFFFF); }), E_FAIL},
        {"audio longer than the file", record(kRecAudio, [](Bytes& b) { U32(b, 0xFFFFFFF0); }), E_FAIL},
        {"frame data longer than the file", record(kRecVideoFrame, [](Bytes& b) { for (DWORD v : {1u, 2u, 0u, 0u, 0u, 0xFFFFFFFFu}) U32(b, v); b.push_back(0); }), E_FAIL},
        {"a call state with more participants than bytes", record(kRecCallState, [](Bytes& b) { U32(b, 1); U32(b, 0); U32(b, 0); U32(b, 0x40000000); }), E_FAIL},
        {"a picture wider than 4096", record(kRecUserState, picture(4097, 1, PixelFormat32bppARGB, 0, 'f')), E_INVALIDARG},
        {"a picture of a 16-bit format", record(kRecUserState, picture(1, 1, 0x00021005, 2, 'f')), E_INVALIDARG},
        {"picture rows cut short", record(kRecUserState, picture(4096, 4096, PixelFormat32bppARGB, 1000, 'f')), E_FAIL},
        {"a picture block without its marker", record(kRecUserState, picture(2, 1, PixelFormat32bppARGB, 8, 'g')), E_INVALIDARG},
        {"a record cut in its body", record(kRecClientUp, [](Bytes& b) { U32(b, 1); }), E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BytesReader r(c.bytes);
        RecRecord rec;
        auto raised = RaisedBy([&] { r.reader->ReadRecord(rec); });
        EXPECT_TRUE(raised.raised);
        EXPECT_EQ(raised.hr, c.hr);
    }
}

TEST_F(RecordStreamTest, PicturesAreRowsInBlocksOfFiveHundredTwelve)
{
    ShRsrcImage empty;
    Bytes b;
    empty.WritePicture(b);
    EXPECT_EQ(Hex(b), "00000000");

    // 300 ARGB pixels: 1200 bytes in blocks of 512, 512 and 176.
    ShRsrcImage slot;
    ASSERT_TRUE(slot.Create(300, 1));
    slot.GetBitmap().setPixelColor(0, 0, QColor(1, 2, 3, 4));
    b.clear();
    slot.WritePicture(b);
    ASSERT_EQ(b.size(), 12u + 1200 + 3);
    EXPECT_EQ(Hex(Bytes(b.begin(), b.begin() + 17)), "2c01000001000000" "0a202600" "66" "03020104");
    EXPECT_EQ(b[12 + 513], 'f');
    EXPECT_EQ(b[12 + 1026], 'f');

    // A 24-bit picture goes as 3 bytes a pixel and reads back opaque.
    BitmapCore rgb;
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(QColor(200, 100, 50));
    ASSERT_TRUE(rgb.CreateFromImage(image));
    ASSERT_EQ(rgb.GetBitCount(), 24);
    b.clear();
    WritePicture(b, rgb);
    EXPECT_EQ(Hex(Bytes(b.begin(), b.begin() + 16)), "0200000002000000" "08180200" "66" "3264c8");
    ASSERT_EQ(b.size(), 12u + 1 + 12);
    BytesReader r(b);
    ShRsrcImage back;
    back.ReadPicture(*r.reader);
    EXPECT_EQ(back.GetBitmap().format(), QImage::Format_ARGB32);
    EXPECT_EQ(back.GetBitmap().pixelColor(1, 1), QColor(200, 100, 50, 255));
    EXPECT_FALSE(back.GetCore().IsEmpty());
}

TEST_F(RecordStreamTest, SlotsAndFonts)
{
    ShRsrcImage slot;
    ASSERT_TRUE(slot.Create(4, 4));
    EXPECT_FALSE(slot.LoadPngResource(999999));
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_TRUE(slot.GetCore().IsEmpty());
    EXPECT_EQ(slot.GetLastStatus(), kShRsrcNotFound);

    // A lock in another format writes back through the bitmap; a 16-bit format locks nothing.
    ASSERT_TRUE(slot.Create(2, 1));
    {
        ShRsrcBits bits(slot, PixelFormat24bppRGB, true);
        ASSERT_TRUE(bits.IsLocked());
        EXPECT_EQ(bits.RowBytes(), 6u);
        BYTE* row = bits.Row(0);
        row[0] = 1, row[1] = 2, row[2] = 3;
    }
    EXPECT_EQ(slot.GetBitmap().pixelColor(0, 0), QColor(3, 2, 1, 255));
    ShRsrcBits none(slot, 0x00021005, false);
    EXPECT_FALSE(none.IsLocked());
    EXPECT_EQ(slot.GetLastStatus(), kShRsrcInvalidParameter);

    GdiplusFontHolder holder;
    EXPECT_FALSE(holder.HasFont());
    holder.CreatePixelFont(11.4f, GdiplusFontHolder::kBold | GdiplusFontHolder::kItalic);
    EXPECT_EQ(holder.GetFont().family(), "Tahoma");
    EXPECT_EQ(holder.GetFont().pixelSize(), 11);
    EXPECT_TRUE(holder.GetFont().bold());
    EXPECT_TRUE(holder.GetFont().italic());
    holder.CreateBoldArialFont(9);
    EXPECT_EQ(holder.GetFont().family(), "Arial");
    EXPECT_TRUE(holder.GetFont().bold());
    EXPECT_FALSE(holder.GetFont().italic());
}

// The position of a buffered file counts what the buffer holds: written bytes not yet in the file,
// read-ahead bytes not yet handed out.
TEST_F(RecordStreamTest, RecordFilePositionsThroughTheBuffer)
{
    const std::u16string path = win::Utf8ToUtf16((Dir() / "a.VideoRec2").string());
    {
        std::ofstream(Dir() / "a.VideoRec2") << "0123456789";
    }
    CRecordFile file;
    file.OpenForWrite(path, 4); // cut at 4
    EXPECT_EQ(file.GetStreamPosition(), 4u);
    const BYTE some[3] = {'a', 'b', 'c'};
    file.Write(some, 3);
    EXPECT_EQ(file.GetStreamPosition(), 7u);
    EXPECT_EQ(fs::file_size(Dir() / "a.VideoRec2"), 4u); // still in the buffer
    file.Close();
    EXPECT_EQ(fs::file_size(Dir() / "a.VideoRec2"), 7u);

    CRecordFile in;
    in.OpenForRead(path, 2);
    EXPECT_EQ(in.BytesLeft(), 5u);
    char two[2];
    EXPECT_EQ(in.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "23");
    EXPECT_EQ(in.GetStreamPosition(), 4u);
    EXPECT_EQ(in.BytesLeft(), 3u);

    CRecordFile missing;
    EXPECT_TRUE(RaisedBy([&] { missing.OpenForRead(path + u"x", 0); }).raised);
    EXPECT_FALSE(missing.IsOpen());
}

} // namespace
