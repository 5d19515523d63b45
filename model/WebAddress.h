// Telling web addresses from other texts: links that come from other users, cards and pages are
// opened or fetched only when they are http or https, so that no other scheme reaches a local file
// or a program.
#pragma once

#include <string_view>

// Whether `text` begins with `scheme` (lower case, with its "://") and has more after it; the case of
// the text's scheme does not matter.
bool HasUrlScheme(std::u16string_view text, std::u16string_view scheme);
bool HasUrlScheme(std::string_view text, std::string_view scheme);

// An http or https address with something after the scheme.
bool IsWebAddress(std::u16string_view text);
bool IsWebAddress(std::string_view text);
