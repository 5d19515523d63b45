// The private window messages of the in-call toolbars and their pop-ups: those an item or a pop-up
// sends to its own window or to the toolbar that hosts it, and those a toolbar sends its owner.
#pragma once

#include "platform/ui/Messages.h"

#include <memory>
#include <string>

// ---- To the toolbar window or the pop-up itself --------------------------------------------------
inline constexpr UINT WM_CALLUI_BALLOON_CLOSE = WM_USER + 36;   // a balloon's close button: the balloon closes
inline constexpr UINT WM_CALLUI_ALERT_NEXT = WM_USER + 37;      // the next alert (wParam 1) or the current one (0)
inline constexpr UINT WM_CALLUI_ALERT_PREV = WM_USER + 38;      // the previous alert
inline constexpr UINT WM_CALLUI_BALLOON_LINK = WM_USER + 39;    // a balloon's link was clicked
inline constexpr UINT WM_CALLUI_ALERTS_CHANGED = WM_USER + 40;  // the alert count changed: show or hide the button
inline constexpr UINT WM_CALLUI_RECORDING_CHANGED = WM_USER + 41; // wParam 1 recording, 0 not
inline constexpr UINT WM_CALLUI_QUALITY_BALLOON = WM_USER + 42; // the quality meter opens its balloon
inline constexpr UINT WM_CALLUI_POPUP_OPENED = WM_USER + 43;    // a menu or volume window opened
inline constexpr UINT WM_CALLUI_CLOSE_POPUPS = WM_USER + 44;    // every item closes its balloon or menu
inline constexpr UINT WM_CALLUI_REFRESH_AUDIO_DEVICE = WM_USER + 49; // wParam 1 microphone, 0 speaker
inline constexpr UINT WM_CALLUI_MOUSE_LEFT = WM_USER + 56;      // items drop hover states, menus close
inline constexpr UINT WM_CALLUI_TOOLTIP = WM_USER + 57;         // wParam the tooltip kind, lParam 1 show, 0 hide

// ---- From a toolbar or an in-call window to its owner (all posted) ---------------------------------
inline constexpr UINT WM_CALLUI_ITEM_EVENT = WM_USER + 45;      // a balloon link: wParam the link id
inline constexpr UINT WM_CALLUI_RIBBON_ITEM = WM_USER + 46;     // wParam an owned payload: the item's id text
inline constexpr UINT WM_CALLUI_END_CALL = WM_USER + 47;        // wParam 1
inline constexpr UINT WM_CALLUI_STANDARD_VIEW = WM_USER + 48;   // the full-screen bar's switch to standard view
inline constexpr UINT WM_CALLUI_TOOLBAR_READY = WM_USER + 50;   // the full-screen bar was made
inline constexpr UINT WM_CALLUI_CAMERA_SETTINGS = WM_USER + 51; // the camera menu's settings entry
inline constexpr UINT WM_CALLUI_MIC_AUTO_ADJUST = WM_USER + 52; // the microphone menu's automatic entry
inline constexpr UINT WM_CALLUI_RIBBON_BUTTON = WM_USER + 58;   // a top ribbon button
inline constexpr UINT WM_CALLUI_WATCH_TOGETHER = WM_USER + 62;  // wParam 1 shown / checked; lParam the sender
inline constexpr UINT WM_CALLUI_PUSH_TO_TALK = WM_USER + 63;    // wParam 1 pressed; lParam 0 talk, 1 lock
inline constexpr UINT WM_CALLUI_PLAYER_TEXT = WM_USER + 64;     // wParam an owned payload: a text for the player

// lParam of WM_CALLUI_WATCH_TOGETHER: who sent it.
inline constexpr LPARAM kWatchFromToolbar = 23;
inline constexpr LPARAM kWatchFromPlayer = 22;
inline constexpr LPARAM kWatchFromOther = 0; // push-to-talk, the video picker

// Creation and mouse activation (WM_NCCREATE, WM_MOUSEACTIVATE and its answer), tool windows.
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// The texts of WM_CALLUI_RIBBON_ITEM and WM_CALLUI_PLAYER_TEXT travel as owned payloads: the message
// holds the text until it is handled or dropped, so it is freed either way.
inline BOOL PostCallUiText(HWND hwnd, UINT message, const std::u16string& text)
{
    return win::PostMessagePayload(hwnd, message, 0, std::make_shared<std::u16string>(text));
}
// The text of the message being handled; null when it carries none, which the receiver ignores.
inline std::shared_ptr<std::u16string> CallUiText() { return win::CurrentPayloadAs<std::u16string>(); }
