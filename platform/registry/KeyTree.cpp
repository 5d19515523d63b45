#include "platform/registry/KeyTree.h"
#include "platform/win/HexDigit.h"

#include "platform/registry/Registry.h"
#include "platform/win/Text.h"
#include "platform/win/LeBytes.h"

#include <algorithm>
#include <cstdio>

namespace registry {

namespace {

WCHAR Fold(WCHAR c) { return win::WCharToLower(c); }

// ---- Writing ---------------------------------------------------------------------------------

void AppendHexByte(std::string& out, uint8_t b)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
}

void AppendKeyName(std::string& out, std::u16string_view name)
{
    for (char c : win::Utf16ToUtf8(name)) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '%' || c == '[' || c == ']') {
            out += '%';
            AppendHexByte(out, b);
        } else {
            out += c;
        }
    }
}

// A UTF-16 unit sequence as a quoted text; surrogate pairs become UTF-8, everything unprintable an escape.
void AppendQuoted(std::string& out, std::u16string_view units)
{
    out += '"';
    for (size_t i = 0; i < units.size();) {
        char16_t c = units[i];
        switch (c) {
        case u'\\': out += "\\\\"; ++i; continue;
        case u'"': out += "\\\""; ++i; continue;
        case 0: out += "\\0"; ++i; continue;
        case u'\n': out += "\\n"; ++i; continue;
        case u'\r': out += "\\r"; ++i; continue;
        case u'\t': out += "\\t"; ++i; continue;
        default: break;
        }
        win::DecodedChar d = win::DecodeUtf16(units.data() + i, units.size() - i);
        if (!d.valid || c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
            ++i;
            continue;
        }
        char enc[4];
        out.append(enc, win::EncodeUtf8(d.cp, enc));
        i += d.len;
    }
    out += '"';
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

const char* TextTypeName(DWORD type)
{
    return type == REG_SZ ? "sz" : type == REG_EXPAND_SZ ? "expand_sz" : "multi_sz";
}

void AppendValue(std::string& out, const Value& v)
{
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    const auto& d = v.data;
    if (v.type == REG_DWORD && d.size() == 4) {
        char buf[16];
        const uint32_t x = win::LoadLe32(d.data());
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(x));
        out += buf;
    } else if (v.type == REG_QWORD && d.size() == 8) {
        const uint64_t x = win::LoadLe64(d.data());
        char buf[32];
        std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(x));
        out += buf;
    } else if (IsTextType(v.type) && d.size() % 2 == 0) {
        std::u16string units(d.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(d[2 * i] | d[2 * i + 1] << 8);
        out += TextTypeName(v.type);
        out += ':';
        AppendQuoted(out, units);
    } else {
        if (v.type == REG_BINARY) {
            out += "hex:";
        } else {
            char buf[24];
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
            out += buf;
        }
        for (size_t i = 0; i < d.size(); ++i) {
            if (i)
                out += ',';
            AppendHexByte(out, d[i]);
        }
    }
    out += '\n';
}

void AppendKey(std::string& out, const Key& key, std::string& path)
{
    size_t mark = path.size();
    // A key with sub-keys exists through them; it needs a line of its own only for its values.
    if (!path.empty() && (!key.values.empty() || key.subkeys.empty())) {
        out += '[';
        out += path;
        out += "]\n";
        for (const Value& v : key.values)
            AppendValue(out, v);
    }
    for (const Key& sub : key.subkeys) {
        if (!path.empty())
            path += '\\';
        AppendKeyName(path, sub.name);
        AppendKey(out, sub, path);
        path.resize(mark);
    }
}

// ---- Reading ---------------------------------------------------------------------------------

// Deepest key a stored file may name (as deep as a Windows registry tree may go). Copying, writing and
// freeing the tree recurse once per level, so a file naming a far deeper key would exhaust the stack.
constexpr size_t kMaxKeyDepth = 512;

using win::HexDigit;

