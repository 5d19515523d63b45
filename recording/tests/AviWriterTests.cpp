// The AVI export: the chunk tree and its headers byte for byte over frames held in memory (with and
// without each stream, odd frames, long sounds), the temporary files, failures, and real exports of
// ffmpeg's H.264 and Sorenson files checked by ffprobe, ffmpeg and mediainfo.
#include "recording/AviWriter.h"
#include "recording/AVDataContainers.h"
#include "recording/XvidRecode.h"
#include "recording/tests/Ffprobe.h"
#include "recording/tests/MemContainer.h"

#include "platform/crypt/tests/ToolRun.h"
#include "platform/threads/File.h"
#include "platform/win/LeBytes.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"
#include "testing/EnvGuard.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace recording_tests;

// One chunk of a written file: its id, its list type (lists), its data and where the data starts.
struct Chunk {
    std::string id;
    std::string type;
    std::string data;
    size_t at = 0;
    std::vector<Chunk> children;

    const Chunk* Find(const std::string& want, int nth = 0) const
    {
        for (const Chunk& c : children)
            if ((c.id == want || (c.id == "LIST" && c.type == want)) && nth-- == 0)
                return &c;
        return nullptr;
    }
    uint32_t U32(size_t offset) const { return win::LoadLe32(data.data() + offset); }
    uint16_t U16(size_t offset) const { return win::LoadLe16(data.data() + offset); }
};

// The chunks of `bytes[from, to)`; false on a size or pad that does not add up.
bool ParseChunks(const std::string& bytes, size_t from, size_t to, std::vector<Chunk>& out, bool lists)
{
    for (size_t at = from; at < to;) {
        if (to - at < 8)
            return false;
        Chunk c;
        c.id = bytes.substr(at, 4);
        const uint32_t size = win::LoadLe32(bytes.data() + at + 4);
        const size_t padded = size_t(size) + (size & 1);
        if (to - at - 8 < padded)
            return false;
        c.at = at + 8;
        c.data = bytes.substr(at + 8, size);
        if (size & 1 && bytes[at + 8 + size] != 0)
            return false;
        if (lists && (c.id == "LIST" || c.id == "RIFF")) {
            c.type = c.data.substr(0, 4);
            if (c.type != "movi" && !ParseChunks(bytes, at + 12, at + 8 + size, c.children, true))
                return false;
        }
        out.push_back(std::move(c));
        at += 8 + padded;
    }
    return true;
}

Chunk Parse(const std::string& bytes)
{
    std::vector<Chunk> top;
    EXPECT_TRUE(ParseChunks(bytes, 0, bytes.size(), top, true));
    EXPECT_EQ(top.size(), 1u);
    return top.empty() ? Chunk{} : top.front();
}

struct IndexEntry {
    std::string id;
    uint32_t flags, offset, length;
};

std::vector<IndexEntry> Index(const Chunk& riff)
{
    std::vector<IndexEntry> out;
    const Chunk* idx = riff.Find("idx1");
    if (!idx)
        return out;
    for (size_t at = 0; at + 16 <= idx->data.size(); at += 16)
        out.push_back({idx->data.substr(at, 4), idx->U32(at + 4), idx->U32(at + 8), idx->U32(at + 12)});
    return out;
}

std::string Filled(size_t n, char fill) { return std::string(n, fill); }

class AviWriter : public ::testing::Test {
public:
    // Files left in the temporary folder.
    size_t TempFiles() const
    {
        return size_t(std::distance(std::filesystem::directory_iterator(m_tmp.Path()), {}));
    }

protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        m_env.Set("TMPDIR", m_tmp.Path().string());
    }
    std::string Write(CAVDataContainer& box, DWORD w, DWORD h, DWORD duration)
    {
        ComPtr<CMemStream> out(new CMemStream);
        WriteAviStreams(out.Get(), box, w, h, duration);
        EXPECT_EQ(TempFiles(), 0u);
        return out->bytes;
    }

    velmo_test::TempDir m_tmp;
    velmo_test::TempDir m_dir;
    testsupport::EnvGuard m_env;
};

