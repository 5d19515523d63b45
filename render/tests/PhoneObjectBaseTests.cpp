// The phone tiles' common part and the flat (2D) phone tile: size modes and frame pictures, the
// "drop" button's place, clicks, the painted tile image for each kind of participant (probed and
// against a kept picture), the self video composed on the 2D device against ffmpeg, and the
// participant's flags set by a call-control thread while the render thread animates and draws.
#include "render/PhoneObjectBase.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "guiutils/ShRsrc.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/HeadlessLoop.h"
#include "render/RenderMgr.h"
#include "render/tests/TileEngineSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "runtime/SysUtils.h"
#include "services/GuiTaskQueue.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace phone_object_base_tests {

namespace {

using namespace render_test;

// The drawn tile image of a flat phone tile.
class PhoneTile final : public CImplFlatDDPhoneObjectBase {
public:
    PhoneTile(CVCUser* user, DWORD background = 0) : CImplFlatDDPhoneObjectBase(u"", user, background) {}
    void UpdateVideo(IDevice* device) override
    {
        ++videoUpdates;
        CImplFlatDDPhoneObjectBase::UpdateVideo(device);
    }
    std::atomic<int> videoUpdates{0};

private:
    ~PhoneTile() override = default;
};

ComPtr<PhoneTile> Made(CVCUser* user, int mode = 2)
{
    ComPtr<PhoneTile> tile(new PhoneTile(user));
    tile->InitPhoneTile();
    tile->SetSizeMode(mode);
    return tile;
}

// Whether two colours are alike (text smoothing and scaling aside).
bool Near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// The colour in the middle of a skin picture (the stand-in pictures are one colour inside).
QRgb MiddleOf(UINT png)
{
    const QImage& image = Skin(png)->GetBitmap();
    return image.pixel(image.width() / 2, image.height() / 2);
}

class PhoneTileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine = new TileEngine;
        engine->CreateLayers();
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // A tile in the engine's phone group.
    ComPtr<PhoneTile> Added(CVCUser* user, int mode = 2)
    {
        ComPtr<PhoneTile> tile = Made(user, mode);
        engine->GetPhoneGroup()->AddChild(static_cast<IRenderObj*>(tile.Get()));
        return tile;
    }
    ComPtr<TileEngine> engine;
};

TEST_F(PhoneTileTest, SizeModesFramePicturesAndTheSelfViewFlag)
{
    ComPtr<PhoneTile> loose(new PhoneTile(nullptr));
    EXPECT_TRUE(QueryRenderInterface<IPhoneObj>(static_cast<IRenderObj*>(loose.Get())));
    EXPECT_TRUE(QueryRenderInterface<IVCRenderObj>(static_cast<IRenderObj*>(loose.Get())));
    EXPECT_EQ(loose->GetSizeMode(), 2);
    loose->InitPhoneTile();
    loose->SetSizeMode(0);
    EXPECT_EQ(loose->GetSizeMode(), 2) << "no participant: the mode is not taken";
    EXPECT_EQ(loose->GetTileImageSize().cx, 0);
    EXPECT_TRUE(loose->Render(nullptr)) << "no participant: nothing to draw";

    CObjPtr<CVCUser> self = Participant(u"me", 1, true), remote = Participant(u"r", 2),
                     phone = Participant(u"p", 3, false, true), ownPhone = Participant(u"op", 4, true, true);
    struct Case {
        CVCUser* user;
        int mode;
        UINT frame;
        bool video;
    } cases[] = {{self.Get(), 2, 10047, true},  {self.Get(), 0, 10047, true},    {remote.Get(), 2, 10050, false},
                 {remote.Get(), 1, 10050, false}, {remote.Get(), 0, 10051, false}, {phone.Get(), 2, 10049, false},
                 {phone.Get(), 0, 10048, false},  {ownPhone.Get(), 1, 10049, false}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.user->GetId().begin(), c.user->GetId().end()) + " mode " +
                                  std::to_string(c.mode);
        ComPtr<PhoneTile> tile = Made(c.user, c.mode);
        EXPECT_EQ(tile->GetSizeMode(), c.mode) << what;
        EXPECT_EQ(tile->GetFrameImage(), TestSkinPictures()->GetPicture(c.frame)) << what;
        EXPECT_EQ(tile->GetVideoFlag(), c.video) << what;
        EXPECT_EQ(tile->GetTileImageSize().cx, kPhoneTileWidth) << what;
        EXPECT_EQ(tile->GetTileImageSize().cy, kPhoneTileHeight) << what;
        EXPECT_EQ(tile->GetVideoRect(), (RECT{6, 16, 61, 62})) << what;
        EXPECT_FALSE(tile->IsDrawn());
        tile->DrawTile();
        EXPECT_TRUE(tile->IsDrawn());
        EXPECT_EQ(tile->GetTileImage().GetWidth(), kPhoneTileWidth);
        tile->SetSizeMode(c.mode);
        EXPECT_FALSE(tile->IsDrawn()) << "a new size mode is drawn anew";
    }
}

