// Version texts of the form "a.b.c.d" as the service announces them, made comparable.
#pragma once

#include <cstdint>
#include <string>

// The 64-bit key of a version text: up to four dot-separated unsigned numbers a, b, c, d (missing parts
// are 0), laid out as a << 48 | b << 32 | c << 16 | d, so that keys compare as the versions do. Each part
// is held to 65535, so that a larger part cannot spill into its neighbour and make an older version
// look newer. Reading stops at the first part that is not a number; an empty text gives 0.
uint64_t ParseVersionText(const std::u16string& text);

// The program's own file version as "%u.%u.%u.%u", read through the runtime's version object (the
// class record CF_Version) at each call; empty when it cannot be read.
std::u16string OwnVersionText();
