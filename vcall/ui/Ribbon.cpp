#include "vcall/ui/Ribbon.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"

#include <algorithm>
#include <array>

namespace VelmoUI {

namespace {

constexpr int kBold = 1;
constexpr int kButtonTop = 1;
constexpr int kButtonBottom = 28;
constexpr int kLineY = 28;
constexpr std::array<int, 5> kSeparators{135, 270, 405, 540, 675};

// The top buttons in their order with their captions' msgids.
struct TopButton {
    const char16_t* id;
    const char16_t* msgid;
};
constexpr std::array<TopButton, 5> kTopButtons{{
    {kRibbonAddToCall, u"Add to call"},
    {kRibbonView, u"View"},
    {kRibbonActions, u"Actions"},
    {kRibbonVideoSettings, u"Resolution"},
    {kRibbonModeration, u"Admin"},
}};

// The entries of every menu, left to right.
struct EntrySpec {
    const char16_t* button;
    const char16_t* id;
    const char16_t* msgid;
    int image;
    int imageDisabled;
};
constexpr char16_t kRecord[] = u"RECORD";
constexpr char16_t kBroadcast[] = u"BROADCAST";
constexpr std::array<EntrySpec, 18> kEntries{{
    {kRibbonAddToCall, u"CONTACTS", u"Contacts", 0, 1},
    {kRibbonAddToCall, u"PHONE", u"Phone", 2, 3},
    {kRibbonAddToCall, u"CALL ME LINK", u"Call Me link", 4, 5},
    {kRibbonView, u"3D", u"3D", 6, 7},
    {kRibbonView, u"2D", u"2D", 8, 9},
    {kRibbonView, u"FULL SCREEN", u"Full screen", 10, 11},
    {kRibbonView, u"SIDEBAR", u"Sidebar", 12, 13},
    {kRibbonActions, u"CHAT", u"Chat", 14, 15},
    {kRibbonActions, kRecord, u"Record", 16, 17},
    {kRibbonActions, u"SCREEN SHARING", u"Share screen", 20, 21},
    {kRibbonActions, u"TAKE SNAPSHOT", u"Take snapshot", 22, 23},
    {kRibbonActions, u"DIALPAD", u"Dialpad", 24, 25},
    {kRibbonVideoSettings, u"LOW RESOLUTION", u"Low resolution", 26, 27},
    {kRibbonVideoSettings, u"STANDARD RESOLUTION", u"Standard resolution", 28, 29},
    {kRibbonVideoSettings, u"HIGH RESOLUTION", u"High resolution", 30, 31},
    {kRibbonVideoSettings, u"HD", u"HD", 32, 33},
    {kRibbonModeration, u"MODERATOR PANEL", u"Moderator Panel", 38, 39},
    {kRibbonModeration, kBroadcast, u"Broadcast", 40, 41},
}};

// The look of "RECORD" and "BROADCAST" while recording or broadcasting: icons and caption.
struct ToggleLook {
    int image;
    int imageDisabled;
    const char16_t* msgid;
};
ToggleLook RecordLook(bool recording)
{
    return recording ? ToggleLook{18, 19, u"Stop recording"} : ToggleLook{16, 17, u"Record"};
}
// A strip built while broadcasting says "Stop Broadcast"; one told while open says "Stop broadcast".
ToggleLook BroadcastLook(bool broadcasting, bool whileOpen)
{
    if (!broadcasting)
        return ToggleLook{40, 41, u"Broadcast"};
    return ToggleLook{42, 43, whileOpen ? u"Stop broadcast" : u"Stop Broadcast"};
}

// The process-wide icon strip: alive while a ribbon or an open strip holds it.
std::weak_ptr<BitmapCore>& IconStripHold()
{
    static std::weak_ptr<BitmapCore> hold;
    return hold;
}

bool Listed(const std::vector<std::u16string>& ids, const std::u16string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void SetListed(std::vector<std::u16string>& ids, const std::u16string& id, bool listed)
{
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (listed && it == ids.end())
        ids.push_back(id);
    else if (!listed && it != ids.end())
        ids.erase(it);
}

// An entry's button: white regular Arial 11 after the icon, grey while disabled.
class RibbonEntryButton : public ClickableButton {
public:
    RibbonEntryButton(HWND host, const RibbonItem::RibbonItemInfo& entry, Item::IEvents* events)
        : ClickableButton(host, kRibbonItemPrefix + entry.Id, events, RibbonItem::kEntryPicture, entry.Caption)
    {
        m_disabledColour = RibbonItem::kDisabledText;
        SetTextMode(0);
        SetTextOffset(34);
        SetFont(11, 0);
        SetVisible(true);
    }
};

int FrameWidth(const Item& item) { return item.GetPlacement().right - item.GetPlacement().left; }

} // namespace

// ---- RibbonBtn -----------------------------------------------------------------------------------------

RibbonBtn::RibbonBtn(HWND host, const std::u16string& id, IEvents* events, const std::u16string& caption)
    : ClickableButton(host, id, events, kPicture, caption)
{
    SetFont(11, kBold);
    SetTextMode(0);
    SetTextOffset(6);
    SetVisible(true);
}

bool RibbonBtn::IsItemChecked(const std::u16string& entryId) const { return Listed(m_checkedIds, entryId); }

bool RibbonBtn::IsItemEnabled(const std::u16string& entryId) const { return !Listed(m_disabledIds, entryId); }

void RibbonBtn::SetItemEnabled(const std::u16string& entryId, bool enabled)
{
    SetListed(m_disabledIds, entryId, !enabled);
}

void RibbonBtn::SetItemChecked(const std::u16string& entryId, bool checked)
{
    SetListed(m_checkedIds, entryId, checked);
}

// ---- RibbonItem ----------------------------------------------------------------------------------------

RibbonItem::RibbonItem(Ribbon* owner, const Entries& entries, Item::IEvents* events, std::shared_ptr<BitmapCore> icons)
    : WindowItem(u"VELMO_UI_RIBBON_ITEM", events), m_owner(owner), m_icons(std::move(icons)), m_entries(entries)
{
}

std::shared_ptr<RibbonItem::RibbonItemInfo> RibbonItem::FindEntry(const std::u16string& entryId) const
{
    for (const auto& entry : m_entries)
        if (entry->Id == entryId)
            return entry;
    return nullptr;
}

std::shared_ptr<ClickableButton> RibbonItem::EntryButton(const std::u16string& entryId) const
{
    return std::dynamic_pointer_cast<ClickableButton>(m_root->FindChild(kRibbonItemPrefix + entryId));
}

void RibbonItem::SetEntries(const Entries& entries)
{
    m_entries = entries;
    m_root->ClearChildren();
    CreateEntryButtons();
    LayoutEntries();
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

void RibbonItem::CreateEntryButtons()
{
    for (const auto& entry : m_entries) {
        auto button = std::make_shared<RibbonEntryButton>(m_hwnd, *entry, this);
        m_root->AddChild(button);
        if (!entry->Enabled)
            button->SetState(Button::kDisabled);
        else if (entry->Checked)
            button->SetChecked(true);
    }
}

void RibbonItem::LayoutEntries()
{
    int x = 0;
    for (const auto& entry : m_entries) {
        const auto button = EntryButton(entry->Id);
        if (!button)
            continue;
        const RECT rect{x + 6, 3, x + 6 + FrameWidth(*button), 36};
        button->SetPlacement(rect);
        x = rect.right;
        entry->Rect = rect;
    }
}

void RibbonItem::SetEntryEnabled(const std::u16string& entryId, bool enabled)
{
    const auto entry = FindEntry(entryId);
    if (!entry || entry->Enabled == enabled)
        return;
    entry->Enabled = enabled;
    if (const auto button = EntryButton(entryId)) {
        if (!enabled) {
            button->SetState(Button::kDisabled);
        } else {
            button->SetState(Button::kNormal);
            button->SetChecked(entry->Checked);
        }
    }
    RedrawEntry(entryId);
}

void RibbonItem::SetEntryChecked(const std::u16string& entryId, bool checked)
{
    const auto entry = FindEntry(entryId);
    if (!entry || entry->Checked == checked)
        return;
    entry->Checked = checked;
    // A disabled entry stays disabled; it shows the check once enabled.
    if (const auto button = EntryButton(entryId))
        button->SetChecked(checked);
    RedrawEntry(entryId);
}

void RibbonItem::RedrawEntry(const std::u16string& entryId)
{
    const auto button = EntryButton(entryId);
    if (button && button->IsVisible())
        button->InvalidatePlacement();
}

bool RibbonItem::Create(const RECT& rect, HWND parent, HANDLE instance)
{
    if (!Window::Create(u"VELMO_UI_RIBBON_ITEM", rect, WS_CHILD, parent, instance))
        return false;
    ShowNoActivate();
    return true;
}

void RibbonItem::OnCreate()
{
    WindowItem::OnCreate();
    CreateEntryButtons();
}

void RibbonItem::OnSize(UINT, int, int) { LayoutEntries(); }

bool RibbonItem::HandleMessage(MSG* msg)
{
    if (msg->message == WM_MOUSEMOVE)
        OnMouseMove(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
    return WindowItem::HandleMessage(msg);
}

void RibbonItem::OnMouseMove(int x, int y)
{
    win::ui::Window* w = GetWnd();
    if (!w)
        return;
    const bool over = std::any_of(m_entries.begin(), m_entries.end(),
                                  [&](const auto& entry) { return RectContains(entry->Rect, POINT{x, y}); });
    if (over)
        w->SetCapture();
    else if (win::ui::Window::GetCapture() == w)
        win::ui::Window::ReleaseCapture();
}

void RibbonItem::OnItemClick(const std::u16string& id, POINT)
{
    if (m_owner && m_owner->GetHwnd())
        PostCallUiText(m_owner->GetHwnd(), WM_CALLUI_RIBBON_ITEM, id);
    HideWindow();
}

void RibbonItem::Paint(HDC dc)
{
    RECT client{0, 0, 0, 0};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    CMemDcAuto buffer(dc, &client);
    CDCEx out(buffer.GetSafeHdc());
    const RECT frame{client.left + 1, client.top - 1, client.right - 1, client.bottom};
    out.FillSolidRect(0, frame);
    const GdiTPen line(kLineColour, 1);
    out.FrameRect(line, frame);
    if (m_root)
        m_root->Paint(out);
    if (!m_icons || m_icons->IsEmpty())
        return;
    for (const auto& entry : m_entries) {
        const int icon = entry->Enabled ? entry->Image : entry->ImageDisabled;
        m_icons->DrawPart(out.GetSafeHdc(), entry->Rect.left + 6, entry->Rect.top + 3, kIconSize, kIconSize,
                          kIconSize * icon, 0, kIconSize, kIconSize);
        out.DrawLine(line, POINT{entry->Rect.right + 2, entry->Rect.top + 3},
                     POINT{entry->Rect.right + 2, entry->Rect.top + 29});
    }
}

// ---- Ribbon --------------------------------------------------------------------------------------------

Ribbon::Ribbon(const std::u16string& id, bool pinned) : PinnedWindow(id, pinned)
{
    EnsureSkinPictures();
    m_background.LoadPngResource(nullptr, kBackground);
    m_icons = SharedIconStrip();
    if (!m_icons) {
        auto icons = std::make_shared<BitmapCore>();
        if (icons->LoadPngResource(nullptr, kIconStrip)) {
            IconStripHold() = icons;
            m_icons = icons;
        }
    }
}

Ribbon::~Ribbon()
{
    if (m_menu && m_root)
        m_root->RemoveChild(m_menu->GetRoot());
    m_menu.reset();
    m_icons.reset();
}

std::shared_ptr<BitmapCore> Ribbon::SharedIconStrip() { return IconStripHold().lock(); }

bool Ribbon::Create(const RECT* rect, DWORD style, HWND parent, HANDLE instance)
{
    if (!rect)
        return false;
    m_hitOffset = rect->bottom - rect->top;
    m_root->SetPlacement(RECT{0, 0, rect->right - rect->left, rect->bottom - rect->top});
    return Window::Create(kRibbonId, *rect, style, parent, instance);
}

void Ribbon::OnCreate()
{
    PinnedWindow::OnCreate();
    CreateButtons();
}

void Ribbon::CreateButtons()
{
    for (const TopButton& b : kTopButtons)
        m_root->AddChild(std::make_shared<RibbonBtn>(m_hwnd, b.id, this, i18n::MsgCatalog::GetText(b.msgid)));
}

void Ribbon::RefreshTexts()
{
    PinnedWindow::RefreshTexts();
    for (const TopButton& b : kTopButtons)
        if (const auto button = FindButton(b.id))
            button->SetCaption(i18n::MsgCatalog::GetText(b.msgid));
}

std::shared_ptr<RibbonBtn> Ribbon::FindButton(const std::u16string& id) const
{
    return m_root ? std::dynamic_pointer_cast<RibbonBtn>(m_root->FindChild(id)) : nullptr;
}

void Ribbon::OnSize(UINT type, int width, int height)
{
    PinnedWindow::OnSize(type, width, height);
    int left = 1;
    for (const TopButton& b : kTopButtons)
        if (const auto button = FindButton(b.id)) {
            button->SetPlacement(RECT{left, kButtonTop, left + FrameWidth(*button), kButtonBottom});
            left = button->GetPlacement().right + 1;
        }
    m_root->SetPlacement(RECT{0, 0, width, height});
    if (win::ui::Window* w = GetWnd())
        w->Invalidate();
}

void Ribbon::SetItemState(const std::u16string& buttonId, const std::u16string& entryId, bool enabledState, bool on)
{
    const auto button = FindButton(buttonId);
    if (!button)
        return;
    if (enabledState)
        button->SetItemEnabled(entryId, on);
    else
        button->SetItemChecked(entryId, on);
    if (!m_menu)
        return;
    if (enabledState)
        m_menu->SetEntryEnabled(entryId, on);
    else
        m_menu->SetEntryChecked(entryId, on);
}

void Ribbon::SetItemEnabled(const std::u16string& buttonId, const std::u16string& entryId, bool enabled)
{
    SetItemState(buttonId, entryId, true, enabled);
}

void Ribbon::SetItemChecked(const std::u16string& buttonId, const std::u16string& entryId, bool checked)
{
    SetItemState(buttonId, entryId, false, checked);
}

void Ribbon::ApplyToggleEntry(const std::u16string& entryId, bool on)
{
    if (!m_menu)
        return;
    const auto entry = m_menu->FindEntry(entryId);
    if (!entry)
        return;
    const ToggleLook look = entryId == kRecord ? RecordLook(on) : BroadcastLook(on, true);
    entry->Image = look.image;
    entry->ImageDisabled = look.imageDisabled;
    entry->Caption = i18n::MsgCatalog::GetText(look.msgid);
    if (const auto button = m_menu->EntryButton(entryId))
        button->SetCaption(entry->Caption);
    m_menu->RedrawEntry(entryId);
}

void Ribbon::SetRecording(bool recording)
{
    m_recording = recording;
    ApplyToggleEntry(kRecord, recording);
}

void Ribbon::SetBroadcasting(bool broadcasting)
{
    m_broadcasting = broadcasting;
    ApplyToggleEntry(kBroadcast, broadcasting);
}

RibbonItem::Entries Ribbon::BuildEntries(const RibbonBtn& button) const
{
    RibbonItem::Entries entries;
    for (const EntrySpec& spec : kEntries) {
        if (button.GetId() != spec.button)
            continue;
        auto entry = std::make_shared<RibbonItem::RibbonItemInfo>();
        entry->Id = spec.id;
        ToggleLook look{spec.image, spec.imageDisabled, spec.msgid};
        if (entry->Id == kRecord)
            look = RecordLook(m_recording);
        else if (entry->Id == kBroadcast)
            look = BroadcastLook(m_broadcasting, false);
        entry->Image = look.image;
        entry->ImageDisabled = look.imageDisabled;
        entry->Caption = i18n::MsgCatalog::GetText(look.msgid);
        entry->Enabled = button.IsItemEnabled(entry->Id);
        entry->Checked = button.IsItemChecked(entry->Id);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void Ribbon::ResetButtons()
{
    for (const TopButton& b : kTopButtons)
        if (const auto button = FindButton(b.id)) {
            button->SetChecked(false);
            if (button->GetState() != Button::kDisabled)
                button->SetState(Button::kNormal);
        }
    if (m_root)
        m_root->InvalidatePlacement();
}

void Ribbon::OpenMenu(const std::u16string& buttonId)
{
    const auto button = FindButton(buttonId);
    if (!button)
        return;
    win::ui::Window* wnd = GetWnd();
    win::ui::Window* parent = wnd ? wnd->GetParentWindow() : nullptr;
    if (parent)
        parent->PostMessage(WM_CALLUI_RIBBON_BUTTON, 0, 0);
    ResetButtons();
    button->SetChecked(true);
    button->InvalidatePlacement();
    m_root->InvalidatePlacement();

    m_openButton = button->GetId();
    const RibbonItem::Entries entries = BuildEntries(*button);
    if (m_menu) {
        m_menu->SetEntries(entries);
        m_menu->ShowNoActivate();
        return;
    }
    if (!parent)
        return;
    m_menu = std::make_shared<RibbonItem>(this, entries, nullptr, m_icons);
    m_root->AddChild(m_menu->GetRoot());
    const RECT client = parent->GetClientRect();
    const RECT strip{0, client.top + kStripTop, client.right - client.left, client.top + kStripTop + kStripHeight};
    m_menu->GetRoot()->SetPlacement(strip);
    if (!m_menu->Create(strip, parent->GetSafeHwnd(), nullptr)) {
        m_root->RemoveChild(m_menu->GetRoot());
        m_menu.reset();
    }
}

void Ribbon::CloseMenu()
{
    ResetButtons();
    m_openButton.clear();
    if (!m_menu)
        return;
    m_root->RemoveChild(m_menu->GetRoot());
    m_menu.reset();
}

bool Ribbon::IsMenuOpen()
{
    for (const TopButton& b : kTopButtons)
        if (const auto button = FindButton(b.id); button && button->IsChecked())
            return true;
    return false;
}

bool Ribbon::HitTest(POINT point)
{
    if (m_root && m_root->HitTest(point))
        return true;
    return m_menu && m_menu->GetRoot()->Contains(point);
}

bool Ribbon::HandleMessage(MSG* msg)
{
    if (msg->message == WM_CALLUI_RIBBON_ITEM) {
        // The strip's text goes on to the call window with the same owned payload.
        win::ui::Window* wnd = GetWnd();
        if (win::ui::Window* parent = wnd ? wnd->GetParentWindow() : nullptr)
            win::PostMessagePayload(parent->GetSafeHwnd(), WM_CALLUI_RIBBON_ITEM, msg->wParam, win::CurrentPayload());
        CloseMenu();
    }
    return PinnedWindow::HandleMessage(msg);
}

void Ribbon::OnMouseMove(UINT, int x, int y)
{
    win::ui::Window* w = GetWnd();
    if (!w || !m_root)
        return;
    // The ribbon's own area only: the open strip below is a window of its own that hears its mouse.
    if (m_root->Contains(POINT{x, y}))
        w->SetCapture();
    else if (win::ui::Window::GetCapture() == w)
        win::ui::Window::ReleaseCapture();
}

void Ribbon::OnItemClick(const std::u16string& id, POINT point)
{
    if (SameIdAscii(id, kPinButtonId)) {
        PinnedWindow::OnItemClick(id, point);
        return;
    }
    const auto button = FindButton(id);
    if (!button)
        return;
    // A top button reports its press and again its release with the same state: the release of the
    // button whose menu is already open, or of one already closed, changes nothing.
    if (button->IsChecked()) {
        if (!m_menu || m_openButton != button->GetId())
            OpenMenu(id);
    } else if (m_menu) {
        CloseMenu();
    }
    if (const auto pin = FindPin())
        pin->InvalidatePlacement();
}

void Ribbon::Paint(HDC dc)
{
    RECT client{0, 0, 0, 0};
    if (win::ui::Window* w = GetWnd())
        client = w->GetClientRect();
    const int width = client.right - client.left;
    CMemDcAuto buffer(dc, &client);
    CDCEx out(buffer.GetSafeHdc());
    out.FillSolidRect(0, client);
    if (!m_background.IsEmpty())
        out.TilePattern(m_background.GetHBitmap(), RECT{1, 1, width, 1 + m_background.GetHeight()}, POINT{1, 1});
    std::shared_ptr<RibbonBtn> open;
    for (const TopButton& b : kTopButtons)
        if (const auto button = FindButton(b.id); button && button->IsChecked())
            open = button;
    const GdiTPen openLine(kOpenLine, 1);
    const GdiTPen line(kLine, 1);
    if (open) {
        out.DrawLine(openLine, POINT{1, kLineY}, POINT{width - 1, kLineY});
        const GdiTPen gap(0x000000, 1);
        const RECT& r = open->GetPlacement();
        out.DrawLine(gap, POINT{r.left + 1, kLineY}, POINT{r.right - 1, kLineY});
    } else {
        out.DrawLine(line, POINT{1, kLineY}, POINT{width - 1, kLineY});
    }
    for (int x : kSeparators)
        out.DrawLine(line, POINT{x, 1}, POINT{x, kLineY});
    if (m_root)
        m_root->Paint(out);
}

} // namespace VelmoUI
