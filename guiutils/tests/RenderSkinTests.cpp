// The renderer's skin pictures: the shared holder's named getters, and every generated picture the
// render objects load, checked against the sizes and frame counts their users expect.
#include "guiutils/ShRsrc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/tests/SkinTestHelpers.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <QResource>

#include <map>
#include <sstream>
#include <thread>

namespace render_skin_tests {

using skintest::FrameColour;
using skintest::Near;

namespace {

struct Getter {
    ShRsrcImage* (ShRsrc::*get)();
    UINT png;
    int width, height;
};

const Getter kGetters[] = {
    {&ShRsrc::GetBarTileFrameLarge, 10036, 152, 141},
    {&ShRsrc::GetBarTileFrameSmall, 10037, 120, 83},
    {&ShRsrc::GetNumberTypeIcons, 10038, 80, 15},
    {&ShRsrc::GetCameraOffSmall, 10039, 24, 24},
    {&ShRsrc::GetMicOffSmall, 10040, 24, 24},
    {&ShRsrc::GetCameraOffLarge, 10043, 48, 48},
    {&ShRsrc::GetStatusBar, 10044, 440, 62},
    {&ShRsrc::GetMicOffLarge, 10045, 48, 48},
    {&ShRsrc::GetPhoneTileFrame, 10047, 66, 68},
    {&ShRsrc::GetPhonePanelNarrow, 10048, 79, 68},
    {&ShRsrc::GetPhonePanelWide, 10049, 109, 68},
    {&ShRsrc::GetPhonePanelWideHighlighted, 10050, 109, 68},
    {&ShRsrc::GetPhonePanelNarrowHighlighted, 10051, 79, 68},
    {&ShRsrc::GetDeskPhoneIcon, 10052, 34, 29},
    {&ShRsrc::GetHRBadgeSmall, 10053, 36, 24},
    {&ShRsrc::GetHDBadgeSmall, 10054, 36, 24},
    {&ShRsrc::GetNameBar, 10055, 344, 62},
    {&ShRsrc::GetMicOffMedium, 10056, 36, 36},
    {&ShRsrc::GetCameraOffMedium, 10057, 36, 36},
    {&ShRsrc::GetWarningSign, 10058, 26, 26},
    {&ShRsrc::GetHRBadgeMedium, 10059, 54, 36},
    {&ShRsrc::GetHDBadgeMedium, 10060, 54, 36},
    {&ShRsrc::GetOverlayPanel, 10063, 235, 93},
    {&ShRsrc::GetBarVideoFrameLarge, 10073, 152, 71},
    {&ShRsrc::GetBarVideoFrameSmall, 10074, 121, 65},
    {&ShRsrc::GetScreenIcon, 10075, 30, 30},
    {&ShRsrc::GetComputerPhoneIcon, 10078, 45, 37},
    {&ShRsrc::GetOverlayBar, 10079, 500, 60},
    {&ShRsrc::GetMicOffSmallest, 10083, 18, 18},
    {&ShRsrc::GetOverlayBarLarge, 10085, 572, 78},
    {&ShRsrc::GetDarkPanel, 10086, 124, 84},
    {&ShRsrc::GetWarningSignLarge, 10089, 32, 32},
    {&ShRsrc::GetHDBadgeLarge, 10092, 72, 48},
    {&ShRsrc::GetHRBadgeLarge, 10093, 72, 48},
    {&ShRsrc::GetHangUpIcon, 10096, 72, 32},
    {&ShRsrc::GetPauseSign, 10098, 36, 36},
    {&ShRsrc::GetSharingArrowSmall, 10100, 32, 32},
    {&ShRsrc::GetSharingArrowLarge, 10101, 64, 64},
    {&ShRsrc::GetSharingArrowMedium, 10102, 48, 48},
    {&ShRsrc::GetOverlayBarNarrow, 10108, 470, 60},
    {&ShRsrc::GetDefaultUserPicture, 17033, 415, 337},
};

// The pictures the renderer loads besides the shared ones: size and frame count.
struct Picture {
    UINT png;
    int width, height, frames;
};
const Picture kRenderPictures[] = {
    {10020, 80, 16, 5},   {10107, 300, 22, 5},  {10109, 160, 16, 5},  {10110, 320, 16, 5},  {10111, 400, 22, 5},
    {9230, 75, 16, 5},    {9231, 75, 16, 5},    {9232, 150, 16, 4},   {10022, 440, 44, 10}, {10023, 440, 44, 10},
    {10024, 440, 44, 10}, {10025, 44, 44, 1},   {10026, 44, 44, 1},   {10027, 440, 44, 10}, {10028, 44, 44, 1},
    {10029, 44, 44, 1},   {10030, 616, 44, 14}, {10031, 616, 44, 14}, {10032, 44, 44, 1},   {10033, 44, 44, 1},
    {10034, 44, 44, 1},   {10069, 44, 44, 1},   {10071, 44, 44, 1},   {10091, 704, 44, 16}, {10080, 16, 16, 1},
    {10018, 80, 28, 1},   {10019, 364, 327, 1}, {9339, 1, 6, 1},
};

} // namespace

TEST(RenderSkin, EveryNamedGetterAnswersTheSlotOfItsPictureAndLoadsItOnce)
{
    CObjPtr<ShRsrc> res = ShRsrc::Instance();
    ASSERT_EQ(std::size(kGetters), 41u);
    for (const Getter& g : kGetters) {
        ShRsrcImage* slot = (res.Get()->*g.get)();
        ASSERT_NE(slot, nullptr) << g.png;
        EXPECT_EQ(slot, &res->Slot(ShRsrc::SlotOfPicture(g.png))) << g.png;
        EXPECT_EQ(slot->GetWidth(), g.width) << g.png;
        EXPECT_EQ(slot->GetHeight(), g.height) << g.png;
        const uchar* bits = slot->GetBitmap().constBits();
        EXPECT_EQ((res.Get()->*g.get)(), slot);
        EXPECT_EQ(slot->GetBitmap().constBits(), bits) << g.png << ": a second call does not reload";
    }
}

TEST(RenderSkin, TwoThreadsAskingANamedGetterFirstShareOneLoad)
{
    for (int round = 0; round < 10; ++round) {
        CObjPtr<ShRsrc> res = ShRsrc::Instance();
        std::atomic<int> ready{0};
        const uchar* bits[2] = {};
        auto ask = [&](int t) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            bits[t] = res->GetOverlayPanel()->GetBitmap().constBits();
        };
        std::thread a(ask, 0), b(ask, 1);
        a.join();
        b.join();
        ASSERT_NE(bits[0], nullptr);
        EXPECT_EQ(bits[0], bits[1]) << "one decoded picture";
        res = nullptr;
        ASSERT_FALSE(ShRsrc::Get()) << "each round starts with an empty holder";
    }
}

