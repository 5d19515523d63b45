// Test support: an Exec value of a desktop entry split into its arguments the way a desktop session
// does it: the string-value escapes first, then the quoting of arguments, then
// "%%" as a single "%". Nullopt for a value the rules refuse (an open quote, a bad escape).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::optional<std::vector<std::string>> SplitDesktopExec(std::string_view stored)
{
    std::string value;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != '\\') {
            value += stored[i];
            continue;
        }
        if (++i == stored.size())
            return std::nullopt;
        switch (stored[i]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: return std::nullopt;
        }
    }
    std::vector<std::string> args;
    for (size_t i = 0; i < value.size();) {
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (value[i] == '"') {
            for (++i;; ++i) {
                if (i == value.size())
                    return std::nullopt;
                if (value[i] == '"')
                    break;
                if (value[i] == '\\') {
                    if (i + 1 == value.size() || std::string_view("\"`$\\").find(value[i + 1]) == std::string_view::npos)
                        return std::nullopt;
                    ++i;
                }
                arg += value[i];
            }
            ++i;
        } else {
            while (i < value.size() && value[i] != ' ')
                arg += value[i++];
        }
        std::string plain;
        for (size_t k = 0; k < arg.size(); ++k) {
            plain += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%')
                ++k;
        }
        args.push_back(std::move(plain));
    }
    return args;
}

} // namespace testsupport
