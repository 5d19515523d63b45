// Test data shared by the test binaries.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// `n` bytes of a repeating pattern, so that order and completeness can be checked.
inline std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

} // namespace testsupport
