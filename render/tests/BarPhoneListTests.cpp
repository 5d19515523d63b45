// The side bar's phone list and its rows: where the list stands and when it shows, paging with the
// arrows, the rows each bar phone tile paints (icon, name, "drop"), the strip painted on the 2D device
// and on Direct3D (llvmpipe) against kept pictures, and clicks through the engine's mouse dispatch
// reaching the call window as a drop request.
#include "render/BarPhoneList.h"

#include "guiutils/ShRsrc.h"
#include "platform/ui/FrameSlot.h"
#include "platform/ui/HeadlessLoop.h"
#include "render/BarPhoneObject.h"
#include "render/RenderMgr.h"
#include "render/tests/C3DEngineSupport.h"
#include "render/tests/TileEngineSupport.h"
#include "render/tests/VCEngineSupport.h"
#include "runtime/tests/LogTestSupport.h"
#include "services/GuiTaskQueue.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace bar_phone_list_tests {

namespace {

using namespace render_test;

// The colour inside cell `frame` of a skin strip of `frames` cells (the stand-in cells are one colour
// away from their corners and digits).
QRgb CellColour(UINT png, int frames, int frame)
{
    BitmapCore picture;
    EXPECT_TRUE(picture.LoadPngResource(nullptr, png)) << png;
    const QImage image = picture.GetImage().convertToFormat(QImage::Format_ARGB32);
    const int w = image.width() / frames;
    return image.pixel(frame * w + w - 4, image.height() - 4);
}

bool Near(QRgb a, QRgb b, int tolerance = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Text is white: a pixel that is mostly covered and light.
bool IsText(QRgb p) { return qAlpha(p) >= 128 && std::min({qRed(p), qGreen(p), qBlue(p)}) >= 150; }

CObjPtr<CVCUser> Telephone(const char16_t* id, DWORD rid, int32_t kind, const char16_t* name = u"Alice Smith")
{
    CObjPtr<CVCUser> user = Participant(id, rid, false, true);
    user->m_DisplayName = name;
    user->m_nHasNumberType = kind >= 0 ? 1 : 0;
    user->m_nPhoneKind = kind;
    return user;
}

// A video-call engine whose phone group is the 2D bar phone list's, with the list as its child after
// the video group. The telephone status is a switch of the test.
template <class Base, class List>
class BarEngineOf : public Base {
public:
    bool CreateLayers() override
    {
        this->RemoveAllChildren();
        this->m_videoGroup = new CImplGeneralVideoGroup;
        this->AddChild(this->m_videoGroup.Get());
        list = new List;
        list->InitControls();
        this->AddChild(static_cast<IRenderObj*>(list.Get()));
        this->m_phoneGroup = static_cast<IVCRenEng::IUsersGroup*>(list->GetPhoneGroup().Get());
        return CImplVCRenEngBase::CreateLayers();
    }
    bool HasPhoneCallMessage() override { return phoneStatus; }
    void ArrangeUIObjects(bool) override { ++uiArranges; }
    ComPtr<IVCRenderObj> CreatePhoneObject(CVCUser* user) override
    {
        return ComPtr<IVCRenderObj>(new CImplBarPhoneObject(u"", user));
    }
    // A row for the participant at the end of the phone group.
    ComPtr<IVCRenderObj> AddRow(CVCUser* user)
    {
        ComPtr<IVCRenderObj> tile = CreatePhoneObject(user);
        list->GetPhoneGroup()->AddUserObject(list->GetPhoneGroup()->GetChildCount(), tile.Get());
        return tile;
    }

    ComPtr<List> list;
    bool phoneStatus = false;
    int uiArranges = 0;
};
using BarEngine = BarEngineOf<TileEngine, CImplBarPhoneList>;

ComPtr<IButton> ButtonOf(IRenderObj* parent, const char16_t* name)
{
    return QueryRenderInterface<IButton>(parent->FindChild(name).Get());
}

class BarPhoneListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysUtilsInitialize();
        engine = new BarEngine;
        engine->CreateLayers();
        engine->SetSize(320, 240, false);
        list = engine->list;
    }
    void TearDown() override
    {
        list = nullptr;
        engine = nullptr;
        ReleaseTestThreadContext();
    }
    // n telephone participants with a known number type, rids 11, 12, ...
    std::vector<ComPtr<IVCRenderObj>> AddRows(int n)
    {
        std::vector<ComPtr<IVCRenderObj>> rows;
        for (int i = 0; i < n; ++i) {
            const std::u16string id = u"t" + std::u16string(1, char16_t(u'0' + i));
            users.push_back(Telephone(id.c_str(), 11 + i, i % 4, (u"Caller " + id).c_str()));
            rows.push_back(engine->AddRow(users.back().Get()));
        }
        return rows;
    }
    // The arrows' visibility and states, as "up:<state|->,down:<state|->" ("-" hidden).
    std::string Arrows()
    {
        auto one = [&](const char16_t* name) {
            ComPtr<IButton> b = ButtonOf(static_cast<IRenderObj*>(list.Get()), name);
            return b->IsVisible() ? std::to_string(b->GetState()) : std::string("-");
        };
        return "up:" + one(u"list_up") + ",down:" + one(u"list_down");
    }