TEST_F(AviWriter, HeadersAndInterleavedChunksByteForByte)
{
    CMemContainer box;
    box.AddVideo(0, true, Filled(5, 'a'));  // odd: padded
    box.AddVideo(40, false, Filled(4, 'b'));
    box.AddVideo(78, false, Filled(7, 'c')); // at an audio frame's start: video goes first
    for (int i = 0; i < 5; ++i)
        box.AddAudio(Filled(104 + (i & 1), char('0' + i)));
    const std::string file = Write(box, 352, 288, 120);
    ASSERT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(win::LoadLe32(file.data() + 4), file.size() - 8);
    const Chunk riff = Parse(file);
    EXPECT_EQ(riff.type, "AVI ");
    ASSERT_EQ(riff.children.size(), 3u);
    EXPECT_EQ(riff.children[0].type, "hdrl");
    EXPECT_EQ(riff.children[1].type, "movi");
    EXPECT_EQ(riff.children[2].id, "idx1");

    const Chunk& hdrl = riff.children[0];
    ASSERT_EQ(hdrl.children.size(), 3u);
    const Chunk& avih = hdrl.children[0];
    ASSERT_EQ(avih.id, "avih");
    ASSERT_EQ(avih.data.size(), 56u);
    EXPECT_EQ(avih.U32(0), 120u * 1000 / 3);  // dwMicroSecPerFrame
    EXPECT_EQ(avih.U32(12), 0x110u);          // interleaved, has index
    EXPECT_EQ(avih.U32(16), 8u);              // video + audio chunks
    EXPECT_EQ(avih.U32(24), 2u);              // streams
    EXPECT_EQ(avih.U32(32), 352u);
    EXPECT_EQ(avih.U32(36), 288u);
    for (size_t o : {4u, 8u, 20u, 28u, 40u, 44u, 48u, 52u})
        EXPECT_EQ(avih.U32(o), 0u) << o;

    const Chunk& vstrl = hdrl.children[1];
    ASSERT_EQ(vstrl.type, "strl");
    const Chunk* vstrh = vstrl.Find("strh");
    const Chunk* vstrf = vstrl.Find("strf");
    ASSERT_TRUE(vstrh && vstrf);
    ASSERT_EQ(vstrh->data.size(), 56u);
    EXPECT_EQ(vstrh->data.substr(0, 4), "vids");
    EXPECT_EQ(vstrh->U32(20), 10000u);               // scale
    EXPECT_EQ(vstrh->U32(24), 3u * 10000000 / 120);  // rate
    EXPECT_EQ(vstrh->U32(32), 3u);                   // length
    EXPECT_EQ(vstrh->U32(40), 0xFFFFFFFFu);          // quality
    EXPECT_EQ(vstrh->U16(52), 352u);
    EXPECT_EQ(vstrh->U16(54), 288u);
    ASSERT_EQ(vstrf->data.size(), 40u);
    EXPECT_EQ(vstrf->U32(0), 40u);
    EXPECT_EQ(vstrf->U32(4), 352u);
    EXPECT_EQ(vstrf->U32(8), 288u);
    EXPECT_EQ(vstrf->U16(12), 1u);
    EXPECT_EQ(vstrf->U16(14), 24u);
    EXPECT_EQ(vstrf->data.substr(16, 4), "DIVX");

    const Chunk& astrl = hdrl.children[2];
    const Chunk* astrh = astrl.Find("strh");
    const Chunk* astrf = astrl.Find("strf");
    ASSERT_TRUE(astrh && astrf);
    EXPECT_EQ(astrh->data.substr(0, 4), "auds");
    EXPECT_EQ(astrh->U32(16), 1u);      // initial frames
    EXPECT_EQ(astrh->U32(20), 576u);    // scale
    EXPECT_EQ(astrh->U32(24), 22050u);  // rate
    EXPECT_EQ(astrh->U32(32), 5u);      // length
    EXPECT_EQ(astrh->U32(40), 0xFFFFFFFFu);
    ASSERT_EQ(astrf->data.size(), 30u);
    const uint32_t audioBytes = 104 * 3 + 105 * 2;
    const struct {
        size_t at;
        int bytes;
        uint32_t value;
    } wave[] = {{0, 2, 0x55},  {2, 2, 1},  {4, 4, 22050}, {8, 4, audioBytes * 1000 / 120}, {12, 2, 1152}, {14, 2, 0},
                {16, 2, 12},   {18, 2, 1}, {20, 4, 2},    {24, 2, audioBytes / 5},         {26, 2, 1},    {28, 2, 0}};
    for (const auto& f : wave)
        EXPECT_EQ(f.bytes == 2 ? astrf->U16(f.at) : astrf->U32(f.at), f.value) << f.at;

    // The chunks in time order, each where its index entry says, with the odd lengths kept.
    const std::vector<std::pair<std::string, uint32_t>> order = {
        {"00dc", 5}, {"01wb", 104}, {"01wb", 105}, {"00dc", 4}, {"01wb", 104},
        {"00dc", 7}, {"01wb", 105}, {"01wb", 104}};
    const std::vector<IndexEntry> index = Index(riff);
    ASSERT_EQ(index.size(), order.size());
    const Chunk& movi = riff.children[1];
    const size_t moviCode = movi.at; // where the 'movi' code stands
    uint32_t expectOffset = 4;
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(index[i].id, order[i].first);
        EXPECT_EQ(index[i].length, order[i].second);
        EXPECT_EQ(index[i].flags, i == 0 ? 0x10u : 0u);
        EXPECT_EQ(index[i].offset, expectOffset);
        EXPECT_EQ(file.substr(moviCode + index[i].offset, 4), order[i].first);
        EXPECT_EQ(win::LoadLe32(file.data() + moviCode + index[i].offset + 4), order[i].second);
        expectOffset += 8 + order[i].second + (order[i].second & 1);
    }
    EXPECT_EQ(movi.data.size(), expectOffset);
    EXPECT_EQ(file[moviCode + 4 + 8 + 5], 0) << "the pad byte";
}