// A sink that notes the restore requests.
class RestoreEvents : public RenderEvents {
public:
    explicit RestoreEvents(Journal& j) : m_journal(j) {}
    void CancelCallTo(const std::u16string&, bool) override {}
    void OnRenderChanged(BYTE, bool, bool) override {}
    void DropCall(LONG) override {}
    void SetSharingState(LONG, LONG, LONG) override {}
    void StopSharing() override {}
    void Minimize(CVCUser* user, bool on) override { m_journal.Add("Minimize " + IdOf(user) + " " + std::to_string(on)); }
    void SetFullscreen(CVCUser*, bool, bool) override {}
    void UserChanged() override {}

private:
    Journal& m_journal;
};

TEST_F(PhoneTileTest, TelephoneTilesIgnoreClicksAndPlaceTheirDropButton)
{
    CObjPtr<CVCUser> phone = Participant(u"p", 3, false, true), remote = Participant(u"r", 2);
    ComPtr<PhoneTile> tile = Added(phone.Get());
    ComPtr<TestObj> drop = MakeObj(u"drop");
    tile->AddChild(drop.Get());
    tile->Place(ObjPlacement::FromRect(100, 200, 108, 88));
    EXPECT_EQ(tile->GetHotRect(), (RECT{100, 200, 208, 288}));
    EXPECT_EQ(drop->GetPlacement()->pt[0], 70);
    EXPECT_EQ(drop->GetPlacement()->pt[1], 37);
    tile->SetSizeMode(0);
    EXPECT_EQ(drop->GetPlacement()->pt[0], 43);
    EXPECT_EQ(drop->GetPlacement()->pt[1], 37);
    EXPECT_TRUE(tile->OnLButtonDblClk(0, 150, 250));
    EXPECT_TRUE(tile->OnRButtonUp(0, 150, 250));
    EXPECT_TRUE(engine->menus.empty());

    EXPECT_TRUE(drop->IsVisible());
    phone->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    tile->DrawTile();
    EXPECT_FALSE(drop->IsVisible()) << "a telephone participant that left cannot be dropped";

    // Another participant's tile: its drop button stays where it was put.
    ComPtr<PhoneTile> other = Added(remote.Get());
    ComPtr<TestObj> otherDrop = MakeObj(u"drop");
    other->AddChild(otherDrop.Get());
    other->Place(ObjPlacement::FromRect(0, 0, 54, 44));
    EXPECT_EQ(otherDrop->GetPlacement()->pt[0], 0);
    EXPECT_TRUE(other->OnRButtonUp(0, 54, 20)) << "the right edge is outside";
    EXPECT_FALSE(other->OnRButtonUp(0, 53, 43));
    EXPECT_EQ(engine->menus, (std::vector<std::string>{"r 1"}));
    other->SetShown(false);
    EXPECT_TRUE(other->OnRButtonUp(0, 10, 10)) << "not shown";
    other->SetShown(true);

    // A double click asks the call window to restore the participant from the phones strip.
    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    Journal j;
    ComPtr<IRenderMgr> mgr;
    ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    CObjPtr<RenderEvents> sink(new RestoreEvents(j));
    mgr->SetRenderEvents(sink.Get());
    EXPECT_FALSE(other->OnLButtonDblClk(0, 10, 10));
    loop.RunUntil([&] {
        std::lock_guard g(j.lock);
        return !j.lines.empty();
    }, 20000);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"Minimize r 0"}));
    mgr->SetRenderEvents(nullptr);
}

TEST_F(PhoneTileTest, AnimatingLooksAtTheFlagsWithoutTakingThem)
{
    CObjPtr<CVCUser> remote = Participant(u"r", 2);
    ComPtr<PhoneTile> tile = Added(remote.Get());
    remote->TakeNewFrameFlag();
    remote->TakeChangedFlag();
    tile->SetDirty(false);
    engine->GetPhoneGroup()->SetDirtyEx(false, false);
    EXPECT_TRUE(tile->Animate(nullptr, 0.025f));
    EXPECT_FALSE(tile->IsDirty());
    remote->SetNewFrameFlag(1);
    EXPECT_TRUE(tile->Animate(nullptr, 0.025f));
    EXPECT_TRUE(tile->IsDirty());
    EXPECT_TRUE(engine->GetPhoneGroup()->IsDirty());
    EXPECT_EQ(remote->m_bNewFrame.load(), 1u) << "left for Render";
    tile->SetDirty(false);
    tile->SetVisible(false);
    tile->Animate(nullptr, 0.025f);
    EXPECT_FALSE(tile->IsDirty()) << "a hidden tile is not marked";
}