    ComPtr<BarEngine> engine;
    ComPtr<CImplBarPhoneList> list;
    std::vector<CObjPtr<CVCUser>> users;
};

TEST_F(BarPhoneListTest, TheListIsMadeOfItsArrowsAndThePhoneGroup)
{
    IRenderObj* obj = static_cast<IRenderObj*>(list.Get());
    EXPECT_EQ(obj->GetName(), u"Phone List");
    EXPECT_TRUE(QueryRenderInterface<IPhoneList>(obj));
    EXPECT_FALSE(QueryRenderInterface<IPhoneObj>(obj));
    ASSERT_EQ(obj->GetChildCount(), 3);
    EXPECT_EQ(obj->GetChild(0)->GetName(), u"list_up");
    EXPECT_EQ(obj->GetChild(1)->GetName(), u"list_down");
    EXPECT_EQ(obj->GetChild(2).Get(), static_cast<IRenderObj*>(list->GetPhoneGroup().Get()));
    EXPECT_FALSE(list->GetPhoneGroup()->GetFirstFlag());
    EXPECT_EQ(engine->GetPhoneGroup(), static_cast<IVCRenEng::IUsersGroup*>(list->GetPhoneGroup().Get()));
    ComPtr<IButton> up = ButtonOf(obj, u"list_up"), down = ButtonOf(obj, u"list_down");
    EXPECT_EQ(up->GetPlacement()->pt[0], 143);
    EXPECT_EQ(up->GetPlacement()->pt[1], 6);
    EXPECT_EQ(down->GetPlacement()->pt[0], 143);
    EXPECT_EQ(down->GetPlacement()->pt[1], 25);
    EXPECT_EQ(up->GetImageSize().cx, 15);
    EXPECT_FALSE(list->Render(nullptr)) << "the list never draws in the walk";
}

