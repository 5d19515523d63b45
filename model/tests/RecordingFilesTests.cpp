#include "model/FlvReader.h"
#include "model/RecordedCallInfo.h"

#include "model/tests/ModelTestSupport.h"
#include "model/tests/RecordingBytes.h"
#include "platform/threads/File.h"
#include "platform/win/LeBytes.h"
#include "testing/Raised.h"

#include <gtest/gtest.h>


namespace {

using namespace FlvCtx;
using model_tests::ReadFile;
using model_tests::WriteFile;
namespace fs = std::filesystem;

using namespace recording_bytes;

using testsupport::RaisedBy;
using Raised = testsupport::Raised;

std::string DeepObjects(int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "\x02" + Str("o") + "\x03";
    return s;
}

TEST(FlvScript, MetadataBytesAreTheCommonLayoutAndReadBack)
{
    Script_Entry meta("onMetaData");
    meta.AddDouble("duration", 12.5);
    meta.AddDouble("width", 352);
    std::string body;
    ScriptWriter(body).WriteObjectBody(meta);
    EXPECT_EQ(body, MetaBody(12.5));

    Script_EntryList list;
    ScriptReader(body.data(), body.size()).ReadObjectBody(list);
    ASSERT_EQ(list.GetCount(), 1u);
    Script_QueueContainer* arr = list.Find("onMetaData")->AsList();
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->GetType(), Type_EcmArr);
    ASSERT_EQ(arr->m_List.GetCount(), 2u);
    EXPECT_EQ(static_cast<Script_Double*>(arr->m_List.Find("width")->value.get())->m_value, 352.0);

    // Strings, an object and a list of type 10 (empty: the marker and the end marker) read back whole.
    Script_Entry velmo("onVelmoData");
    velmo.AddString("FileId", u"{ID}");
    velmo.AddEntry("empty").value = std::make_unique<Script_VarQueue>();
    velmo.AddEntry("obj").value = std::make_unique<Script_ObjectQueue>();
    static_cast<Script_QueueContainer*>(velmo.AsList()->m_List.Find("obj")->value.get())
        ->m_List.Append("k")
        .value = std::make_unique<Script_Txt>("v");
    std::string b2;
    ScriptWriter(b2).WriteObjectBody(velmo);
    EXPECT_NE(b2.find(Str("empty") + "\x0a" + std::string("\0\0\x09", 3)), std::string::npos);
    Script_EntryList back;
    ScriptReader(b2.data(), b2.size()).ReadObjectBody(back);
    const Script_EntryList& values = back.Find("onVelmoData")->AsList()->m_List;
    EXPECT_EQ(*values.Find("FileId")->AsText(), "{ID}");
    EXPECT_EQ(values.Find("empty")->AsList()->m_List.GetCount(), 0u);
    EXPECT_EQ(*values.Find("obj")->AsList()->m_List.Find("k")->AsText(), "v");
}

