// Percent escapes of a URL text back into characters, for addresses that come from a social network.
#pragma once

#include <string>

// Decodes the escapes of the characters that URLs escape for safety or reserve (space, quotes,
// brackets, "/", ":", "?" ...) and a pair of escapes that is one two-byte UTF-8 character; every
// other escape stays as written. Escapes of control characters (below 0x20, and 0x7F) stay escaped,
// so that the decoded address never carries a line break or a NUL into a request.
std::u16string UrlPercentDecode(std::u16string text);
