// Snapshots of the call window: the captured view saved through a scripted save picker, the files read
// back by ImageMagick's identify (format and JPEG quality) and by pixel (the white frame), and video
// frames of every picture format turned into pictures.
#include "vcalldlg/tests/VCallDlgFixture.h"

#include "avsctrl/CodecsLib/VideoFrame.h"
#include "model/BitmapCore.h"
#include "platform/ui/FilePicker.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "testing/RunTool.h"
#include "vcall/CallHosts.h"

#include <QPainter>

#include <ctime>
#include <filesystem>

using namespace vcalldlg_test;

namespace {

// Answers the save picker with `answer` (empty: cancelled) and keeps the request.
struct ScriptedPicker : win::ui::IFilePicker {
    ScriptedPicker() { win::ui::SetFilePicker(this); }
    ~ScriptedPicker() { win::ui::SetFilePicker(nullptr); }
    bool PickFiles(const win::ui::FilePickRequest& r, std::vector<std::u16string>& chosen) override
    {
        requests.push_back(r);
        if (answer.empty())
            return false;
        chosen = {answer};
        return true;
    }
    bool PickFolder(HWND, const std::u16string&, const std::u16string&, std::u16string&) override { return false; }
    std::u16string answer;
    std::vector<win::ui::FilePickRequest> requests;
};

class SnapshotTest : public VCallDlgTest {
protected:
    void SetUp() override
    {
        VCallDlgTest::SetUp();
        VCallHosts hosts;
        hosts.sounds = &sounds;
        SetVCallHosts(hosts);
        folder = dir.Path() + "/shots";
        std::filesystem::create_directories(folder);
        dlg = Open();
        // The captured view: blue.
        QImage view(40, 30, QImage::Format_RGB32);
        view.fill(QColor(0, 0, 255));
        ASSERT_TRUE(picture.CreateFromImage(view));
    }
    void TearDown() override
    {
        Close(*dlg);
        dlg.reset();
        SetVCallHosts({});
        VCallDlgTest::TearDown();
    }
    // ImageMagick's "<format> <quality>" of a file.
    static std::string Identify(const std::string& path)
    {
        const testsupport::ToolRun run = testsupport::RunTool({"identify", "-format", "%m %Q", path});
        EXPECT_EQ(run.status, 0) << path << ": " << run.err;
        return run.out;
    }
    static std::u16string TodaysName()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return win::FormatW(u"Velmo_%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }

    RecordedSounds sounds;
    ScriptedPicker picker;
    std::string folder;
    std::unique_ptr<TestCallDlg> dlg;
    BitmapCore picture;
};

} // namespace

// The extension picks the format, without regard to case: ".PNG" is PNG; ".jpeg" and no extension are
// JPEG at quality 95. Each saved picture carries the 2-pixel white frame around the view.
TEST_F(SnapshotTest, TheExtensionPicksPngOrJpegAndThePictureIsFramed)
{
    struct Case {
        const char* name;
        std::string identified;
    };
    const Case cases[] = {{"a.PNG", "PNG"}, {"b.jpeg", "JPEG 95"}, {"c", "JPEG 95"}};
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        picker.answer = win::Utf8ToUtf16(path);
        const std::u16string expectedName = TodaysName();
        dlg->SaveSnapshot(&picture, dlg.get());
        ASSERT_TRUE(std::filesystem::exists(path)) << c.name;
        const std::string got = Identify(path);
        EXPECT_EQ(got.substr(0, c.identified.size()), c.identified) << c.name << ": " << got;
        const QImage saved(QString::fromStdString(path), std::string(c.name) == "a.PNG" ? "png" : "jpeg");
        ASSERT_EQ(saved.size(), QSize(40, 30));
        for (const QPoint p : {QPoint(0, 15), QPoint(1, 15), QPoint(39, 15), QPoint(20, 0), QPoint(20, 1),
                               QPoint(20, 29)})
            EXPECT_TRUE(Near(saved.pixel(p), qRgb(255, 255, 255))) << c.name << " frame at " << p.x() << "," << p.y();
        for (const QPoint p : {QPoint(4, 15), QPoint(20, 15), QPoint(35, 25)})
            EXPECT_TRUE(Near(saved.pixel(p), qRgb(0, 0, 255))) << c.name << " view at " << p.x() << "," << p.y();
        ASSERT_FALSE(picker.requests.empty());
        const win::ui::FilePickRequest& r = picker.requests.back();
        EXPECT_FALSE(r.open);
        EXPECT_EQ(r.title, u"Select file for save");
        EXPECT_EQ(r.filter, u"Jpeg Files(*.jpg)|*.jpg|PNG Files(*.png)|*.png||");
        EXPECT_EQ(r.defaultExtension, u"jpg");
        EXPECT_TRUE(r.defaultName == expectedName || r.defaultName == TodaysName()) << win::Utf16ToUtf8(r.defaultName);
    }
    EXPECT_EQ(sounds.played, (std::vector<int>{36, 36, 36}));
}

