#include "guiutils/AnimImage.h"
#include "model/BitmapMemStream.h"
#include "platform/ui/Window.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace anim_image_tests {

namespace {

QRgb Opaque(QRgb p) { return p | 0xFF000000; }

bool Shell(const std::string& command) { return testsupport::RunShell(command).status == 0; }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder removed with the test.
struct ScratchDir {
    ScratchDir()
    {
        char tmpl[] = "/tmp/velmo-guiutils-XXXXXX";
        if (::mkdtemp(tmpl))
            path = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

} // namespace

TEST(AnimImage, AnimatedGifFramesAdvanceAndWrap)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path;
    const char* colours[] = {"255 0 0", "0 255 0", "0 0 255"};
    std::string frames;
    for (int i = 0; i < 3; ++i) {
        std::ofstream(d + "/f" + std::to_string(i) + ".ppm") << "P3\n2 2\n255\n"
                                                            << colours[i] << ' ' << colours[i] << ' ' << colours[i]
                                                            << ' ' << colours[i] << '\n';
        ASSERT_TRUE(Shell("ppmtogif '" + d + "/f" + std::to_string(i) + ".ppm' > '" + d + "/f" + std::to_string(i) +
                        ".gif' 2>/dev/null"));
        frames += " '" + d + "/f" + std::to_string(i) + ".gif'";
    }
    ASSERT_TRUE(Shell("gifsicle --loopcount=forever --delay 10" + frames + " > '" + d + "/anim.gif'"));
    const std::string gif = ReadAll(d + "/anim.gif");

    ComPtr<IStream> stream;
    ASSERT_EQ(BitmapCore::CMemStream::Create(reinterpret_cast<const BYTE*>(gif.data()), gif.size(), nullptr, stream), S_OK);
    CAnimImage anim;
    ASSERT_TRUE(anim.LoadFromStream(stream.Get()));
    EXPECT_EQ(anim.GetFrameCount(), 3u);
    EXPECT_EQ(anim.GetCurrentFrame(), -1);
    BitmapCore target;
    target.Create(2, 2, 24);
    EXPECT_FALSE(anim.DrawNextFrame(target.GetDC())) << "not playing";
    anim.m_bPlaying = true;
    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 0, 0)};
    for (QRgb colour : {expected[1], expected[2], expected[3]}) {
        EXPECT_TRUE(anim.DrawNextFrame(target.GetDC()));
        EXPECT_EQ(Opaque(target.GetImage().pixel(1, 1)), colour) << anim.GetCurrentFrame();
    }
    EXPECT_EQ(anim.GetCurrentFrame(), 0) << "wrapped";

    // One frame stays on frame 0.
    ASSERT_TRUE(Shell("gifsicle '" + d + "/f1.gif' > '" + d + "/one.gif'"));
    const std::string one = ReadAll(d + "/one.gif");
    ComPtr<IStream> s1;
    BitmapCore::CMemStream::Create(reinterpret_cast<const BYTE*>(one.data()), one.size(), nullptr, s1);
    CAnimImage still;
    ASSERT_TRUE(still.LoadFromStream(s1.Get()));
    still.m_bPlaying = true;
    EXPECT_TRUE(still.DrawNextFrame(target.GetDC()));
    EXPECT_TRUE(still.DrawNextFrame(target.GetDC()));
    EXPECT_EQ(still.GetCurrentFrame(), 0);
    EXPECT_EQ(Opaque(target.GetImage().pixel(0, 0)), qRgb(0, 255, 0));

    // Without a DC the frame goes onto the owner window's picture, at the animation's place.
    win::ui::Window owner;
    owner.resize(QSize(20, 10));
    anim.m_hOwner = owner.GetSafeHwnd();
    anim.m_x = 5;
    anim.m_y = 3;
    EXPECT_TRUE(anim.DrawNextFrame(nullptr));
    HDC dc = win::ui::GetDC(owner.GetSafeHwnd());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 6, 4), RGB(0, 255, 0)) << "frame 1";
    EXPECT_NE(GetPixel(dc, 4, 4), RGB(0, 255, 0));
    win::ui::ReleaseDC(owner.GetSafeHwnd(), dc);
}

} // namespace anim_image_tests