bool ParseHexNumber(std::string_view s, size_t digits, uint64_t& out)
{
    if (s.size() != digits)
        return false;
    out = 0;
    for (char c : s) {
        int v = HexDigit(c);
        if (v < 0)
            return false;
        out = (out << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

bool ParseKeyName(std::string_view s, std::u16string& out)
{
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            bytes += s[i];
            continue;
        }
        int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
        // A backslash separates keys; a name holding one could not be reached, nor written back.
        if (hi < 0 || lo < 0 || (hi << 4 | lo) == '\\')
            return false;
        bytes += static_cast<char>(hi << 4 | lo);
        i += 2;
    }
    if (bytes.empty())
        return false;
    out = win::Utf8ToUtf16(bytes);
    return true;
}

// Reads a quoted text at s[pos]; pos moves past the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::u16string& out)
{
    if (pos >= s.size() || s[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            win::DecodedChar d = win::DecodeUtf8(s.data() + pos, s.size() - pos);
            char16_t units[2];
            out.append(units, win::EncodeUtf16(d.cp, units));
            pos += d.len;
            continue;
        }
        if (++pos >= s.size())
            return false;
        switch (s[pos++]) {
        case '\\': out += u'\\'; break;
        case '"': out += u'"'; break;
        case '0': out += u'\0'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            uint64_t v = 0;
            if (pos + 4 > s.size() || !ParseHexNumber(s.substr(pos, 4), 4, v))
                return false;
            out += static_cast<char16_t>(v);
            pos += 4;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out)
{
    out.clear();
    if (s.empty())
        return true;
    for (size_t i = 0;; i += 3) {
        if (i + 2 > s.size())
            return false;
        int hi = HexDigit(s[i]);
        int lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        if (i + 2 == s.size())
            return true;
        if (s[i + 2] != ',')
            return false;
    }
}

bool ParseData(std::string_view s, DWORD& type, std::vector<uint8_t>& data)
{
    size_t colon = s.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view kind = s.substr(0, colon);
    std::string_view rest = s.substr(colon + 1);
    uint64_t n = 0;
    if (kind == "dword" || kind == "qword") {
        size_t width = kind == "dword" ? 4 : 8;
        if (!ParseHexNumber(rest, width * 2, n))
            return false;
        type = kind == "dword" ? REG_DWORD : REG_QWORD;
        data.resize(width);
        for (size_t i = 0; i < width; ++i)
            data[i] = static_cast<uint8_t>(n >> (8 * i));
        return true;
    }
    if (kind == "sz" || kind == "expand_sz" || kind == "multi_sz") {
        type = kind == "sz" ? REG_SZ : kind == "expand_sz" ? REG_EXPAND_SZ : REG_MULTI_SZ;
        size_t pos = 0;
        std::u16string units;
        if (!ParseQuoted(rest, pos, units) || pos != rest.size())
            return false;
        data.resize(units.size() * 2);
        for (size_t i = 0; i < units.size(); ++i) {
            data[2 * i] = static_cast<uint8_t>(units[i]);
            data[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
        }
        return true;
    }
    if (kind == "hex") {
        type = REG_BINARY;
        return ParseHexBytes(rest, data);
    }
    if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')') {
        std::string_view digits = kind.substr(4, kind.size() - 5);
        if (digits.empty() || digits.size() > 8)
            return false;
        uint32_t t = 0;
        for (char c : digits) {
            int v = HexDigit(c);
            if (v < 0)
                return false;
            t = (t << 4) | static_cast<uint32_t>(v);
        }
        type = t;
        return ParseHexBytes(rest, data);
    }
    return false;
}

} // namespace

bool NamesEqual(std::u16string_view a, std::u16string_view b) { return CompareNames(a, b) == 0; }

int CompareNames(std::u16string_view a, std::u16string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = Fold(a[i]);
        WCHAR y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

Key* Key::FindSubkey(std::u16string_view n)
{
    return const_cast<Key*>(static_cast<const Key*>(this)->FindSubkey(n));
}

const Key* Key::FindSubkey(std::u16string_view n) const
{
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const Key& k, std::u16string_view x) { return CompareNames(k.name, x) < 0; });
    return it != subkeys.end() && NamesEqual(it->name, n) ? &*it : nullptr;
}

Key& Key::AddSubkey(std::u16string_view n, bool* created)
{
    auto it = std::lower_bound(subkeys.begin(), subkeys.end(), n,
                               [](const Key& k, std::u16string_view x) { return CompareNames(k.name, x) < 0; });
    if (it != subkeys.end() && NamesEqual(it->name, n)) {
        if (created)
            *created = false;
        return *it;
    }
    if (created)
        *created = true;
    Key k;
    k.name = std::u16string(n);
    return *subkeys.insert(it, std::move(k));
}

bool Key::RemoveSubkey(std::u16string_view n)
{
    for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
        if (NamesEqual(it->name, n)) {
            subkeys.erase(it);
            return true;
        }
    }
    return false;
}