TEST_F(AviWriter, StreamsMissingAndRatesOfLongRecordings)
{
    const struct {
        const char* name;
        int videoFrames;
        int audioFrames;
        DWORD duration;
        uint32_t streams, flags, microSecPerFrame, videoRate, averageBytes;
    } cases[] = {
        // No video: one stream list, audio chunks "00wb", no picture size.
        {"audio only", 0, 40, 1045, 1, 0x10, 0, 0, 4000},
        // No audio: the audio stream list all the same, with zero length and averages.
        {"video only", 10, 0, 1000, 2, 0x110, 100000, 100000, 0},
        // 150 frames over 10 s: 15 frames a second.
        {"15 fps", 150, 383, 10000, 2, 0x110, 66666, 150000, 4000},
        // 32 kbit/s for 3 and 40 minutes: about 4000 bytes a second, without overflow.
        {"3 minutes", 0, int(180000LL * 22050 / 576000), 180000, 1, 0x10, 0, 0, 4000},
        {"40 minutes", 0, int(2400000LL * 22050 / 576000), 2400000, 1, 0x10, 0, 0, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemContainer box;
        for (int i = 0; i < c.videoFrames; ++i)
            box.AddVideo(uint32_t(uint64_t(i) * c.duration / std::max(c.videoFrames, 1)), i == 0, Filled(6, 'v'));
        // 32 kbit/s at 576 samples a frame: 104.49 bytes a frame.
        uint64_t audioBytes = 0;
        for (int i = 0; i < c.audioFrames; ++i) {
            const size_t n = (i % 2 == 0 || i % 100 == 99) ? 105 : 104;
            box.AddAudio(Filled(n, 'a'));
            audioBytes += n;
        }
        const std::string file = Write(box, 176, 144, c.duration);
        const Chunk riff = Parse(file);
        const Chunk* hdrl = riff.Find("hdrl");
        ASSERT_TRUE(hdrl);
        const Chunk* avih = hdrl->Find("avih");
        ASSERT_TRUE(avih);
        EXPECT_EQ(avih->U32(12), c.flags);
        EXPECT_EQ(avih->U32(24), c.streams);
        EXPECT_EQ(avih->U32(0), c.microSecPerFrame);
        EXPECT_EQ(avih->U32(32), c.videoFrames ? 176u : 0u);
        EXPECT_EQ(avih->U32(36), c.videoFrames ? 144u : 0u);
        ASSERT_EQ(hdrl->children.size(), 1 + c.streams);
        const Chunk& audio = hdrl->children.back();
        const Chunk* astrh = audio.Find("strh");
        const Chunk* astrf = audio.Find("strf");
        ASSERT_TRUE(astrh && astrf);
        EXPECT_EQ(astrh->data.substr(0, 4), "auds");
        EXPECT_EQ(astrh->U32(32), uint32_t(c.audioFrames));
        if (c.averageBytes)
            EXPECT_NEAR(double(astrf->U32(8)), c.averageBytes, 2.0);
        else
            EXPECT_EQ(astrf->U32(8), 0u);
        EXPECT_EQ(astrf->U32(8), uint32_t(audioBytes * 1000 / c.duration));
        EXPECT_EQ(astrf->U16(24), c.audioFrames ? uint16_t(audioBytes / c.audioFrames) : 0u);
        if (c.videoFrames) {
            const Chunk* vstrh = hdrl->children[1].Find("strh");
            ASSERT_TRUE(vstrh);
            EXPECT_EQ(vstrh->U32(20), 10000u);
            EXPECT_EQ(vstrh->U32(24), c.videoRate);
        }
        const std::vector<IndexEntry> index = Index(riff);
        ASSERT_EQ(index.size(), size_t(c.videoFrames + c.audioFrames));
        if (c.videoFrames == 150) { // a second reader of the headers
            const std::string path = m_dir.File("15fps.avi");
            velmo_test::WriteFileBytes(path, velmo_test::Bytes(file.begin(), file.end()));
            const testsupport::ToolRun info =
                testsupport::RunTool({"mediainfo", "--Inform=Video;%FrameRate%|%FrameCount%|%CodecID%", path});
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "15.000|150|DIVX");
        }
        for (const IndexEntry& e : index)
            EXPECT_EQ(e.id, e.length == 6 ? "00dc" : c.videoFrames ? "01wb" : "00wb");
    }
}