// ---- drawing ---------------------------------------------------------------------------------------

// A 2D device over a window id, its back buffer `w` x `h`.
class FlatDrawTest : public PhoneTileTest, protected WindowDevice2D {
protected:
    // The back buffer over a dark grey ground.
    QImage Drawn()
    {
        QImage out(device->GetBackBuffer()->m_bitmap->Image().size(), QImage::Format_RGB32);
        out.fill(QColor(40, 40, 40));
        QPainter p(&out);
        p.drawImage(0, 0, device->GetBackBuffer()->m_bitmap->Image());
        return out;
    }
};

CObjPtr<CVCUser> Telephone(const char16_t* id, int32_t kind, bool hide = false)
{
    CObjPtr<CVCUser> user = Participant(id, 7, false, true);
    user->m_DisplayName = u"Alice Smith";
    user->m_nHasNumberType = 1;
    user->m_bHideNumberType = hide ? 1 : 0;
    user->m_nPhoneKind = kind;
    return user;
}

TEST_F(FlatDrawTest, EachKindOfParticipantPaintsItsTile)
{
    CObjPtr<CVCUser> remote = Participant(u"r", 2), sharing = Participant(u"s", 3), left = Participant(u"l", 4),
                     telephoneLeft = Telephone(u"tl", 0);
    remote->m_DisplayName = u"Bob";
    sharing->m_Status.SetSharingFlags(1);
    left->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    telephoneLeft->m_Status.SetByte(CVCUserStatus::kLeftCall, 1);
    struct Case {
        const char* name;
        CObjPtr<CVCUser> user;
        int mode;
    } cases[] = {{"mobile", Telephone(u"t0", 0), 2},  {"home", Telephone(u"t1", 1), 2},
                 {"work", Telephone(u"t2", 2), 2},    {"other", Telephone(u"t3", 3), 0},
                 {"hidden", Telephone(u"th", 1, true), 2}, {"unknown", Telephone(u"tu", -1), 2},
                 {"telephone left", telephoneLeft, 2}, {"audio only", remote, 2},
                 {"sharing small", sharing, 0},         {"left", left, 2}};
    const int n = static_cast<int>(std::size(cases));
    ASSERT_TRUE(device->Create(window, n * 116, 96));
    device->Clear(0, 0, 0, 0);
    const QImage& strip = Skin(10038)->GetBitmap();
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        ComPtr<PhoneTile> tile = Made(c.user.Get(), c.mode);
        tile->Place(ObjPlacement::FromRect(i * 116 + 4, 4, 108, 88));
        EXPECT_TRUE(tile->Render(device.Get())) << c.name;
        EXPECT_EQ(tile->GetTooltip(), c.user->GetDisplayName()) << c.name;
        const QImage& image = tile->GetTileImage().GetBitmap();
        const std::string name = c.name;
        const int32_t kind = c.user->m_nPhoneKind;
        if (name == "mobile" || name == "home" || name == "work" || name == "other") {
            EXPECT_TRUE(Near(image.pixel(13, 13), strip.pixel(kind * 20 + 5, 5))) << c.name << ": the number-type cell";
        }
        if (name == "hidden" || name == "unknown") {
            EXPECT_EQ(qAlpha(image.pixel(13, 13)), 0) << c.name << ": no number-type cell";
        }
        if (name == "mobile") {
            EXPECT_TRUE(Near(image.pixel(20, 40), MiddleOf(10052))) << "the desk telephone at x 10";
        }
        if (name == "other") {
            EXPECT_TRUE(Near(image.pixel(8, 40), MiddleOf(10052))) << "size mode 0: the desk telephone at x 7";
            EXPECT_EQ(qAlpha(image.pixel(42, 40)), 0) << "it ends at x 41";
        }
        if (name == "audio only") {
            EXPECT_EQ(image.pixel(0, 20), 0xFF999999u) << "the frame";
            EXPECT_TRUE(Near(image.pixel(27, 22), MiddleOf(17033))) << "the default picture";
        }
        if (name == "sharing small") {
            EXPECT_TRUE(Near(image.pixel(30, 35), MiddleOf(10078))) << "the telephone on screen";
        }
        if (name == "left") {
            const QRgb pic = MiddleOf(17033), got = image.pixel(4, 4);
            EXPECT_LT(qRed(got) + qGreen(got) + qBlue(got), (qRed(pic) + qGreen(pic) + qBlue(pic)) / 4 + 8)
                << "darkened";
        }
    }
    ExpectLikeKeptPicture(Drawn(), "phone_tiles_2d");
}