TEST_F(BarPhoneListTest, ArrangePlacesShowsAndPagesTheList)
{
    IRenderObj* obj = static_cast<IRenderObj*>(list.Get());
    list->Arrange(true);
    EXPECT_FALSE(obj->IsVisible()) << "no rows, no telephone status: no strip";
    EXPECT_FALSE(obj->IsShown());

    std::vector<ComPtr<IVCRenderObj>> rows = AddRows(1);
    list->Arrange(true);
    EXPECT_TRUE(obj->IsVisible());
    EXPECT_TRUE(obj->IsShown());
    EXPECT_TRUE(obj->IsDirty());
    EXPECT_EQ(*obj->GetPlacement(), ObjPlacement::FromRect(0, 198, 319, 41)) << "one pixel short of both edges";
    EXPECT_EQ(*list->GetPhoneGroup()->GetPlacement(), ObjPlacement::FromRect(0, 0, 319, 41));
    EXPECT_EQ(Arrows(), "up:-,down:-");
    AddRows(1);
    list->Arrange(true);
    EXPECT_EQ(Arrows(), "up:-,down:-") << "two rows fit";

    // Three rows: the arrows show; up is disabled at the top. Down shows rows 1 and 2.
    AddRows(1);
    list->Arrange(true);
    EXPECT_EQ(Arrows(), "up:3,down:0");
    list->Scroll(false);
    EXPECT_EQ(list->GetFirstVisible(), 1);
    EXPECT_EQ(Arrows(), "up:0,down:3");
    list->Scroll(false);
    EXPECT_EQ(list->GetFirstVisible(), 1) << "a late click past the end stays at the last page";
    list->Scroll(true);
    list->Scroll(true);
    EXPECT_EQ(list->GetFirstVisible(), 0) << "nor before the first row";
    EXPECT_EQ(Arrows(), "up:3,down:0");

    // Five rows at index 3; one leaves: the next Arrange pulls the index back to 2.
    AddRows(2);
    list->Arrange(true);
    for (int i = 0; i < 3; ++i)
        list->Scroll(false);
    EXPECT_EQ(list->GetFirstVisible(), 3);
    list->GetPhoneGroup()->RemoveChildAt(4);
    list->Arrange(true);
    EXPECT_EQ(list->GetFirstVisible(), 2);
    EXPECT_EQ(Arrows(), "up:0,down:3");

    // A call to a telephone number: the arrows hide, the index is kept, the status follows the strip.
    engine->phoneStatus = true;
    engine->uiArranges = 0;
    list->Arrange(false);
    EXPECT_EQ(Arrows(), "up:-,down:-");
    EXPECT_EQ(list->GetFirstVisible(), 2);
    EXPECT_EQ(engine->uiArranges, 1);
    list->GetPhoneGroup()->RemoveAllChildren();
    list->Arrange(false);
    EXPECT_TRUE(obj->IsVisible()) << "the status alone keeps the strip";
    engine->phoneStatus = false;
    list->Arrange(false);
    EXPECT_FALSE(obj->IsVisible());
    EXPECT_EQ(engine->uiArranges, 2);

    // A hidden tile is not counted; showing and hiding the list leaves the tiles' own flags alone.
    rows = AddRows(3);
    rows[1]->SetVisible(false);
    list->Arrange(true);
    EXPECT_EQ(Arrows(), "up:-,down:-") << "two counted rows";
    EXPECT_FALSE(rows[1]->IsVisible());
}

TEST_F(BarPhoneListTest, TheArrowsScrollThroughTheEnginesMouseDispatch)
{
    AddRows(3);
    list->Arrange(true);
    list->PaintStrip(nullptr); // places the rows under the arrows
    // "list_down" at (143, 25) of the list, which stands at y 198.
    const int x = 150, y = 198 + 25 + 8;
    engine->OnMouseMove(0, x, y);
    engine->OnLButtonDown(0, x, y);
    EXPECT_FALSE(engine->OnLButtonUp(0, x, y)) << "handled by the arrow";
    EXPECT_EQ(list->GetFirstVisible(), 1);
    EXPECT_EQ(Arrows(), "up:0,down:3");
    // The disabled arrow ignores the click.
    engine->OnMouseMove(0, x, y);
    engine->OnLButtonDown(0, x, y);
    engine->OnLButtonUp(0, x, y);
    EXPECT_EQ(list->GetFirstVisible(), 1);
    // "list_up" lies on the first row: the row does not take the click, the arrow does.
    const int upY = 198 + 6 + 8;
    engine->OnMouseMove(0, x, upY);
    engine->OnLButtonDown(0, x, upY);
    EXPECT_FALSE(engine->OnLButtonUp(0, x, upY));
    EXPECT_EQ(list->GetFirstVisible(), 0);
    EXPECT_EQ(Arrows(), "up:3,down:0");
}