TEST(RenderSkin, AMissingPictureLeavesItsSlotEmptyAndIsTriedAgain)
{
    CObjPtr<ShRsrc> res = ShRsrc::Instance();
    ShRsrcImage* slot = res->GetSlotPicture(0, 4242);
    ASSERT_EQ(slot, &res->Slot(0));
    EXPECT_TRUE(slot->IsEmpty());
    EXPECT_EQ(res->GetSlotPicture(ShRsrc::kSlotCount, 10080), nullptr);
    const QString rcc = QString::fromStdString(std::string(VELMO_BINARY_DIR) + "/guiutils/late_picture.rcc");
    ASSERT_TRUE(QResource::registerResource(rcc));
    EXPECT_EQ(res->GetSlotPicture(0, 4242), slot);
    EXPECT_EQ(slot->GetWidth(), 16) << "the next call loads what has come";
    QResource::unregisterResource(rcc);
}

TEST(RenderSkin, GeneratedPicturesHaveTheSizesTheirUsersExpect)
{
    // An independent reader: the PNG header's width and height, by python's struct and zlib.
    const char* script = R"(
import struct, sys, zlib
for line in sys.stdin:
    path = line.strip()
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    length, kind = struct.unpack('>I4s', data[8:16])
    assert kind == b'IHDR' and zlib.crc32(data[12:16 + length]) == struct.unpack('>I', data[16 + length:20 + length])[0]
    w, h = struct.unpack('>II', data[16:24])
    print(path.rsplit('/', 1)[1].split('.')[0], w, h)
)";
    std::map<UINT, std::pair<int, int>> expected;
    for (const Getter& g : kGetters)
        expected[g.png] = {g.width, g.height};
    for (const Picture& p : kRenderPictures)
        expected[p.png] = {p.width, p.height};
    std::string input;
    for (const auto& [png, size] : expected)
        input += std::string(VELMO_BINARY_DIR) + "/guiutils/skin/png/" + std::to_string(png) + ".png\n";
    const testsupport::ToolRun run = testsupport::RunTool({"/usr/bin/python3", "-c", script}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream out(run.out);
    UINT png = 0;
    int w = 0, h = 0;
    size_t seen = 0;
    while (out >> png >> w >> h) {
        ++seen;
        EXPECT_EQ(std::make_pair(w, h), expected.at(png)) << png;
    }
    EXPECT_EQ(seen, expected.size());
}

TEST(RenderSkin, StripsHoldTheirFrameCountEachCellNumbered)
{
    EnsureSkinPictures();
    for (const Picture& p : kRenderPictures) {
        SCOPED_TRACE(p.png);
        QImage strip(QStringLiteral(":/png/%1.png").arg(p.png));
        ASSERT_EQ(strip.size(), QSize(p.width, p.height));
        if (p.frames == 1)
            continue;
        const int cell = p.width / p.frames;
        const bool overlayCell = p.frames == 5;
        for (int f = 0; f < p.frames; ++f) {
            const int x = f * cell;
            if (!(overlayCell && f == 4)) {
                EXPECT_TRUE(Near(strip.pixel(x + cell / 2, p.height - 3), FrameColour(p.png, f))) << "frame " << f;
            }
            // The number's first digit: the top-left pixel of every digit but "1" is set.
            const bool topLeft = qAlpha(strip.pixel(x + 2, 2)) == 255 && qRed(strip.pixel(x + 2, 2)) == 0;
            const int first = f < 10 ? f : 1;
            EXPECT_EQ(topLeft, first != 1) << "frame " << f;
        }
    }
    const QImage rows(QStringLiteral(":/png/9339.png"));
    const int greys[] = {128, 96, 64, 32, 0, 48};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(rows.pixel(0, y), qRgb(greys[y], greys[y], greys[y])) << y;
}

} // namespace render_skin_tests