Value* Key::FindValue(std::u16string_view n)
{
    return const_cast<Value*>(static_cast<const Key*>(this)->FindValue(n));
}

const Value* Key::FindValue(std::u16string_view n) const
{
    for (const Value& v : values)
        if (NamesEqual(v.name, n))
            return &v;
    return nullptr;
}

void Key::SetValue(std::u16string_view n, DWORD type, std::vector<uint8_t> data)
{
    if (Value* v = FindValue(n)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    values.push_back(Value{std::u16string(n), type, std::move(data)});
}

bool Key::RemoveValue(std::u16string_view n)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (NamesEqual(it->name, n)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

Key* Key::Find(const std::vector<std::u16string>& path)
{
    return const_cast<Key*>(static_cast<const Key*>(this)->Find(path));
}

const Key* Key::Find(const std::vector<std::u16string>& path) const
{
    const Key* k = this;
    for (const auto& part : path) {
        k = k->FindSubkey(part);
        if (!k)
            return nullptr;
    }
    return k;
}

ParseResult ParseTree(std::string_view text)
{
    ParseResult result;
    Key* current = nullptr;
    size_t lineNo = 0;
    auto bad = [&] {
        if (result.badLines++ == 0)
            result.firstBadLine = lineNo;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            current = nullptr;
            if (line.size() < 3 || line.back() != ']') {
                bad();
                continue;
            }
            std::string_view path = line.substr(1, line.size() - 2);
            std::vector<std::u16string> parts;
            bool ok = true;
            size_t p = 0;
            while (ok) {
                size_t sep = path.find('\\', p);
                std::u16string part;
                ok = ParseKeyName(path.substr(p, sep == std::string_view::npos ? std::string_view::npos : sep - p),
                                  part);
                if (ok && parts.size() == kMaxKeyDepth)
                    ok = false;
                if (ok)
                    parts.push_back(std::move(part));
                if (sep == std::string_view::npos)
                    break;
                p = sep + 1;
            }
            if (!ok) {
                bad();
                continue;
            }
            Key* k = &result.root;
            for (const auto& part : parts)
                k = &k->AddSubkey(part);
            current = k;
            continue;
        }
        // A value line.
        std::u16string name;
        size_t p = 0;
        if (line[0] == '@') {
            p = 1;
        } else if (!ParseQuoted(line, p, name)) {
            bad();
            continue;
        }
        DWORD type = 0;
        std::vector<uint8_t> data;
        if (!current || p >= line.size() || line[p] != '=' || !ParseData(line.substr(p + 1), type, data)) {
            bad();
            continue;
        }
        current->SetValue(name, type, std::move(data));
    }
    return result;
}

std::string FormatTree(const Key& root)
{
    std::string out = "; Velmo settings registry (HKEY_CURRENT_USER)\n";
    std::string path;
    AppendKey(out, root, path);
    return out;
}

} // namespace registry
