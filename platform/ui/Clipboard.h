// The clipboard as the windows use it: opened by one window at a time, emptied and given text, or read
// as text. Text is UTF-16 (CF_UNICODETEXT); CF_TEXT is available whenever text is. GUI thread only;
// needs the process's QApplication (without one every call fails).
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <string>

namespace win::ui {

inline constexpr UINT CF_TEXT = 1, CF_UNICODETEXT = 13;

// False while another window holds the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Only while this thread holds the clipboard open.
BOOL EmptyClipboard();
// Puts the text (up to its first NUL) on the clipboard; only while it is open.
BOOL SetClipboardText(const std::u16string& text);
// Whether the clipboard holds data of the format (CF_TEXT and CF_UNICODETEXT: text).
BOOL IsClipboardFormatAvailable(UINT format);
// The clipboard's text, empty for none.
std::u16string GetClipboardText();

} // namespace win::ui