TEST_F(AviWriter, TemporaryFilesLiveOnlyWhileWritingAndFailuresPassThrough)
{
    // While the tree is written both temporary files are there; the output sees them once.
    class Watching : public CMemStream {
    public:
        explicit Watching(const AviWriter& t) : test(t) {}
        void Write(const void* data, DWORD length) override
        {
            if (bytes.empty())
                seen = test.TempFiles();
            CMemStream::Write(data, length);
        }
        const AviWriter& test;
        size_t seen = 0;
    };
    CMemContainer box;
    box.AddVideo(0, true, Filled(3, 'v'));
    box.AddVideo(500, false, Filled(3, 'w'));
    box.AddAudio(Filled(104, 'a'));
    {
        ComPtr<Watching> out(new Watching(*this));
        WriteAviStreams(out.Get(), box, 16, 16, 1000);
        EXPECT_EQ(out->seen, 2u);
        EXPECT_EQ(TempFiles(), 0u);
        Parse(out->bytes);
    }

    const struct {
        const char* name;
        size_t failVideoAt;
        size_t failOutputAfter;
        HRESULT want;
    } cases[] = {{"source cancelled", 1, SIZE_MAX, E_ABORT}, {"output fails", SIZE_MAX, 100, E_ACCESSDENIED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.Rewind();
        box.failVideoAt = c.failVideoAt;
        ComPtr<CMemStream> out(new CMemStream);
        out->failAfter = c.failOutputAfter;
        HRESULT got = S_OK;
        try {
            WriteAviStreams(out.Get(), box, 16, 16, 1000);
        } catch (const SYSUtils::SYSUtilsException& e) {
            got = e.GetHResult();
        }
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(TempFiles(), 0u);
    }

    // Saved to a file: a cancelled export leaves an earlier file as it was, and no partial one.
    const std::string earlier = m_dir.File("earlier.avi");
    velmo_test::WriteFileBytes(earlier, {'o', 'l', 'd'});
    box.Rewind();
    box.failVideoAt = 1;
    HRESULT saved = S_OK;
    try {
        SaveAviFile(win::Utf8ToUtf16(earlier), box, 16, 16, FlvCtx::Codec_H264);
    } catch (const SYSUtils::SYSUtilsException& e) {
        saved = e.GetHResult();
    }
    EXPECT_EQ(saved, E_ABORT);
    EXPECT_EQ(velmo_test::ReadFileBytes(earlier), velmo_test::Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(earlier + ".part"));
    EXPECT_EQ(TempFiles(), 0u);

    // A temporary folder that is not there: the system's error.
    m_env.Set("TMPDIR", m_tmp.File("missing"));
    box.Rewind();
    box.failVideoAt = SIZE_MAX;
    ComPtr<CMemStream> out(new CMemStream);
    HRESULT got = S_OK;
    try {
        WriteAviStreams(out.Get(), box, 16, 16, 1000);
    } catch (const SYSUtils::SYSUtilsException& e) {
        got = e.GetHResult();
    }
    EXPECT_EQ(got, SYSUtils::HResultFromCode(ERROR_DIRECTORY));
    EXPECT_TRUE(out->bytes.empty());
}

TEST_F(AviWriter, UndecodableFramesAndMissingRatesStillGiveEveryFrame)
{
    // Frames no decoder takes, and no frame rate: one black MPEG-4 picture each, at one a second.
    CMemContainer box;
    for (int i = 0; i < 5; ++i)
        box.AddVideo(uint32_t(i * 200), i == 0, Filled(20, char(i)));
    const int16_t silence[kMp3BlockSamples] = {};
    for (int i = 0; i < 38; ++i)
        box.audio.EncodeBlock(silence);
    box.hasAudio = true;
    box.duration = 1000;
    box.frameRate = 0;
    {
        CAVDataContainer_XVidRecode recode(box, 64, 48, FlvCtx::Codec_H264);
        EXPECT_EQ(recode.GetEncoderFps(), 1);
        int frames = 0;
        while (const CVMVideoFrameItem* f = recode.NextVideoFrame()) {
            EXPECT_GT(f->m_nSize, 0);
            EXPECT_EQ(f->m_dwTime, uint32_t(frames * 200));
            EXPECT_EQ(f->m_nKeyFrame != 0, frames == 0);
            ++frames;
        }
        EXPECT_EQ(frames, 5);
        EXPECT_EQ(recode.GetRepeatedFrames(), 5u);
    }

    // Through the whole export, and read back by ffmpeg.
    box.Rewind();
    const std::string path = m_dir.File("black.avi");
    {
        ComPtr<SYSUtils::IStreamFile> file;
        ASSERT_EQ(SYSUtils::GetStreamFileFactory()->CreateFile(&file, win::Utf8ToUtf16(path).c_str(), GENERIC_WRITE, 0,
                                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr, nullptr),
                  S_OK);
        WriteAviFile(file.Get(), box, 64, 48, FlvCtx::Codec_H264);
    }
    EXPECT_EQ(TempFiles(), 0u);
    const testsupport::ToolRun decoded = testsupport::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err + decoded.out, "");

    // A codec Velmo cannot decode and a size xvidcore refuses: E_FAIL, nothing left behind.
    const struct {
        const char* name;
        int width;
        BYTE codec;
    } bad[] = {{"unknown codec", 64, 9}, {"no width", 0, FlvCtx::Codec_H264}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        box.Rewind();
        ComPtr<CMemStream> out(new CMemStream);
        HRESULT got = S_OK;
        try {
            WriteAviFile(out.Get(), box, DWORD(c.width), 48, c.codec);
        } catch (const SYSUtils::SYSUtilsException& e) {
            got = e.GetHResult();
        }
        EXPECT_EQ(got, E_FAIL);
        EXPECT_TRUE(out->bytes.empty());
        EXPECT_EQ(TempFiles(), 0u);
    }
}

