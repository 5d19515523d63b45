#include "vcall/ui/Balloon.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"

#include <QPainterPath>
#include <QPolygon>

#include <algorithm>

namespace VelmoUI {

namespace {

constexpr WORD kClosePicture = 11224;
constexpr WORD kPrevPicture = 11232;
constexpr WORD kNextPicture = 11233;
constexpr int kAnchorDrop = 12;
constexpr int kArrowReach = 30;
constexpr int kEdgeGap = 7;

// Timer ids of balloons: a new one for every start, so that a freed balloon's timer never matches.
UINT_PTR NextTimerId()
{
    static UINT_PTR next = 0x4000;
    if (++next == 0)
        next = 0x4000;
    return next;
}

// Moves an item keeping its size.
void MoveItem(Item& item, int left, int top)
{
    const RECT& p = item.GetPlacement();
    item.SetPlacement(RECT{left, top, left + (p.right - p.left), top + (p.bottom - p.top)});
}

HRGN MakeRgn(const QRegion& region)
{
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    if (QRegion* r = rgn ? win::gdi::RegionOf(rgn) : nullptr)
        *r = region;
    return rgn;
}

} // namespace

// ---- BalloonWindow -----------------------------------------------------------------------------------

BalloonWindow::BalloonWindow(Item::IEvents* owner) : WindowItem(kBalloonClass, owner) {}

bool BalloonWindow::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_BALLOON_CLOSE) {
        RequestClose();
        return true;
    }
    if (msg->message == WM_MOUSEACTIVATE)
        return true;
    return WindowItem::HandleMessage(msg);
}

void BalloonWindow::PaintBalloon(HDC dc)
{
    const SIZE size = GetSize();
    RECT client{0, 0, size.cx, size.cy};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    CMemDcAuto buffer(dc, &client);
    const HDC out = buffer.GetSafeHdc();
    const QRegion shape = m_region.isEmpty() ? QRegion(0, 0, client.right, client.bottom) : m_region;
    // The frame: the region in the frame colour, then all of it but its one-pixel rim in black.
    const QRegion inner = shape.intersected(shape.translated(1, 0))
                              .intersected(shape.translated(-1, 0))
                              .intersected(shape.translated(0, 1))
                              .intersected(shape.translated(0, -1));
    HRGN whole = MakeRgn(shape);
    HRGN body = MakeRgn(inner);
    GdiTBrush frame(kFrameColour);
    GdiTBrush black(COLORREF(0));
    FillRgn(out, whole, frame);
    FillRgn(out, body, black);
    DeleteObject(whole);
    DeleteObject(body);
    if (m_root) {
        CDCEx holder(out);
        m_root->Paint(holder);
    }
}

void BalloonWindow::Paint(HDC dc) { PaintBalloon(dc); }

void BalloonWindow::OnSize(UINT, int, int)
{
    if (!m_root)
        return;
    const auto close = m_root->FindChild(kBalloonCloseBtn);
    if (!close)
        return;
    RECT client{0, 0, GetSize().cx, GetSize().cy};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    close->SetPlacement(
        RECT{client.right - 22, client.top + m_closeTop, client.right - 6, client.top + m_closeTop + 16});
}

void BalloonWindow::OnCreate()
{
    WindowItem::OnCreate();
    BuildContent();
}

void BalloonWindow::RequestClose()
{
    if (m_root && m_root->GetEvents())
        m_root->GetEvents()->OnClose();
}

bool BalloonWindow::BuildContent()
{
    if (!m_root)
        return false;
    auto close = std::make_shared<Button>(m_hwnd, kBalloonCloseBtn, this, kClosePicture);
    close->SetVisible(true);
    m_root->AddChild(close);
    return true;
}

void BalloonWindow::OnItemClick(const std::u16string& id, POINT)
{
    if (SameIdAscii(id, kBalloonCloseBtn) && m_hwnd)
        PostMessageW(m_hwnd, WM_CALLUI_BALLOON_CLOSE, 0, 0);
}

int BalloonWindow::GetLinkId() const
{
    const auto link = m_root ? std::dynamic_pointer_cast<TextItem>(m_root->FindChild(kBalloonLink)) : nullptr;
    return link ? link->GetLinkId() : -1;
}

