// The desktop views on the 2D device (an offscreen picture) and on Direct3D (EGL surfaceless), with
// ffmpeg's testsrc2 as the shared desktop: frame intake and the size message, the fitted and
// actual-size rectangles, drag scrolling with its limits, the view switch, the sharing messages'
// stacking and the black or background window before the first frame, the messages recorded by the
// render window's parent on the headless loop.
#include "render/DVRenderEngines.h"

#include "avsctrl/CodecsLib/VideoCodec.h"
#include "avsctrl/CodecsLib/VideoFrame.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Messages.h"
#include "platform/win/Format.h"
#include "render/RenderModeSwitch.h"
#include "render/UIObjs.h"
#include "render/tests/C3DEngineSupport.h"
#include "testing/RunTool.h"

#include <gtest/gtest.h>

#include <map>

namespace dv_render_engines_tests {

namespace {

using namespace render_test;

// ffmpeg's testsrc2 at that size as the desktop frame the render manager hands on: RGB32, bottom-up.
CObjPtr<CVideoFrame> Desktop(int width, int height)
{
    static std::map<std::pair<int, int>, std::string> made;
    std::string& bgra = made[{width, height}];
    if (bgra.empty()) {
        const testsupport::ToolRun run = testsupport::RunTool(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=1", "-frames:v", "1",
             "-vf", "vflip", "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
        EXPECT_EQ(run.status, 0) << run.err;
        bgra = run.out;
    }
    CObjPtr<CVideoFrame> frame(new CVideoFrame);
    frame->m_nType = enVC_RGB32;
    frame->m_nWidth = width;
    frame->m_nHeight = height;
    frame->m_dwSize = 0;
    frame->Append(reinterpret_cast<const BYTE*>(bgra.data()), static_cast<DWORD>(bgra.size()));
    return frame;
}

std::string Rect(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// A desktop-view engine of a render window whose parent records what it is posted.
template <class Engine>
class DesktopViewTest : public C3DEngineFixture<Engine> {
protected:
    void SetUp() override
    {
        C3DEngineFixture<Engine>::SetUp();
        parent = win::CreateWindowId([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
            posted.push_back(Posted{message, wParam, lParam});
            return LRESULT(0);
        });
        win::ui::SetRenderParent(this->window, parent);
    }
    void TearDown() override
    {
        C3DEngineFixture<Engine>::TearDown();
        win::DestroyWindowId(parent);
    }
    // A new engine running in a W x H window.
    void StartAt(int W, int H, COLORREF background = RGB(30, 60, 90))
    {
        if (this->engine)
            this->engine->Shutdown();
        this->engine = new Engine;
        win::ui::SetRenderClientSize(this->window, SIZE{W, H});
        ASSERT_TRUE(this->engine->Init(this->window, nullptr, false));
        this->engine->SetBackgroundColor(background);
        this->engine->SetSize(W, H, false);
        this->engine->Pause(false);
        ASSERT_NE(this->engine->GetDevice(), nullptr);
        Dispatch();
    }
    std::vector<Posted> Dispatch()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return std::exchange(posted, {});
    }
    // The frame presented after one tick.
    QImage Shown()
    {
        this->Tick();
        return this->Frame().convertToFormat(QImage::Format_RGB32);
    }

    HWND parent = nullptr;
    std::vector<Posted> posted;
};

using FlatDesktopView = DesktopViewTest<CImplFlatDVRenderEngine>;
using Direct3DDesktopView = DesktopViewTest<CImplC3DDVRenderEngine>;

const Posted kFrameSize1280x800{WM_RENDER_DV_FRAME_SIZE, 1280, 800};

// ---- the 2D view ---------------------------------------------------------------------------------

TEST_F(FlatDesktopView, FramesAreTakenAndOnlyANewSizeIsPosted)
{
    StartAt(640, 480);
    EXPECT_EQ(engine->GetEngineType(), kEngine2DDesktopView);
    engine->DskViewFrame(nullptr);
    engine->DskViewFrame(Desktop(1280, 800).Get());
    engine->DskViewFrame(Desktop(1280, 800).Get());
    EXPECT_EQ(Dispatch(), std::vector<Posted>{kFrameSize1280x800});

    // A frame whose bytes do not match its size is dropped at intake: nothing posted, the last
    // frame kept.
    CObjPtr<CVideoFrame> torn = Desktop(400, 300);
    torn->m_dwSize -= 4;
    engine->DskViewFrame(torn.Get());
    EXPECT_TRUE(Dispatch().empty());
    EXPECT_EQ(engine->View().m_user->GetVideoFrame()->m_nWidth, 1280);
    EXPECT_EQ(engine->View().m_lastWidth, 1280);

    // Without a parent window nothing is posted and the log says so.
    win::ui::SetRenderParent(window, nullptr);
    engine->DskViewFrame(Desktop(400, 300).Get());
    EXPECT_TRUE(Dispatch().empty());
    EXPECT_EQ(engine->View().m_lastWidth, 400);
    const std::u16string posted = u"CImplFlatDVRenderEngine::NotifyParentWindow bOk : 1, hDlg : " +
                                  win::FormatW(u"%I32u", uint32_t(reinterpret_cast<uintptr_t>(parent))) +
                                  u", msg : 4195, wParam : 1280, lParam : 800";
    EXPECT_EQ(LoggedBy(u"CImplFlatDVRenderEngine"),
              (std::vector<std::u16string>{
                  posted,
                  u"CImplFlatDVRenderEngine::NotifyParentWindow bOk : 0, hDlg : 0, msg : 4195, wParam : 400, lParam : 300"}));
}

TEST_F(FlatDesktopView, TheWindowShowsItsBackgroundBeforeTheFirstFrame)
{
    StartAt(640, 480);
    int presented = 0;
    win::ui::SetFramePresentedHandler(window, [&] { ++presented; });
    engine->SetDirty(true);
    const QImage shown = Shown();
    EXPECT_EQ(presented, 1);
    win::ui::SetFramePresentedHandler(window, nullptr);
    ASSERT_EQ(shown.size(), QSize(640, 480));
    for (QPoint p : {QPoint(0, 0), QPoint(320, 240), QPoint(639, 479)})
        EXPECT_EQ(shown.pixel(p), qRgb(30, 60, 90));
}

TEST_F(FlatDesktopView, FramesAreFittedOrShownAtActualSize)
{
    const struct {
        int W, H, Fw, Fh;
        bool fit;
        const char* rect;
    } cases[] = {
        {640, 480, 1280, 800, true, "(0, 40, 639, 439)"},
        {640, 800, 1280, 800, true, "(0, 200, 639, 599)"},
        {640, 480, 400, 300, false, "(120, 90, 520, 390)"},
        {640, 480, 300, 400, true, "(140, 0, 500, 479)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Fw) + "x" + std::to_string(c.Fh) + " in " + std::to_string(c.W) + "x" +
                     std::to_string(c.H));
        StartAt(c.W, c.H);
        engine->DskViewModeChange(c.fit, 0, 0);
        engine->DskViewFrame(Desktop(c.Fw, c.Fh).Get());
        const QImage shown = Shown();
        const RECT r = engine->View().m_frameRect;
        EXPECT_EQ(Rect(r), c.rect);
        // The background around the picture, the picture inside it.
        if (r.top > 0) {
            EXPECT_EQ(shown.pixel(c.W / 2, r.top - 1), qRgb(30, 60, 90));
        }
        if (r.left > 0) {
            EXPECT_EQ(shown.pixel(r.left - 1, c.H / 2), qRgb(30, 60, 90));
        }
        int picture = 0;
        for (int x = r.left + 2; x < r.right - 2; ++x)
            picture += shown.pixel(x, (r.top + r.bottom) / 2) != qRgb(30, 60, 90) ? 1 : 0;
        EXPECT_GT(picture, (r.right - r.left) * 9 / 10);
    }
}

TEST_F(FlatDesktopView, DraggingScrollsWithinTheFrameAndTellsTheParent)
{
    StartAt(800, 600);
    engine->DskViewFrame(Desktop(1920, 1080).Get());
    engine->DskViewModeChange(false, 0, 0);
    Dispatch();
    Shown();
    EXPECT_EQ(Rect(engine->View().m_frameRect), "(0, 0, 800, 600)");
    EXPECT_EQ(Rect(engine->GetSourceRect()), "(0, 0, 800, 600)");

    engine->OnLButtonDown(0, 400, 300);
    ASSERT_TRUE(engine->IsDragging());
    engine->OnMouseMove(MK_LBUTTON, 300, 300);
    EXPECT_EQ(engine->View().m_scrollX, 100);
    EXPECT_EQ(Dispatch(), (std::vector<Posted>{{WM_RENDER_DV_VIEW_MODE, 0, 100}}));
    EXPECT_EQ(win::ui::SystemCursorId(engine->GetCursor()), IDC_SIZEALL_ID);
    Shown();
    EXPECT_EQ(Rect(engine->GetSourceRect()), "(100, 0, 900, 600)");

    const struct {
        int x, y;
        int scrollX, scrollY;
    } moves[] = {
        {-5000, -5000, 1120, 480}, // stops at 1920 - 800 and 1080 - 600
        {-6000, -6000, 1120, 480}, // nothing changes: nothing posted
        {9000, 9000, 0, 0},        // stops at 0
    };
    for (const auto& m : moves) {
        const int before = engine->View().m_scrollX;
        engine->OnMouseMove(MK_LBUTTON, m.x, m.y);
        EXPECT_EQ(engine->View().m_scrollX, m.scrollX);
        EXPECT_EQ(engine->View().m_scrollY, m.scrollY);
        const std::vector<Posted> got = Dispatch();
        if (before == m.scrollX)
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got, (std::vector<Posted>{{WM_RENDER_DV_VIEW_MODE, 0, LPARAM((m.scrollY << 16) | m.scrollX)}}));
    }
    // A double click during the drag ends it and fits the frame again.
    EXPECT_FALSE(engine->OnLButtonDblClk(0, 10, 10));
    EXPECT_FALSE(engine->IsDragging());
    EXPECT_TRUE(engine->View().m_fit);
    EXPECT_EQ(Dispatch(), (std::vector<Posted>{{WM_RENDER_DV_VIEW_MODE, 1, 0}}));

    // In fit mode a press starts no drag and moves post nothing.
    engine->OnLButtonDown(0, 400, 300);
    EXPECT_FALSE(engine->IsDragging());
    engine->OnMouseMove(MK_LBUTTON, 100, 100);
    EXPECT_TRUE(Dispatch().empty());
}

TEST_F(FlatDesktopView, AFrameSmallerThanTheWindowCannotBeDragged)
{
    StartAt(800, 600);
    engine->DskViewFrame(Desktop(640, 480).Get());
    EXPECT_FALSE(engine->OnLButtonDblClk(0, 10, 10));
    EXPECT_EQ(Dispatch(), (std::vector<Posted>{{WM_RENDER_DV_FRAME_SIZE, 640, 480}, {WM_RENDER_DV_VIEW_MODE, 0, 0}}));
    Shown();
    EXPECT_EQ(Rect(engine->View().m_frameRect), "(80, 60, 720, 540)");
    EXPECT_EQ(Rect(engine->GetSourceRect()), "(0, 0, 640, 480)");
    engine->OnLButtonDown(0, 400, 300);
    engine->OnMouseMove(MK_LBUTTON, 100, 100);
    engine->OnMouseMove(MK_LBUTTON, 700, 500);
    EXPECT_EQ(engine->View().m_scrollX, 0);
    EXPECT_EQ(engine->View().m_scrollY, 0);
    EXPECT_TRUE(Dispatch().empty());
    engine->OnLButtonUp(0, 700, 500);
    EXPECT_FALSE(engine->IsDragging());
}

// The sharing messages only, stacked in the middle from a third of the height; nothing moves in a
// window below 500 x 80.
TEST_F(FlatDesktopView, SharingMessagesAreTheOnlyUIAndStackInTheMiddle)
{
    StartAt(640, 480);
    for (int type = 0; type < 30; ++type) {
        ComPtr<IUIObj> ui = engine->CreateUIObj(UIRecord{nullptr, nullptr, type, 0});
        EXPECT_EQ(ui != nullptr, type >= 20 && type <= 24) << type;
        if (ui) {
            EXPECT_NE(dynamic_cast<CImplFlatUIObj*>(ui.Get()), nullptr);
        }
    }
    std::vector<ComPtr<IUIObj>> shown;
    for (int type : {IUIObj::uiStartingSharing, IUIObj::uiJoingSharing}) {
        shown.push_back(engine->CreateUIObj(UIRecord{nullptr, nullptr, type, 0}));
        engine->GetUILayer()->AddChild(shown.back().Get());
    }
    for (int W : {499, 640}) {
        SCOPED_TRACE(W);
        for (auto& ui : shown)
            ui->Place(ObjPlacement::FromRect(1, 2, 3, 4));
        StackSharingMessages(engine->GetUILayer(), W, 480);
        if (W < 500) {
            EXPECT_EQ(Rect(shown[0]->GetPlacement()->Bounds()), "(1, 2, 4, 6)");
            continue;
        }
        const SIZE a = shown[0]->GetObjectSize(), b = shown[1]->GetObjectSize();
        EXPECT_EQ(Rect(shown[0]->GetPlacement()->Bounds()),
                  Rect(RECT{(W - a.cx) / 2, 160 - a.cy / 2, (W - a.cx) / 2 + a.cx, 160 - a.cy / 2 + a.cy}));
        const int y = 160 + a.cy + 5;
        EXPECT_EQ(Rect(shown[1]->GetPlacement()->Bounds()),
                  Rect(RECT{(W - b.cx) / 2, y - b.cy / 2, (W - b.cx) / 2 + b.cx, y - b.cy / 2 + b.cy}));
    }
    StackSharingMessages(engine->GetUILayer(), 640, 79);
}

// ---- the Direct3D view ---------------------------------------------------------------------------

TEST_F(Direct3DDesktopView, FramesAreFittedAndTheFirstSizeIsPosted)
{
    StartAt(640, 480);
    EXPECT_EQ(engine->GetEngineType(), kEngine3DDesktopView);
    EXPECT_FALSE(engine->CreateStatusRender(u"s", nullptr, 0, 0));
    // Black before the first frame.
    engine->SetDirty(true);
    QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(640, 480));
    for (QPoint p : {QPoint(0, 0), QPoint(320, 240), QPoint(639, 479)})
        EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 0));

    engine->DskViewFrame(Desktop(1280, 800).Get());
    engine->DskViewFrame(Desktop(1280, 800).Get());
    EXPECT_EQ(Dispatch(), std::vector<Posted>{kFrameSize1280x800});
    shown = Shown();
    EXPECT_EQ(Rect(engine->View().m_frameRect), "(0, 40, 639, 439)");
    const auto lines = LoggedBy(u"DesktopView");
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"DV: New frame 1280x800"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"DV: Render frame 1280x800->(0,40)-(639x399)"), lines.end());
    EXPECT_EQ(shown.pixel(320, 20), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(320, 460), qRgb(0, 0, 0));
    EXPECT_NE(shown.pixel(320, 240), qRgb(0, 0, 0)) << "the desktop is shown";
    EXPECT_TRUE(engine->FindChild(u"frame_render"));
}

