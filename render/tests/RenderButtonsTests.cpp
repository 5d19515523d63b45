// Render buttons: the mouse state machines of the plain and the two-state button, the screen
// rectangle under a scale, drawing only through the parent, and the actions buttons carry.
#include "guiutils/SystemButton.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/RenderButtons.h"
#include "render/RenderMgr.h"
#include "render/tests/TileEngineSupport.h"

#include <gtest/gtest.h>

namespace render_buttons_tests {

namespace {

using namespace render_test;

// Strips of the generated skin: five cells of 32 x 16 and eight cells of 24 x 22.
constexpr UINT kPlainStrip = 10109;
constexpr UINT kTwoStateStrip = 10088;

class CountingAction final : public CImplUIActionBase {
public:
    void Execute() override { ++runs; }
    int runs = 0;
};

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = new TestEngine;
        parent = MakeObj(u"parent");
        engine->AddChild(parent.Get());
        parent->Place(ObjPlacement::FromRect(100, 100, 300, 200));
    }
    void TearDown() override
    {
        parent = nullptr;
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // A button of the strip at (40, 20) in the parent, with a counting action.
    ComPtr<CImpl2DButton> Make(CSystemButton& strip, ComPtr<CountingAction>& action)
    {
        ComPtr<CImpl2DButton> button(new CImpl2DButton(u"b", &strip));
        action = new CountingAction;
        button->SetUIAction(action.Get());
        parent->AddChild(static_cast<IRenderObj*>(button.Get()));
        const SIZE s = button->GetImageSize();
        button->Place(ObjPlacement::FromRect(40, 20, s.cx, s.cy));
        return button;
    }

    ComPtr<TestEngine> engine;
    ComPtr<TestObj> parent;
};

// Runs a sequence: m/d/u (move, down, up) followed by + (inside the button) or - (outside).
bool RunMouse(CImpl2DButton& b, const std::string& ops)
{
    const RECT r = b.GetScreenRect();
    bool answer = true;
    for (size_t i = 0; i + 1 < ops.size(); i += 3) {
        const bool in = ops[i + 1] == '+';
        const int x = in ? r.left + 1 : r.right + 5, y = in ? r.top + 1 : r.bottom + 5;
        switch (ops[i]) {
        case 'm':
            answer = b.OnMouseMove(0, x, y);
            break;
        case 'd':
            answer = b.OnLButtonDown(0, x, y);
            break;
        default:
            answer = b.OnLButtonUp(0, x, y);
        }
    }
    return answer;
}

TEST_F(ButtonTest, StateMachinesOfBothKinds)
{
    CSystemButton plain(nullptr, kPlainStrip, false), twoState(nullptr, kTwoStateStrip, true);
    struct Case {
        const char* name;
        bool twoState;
        int16_t start;
        bool hidden;
        const char* ops;
        int16_t state;
        int runs;
        bool answer;
    } cases[] = {
        {"click", false, 0, false, "m+ d+ u+", 0, 1, false},
        {"press, out, release out", false, 0, false, "m+ d+ m- u-", 0, 0, true},
        {"press, out and back, release in", false, 0, false, "m+ d+ m- m+ u+", 0, 0, false},
        {"back in shows hover", false, 0, false, "m+ d+ m- m+", 1, 0, true},
        {"release without press", false, 0, false, "m+ u+", 0, 0, false},
        {"down outside after hover", false, 0, false, "m+ d-", 0, 0, true},
        {"disabled", false, 3, false, "m+ d+ u+", 3, 0, true},
        {"hidden", false, 0, true, "m+ d+ u+", 0, 0, true},
        {"two-state from off", true, 0, false, "m+ d+ u+", 3, 1, false},
        {"two-state from on", true, 2, false, "m+ d+ u+", 1, 1, false},
        {"two-state pressed off, out", true, 0, false, "m+ d+ m-", 0, 0, true},
        {"two-state pressed on, out", true, 2, false, "m+ d+ m-", 2, 0, true},
        {"two-state out and back", true, 2, false, "m+ d+ m- m+ u+", 3, 0, false},
        {"two-state release outside", true, 0, false, "m+ d+ u-", 0, 0, true},
        {"two-state disabled", true, 6, false, "m+ d+ u+", 6, 0, true},
        {"two-state click twice", true, 0, false, "m+ d+ u+ d+ u+", 1, 2, false},
    };
    for (const Case& c : cases) {
        ComPtr<CountingAction> action;
        ComPtr<CImpl2DButton> b = Make(c.twoState ? twoState : plain, action);
        b->SetState(c.start);
        if (c.hidden)
            b->SetVisible(false);
        const bool answer = RunMouse(*b, c.ops);
        EXPECT_EQ(b->GetState(), c.state) << c.name;
        EXPECT_EQ(action->runs, c.runs) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
        parent->RemoveAllChildren();
    }
}

TEST_F(ButtonTest, MovesInsideSetTheHandAndTheTooltipEachTime)
{
    CSystemButton plain(nullptr, kPlainStrip, false);
    ComPtr<CountingAction> action;
    ComPtr<CImpl2DButton> b = Make(plain, action);
    b->SetId(77);
    const RECT r = b->GetScreenRect();
    EXPECT_EQ(r.right - r.left, 32);
    EXPECT_TRUE(b->OnMouseMove(0, r.left, r.top));
    EXPECT_EQ(engine->GetCursor(), win::ui::LoadSystemCursor(IDC_HAND_ID));
    engine->SetCursor(nullptr);
    int32_t index = -1;
    engine->SetTooltip(u"other", 5);
    EXPECT_TRUE(b->OnMouseMove(0, r.left + 2, r.top)) << "a move is never handled";
    EXPECT_EQ(engine->GetCursor(), win::ui::LoadSystemCursor(IDC_HAND_ID)) << "also without entering anew";
    EXPECT_EQ(engine->GetTooltip(&index), u"") << "an empty tooltip is set too";
    b->SetTooltip(u"Drop");
    b->OnMouseMove(0, r.left + 3, r.top);
    EXPECT_EQ(engine->GetTooltip(&index), u"Drop");
    EXPECT_EQ(index, 77);
    EXPECT_TRUE(b->OnMouseMove(0, r.right, r.top)) << "the right edge is outside";
    EXPECT_EQ(b->GetState(), 0);
}

TEST_F(ButtonTest, ScreenRectangleFollowsScaleAndAncestors)
{
    CSystemButton plain(nullptr, kPlainStrip, false), broken(nullptr, 1, false);
    ComPtr<CountingAction> action;
    ComPtr<CImpl2DButton> b = Make(plain, action);
    EXPECT_EQ(b->GetScreenRect(), (RECT{140, 120, 172, 136}));
    b->SetScale(0.5f);
    EXPECT_EQ(b->GetScreenRect(), (RECT{120, 110, 136, 118}));
    EXPECT_EQ(b->GetPlacement()->pt[0], 40) << "the placement is kept";
    parent->MoveTo(0, 0);
    EXPECT_EQ(b->GetScreenRect(), (RECT{20, 10, 36, 18})) << "a parent's move reaches the button";

    ComPtr<CImpl2DButton> none = Make(broken, action);
    EXPECT_EQ(none->GetImageSize(), (SIZE{0, 0}));
    EXPECT_TRUE(RunMouse(*none, "m+ d+ u+")) << "an empty strip never reacts";
    EXPECT_EQ(action->runs, 0);
}

TEST_F(ButtonTest, DrawsOnlyWhenTheParentAsks)
{
    CSystemButton plain(nullptr, kPlainStrip, false);
    ComPtr<CountingAction> action;
    ComPtr<CImpl2DButton> b = Make(plain, action);
    EXPECT_TRUE(b->Render(nullptr));
    QImage canvas(200, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    Gdiplus::Bitmap target(200, 100, PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&target);
        b->SetState(2);
        b->SetDirty(true);
        EXPECT_TRUE(b->Draw(g));
    }
    EXPECT_FALSE(b->IsDirty());
    const QImage& drawn = target.Image();
    EXPECT_GT(qAlpha(drawn.pixel(40 + 16, 20 + 8)), 0) << "frame 2 at the placement's corner";
    EXPECT_EQ(qAlpha(drawn.pixel(40 + 40, 20 + 8)), 0) << "nothing beyond one frame";
    QImage fromStrip = plain.GetPicture()->GetImage().copy(64, 0, 32, 16).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn.copy(40, 20, 32, 16).convertToFormat(QImage::Format_ARGB32), fromStrip) << "the pressed frame";
}

