#include "vcall/ui/Menu.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "vcall/AVDevice.h"
#include "vcall/DeviceMgr.h"

namespace VelmoUI {

namespace {

constexpr WORD kMarkPicture = 11223;
constexpr int kMarkFrameWidth = 20;
constexpr WORD kThumbPicture = 11216;
constexpr WORD kFillPicture = 11217;
constexpr WORD kTrackPicture = 11218;
constexpr int kThumbWidth = 3;
constexpr int kDragStopShort = 5;

BitmapCore& MarkHolder()
{
    static BitmapCore picture;
    return picture;
}

} // namespace

BitmapCore& MenuMarkPicture() { return MarkHolder(); }

void LoadMenuMarks()
{
    if (!MarkHolder().IsEmpty())
        return;
    EnsureSkinPictures();
    MarkHolder().LoadPngResource(nullptr, kMarkPicture);
}

void FreeMenuMarks() { MarkHolder().Destroy(); }

// ---- MenuItem --------------------------------------------------------------------------------------------

MenuItem::MenuItem(HWND host, const std::u16string& id, const std::u16string& text, int flags, IEvents* events)
    : Item(host, id, events), m_flags(flags), m_text(text)
{
}

int MenuItem::MeasureWidth() const
{
    GdiTFont font(u"Tahoma", 11, 0);
    // The host's DC, or the screen's while the menu has no window yet.
    HWND owner = m_host;
    HDC dc = owner ? win::ui::GetDC(owner) : nullptr;
    if (!dc) {
        owner = nullptr;
        dc = win::ui::GetDC(nullptr);
    }
    SIZE size{0, 0};
    {
        CDCEx measure(dc);
        size = measure.MeasureText(m_text.c_str(), -1, font, 0);
    }
    win::ui::ReleaseDC(owner, dc);
    return size.cx + 45;
}

void MenuItem::Paint(DCHolder& dc)
{
    Item::Paint(dc);
    const bool disabled = (m_flags & kDisabled) != 0;
    if (m_hover && !disabled) {
        GdiTPen pen(kHighlightFrame, 1);
        const RECT frame{m_placement.left + 1, m_placement.top + 1, m_placement.right - 1, m_placement.bottom - 1};
        dc.FrameRect(pen, frame);
        dc.FillSolidRect(kHighlightFill, RECT{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1});
    }
    const BitmapCore& marks = MenuMarkPicture();
    const int frame = (m_flags & kMarkZero) ? 0 : (m_flags & kMarkOne) ? 1 : -1;
    if (!marks.IsEmpty() && frame >= 0)
        marks.DrawPart(dc.GetSafeHdc(), m_placement.left + 3, m_placement.top + 2, kMarkFrameWidth, marks.GetHeight(),
                       frame * kMarkFrameWidth, 0, kMarkFrameWidth, marks.GetHeight());
    GdiTFont font(11, 0, CLEARTYPE_QUALITY);
    RECT text = m_placement;
    text.left += 30;
    dc.DrawText(m_text, font, text, DT_VCENTER, disabled ? kDisabledText : COLORREF(0xFFFFFF), CLR_INVALID);
}

void MenuItem::OnMouseMove(UINT flags, int x, int y)
{
    Item::OnMouseMove(flags, x, y);
    const int hover = RectContains(m_rect, POINT{x, y}) ? 1 : 0;
    if (hover != m_hover) {
        m_hover = hover;
        InvalidatePlacement();
    }
}

void MenuItem::OnLButtonUp(UINT, int x, int y)
{
    if (!m_hover || (m_flags & kDisabled))
        return;
    if (m_events)
        m_events->OnItemClick(m_id, POINT{x, y});
}

// ---- Menu ------------------------------------------------------------------------------------------------

Menu::Menu(const std::u16string& id) : WindowItem(id, nullptr) {}

void Menu::AddItem(MenuItemInfo info)
{
    auto item = std::make_shared<MenuItem>(m_hwnd, info.id, info.text, info.flags, info.events);
    item->SetVisible(true);
    m_root->AddChild(item);
    m_height += kRowHeight;
    m_width = std::max({m_width, kMinWidth, item->MeasureWidth()});
}

bool Menu::Show(const RECT& anchor, HANDLE instance)
{
    if (!m_root)
        return false;
    int left = anchor.left;
    const int screenWidth = VirtualScreenWidth();
    if (left + m_width > screenWidth)
        left = screenWidth - m_width - 15;
    const RECT rect{left, anchor.top - m_height, left + m_width, anchor.top};
    if (!Create(kMenuClass, rect, WS_POPUP, nullptr, instance))
        return false;
    ShowNoActivate();
    const int dx = left - anchor.left;
    m_root->SetPlacement(RECT{dx, -m_height, dx + m_width, 0});
    return true;
}

void Menu::OnSize(UINT, int width, int)
{
    (void)width;
    if (!m_root)
        return;
    RECT client{0, 0, m_width, m_height};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    int i = 0;
    for (const auto& child : m_root->GetChildren()) {
        child->SetHostWindow(m_hwnd);
        child->SetPlacement(RECT{client.left, client.top + kRowHeight * i, client.right,
                                 client.top + kRowHeight * i + kRowHeight});
        ++i;
    }
}

void Menu::Paint(HDC dc)
{
    RECT client{0, 0, m_width, m_height};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    PaintFramedPopup(dc, client, m_root.get());
}

void PaintFramedPopup(HDC dc, const RECT& client, Item* root)
{
    CMemDcAuto buffer(dc, &client);
    CDCEx out(buffer.GetSafeHdc());
    out.FillSolidRect(0, client);
    GdiTPen pen(Menu::kFrameColour, 1);
    out.FrameRect(pen, client);
    if (root)
        root->Paint(out);
}

// ---- MenuButton -------------------------------------------------------------------------------------------

MenuButton::MenuButton(HWND host, const std::u16string& id, Item::IEvents* events) : Button(host, id, events, kPicture) {}

MenuButton::~MenuButton()
{
    if (m_menu)
        m_menu->DestroyWindow();
}

bool MenuButton::IsMenuOpen() const { return m_menu && m_menu->IsWindowAlive(); }

void MenuButton::ShowMenu(bool show)
{
    if (!show) {
        if (!m_menu)
            return;
        auto menu = std::move(m_menu);
        m_menu.reset();
        if (menu->IsWindowAlive())
            menu->DestroyWindow();
        RemoveLastChild();
        return;
    }
    if (m_host)
        SendMessageW(m_host, WM_CALLUI_MOUSE_LEFT, 0, 0);
    SetState(kPressed);
    ShowMenu(false); // a menu still open is replaced
    std::shared_ptr<Menu> menu = CreateMenu();
    if (!menu)
        return;
    m_menu = menu;
    // The anchor: the button's left edge at the host window's top.
    RECT anchor{m_placement.left, 0, m_placement.right, 0};
    if (win::ui::Window* host = m_host ? win::ui::Window::FromHandle(m_host) : nullptr) {
        const POINT left = host->ClientToScreen(POINT{m_placement.left, 0});
        const RECT window = host->GetWindowRect();
        anchor = RECT{left.x, window.top, left.x + (m_placement.right - m_placement.left), window.top};
    }
    AddChild(menu->GetRoot());
    FillMenu();
    menu->Show(anchor, nullptr);
    if (m_host)
        SendMessageW(m_host, WM_CALLUI_POPUP_OPENED, 0, 0);
}

void MenuButton::CloseAndReset()
{
    ShowMenu(false);
    if (m_state != kNormal && m_state != kDisabled)
        SetState(kNormal);
}

bool MenuButton::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_CLOSE_POPUPS || msg->message == WM_CALLUI_MOUSE_LEFT) {
        CloseAndReset();
        return false;
    }
    return Button::HandleMessage(msg);
}

