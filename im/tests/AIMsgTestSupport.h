// Test support for application messages: every field of a message as one line of tokens (the form
// the independent peer testing/aimsg_peer.py reads and writes), and a filler of non-trivial values.
#pragma once

#include "im/AIMsg.h"

#include <cstdio>
#include <string>

namespace aimsg_tests {

// "<type> n:<number> t:<hex of UTF-16LE> ...", an extension as level, three texts, trailing byte.
class CLineDump final : public IAIMsgFieldVisitor {
public:
    std::string line;
    void Byte(BYTE& v) override { Num(v); }
    void Word(WORD& v) override { Num(v); }
    void Dword(DWORD& v) override { Num(v); }
    void Text(std::u16string& v) override
    {
        line += " t:";
        char hex[8];
        for (char16_t c : v) {
            std::snprintf(hex, sizeof hex, "%02x%02x", c & 0xFF, c >> 8);
            line += hex;
        }
    }
    void Extension(WORD& level, std::u16string& a, std::u16string& b, std::u16string& c, BYTE& trailing) override
    {
        Word(level);
        Text(a);
        Text(b);
        Text(c);
        Byte(trailing);
    }

private:
    void Num(DWORD v) { line += " n:" + std::to_string(v); }
};

inline std::string DumpLine(CImplAIMsg* message)
{
    CLineDump dump;
    dump.line = std::to_string(message->GetType());
    message->VisitFields(dump);
    return dump.line;
}

// Distinct, width-filling values, texts with characters outside ASCII and a NUL-free surrogate pair.
class CFiller final : public IAIMsgFieldVisitor {
public:
    explicit CFiller(unsigned seed) : m_seed(seed) {}
    void Byte(BYTE& v) override { v = static_cast<BYTE>(0x80 + Next() % 0x7F); }
    void Word(WORD& v) override { v = static_cast<WORD>(0x8000 + Next() % 0x7FFF); }
    void Dword(DWORD& v) override { v = 0x80000000u + Next(); }
    void Text(std::u16string& v) override
    {
        v = u"f\u00e9ld\u4e2d\U0001F600-" + std::u16string(1, static_cast<char16_t>(u'A' + Next() % 26));
    }
    void Extension(WORD& level, std::u16string& a, std::u16string& b, std::u16string& c, BYTE& trailing) override
    {
        level = 1;
        Text(a);
        Text(b);
        Text(c);
        Byte(trailing);
    }

private:
    DWORD Next() { return m_seed = m_seed * 1103515245u + 12345u; }
    DWORD m_seed;
};

} // namespace aimsg_tests