double Psnr(const std::string& a, const std::string& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        se += double(BYTE(a[i]) - BYTE(b[i])) * (BYTE(a[i]) - BYTE(b[i]));
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

TEST_F(AviWriter, FfmpegFilesExportToAvisThatFfprobeFfmpegAndMediainfoRead)
{
    const struct {
        const char* encoder;
        int seconds;
        BYTE codec;
    } cases[] = {{"libx264", 10, FlvCtx::Codec_H264}, {"flv", 3, FlvCtx::Codec_Sorenson}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        const std::string dir = m_dir.Path().string();
        auto run = [&](const std::vector<std::string>& argv) { return testsupport::RunTool(argv, {}, dir); };
        const std::string flv = std::string(c.encoder) + ".flv", avi = std::string(c.encoder) + ".avi";
        const testsupport::ToolRun made =
            run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=15", "-f", "lavfi",
                 "-i", "sine=440:sample_rate=22050", "-ac", "1", "-c:v", c.encoder, "-bf", "0", "-g", "45", "-c:a", "libmp3lame",
                 "-b:a", "32k", "-t", std::to_string(c.seconds), flv});
        ASSERT_EQ(made.status, 0) << made.err;

        HANDLE h = CreateFileW(win::Utf8ToUtf16(m_dir.File(flv)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        {
            CFlvReader reader;
            FlvCtx::Script_EntryList list;
            ASSERT_NE(reader.Open(h, list), nullptr);
            CAVDataContainer_FromFlv source(reader);
            EXPECT_EQ(source.GetVideoCodec(), c.codec);
            SaveAviFile(win::Utf8ToUtf16(m_dir.File(avi)), source, 352, 288, source.GetVideoCodec());
        }
        CloseHandle(h);
        EXPECT_EQ(TempFiles(), 0u);

        auto video = Probe(dir, avi, "v", "stream=codec_name,codec_tag_string,width,height,nb_read_frames");
        EXPECT_EQ(video["codec_name"], "mpeg4");
        EXPECT_EQ(video["codec_tag_string"], "DIVX");
        EXPECT_EQ(video["width"], "352");
        EXPECT_EQ(video["height"], "288");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(15 * c.seconds));
        auto audio = Probe(dir, avi, "a", "stream=codec_name,sample_rate,channels");
        EXPECT_EQ(audio["codec_name"], "mp3");
        EXPECT_EQ(audio["sample_rate"], "22050");
        EXPECT_EQ(audio["channels"], "1");

        const testsupport::ToolRun decoded = run({"ffmpeg", "-nostdin", "-v", "error", "-i", avi, "-f", "null", "-"});
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err + decoded.out, "");

        // The first picture is the source's.
        auto first = [&](const std::string& file) {
            const testsupport::ToolRun r = run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-frames:v", "1", "-f",
                                                "rawvideo", "-pix_fmt", "yuv420p", "-"});
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        const std::string want = first(flv), got = first(avi);
        ASSERT_EQ(got.size(), size_t(352 * 288 * 3 / 2));
        EXPECT_GT(Psnr(want, got), 28.0);

        // A second reader of the headers: the picture, and the rate of 150 frames over the duration.
        const velmo_test::Bytes written = velmo_test::ReadFileBytes(m_dir.File(avi));
        const Chunk riff = Parse(std::string(written.begin(), written.end()));
        const Chunk* vstrh = riff.Find("hdrl") ? riff.Find("hdrl")->children[1].Find("strh") : nullptr;
        ASSERT_TRUE(vstrh);
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.3f", vstrh->U32(24) / 10000.0);
        const testsupport::ToolRun info = run({"mediainfo", "--Inform=Video;%FrameRate%|%Width%x%Height%|%CodecID%", avi});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.out.substr(0, info.out.find('\n')), std::string(rate) + "|352x288|DIVX");
        const testsupport::ToolRun ainfo = run({"mediainfo", "--Inform=Audio;%Format%|%SamplingRate%|%Channels%", avi});
        ASSERT_EQ(ainfo.status, 0) << ainfo.err;
        EXPECT_EQ(ainfo.out.substr(0, ainfo.out.find('\n')), "MPEG Audio|22050|1");
    }
}

} // namespace