void MenuButton::OnKillFocus(HWND focus)
{
    CloseAndReset();
    Button::OnKillFocus(focus);
}

void MenuButton::OnMouseMove(UINT flags, int x, int y)
{
    Item::OnMouseMove(flags, x, y);
    const POINT p{x, y};
    if (RectContains(m_rect, p) || HitTestChildren(p)) {
        if (m_state == kNormal)
            SetState(kHover);
        return;
    }
    if (m_state == kHover && !IsMenuOpen()) {
        SetState(kNormal);
    } else if (m_state == kPressed && !GetHold()) {
        ShowMenu(false);
        SetState(kNormal);
    }
}

void MenuButton::OnLButtonUp(UINT flags, int x, int y)
{
    if (m_state == kDisabled)
        return;
    if (RectContains(m_rect, POINT{x, y}))
        ShowMenu(true);
    Item::OnLButtonUp(flags, x, y);
}

void MenuButton::OnItemClick(const std::u16string& id, POINT point)
{
    CloseAndReset();
    if (m_events)
        m_events->OnItemClick(id, point);
}

void MenuButton::RequestTooltip(const std::u16string& device, bool show)
{
    WPARAM kind = 0;
    if (device == kCameraDevice)
        kind = 3;
    else if (device == kMicDevice)
        kind = 4;
    else if (device == kSpkDevice)
        kind = 5;
    if (kind && m_host && IsWindow(m_host))
        PostMessageW(m_host, WM_CALLUI_TOOLTIP, kind, show ? 1 : 0);
}

