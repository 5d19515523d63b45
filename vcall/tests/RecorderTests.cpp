// The live call recorder over a signed-in call manager: files and names, the records of a start and a
// stop, the audio mix and its block times (with ffprobe and ffmpeg as the judges of the MP3 track),
// participant states by position, the scoped writer for engines, and intake and engine writes from
// two threads on one recording.
#include "vcall/REC.h"
#include "vcall/RecAudioMixer.h"
#include "vcall/RecWriteLock.h"
#include "vcall/VCUserBitmap.h"

#include "model/AppHelpers.h"
#include "platform/threads/Tick.h"
#include "platform/win/Format.h"
#include "platform/win/LeBytes.h"
#include "platform/win/Text.h"
#include "recording/stream/RecordFile.h"
#include "testing/AudioAnalysis.h"
#include "testing/EnvGuard.h"
#include "testing/Raised.h"
#include "testing/RunTool.h"
#include "vcall/tests/VCallTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::RunTool;
using vcall_tests::SignedInCallTest;

// 2026-12-18 12:00 UTC as a FILETIME.
ULONGLONG Noon()
{
    using namespace std::chrono;
    const auto s = duration_cast<seconds>((sys_days(year(2026) / December / 18) + hours(12)).time_since_epoch());
    return (ULONGLONG(s.count()) + 11644473600ull) * 10000000ull;
}
constexpr ULONGLONG kMs = 10000; // FILETIME units

// A recording's data file read back: every record, where it starts, the index and the trailer.
struct ReadBack {
    DWORD version = 0;
    std::vector<RecRecord> records;
    std::vector<DWORD> offsets;
    std::vector<DWORD> index;
    RecordedCallInfo info;
    bool trailer = false;
};

ReadBack ReadRecording(const std::u16string& base)
{
    ReadBack out;
    CRecordFile file;
    file.OpenForRead(base + u".VideoRec2", 0);
    CRecordReader reader(file.Stream(), file.BytesLeft());
    const ULONGLONG total = reader.BytesLeft();
    out.version = reader.ReadHeader();
    for (;;) {
        out.offsets.push_back(DWORD(total - reader.BytesLeft()));
        RecRecord r;
        reader.ReadRecord(r);
        out.records.push_back(std::move(r));
        if (out.records.back().type == kRecEnd)
            break;
    }
    file.Close();
    out.trailer = out.info.ReadFromFile(base + u".VideoRec2");
    std::ifstream idx(fs::path(win::Utf16ToUtf8(base + u".VideoRec2Idx")), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(idx)), {});
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        out.index.push_back(win::LoadLe32(bytes.data() + i));
    return out;
}

std::vector<BYTE> TypesOf(const ReadBack& r)
{
    std::vector<BYTE> t;
    for (const RecRecord& rec : r.records)
        t.push_back(rec.type);
    return t;
}

// The times of the audio records, in order.
std::vector<DWORD> AudioTimes(const ReadBack& r)
{
    std::vector<DWORD> times;
    for (const RecRecord& x : r.records)
        if (x.type == kRecAudio)
            times.push_back(x.time);
    return times;
}