// An engine that answers the full-screen controls as the full-screen engine does.
using PinEngine = WithFullScreenControls<TileEngine>;

class TestPhoneList final : public CImplRenderObjBase, public IPhoneList {
public:
    void* FindInterface(REFIID iid) override
    {
        if (iid == IPhoneList::kIID)
            return static_cast<IPhoneList*>(this);
        return CImplRenderObjBase::FindInterface(iid);
    }
    void Arrange(bool) override {}
    void Scroll(bool up) override { scrolls += up ? "u" : "d"; }
    std::string scrolls;
};

TEST_F(ButtonTest, PinAndScrollActions)
{
    ComPtr<PinEngine> full(new PinEngine);
    ComPtr<TileEngine> plainEngine(new TileEngine);
    ComPtr<IRenderObj::IUIAction> pin(new CImplStdButtonAction(CImplStdButtonAction::kPin, nullptr, 0));
    ComPtr<TestObj> owner = MakeObj(u"pin");
    pin->Execute(); // no owner: nothing
    pin->SetOwner(owner.Get());
    pin->Execute(); // no engine: nothing
    full->AddChild(owner.Get());
    pin->Execute();
    EXPECT_TRUE(full->IsPinned());
    pin->Execute();
    EXPECT_FALSE(full->IsPinned());
    plainEngine->AddChild(MakeObj(u"other").Get());
    pin->SetOwner(plainEngine->FindChild(u"other").Get());
    pin->Execute(); // an engine without the controls: nothing happens
    full->RemoveAllChildren();
    plainEngine->RemoveAllChildren();

    ComPtr<TestPhoneList> list(new TestPhoneList);
    ComPtr<IRenderObj::IUIAction> up(new CImplUpDownAction(1, list.Get()));
    ComPtr<IRenderObj::IUIAction> down(new CImplUpDownAction(0, list.Get()));
    ComPtr<IRenderObj::IUIAction> none(new CImplUpDownAction(1, nullptr));
    up->Execute();
    down->Execute();
    none->Execute();
    EXPECT_EQ(list->scrolls, "ud");
    IRenderObj::IUIAction* asked = nullptr;
    EXPECT_EQ(up->QueryInterface(IRenderObj::IUIAction::kIID, reinterpret_cast<void**>(&asked)), S_OK);
    asked->Release();
    EXPECT_EQ(up->QueryInterface(IRenderObj::kIID, reinterpret_cast<void**>(&asked)), E_NOINTERFACE);
}

} // namespace

} // namespace render_buttons_tests
