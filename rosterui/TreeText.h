// Case-blind text of the contact tree: one lower-case form per UTF-16 code unit (the whole Basic
// Multilingual Plane), for the find text and the name order.
#pragma once

#include <string>
#include <string_view>

namespace treetext {

char16_t FoldCase(char16_t c);
std::u16string Lower(std::u16string_view text);
// <0, 0, >0 by the folded code units.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
// The text without leading blanks (spaces and tabs).
std::u16string_view TrimLeft(std::u16string_view text);
// The text without blanks at either end.
std::u16string_view Trim(std::u16string_view text);

} // namespace treetext
