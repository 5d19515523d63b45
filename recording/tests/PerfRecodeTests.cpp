#include "recording/PerfRecode.h"

#include "model/AppHelpers.h"
#include "model/FlvReader.h"
#include "model/tests/HistoryTestSupport.h"
#include "platform/win/Text.h"
#include "recording/tests/Ffprobe.h"
#include "recording/tests/RecodeSupport.h"
#include "runtime/ThreadCtx.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace recode_tests;
using MovieMaker::CFSave;

class RecodeTest : public model_tests::HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        m_user = win::Utf16ToUtf8(GetCurrentUserFolder());
        m_flvDir = win::Utf16ToUtf8(GetRecordedFilesFolder(true));
    }
    void TearDown() override
    {
        // The engines' timers made this thread's thread context data; the thread is done with it.
        ComPtr<SYSUtils::IThreadCtx> ctx;
        SYSUtils::GetThreadCtx(&ctx);
        ctx->ReleaseThread();
        HistoryFixture::TearDown();
    }
    CFSave::Paths PathsOf(const std::string& name) const
    {
        const std::u16string folder = win::Utf8ToUtf16(m_user), n = win::Utf8ToUtf16(name);
        CFSave::Paths p;
        p.data = MovieMaker::RecordingFilePath(folder, n, u"VideoRec2");
        p.index = MovieMaker::RecordingFilePath(folder, n, u"VideoRec2Idx");
        p.bufV = MovieMaker::RecordingFilePath(folder, n, u"BufV");
        p.bufA = MovieMaker::RecordingFilePath(folder, n, u"BufA");
        p.state = MovieMaker::RecordingFilePath(folder, n, u"State");
        p.stateN = MovieMaker::RecordingFilePath(folder, n, u"StateN");
        p.flv = MovieMaker::RecordingFilePath(win::Utf8ToUtf16(m_flvDir), n, u"flv");
        return p;
    }
    // Converts on the test thread; answers the FLV's size and file id name.
    std::pair<DWORD, std::u16string> Convert(const std::string& name, const MovieMaker::OutputSettings& out)
    {
        DWORD size = 0;
        std::u16string id;
        CFSave save(nullptr, out, PathsOf(name));
        save.Convert(size, id);
        return {size, id};
    }
    // The picture of the FLV at `seconds`, decoded by ffmpeg.
    QImage FrameAt(const std::string& flv, double seconds) const
    {
        const std::string png = m_dir + "/frame.png";
        const testsupport::ToolRun r = testsupport::RunTool(
            {"ffmpeg", "-v", "error", "-y", "-ss", std::to_string(seconds), "-i", flv, "-frames:v", "1", png});
        EXPECT_EQ(r.status, 0) << r.err;
        return QImage(QString::fromStdString(png));
    }

    int Packets(const std::string& flv, const std::string& kind) const
    {
        auto p = recording_tests::Probe(m_flvDir, flv, kind, "stream=nb_read_packets", "-count_packets");
        return p.count("nb_read_packets") ? std::stoi(p["nb_read_packets"]) : -1;
    }
    // The decoded sound, 16-bit mono at 22050 Hz.
    static std::vector<int16_t> Samples(const std::string& flv)
    {
        const testsupport::ToolRun r = testsupport::RunTool(
            {"ffmpeg", "-v", "error", "-i", flv, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "22050", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<int16_t> pcm(r.out.size() / 2);
        std::memcpy(pcm.data(), r.out.data(), pcm.size() * 2);
        return pcm;
    }

    ScriptedEngines m_engines;
    std::string m_user, m_flvDir;
};

bool Near(QRgb c, int r, int g, int b)
{
    return std::abs(qRed(c) - r) < 40 && std::abs(qGreen(c) - g) < 40 && std::abs(qBlue(c) - b) < 40;
}

TEST(RecodeSettings, QualityAndResolutionTables)
{
    struct Case {
        int quality, resolution;
        DWORD w, h, fps, kbps;
    };
    for (const Case& c : {Case{0, 0, 736, 384, 10, 356}, Case{1, 1, 1008, 512, 15, 512}, Case{1, 2, 1264, 656, 15, 512},
                          Case{7, 9, 1264, 656, 25, 1024}, Case{2, 0, 736, 384, 25, 1024}}) {
        const MovieMaker::OutputSettings s = MovieMaker::SettingsFor(c.quality, c.resolution);
        EXPECT_EQ(s.width, c.w) << c.quality << "/" << c.resolution;
        EXPECT_EQ(s.height, c.h);
        EXPECT_EQ(s.frameRate, c.fps);
        EXPECT_EQ(s.bitRate, c.kbps);
    }
}

// A two-participant call becomes an H.264 and MP3 FLV that ffprobe and ffmpeg read without a fault:
// the output size and rate, the duration, silence in the sound's gap, the pictures the engine drew
// upright, and the trailer's names in "onVelmoData".
TEST_F(RecodeTest, CallConvertsToAnFlvThatFfmpegReads)
{
    RecordingWriter call = TwoParticipantCall();
    call.Save(m_user + "/call");
    const MovieMaker::OutputSettings out = MovieMaker::SettingsFor(0, 0);
    const auto [size, idName] = Convert("call", out);
    const std::string flv = m_flvDir + "/call.flv";
    ASSERT_TRUE(fs::exists(flv));
    EXPECT_EQ(size, fs::file_size(flv));
    ASSERT_EQ(idName.size(), 38u + 4u);
    EXPECT_EQ(idName.substr(38), u".flv");

    // (Frames are counted by packet: ffprobe's frame count trips over the second script tag's stream.)
    auto v = recording_tests::Probe(m_flvDir, flv, "v", "stream=codec_name,width,height,r_frame_rate", "-count_packets");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], "736");
    EXPECT_EQ(v["height"], "384");
    EXPECT_EQ(v["r_frame_rate"], "10/1");
    EXPECT_EQ(Packets(flv, "v"), 71) << "a frame every 100 ms from 0 to 7000 ms";
    EXPECT_EQ(recording_tests::Probe(m_flvDir, flv, "a", "stream=codec_name", "-count_packets")["codec_name"], "mp3");
    auto f = recording_tests::Probe(m_flvDir, flv, "", "format=duration", "-count_packets");
    EXPECT_NEAR(std::stod(f["duration"]), 7.0, 0.1);

    // The sound: the recorded frames and about 115 silent ones in the gap, silent there only.
    const std::vector<int16_t> pcm = Samples(flv);
    const int frames = int(pcm.size() / 576);
    EXPECT_NEAR(frames - call.audioFrames, 115, 2);
    auto loudest = [&](double from, double to) {
        int peak = 0;
        for (size_t i = size_t(from * 22050); i < size_t(to * 22050) && i < pcm.size(); ++i)
            peak = std::max(peak, std::abs(int(pcm[i])));
        return peak;
    };
    EXPECT_GT(loudest(0.5, 1.5), 3000);
    EXPECT_LT(loudest(2.2, 4.8), 50);
    EXPECT_GT(loudest(5.5, 6.5), 3000);

    const testsupport::ToolRun decode = testsupport::RunTool({"ffmpeg", "-v", "error", "-i", flv, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");

    // Side by side first; participant 2 (blue) featured across the top after 4 s.
    const QImage early = FrameAt(flv, 1.0), late = FrameAt(flv, 6.0);
    ASSERT_FALSE(early.isNull());
    ASSERT_FALSE(late.isNull());
    EXPECT_TRUE(Near(early.pixel(180, 190), 255, 0, 0)) << std::hex << early.pixel(180, 190);
    EXPECT_TRUE(Near(early.pixel(550, 190), 0, 0, 255)) << std::hex << early.pixel(550, 190);
    EXPECT_TRUE(Near(late.pixel(368, 100), 0, 0, 255)) << std::hex << late.pixel(368, 100);
    EXPECT_TRUE(Near(late.pixel(368, 340), 255, 0, 0)) << std::hex << late.pixel(368, 340);

    // The second script tag follows the last media tag.
    std::ifstream in(flv, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t tag = bytes.rfind("onVelmoData");
    ASSERT_NE(tag, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(bytes[tag - 3 - 11]), 18) << "a script tag";
    const std::string tail = bytes.substr(tag);
    const size_t first = tail.find("bob@velmo.com"), second = tail.find("carol@velmo.com");
    EXPECT_NE(tail.find("Creator"), std::string::npos);
    EXPECT_NE(tail.find("alice@velmo.com"), std::string::npos);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second) << "the participants in the trailer's order";
    EXPECT_NE(tail.find(win::Utf16ToUtf8(idName.substr(0, 38))), std::string::npos);
}

// Every frame is encoded at its own time and in order, also the many in which the engine presented
// nothing new (the scripted engine draws again only when a colour or the layout changed): a packet
// every 100 ms, an IDR picture every 50, and the pictures the engine drew.
TEST_F(RecodeTest, FramesWithoutANewPictureAreEncodedInOrderAtTheirTimes)
{
    std::set<qint64> presented;
    int rendered = 0;
    ScriptedEngines counting([&](const QImage& picture) {
        presented.insert(picture.cacheKey());
        ++rendered;
    });
    TwoParticipantCall().Save(m_user + "/still");
    Convert("still", MovieMaker::SettingsFor(0, 0));
    EXPECT_EQ(rendered, 71);
    EXPECT_LT(presented.size(), 10u) << "most frames showed the picture presented before";

    const std::string flv = m_flvDir + "/still.flv";
    const testsupport::ToolRun r = testsupport::RunTool(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts,flags", "-of", "csv=p=0", flv});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        EXPECT_EQ(std::stoi(line.substr(0, comma)), n * 100) << "packet " << n;
        EXPECT_EQ(line[comma + 1] == 'K', n % 50 == 0) << "packet " << n << ": " << line;
        ++n;
    }
    EXPECT_EQ(n, 71);
    const QImage early = FrameAt(flv, 2.5), late = FrameAt(flv, 6.5);
    ASSERT_FALSE(early.isNull());
    ASSERT_FALSE(late.isNull());
    EXPECT_TRUE(Near(early.pixel(180, 190), 255, 0, 0)) << std::hex << early.pixel(180, 190);
    EXPECT_TRUE(Near(late.pixel(368, 100), 0, 0, 255)) << std::hex << late.pixel(368, 100);
}

// The 3D room engine itself renders a recording off-screen (Direct3D on Mesa's surfaceless EGL).
TEST_F(RecodeTest, TheRoomEngineRendersARecording)
{
    MovieMaker::SetEngineCreator(nullptr);
    TwoParticipantCall(3, kRecEngine3DRoom).Save(m_user + "/room");
    Convert("room", MovieMaker::SettingsFor(0, 0));
    const std::string flv = m_flvDir + "/room.flv";
    EXPECT_EQ(Packets(flv, "v"), 31);
    const testsupport::ToolRun decode = testsupport::RunTool({"ffmpeg", "-v", "error", "-i", flv, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
    const QImage picture = FrameAt(flv, 2.0);
    ASSERT_FALSE(picture.isNull());
    int lit = 0;
    for (int y = 0; y < picture.height(); y += 8)
        for (int x = 0; x < picture.width(); x += 8)
            lit += qGray(picture.pixel(x, y)) > 24;
    EXPECT_GT(lit, 0) << "the room drew something";
}

// Without an activated engine there is no picture: the FLV has the sound only. Engine records of
// unknown engines, a call state and an activation among them while no engine is current, are skipped.
TEST_F(RecodeTest, ARecordingWithoutActivationGivesSoundOnly)
{
    RecordingWriter w;
    w.Record(RecordingWriter::kStart - 5, kRecCallState, RecordingWriter::U32s({99, 0, 0, 0, 0}));
    w.Record(RecordingWriter::kStart - 5, kRecEngineActivated, RecordingWriter::U32s({99}));
    w.Record(RecordingWriter::kStart - 5, kRecClientUp, RecordingWriter::U32s({99, 1}));
    w.Record(RecordingWriter::kStart, kRecStart);
    for (int b = 0; b < 40; ++b)
        w.Audio(RecordingWriter::kStart + DWORD(b * 576000 / 22050), b);
    RecordedCallInfo info;
    w.End(RecordingWriter::kStart + 1045, info);
    w.Save(m_user + "/mute");
    Convert("mute", MovieMaker::SettingsFor(0, 0));
    EXPECT_EQ(recording_tests::Probe(m_flvDir, m_flvDir + "/mute.flv", "a", "stream=codec_name", "-count_packets")["codec_name"], "mp3");
    EXPECT_TRUE(recording_tests::Probe(m_flvDir, m_flvDir + "/mute.flv", "v", "stream=codec_name", "-count_packets").empty());
}

// Bytes between two records that the index steps over are skipped: the reader goes where the index
// says the next record starts. Without the index the same file is broken.
TEST_F(RecodeTest, TheIndexStepsOverBytesBetweenRecords)
{
    RecordingWriter w;
    w.Record(RecordingWriter::kStart, kRecStart);
    for (int b = 0; b < 40; ++b) {
        if (b == 20)
            w.data.insert(w.data.end(), {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36}); // no record
        w.Audio(RecordingWriter::kStart + DWORD(b * 576000 / 22050), b);
    }
    RecordedCallInfo info;
    w.End(RecordingWriter::kStart + 1045, info);
    w.Save(m_user + "/stray");
    Convert("stray", MovieMaker::SettingsFor(0, 0));
    EXPECT_NEAR(double(Samples(m_flvDir + "/stray.flv").size() / 576), 40, 1) << "every frame of the sound";

    w.Save(m_user + "/noindex");
    fs::remove(m_user + "/noindex.VideoRec2Idx");
    EXPECT_THROW(Convert("noindex", MovieMaker::SettingsFor(0, 0)), SYSUtils::SYSUtilsException);
    EXPECT_FALSE(fs::exists(m_flvDir + "/noindex.flv"));
}

// A broken checkpoint is refused before anything is sized from it.
TEST(RecodeCheckpoint, HeadRoundTripsAndRefusesImpossibleSizes)
{
    MovieMaker::CheckpointHeader h;
    h.width = 736, h.height = 384, h.frameRate = 10, h.bitRate = 356, h.startTime = 5, h.videoClock = 900;
    h.audioFrames = 3, h.dataOffset = 77, h.bufASize = 12, h.bufVSize = 34, h.indexOffset = 8;
    struct Mem final : SYSUtils::CImplObj<SYSUtils::IStreamSeq> {
        std::vector<BYTE> bytes;
        size_t at = 0;
        void Write(const void*, DWORD) override {}
        DWORD Read(void* b, DWORD n) override
        {
            n = DWORD(std::min<size_t>(n, bytes.size() - at));
            if (b)
                std::memcpy(b, bytes.data() + at, n);
            at += n;
            return n;
        }
    };
    auto read = [](const std::vector<BYTE>& bytes, MovieMaker::CheckpointHeader& out) {
        ComPtr<Mem> m(new Mem);
        m->bytes = bytes;
        CRecordReader r(m.Get(), bytes.size());
        out.Read(r);
    };
    std::vector<BYTE> bytes;
    h.Write(bytes);
    EXPECT_EQ(bytes.size(), 20u + 16 * 4);
    MovieMaker::CheckpointHeader back;
    read(bytes, back);
    EXPECT_EQ(back.videoClock, 900u);
    EXPECT_EQ(back.indexOffset, 8u);
    EXPECT_EQ(back.bufVSize, 34u);

    h.width = 100000;
    bytes.clear();
    h.Write(bytes);
    EXPECT_THROW(read(bytes, back), SYSUtils::SYSUtilsException);
    bytes.resize(30);
    EXPECT_THROW(read(bytes, back), SYSUtils::SYSUtilsException);
}

// The child half of the recovery test: converts the recording named by VELMO_RECODE_CHILD, tells
// the parent through the descriptor in VELMO_RECODE_FD when the first checkpoint is on the disk and
// waits there to be killed.
TEST_F(RecodeTest, RecoveryChild)
{
    const char* name = ::getenv("VELMO_RECODE_CHILD");
    const char* fd = ::getenv("VELMO_RECODE_FD");
    if (!name || !fd)
        GTEST_SKIP() << "run by RecoveryAfterAKillResumesAtTheCheckpoint";
    const int out = std::atoi(fd);
    MovieMaker::SetCheckpointPeriod(1);
    MovieMaker::SetCheckpointWrittenHook([out](MovieMaker::CTaskEx_PerfRecode*) {
        const char ready = 'S';
        (void)!::write(out, &ready, 1);
        for (;;)
            ::pause(); // killed here
    });
    m_user = ::getenv("VELMO_RECODE_USER");
    m_flvDir = ::getenv("VELMO_RECODE_FLV");
    Convert(name, MovieMaker::SettingsFor(0, 0));
}

// A conversion killed after its first checkpoint resumes from it on the next run, and gives the FLV
// a conversion in one go gives.
TEST_F(RecodeTest, RecoveryAfterAKillResumesAtTheCheckpoint)
{
    if (::getenv("VELMO_RECODE_CHILD"))
        GTEST_SKIP();
    const RecordingWriter call = TwoParticipantCall(5);
    call.Save(m_user + "/killed");
    call.Save(m_user + "/whole");

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=RecodeTest.RecoveryChild";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELMO_RECODE_", 13) != 0)
            env.emplace_back(*e);
    env.push_back("VELMO_RECODE_CHILD=killed");
    env.push_back("VELMO_RECODE_FD=" + std::to_string(pipeFds[1]));
    // The child works in this test's folders, not in its own.
    env.push_back("VELMO_RECODE_USER=" + m_user);
    env.push_back("VELMO_RECODE_FLV=" + m_flvDir);
    std::vector<char*> envp, argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    ::close(pipeFds[1]);
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int got = ::poll(&ready, 1, 120000);
    char byte = 0;
    const bool checkpointed = got == 1 && ::read(pipeFds[0], &byte, 1) == 1 && byte == 'S';
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_TRUE(checkpointed) << "the child reached no checkpoint";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(m_user + "/killed.State"));
    EXPECT_FALSE(fs::exists(m_flvDir + "/killed.flv"));

    const MovieMaker::OutputSettings out = MovieMaker::SettingsFor(0, 0);
    {
        DWORD size = 0;
        std::u16string id;
        CFSave save(nullptr, out, PathsOf("killed"));
        save.Convert(size, id);
        EXPECT_TRUE(save.IsResumed());
    }
    Convert("whole", out);
    const std::string resumed = m_flvDir + "/killed.flv", whole = m_flvDir + "/whole.flv";
    EXPECT_EQ(Packets(resumed, "v"), Packets(whole, "v"));
    EXPECT_EQ(Samples(resumed).size(), Samples(whole).size());
    const double a = std::stod(recording_tests::Probe(m_flvDir, resumed, "", "format=duration", "-count_packets")["duration"]);
    const double b = std::stod(recording_tests::Probe(m_flvDir, whole, "", "format=duration", "-count_packets")["duration"]);
    EXPECT_NEAR(a, b, 0.1);
    const testsupport::ToolRun decode = testsupport::RunTool({"ffmpeg", "-v", "error", "-i", resumed, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
}

} // namespace