TEST_F(Direct3DDesktopView, ADoubleClickSwitchesTheViewAndTellsTheParent)
{
    StartAt(640, 480);
    engine->DskViewFrame(Desktop(400, 300).Get());
    Shown();
    Dispatch();
    EXPECT_TRUE(engine->OnLButtonDblClk(0, 10, 10));
    EXPECT_FALSE(engine->View().m_fit);
    EXPECT_EQ(Dispatch(), (std::vector<Posted>{{WM_RENDER_DV_VIEW_MODE, 0, 0}}));
    Shown();
    EXPECT_EQ(Rect(engine->View().m_frameRect), "(120, 90, 520, 390)");
    engine->DskViewModeChange(false, 30, 20);
    EXPECT_TRUE(engine->OnLButtonDblClk(0, 10, 10));
    EXPECT_EQ(Dispatch(), (std::vector<Posted>{{WM_RENDER_DV_VIEW_MODE, 1, LPARAM((20 << 16) | 30)}}))
        << "back to fit keeps the scroll position";
    EXPECT_FALSE(engine->OnRButtonUp(0, 10, 10));
    for (int type : {2, 20, 24, 25}) {
        ComPtr<IUIObj> ui = engine->CreateUIObj(UIRecord{nullptr, nullptr, type, 0});
        EXPECT_EQ(dynamic_cast<CImpl3DUIObj*>(ui.Get()) != nullptr, type >= 20 && type <= 24) << type;
    }
}

TEST(DesktopViewCreators, TheCreatorsMakeTheDesktopViews)
{
    SysUtilsInitialize();
    ComPtr<IUnknown> d3 = CreateDesktopView3DEngine();
    ComPtr<IUnknown> flat = CreateDesktopView2DEngine();
    EXPECT_NE(dynamic_cast<CImplC3DDVRenderEngine*>(QueryRenderInterface<IRenderEngine>(d3.Get()).Get()), nullptr);
    EXPECT_NE(dynamic_cast<CImplFlatDVRenderEngine*>(QueryRenderInterface<IRenderEngine>(flat.Get()).Get()), nullptr);
    d3 = nullptr;
    flat = nullptr;
    ReleaseTestThreadContext();
}

} // namespace

} // namespace dv_render_engines_tests
