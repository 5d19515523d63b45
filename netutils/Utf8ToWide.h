// UTF-8 text (exception texts from std::exception::what among them) as the program's wide text.
#pragma once

#include "platform/win/Text.h"

#include <string>
#include <string_view>

// Invalid sequences become U+FFFD; the conversion never throws.
inline std::u16string Utf8ToWide(std::string_view text) { return win::Utf8ToUtf16(text); }
