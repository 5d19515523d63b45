// Test support for audio: tones, levels and the dominant frequency of 16-bit or float signals, and the
// raw 16-bit little-endian form the command-line audio tools (sox, ffmpeg) read and write.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace velmo_test {

// A sine of `hz` at `rate` with peak `amplitude` on the 16-bit scale.
inline std::vector<float> Tone(double hz, int rate, size_t count, double amplitude = 10000.0)
{
    std::vector<float> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return s;
}

// Root mean square, and the same in dB against full scale (32768).
template <typename T> double Rms(const std::vector<T>& s, size_t from = 0)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < s.size(); ++i, ++n)
        sum += static_cast<double>(s[i]) * static_cast<double>(s[i]);
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}
template <typename T> double RmsDb(const std::vector<T>& s, size_t from = 0)
{
    const double r = Rms(s, from);
    return r > 0 ? 20.0 * std::log10(r / 32768.0) : -200.0;
}

// Power of one frequency (a single DFT bin at any frequency).
template <typename T> double PowerAt(const std::vector<T>& s, double hz, int rate, size_t from = 0)
{
    double re = 0, im = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const double a = 2.0 * M_PI * hz * static_cast<double>(i - from) / rate;
        re += static_cast<double>(s[i]) * std::cos(a);
        im -= static_cast<double>(s[i]) * std::sin(a);
    }
    return re * re + im * im;
}

// The share of a signal's power that one frequency holds, by Goertzel's recurrence: about 1 for a pure
// sine of that frequency, about 0 for a sine far from it, for noise or for silence.
template <typename T> double ToneShare(const std::vector<T>& s, double hz, int rate, size_t from = 0)
{
    if (from >= s.size())
        return 0.0;
    const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double prev = 0, prev2 = 0, energy = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const double x = static_cast<double>(s[i]);
        const double next = x + coeff * prev - prev2;
        prev2 = prev;
        prev = next;
        energy += x * x;
    }
    const double power = prev * prev + prev2 * prev2 - coeff * prev * prev2;
    const double n = static_cast<double>(s.size() - from);
    return energy > 0 ? 2.0 * power / (n * energy) : 0.0;
}

// ToneShare over consecutive blocks of `block` samples from `from` on, averaged: a short block keeps a
// slight frequency drift (a resampler, a clock corrector) from turning the bin's phase around.
template <typename T> double MeanToneShare(const std::vector<T>& s, double hz, int rate, size_t from, size_t block)
{
    double sum = 0;
    size_t n = 0;
    for (size_t at = from; block && at + block <= s.size(); at += block, ++n)
        sum += ToneShare(std::vector<T>(s.begin() + at, s.begin() + at + block), hz, rate);
    return n ? sum / static_cast<double>(n) : 0.0;
}

// ToneShare over consecutive blocks of `block` samples, each block weighed by its power: the share of
// the sound's power that the frequency holds where there is sound. A stall that cuts a short tone in
// two (a gap of silence, the tone's phase moved after it) leaves it as it was, where one bin over the
// whole span would count the gap and let the two parts' phases cancel.
template <typename T> double PowerWeightedToneShare(const std::vector<T>& s, double hz, int rate, size_t block)
{
    double tone = 0, total = 0;
    for (size_t at = 0; block && at + block <= s.size(); at += block) {
        const std::vector<T> part(s.begin() + long(at), s.begin() + long(at + block));
        double energy = 0;
        for (const T x : part)
            energy += static_cast<double>(x) * static_cast<double>(x);
        tone += ToneShare(part, hz, rate) * energy;
        total += energy;
    }
    return total > 0 ? tone / total : 0.0;
}

// The strongest frequency between 50 Hz and rate / 2: a 10 Hz scan, then 0.25 Hz steps around the peak.
template <typename T> double DominantFrequency(const std::vector<T>& s, int rate, size_t from = 0)
{
    double best = 0, bestPower = -1;
    for (double f = 50; f < rate / 2.0; f += 10) {
        const double p = PowerAt(s, f, rate, from);
        if (p > bestPower)
            bestPower = p, best = f;
    }
    const double centre = best;
    for (double f = centre - 10; f <= centre + 10; f += 0.25) {
        const double p = PowerAt(s, f, rate, from);
        if (p > bestPower)
            bestPower = p, best = f;
    }
    return best;
}

// The samples from the first to the last one louder than `threshold` (empty when none is).
inline std::vector<int16_t> LoudPart(const std::vector<int16_t>& s, int threshold)
{
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    return first < s.size() ? std::vector<int16_t>(s.begin() + long(first), s.begin() + long(last) + 1)
                            : std::vector<int16_t>{};
}

inline std::vector<uint8_t> ToS16le(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b;
    b.reserve(s.size() * 2);
    for (int16_t v : s) {
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return b;
}
inline std::vector<int16_t> FromS16le(const std::vector<uint8_t>& b, size_t skipBytes = 0)
{
    std::vector<int16_t> s;
    for (size_t i = skipBytes; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    return s;
}

} // namespace velmo_test