// `seconds` of a sine of `hz` made by sox as 16-bit mono samples at 22,050 Hz, through `file`.
std::vector<int16_t> SoxTone(const std::string& file, int seconds, int hz)
{
    auto run = RunTool({"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", file,
                        "synth", std::to_string(seconds), "sine", std::to_string(hz), "vol", "0.4"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(win::LoadLe16(bytes.data() + 2 * i));
    return s;
}

class RecorderTest : public SignedInCallTest {
protected:
    void SetUp() override
    {
        SignedInCallTest::SetUp();
        // Recordings' FLV files go under the documents folder: the test's own, never the user's.
        m_docs = fs::path(::testing::TempDir()) / ("recdocs" + std::to_string(::getpid()));
        fs::remove_all(m_docs);
        fs::create_directories(m_docs);
        m_env.Set("XDG_DOCUMENTS_DIR", m_docs.string());
        win::FreezeTickClock(true);
        m_savedOffset = win::GetTickOffset();
        win::SetTickOffset(win::TickOffsetFor(5000000));
        rec = new REC(mgr.get());
        rec->SetWallClock([this] { return wall; });
        previous = SetRecordingAccess(rec.Get());
    }
    void TearDown() override
    {
        SetRecordingAccess(previous);
        rec = nullptr;
        win::SetTickOffset(m_savedOffset);
        win::FreezeTickClock(false);
        SignedInCallTest::TearDown();
        fs::remove_all(m_docs);
    }
    void Advance(DWORD ms)
    {
        win::SetTickOffset(win::GetTickOffset() + ms);
        wall += ms * kMs;
    }
    std::u16string Base() const { return GetCurrentUserFolder() + u"/" + rec->GetName(); }
    // Stops with the caller's names filled and reads the recording back.
    ReadBack StopAndRead(RecordedCallInfo* info = nullptr)
    {
        RecordedCallInfo own;
        own.m_sCreator = u"me@velmo.com";
        own.m_Participants = {u"bob@velmo.com"};
        rec->Stop(info ? info : &own);
        return ReadRecording(Base());
    }
    static BitmapCore Picture(QColor color)
    {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(color);
        BitmapCore core;
        core.CreateFromImage(image);
        return core;
    }
    // Feeds `samples` as 10 ms buffers (220 or 221 samples) from `time` on, pumping after each.
    void Feed(const std::vector<std::vector<int16_t>>& parts, DWORD time)
    {
        const size_t length = parts[0].size();
        size_t at = 0;
        for (DWORD i = 0; at < length; ++i) {
            const size_t next = std::min(length, size_t((i + 1) * 22050ull / 100));
            for (size_t p = 0; p < parts.size(); ++p)
                rec->AddAudio(parts[p].data() + at, DWORD(next - at), time + 10 * i, DWORD(p + 1));
            rec->PumpAudio();
            at = next;
        }
    }

    CObjPtr<REC> rec;
    IRecordingAccess* previous = nullptr;
    ULONGLONG wall = Noon();
    int64_t m_savedOffset = 0;
    testsupport::EnvGuard m_env;
    fs::path m_docs;
};

TEST_F(RecorderTest, StopRightAfterStartWritesHeaderStartParticipantsEndAndTrailer)
{
    CObjPtr<CVCUser> bob = ConnectParticipant(u"bob@velmo.com", 21);
    bob->ReloadPicture(std::make_unique<CVCUserBitmap>(Picture(QColor(1, 2, 3))));
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = 7; // I420
    frame->SetFormat(3);
    std::vector<BYTE> pixels(352 * 288 * 3 / 2, 0x80);
    frame->Append(pixels.data(), DWORD(pixels.size()));
    bob->SetFrame(frame.Get());
    CObjPtr<CVCUser> carol = ConnectParticipant(u"carol@velmo.com", 22);

    rec->Start();
    EXPECT_EQ(rec->GetName(), u"20261218");
    EXPECT_TRUE(fs::exists(win::Utf16ToUtf8(Base() + u".VideoRec2Idx")));
    RecordedCallInfo info;
    info.m_Participants = {u"bob@velmo.com", u"carol@velmo.com"};
    info.m_sCreator = u"me@velmo.com";
    ReadBack r = StopAndRead(&info);

    EXPECT_EQ(r.version, kRecordingVersion);
    const std::vector<BYTE> types = TypesOf(r);
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(types.front(), kRecStart);
    EXPECT_EQ(types.back(), kRecEnd);
    EXPECT_EQ(r.index, r.offsets) << "one index entry per record, at its time stamp";
    std::map<std::u16string, const RecRecord*> states;
    for (const RecRecord& x : r.records)
        if (x.type == kRecUserState)
            states[x.user.id] = &x;
    ASSERT_TRUE(states.count(u"bob@velmo.com") && states.count(u"carol@velmo.com"));
    const RecRecord& bobState = *states[u"bob@velmo.com"];
    EXPECT_EQ(bobState.user.key, rec->UserKey(bob.Get()));
    ASSERT_TRUE(bobState.user.pictureFollows);
    EXPECT_EQ(bobState.user.picture.GetBitmap().pixelColor(1, 1), QColor(1, 2, 3));
    EXPECT_TRUE(states[u"carol@velmo.com"]->user.pictureFollows);
    EXPECT_TRUE(states[u"carol@velmo.com"]->user.picture.IsEmpty());
    // Bob's current frame follows his state; Carol has none.
    size_t frames = 0;
    for (const RecRecord& x : r.records)
        if (x.type == kRecVideoFrame) {
            ++frames;
            EXPECT_EQ(x.frame.key, bobState.user.key);
            EXPECT_EQ(x.frame.kind, DWORD(kRecFrameEncoded));
        }
    EXPECT_EQ(frames, 1u);

    ASSERT_TRUE(r.trailer);
    EXPECT_EQ(r.info.m_ftStart, Noon());
    EXPECT_EQ(r.info.m_nDuration, 0u);
    EXPECT_EQ(r.info.m_Participants, info.m_Participants);
    EXPECT_EQ(info.m_ftStart, Noon());
    EXPECT_EQ(rec->GetElapsedText(), u"00:00");

    // A stopped recorder writes nothing more.
    CRecWriteLock after;
    EXPECT_FALSE(after.BeginRecord(kRecClientUp));
}

TEST_F(RecorderTest, NamesDurationsAndPicturesPerRecording)
{
    CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.com");
    struct Case {
        DWORD ms;
        DWORD seconds;
        const char16_t* name;
    };
    // The date, then _0; a name whose FLV alone exists is taken too; the duration rounds up.
    const Case cases[] = {
        {1, 1, u"20261218"}, {1000, 1, u"20261218_0"}, {1001, 2, u"20261218_2"}, {61000, 61, u"20261218_3"}};
    const std::u16string flvFolder = GetRecordedFilesFolder(true);
    std::ofstream(fs::path(win::Utf16ToUtf8(flvFolder + u"/20261218_1.flv"))) << "flv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        rec->Start();
        EXPECT_EQ(rec->GetName(), c.name);
        // The picture goes into the first state record of each recording only.
        {
            CRecWriteLock lock;
            lock.WriteUserState(bob.Get(), rec->UserKey(bob.Get()));
            lock.WriteUserState(bob.Get(), rec->UserKey(bob.Get()));
            // No record for a participant without an id.
            CObjPtr<CVCUser> nobody(new CVCUser(u""));
            lock.WriteUserState(nobody.Get(), 9);
        }
        Advance(c.ms);
        ReadBack r = StopAndRead();
        EXPECT_EQ(r.info.m_nDuration, c.seconds);
        std::vector<bool> pictures;
        for (const RecRecord& x : r.records)
            if (x.type == kRecUserState)
                pictures.push_back(x.user.pictureFollows);
        EXPECT_EQ(pictures, (std::vector<bool>{true, false}));
    }
}

// A folder under the recording's name leaves the name free, and the file cannot be made there.
TEST_F(RecorderTest, AFileThatCannotBeMadeStartsNothing)
{
    fs::create_directories(win::Utf16ToUtf8(GetCurrentUserFolder() + u"/20261218.VideoRec2"));
    EXPECT_TRUE(testsupport::RaisedBy([&] { rec->Start(); }).raised);
    EXPECT_FALSE(rec->IsRecording());
    EXPECT_EQ(rec->GetElapsedText(), u"00:00");
    CRecWriteLock lock;
    EXPECT_FALSE(lock.BeginRecord(kRecStart));
}

TEST_F(RecorderTest, WritersForTheRecordedEngineOnly)
{
    CRecWriteLock idle(7);
    EXPECT_FALSE(idle.BeginRecord(kRecClientUp));
    rec->SetRecorderRid(7);
    rec->Start();
    rec->SetInvalidateLevel(2);
    struct Case {
        DWORD id;
        bool writes;
        DWORD rid;
    };
    for (const Case& c : {Case{7, true, 7}, Case{8, false, 7}, Case{0, true, 7}}) {
        CRecWriteLock lock(c.id);
        EXPECT_EQ(lock.BeginRecord(kRecStopConnect), c.writes) << c.id;
        lock.WriteInt32(c.id);
        EXPECT_EQ(lock.GetRid(), c.rid);
    }
    CRecWriteLock current;
    EXPECT_EQ(current.GetRid(), 7u);
    EXPECT_EQ(current.Recorder(), rec.Get());
    ReadBack r = StopAndRead();
    std::vector<DWORD> keys;
    for (const RecRecord& x : r.records)
        if (x.type == kRecStopConnect)
            keys.push_back(x.key);
    EXPECT_EQ(keys, (std::vector<DWORD>{7, 0}));
    rec->Start();
    EXPECT_EQ(rec->GetInvalidateLevel(), 0);
    rec->Stop(nullptr);
}

TEST_F(RecorderTest, ElapsedTextRoundsAndCountsAcrossTheWrap)
{
    EXPECT_EQ(rec->GetElapsedText(), u"00:00");
    win::SetTickOffset(win::TickOffsetFor(0xFFFFF000));
    rec->Start();
    struct Case {
        DWORD since; // ms since the start
        const char16_t* text;
    };
    // 4096 ms before the wrap; across it the difference counts one short.
    DWORD at = 0;
    for (const Case& c : {Case{0, u"00:00"}, Case{499, u"00:00"}, Case{500, u"00:01"}, Case{4096, u"00:04"},
                          Case{61500, u"01:01"}, Case{61501, u"01:02"}}) {
        Advance(c.since - at);
        at = c.since;
        EXPECT_EQ(rec->GetElapsedText(), c.text) << c.since;
    }
    rec->Stop(nullptr);
    EXPECT_EQ(rec->GetElapsedText(), u"00:00");
}

TEST_F(RecorderTest, BlockTimesKeepTheCycleAndOneParticipantPassesUnchanged)
{
    rec->Start();
    const DWORD start = GetTickCount();
    // Audio played before the start is dropped and logged.
    const int16_t early[10] = {};
    rec->AddAudio(early, 10, start - 100, 1);
    std::vector<int16_t> ramp(22050 * 4);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i % 20000);
    Feed({ramp}, start);
    // The mix trails the newest audio by 2 seconds; its last block is the participant's samples.
    const RecAudioMixer& mixer = rec->GetMixer();
    EXPECT_LT(int32_t(mixer.GetLatestTime() - mixer.GetCurTime()), 2000);
    EXPECT_GE(int32_t(mixer.GetLatestTime() - mixer.GetCurTime()), 2000 - 27);
    const int16_t* last = mixer.LastBlock();
    for (DWORD i = 1; i < RecAudioMixer::kBlockSamples; ++i)
        ASSERT_EQ((last[i] - last[i - 1] + 20000) % 20000, 1) << i;

    Advance(4000);
    const std::vector<DWORD> times = AudioTimes(StopAndRead());
    ASSERT_GT(times.size(), 150u);
    // The encoder's first block makes no frame: the records begin with block 0 or block 1.
    const size_t first = times[0] == start ? 0 : 1;
    EXPECT_EQ(times[0], start + 26 * DWORD(first));
    for (size_t i = 1; i < times.size(); ++i) {
        const DWORD step = times[i] - times[i - 1];
        EXPECT_TRUE(step == 26 || step == 27) << i << ": " << step;
        const size_t block = first + i;
        if (block % 49 == 0) {
            EXPECT_EQ(times[i], start + 1280 * DWORD(block / 49)) << i;
        }
    }
    // Drained up to the stop, not beyond it.
    EXPECT_LE(times.back(), GetTickCount());
    EXPECT_GT(times.back() + 27, GetTickCount());

    const auto records = Records();
    const std::u16string skip = win::FormatW(
        u"REC: Audio: Skip record audio what played before starting record. Sample time: %ld, Start time: %ld",
        int32_t(start - 100), int32_t(start));
    EXPECT_EQ(CountLines(records, skip), 1u);
}

