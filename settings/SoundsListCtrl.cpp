#include "settings/SoundsListCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"

#include <algorithm>

using namespace win::ui;

CSoundsListCtrl::CSoundsListCtrl() { m_nItemHeight = kRowHeight; }

CSoundsListCtrl::~CSoundsListCtrl()
{
    if (!IsDestroyed())
        DestroyWindow();
}

void CSoundsListCtrl::Make(Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    Setup(true);
    show();
}

void CSoundsListCtrl::AllowMultipleSelection()
{
    m_bSingleSelection = false;
    ModifyStyle(LVS_SINGLESEL, 0);
}

int CSoundsListCtrl::AddSound(int index, const std::u16string& text, bool plays, const std::u16string& path)
{
    auto item = std::make_unique<SoundItem>();
    item->loadedOn = plays;
    item->index = index;
    item->loadedPath = item->currentPath = path;
    const int row = InsertItem(GetItemCount(), text);
    if (row < 0)
        return -1;
    if (!SetItemData(row, reinterpret_cast<LPARAM>(item.get()))) {
        DeleteItem(row);
        return -1;
    }
    m_items.push_back(std::move(item));
    SetRowCheck(row, plays ? TRUE : FALSE);
    return row;
}

CSoundsListCtrl::SoundItem* CSoundsListCtrl::ItemAt(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    auto* item = reinterpret_cast<SoundItem*>(GetItemData(row));
    // Only a record this list made and still holds.
    const bool held = std::any_of(m_items.begin(), m_items.end(), [&](const auto& p) { return p.get() == item; });
    return held ? item : nullptr;
}

void CSoundsListCtrl::ReleaseRow(int row)
{
    SoundItem* item = ItemAt(row);
    SetItemData(row, 0);
    std::erase_if(m_items, [&](const auto& p) { return p.get() == item; });
}

void CSoundsListCtrl::RedrawItem(int row)
{
    RECT rect{};
    if (GetItemRect(row, &rect))
        InvalidateRect(&rect);
}

void CSoundsListCtrl::DrawRowContent(HDC dc, int row, const RECT& content)
{
    const SoundItem* item = ItemAt(row);
    const bool customized = item && item->IsCustomized();
    // A customized row keeps a quarter of its width for the mark, any other row a small margin.
    const int reserved = customized ? (content.right - content.left) / 4 : 10;
    const RECT text{content.left, content.top, content.right - reserved, content.bottom};
    CDCEx out(dc);
    GdiTFont regular(u"Arial", 11, 0);
    out.DrawPlainText(GetItemText(row, 0), regular, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, kText);
    if (!customized)
        return;
    GdiTFont bold(u"Arial", 11, 1);
    out.DrawText(i18n::MsgCatalog::GetText(u"Customized"), bold, RECT{text.right, content.top, content.right, content.bottom},
                 DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, kCustomized);
}

LRESULT CSoundsListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_RBUTTONDOWN)
        return CCheckedListCtrl::WindowProc(message, wParam, lParam);
    // As a system list does: a right click on a row that is not selected selects it alone; on a
    // selected row the selection stays, so that the menu acts on it.
    LVHITTESTINFO hit;
    hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const int row = HitTest(hit);
    if (row >= 0 && !(GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
        SetItemState(-1, 0, LVIS_SELECTED);
        SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    if (Window* parent = GetParentWindow())
        parent->SendMessage(WM_SOUNDS_LIST_MENU, 0, 0);
    return 0;
}
