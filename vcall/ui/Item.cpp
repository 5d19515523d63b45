#include "vcall/ui/Item.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "platform/ui/Window.h"
#include "vcall/ui/Window.h"

#include <algorithm>

namespace VelmoUI {

bool RectContains(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

bool SameIdAscii(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

Item::Item(HWND host, const std::u16string& id, IEvents* events) : m_host(host), m_id(id), m_events(events) {}

Item::~Item()
{
    // A child kept alive elsewhere must not reach this item any more.
    for (const auto& child : m_children)
        if (child && child->m_parent == this)
            child->m_parent = nullptr;
    m_children.clear();
    m_events = nullptr;
    m_host = nullptr;
}

void Item::SetPlacement(const RECT& placement)
{
    m_placement = placement;
    UpdateLayout();
}

void Item::SetHostWindow(HWND host) { m_host = host; }

void Item::SetCompact() { m_compact = 1; }

void Item::SetParent(Item* parent) { m_parent = parent; }

void Item::UpdateLayout()
{
    POINT origin{m_placement.left, m_placement.top};
    for (const Item* p = m_parent; p; p = p->m_parent) {
        origin.x += p->m_placement.left;
        origin.y += p->m_placement.top;
    }
    m_rect = RECT{origin.x, origin.y, origin.x + (m_placement.right - m_placement.left),
                  origin.y + (m_placement.bottom - m_placement.top)};
    for (const auto& child : m_children)
        child->UpdateLayout();
}

bool Item::HandleMessage(MSG* msg)
{
    // A handler may change the list (a pop-up closing): walk a copy.
    const auto children = m_children;
    for (const auto& child : children)
        if (child->HandleMessage(msg))
            return true;
    return false;
}

void Item::Paint(DCHolder& dc)
{
    const auto children = m_children;
    for (const auto& child : children)
        if (child->IsVisible())
            child->Paint(dc);
}

void Item::OnKillFocus(HWND focus)
{
    const auto children = m_children;
    for (const auto& child : children)
        child->OnKillFocus(focus);
}

void Item::OnMouseMove(UINT flags, int x, int y)
{
    const auto children = m_children;
    for (const auto& child : children)
        child->OnMouseMove(flags, x, y);
}

void Item::OnLButtonUp(UINT flags, int x, int y)
{
    const auto children = m_children;
    for (const auto& child : children)
        child->OnLButtonUp(flags, x, y);
    if (m_events && m_visible && RectContains(m_rect, POINT{x, y}))
        m_events->OnItemClick(m_id, POINT{x, y});
}

void Item::OnLButtonDown(UINT flags, int x, int y)
{
    const auto children = m_children;
    for (const auto& child : children)
        child->OnLButtonDown(flags, x, y);
}

void Item::OnLButtonDblClk(UINT, int, int) {}

void Item::AddChild(const std::shared_ptr<Item>& child)
{
    if (!child)
        return;
    m_children.push_back(child);
    child->SetParent(this);
}

std::shared_ptr<Item> Item::FindChild(const std::u16string& id) const
{
    for (const auto& child : m_children)
        if (SameIdAscii(child->m_id, id))
            return child;
    return {};
}

bool Item::HitTestChildren(POINT point) const
{
    for (const auto& child : m_children)
        if (RectContains(child->m_rect, point) || child->HitTestChildren(point))
            return true;
    return false;
}

POINT Item::LocalToRoot(POINT point) const
{
    for (const Item* p = this; p; p = p->m_parent) {
        point.x += p->m_placement.left;
        point.y += p->m_placement.top;
    }
    return point;
}

void Item::SetHold(bool hold)
{
    m_hold = hold ? 1 : 0;
    for (const auto& child : m_children)
        child->SetHold(hold);
}

void Item::ClearChildren()
{
    auto children = std::move(m_children);
    m_children.clear();
    for (const auto& child : children)
        if (child->m_parent == this)
            child->m_parent = nullptr;
}

void Item::RemoveLastChild()
{
    if (m_children.empty())
        return;
    auto last = m_children.back();
    m_children.pop_back();
    if (last->m_parent == this)
        last->m_parent = nullptr;
}

void Item::RemoveChild(const std::shared_ptr<Item>& child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    m_children.erase(it);
    if (child->m_parent == this)
        child->m_parent = nullptr;
}

void Item::InvalidatePlacement() const
{
    if (m_host)
        win::ui::InvalidateRect(m_host, &m_placement, TRUE);
}

// ---- ImageItem ---------------------------------------------------------------------------------------

namespace {

void LoadPicture(BitmapCore& picture, WORD id)
{
    picture.Destroy();
    if (id == 0)
        return;
    EnsureSkinPictures();
    picture.LoadPngResource(nullptr, id);
}

} // namespace

ImageItem::ImageItem(HWND host, const std::u16string& id, IEvents* events, WORD pictureId) : Item(host, id, events)
{
    ImageItem::SetImage(pictureId);
    m_rect = m_placement;
}

void ImageItem::SetImage(WORD pictureId)
{
    LoadPicture(m_picture, pictureId);
    m_placement.right = m_placement.left + m_picture.GetWidth();
    m_placement.bottom = m_placement.top + m_picture.GetHeight();
}

void ImageItem::Paint(DCHolder& dc)
{
    if (m_picture.IsEmpty())
        return;
    const int half = ((m_placement.right - m_placement.left) - m_picture.GetWidth()) / 2;
    const int x = half < 0 ? m_placement.left : m_placement.left + half;
    const int y = m_placement.top + (m_compact ? 1 : 0);
    m_picture.DrawAt(dc.GetSafeHdc(), x, y);
}

void ImageItem::TakePicture(BitmapCore& other)
{
    std::swap(m_picture, other);
    m_placement.right = m_placement.left + 80;
    m_placement.bottom = m_placement.top + 30;
}

// ---- TextItem ----------------------------------------------------------------------------------------

TextItem::TextItem(HWND host, const std::u16string& id, IEvents* events) : Item(host, id, events) {}

void TextItem::SetText(bool autoSize, int linkId, StyledText style)
{
    m_linkId = linkId;
    m_style = std::move(style);
    if (!autoSize)
        return;
    GdiTFont font(m_style.Face, m_style.PixelHeight, m_style.Style);
    HDC screen = win::ui::GetDC(nullptr);
    SIZE size{0, 0};
    {
        CDCEx dc(screen);
        size = dc.MeasureText(m_style.Text.c_str(), -1, font, kMaxWidth);
    }
    win::ui::ReleaseDC(nullptr, screen);
    m_placement.right = m_placement.left + size.cx;
    m_placement.bottom = m_placement.top + size.cy;
}

void TextItem::SetHostWindow(HWND host)
{
    m_host = host;
    for (const auto& child : m_children)
        child->SetHostWindow(host);
}

void TextItem::Paint(DCHolder& dc)
{
    Item::Paint(dc);
    GdiTFont font(m_style.Face, m_style.PixelHeight, m_style.Style);
    UINT format = DT_WORDBREAK;
    if (m_style.Align == 1)
        format |= DT_CENTER;
    else if (m_style.Align == 2)
        format |= DT_RIGHT;
    dc.DrawText(m_style.Text, font, m_placement, format, static_cast<COLORREF>(m_style.Colour), CLR_INVALID);
}

void TextItem::OnMouseMove(UINT flags, int x, int y)
{
    Item::OnMouseMove(flags, x, y);
    if (m_linkId >= 0)
        SetWindowCursor(m_host, RectContains(m_rect, POINT{x, y}));
}

} // namespace VelmoUI