TEST(RecAudioMixer, SumsClampAtFullScale)
{
    RecAudioMixer mixer;
    for (int16_t level : {int16_t(30000), int16_t(-30000)}) {
        mixer.Start(100);
        std::vector<int16_t> block(RecAudioMixer::kBlockSamples, level);
        ASSERT_TRUE(mixer.Add(block.data(), DWORD(block.size()), 100, 1));
        ASSERT_TRUE(mixer.Add(block.data(), DWORD(block.size()), 100, 2));
        EXPECT_FALSE(mixer.Add(block.data(), DWORD(block.size()), 99, 3));
        mixer.Mix();
        for (DWORD i = 0; i < RecAudioMixer::kBlockSamples; ++i)
            ASSERT_EQ(mixer.LastBlock()[i], level > 0 ? 32767 : -32768);
        EXPECT_EQ(mixer.GetSourceCount(), 0u);
        EXPECT_EQ(mixer.Output().Count(), 1);
        EXPECT_EQ(mixer.GetCurTime(), 126u);
    }
}

// The 0x81 payloads make an MP3 stream that ffprobe and ffmpeg take as 22,050 Hz mono, one packet a
// block, holding the participants' tones.
TEST_F(RecorderTest, AudioTrackIsMp3OfTheMix)
{
    const fs::path dir = fs::path(Root()) / "tones";
    fs::create_directories(dir);
    const std::vector<int16_t> a = SoxTone((dir / "440.raw").string(), 4, 440),
                               b = SoxTone((dir / "1000.raw").string(), 4, 1000);
    ASSERT_EQ(a.size(), 22050u * 4);

    struct Case {
        std::vector<std::vector<int16_t>> parts;
        bool has1000;
    };
    for (const Case& c : {Case{{a}, false}, Case{{a, b}, true}}) {
        rec->Start();
        Feed(c.parts, GetTickCount());
        Advance(4000);
        ReadBack r = StopAndRead();
        std::string mp3;
        size_t packets = 0;
        for (const RecRecord& x : r.records)
            if (x.type == kRecAudio) {
                mp3.append(x.audio.begin(), x.audio.end());
                ++packets;
            }
        const std::string file = (dir / "track.mp3").string();
        std::ofstream(file, std::ios::binary) << mp3;
        auto probe = RunTool({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                              "stream=codec_name,sample_rate,channels,nb_read_packets", "-of", "default=nw=1", file});
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_NE(probe.out.find("codec_name=mp3"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("sample_rate=22050"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("channels=1"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("nb_read_packets=" + std::to_string(packets)), std::string::npos) << probe.out;

        auto decode = RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "s16le", "-ac", "1", "-ar", "22050", "-"});
        ASSERT_EQ(decode.status, 0) << decode.err;
        std::vector<int16_t> pcm(decode.out.size() / 2);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(win::LoadLe16(decode.out.data() + 2 * i));
        ASSERT_GT(pcm.size(), 22050u * 3);
        const std::vector<int16_t> middle(pcm.begin() + 22050, pcm.begin() + 22050 * 3);
        const double share440 = velmo_test::ToneShare(middle, 440, 22050);
        const double share1000 = velmo_test::ToneShare(middle, 1000, 22050);
        if (c.has1000) {
            EXPECT_GT(share440, 0.3);
            EXPECT_GT(share1000, 0.3);
        } else {
            EXPECT_GT(share440, 0.9);
            EXPECT_LT(share1000, 0.02);
        }
    }
}

// The stop writes the audio still queued even when none came for a while: 5 s of a tone, then 9 s
// without audio; the audio records reach the tone's end, and no further.
TEST_F(RecorderTest, TheStopWritesTheQueuedAudioAfterAQuietWhile)
{
    const std::vector<int16_t> tone = SoxTone((fs::path(Root()) / "tone.raw").string(), 5, 440);
    ASSERT_EQ(tone.size(), 22050u * 5);

    rec->Start();
    const DWORD start = GetTickCount();
    Feed({tone}, start);
    Advance(5000);
    Advance(9000);
    const std::vector<DWORD> times = AudioTimes(StopAndRead());
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.front(), start + 26);
    EXPECT_GE(times.back() + 27, start + 5000) << "the last queued audio is written";
    EXPECT_LT(times.back(), start + 5000 + 27) << "nothing past the block of the newest audio";
    // The blocks follow one another without a gap.
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_LE(times[i] - times[i - 1], 27u) << i;
}