bool BalloonWindow::Show(const POINT* anchorIn, const RECT* bounds, HANDLE instance)
{
    if (!anchorIn || !bounds)
        return false;
    POINT anchor = *anchorIn;
    anchor.y += kAnchorDrop;
    const SIZE size = GetSize();
    const int W = size.cx, H = size.cy;
    const int VW = VirtualScreenWidth();
    const bool right = anchor.x + W - kArrowReach <= VW && anchor.x + W - kArrowReach <= bounds->right;
    RECT rect;
    rect.top = anchor.y - H;
    rect.bottom = anchor.y;
    rect.left = right ? anchor.x - kArrowReach : anchor.x + kArrowReach - W;
    rect.right = rect.left + W;
    if (!Create(kBalloonClass, rect, WS_POPUP, nullptr, instance))
        return false;

    // The body: a rounded rectangle over all but the arrow's rows; the arrow under it.
    const int bottom = H;
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, W, H - kArrowHeight), 7.5, 7.5);
    QPolygon arrow;
    int x = rect.left;
    if (right) {
        arrow << QPoint(20, bottom - 13) << QPoint(30, bottom) << QPoint(30, bottom - 13);
    } else if (anchor.x + kArrowReach <= VW) {
        arrow << QPoint(W - 20, bottom - 13) << QPoint(W - 30, bottom) << QPoint(W - 30, bottom - 13);
        x = anchor.x - W + kArrowReach;
    } else {
        arrow << QPoint(W - 3, bottom - 13) << QPoint(W - 13, bottom) << QPoint(W - 13, bottom - 13);
        x = VW - W - kEdgeGap;
    }
    m_region = QRegion(body.toFillPolygon().toPolygon()).united(QRegion(arrow));
    if (m_region.isEmpty()) {
        DestroyWindow();
        return false;
    }
    SetRegion(m_region);
    m_windowRect = rect;
    MoveTo(x, rect.top, W, H);
    ShowNoActivate();

    if (Item* owner = m_root ? m_root->GetParent() : nullptr) {
        POINT origin{owner->GetPlacement().left, owner->GetPlacement().top};
        if (win::ui::Window* host = owner->GetHost() ? win::ui::Window::FromHandle(owner->GetHost()) : nullptr)
            origin = host->ClientToScreen(origin);
        const int left = x - origin.x;
        const int top = owner->GetPlacement().top + kAnchorDrop - H;
        m_root->SetPlacement(RECT{left, top, left + W, top + H});
    }
    return true;
}

// ---- BalloonTimer -------------------------------------------------------------------------------------

BalloonTimer::BalloonTimer(Item::IEvents* owner, UINT timeout) : BalloonWindow(owner), m_timeout(timeout) {}

BalloonTimer::~BalloonTimer()
{
    if (m_timerId)
        KillTimer(m_timerId);
}

bool BalloonTimer::BuildContent()
{
    if (!BalloonWindow::BuildContent())
        return false;
    Item::IEvents* owner = m_root->GetEvents();
    AddContent(std::make_shared<TextItem>(m_hwnd, kBalloonText, owner), true);
    AddContent(std::make_shared<TextItem>(m_hwnd, kBalloonTextExtra, owner), false);
    AddContent(std::make_shared<ImageItem>(m_hwnd, kBalloonImage, owner, 0), true);
    AddContent(std::make_shared<TextItem>(m_hwnd, kBalloonLink, owner), true);
    return true;
}

void BalloonTimer::SetContent(std::shared_ptr<AlertInfo> content, bool startTimer)
{
    if (content)
        m_content = *content;
    auto text = std::dynamic_pointer_cast<TextItem>(m_root->FindChild(kBalloonText));
    auto link = std::dynamic_pointer_cast<TextItem>(m_root->FindChild(kBalloonLink));
    auto extra = std::dynamic_pointer_cast<TextItem>(m_root->FindChild(kBalloonTextExtra));
    auto image = std::dynamic_pointer_cast<ImageItem>(m_root->FindChild(kBalloonImage));
    if (text && !m_content.Text.Text.empty())
        text->SetText(true, -1, m_content.Text);
    if (link && !m_content.Link.Text.empty())
        link->SetText(true, m_content.LinkId, m_content.Link);
    if (image && m_content.Icon != 0)
        image->SetImage(static_cast<WORD>(m_content.Icon));
    if (extra) {
        if (!m_content.TextExtra.Text.empty()) {
            extra->SetText(true, -1, m_content.TextExtra);
            extra->SetVisible(true);
        } else {
            extra->SetVisible(false);
        }
    }
    m_shown = true;
    Layout();
    for (const std::shared_ptr<Item>& item : {std::shared_ptr<Item>(text), std::shared_ptr<Item>(link),
                                              std::shared_ptr<Item>(extra), std::shared_ptr<Item>(image)})
        if (item)
            item->InvalidatePlacement();
    if (startTimer) {
        if (m_timerId)
            KillTimer(m_timerId);
        m_timerId = NextTimerId();
        if (!SetTimer(m_timerId, m_timeout))
            m_timerId = 0;
    }
}

