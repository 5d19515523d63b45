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

// The name a dialer shows for a number in international form that no entry was picked for: the
// contact list's contact with that number, else the phone book's first entry with it (the store is
// asked, waiting at most its own limit). `kind` becomes the PhoneKind of the matching number when one
// is known and is left as it is otherwise. Empty when nobody has the number.
std::u16string FindNameForNumber(const std::u16string& full, int& kind);

// Opens a calling-credit page the service named (buy credits, rates) through the main window; only
// web addresses (http, https) are opened, anything else, and an empty address, opens nothing.
void OpenCreditsPage(const std::u16string& address);
