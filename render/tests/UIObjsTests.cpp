#include "render/UIObjs.h"

#include "platform/gfx/D3D9.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/FrameSlot.h"
#include "render/DDevice.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/tests/VCEngineSupport.h"
#include "model/MsgCatalog.h"
#include "runtime/SysUtils.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ui_objs_tests {

namespace {

using namespace render_test;

CObjPtr<CVCUser> Person(const char16_t* id, const char16_t* name)
{
    CObjPtr<CVCUser> user(new CVCUser(id));
    user->m_DisplayName = name;
    return user;
}

ComPtr<CImplFlatUIObj> Overlay(int type, CVCUser* first = nullptr, CVCUser* second = nullptr, float time = -1.0f)
{
    return ComPtr<CImplFlatUIObj>(new CImplFlatUIObj(UIRecord{first, second, type, time}));
}

// An action that counts its runs.
class CountingAction final : public CImplUIActionBase {
public:
    void Execute() override { ++runs; }
    int runs = 0;
};

class UIObjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine->CreateLayers();
    }
    void TearDown() override
    {
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // Overlays of `type` in the engine's UI layer.
    std::vector<ComPtr<CImplFlatUIObj>> Stack(int type, int count)
    {
        std::vector<ComPtr<CImplFlatUIObj>> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(Overlay(type));
            out.back()->SetName(u"o" + std::u16string(1, char16_t(u'0' + i)));
            engine->GetUILayer()->AddChild(out.back().Get());
        }
        return out;
    }

    ComPtr<RecordingVCEngine> engine{new RecordingVCEngine};
};

