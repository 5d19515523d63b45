// The private messages between a history window, its history list and its list of views.
#pragma once

#include "platform/ui/Messages.h"

// Posted by a history list: wParam 0 Ctrl+A, 1 Enter, 2 Delete.
inline constexpr UINT WM_HISTORY_LIST_KEY = 0x100A;
// Sent by the list of views after a left click.
inline constexpr UINT WM_SELECTOR_CLICKED = 0x100C;
// Posted by a history list: wParam the row or -1, lParam one of HistoryListEvent.
inline constexpr UINT WM_HISTORY_LIST_EVENT = 0x101F;

enum HistoryListEvent : int {
    kHistRepaint = 0,
    kHistLeftDown = 1,
    kHistLeftDouble = 2,
    kHistRightDown = 3,
    kHistRightDouble = 4,
    kHistRefilled = 5,
};

// Sent by the chat history list after a right press (it has taken the focus): the window's row menu.
inline constexpr UINT WM_LIST_CONTEXT_MENU = 0x1021;
// Posted by the chat history list: Ctrl+C (copy the selected rows) and Delete (remove them).
inline constexpr UINT WM_CHATLIST_COPY = 0x1067;
inline constexpr UINT WM_CHATLIST_DELETE = 0x1068;