TEST_F(FlatDrawTest, OnlyTheOwnTileShowsItsVideoAtItsVideoRectangle)
{
    // A picture of exactly the video rectangle's size (55 x 46), so that it is drawn pixel for pixel:
    // ffmpeg's 56 x 46 testsrc2 without its last luma column (the chroma planes are the same).
    const int w = 55, h = 46, wide = 56;
    auto ffmpeg = [&](const std::vector<std::string>& out) {
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=56x46:rate=1",
                                         "-frames:v", "1"};
        args.insert(args.end(), out.begin(), out.end());
        const testsupport::ToolRun run = testsupport::RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::string wideI420 = ffmpeg({"-pix_fmt", "yuv420p", "-f", "rawvideo", "-"});
    const std::string rgb = ffmpeg({"-vf", "scale=in_color_matrix=bt601:in_range=tv", "-pix_fmt", "rgb24", "-f",
                                    "rawvideo", "-"});
    ASSERT_EQ(wideI420.size(), size_t(wide * h * 3 / 2));
    ASSERT_EQ(rgb.size(), size_t(wide * h * 3));
    std::string i420;
    for (int y = 0; y < h; ++y)
        i420 += wideI420.substr(size_t(y) * wide, size_t(w));
    i420 += wideI420.substr(size_t(wide) * h);

    CObjPtr<CVCUser> self = Participant(u"me", 1, true), remote = Participant(u"r", 2);
    for (CVCUser* user : {self.Get(), remote.Get()}) {
        CObjPtr<CVideoFrame> frame(new CVideoFrame);
        frame->m_nType = enVC_I420;
        frame->m_nWidth = w;
        frame->m_nHeight = h;
        frame->m_dwSize = 0;
        frame->Append(reinterpret_cast<const BYTE*>(i420.data()), static_cast<DWORD>(i420.size()));
        user->SetFrame(frame.Get());
    }
    ASSERT_TRUE(device->Create(window, 54, 44));
    for (CVCUser* user : {self.Get(), remote.Get()}) {
        const bool own = user == self.Get();
        device->Clear(0, 0, 0, 0);
        ComPtr<PhoneTile> tile = Made(user);
        tile->Place(ObjPlacement::FromRect(0, 0, 54, 44));
        EXPECT_TRUE(tile->Render(device.Get()));
        EXPECT_EQ(user->GetVideoFrame()->m_nType, enVC_I420) << "the participant's frame is left as it is";
        ASSERT_TRUE(tile->GetComposedSurface());
        const QImage composed = tile->GetComposedSurface()->m_bitmap->Image().convertToFormat(QImage::Format_ARGB32);
        const QImage shown = device->GetBackBuffer()->m_bitmap->Image().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, composed) << "presented as composed";
        if (!own) {
            EXPECT_EQ(qAlpha(composed.pixel(30, 30)), 255);
            EXPECT_TRUE(Near(composed.pixel(30, 30), MiddleOf(17033))) << "a remote tile shows its picture only";
            continue;
        }
        EXPECT_EQ(qAlpha(composed.pixel(3, 3)), 0) << "outside the video rectangle, nothing";
        // The visible part of the video: (6, 16) to the frame line at (53, 43).
        double squared = 0;
        int count = 0;
        for (int y = 16; y < 43; ++y)
            for (int x = 6; x < 53; ++x) {
                const QRgb got = composed.pixel(x, y);
                const size_t at = (size_t(y - 16) * wide + size_t(x - 6)) * 3;
                const int want[3] = {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
                                     static_cast<unsigned char>(rgb[at + 2])};
                const int have[3] = {qRed(got), qGreen(got), qBlue(got)};
                for (int k = 0; k < 3; ++k) {
                    squared += double(want[k] - have[k]) * (want[k] - have[k]);
                    ++count;
                }
            }
        const double mse = squared / count;
        const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 40.0) << "the self video against ffmpeg's BT.601 conversion";
        EXPECT_EQ(composed.pixel(53, 30), 0xFF999999u) << "the tile's frame over the video";
    }
}

