// Pictures and streams made by ffmpeg for the video codec tests: testsrc in raw forms and as H.264.
#pragma once

#include "platform/crypt/tests/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace video_tests {

using velmo_test::Bytes;

inline velmo_test::TempDir& Dir()
{
    static velmo_test::TempDir dir;
    return dir;
}

// Runs an ffmpeg or ffprobe command line in the shared folder; its output, or a test failure.
inline Bytes Tool(const std::string& command)
{
    velmo_test::ToolResult r = velmo_test::RunTool(Dir(), command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    return r.out;
}

inline std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// `frames` testsrc pictures of w x h as raw `pixfmt` (yuv420p, bgr24 ...), top-down, back to back.
inline Bytes RawTestsrc(int w, int h, int frames, const std::string& pixfmt)
{
    return Tool("ffmpeg -v error -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                ":rate=30 -frames:v " + std::to_string(frames) + " -f rawvideo -pix_fmt " + pixfmt + " -");
}

// The same pictures (or those of another lavfi source) coded by libx264 (no B-frames) as an Annex-B
// stream.
inline Bytes X264Testsrc(int w, int h, int frames, const std::string& source = "testsrc")
{
    return Tool("ffmpeg -v error -f lavfi -i " + source + "=size=" + std::to_string(w) + "x" + std::to_string(h) +
                ":rate=30 -frames:v " + std::to_string(frames) +
                " -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -pix_fmt yuv420p -f h264 -");
}

// ffmpeg's own decode of an H.264 stream into raw `pixfmt`.
inline Bytes FfmpegDecode(const Bytes& stream, const std::string& pixfmt, const std::string& name = "in.h264")
{
    velmo_test::WriteFileBytes(Dir().File(name), stream);
    return Tool("ffmpeg -v error -f h264 -i " + name + " -f rawvideo -pix_fmt " + pixfmt + " -");
}

// Rows of a top-down picture in reverse order (bottom-up), `row` bytes each.
inline Bytes FlipRows(const uint8_t* p, size_t row, size_t rows)
{
    Bytes out(row * rows);
    for (size_t y = 0; y < rows; ++y)
        std::copy(p + y * row, p + (y + 1) * row, out.begin() + (rows - 1 - y) * row);
    return out;
}

// Peak signal-to-noise ratio of two 8-bit pictures of n bytes, in dB; 99 for equal pictures.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

} // namespace video_tests
