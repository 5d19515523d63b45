// Helpers of the relay wire tests: frames as byte vectors and a message filler and dumper built on the
// field visitor.
#pragma once

#include "netutils/AvsMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace relaywire_tests {

using Bytes = std::vector<uint8_t>;

// The frame that `msg` writes into a block of the pool's size; empty when Write refuses.
inline Bytes BlockFrame(CAvsMsg& msg)
{
    Bytes out(CIoBuffer::kBlockSize);
    DWORD written = 0;
    if (!msg.Write(out.data(), static_cast<DWORD>(out.size()), written))
        return {};
    out.resize(written);
    return out;
}

inline CObjPtr<CAvsMsg> Parse(const Bytes& frame)
{
    return CAvsMsg::Create(frame.data(), static_cast<DWORD>(frame.size()));
}

inline Bytes Header(WORD size, WORD id) { return {BYTE(size), BYTE(size >> 8), BYTE(id), BYTE(id >> 8)}; }

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives every field a distinct value: numbers from a counter, strings of a few code units (one outside
// ASCII), payloads of a few bytes.
class Filler : public CAvsMsgFieldVisitor {
public:
    void Field(BYTE& v) override { v = BYTE(++m_n); }
    void Field(WORD& v) override { v = WORD(0x1100 + ++m_n); }
    void Field(DWORD& v) override { v = 0x22000000u + ++m_n; }
    void Field(AvsU64& v) override
    {
        const uint64_t n = ++m_n;
        v.Set(0x3300000000000000ull + (n << 32) + n);
    }
    void Field(std::u16string& v) override
    {
        const DWORD n = ++m_n;
        v = u"s" + std::u16string(n % 5 + 1, char16_t(u'\u00e9' + n));
    }
    void Field(CIoBuffer& v) override
    {
        v.Clear();
        for (DWORD i = 0; i < 7u + m_n; ++i) {
            BYTE b = BYTE(i * 13 + m_n);
            v.Write(&b, 1);
        }
        ++m_n;
    }

private:
    DWORD m_n = 0;
};

// Every field as text, in body order.
class Dumper : public CAvsMsgFieldVisitor {
public:
    void Field(BYTE& v) override { m_out += "b" + std::to_string(v) + ";"; }
    void Field(WORD& v) override { m_out += "w" + std::to_string(v) + ";"; }
    void Field(DWORD& v) override { m_out += "d" + std::to_string(v) + ";"; }
    void Field(AvsU64& v) override { m_out += "q" + std::to_string(v.Get()) + ";"; }
    void Field(std::u16string& v) override
    {
        m_out += "s";
        for (char16_t c : v)
            m_out += std::to_string(unsigned(c)) + ",";
        m_out += ";";
    }
    void Field(CIoBuffer& v) override
    {
        m_out += "p";
        for (DWORD i = 0; i < v.GetLength(); ++i)
            m_out += std::to_string(v.GetData()[i]) + ",";
        m_out += ";";
    }
    static std::string Of(CAvsMsg& msg)
    {
        Dumper d;
        msg.VisitFields(d);
        return d.m_out;
    }

private:
    std::string m_out;
};

} // namespace relaywire_tests