TEST_F(RecorderTest, ParticipantStateGoesByPositionAndBack)
{
    CObjPtr<CVCUser> bob = mgr->GetCVCUser(u"bob@velmo.com");
    bob->m_bStatusBit0 = 1;
    bob->m_bVideoPaused = 1;
    bob->m_bClientUpMode = 1;
    bob->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    bob->m_nAux = 0x01020304;
    {
        CriticalSectionLock lock(bob->m_StateLock);
        bob->m_bSelf = 1;
        bob->m_bPhoneContact = 0;
        bob->m_bSocialContact = 1; // not recorded
        bob->m_bPhoneNumber = 0;
        bob->m_bPrivacyFlag = 0;
        bob->m_bMutualContact = 0;
        bob->m_bIsContact = 1;
        bob->m_nPhoneKind = 2;
        bob->m_DisplayName = u"Bob";
    }
    rec->Start();
    {
        CRecWriteLock lock;
        lock.WriteUserState(bob.Get(), 42);
    }
    ReadBack r = StopAndRead();
    const RecRecord* state = nullptr;
    for (const RecRecord& x : r.records)
        if (x.type == kRecUserState && x.user.key == 42)
            state = &x;
    ASSERT_NE(state, nullptr);
    const RecParticipantState& s = state->user;
    EXPECT_EQ(s.state1, 1u); // no frame received: the black one stands in
    EXPECT_EQ(s.state2, 1u);
    EXPECT_EQ(s.bytes3, (std::array<BYTE, 3>{0, 0, 1}));
    EXPECT_EQ(s.bytes2, (std::array<BYTE, 2>{0, 1}));
    EXPECT_EQ(s.flagBlock[CVCUserStatus::kLeftCall], 1);
    EXPECT_EQ(s.state3, 0x01020304u);
    EXPECT_EQ(s.flags6, (std::array<BYTE, 6>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s.name, u"Bob");
    EXPECT_EQ(s.state4, 2u);

    // A replay participant takes every recorded field back.
    CObjPtr<CVCUser> replay(new CVCUser(u"bob@velmo.com"));
    replay->SetRecordedState(s);
    RecParticipantState again;
    replay->GetRecordedState(again);
    std::vector<BYTE> first, second;
    s.Write(first, nullptr);
    again.key = s.key;
    again.pictureFollows = s.pictureFollows;
    again.Write(second, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(replay->m_bSocialContact, 0);
}

// Audio intake on one thread and an engine's records on another, on one recording: every record whole.
TEST_F(RecorderTest, AudioAndEngineWritesFromTwoThreads)
{
    rec->SetRecorderRid(3);
    rec->Start();
    const DWORD start = GetTickCount();
    constexpr int kWrites = 300;
    std::thread audio([&] {
        std::vector<int16_t> buffer(220, 1000);
        for (int i = 0; i < kWrites; ++i) {
            rec->AddAudio(buffer.data(), DWORD(buffer.size()), start + 10 * DWORD(i), 1);
            rec->PumpAudio();
        }
    });
    std::thread engine([&] {
        for (int i = 0; i < kWrites; ++i) {
            CRecWriteLock lock(3);
            if (lock.BeginRecord(kRecClientUp)) {
                lock.WriteInt32(3);
                lock.WriteInt32(DWORD(i));
            }
        }
    });
    audio.join();
    engine.join();
    Advance(3000);
    ReadBack r = StopAndRead();
    EXPECT_EQ(r.index, r.offsets);
    std::vector<DWORD> order;
    size_t blocks = 0;
    for (const RecRecord& x : r.records) {
        if (x.type == kRecClientUp)
            order.push_back(x.value);
        blocks += x.type == kRecAudio;
    }
    ASSERT_EQ(order.size(), size_t(kWrites));
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(order[size_t(i)], DWORD(i));
    EXPECT_GT(blocks, 100u);
}

} // namespace