TEST(FlvScript, BadDataIsRefusedAndSkippedTypesAreDropped)
{
    const std::string& end = kEnd;
    // An array of two: a value of a skipped type (marker and content), then a number.
    auto Skipped = [&](const std::string& value) {
        return "\x02" + Str("m") + "\x08" + Be(2, 4) + Str("s") + value + Str("n") + '\0' + Num(1) + end;
    };
    struct Case {
        const char* name;
        std::string body;
        bool fails;
        size_t entries; // in the array, when read
    };
    const Case cases[] = {
        {"a Boolean is dropped", "\x02" + Str("m") + "\x08" + Be(2, 4) + Str("b") + "\x01\x01" + Str("n") + '\0' + Num(1) + end,
         false, 1},
        // Skipped types: the array's count includes them, the list does not.
        {"a movie clip (4) is dropped", Skipped("\x04" + Str("clip")), false, 1},
        {"a reference (7) is dropped", Skipped(std::string("\x07\x00\x01", 3)), false, 1},
        {"a date (11) is dropped", Skipped("\x0b" + std::string(10, '\x01')), false, 1},
        {"a long string (12) is dropped", Skipped("\x0c" + Be(3, 4) + "abc"), false, 1},
        {"a long string longer than the data", Skipped("\x0c" + Be(0xFFFFFFFF, 4)), true, 0},
        {"null fails", "\x02" + Str("m") + "\x08" + Be(1, 4) + Str("x") + "\x05" + end, true, 0},
        {"undefined fails", "\x02" + Str("m") + "\x08" + Be(1, 4) + Str("x") + "\x06" + end, true, 0},
        {"count above the entries", "\x02" + Str("m") + "\x08" + Be(3, 4) + Str("n") + '\0' + Num(1) + end, true, 0},
        {"count below the entries", "\x02" + Str("m") + "\x08" + Be(1, 4) + Str("n") + '\0' + Num(1) + Str("o") + '\0' +
                                        Num(2) + end,
         true, 0},
        {"an object without the 0x02 bytes", "\x02" + Str("m") + "\x03" + Str("k") + '\0' + Num(1) + end + end, true, 0},
        {"a bad end marker", "\x02" + Str("m") + "\x08" + Be(0, 4) + std::string("\0\0\x08", 3), true, 0},
        {"cut inside a number", "\x02" + Str("m") + "\x08" + Be(1, 4) + Str("n") + '\0' + Num(1).substr(0, 3), true, 0},
        {"type 13", "\x02" + Str("m") + "\x0d" + end, true, 0},
        {"nesting without end", DeepObjects(100000), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script_EntryList list;
        auto raised = RaisedBy([&] { ScriptReader(c.body.data(), c.body.size()).ReadObjectBody(list); });
        EXPECT_EQ(raised.raised, c.fails);
        if (c.fails) {
            EXPECT_EQ(raised.hr, E_FAIL);
            continue;
        }
        EXPECT_EQ(list.Find("m")->AsList()->m_List.GetCount(), c.entries);
    }
}

TEST(FlvScript, MetadataLiteralListsAndTheLimitsOfTheWriter)
{
    // onMetaData with duration 12.5 and width 352, byte for byte.
    const unsigned char literal[] = {
        0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 0x08, 0x00, 0x00, 0x00, 0x02,
        0x00, 0x08, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n', 0x00, 0x40, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x05, 'w', 'i', 'd', 't', 'h', 0x00, 0x40, 0x76, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x09};
    Script_Entry meta("onMetaData");
    meta.AddDouble("duration", 12.5);
    meta.AddDouble("width", 352);
    std::string body;
    ScriptWriter(body).WriteObjectBody(meta);
    EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(literal), sizeof literal));
    // Names are found byte for byte: another case is another name.
    EXPECT_NE(meta.AsList()->m_List.Find("width"), nullptr);
    EXPECT_EQ(meta.AsList()->m_List.Find("Width"), nullptr);

    // A list of type 10 with entries reads back whole, in order.
    Script_Entry top("t");
    auto queue = std::make_unique<Script_VarQueue>();
    queue->m_List.Append("a").value = std::make_unique<Script_Double>(1);
    queue->m_List.Append("b").value = std::make_unique<Script_Txt>("x");
    queue->m_List.Append("a").value = std::make_unique<Script_Double>(2);
    top.AddEntry("q").value = std::move(queue);
    std::string b2;
    ScriptWriter(b2).WriteObjectBody(top);
    Script_EntryList back;
    ScriptReader(b2.data(), b2.size()).ReadObjectBody(back);
    std::string again;
    ScriptWriter(again).WriteObjectBody(back);
    EXPECT_EQ(again, b2);
    EXPECT_EQ(back.Find("t")->AsList()->m_List.Find("q")->AsList()->m_List.GetCount(), 3u);

    // Lists nested as deep as the reader takes are written and read back; one level more is refused
    // by the writer, leaving its output as it was.
    auto nested = [](int levels) {
        Script_Entry e("n"); // its ECMA array is the first level
        Script_QueueContainer* list = e.AsList();
        for (int i = 1; i < levels; ++i) {
            auto inner = std::make_unique<Script_ObjectQueue>();
            Script_QueueContainer* next = inner.get();
            list->m_List.Append("o").value = std::move(inner);
            list = next;
        }
        return e;
    };
    std::string deep;
    ScriptWriter(deep).WriteObjectBody(nested(kMaxScriptDepth));
    Script_EntryList read;
    EXPECT_FALSE(RaisedBy([&] { ScriptReader(deep.data(), deep.size()).ReadObjectBody(read); }).raised);
    std::string tag;
    EXPECT_EQ(RaisedBy([&] { TagWriter(tag).WriteScriptTag(nested(kMaxScriptDepth + 1)); }).hr, E_FAIL);
    EXPECT_TRUE(tag.empty());

    // A text past the 16-bit length is cut before the character that would not fit whole.
    std::string text(0xFFFE, 'a');
    text += "\xe2\x82\xac"; // three bytes, from 0xFFFE on
    std::string cut;
    ScriptWriter(cut).WriteString(text);
    EXPECT_EQ(cut.substr(0, 2), "\xff\xfe");
    EXPECT_EQ(cut.size(), 2u + 0xFFFE);
}

