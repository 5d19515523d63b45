// The words of a desktop command text: the position rule by which the command interpreter reads a
// command's words, and the split of a whole command into its form, keyword, argument and rest.
// Words are separated by blanks (U+0020) only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The position that no word follows any more.
inline constexpr size_t kCmdTextNone = std::u16string::npos;

// Reads the word at `pos`: skips a run of blanks, takes the characters up to the next blank or the
// end, and moves `pos` one past that blank. When only blanks or nothing remain, the word is empty
// and `pos` becomes kCmdTextNone.
std::u16string CmdNextWord(const std::u16string& text, size_t& pos);
// The text from `pos` to the end, unchanged; empty for kCmdTextNone or a position past the end.
std::u16string CmdRestFrom(const std::u16string& text, size_t pos);

// A command split into its parts.
struct CmdText {
    enum class Form { Plain, Get, Set };
    Form form = Form::Plain;
    // The keyword as written (empty when there is none).
    std::u16string keyword;
    // GET and SET only: the word after the keyword (empty when it is missing).
    std::u16string argument;
    // Everything after the blank that ends the last word read, blanks and case kept.
    std::u16string rest;
};

// Splits a command: a first word exactly "GET" or "SET" is the form and the next word the keyword;
// otherwise the first word is the keyword. In the GET and SET forms the word after the keyword is
// the argument. The rest follows the last word read.
CmdText SplitCmdText(const std::u16string& text);

// A number as wcstol reads one in base 10: leading white space skipped, an optional sign, then the
// leading digits (none give 0); a value beyond the 32-bit range gives the nearest limit.
int32_t CmdNumber(const std::u16string& text);