void BalloonTimer::Layout(int shift)
{
    if (!m_shown || !m_root)
        return;
    for (const auto& child : m_root->GetChildren())
        child->SetHostWindow(m_hwnd);
    const SIZE size = GetSize();
    RECT c{0, 0, size.cx, size.cy};
    if (win::ui::Window* w = GetWnd())
        c = w->GetClientRect();
    const auto text = m_root->FindChild(kBalloonText);
    const auto link = m_root->FindChild(kBalloonLink);
    const auto extra = m_root->FindChild(kBalloonTextExtra);
    const auto image = m_root->FindChild(kBalloonImage);
    int lastBottom = c.top;
    int left = c.left + 40;
    if (text) {
        MoveItem(*text, left, std::max(c.top + 28 - shift, static_cast<int>(c.top)));
        lastBottom = text->GetPlacement().bottom;
    }
    const bool hasLink = link && link->GetPlacement().bottom > link->GetPlacement().top;
    if (link) {
        MoveItem(*link, left, lastBottom);
        if (hasLink)
            lastBottom = link->GetPlacement().bottom;
    }
    if (extra) {
        MoveItem(*extra, left, lastBottom);
        if (extra->IsVisible())
            lastBottom = extra->GetPlacement().bottom;
    }
    if (image)
        MoveItem(*image, c.left + 8, c.top + 33);
    if (lastBottom > c.bottom - 10 && shift == 0)
        Layout(lastBottom - (c.bottom - 10) + 10);
}

void BalloonTimer::OnSize(UINT type, int width, int height)
{
    Layout();
    BalloonWindow::OnSize(type, width, height);
}

void BalloonTimer::TimerProc()
{
    KillTimer(m_timerId);
    m_timerId = 0;
    if (!m_hovered)
        RequestClose();
    else
        m_expired = true;
}

bool BalloonTimer::HandleMessage(MSG* msg)
{
    if (msg->message == WM_MOUSEMOVE) {
        const POINT screen = ClientToScreen(POINT{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)});
        if (RectContains(m_windowRect, screen)) {
            m_hovered = true;
        } else {
            m_hovered = false;
            if (m_expired) {
                RequestClose(); // the owner may free this balloon now
                return true;
            }
        }
    }
    if (msg->message == WM_TIMER && m_timerId && msg->wParam == m_timerId) {
        TimerProc(); // the owner may free this balloon now
        return true;
    }
    if (msg->message == WM_CALLUI_BALLOON_CLOSE) {
        RequestClose();
        return true;
    }
    if (msg->message == WM_MOUSEACTIVATE)
        return true;
    return WindowItem::HandleMessage(msg);
}

// ---- BalloonAlertWindow ------------------------------------------------------------------------------

BalloonAlertWindow::BalloonAlertWindow(Item::IEvents* owner) : BalloonTimer(owner, kTimeout) {}

void BalloonAlertWindow::Paint(HDC dc)
{
    const SIZE size = GetSize();
    RECT client{0, 0, size.cx, size.cy};
    CMemDcAuto buffer(dc, &client);
    PaintBalloon(buffer.GetSafeHdc());
}

void BalloonAlertWindow::OnSize(UINT type, int width, int height) { BalloonTimer::OnSize(type, width, height); }

bool BalloonAlertWindow::BuildContent()
{
    if (!BalloonTimer::BuildContent())
        return false;
    Item::IEvents* owner = m_root->GetEvents();
    AddContent(std::make_shared<Button>(m_hwnd, kAlertPrevBtn, owner, kPrevPicture), false);
    AddContent(std::make_shared<Button>(m_hwnd, kAlertNextBtn, owner, kNextPicture), false);
    AddContent(std::make_shared<TextItem>(m_hwnd, kAlertNum, owner), false);
    return true;
}

