// The private window messages of the in-call toolbars and their pop-ups: those an item or a pop-up
// sends to its own window or to the toolbar that hosts it, and those a toolbar sends its owner.
#pragma once

#include "platform/ui/Messages.h"

// ---- To the toolbar window or the pop-up itself --------------------------------------------------
inline constexpr UINT WM_CALLUI_BALLOON_CLOSE = WM_USER + 36;   // a balloon's close button: the balloon closes
inline constexpr UINT WM_CALLUI_ALERT_NEXT = WM_USER + 37;      // the next alert (wParam 1) or the current one (0)
inline constexpr UINT WM_CALLUI_ALERT_PREV = WM_USER + 38;      // the previous alert
inline constexpr UINT WM_CALLUI_BALLOON_LINK = WM_USER + 39;    // a balloon's link was clicked
inline constexpr UINT WM_CALLUI_POPUP_OPENED = WM_USER + 43;    // a menu or volume window opened
inline constexpr UINT WM_CALLUI_CLOSE_POPUPS = WM_USER + 44;    // every item closes its balloon or menu
inline constexpr UINT WM_CALLUI_MOUSE_LEFT = WM_USER + 56;      // items drop hover states, menus close
inline constexpr UINT WM_CALLUI_TOOLTIP = WM_USER + 57;         // wParam the tooltip kind, lParam 1 show, 0 hide

// ---- From a toolbar to its owner -------------------------------------------------------------------
inline constexpr UINT WM_CALLUI_ITEM_EVENT = WM_USER + 45; // a balloon link: wParam the link id

// Creation and mouse activation (WM_NCCREATE, WM_MOUSEACTIVATE and its answer), tool windows.
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;
