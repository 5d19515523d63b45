// The FLV reader over a file of a 60-second H.264 and MP3 recording (FlvRecording.h, written by the FLV
// writer): every tag through ReadMediaTag into the frame sink (MP3 frames split into the audio queue,
// H.264 frames rebuilt as Annex B into frame items), against libavformat's FLV demuxer reading every
// packet of the same file with av_read_frame.
#include "Figures.h"
#include "FlvRecording.h"

#include "platform/threads/File.h"
#include "platform/win/Text.h"
#include "recording/FlvMediaSink.h"
#include "recording/FlvWriter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using namespace velmo_bench;

const std::string& RecordingFile()
{
    // Never destroyed: the exit handler that removes the file runs after the
    // statics constructed before it are gone, so it must not use one of them.
    static const std::string* path = [] {
        CMemContainer& box = Recording();
        box.Rewind();
        ComPtr<recording_tests::CMemStream> out(new recording_tests::CMemStream);
        WriteFlvFile(box, kW, kH, out.Get());
        auto* p = new std::string("/tmp/velmo-bench-flvreader-" + std::to_string(::getpid()) + ".flv");
        std::ofstream(*p, std::ios::binary) << out->bytes;
        std::atexit([] { std::remove(RecordingFile().c_str()); });
        return p;
    }();
    return *path;
}

void BM_FlvReaderReadMediaTag(benchmark::State& state)
{
    const std::string& path = RecordingFile();
    int64_t frames = 0;
    for (auto _ : state) {
        HANDLE file = CreateFileW(win::Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        CMp3FrameList audio;
        CFlvFrameSink sink(&audio);
        CFlvReader reader;
        reader.OpenMedia(file);
        DWORD time = 0;
        while (reader.ReadMediaTag(time, &sink))
            frames += sink.GetFrame() ? 1 : 0;
        frames += audio.Count();
        reader.Close();
        CloseHandle(file);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlvReaderReadMediaTag)->Unit(benchmark::kMillisecond);

void BM_Libavformat_AvReadFrame(benchmark::State& state)
{
    const std::string& path = RecordingFile();
    av_log_set_level(AV_LOG_ERROR);
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* ctx = nullptr;
        if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            ++frames;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&ctx);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Libavformat_AvReadFrame)->Unit(benchmark::kMillisecond);

const Figures kFigures{
    {"FLV read of 60 s H.264 + MP3 / libavformat", "BM_FlvReaderReadMediaTag", "BM_Libavformat_AvReadFrame",
     Goal::TimeAtMost, 1.5},
};

} // namespace

BENCHMARK_MAIN();
