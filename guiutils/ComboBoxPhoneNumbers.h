// The phone-number combo boxes' shared pieces: the translated name of a kind of number.
#pragma once

#include <string>

// "Mobile", "Home" or "Office" (a PhoneKind of model/VCard.h) in the UI language; any other kind "".
std::u16string GetPhoneKindName(int kind);
