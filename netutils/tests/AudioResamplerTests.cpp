#include "netutils/AudioResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A test signal with some curvature, different at every sample.
std::vector<float> Signal(size_t n, size_t offset = 0)
{
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = float(std::sin(0.05 * double(i + offset)) + 0.3 * std::cos(0.013 * double(i + offset)));
    return s;
}

// Runs two calls (the first fills the history) and returns the output of the second.
std::vector<float> SteadyState(CAudioResampler& r, DWORD n, DWORD m, std::vector<float>& extended)
{
    std::vector<float> first = Signal(n);
    std::vector<float> out(m, NAN);
    r.Resample(first.data(), n, out.data(), m);
    std::vector<float> second = Signal(n, n);
    out.assign(m, NAN);
    r.Resample(second.data(), n, out.data(), m);
    extended = {first[n - 2], first[n - 1]};
    extended.insert(extended.end(), second.begin(), second.end());
    return out;
}

TEST(AudioResampler, ConstantInputStaysConstantInEveryMethod)
{
    const struct {
        DWORD n, m;
    } cases[] = {
        {320, 320}, // first call averages (318 samples), the next ones copy
        {160, 320}, // quadratic
        {441, 320}, // box filter, reduction
        {320, 160}, // box filter, pairs
        {250, 320}, // box filter, enlargement below 2
        {2, 320},   // quadratic from nothing but the history
    };
    for (const auto& c : cases) {
        CAudioResampler r;
        const std::vector<float> in(c.n, 0.625f);
        for (int call = 0; call < 3; ++call) {
            std::vector<float> out(c.m, NAN);
            r.Resample(in.data(), c.n, out.data(), c.m);
            for (DWORD i = 0; i < c.m; ++i)
                ASSERT_NEAR(out[i], 0.625f, 1e-6) << c.n << "->" << c.m << " call " << call << " out " << i;
        }
    }
}

TEST(AudioResampler, NothingToReadOrWriteLeavesTheHistory)
{
    CAudioResampler r;
    const std::vector<float> in = Signal(320);
    std::vector<float> out(320, 5.0f);
    r.Resample(in.data(), 320, out.data(), 0); // m = 0: untouched
    EXPECT_EQ(out[0], 5.0f);
    for (DWORD n : {0u, 1u}) {
        r.Resample(in.data(), n, out.data(), 320);
        for (float v : out)
            ASSERT_EQ(v, 0.0f);
    }
    // Still no history: 320 into 320 averages 318 samples instead of copying.
    r.Resample(in.data(), 320, out.data(), 320);
    EXPECT_NE(out[1], in[1]);
    // With history the same lengths copy: the two held samples, then the first 318 new ones.
    const std::vector<float> next = Signal(320, 320);
    r.Resample(next.data(), 320, out.data(), 320);
    EXPECT_EQ(out[0], in[318]);
    EXPECT_EQ(out[1], in[319]);
    for (DWORD i = 2; i < 320; ++i)
        ASSERT_EQ(out[i], next[i - 2]) << i;
}

TEST(AudioResampler, DoublingHitsTheInputAtEvenOutputs)
{
    CAudioResampler r;
    std::vector<float> e;
    const std::vector<float> out = SteadyState(r, 160, 320, e);
    for (DWORD k = 0; k < 160; ++k)
        ASSERT_EQ(out[2 * k], e[k]) << k;
    // Odd outputs lie on the parabola through E[k], E[k+1], E[k+2] at t = 0.5.
    for (DWORD k = 0; k < 160; ++k) {
        const float expect = 0.375f * e[k] + 0.75f * e[k + 1] - 0.125f * e[k + 2];
        ASSERT_NEAR(out[2 * k + 1], expect, 1e-5) << k;
    }
}

TEST(AudioResampler, HalvingAveragesPairs)
{
    CAudioResampler r;
    std::vector<float> e;
    const std::vector<float> out = SteadyState(r, 320, 160, e);
    for (DWORD i = 0; i < 160; ++i)
        ASSERT_NEAR(out[i], (e[2 * i] + e[2 * i + 1]) / 2, 1e-6) << i;
}

// The box filter in double precision: output i is the mean of E over its window [a, b). The window
// edges advance by float(N) / float(m) added up in single precision, as the filter defines them.
std::vector<double> BoxReference(const std::vector<float>& e, size_t count, size_t m)
{
    std::vector<double> out(m);
    const float step = float(count) / float(m);
    float edge = 0;
    for (size_t i = 0; i < m; ++i) {
        const double a = edge;
        edge += step;
        const double b = edge;
        double sum = 0;
        for (size_t j = size_t(a); j < count && double(j) < b; ++j)
            sum += e[j] * (std::min(b, double(j + 1)) - std::max(a, double(j)));
        out[i] = sum / (std::min(b, double(count)) - a);
    }
    return out;
}

TEST(AudioResampler, NonIntegerReductionMatchesTheBoxFilter)
{
    CAudioResampler r;
    std::vector<float> e;
    const std::vector<float> out = SteadyState(r, 441, 320, e);
    const std::vector<double> ref = BoxReference(e, 441, 320);
    for (DWORD i = 0; i < 320; ++i)
        ASSERT_NEAR(out[i], ref[i], 1e-5) << i;
}

TEST(AudioResampler, LastOutputIsWrittenWhenThePositionRoundsUpToTheEnd)
{
    // Lengths whose accumulated single-precision position reaches float(n) before the last output.
    const std::pair<DWORD, DWORD> cases[] = {{214, 8549}, {217, 8503}, {219, 8455}};
    for (const auto& [n, m] : cases) {
        CAudioResampler r;
        const std::vector<float> in(n, -0.25f);
        std::vector<float> out(m);
        for (int call = 0; call < 2; ++call) {
            out.assign(m, NAN);
            r.Resample(in.data(), n, out.data(), m);
            ASSERT_NEAR(out[m - 1], -0.25f, 1e-6) << n << "->" << m << " call " << call;
        }
    }
}

} // namespace
