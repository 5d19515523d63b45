#include "platform/video/TestPattern.h"

namespace video {
namespace {
// Eight bars: white, yellow, cyan, green, magenta, red, blue, black (BT.601 studio range).
constexpr BYTE kBarY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
constexpr BYTE kBarU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
constexpr BYTE kBarV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
constexpr BYTE kBlockOn = 235;
constexpr BYTE kBlockOff = 16;

bool IsI420(const GUID& s) { return s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV; }
} // namespace

bool CTestPattern::Supports(const GUID& subtype) { return subtype == MEDIASUBTYPE_YUY2 || IsI420(subtype); }

CTestPattern::CTestPattern(const GUID& subtype, LONG width, LONG height, BYTE mark)
    : m_subtype(subtype), m_width(width), m_height(height), m_mark(mark)
{
}

bool CTestPattern::InMarkRow(int y) const
{
    return m_mark != 0 && y >= m_height * kMarkTopEighths / 8 && y < m_height * kMarkBottomEighths / 8 &&
           y >= kBlockHeight;
}

static int BarOf(uint32_t counter, int x, int width)
{
    const int64_t shifted = (static_cast<int64_t>(x) + 4 * static_cast<int64_t>(counter)) % width;
    return static_cast<int>(shifted * 8 / width);
}

void CTestPattern::Luma(uint32_t counter, int x, int y, BYTE& yv) const
{
    const int bw = BlockWidth();
    if (y < kBlockHeight && bw > 0 && x < 32 * bw) {
        const int bit = 31 - x / bw;
        yv = (counter >> bit) & 1u ? kBlockOn : kBlockOff;
        return;
    }
    if (InMarkRow(y)) {
        const int bit = kMarkBlocks - 1 - static_cast<int>(static_cast<int64_t>(x) * kMarkBlocks / m_width);
        yv = (m_mark >> bit) & 1u ? kBlockOn : kBlockOff;
        return;
    }
    yv = kBarY[BarOf(counter, x, m_width)];
}

bool CTestPattern::Render(uint32_t counter, BYTE* out, size_t size) const
{
    if (!Supports(m_subtype) || m_width <= 0 || m_height <= 0 || (m_width | m_height) & 1)
        return false;
    if (!out || size < FrameSize())
        return false;
    const int w = m_width;
    const int h = m_height;
    auto chroma = [&](int x, int y, BYTE& u, BYTE& v) {
        if ((y < kBlockHeight && BlockWidth() > 0 && x < 32 * BlockWidth()) || InMarkRow(y)) {
            u = v = 128;
            return;
        }
        const int bar = BarOf(counter, x, w);
        u = kBarU[bar];
        v = kBarV[bar];
    };
    if (m_subtype == MEDIASUBTYPE_YUY2) {
        for (int y = 0; y < h; ++y) {
            BYTE* row = out + static_cast<size_t>(y) * w * 2;
            for (int x = 0; x < w; x += 2) {
                BYTE y0, y1, u, v;
                Luma(counter, x, y, y0);
                Luma(counter, x + 1, y, y1);
                chroma(x, y, u, v);
                row[x * 2] = y0;
                row[x * 2 + 1] = u;
                row[x * 2 + 2] = y1;
                row[x * 2 + 3] = v;
            }
        }
        return true;
    }
    BYTE* yp = out;
    BYTE* up = out + static_cast<size_t>(w) * h;
    BYTE* vp = up + static_cast<size_t>(w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Luma(counter, x, y, yp[static_cast<size_t>(y) * w + x]);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            chroma(x * 2, y * 2, up[static_cast<size_t>(y) * (w / 2) + x], vp[static_cast<size_t>(y) * (w / 2) + x]);
    return true;
}

std::vector<BYTE> CTestPattern::Render(uint32_t counter) const
{
    std::vector<BYTE> frame(FrameSize());
    if (!Render(counter, frame.data(), frame.size()))
        frame.clear();
    return frame;
}

std::optional<uint32_t> CTestPattern::ReadCounter(const BYTE* frame, size_t size) const
{
    const int bw = BlockWidth();
    if (!Supports(m_subtype) || !frame || size < FrameSize() || bw < 1 || m_height < kBlockHeight)
        return std::nullopt;
    const size_t step = m_subtype == MEDIASUBTYPE_YUY2 ? 2 : 1;
    const size_t stride = static_cast<size_t>(m_width) * step;
    const int y = kBlockHeight / 2;
    uint32_t value = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const int x = bit * bw + bw / 2;
        const BYTE l = frame[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * step];
        // Lossy paths (scaling, compression) blur the levels; anything near the middle is no block.
        if (l > 180)
            value = value << 1 | 1u;
        else if (l < 70)
            value <<= 1;
        else
            return std::nullopt;
    }
    return value;
}

} // namespace video
