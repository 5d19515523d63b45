// What a frame render should draw, made by ffmpeg: the BT.601 (video range) conversion of a raw YUV
// frame as the frame quad samples it, and the PSNR of a drawn picture against such a reference.
#pragma once

#include "testing/RunTool.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace render_test {

// The PSNR of `drawn` (the part at `left`, `top` of `width` x `height`) against a bgr24 picture of
// that size, over its inside: the quads' edges lie on pixel centres, so the outermost rows and columns
// are covered or not by the fill rule.
inline double Psnr(const QImage& drawn, const std::string& bgr, int width, int height, int left = 0, int top = 0)
{
    double squares = 0;
    size_t count = 0;
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            const QRgb p = drawn.pixel(left + x, top + y);
            const uint8_t* ref = reinterpret_cast<const uint8_t*>(bgr.data()) + (static_cast<size_t>(y) * width + x) * 3;
            const int d[3] = {qBlue(p) - ref[0], qGreen(p) - ref[1], qRed(p) - ref[2]};
            for (int c : d) {
                squares += double(c) * c;
                ++count;
            }
        }
    return 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

// ffmpeg's conversion of a `width` x `height` raw frame in `pixFmt` as the YUV quad samples it: luma
// texel edges on pixel centres (each pixel the mean of a 2 x 2 luma block), chroma (half height when
// `halfHeight`, 4:2:0) over the extent (C - 1) / T of its texture, both linear and clamped; the samples
// are handed to ffmpeg as a 4:4:4 frame.
inline std::string SampledReference(const std::string& pixFmt, bool halfHeight, int width, int height,
                                     const std::string& raw)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto planar = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", pixFmt, "-s", size,
                                              "-i", "-", "-pix_fmt", halfHeight ? "yuv420p" : "yuv422p", "-f",
                                              "rawvideo", "-"},
                                             raw);
    EXPECT_EQ(planar.status, 0) << planar.err;
    const int W = width, H = height, cw = W / 2, ch = halfHeight ? H / 2 : H;
    const auto* y = reinterpret_cast<const uint8_t*>(planar.out.data());
    const uint8_t* planes[2] = {y + W * H, y + W * H + cw * ch};
    auto lin = [](const uint8_t* p, int pw, int ph, float tx, float ty) {
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const float fx = tx - float(x0), fy = ty - float(y0);
        auto at = [&](int xx, int yy) { return float(p[std::clamp(yy, 0, ph - 1) * pw + std::clamp(xx, 0, pw - 1)]); };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    std::string yuv444(size_t(W) * H * 3, '\0');
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            const size_t i = size_t(py) * W + px;
            yuv444[i] = char(std::lround(lin(y, W, H, px - 0.5f, py - 0.5f)));
            // Pixel centre (px, py) is at px / W of the quad.
            const float tx = float(px) / W * float(cw - 1) - 0.5f, ty = float(py) / H * float(ch - 1) - 0.5f;
            for (int k = 0; k < 2; ++k)
                yuv444[size_t(W) * H * (k + 1) + i] = char(std::lround(lin(planes[k], cw, ch, tx, ty)));
        }
    const auto bgr = testsupport::RunTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv444p", "-s", size,
                                           "-i", "-", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
                                          yuv444);
    EXPECT_EQ(bgr.status, 0) << bgr.err;
    return bgr.out;
}

} // namespace render_test
