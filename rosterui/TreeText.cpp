#include "rosterui/TreeText.h"

#include <QChar>

#include <array>
#include <memory>

namespace treetext {

namespace {

const std::array<char16_t, 0x10000>& FoldTable()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<char16_t, 0x10000>>();
        for (unsigned c = 0; c < 0x10000; ++c) {
            const QChar q(static_cast<char16_t>(c));
            // Surrogate halves stay as they are: a pair is never folded into another pair.
            (*t)[c] = q.isSurrogate() ? static_cast<char16_t>(c) : q.toLower().unicode();
        }
        return t;
    }();
    return *table;
}

bool TreeTextIsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

} // namespace

char16_t FoldCase(char16_t c) { return FoldTable()[c]; }

std::u16string Lower(std::u16string_view text)
{
    const auto& table = FoldTable();
    std::u16string out(text);
    for (char16_t& c : out)
        c = table[c];
    return out;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const auto& table = FoldTable();
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = table[a[i]], y = table[b[i]];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::u16string_view TrimLeft(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && TreeTextIsBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::u16string_view Trim(std::u16string_view text)
{
    text = TrimLeft(text);
    size_t n = text.size();
    while (n > 0 && TreeTextIsBlank(text[n - 1]))
        --n;
    return text.substr(0, n);
}

} // namespace treetext
