#include "history/HistoryRows.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "services/Dialogs.h"

#include <iterator>

using namespace win::ui;

RECT HistoryCellRect(const ListCtrl& list, int row, int column)
{
    RECT cell{};
    if (column == 0)
        list.GetItemRect(row, &cell, LVIR_LABEL);
    else
        list.GetSubItemRect(row, column, &cell);
    return cell;
}

std::vector<CObjPtr<CGUIUser>> HistoryUsersOf(const CGUIUsers* users)
{
    std::vector<CObjPtr<CGUIUser>> out;
    if (!users)
        return out;
    for (auto& [key, user] : users->Entries())
        if (user)
            out.push_back(user);
    return out;
}

const BitmapCore& HistoryPictureOf(CGUIUser& contact, const BitmapCore& fallback)
{
    return contact.m_Picture.IsEmpty() ? fallback : contact.m_Picture;
}

void DrawHistoryFramedPicture(HDC dc, const BitmapCore& picture, const RECT& frame)
{
    CDCEx out(dc);
    out.FrameRect(GdiTPen(0x666666, 1), frame);
    if (!picture.IsEmpty())
        picture.Draw(dc, frame.left + 1, frame.top + 1, frame.right - frame.left - 2, frame.bottom - frame.top - 2);
}

bool AskRemoveHistoryRows(HWND parent, const std::u16string& caption, int count)
{
    const std::u16string format = i18n::Locale::Get().Translate(
        u"Are you sure want to delete the selected item?", u"Are you sure want to delete the selected items?", count);
    WCHAR text[200]{};
    i18n::FormatPositional(text, std::size(text), format.c_str(), count);
    CMessageBoxDlg box(parent, kMsgBoxYesNoKind, caption, text, false);
    box.m_nDefaultButton = 2;
    return box.DoModal() == IDYES;
}

std::vector<int> HistorySelectedRows(const ListCtrl& list)
{
    std::vector<int> rows;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

int CompareHistoryTextNoCase(const std::u16string& a, const std::u16string& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const WCHAR x = win::WCharToLower(a[i]), y = win::WCharToLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void ShowHistoryContactMenu(IMainDlgHost& host, int kind, CGUIUsers* parties, HWND owner, bool singleMenu)
{
    if (!parties || parties->GetCount() == 0)
        return;
    constexpr UINT kMenuSingleContact = 2104, kMenuSeveralContacts = 2105;
    const POINT at = Window::GetCursorPos();
    host.SetTargetUsers(kind, parties);
    if (parties->GetCount() > 1)
        host.ShowPopupMenu(kMenuSeveralContacts, at.x, at.y, at.x, at.y, owner, -1, nullptr, 0);
    else if (singleMenu)
        host.ShowPopupMenu(kMenuSingleContact, at.x, at.y, at.x, at.y, owner, -1, nullptr, 0);
}