// Without a picture nothing happens; a cancelled picker saves nothing, after the sound played; a file
// that cannot be written is left out without harm.
TEST_F(SnapshotTest, NoPictureOrACancelledPickerSavesNothing)
{
    dlg->SaveSnapshot(nullptr, dlg.get());
    BitmapCore empty;
    dlg->SaveSnapshot(&empty, dlg.get());
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_TRUE(picker.requests.empty());

    picker.answer.clear();
    dlg->SaveSnapshot(&picture, dlg.get());
    EXPECT_EQ(sounds.played, (std::vector<int>{36}));
    EXPECT_EQ(picker.requests.size(), 1u);
    picker.answer = win::Utf8ToUtf16(folder + "/missing/d.png");
    dlg->SaveSnapshot(&picture, dlg.get());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

namespace {

// A frame of `type` whose picture is light in its top half and dark in its bottom half.
CObjPtr<CVideoFrame> TwoToneFrame(int type, int w, int h)
{
    std::vector<BYTE> data;
    const size_t pixels = static_cast<size_t>(w) * h;
    auto light = [&](int row) { return row < h / 2; };
    switch (type) {
    case enVC_I420:
    case enVC_YV12:
    case enVC_NV12:
        for (int y = 0; y < h; ++y)
            data.insert(data.end(), static_cast<size_t>(w), light(y) ? 200 : 50);
        data.insert(data.end(), pixels / 2, 128);
        break;
    case enVC_YUY2:
    case enVC_UYVY:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE luma = light(y) ? 200 : 50;
                if (type == enVC_YUY2)
                    data.insert(data.end(), {luma, 128});
                else
                    data.insert(data.end(), {128, luma});
            }
        break;
    default: {
        // Bottom-up rows of blue, green, red (and alpha).
        const int bytes = type == enVC_RGB32 ? 4 : 3;
        for (int row = h - 1; row >= 0; --row)
            for (int x = 0; x < w; ++x) {
                const BYTE level = light(row) ? 215 : 40;
                data.insert(data.end(), {level, level, level});
                if (bytes == 4)
                    data.push_back(255);
            }
        break;
    }
    }
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = type;
    frame->m_nWidth = w;
    frame->m_nHeight = h;
    frame->Append(data.data(), static_cast<DWORD>(data.size()));
    return frame;
}

} // namespace

// Every picture format of a frame becomes a 32-bit picture of its size, the right way up; a frame of
// a compressed type or with too few bytes gives none.
TEST(FrameToBitmap, EveryPictureFormatConvertsTheRightWayUp)
{
    for (int type : {enVC_I420, enVC_YV12, enVC_NV12, enVC_YUY2, enVC_UYVY, enVC_RGB24, enVC_RGB32}) {
        const CObjPtr<CVideoFrame> frame = TwoToneFrame(type, 16, 8);
        const std::unique_ptr<BitmapCore> bitmap = CVCallDlg::FrameToBitmap(*frame);
        ASSERT_NE(bitmap, nullptr) << "type " << type;
        EXPECT_EQ(bitmap->GetBitCount(), 32);
        const QImage& image = bitmap->GetImage();
        ASSERT_EQ(image.size(), QSize(16, 8));
        EXPECT_TRUE(Near(image.pixel(8, 1), qRgb(215, 215, 215))) << "type " << type << std::hex << image.pixel(8, 1);
        EXPECT_TRUE(Near(image.pixel(8, 6), qRgb(40, 40, 40))) << "type " << type << std::hex << image.pixel(8, 6);

        // One byte short: none, and nothing read past the data.
        CObjPtr<CVideoFrame> shorter(new CVideoFrame);
        shorter->m_nType = type;
        shorter->m_nWidth = 16;
        shorter->m_nHeight = 8;
        shorter->Append(frame->m_pData, frame->m_dwSize - 1);
        EXPECT_EQ(CVCallDlg::FrameToBitmap(*shorter), nullptr) << "type " << type;
    }
    const CObjPtr<CVideoFrame> vp8 = TwoToneFrame(enVC_I420, 16, 8);
    vp8->m_nType = enVC_VP8;
    EXPECT_EQ(CVCallDlg::FrameToBitmap(*vp8), nullptr);
    const CObjPtr<CVideoFrame> wrongSize = TwoToneFrame(enVC_I420, 16, 8);
    wrongSize->m_nWidth = 32;
    EXPECT_EQ(CVCallDlg::FrameToBitmap(*wrongSize), nullptr);
}