// ---- Slider ----------------------------------------------------------------------------------------------

bool ReadMicAutoConfig() { return LoadAudioDevices().MxAutoConfig != 0; }

Slider::Slider(HWND host, const std::u16string& id, IEvents* events, bool isMic) : Item(host, id, events), m_isMic(isMic)
{
    EnsureSkinPictures();
    m_fillPicture.LoadPngResource(nullptr, kFillPicture);
    m_trackPicture.LoadPngResource(nullptr, kTrackPicture);
    m_thumb = std::make_shared<Button>(host, kThumbId, events, kThumbPicture);
    m_thumb->SetVisible(!(isMic && ReadMicAutoConfig()));
    AddChild(m_thumb);
}

void Slider::PlaceThumb(int x) { m_thumb->SetPlacement(RECT{x, m_track.top, x + kThumbWidth, m_track.bottom}); }

void Slider::SetPlacement(const RECT& placement)
{
    m_placement = placement;
    UpdateLayout();
    m_track = m_placement;
    PlaceThumb(m_track.left + (m_track.right - m_track.left) * m_value / 100);
}

void Slider::SetValue(int value)
{
    if (value == m_value)
        return;
    m_value = std::clamp(value, 0, 100);
    PlaceThumb(m_track.left + (m_track.right - m_track.left) * m_value / 100);
    InvalidatePlacement();
}

bool Slider::IsThumbVisible() const
{
    const auto thumb = FindChild(kThumbId);
    return thumb && thumb->IsVisible();
}

void Slider::DragTo(POINT point)
{
    int x = point.x - (m_parent ? m_parent->GetRect().left : 0);
    if (x < m_track.left)
        x = m_track.left;
    if (x > m_track.right - kDragStopShort)
        x = m_track.right - kDragStopShort;
    const int width = m_placement.right - m_placement.left;
    m_value = width > 0 ? (x - m_placement.left) * 100 / width : 0;
    PlaceThumb(x);
    InvalidatePlacement();
    if (!m_deviceMgr)
        return;
    if (const auto device = m_deviceMgr->GetDevice(m_isMic ? kMicDevice : kSpkDevice))
        device->SetVolume(m_value);
}

void Slider::OnLButtonDown(UINT, int x, int y)
{
    if (RectContains(m_rect, POINT{x, y}) && !m_dragging && IsThumbVisible()) {
        m_dragging = true;
        DragTo(POINT{x, y});
    }
}

void Slider::OnMouseMove(UINT, int x, int y)
{
    if (m_dragging && IsThumbVisible())
        DragTo(POINT{x, y});
}

void Slider::OnLButtonUp(UINT, int, int)
{
    if (IsThumbVisible())
        m_dragging = false;
}

void Slider::Paint(DCHolder& dc)
{
    // Both bands centred on the track, one pixel low: the track whole, the fill up to the thumb.
    auto band = [&](const BitmapCore& picture, int right) {
        if (picture.IsEmpty() || right <= m_track.left)
            return;
        const int y = m_track.top + (m_track.bottom - m_track.top - picture.GetHeight()) / 2 + 1;
        dc.TilePattern(picture.GetHBitmap(), RECT{m_track.left, y, right, y + picture.GetHeight()},
                       POINT{m_track.left, y});
    };
    band(m_trackPicture, m_track.right);
    band(m_fillPicture, m_thumb->GetPlacement().left + 1);
    if (m_thumb->IsVisible())
        m_thumb->Paint(dc);
    Item::Paint(dc);
}

} // namespace VelmoUI