class RecordingFilesTest : public model_tests::HomeFixture {
protected:
    std::string Path(const char* name) const { return m_dir + "/" + name; }
    static HANDLE Open(const std::string& path)
    {
        return CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(RecordingFilesTest, FlvReaderTakesTheMetadataAndStepsOverMedia)
{
    const std::string file = Path("a.flv");
    WriteFile(file, Header(5, 13) + "pad!" + Be(0, 4) + Tag(18, MetaBody(61.2)) + Tag(9, "\x14\x00vp6") +
                        Tag(8, "\x2a mp3", 0x1000005));
    HANDLE h = Open(file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CFlvReader reader;
    Script_EntryList list;
    ASSERT_NE(reader.Open(h, list), nullptr);
    EXPECT_EQ(reader.m_nDuration, 61200u);
    EXPECT_EQ(reader.m_nWidth, 352u);
    EXPECT_TRUE(reader.m_bHasAudio && reader.m_bHasVideo);
    DWORD time = 0;
    BYTE type = 0;
    ASSERT_TRUE(reader.ReadTag(time, list, &type));
    EXPECT_EQ(type, 9);
    ASSERT_TRUE(reader.ReadTag(time, list, &type));
    EXPECT_EQ(type, 8);
    EXPECT_EQ(time, 0x1000005u);
    EXPECT_FALSE(reader.ReadTag(time, list));
    CloseHandle(h);

    // A first tag that is media: no metadata, and the next read gives that tag.
    WriteFile(file, Header() + Be(0, 4) + Tag(8, "\x2a mp3") + Tag(15, "?"));
    h = Open(file);
    CFlvReader media;
    EXPECT_EQ(media.Open(h, list), nullptr);
    EXPECT_EQ(media.m_nDuration, 0u);
    ASSERT_TRUE(media.ReadTag(time, list, &type));
    EXPECT_EQ(type, 8);
    EXPECT_FALSE(media.ReadTag(time, list)); // type 15 ends reading without failing
    CloseHandle(h);

    const std::pair<const char*, std::string> bad[] = {
        {"signature", "FLX\x01\x05" + Be(9, 4) + Be(0, 4)},
        {"version", "FLV\x02\x05" + Be(9, 4) + Be(0, 4)},
        {"reserved flag bits", Header(7) + Be(0, 4)},
        {"cut inside a tag", Header() + Be(0, 4) + Tag(18, MetaBody(1)).substr(0, 30)},
    };
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        WriteFile(file, bytes);
        h = Open(file);
        CFlvReader r;
        EXPECT_EQ(RaisedBy([&] { r.Open(h, list); }).hr, E_FAIL);
        CloseHandle(h);
    }
}

TEST_F(RecordingFilesTest, ScriptTagIsWrittenAtItsPlaceOrNotAtAll)
{
    const std::string file = Path("b.flv");
    const std::string head = Header() + Be(0, 4) + Tag(18, MetaBody(2)) + Tag(9, "\x14\x00v");
    const std::string old = Tag(18, "\x02" + Str("onVelmoData") + "\x08" + Be(0, 4) + std::string("\0\0\x09", 3));
    WriteFile(file, head + old);
    Script_Entry velmo("onVelmoData");
    velmo.AddString("FileId", u"{X}");
    WriteScriptTagAt(win::Utf8ToUtf16(file), head.size(), velmo);
    std::string tag;
    TagWriter(tag).WriteScriptTag(velmo);
    EXPECT_EQ(ReadFile(file), head + tag);
    EXPECT_FALSE(fs::exists(file + ".tmp"));
    // The last tag is found from the previous-tag size at the end.
    const std::string bytes = ReadFile(file);
    const uint32_t last = static_cast<uint8_t>(bytes[bytes.size() - 1]) | static_cast<uint8_t>(bytes[bytes.size() - 2]) << 8;
    EXPECT_EQ(bytes.size() - 4 - last, head.size());

    // A position beyond the file, or a file that is not there: raised, the file unchanged.
    EXPECT_TRUE(RaisedBy([&] { WriteScriptTagAt(win::Utf8ToUtf16(file), bytes.size() + 1, velmo); }).raised);
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_TRUE(RaisedBy([&] { WriteScriptTagAt(win::Utf8ToUtf16(Path("none.flv")), 0, velmo); }).raised);
    EXPECT_FALSE(fs::exists(Path("none.flv")));
}

TEST_F(RecordingFilesTest, TrailersOfCompleteCutAndEmptyRecords)
{
    const std::string file = Path("r.VideoRec2");
    const std::u16string wfile = win::Utf8ToUtf16(file);
    RecordedCallInfo info;
    info.m_ftStart = 133000000000000000ull;
    info.m_nDuration = 62;
    info.m_Participants = {u"bob@velmo.com", u"MOBILE:@phone:555:Shop"};
    info.m_sCreator = u"alice@velmo.com";
    std::string trailer;
    info.Write(trailer);
    EXPECT_EQ(trailer.size(), 20u + 4 + 26 + 4 + 44 + 4 + 30);
    const std::string end("\x02\x00\x00\x00\x80", 5);
    std::string length(4, '\0');
    win::StoreLe32(length.data(), static_cast<uint32_t>(trailer.size()));
    WriteFile(file, RecordHead() + end + trailer + length);
    RecordedCallInfo read;
    ASSERT_TRUE(read.ReadFromFile(wfile));
    EXPECT_EQ(read.m_ftStart, info.m_ftStart);
    EXPECT_EQ(read.m_nDuration, 62u);
    EXPECT_EQ(read.m_Participants, info.m_Participants);
    EXPECT_EQ(read.m_sCreator, u"alice@velmo.com");

    // Cut off after the start record: damage, the default duration, the rest untouched.
    WriteFile(file, RecordHead());
    RecordedCallInfo cut;
    cut.m_sCreator = u"kept";
    EXPECT_FALSE(cut.ReadFromFile(wfile));
    EXPECT_EQ(cut.m_nDuration, kDamagedRecordDuration);
    EXPECT_EQ(cut.m_sCreator, u"kept");
    // Shorter than four bytes.
    WriteFile(file, "ab");
    EXPECT_FALSE(RecordedCallInfo().ReadFromFile(wfile));
    // A length that counts its own word (the whole file) promises more than there is.
    std::string whole = RecordHead() + std::string(4, '\0');
    win::StoreLe32(whole.data() + whole.size() - 4, static_cast<uint32_t>(whole.size()));
    WriteFile(file, whole);
    EXPECT_FALSE(RecordedCallInfo().ReadFromFile(wfile));

    // The trailer is added to the cut record in place of its last four bytes; no participants and no
    // creator make a 24-byte trailer.
    WriteFile(file, RecordHead() + "xxxx");
    RecordedCallInfo empty;
    empty.m_nDuration = 5;
    empty.RewriteInFile(wfile);
    const std::string bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), RecordHead().size() + 24 + 4);
    EXPECT_EQ(win::LoadLe32(bytes.data() + bytes.size() - 4), 24u);
    RecordedCallInfo again;
    ASSERT_TRUE(again.ReadFromFile(wfile));
    EXPECT_EQ(again.m_nDuration, 5u);
    EXPECT_TRUE(again.m_Participants.empty());

    // A name longer than what is left, or a missing file, raises.
    std::string bad = trailer.substr(0, 20) + std::string("\x01\x00\x00\x00\xff\x00\x00\x00", 8);
    EXPECT_EQ(RaisedBy([&] { RecordedCallInfo().Read(bad.data(), bad.size()); }).hr, E_FAIL);
    EXPECT_TRUE(RaisedBy([&] { RecordedCallInfo().ReadFromFile(win::Utf8ToUtf16(Path("gone.VideoRec2"))); }).raised);
}

} // namespace