// ---- the rows ----------------------------------------------------------------------------------

// The strip's picture, painted once with the engine's current rows.
QImage Painted(CImplBarPhoneListBase* list)
{
    list->SetDirty(true);
    list->PaintStrip(nullptr);
    return list->GetStripImage().GetBitmap();
}

// The first and last text columns in the row band of a picture within [from, to).
std::pair<int, int> TextColumns(const QImage& image, int top, int from, int to)
{
    int first = -1, last = -1;
    for (int x = from; x < to; ++x)
        for (int y = top; y < top + 17; ++y)
            if (IsText(image.pixel(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST_F(BarPhoneListTest, RowsPaintIconNameAndDropButton)
{
    const char16_t* longName = u"Bartholomew Alexander Montgomery-Smithson of Upper Wallop";
    CObjPtr<CVCUser> hidden = Telephone(u"h", 21, 1, longName), typed = Telephone(u"k", 22, 2, longName),
                     untyped = Telephone(u"u", 23, -1, u"Desk"), remote = Participant(u"r", 24);
    hidden->m_bHideNumberType = 1;
    remote->m_DisplayName = u"Remote";
    const int drop = CImplBarPhoneObject::GetDropStrip()->GetWidth();
    ASSERT_EQ(drop, 37) << "a 150-pixel strip of four frames";

    // Hidden number type: no icon, text from x 1, at most 142 wide.
    ComPtr<IVCRenderObj> row = engine->AddRow(hidden.Get());
    list->Arrange(true);
    QImage image = Painted(list.Get());
    EXPECT_EQ(row->GetTooltip(), longName);
    auto [first, last] = TextColumns(image, 6, 0, 250);
    EXPECT_GE(first, 1);
    EXPECT_LT(first, 6);
    EXPECT_GT(last, 120);
    EXPECT_LT(last, 143);
    // Its "drop" button: 16 pixels from the row's right edge (319), drawn on the row whatever its
    // stored height.
    ComPtr<IButton> dropButton = ButtonOf(row.Get(), u"drop");
    ASSERT_TRUE(dropButton);
    EXPECT_EQ(dropButton->GetPlacement()->pt[0], 319 - drop - 16);
    EXPECT_EQ(dropButton->GetPlacement()->pt[1], 0);
    EXPECT_TRUE(Near(image.pixel(319 - 16 - 5, 6 + 12), CellColour(9232, 4, 0))) << "drop's normal frame";
    EXPECT_EQ(qAlpha(image.pixel(319 - 16 + 2, 6 + 12)), 0) << "nothing after the button";
    EXPECT_EQ(dropButton->GetScreenRect(), (RECT{319 - drop - 16, 198 + 6, 319 - 16, 198 + 6 + 16}))
        << "it reacts where it is drawn";
    hidden->m_DisplayName = u" ";
    image = Painted(list.Get());
    EXPECT_TRUE(Near(image.pixel(8, 14), qRgb(12, 12, 12), 2)) << "no icon with the type hidden";

    // A known number type: its cell at (0, t + 1) scaled to 16 x 16, text from x 19, 158 wide.
    list->GetPhoneGroup()->RemoveAllChildren();
    row = engine->AddRow(typed.Get());
    list->Arrange(true);
    image = Painted(list.Get());
    EXPECT_TRUE(Near(image.pixel(8, 6 + 1 + 8), CellColour(10038, 4, 2))) << "the work cell";
    std::tie(first, last) = TextColumns(image, 6, 0, 250);
    EXPECT_GE(first, 19);
    EXPECT_LT(first, 24);
    EXPECT_GT(last, 158);
    EXPECT_LT(last, 19 + 158);

    // No known number type: the desk telephone and no "drop".
    list->GetPhoneGroup()->RemoveAllChildren();
    row = engine->AddRow(untyped.Get());
    list->Arrange(true);
    image = Painted(list.Get());
    EXPECT_FALSE(row->FindChild(u"drop"));
    const QImage& desk = Skin(10052)->GetBitmap();
    EXPECT_TRUE(Near(image.pixel(8, 6 + 1 + 8), desk.pixel(desk.width() / 2, desk.height() / 2)));

    // A participant that is not a telephone one gets no "drop" either.
    ComPtr<IVCRenderObj> other = engine->CreatePhoneObject(remote.Get());
    EXPECT_FALSE(other->FindChild(u"drop"));

    // Render never draws: only the list's calls of DrawInto do.
    WindowDevice2D flat;
    ComPtr<IDDevice>& device = flat.device;
    ASSERT_TRUE(device->Create(flat.window, 64, 32));
    device->Clear(255, 1, 2, 3);
    row->SetDirty(true);
    typed->SetChangedFlag(1);
    EXPECT_FALSE(row->Render(device.Get()));
    EXPECT_EQ(typed->m_bChanged.load(), 1u) << "Render takes no flag";
    EXPECT_EQ(device->GetBackBuffer()->m_bitmap->Image().pixel(8, 8), qRgb(1, 2, 3));
}

TEST_F(BarPhoneListTest, TheStripPaintsBackgroundRowsSeparatorAndArrows)
{
    std::vector<ComPtr<IVCRenderObj>> rows = AddRows(1);
    list->Arrange(true);
    QImage image = Painted(list.Get());
    ASSERT_EQ(image.size(), QSize(319, 41));
    BitmapCore picture;
    ASSERT_TRUE(picture.LoadPngResource(nullptr, 9339));
    const QImage band = picture.GetImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(image.pixel(100, y), band.pixel(0, y) | 0xFF000000u) << "the top band, row " << y;
    EXPECT_EQ(image.pixel(157, 35), 0xFF0C0C0Cu) << "the fill";
    EXPECT_EQ(qAlpha(image.pixel(158, 35)), 0) << "the fill ends at 158";
    EXPECT_EQ(qAlpha(image.pixel(200, 2)), 0) << "the band ends at 158";
    EXPECT_TRUE(Near(image.pixel(100, 23), qRgb(0x3C, 0x3C, 0x3C), 20)) << "one row still has its separator";
    EXPECT_GT(qAlpha(image.pixel(300, 23)), 0) << "the separator reaches the right edge";
    EXPECT_EQ(image.pixel(100, 33), 0xFF0C0C0Cu) << "the empty second row";
    EXPECT_FALSE(list->IsDirty()) << "clean after the paint";
    EXPECT_FALSE(rows[0]->IsDirty());
    EXPECT_EQ(list->GetStripImage().GetCore().GetWidth(), 319) << "the copy is refreshed";
    // A change of the participant marks the list through its tile at the next tick; the row takes it.
    users[0]->SetChangedFlag(1);
    engine->Tick(1);
    EXPECT_TRUE(list->IsDirty());
    list->PaintStrip(nullptr);
    EXPECT_EQ(users[0]->m_bChanged.load(), 0u);
    EXPECT_FALSE(list->IsDirty());

    // Three rows: the arrows' frames, disabled (3) above and normal (0) below; after a page, the other
    // way round. The second row is the next visible tile.
    rows = AddRows(2);
    list->Arrange(true);
    image = Painted(list.Get());
    EXPECT_TRUE(Near(image.pixel(150, 6 + 12), CellColour(9231, 5, 3)));
    EXPECT_TRUE(Near(image.pixel(150, 25 + 12), CellColour(9230, 5, 0)));
    EXPECT_EQ(rows[0]->GetPlacement()->pt[1], 24) << "the second row";
    list->Scroll(false);
    image = Painted(list.Get());
    EXPECT_TRUE(Near(image.pixel(150, 6 + 12), CellColour(9231, 5, 0)));
    EXPECT_TRUE(Near(image.pixel(150, 25 + 12), CellColour(9230, 5, 3)));
    EXPECT_EQ(rows[0]->GetPlacement()->pt[1], 6);
    EXPECT_EQ(rows[1]->GetPlacement()->pt[1], 24);
    rows[0]->SetVisible(false);
    image = Painted(list.Get());
    EXPECT_EQ(rows[1]->GetPlacement()->pt[1], 6) << "a hidden tile takes no row";

    // The telephone status: background only, and the strip stays dirty.
    engine->phoneStatus = true;
    list->Arrange(true);
    image = Painted(list.Get());
    EXPECT_EQ(image.pixel(100, 14), 0xFF0C0C0Cu);
    EXPECT_EQ(image.pixel(150, 6 + 12), 0xFF0C0C0Cu) << "no arrows";
    EXPECT_TRUE(list->IsDirty());
}

// The 2D device draws what the list painted; read back from the window's last frame.
class BarPhoneList2DTest : public BarPhoneListTest, protected WindowDevice2D {
protected:
    // One frame of the engine's size with the list drawn over a dark grey ground.
    QImage Frame()
    {
        device->Clear(255, 40, 40, 40);
        list->RenderObj(device.Get());
        const SIZE s = engine->GetSize();
        device->Present(RECT{0, 0, s.cx, s.cy});
        return win::ui::LastPresentedFrame(window).convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(BarPhoneList2DTest, TheStripOnThe2DDeviceAgainstTheKeptPicture)
{
    engine->SetSize(200, 60, false);
    ASSERT_TRUE(device->Create(window, 200, 60));
    QImage frame = Frame();
    EXPECT_EQ(frame.pixel(100, 50), qRgb(40, 40, 40)) << "no rows: nothing drawn";

    // Five states one under the other: one row; two rows (hidden type under home); three rows at the
    // top; the same paged down; the telephone status.
    std::vector<QImage> states;
    CObjPtr<CVCUser> first = Telephone(u"a", 1, 0, u"Alice Smith"), second = Telephone(u"b", 2, 1, u"Bob Jones"),
                     third = Telephone(u"c", 3, -1, u"+1 555 0100 200");
    second->m_bHideNumberType = 1;
    engine->AddRow(first.Get());
    list->Arrange(true);
    states.push_back(Frame());
    EXPECT_TRUE(Near(states.back().pixel(100, 18 + 23), qRgb(0x3C, 0x3C, 0x3C), 20)) << "the separator";
    engine->AddRow(second.Get());
    list->Arrange(true);
    states.push_back(Frame());
    engine->AddRow(third.Get());
    list->Arrange(true);
    states.push_back(Frame());
    list->Scroll(false);
    states.push_back(Frame());
    engine->phoneStatus = true;
    list->Arrange(true);
    states.push_back(Frame());

    engine->SetPhonesBarEnabled(false);
    list->SetDirty(true);
    frame = Frame();
    EXPECT_EQ(frame.pixel(100, 50), qRgb(40, 40, 40)) << "the phones bar disabled: laid out, never drawn";
    EXPECT_TRUE(list->IsVisible());

    QImage all(200, 60 * static_cast<int>(states.size()), QImage::Format_RGB32);
    QPainter p(&all);
    for (size_t i = 0; i < states.size(); ++i)
        p.drawImage(0, static_cast<int>(i) * 60, states[i]);
    p.end();
    ExpectLikeKeptPicture(all, "bar_phone_list_2d");
}

TEST_F(BarPhoneList2DTest, AClickOnTheFirstRowsDropAsksTheCallWindowToDropThatCall)
{
    ASSERT_TRUE(device->Create(window, 320, 240));
    AddRows(3);
    list->Arrange(true);
    Frame(); // the rows are placed by the paint

    win::ui::HeadlessLoop loop;
    GuiTaskQueue queue(loop);
    Journal j;
    class DropEvents : public RenderEvents {
    public:
        explicit DropEvents(Journal& j) : m_journal(j) {}
        void CancelCallTo(const std::u16string&, bool) override {}
        void OnRenderChanged(BYTE, bool, bool) override {}
        void DropCall(LONG rid) override { m_journal.Add("DropCall " + std::to_string(rid)); }
        void SetSharingState(LONG, LONG, LONG) override {}
        void StopSharing() override {}
        void Minimize(CVCUser*, bool) override {}
        void SetFullscreen(CVCUser*, bool, bool) override {}
        void UserChanged() override {}

    private:
        Journal& m_journal;
    };
    ComPtr<IRenderMgr> mgr;
    ASSERT_EQ(GetRenderMgr(&mgr), S_OK);
    CObjPtr<RenderEvents> sink(new DropEvents(j));
    mgr->SetRenderEvents(sink.Get());

    // The first row's "drop": from x 319 - 16 - 37 on the row at y 198 + 6.
    const int x = 319 - 16 - 20, y = 198 + 6 + 8;
    engine->OnMouseMove(0, x, y);
    engine->OnLButtonDown(0, x, y);
    EXPECT_FALSE(engine->OnLButtonUp(0, x, y)) << "handled by the row";
    loop.RunUntil([&] {
        std::lock_guard g(j.lock);
        return !j.lines.empty();
    }, 20000);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"DropCall 11"}));
    ComPtr<IButton> drop = ButtonOf(list->GetPhoneGroup()->GetChild(0).Get(), u"drop");
    EXPECT_EQ(drop->GetState(), kBtnDisabled) << "a dropped leg's button is disabled";
    EXPECT_EQ(list->GetFirstVisible(), 0);

    // A click in the rows that no row handles reaches "list_up" first: here disabled, so nothing.
    EXPECT_TRUE(list->OnLButtonUp(0, 150, 198 + 6 + 8));
    mgr->SetRenderEvents(nullptr);
}

// A device that fails when asked for its drawing interfaces.
class FailingDevice final : public IDevice {
public:
    HRESULT QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_FAIL;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    bool Create(HWND, int32_t, int32_t) override { return true; }
    void SetWindow(HWND) override {}
    HWND GetWindow() override { return nullptr; }
    HRESULT GetLastResult() override { return S_OK; }
};

class BarPhoneListLogTest : public log_tests::LogTest {};

TEST_F(BarPhoneListLogTest, AFailed2DDrawIsLoggedAndTheFrameGoesOn)
{
    LogInit();
    {
        ComPtr<BarEngine> engine(new BarEngine);
        engine->CreateLayers();
        engine->SetSize(320, 240, false);
        CObjPtr<CVCUser> a = Telephone(u"a", 1, 0);
        engine->AddRow(a.Get());
        engine->list->Arrange(true);
        FailingDevice failing;
        EXPECT_TRUE(engine->list->RenderObj(&failing)) << "the frame goes on";
        EXPECT_FALSE(engine->list->IsDirty()) << "painted before the draw failed";
    }
    ReleaseTestThreadContext();
    std::vector<std::string> lines;
    LogShutdown();
    for (const auto& r : Decode(0).records)
        if (r.file == u"BarPhoneList")
            lines.push_back(std::string(r.text.begin(), r.text.end()) + " level " + std::to_string(r.level) +
                            (r.tag == LogTag("vcal") ? " vcal" : " other tag"));
    EXPECT_EQ(lines, (std::vector<std::string>{"PhoneList 2D draw error level 0 vcal"}));
}

// ---- Direct3D ----------------------------------------------------------------------------------

using Bar3DEngine = BarEngineOf<Test3DEngine, CImplBar3DPhoneList>;

class BarPhoneList3DTest : public C3DEngineFixture<Bar3DEngine> {
protected:
    QImage Draw()
    {
        IDirect3DDevice9* dev = D3D();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
        EXPECT_EQ(dev->BeginScene(), S_OK);
        engine->list->RenderObj(engine->GetDevice());
        dev->EndScene();
        return ReadTarget(dev, kWidth, kHeight);
    }
};

TEST_F(BarPhoneList3DTest, TheStripIsATextureOverTheListsPlace)
{
    Start();
    engine->CreateLayers();
    CObjPtr<CVCUser> a = Telephone(u"a", 1, 0, u"Alice Smith"), b = Telephone(u"b", 2, 3, u"Bob Jones"),
                     c = Telephone(u"c", 3, -1, u"Carol");
    for (CVCUser* user : {a.Get(), b.Get(), c.Get()})
        engine->AddRow(user);
    engine->list->Arrange(true);
    QImage drawn = Draw();

    Texture& texture = engine->list->GetTexture();
    ASSERT_TRUE(texture.m_texture);
    ExpectTextureLevel(texture, 319, 41, 512, 64);

    // Pixel for pixel where the strip is opaque: the picture's top row first, at the list's place.
    const QImage& strip = engine->list->GetStripImage().GetBitmap();
    int differing = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 158; ++x)
            differing += !Near(drawn.pixel(x, 198 + y), strip.pixel(x, y), 2);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(drawn.pixel(100, 197), qRgb(0x20, 0x20, 0x20)) << "nothing above the strip";
    ExpectLikeKeptPicture(drawn, "bar_phone_list_3d");

    // Drawn again without a repaint; after the device objects go, no texture until the next paint.
    ComPtr<IDirect3DTexture9> kept = texture.m_texture;
    Draw();
    EXPECT_EQ(texture.m_texture.Get(), kept.Get()) << "the same size keeps the texture";
    engine->list->DeleteDeviceObjects(engine->GetDevice());
    EXPECT_FALSE(texture.m_texture);
    EXPECT_EQ(Draw().pixel(100, 220), qRgb(0x20, 0x20, 0x20)) << "clean list, no texture: nothing drawn";
    engine->list->Arrange(true);
    EXPECT_TRUE(Near(Draw().pixel(100, 198 + 35), qRgb(12, 12, 12), 2));
}

// A strip wider than the device's largest texture gets no texture: nothing is copied or drawn, and
// the clean strip is not painted again until it is marked dirty; at a size the device takes, the next
// layout brings it back.
TEST_F(BarPhoneList3DTest, AStripWithoutATextureIsNotDrawnUntilItIsDirtyAgain)
{
    Start();
    engine->CreateLayers();
    CObjPtr<CVCUser> a = Telephone(u"a", 1, 0, u"Alice Smith");
    engine->AddRow(a.Get());
    engine->list->Arrange(true);
    D3DCAPS9 caps{};
    ASSERT_EQ(engine->GetD3D()->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps), S_OK);
    const int tooWide = static_cast<int>(caps.MaxTextureWidth) + 1;
    engine->list->Place(ObjPlacement::FromRect(0, 198, tooWide, 41));
    engine->list->SetDirty(true);
    EXPECT_EQ(Draw().pixel(100, 198 + 35), qRgb(0x20, 0x20, 0x20)) << "no texture, nothing drawn";
    EXPECT_FALSE(engine->list->GetTexture().m_texture);
    EXPECT_EQ(engine->list->GetStripImage().GetWidth(), tooWide) << "the picture itself was painted";
    EXPECT_FALSE(engine->list->IsDirty());
    EXPECT_FALSE(engine->list->PaintStrip(engine->GetDevice())) << "the texture cannot be made";

    a->m_DisplayName = u"Changed";
    EXPECT_EQ(Draw().pixel(100, 198 + 35), qRgb(0x20, 0x20, 0x20)) << "clean: not painted again";
    EXPECT_FALSE(engine->list->GetTexture().m_texture);

    engine->list->Arrange(true);
    const QImage drawn = Draw();
    EXPECT_TRUE(engine->list->GetTexture().m_texture);
    EXPECT_TRUE(Near(drawn.pixel(100, 198 + 35), qRgb(12, 12, 12), 2)) << "drawn again once laid out";
}

} // namespace

} // namespace bar_phone_list_tests