TEST(UIObjNames, TypeNamesAndObjectNames)
{
    SysUtilsInitialize();
    EXPECT_EQ(GetUIObjTypeName(0), u"IUIObj::uiCallCanceled");
    EXPECT_EQ(GetUIObjTypeName(24), u"IUIObj::uiJoingSharing");
    EXPECT_EQ(GetUIObjTypeName(26), u"IUIObj::uiSkypeCall");
    EXPECT_EQ(GetUIObjTypeName(27), u"27");
    EXPECT_EQ(GetUIObjTypeName(-3), u"-3");

    auto bob = Person(u"bob", u"Bob"), ann = Person(u"ann", u"Ann");
    struct Case {
        int type;
        std::u16string name;
    };
    const Case cases[] = {
        {IUIObj::uiMyCall, u"bob:ann"},
        {IUIObj::uiSomeCallPhone, u"bob:ann"},
        {IUIObj::uiRecordingNote, u"IUIObj::uiRecordingNote"},
        {IUIObj::uiRecordingNoteOther, u"IUIObj::uiRecordingNote"},
        {IUIObj::uiBusy, u"IUIObj::uiBusy"},
        {IUIObj::uiConnecting, u"IUIObj::uiConnecting"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Overlay(c.type, bob.Get(), ann.Get())->GetName(), c.name) << c.type;
}

TEST(UIObjNames, SizesComeFromTheBackgroundsOrAreFixed)
{
    SysUtilsInitialize();
    struct Case {
        int type;
        LONG w, h;
    };
    const Case cases[] = {
        {IUIObj::uiBusy, 235, 93},         {IUIObj::uiEndOfCall, 470, 60},     {IUIObj::uiSharingExitMsg, 500, 60},
        {IUIObj::uiExitFullScreen, 572, 78}, {IUIObj::uiRecordingNote, 235, 93}, // no engine yet
    };
    for (const Case& c : cases) {
        const SIZE s = Overlay(c.type)->GetObjectSize();
        EXPECT_EQ(s.cx, c.w) << c.type;
        EXPECT_EQ(s.cy, c.h) << c.type;
    }
}

TEST(UIObjNames, TheNameReplacesOnlyTheFirstPercentS)
{
    struct Case {
        std::u16string text, name, out;
    };
    const Case cases[] = {
        {u"%s is calling", u"Bob", u"Bob is calling"},
        {u"%d %s %s", u"Bob", u"%d Bob %s"},
        {u"%n anruft", u"Bob", u"%n anruft"},
        {u"%s", u"%s%d", u"%s%d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteName(c.text, c.name), c.out);
}

TEST_F(UIObjTest, StackedOverlaysFillRowsFromTheBottomCentred)
{
    struct Case {
        int width, count;
        std::vector<LONG> lefts, bottoms;
    };
    const int b = 480, g = 5, H = 93;
    const Case cases[] = {
        {720, 3, {5, 242, 479}, {b - g, b - g, b - g}},
        {500, 5, {14, 251, 14, 251, 132}, {b - g, b - g, b - H - 2 * g, b - H - 2 * g, b - 2 * H - 3 * g}},
    };
    for (const Case& c : cases) {
        engine->GetUILayer()->RemoveAllChildren();
        engine->SetSize(c.width, b, false);
        auto overlays = Stack(IUIObj::uiBusy, c.count);
        engine->ArrangeUIObjects(true);
        for (size_t i = 0; i < overlays.size(); ++i) {
            const RECT r = overlays[i]->GetPlacement()->Bounds();
            EXPECT_EQ(r.left, c.lefts[i]) << c.width << " #" << i;
            EXPECT_EQ(r.bottom, c.bottoms[i]) << c.width << " #" << i;
            EXPECT_EQ(r.right - r.left, 235);
        }
    }
}

TEST_F(UIObjTest, ArrangePlacesCentredNotesAndNothingWithoutWidth)
{
    engine->SetSize(720, 480, false);
    auto stacked = Stack(IUIObj::uiBusy, 1);
    ComPtr<CImplFlatUIObj> connecting = Overlay(IUIObj::uiConnecting);
    ComPtr<CImplFlatUIObj> note = Overlay(IUIObj::uiRecordingNote);
    ComPtr<CImplFlatUIObj> exit = Overlay(IUIObj::uiExitFullScreen);
    for (auto* o : {connecting.Get(), note.Get(), exit.Get()})
        engine->GetUILayer()->AddChild(o);
    engine->ArrangeUIObjects(true);
    // One row of stacked overlays below: (480 - 1 x (93 + 5) - 60) / 2 = 161.
    EXPECT_EQ(connecting->GetPlacement()->Bounds().left, 125);
    EXPECT_EQ(connecting->GetPlacement()->Bounds().top, 161);
    EXPECT_EQ(note->GetPlacement()->Bounds().left, 2);
    EXPECT_EQ(note->GetPlacement()->Bounds().right, 718);
    EXPECT_EQ(note->GetPlacement()->Bounds().bottom, 37);
    EXPECT_EQ(note->GetObjectSize().cx, 716);
    ASSERT_NE(note->GetCanvas(), nullptr);
    EXPECT_EQ(note->GetCanvas()->GetWidth(), 716u);
    EXPECT_EQ(note->GetText(1).rect[2], 704.0f);
    EXPECT_EQ(exit->GetPlacement()->Bounds().left, 74);
    EXPECT_EQ(exit->GetPlacement()->Bounds().bottom, 201);
    EXPECT_EQ(exit->GetPlacement()->Bounds().top, 123);

    for (auto* o : {stacked[0].Get(), connecting.Get()}) {
        o->Arrange(0, 480, 0);
        EXPECT_EQ(o->GetPlacement()->Bounds(), (RECT{0, 0, 0, 0}));
    }
}

TEST_F(UIObjTest, IconFramesRunAtFifteenASecond)
{
    struct Case {
        int type;
        std::vector<std::pair<float, int>> steps; // seconds added, frame then
    };
    const Case cases[] = {
        {IUIObj::uiMyCall, {{0.0f, 0}, {0.33f, 5}, {0.34f, 0}}},
        {IUIObj::uiEndOfCall, {{0.6f, 9}, {1.0f, 9}}},
        {IUIObj::uiSwitchingToHQ, {{0.2f, 3}, {0.8f, 1}}},
    };
    for (const Case& c : cases) {
        ComPtr<CImplFlatUIObj> o = Overlay(c.type);
        ASSERT_GT(o->GetIconFrames(), 0) << c.type;
        for (auto [seconds, frame] : c.steps) {
            EXPECT_TRUE(o->Animate(nullptr, seconds));
            EXPECT_EQ(o->GetIconFrame(), frame) << c.type << " +" << seconds;
        }
    }
    ComPtr<CImplFlatUIObj> o = Overlay(IUIObj::uiMyCall);
    EXPECT_EQ(o->GetIconRect()[0], 8.0f);
    EXPECT_EQ(o->GetIconRect()[1], (93.0f - o->GetIconRect()[3] - 32.0f) / 2.0f);
}

TEST_F(UIObjTest, TheRecordingNoteIsRedrawnOncePerSecond)
{
    engine->SetSize(640, 480, false);
    ComPtr<CImplFlatUIObj> note = Overlay(IUIObj::uiRecordingNote);
    ComPtr<CImplFlatUIObj> other = Overlay(IUIObj::uiRecordingNoteOther);
    for (auto* o : {note.Get(), other.Get()}) {
        engine->GetUILayer()->AddChild(o);
        o->SetDirtyEx(false, true);
    }
    note->Animate(nullptr, 0.6f);
    other->Animate(nullptr, 0.6f);
    EXPECT_FALSE(note->IsDirty());
    note->Animate(nullptr, 0.5f);
    other->Animate(nullptr, 0.5f);
    EXPECT_TRUE(note->IsDirty());
    EXPECT_FALSE(other->IsDirty());
}

TEST_F(UIObjTest, InitAttachesTheActionsAndTheRemovalTime)
{
    auto bob = Person(u"bob", u"Bob"), ann = Person(u"ann", u"Ann");
    struct Case {
        int type;
        float time;
        const char16_t* button;
        size_t timeouts;
    };
    engine->Pause(false);
    const Case cases[] = {
        {IUIObj::uiMyCall, -1.0f, u"cancel", 0},
        {IUIObj::uiSomeCall, 2.0f, u"close", 1},
        {IUIObj::uiSkypeCall, 0.0f, u"close", 0},
        {IUIObj::uiBusy, 2.0f, nullptr, 1},
    };
    for (const Case& c : cases) {
        const UIRecord record{bob, ann, c.type, c.time};
        ComPtr<CImplFlatUIObj> o(new CImplFlatUIObj(record));
        engine->GetUILayer()->AddChild(o.Get());
        o->Init(record);
        EXPECT_EQ(o->GetTimeoutCount(), c.timeouts) << c.type;
        if (c.button) {
            ComPtr<IRenderObj> button = o->FindChild(c.button);
            ASSERT_TRUE(button) << c.type;
            EXPECT_NE(button->GetUIAction(), nullptr);
            EXPECT_TRUE(button->IsVisible());
        } else {
            EXPECT_EQ(o->GetChildCount(), 0);
        }
        if (c.time > 0.0f) {
            o->Animate(nullptr, c.time - 0.1f);
            EXPECT_EQ(o->GetTimeoutCount(), 1u);
            o->Animate(nullptr, 0.1f);
            EXPECT_EQ(o->GetTimeoutCount(), 0u) << "the removal ran";
        }
    }
}

TEST_F(UIObjTest, ALongCallerNameIsCutAndRefittedWhenItChanges)
{
    auto bob = Person(u"bob", u"Bartholomew Maximilian Fitzgerald-Worthington of Kensington and Chelsea");
    auto ann = Person(u"ann", u"Ann");
    ComPtr<CImplFlatUIObj> o = Overlay(IUIObj::uiMyCall, bob.Get(), ann.Get());
    const std::u16string cut = o->FormatMainText();
    const std::u16string tail = u"... is calling";
    ASSERT_GT(cut.size(), tail.size());
    EXPECT_EQ(cut.substr(cut.size() - tail.size()), tail);
    const std::u16string prefix = cut.substr(0, cut.size() - tail.size());
    EXPECT_FALSE(prefix.empty());
    EXPECT_EQ(bob->m_DisplayName.rfind(prefix, 0), 0u);

    // The cut is the longest that fits the first line.
    Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&scratch);
    auto width = [&](const std::u16string& s) {
        Gdiplus::StringFormat f(Gdiplus::StringFormatFlagsNoWrap);
        Gdiplus::RectF box;
        g.MeasureString(s.c_str(), INT(s.size()), o->GetText(1).font.get(), Gdiplus::PointF(0, 0), &f, &box);
        return box.Width;
    };
    const float room = o->GetText(1).rect[2];
    EXPECT_LE(width(cut), room);
    EXPECT_GT(width(bob->m_DisplayName.substr(0, prefix.size() + 1) + tail), room);

    bob->m_DisplayName = u"Al";
    EXPECT_EQ(o->FormatMainText(), u"Al is calling");
}

TEST_F(UIObjTest, FitNameKeepsTheWholeNameWhenNothingCanBeMeasured)
{
    auto bob = Person(u"bob", u"A name far too long to fit on the first line of a small overlay panel");
    ComPtr<CImplFlatUIObj> o = Overlay(IUIObj::uiSomeCall, bob.Get(), nullptr);
    Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&scratch);
    EXPECT_LT(o->FitName(g), int(bob->m_DisplayName.size()));
    const_cast<UIText&>(o->GetText(1)).rect[2] = 0.0f;
    EXPECT_EQ(o->FitName(g), int(bob->m_DisplayName.size()));
}

TEST_F(UIObjTest, AReleaseOnTheLinkRunsTheOverlaysActionAndTheHandShows)
{
    engine->SetSize(720, 480, false);
    auto overlays = Stack(IUIObj::uiMyCall, 1);
    CImplFlatUIObj* o = overlays[0].Get();
    engine->ArrangeUIObjects(true);
    const RECT placed = o->GetPlacement()->Bounds();
    const RECT hit = o->GetHitRect();
    EXPECT_EQ(hit.left, placed.left + 360);
    EXPECT_EQ(hit.top, placed.top + 4);
    ComPtr<CountingAction> action(new CountingAction);
    o->SetUIAction(action.Get());

    EXPECT_TRUE(o->OnLButtonUp(0, hit.left - 1, hit.top + 1));
    EXPECT_EQ(action->runs, 0);
    EXPECT_FALSE(o->OnLButtonUp(0, hit.left + 1, hit.top + 1)) << "outside the picture, still handled";
    EXPECT_EQ(action->runs, 1);

    engine->SetDirtyEx(false, false);
    o->OnMouseMove(0, hit.left + 1, hit.top + 1);
    EXPECT_TRUE(engine->IsDirty());
}

// Overlays painted offscreen against the kept pictures: a cut caller name, "Busy", the recording note
// with its clock, the full-screen hint.
TEST_F(UIObjTest, OverlaysMatchTheKeptPictures)
{
    engine->SetSize(640, 480, false);
    auto bob = Person(u"bob", u"Bartholomew Maximilian Fitzgerald-Worthington"), ann = Person(u"ann", u"Ann Example");
    struct Case {
        const char* name;
        int type;
    };
    const Case cases[] = {
        {"status_my_call", IUIObj::uiMyCall},
        {"status_busy", IUIObj::uiBusy},
        {"status_recording_note", IUIObj::uiRecordingNote},
        {"status_exit_full_screen", IUIObj::uiExitFullScreen},
    };
    for (const Case& c : cases) {
        engine->GetUILayer()->RemoveAllChildren();
        ComPtr<CImplFlatUIObj> o = Overlay(c.type, bob.Get(), ann.Get());
        engine->GetUILayer()->AddChild(o.Get());
        engine->ArrangeUIObjects(true);
        o->SetDirty(true);
        o->PaintContent();
        ASSERT_NE(o->GetCanvas(), nullptr) << c.name;
        ExpectLikeKeptPicture(o->GetCanvas()->Image(), c.name);
    }
}

TEST_F(UIObjTest, PaintingDrawsTheBackgroundOnceUntilDirty)
{
    auto bob = Person(u"bob", u"Bob"), ann = Person(u"ann", u"Ann");
    ComPtr<CImplFlatUIObj> o = Overlay(IUIObj::uiBusy, bob.Get(), ann.Get());
    o->SetDirty(true);
    o->PaintContent();
    ASSERT_NE(o->GetCanvas(), nullptr);
    const QImage& canvas = o->GetCanvas()->Image();
    EXPECT_EQ(canvas.width(), 235);
    EXPECT_EQ(canvas.height(), 93);
    EXPECT_GT(qAlpha(canvas.pixel(117, 46)), 0) << "the panel was drawn";
    o->SetDirtyEx(false, true);
    o->GetCanvas()->Image().fill(Qt::transparent);
    o->PaintContent();
    EXPECT_EQ(qAlpha(o->GetCanvas()->Image().pixel(117, 46)), 0) << "not dirty: the old drawing stays";
}

} // namespace

