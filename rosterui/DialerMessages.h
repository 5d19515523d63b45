// The private messages between the dialers, their lists and their pop-ups.
#pragma once

#include "guiutils/EditMsg.h"         // WM_DIALER_NUMBER_ENTER, posted by the number edit
#include "history/HistoryMessages.h" // WM_HISTORY_LIST_KEY, posted by the dialled-numbers list too
#include "platform/ui/Messages.h"

inline constexpr UINT WM_COUNTRY_SELECTED = 0x1019;     // country chosen: wParam the index, -1 close, -2 none
inline constexpr UINT WM_DIALER_UTILS_CLOSED = 0x101A;  // utilities panel or save pane to the dialer panel: closed
inline constexpr UINT WM_DIALED_NUMBER_PICKED = 0x101E; // lParam a dialed number with one reference for the receiver
inline constexpr UINT WM_PHONEBOOK_ENTRY_PICKED = 0x1020; // wParam a contact (CGUIUser*) or 0, lParam non-zero: dial now
inline constexpr UINT WM_DIALER_LIST_MENU = 0x1021;     // a dialer list's context menu (lParam 0 numbers, 1 phone book)
inline constexpr UINT WM_DIALER_LIST_CHANGED = 0x1022;  // a dialer list's rows changed (posted)
