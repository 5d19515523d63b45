// What the history lists and windows of contacts share: the cells of a row, the snapshot of a row's
// contacts, the framed contact picture, the parties collected for the contact menu and the question
// before rows are removed. GUI thread only.
#pragma once

#include "history/HistoryBaseListCtrl.h"
#include "model/BitmapCore.h"
#include "model/GUIUsers.h"
#include "platform/ui/ListCtrl.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <string>
#include <vector>

// The label rectangle of a row's cell (column 0 the item's own label).
RECT HistoryCellRect(const win::ui::ListCtrl& list, int row, int column);
// The users of a collection, in its order (null: none).
std::vector<CObjPtr<CGUIUser>> HistoryUsersOf(const CGUIUsers* users);
// A contact's picture, or `fallback` when it has none.
const BitmapCore& HistoryPictureOf(CGUIUser& contact, const BitmapCore& fallback);
// A one-pixel frame of 0x666666 around `frame` and `picture` drawn into it from one pixel in.
void DrawHistoryFramedPicture(HDC dc, const BitmapCore& picture, const RECT& frame);
// The parties of the selected rows, keyed by user name; null when a row has none or `refused` answers
// true for one of them (no menu then).
template <class Refused>
CObjPtr<CGUIUsers> CollectHistoryMenuUsers(CHistoryBaseListCtrl& list, Refused refused)
{
    CObjPtr<CGUIUsers> all(new CGUIUsers);
    for (int row = list.GetNextItem(-1, win::ui::LVNI_SELECTED); row >= 0;
         row = list.GetNextItem(row, win::ui::LVNI_SELECTED)) {
        const CObjPtr<CGUIUsers> users = list.GetItemUsers(row);
        if (!users)
            return {};
        for (const CObjPtr<CGUIUser>& user : HistoryUsersOf(users.Get())) {
            if (refused(*user))
                return {};
            all->SetAt(user->GetUserName(), user);
        }
    }
    return all;
}
// The contact menu of a history window of `kind` for `parties` (none when empty): they become the
// main window's target users, then the single-contact menu (unless `singleMenu` is false) or the
// several-contacts one comes up at the cursor, `owner` its source window.
void ShowHistoryContactMenu(IMainDlgHost& host, int kind, CGUIUsers* parties, HWND owner, bool singleMenu = true);
// Asks "Are you sure want to delete the selected item(s)?" for `count` rows in a Yes/No box with No
// focused; true on Yes.
bool AskRemoveHistoryRows(HWND parent, const std::u16string& caption, int count);
// Two texts compared without case, character by character: negative when `a` comes first.
int CompareHistoryTextNoCase(const std::u16string& a, const std::u16string& b);
// The rows selected now, in list order.
std::vector<int> HistorySelectedRows(const win::ui::ListCtrl& list);

// A log site of the history windows: tag "hist", the source name and line the log records carry.
template <int kLine>
const LogSite* HistoryLogSite(const WCHAR* file)
{
    static const LogSite site{LogTag("hist"), file, kLine, LOG_ERROR};
    return &site;
}
