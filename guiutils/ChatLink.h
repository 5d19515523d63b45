// The chat text's link rule, shared by the chat history and the message view: a left-button release
// on a detected link opens the link's text in the user's browser when it is an http or https address;
// anything else is not opened.
#pragma once

#include "platform/ui/RichEdit.h"

// True when the link was handed to the browser.
bool OnChatLink(win::ui::RichEdit& edit, UINT mouseMessage, int start, int end);
