// Text compared without regard to case, as the chat-history search does: Unicode's simple case
// folding (each code point to one), the one folding that the search term, the stored messages and the
// marks in the message preview all go by.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// `text` case-folded. An unpaired surrogate stays as it is.
std::u16string CaseFolded(std::u16string_view text);

// Where `term` occurs in `text` without regard to case: [begin, end) offsets in `text`'s own code
// units, in order and not overlapping, each range covering whole code points. An empty term occurs
// nowhere.
std::vector<std::pair<size_t, size_t>> FindCaseFolded(std::u16string_view text, std::u16string_view term);
