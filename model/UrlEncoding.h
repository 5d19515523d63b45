// Texts for URL query values: percent-encoding of everything but ASCII letters and digits (or the
// unreserved characters), and the
// UTF-16 to UTF-8 conversion it goes through for wide texts. Any thread.
#pragma once

#include <string>
#include <string_view>

// Letters A-Z, a-z and digits kept; every other byte (the blank, '-', '.', '_' and '~' too) becomes '%'
// and two upper-case hex digits. The wide form encodes the text's UTF-8 bytes.
std::string UrlPercentEncode(std::string_view text);
std::string UrlPercentEncode(std::u16string_view text);
// The same with the unreserved characters of a URL kept as well: letters, digits, '-', '.', '_' and '~'.
std::string UrlPercentEncodeUnreserved(std::u16string_view text);

// UTF-8 of a wide text, ended at its first null character (a null pointer gives an empty text). A text
// of 0x7FFFFFFE characters or more raises E_INVALIDARG (SYSUtilsException).
std::string WideToUtf8(std::u16string_view text);
std::string WideToUtf8(const char16_t* text);
