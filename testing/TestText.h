#pragma once
// The program's text in a test's own terms: UTF-16 as UTF-8 for GoogleTest's expectations and
// messages, and a test's UTF-8 literals as the program's UTF-16.
#include <string>

#include "platform/win/Text.h"

namespace velmo_test {

inline std::string N(const std::u16string& s) { return win::Utf16ToUtf8(s); }
inline std::u16string W(const std::string& s) { return win::Utf8ToUtf16(s); }

} // namespace velmo_test