TEST_F(FlatDrawTest, TelephoneTilesWaitForThePhoneGroupsSecondFlag)
{
    CObjPtr<CVCUser> phone = Telephone(u"t", 0);
    ComPtr<PhoneTile> tile = Added(phone.Get());
    tile->Place(ObjPlacement::FromRect(0, 0, 54, 44));
    ASSERT_TRUE(device->Create(window, 54, 44));
    device->Clear(255, 1, 2, 3);
    engine->GetPhoneGroup()->SetSecondFlag(false);
    tile->SetDirty(true);
    EXPECT_TRUE(tile->Render(device.Get()));
    EXPECT_FALSE(tile->IsDirty());
    EXPECT_FALSE(tile->IsDrawn()) << "not painted";
    EXPECT_EQ(device->GetBackBuffer()->m_bitmap->Image().pixel(20, 40), qRgb(1, 2, 3)) << "nothing presented";
    engine->GetPhoneGroup()->SetSecondFlag(true);
    tile->SetDirty(true);
    EXPECT_TRUE(tile->Render(device.Get()));
    EXPECT_TRUE(tile->IsDrawn());
    EXPECT_TRUE(Near(device->GetBackBuffer()->m_bitmap->Image().pixel(20, 40), MiddleOf(10052), 8));

    // A lost device drops both surfaces; the next paint makes them again.
    EXPECT_TRUE(tile->DeleteDeviceObjects(device.Get()));
    EXPECT_FALSE(tile->GetComposedSurface());
    tile->SetDirty(true);
    EXPECT_TRUE(tile->Render(device.Get()));
    EXPECT_TRUE(tile->GetComposedSurface());
}

// A video surface the device reports lost, or a failure that is no runtime error, marks the engine's
// device lost, so that the engine makes its device objects again; other runtime errors leave it.
TEST_F(FlatDrawTest, ALostVideoSurfaceMarksTheEnginesDeviceLost)
{
    ASSERT_TRUE(device->Create(window, 54, 44));
    VideoFailingDevice failing(device.Get());
    CObjPtr<CVCUser> self = Participant(u"me", 1, true);
    ComPtr<PhoneTile> tile = Added(self.Get());
    tile->Place(ObjPlacement::FromRect(0, 0, 54, 44));
    using Failure = VideoFailingDevice::Failure;
    const struct {
        const char* name;
        Failure failure;
        HRESULT code;
        bool lost;
    } cases[] = {
        {"uploaded", Failure::None, S_OK, false},
        {"surface lost", Failure::Code, static_cast<HRESULT>(0x887601C2), true},
        {"another runtime error", Failure::Code, E_FAIL, false},
        {"another runtime error of the device", Failure::Code, static_cast<HRESULT>(0x887601C3), false},
        {"not a runtime error", Failure::Other, S_OK, true},
    };
    for (const auto& c : cases) {
        engine->SetDeviceLost(false);
        failing.failure = c.failure;
        failing.code = c.code;
        const int before = tile->videoUpdates.load();
        self->SetNewFrameFlag(1);
        EXPECT_TRUE(tile->Render(&failing)) << c.name << ": the tile is still presented";
        EXPECT_EQ(tile->videoUpdates.load(), before + 1) << c.name;
        EXPECT_EQ(engine->IsDeviceLost(), c.lost) << c.name;
    }
}

// Call control raises the new-frame flag from its own thread while the render thread animates and
// draws: every raise is drawn, none is lost between looking at the flag and drawing.
TEST_F(FlatDrawTest, NewFramesFromAnotherThreadAreNeverLost)
{
    CObjPtr<CVCUser> self = Participant(u"me", 1, true);
    ComPtr<PhoneTile> tile = Added(self.Get());
    tile->Place(ObjPlacement::FromRect(0, 0, 54, 44));
    ASSERT_TRUE(device->Create(window, 54, 44));
    tile->Render(device.Get());
    std::atomic<bool> done{false};
    std::atomic<int> missed{0};
    const int rounds = 300;
    std::thread callControl([&] {
        for (int i = 0; i < rounds && missed.load() == 0; ++i) {
            const int before = tile->videoUpdates.load();
            // Frames arrive at any point of the render thread's cycle.
            volatile int spin = (i * 7919) % 40000;
            while (spin > 0)
                spin = spin - 1;
            self->SetNewFrameFlag(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (tile->videoUpdates.load() == before) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ++missed;
                    break;
                }
                std::this_thread::yield();
            }
        }
        done = true;
    });
    while (!done) {
        tile->Animate(device.Get(), 0.025f);
        tile->Render(device.Get());
    }
    callControl.join();
    EXPECT_EQ(missed.load(), 0);
    EXPECT_GE(tile->videoUpdates.load(), rounds);
}

} // namespace

} // namespace phone_object_base_tests
