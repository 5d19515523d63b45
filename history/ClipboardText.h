// Text for the clipboard from the history windows and the main window: the own id, links. GUI thread
// only.
#pragma once

#include "platform/threads/MsgQueue.h"

#include <string>

// Puts the text on the clipboard as Unicode text with `owner` holding it open meanwhile; false on any
// failure (the clipboard held by another window, no application).
bool CopyTextToClipboard(const std::u16string& text, HWND owner = nullptr);
