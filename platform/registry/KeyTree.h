// The registry's key tree in memory and its text form on disk.
//
// File form (UTF-8, one item a line):
//   ; comment
//   [Software\Velmo\Settings\Conn]        a key; its parents exist implicitly
//   "Port"=dword:0000932a                 a value of the key above
//   @=sz:"text"                           the key's unnamed value
// Data: dword:8 hex digits, qword:16 hex digits, sz: / expand_sz: / multi_sz: a quoted UTF-16 text with
// the escapes \\ \" \0 \n \r \t \uXXXX (the exact units stored, a terminator written as \0),
// hex:bytes for REG_BINARY and hex(type):bytes for everything else, bytes as "aa,bb,..".
// Key names escape '%', '[', ']' and control characters as %XX.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// Case folding used for key and value names.
bool NamesEqual(std::u16string_view a, std::u16string_view b);
int CompareNames(std::u16string_view a, std::u16string_view b);

struct Value {
    std::u16string name; // empty: the unnamed value
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::u16string name;
    std::vector<Value> values; // in the order they were first stored
    std::vector<Key> subkeys;  // kept in CompareNames order

    Key* FindSubkey(std::u16string_view name);
    const Key* FindSubkey(std::u16string_view name) const;
    // Finds or inserts in name order; `created` tells which.
    Key& AddSubkey(std::u16string_view name, bool* created = nullptr);
    bool RemoveSubkey(std::u16string_view name);
    Value* FindValue(std::u16string_view name);
    const Value* FindValue(std::u16string_view name) const;
    // Stores a value, keeping its place (and the case of its name) when it exists already.
    void SetValue(std::u16string_view name, DWORD type, std::vector<uint8_t> data);
    bool RemoveValue(std::u16string_view name);

    Key* Find(const std::vector<std::u16string>& path);
    const Key* Find(const std::vector<std::u16string>& path) const;
};

// Result of reading a stored tree.
struct ParseResult {
    Key root;
    size_t badLines = 0;     // lines that could not be read and were skipped
    size_t firstBadLine = 0; // 1-based number of the first of them
};

ParseResult ParseTree(std::string_view text);
std::string FormatTree(const Key& root);

} // namespace registry
