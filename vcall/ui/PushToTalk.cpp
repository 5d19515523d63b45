#include "vcall/ui/PushToTalk.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

#include <algorithm>

namespace VelmoUI {

namespace {

constexpr int kBold = 1;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr UINT kWrapped = DT_WORDBREAK | DT_END_ELLIPSIS;

std::u16string Text(std::u16string_view msgid) { return i18n::MsgCatalog::GetText(msgid); }

std::u16string LockTipText() { return Text(u"Click here to lock the button."); }
std::u16string ClipsText() { return Text(u"Click here to see more clips"); }
std::u16string RemoveText() { return Text(u"Remove"); }
std::u16string NoticeText() { return Text(u"Your video-watching activity is published on Facebook."); }
std::u16string LabelText() { return Text(u"PUSH TO\nTALK >>"); }

// Moves `item` to (x, y), keeping its size.
void MoveItem(Item& item, int x, int y)
{
    const RECT& p = item.GetPlacement();
    item.SetPlacement(RECT{x, y, x + (p.right - p.left), y + (p.bottom - p.top)});
}

int Height(const RECT& r) { return r.bottom - r.top; }
int Width(const RECT& r) { return r.right - r.left; }

} // namespace

// ---- PushToTalkButtonClick -----------------------------------------------------------------------------

PushToTalkButtonClick::PushToTalkButtonClick(HWND host, const std::u16string& id, IEvents* events)
    : Button(host, id, events, kPicture)
{
    m_placement.bottom = m_placement.top + static_cast<int>(m_picture.GetHeight());
    m_rect = m_placement;
    SetVisible(true);
}

void PushToTalkButtonClick::OnMouseMove(UINT flags, int x, int y)
{
    if (!m_locked)
        Button::OnMouseMove(flags, x, y);
}

void PushToTalkButtonClick::OnLButtonDown(UINT flags, int x, int y)
{
    if (m_locked || m_state == kDisabled)
        return;
    Button::OnLButtonDown(flags, x, y);
    const POINT p{x, y};
    if (RectContains(m_rect, p) && m_visible && m_events)
        m_events->OnItemClick(m_id, p);
}

void PushToTalkButtonClick::OnLButtonUp(UINT flags, int x, int y)
{
    if (m_locked || m_state == kDisabled)
        return;
    const bool wasPressed = m_pressed;
    m_pressed = false;
    const POINT p{x, y};
    const bool inside = RectContains(m_rect, p);
    Item::OnLButtonUp(flags, x, y); // the children, and the release inside reported
    // A release away from the button ends the talking as well: reported once, like one inside.
    if (wasPressed && !inside && m_visible && m_events)
        m_events->OnItemClick(m_id, p);
    SetState(inside ? kHover : kNormal);
}

void PushToTalkButtonClick::SetLocked(bool locked)
{
    if (locked == m_locked || m_state == kDisabled)
        return;
    m_locked = locked;
    m_pressed = locked;
    SetState(locked ? kPressed : kNormal);
    InvalidatePlacement();
}

void PushToTalkButtonClick::SetEnabled(bool enabled)
{
    if (enabled) {
        if (m_state == kDisabled)
            SetState(kNormal);
        return;
    }
    if (m_locked) {
        m_locked = false;
        m_pressed = false;
        SetState(kNormal);
    }
    SetState(kDisabled);
}

// ---- PushToTalkButton ----------------------------------------------------------------------------------

PushToTalkButton::PushToTalkButton(HWND host, const std::u16string& id, IEvents* events)
    : ClickableButton(host, id, events, kPicture)
{
    m_placement.bottom = m_placement.top + static_cast<int>(m_picture.GetHeight());
    m_rect = m_placement;
    SetVisible(true);
}

void PushToTalkButton::OnLButtonUp(UINT flags, int x, int y)
{
    if (!IsChecked())
        ClickableButton::OnLButtonUp(flags, x, y);
}

void PushToTalkButton::SetEnabled(bool enabled)
{
    if (!enabled) {
        SetState(kDisabled);
        return;
    }
    if (m_state == kDisabled) {
        SetState(kNormal);
        if (IsChecked())
            SetState(kPressed);
    }
    if (m_state == kHover)
        SetState(kNormal);
}

// ---- PushToTalk ----------------------------------------------------------------------------------------

PushToTalk::PushToTalk(const std::u16string& id, bool compact, std::shared_ptr<IWatchTogetherMgr> manager)
    : WindowItem(id, nullptr), m_compact(compact), m_manager(std::move(manager)), m_toolTip(std::make_shared<ToolTip>())
{
    EnsureSkinPictures();
    m_background.LoadPngResource(nullptr, kBackground);
    m_backgroundCompact.LoadPngResource(nullptr, kBackgroundCompact);
}

PushToTalk::~PushToTalk()
{
    KillTimer(kNoticeTimer);
    m_toolTip.reset();
}

bool PushToTalk::Create(const RECT* rect, HWND parent, HANDLE instance)
{
    if (!rect)
        return false;
    m_root->SetPlacement(RECT{0, 0, Width(*rect), Height(*rect)});
    return Window::Create(kPttId, *rect, WS_CHILD, parent, instance);
}

std::shared_ptr<PushToTalkButtonClick> PushToTalk::TalkButton() const
{
    return std::dynamic_pointer_cast<PushToTalkButtonClick>(m_root->FindChild(kPttTalkId));
}

std::shared_ptr<PushToTalkButton> PushToTalk::LockButton() const
{
    return std::dynamic_pointer_cast<PushToTalkButton>(m_root->FindChild(kPttLockId));
}

void PushToTalk::SetChildVisible(const char16_t* id, bool visible)
{
    if (const auto item = m_root->FindChild(id))
        item->SetVisible(visible);
}

RECT PushToTalk::ClientRect() const
{
    if (win::ui::Window* w = GetWnd())
        return w->GetClientRect();
    return RECT{};
}

void PushToTalk::ShowLockTip(bool show)
{
    if (!m_toolTip)
        return;
    const auto lock = LockButton();
    if (show && lock && lock->IsVisible())
        m_toolTip->AddTool(kLockTip, LockTipText(), lock->GetRect());
    else if (!show)
        m_toolTip->RemoveTool(kLockTip);
}

void PushToTalk::OnCreate()
{
    WindowItem::OnCreate();
    if (m_toolTip)
        m_toolTip->Create(m_hwnd);
    m_root->AddChild(std::make_shared<PushToTalkButton>(m_hwnd, kPttLockId, this));
    ShowLockTip(true);
    m_root->AddChild(std::make_shared<PushToTalkButtonClick>(m_hwnd, kPttTalkId, this));
    for (const char16_t* id : {kPttImage, kPttImageClips, kPttImageNotice}) {
        if (m_compact && id != kPttImage)
            continue;
        auto marker = std::make_shared<ImageItem>(m_hwnd, id, this, kMarker);
        const SIZE size{static_cast<LONG>(marker->Picture().GetWidth()), static_cast<LONG>(marker->Picture().GetHeight())};
        marker->SetPlacement(RECT{0, 0, size.cx, size.cy});
        m_root->AddChild(marker);
    }
}

void PushToTalk::SetActive(bool active)
{
    m_active = active;
    if (active)
        ShowNoActivate();
    else
        HideWindow();
    SetChildVisible(kPttImage, active && !m_message.empty());
    SetChildVisible(kPttImageClips, active && !m_noticeShown);
    SetChildVisible(kPttImageNotice, active && m_noticeShown);
}

void PushToTalk::SetMessage(const std::u16string& text)
{
    m_message = text;
    SetChildVisible(kPttImage, !text.empty());
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

void PushToTalk::SetEnabled(bool enabled)
{
    const auto lock = LockButton();
    const auto talk = TalkButton();
    if (lock)
        lock->SetEnabled(enabled);
    if (talk)
        talk->SetEnabled(enabled);
    ShowLockTip(enabled);
    if (enabled) {
        if (talk && lock)
            talk->SetLocked(lock->IsChecked());
    } else if (m_manager) {
        m_manager->SetPushToTalkPressed(false);
    }
}

void PushToTalk::SetLocked(bool locked)
{
    const auto lock = LockButton();
    if (!lock)
        return;
    lock->SetChecked(locked);
    ShowLockTip(!locked);
    if (const auto talk = TalkButton())
        talk->SetLocked(lock->IsChecked());
}

void PushToTalk::ShowFacebookNotice(const std::u16string& postText)
{
    m_postText = postText;
    m_noticeShown = true;
    SetTimer(kNoticeTimer, kNoticeMs);
    SetChildVisible(kPttImageClips, false);
    SetChildVisible(kPttImageNotice, true);
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

void PushToTalk::HideFacebookNotice()
{
    if (!m_noticeShown)
        return;
    m_noticeShown = false;
    m_postText.clear();
    SetChildVisible(kPttImageNotice, false);
    SetChildVisible(kPttImageClips, m_active);
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
    KillTimer(kNoticeTimer);
}

bool PushToTalk::HitTest(POINT point) const { return m_root && m_root->HitTest(point); }

void PushToTalk::RefreshTexts()
{
    if (m_toolTip)
        m_toolTip->UpdateText(kLockTip, LockTipText());
    Layout();
    if (m_manager)
        m_message = m_manager->GetCurrentMessageText();
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

void PushToTalk::OnSize(UINT, int, int) { Layout(); }

void PushToTalk::Layout()
{
    const RECT client = ClientRect();
    const int W = Width(client);
    const int H = Height(client);
    const auto talk = TalkButton();
    const auto lock = LockButton();
    if (talk) {
        const int tw = Width(talk->GetPlacement());
        if (m_compact)
            MoveItem(*talk, (W - tw) / 2 - 17, H / 2 - 2);
        else
            MoveItem(*talk, (W - tw) / 2, 0);
    }
    if (lock && talk) {
        if (m_compact)
            MoveItem(*lock, talk->GetPlacement().right + 2, H / 2 + 4);
        else
            MoveItem(*lock, talk->GetPlacement().right + 5, 6);
    }
    if (const auto marker = m_root->FindChild(kPttImage))
        MoveItem(*marker, 5, m_compact ? 6 : (H - Height(marker->GetPlacement())) / 2 + 1);
    if (!m_compact && m_hwnd) {
        const int lockRight = lock ? lock->GetPlacement().right : 0;
        const int maxWidth = std::max(0, W - lockRight - 30);
        HDC dc = win::ui::GetDC(m_hwnd);
        GdiTFont font(u"Arial", 13, 0);
        CDCEx measure(dc);
        const SIZE clips = measure.MeasureText(ClipsText().c_str(), -1, font, maxWidth);
        const SIZE remove = measure.MeasureText(RemoveText().c_str(), -1, font, maxWidth);
        win::ui::ReleaseDC(m_hwnd, dc);
        if (const auto marker = m_root->FindChild(kPttImageClips)) {
            const RECT& p = marker->GetPlacement();
            const int top = (H - Height(p)) / 2 + 1;
            MoveItem(*marker, W - clips.cx - 10 - Width(p), top);
            m_clipsRect = RECT{marker->GetPlacement().left, top - 2, W - 10, top - 2 + clips.cy};
        }
        if (const auto marker = m_root->FindChild(kPttImageNotice)) {
            const int top = (H - Height(marker->GetPlacement())) / 2 + 1;
            MoveItem(*marker, lockRight + 10, top);
            m_removeRect = RECT{W - remove.cx - 30, top - 2, W - 30, top - 2 + remove.cy};
        }
    }
    m_root->SetPlacement(RECT{0, 0, W, H});
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

bool PushToTalk::HandleMessage(MSG* msg)
{
    switch (msg->message) {
    case WM_TIMER:
        if (msg->wParam == kNoticeTimer)
            HideFacebookNotice();
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(msg->lParam);
        const int y = GET_Y_LPARAM(msg->lParam);
        if (m_root)
            m_root->OnMouseMove(static_cast<UINT>(msg->wParam), x, y);
        if (msg->message == WM_MOUSEMOVE)
            OnMouseMove(x, y);
        else
            OnLButtonDown(x, y);
        break;
    }
    default:
        break;
    }
    return WindowItem::HandleMessage(msg);
}

void PushToTalk::OnMouseMove(int x, int y)
{
    win::ui::Window* w = GetWnd();
    if (!w)
        return;
    const POINT p{x, y};
    if (HitTest(p))
        w->SetCapture();
    else if (win::ui::Window::GetCapture() == w)
        win::ui::Window::ReleaseCapture();
    const bool adPlaying = m_manager && m_manager->IsAdPlaying();
    const bool hand = m_noticeShown ? RectContains(m_removeRect, p) : (RectContains(m_clipsRect, p) && !adPlaying);
    SetWindowCursor(m_hwnd, hand);
}

void PushToTalk::OnLButtonDown(int x, int y)
{
    const POINT p{x, y};
    win::ui::Window* w = GetWnd();
    win::ui::Window* parent = w ? w->GetParentWindow() : nullptr;
    if (m_noticeShown) {
        if (!RectContains(m_removeRect, p))
            return;
        if (parent)
            PostCallUiText(parent->GetSafeHwnd(), WM_CALLUI_PLAYER_TEXT, m_postText);
        if (m_manager)
            m_manager->ShowFacebookPost(false, u"");
        return;
    }
    if (RectContains(m_clipsRect, p) && !(m_manager && m_manager->IsAdPlaying()) && parent)
        parent->PostMessage(WM_CALLUI_WATCH_TOGETHER, 1, kWatchFromOther);
}

void PushToTalk::OnItemClick(const std::u16string& id, POINT)
{
    win::ui::Window* w = GetWnd();
    win::ui::Window* parent = w ? w->GetParentWindow() : nullptr;
    const auto talk = TalkButton();
    if (SameIdAscii(id, kPttTalkId)) {
        if (parent && talk)
            parent->PostMessage(WM_CALLUI_PUSH_TO_TALK, talk->IsPressed() ? 1 : 0, 0);
        return;
    }
    if (!SameIdAscii(id, kPttLockId))
        return;
    const auto lock = LockButton();
    if (!lock)
        return;
    const bool locked = lock->IsChecked();
    if (parent)
        parent->PostMessage(WM_CALLUI_PUSH_TO_TALK, locked ? 1 : 0, 1);
    if (talk)
        talk->SetLocked(locked);
}

void PushToTalk::Paint(HDC dc)
{
    const RECT client = ClientRect();
    const int W = Width(client);
    const int H = Height(client);
    CMemDcAuto buffer(dc, &client);
    CDCEx out(buffer.GetSafeHdc());
    out.FillSolidRect(0, client);
    const BitmapCore& background = m_compact ? m_backgroundCompact : m_background;
    if (!background.IsEmpty())
        out.TilePattern(background.GetHBitmap(), RECT{0, 0, W, static_cast<int>(background.GetHeight()) + 1},
                        POINT{0, 0});
    GdiTFont regular(u"Arial", 13, 0);
    GdiTFont bold(u"Arial", 14, kBold);
    const auto talk = TalkButton();
    int labelLeft = W;
    if (!m_compact && talk) {
        const std::u16string label = LabelText();
        const SIZE size = out.MeasureText(label.c_str(), -1, bold, 0);
        const int right = talk->GetPlacement().left - 7;
        labelLeft = right - size.cx;
        out.DrawText(label, bold, RECT{labelLeft, 0, right, H}, DT_VCENTER | DT_END_ELLIPSIS, kLabelColour);
    }
    if (!m_message.empty()) {
        if (m_compact) {
            GdiTFont small(u"Arial", 11, 0);
            out.DrawText(m_message, small, RECT{15, 4, W - 5, H / 2}, kWrapped, kWhite);
        } else {
            const SIZE size = out.MeasureText(m_message.c_str(), -1, regular, std::max(0, labelLeft - 20));
            const UINT format = size.cy < 16 ? DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS : DT_VCENTER | kWrapped;
            out.DrawText(m_message, regular, RECT{15, 0, labelLeft - 5, H}, format, kWhite);
        }
    }
    if (m_compact)
        out.DrawLineAA(kCompactLine, 255, POINT{0, H / 2 - 1}, POINT{W, H / 2 - 1});
    if (!m_compact && m_active) {
        if (m_noticeShown) {
            out.DrawText(RemoveText(), regular, m_removeRect, kWrapped, kRemoveColour);
            int left = 0;
            if (const auto marker = m_root->FindChild(kPttImageNotice))
                left = marker->GetPlacement().left + 10;
            out.DrawText(NoticeText(), regular, RECT{left, 3, m_removeRect.left - 10, H - 3}, kWrapped, kWhite);
        } else {
            const std::u16string clips = ClipsText();
            RECT r{m_clipsRect.left + 10, m_clipsRect.top, m_clipsRect.right, m_clipsRect.bottom};
            if (Height(m_clipsRect) >= 21) {
                r.top -= 5;
                r.bottom -= 5;
            }
            const bool ad = m_manager && m_manager->IsAdPlaying();
            out.DrawText(clips, regular, r, kWrapped, ad ? kLabelColour : kWhite);
        }
    }
    if (m_root)
        m_root->Paint(out);
}

} // namespace VelmoUI
