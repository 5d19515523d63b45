// Placing a telephone call from any dialer, and remembering it in the dialed-number history.
#pragma once

#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"

#include <string>

struct HWND__;
using HWND = HWND__*;

// Hands the number (international form) to the main window: a contact of the service goes through
// its DialToNumber, a phone-book entry and a number without contact through CallPhoneNumber. While
// the call is placed the main window's message boxes are parented to `owner` when it is a window.
// A placed call is recorded in the history with the name the dialer shows for it. `kind` is a
// PhoneKind. Non-zero when the call was placed; 0 for an empty number or without a main window.
int DialPhoneNumber(const std::u16string& number, int kind, CObjPtr<CGUIUser> contact, const std::u16string& name,
                    HWND owner, bool askToJoin);
