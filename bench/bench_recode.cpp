// The conversion of a 30-second recorded call at quality 1 and resolution 1 (1008 x 512 at 15 frames a
// second, 512 kbit/s) with the scripted engine of the tests, against encoding the very pictures that
// conversion encodes with openh264 alone, through the same encoder at the same settings (the
// conversion's H.264 encoder fed I420: real-time camera usage, bit rate control at 512 kbit/s with a
// 1024 kbit/s peak, no frame skipping, one thread, two slices, an IDR picture every 75). What the
// figure shows is the replay: reading and decoding the participants' frames, drawing, the I420
// conversion, the buffer files, the checkpoints and the FLV writer, as far as they are not done while
// the conversion's encoding thread encodes.
#include "Figures.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "recording/PerfRecode.h"
#include "recording/tests/RecodeSupport.h"
#include "runtime/SysUtils.h"

#include <libyuv/convert.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace velmo_bench;
namespace fs = std::filesystem;

constexpr int kSeconds = 30;

constexpr int kWidth = 1008, kHeight = 512;

MovieMaker::CFSave::Paths PathsIn(const std::string& dir)
{
    const std::u16string folder(dir.begin(), dir.end());
    MovieMaker::CFSave::Paths p;
    p.data = MovieMaker::RecordingFilePath(folder, u"call", u"VideoRec2");
    p.index = MovieMaker::RecordingFilePath(folder, u"call", u"VideoRec2Idx");
    p.bufV = MovieMaker::RecordingFilePath(folder, u"call", u"BufV");
    p.bufA = MovieMaker::RecordingFilePath(folder, u"call", u"BufA");
    p.state = MovieMaker::RecordingFilePath(folder, u"call", u"State");
    p.stateN = MovieMaker::RecordingFilePath(folder, u"call", u"StateN");
    p.flv = MovieMaker::RecordingFilePath(folder, u"call", u"flv");
    return p;
}

// Converts the call once from a clean start; answers the FLV's size.
DWORD ConvertOnce(const std::string& dir)
{
    for (const char* ext : {"BufV", "BufA", "State", "StateN"})
        fs::remove(dir + "/call." + ext);
    DWORD size = 0;
    std::u16string id;
    MovieMaker::CFSave save(nullptr, MovieMaker::SettingsFor(1, 1), PathsIn(dir));
    save.Convert(size, id);
    return size;
}

// The pictures the conversion encodes, in I420 as the encoder gets them: each different one once,
// and which one each encoded frame was.
struct Pictures {
    std::vector<std::vector<uint8_t>> distinct;
    std::vector<size_t> sequence;
};

struct Recording {
    std::string dir;
    Pictures pictures;
};

// The benchmark's folder, removed at exit.
const std::string& BenchFolder()
{
    static const struct Folder {
        std::string path;
        Folder()
        {
            char tmpl[] = "/tmp/velmo-bench-recode-XXXXXX";
            path = ::mkdtemp(tmpl);
        }
        ~Folder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

const Recording& TheRecording()
{
    static const Recording recording = [] {
        SysUtilsInitialize();
        Recording r;
        r.dir = BenchFolder();
        recode_tests::TwoParticipantCall(kSeconds).Save(r.dir + "/call");
        Pictures& p = r.pictures;
        std::vector<uint8_t> i420(size_t(kWidth) * kHeight * 3 / 2);
        recode_tests::ScriptedEngines engines([&](const QImage& picture) {
            uint8_t* y = i420.data();
            uint8_t* u = y + kWidth * kHeight;
            uint8_t* v = u + kWidth * kHeight / 4;
            libyuv::ARGBToI420(picture.constBits(), int(picture.bytesPerLine()), y, kWidth, u, kWidth / 2, v,
                               kWidth / 2, kWidth, kHeight);
            if (p.distinct.empty() || p.distinct.back() != i420)
                p.distinct.push_back(i420);
            p.sequence.push_back(p.distinct.size() - 1);
        });
        ConvertOnce(r.dir);
        return r;
    }();
    return recording;
}

// The bare encoder's side: the conversion's pictures through the same encoder with the conversion's own
// set-up. Answers the bytes it made.
uint64_t EncodeOnce(const Pictures& pictures)
{
    const MovieMaker::OutputSettings out = MovieMaker::SettingsFor(1, 1);
    std::unique_ptr<CVideoEncoder> enc(CreateVideoEncoder(enVC_H264, true));
    const BITMAPINFOHEADER in = MakeVideoHeader(kFourCC_I420, LONG(out.width), LONG(out.height), 12);
    if (!enc || !enc->Init(&in, 0, int(out.bitRate), int(out.frameRate), int(5 * out.frameRate)))
        return 0;
    uint64_t bytes = 0;
    for (size_t k : pictures.sequence) {
        const std::vector<uint8_t>& pic = pictures.distinct[k];
        const BYTE* data = nullptr;
        DWORD size = 0;
        int key = 0;
        if (enc->Encode(pic.data(), DWORD(pic.size()), &data, &size, &key))
            bytes += size;
    }
    return bytes;
}

// Single runs on this machine swing severalfold with the host's load, so the two sides are measured in
// pairs: each iteration of either benchmark runs one conversion and one bare encoding back to back (in
// turn which goes first) and reports the time of its own side, so both sides see the same moments of the
// machine; each side takes the median of nine repetitions.
const int kRepetitions = velmo_bench::Repeats(9); // the figure's names below carry it

void PairedSides(benchmark::State& state, bool conversion)
{
    const Recording& recording = TheRecording();
    // The conversions draw with the scripted engine, installed once for the process.
    static const recode_tests::ScriptedEngines engines;
    uint64_t bytes = 0;
    bool conversionFirst = conversion;
    for (auto _ : state) {
        double own = 0;
        for (int step = 0; step < 2; ++step) {
            const bool converting = (step == 0) == conversionFirst;
            const auto start = std::chrono::steady_clock::now();
            const uint64_t made = converting ? ConvertOnce(recording.dir) : EncodeOnce(recording.pictures);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (converting == conversion) {
                own = seconds;
                bytes += made;
            }
        }
        if (bytes == 0) {
            state.SkipWithError("no conversion or no H.264 encoder");
            return;
        }
        state.SetIterationTime(own);
        conversionFirst = !conversionFirst;
    }
    state.SetBytesProcessed(int64_t(bytes));
}
void BM_ConvertRecording(benchmark::State& state) { PairedSides(state, true); }
void BM_Openh264_Encode(benchmark::State& state) { PairedSides(state, false); }
BENCHMARK(BM_ConvertRecording)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(kRepetitions);
BENCHMARK(BM_Openh264_Encode)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(kRepetitions);

const Figures kFigures{
    {"conversion of a 30 s call at 1008x512, 15 fps / bare openh264", "BM_ConvertRecording/repeats:9/manual_time",
     "BM_Openh264_Encode/repeats:9/manual_time",
     Goal::TimeAtMost, 1.3, Clock::Real},
};

} // namespace

BENCHMARK_MAIN();
