#include "model/CaseFold.h"

#include <QChar>

namespace {

// Calls `out(folded code point, begin, end)` for each code point of `text` at [begin, end).
template <class Out> void ForEachFolded(std::u16string_view text, Out&& out)
{
    for (size_t i = 0; i < text.size();) {
        char32_t c = text[i];
        size_t n = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1])) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            n = 2;
        }
        out(QChar::isSurrogate(c) ? c : QChar::toCaseFolded(c), i, i + n);
        i += n;
    }
}

void Append(std::u16string& s, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        s += static_cast<char16_t>(QChar::highSurrogate(c));
        s += static_cast<char16_t>(QChar::lowSurrogate(c));
    } else {
        s += static_cast<char16_t>(c);
    }
}

} // namespace

std::u16string CaseFolded(std::u16string_view text)
{
    std::u16string folded;
    folded.reserve(text.size());
    ForEachFolded(text, [&](char32_t c, size_t, size_t) { Append(folded, c); });
    return folded;
}

std::vector<std::pair<size_t, size_t>> FindCaseFolded(std::u16string_view text, std::u16string_view term)
{
    std::vector<std::pair<size_t, size_t>> hits;
    const std::u16string key = CaseFolded(term);
    if (key.empty())
        return hits;
    // The folded text, and for each of its units the code point of `text` it came from: a folded
    // letter need not take as many units as the letter it stands for.
    std::u16string folded;
    std::vector<std::pair<size_t, size_t>> source;
    folded.reserve(text.size());
    source.reserve(text.size());
    ForEachFolded(text, [&](char32_t c, size_t begin, size_t end) {
        Append(folded, c);
        source.resize(folded.size(), {begin, end});
    });
    for (size_t at = folded.find(key); at != std::u16string::npos; at = folded.find(key, at + key.size())) {
        const size_t begin = source[at].first, end = source[at + key.size() - 1].second;
        // A match that starts inside the code point the last one ended in is not a match of its own.
        if (!hits.empty() && begin < hits.back().second)
            continue;
        hits.emplace_back(begin, end);
    }
    return hits;
}