namespace {

// The flat overlay puts its canvas on the 2D device's back buffer at its placement, once drawn.
TEST(UIObj2D, TheCanvasLandsOnTheBackBufferAtThePlacement)
{
    SysUtilsInitialize();
    const HWND window = win::CreateWindowId([](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    ComPtr<IDDevice> device;
    ComPtr<IUnknown> made = Create2DDevice();
    ASSERT_EQ(made->QueryInterface(IDDevice::kIID, device.OutVoid()), S_OK);
    constexpr int X = 20, Y = 10;
    ASSERT_TRUE(device->Create(window, 300, 120));
    device->Clear(255, 0, 0, 0);
    CObjPtr<CVCUser> bob(new CVCUser(u"bob"));
    bob->m_DisplayName = u"Bob";
    ComPtr<CImplFlatUIObj> o(new CImplFlatUIObj(UIRecord{bob, bob, IUIObj::uiBusy, -1.0f}));
    o->Place(ObjPlacement::FromRect(X, Y, 235, 93));
    o->SetDirty(true);
    EXPECT_TRUE(o->Render(device.Get()));
    EXPECT_FALSE(o->IsDirty());
    const QImage& back = device->GetBackBuffer()->m_bitmap->Image();
    const QImage& canvas = o->GetCanvas()->Image();
    int compared = 0, off = 0;
    for (int y = 0; y < 93; ++y)
        for (int x = 0; x < 235; ++x) {
            const QRgb want = canvas.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            const QRgb got = back.pixel(X + x, Y + y);
            ++compared;
            if (std::abs(qRed(got) - qRed(want)) > 2 || std::abs(qGreen(got) - qGreen(want)) > 2 ||
                std::abs(qBlue(got) - qBlue(want)) > 2)
                ++off;
        }
    EXPECT_GT(compared, 235 * 93 / 2);
    EXPECT_EQ(off, 0) << "of " << compared;
    EXPECT_EQ(qRed(back.pixel(X - 1, Y - 1)), 0) << "nothing outside the placement";

    o->SetShown(false);
    device->Clear(255, 0, 0, 0);
    o->Render(device.Get());
    EXPECT_EQ(back.pixel(X + 117, Y + 46), qRgba(0, 0, 0, 255)) << "a hidden overlay draws nothing";
    o = nullptr;
    device.Reset();
    win::ui::ForgetFrameSlot(window);
    win::DestroyWindowId(window);
}

// The same overlay through the Direct3D device gives the canvas's pixels at its placement.
TEST(UIObj3D, TheTexturedQuadShowsTheCanvasAtThePlacement)
{
    SysUtilsInitialize();
    ComPtr<I3DDevice> device;
    ComPtr<IUnknown> made = Create3DDevice();
    ASSERT_EQ(made->QueryInterface(I3DDevice::kIID, device.OutVoid()), S_OK);
    ComPtr<IDirect3D9> d3d;
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    device->SetD3D(d3d);
    constexpr int W = 300, H = 120, X = 20, Y = 10;
    ASSERT_TRUE(device->Create(nullptr, W, H));
    IDirect3DDevice9* dev = device->GetD3DDevice();
    ASSERT_NE(dev, nullptr);

    CObjPtr<CVCUser> bob(new CVCUser(u"bob")), ann(new CVCUser(u"ann"));
    bob->m_DisplayName = u"Bob";
    ann->m_DisplayName = u"Ann";
    ComPtr<CImpl3DUIObj> o(new CImpl3DUIObj(UIRecord{bob, ann, IUIObj::uiBusy, -1.0f}));
    o->Place(ObjPlacement::FromRect(X, Y, 235, 93));
    o->SetDirty(true);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    ASSERT_EQ(dev->BeginScene(), S_OK);
    EXPECT_TRUE(o->Render(device.Get()));
    ASSERT_EQ(dev->EndScene(), S_OK);
    EXPECT_FALSE(o->IsDirty());
    ASSERT_NE(o->GetCanvas(), nullptr);
    EXPECT_EQ(o->GetTexture().m_width, 235);

    ComPtr<IDirect3DSurface9> target, copy;
    ASSERT_EQ(dev->GetRenderTarget(0, &target), S_OK);
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    ASSERT_GE(desc.Width, UINT(X + 235));
    ASSERT_GE(desc.Height, UINT(Y + 93));
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
    ASSERT_EQ(dev->GetRenderTargetData(target, copy), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, 0), S_OK);
    const QImage& canvas = o->GetCanvas()->Image();
    int compared = 0, off = 0;
    for (int y = 0; y < 93; ++y)
        for (int x = 0; x < 235; ++x) {
            const QRgb want = canvas.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            const uint8_t* got = static_cast<uint8_t*>(locked.pBits) + (Y + y) * locked.Pitch + (X + x) * 4;
            ++compared;
            if (std::abs(got[0] - qBlue(want)) > 3 || std::abs(got[1] - qGreen(want)) > 3 || std::abs(got[2] - qRed(want)) > 3)
                ++off;
        }
    copy->UnlockRect();
    EXPECT_GT(compared, 235 * 93 / 2);
    EXPECT_LE(off, compared / 100) << "of " << compared;

    o->DeleteDeviceObjects(device.Get());
    EXPECT_FALSE(o->GetTexture().m_texture);
    o = nullptr;
    device.Reset();
}

} // namespace

namespace {

// A real catalogue made by msgfmt: the translated text takes the caller's name for its first "%s" as
// plain text, and a name with conversions of its own stays text.
TEST(UIObjCatalogue, TranslatedTextsNeverActAsFormats)
{
    SysUtilsInitialize();
    char tmpl[] = "/tmp/velmo-overlays-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl, folder = dir + "/Languages/de_DE";
    std::filesystem::create_directories(folder);
    {
        std::ofstream po(folder + "/Velmo.po");
        po << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              "\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n"
              "msgid \"%s is calling\"\nmsgstr \"%d %s %s ruft an %n\"\n\n"
              "msgid \"%s is sharing his/her desktop\"\nmsgstr \"%s teilt den Bildschirm\"\n\n"
              "msgid \"Connection failed\"\nmsgstr \"Verbindung fehlgeschlagen\"\n";
    }
    const auto run = testsupport::RunTool({"msgfmt", "-o", folder + "/Velmo.mo", folder + "/Velmo.po"});
    ASSERT_EQ(run.status, 0) << run.err;

    i18n::Locale& locale = i18n::Locale::Get();
    const std::u16string savedBase = locale.GetBaseFolder();
    const std::string base = dir + "/Languages";
    locale.SetBaseFolder(std::u16string(base.begin(), base.end()));
    locale.SetLanguage(86);
    locale.AddCatalog(u"Velmo");

    CObjPtr<CVCUser> bob(new CVCUser(u"bob"));
    bob->m_DisplayName = u"Bob %s%n";
    // The catalogue keeps out a translation that reads other arguments than the English text.
    EXPECT_EQ(ComPtr<CImplFlatUIObj>(new CImplFlatUIObj(UIRecord{bob, nullptr, IUIObj::uiSomeCall, -1.0f}))->FormatMainText(),
              u"Bob %s%n is calling");
    EXPECT_EQ(
        ComPtr<CImplFlatUIObj>(new CImplFlatUIObj(UIRecord{bob, nullptr, IUIObj::uiStartingSharing, -1.0f}))->FormatMainText(),
        u"Bob %s%n teilt den Bildschirm")
        << "a name with conversions is put in as text";
    EXPECT_EQ(ComPtr<CImplFlatUIObj>(new CImplFlatUIObj(UIRecord{nullptr, nullptr, IUIObj::uiConnectFailed, -1.0f}))
                  ->GetText(1)
                  .text,
              u"Verbindung fehlgeschlagen");

    locale.ClearCatalogs();
    locale.SetBaseFolder(savedBase);
    locale.SetLanguage(2);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

} // namespace ui_objs_tests