void BalloonAlertWindow::SetContent(std::shared_ptr<AlertInfo> content, bool startTimer)
{
    if (content)
        m_content = *content;
    BalloonTimer::SetContent(std::move(content), startTimer);
}

void BalloonAlertWindow::Layout()
{
    BalloonTimer::Layout();
    if (!m_shown || !m_root)
        return;
    for (const auto& child : m_root->GetChildren())
        child->SetHostWindow(m_hwnd);
    const RECT c{0, 0, GetSize().cx, GetSize().cy};
    if (const auto image = m_root->FindChild(kBalloonImage))
        MoveItem(*image, c.left + 8, c.top + 33);
    if (const auto prev = m_root->FindChild(kAlertPrevBtn))
        MoveItem(*prev, c.left + 98, c.top + 12);
    if (const auto next = m_root->FindChild(kAlertNextBtn))
        MoveItem(*next, c.left + 132, c.top + 12);
    if (const auto num = m_root->FindChild(kAlertNum))
        num->SetPlacement(RECT{c.left + 112, c.top + 12, c.left + 132, c.top + 25});
}

void BalloonAlertWindow::SetPage(int position, int count)
{
    const auto num = m_root ? std::dynamic_pointer_cast<TextItem>(m_root->FindChild(kAlertNum)) : nullptr;
    if (!num)
        return;
    StyledText style;
    style.PixelHeight = 11;
    style.Style = TextInfo::kBold;
    style.Colour = 0xFFFFFF;
    style.Face = u"Arial";
    style.Align = 1;
    const std::string digits = std::to_string(position);
    style.Text.assign(digits.begin(), digits.end());
    num->SetText(false, -1, style);
    num->SetVisible(count > 1);
    auto prev = std::dynamic_pointer_cast<Button>(m_root->FindChild(kAlertPrevBtn));
    auto next = std::dynamic_pointer_cast<Button>(m_root->FindChild(kAlertNextBtn));
    for (const auto& b : {prev, next})
        if (b)
            b->SetVisible(count > 1);
    if (prev && next) {
        if (position == count) {
            next->SetState(Button::kDisabled);
            prev->SetState(Button::kNormal);
        } else if (position == 1) {
            next->SetState(Button::kNormal);
            prev->SetState(Button::kDisabled);
        } else {
            next->SetState(Button::kNormal);
            prev->SetState(Button::kNormal);
        }
    }
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

// ---- BalloonOwner -------------------------------------------------------------------------------------

bool BalloonOwner::Open(std::shared_ptr<BalloonWindow> balloon, std::shared_ptr<AlertInfo> content,
                        const POINT* anchorAt)
{
    win::ui::Window* host = m_item.GetHost() ? win::ui::Window::FromHandle(m_item.GetHost()) : nullptr;
    if (!balloon || !host || !host->isVisible())
        return false;
    Close();
    m_balloon = std::move(balloon);
    m_item.AddChild(m_balloon->GetRoot());
    const RECT& p = m_item.GetPlacement();
    const POINT anchor = host->ClientToScreen(anchorAt ? *anchorAt : POINT{p.left + (p.right - p.left) / 2, p.top});
    const RECT bounds = host->GetWindowRect();
    if (!m_balloon->Show(&anchor, &bounds, nullptr))
        return false; // kept without a window; the next open replaces it
    m_balloon->SetContent(std::move(content), true);
    return true;
}

void BalloonOwner::Close()
{
    if (!m_balloon)
        return;
    auto balloon = std::move(m_balloon);
    m_balloon.reset();
    balloon->DestroyWindow();
    // An item may own two balloons: the root goes wherever it stands.
    m_item.RemoveChild(balloon->GetRoot());
}

bool BalloonOwner::OnItemClick(const std::u16string& id)
{
    if (!SameIdAscii(id, kBalloonLink))
        return false;
    if (m_item.GetHost())
        PostMessageW(m_item.GetHost(), WM_CALLUI_BALLOON_LINK, 0, 0);
    return true;
}

void BalloonOwner::HandleMessage(const MSG& msg, Item::IEvents* sink)
{
    if (msg.message == WM_CALLUI_BALLOON_LINK && sink && m_balloon) {
        const int link = m_balloon->GetLinkId();
        Close();
        sink->OnLinkClick(link);
    } else if (msg.message == WM_CALLUI_CLOSE_POPUPS) {
        Close();
    }
}

} // namespace VelmoUI
