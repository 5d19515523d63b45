// A speech-like test sound of the speech benchmarks: three tones, one of them swelling three times a
// second, on the 16-bit scale.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace velmo_bench {

inline std::vector<float> Speechlike(size_t n, int rate)
{
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] = static_cast<float>(6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 660 * t) +
                                  1500 * std::sin(2 * M_PI * 1320 * t) * std::sin(2 * M_PI * 3 * t));
    }
    return s;
}

} // namespace velmo_bench
