// The conversion of a 30-second recorded call at quality 1 and resolution 1 (1008 x 512 at 15 frames a
// second, 512 kbit/s) with the scripted engine of the tests, against encoding the same number of
// 1008 x 512 pictures with bare openh264 at the same settings. What the figure shows is the replay:
// reading and decoding the participants' frames, drawing, the BGRA conversion, the buffer files, the
// checkpoints and the FLV writer.
#include "Figures.h"

#include "recording/PerfRecode.h"
#include "recording/tests/RecodeSupport.h"
#include "runtime/SysUtils.h"

#include <wels/codec_api.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace velmo_bench;
namespace fs = std::filesystem;

constexpr int kSeconds = 30;

const std::string& Folder()
{
    static const std::string folder = [] {
        SysUtilsInitialize();
        char tmpl[] = "/tmp/velmo-bench-recode-XXXXXX";
        const std::string dir = ::mkdtemp(tmpl);
        recode_tests::TwoParticipantCall(kSeconds).Save(dir + "/call");
        return dir;
    }();
    return folder;
}

void BM_ConvertRecording(benchmark::State& state)
{
    const std::string dir = Folder();
    static recode_tests::ScriptedEngines engines;
    const std::u16string folder(dir.begin(), dir.end());
    MovieMaker::CFSave::Paths p;
    p.data = MovieMaker::RecordingFilePath(folder, u"call", u"VideoRec2");
    p.index = MovieMaker::RecordingFilePath(folder, u"call", u"VideoRec2Idx");
    p.bufV = MovieMaker::RecordingFilePath(folder, u"call", u"BufV");
    p.bufA = MovieMaker::RecordingFilePath(folder, u"call", u"BufA");
    p.state = MovieMaker::RecordingFilePath(folder, u"call", u"State");
    p.stateN = MovieMaker::RecordingFilePath(folder, u"call", u"StateN");
    p.flv = MovieMaker::RecordingFilePath(folder, u"call", u"flv");
    DWORD size = 0;
    for (auto _ : state) {
        for (const char* ext : {"BufV", "BufA", "State", "StateN"})
            fs::remove(dir + "/call." + ext);
        std::u16string id;
        MovieMaker::CFSave save(nullptr, MovieMaker::SettingsFor(1, 1), p);
        save.Convert(size, id);
    }
    state.SetBytesProcessed(int64_t(size) * state.iterations());
}
BENCHMARK(BM_ConvertRecording)->Unit(benchmark::kMillisecond);

void BM_Openh264_Encode(benchmark::State& state)
{
    const int w = 1008, h = 512, frames = kSeconds * 15 + 1;
    // Two pictures like the scripted engine's: two solid halves, then the featured one on top.
    std::vector<std::vector<uint8_t>> pictures(2, std::vector<uint8_t>(size_t(w) * h * 3 / 2));
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pictures[k][size_t(y) * w + x] = (k == 0 ? x < w / 2 : y < h * 2 / 3) ? 76 : 29;
    uint64_t bytes = 0;
    for (auto _ : state) {
        ISVCEncoder* enc = nullptr;
        WelsCreateSVCEncoder(&enc);
        SEncParamBase param{};
        param.iUsageType = CAMERA_VIDEO_REAL_TIME;
        param.fMaxFrameRate = 15;
        param.iPicWidth = w;
        param.iPicHeight = h;
        param.iTargetBitrate = 512000;
        enc->Initialize(&param);
        int interval = 75;
        enc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &interval);
        for (int i = 0; i < frames; ++i) {
            uint8_t* pic = pictures[i * 2 >= frames ? 1 : 0].data();
            SSourcePicture src{};
            src.iColorFormat = videoFormatI420;
            src.iPicWidth = w;
            src.iPicHeight = h;
            src.iStride[0] = w;
            src.iStride[1] = src.iStride[2] = w / 2;
            src.pData[0] = pic;
            src.pData[1] = pic + w * h;
            src.pData[2] = pic + w * h * 5 / 4;
            src.uiTimeStamp = i * 1000 / 15;
            SFrameBSInfo info{};
            if (enc->EncodeFrame(&src, &info) == 0)
                for (int l = 0; l < info.iLayerNum; ++l)
                    for (int n = 0; n < info.sLayerInfo[l].iNalCount; ++n)
                        bytes += uint64_t(info.sLayerInfo[l].pNalLengthInByte[n]);
        }
        enc->Uninitialize();
        WelsDestroySVCEncoder(enc);
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_Openh264_Encode)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"conversion of a 30 s call at 1008x512, 15 fps / bare openh264", "BM_ConvertRecording", "BM_Openh264_Encode",
     Goal::TimeAtMost, 1.3, Clock::Real},
};

} // namespace

BENCHMARK_MAIN();
