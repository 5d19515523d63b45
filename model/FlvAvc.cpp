#include "model/FlvAvc.h"

namespace FlvCtx {

namespace {

// The first byte of the first 00 00 01 at or after `p`, or `end`. Looks at the third byte of each
// candidate first: one above 1 rules out three positions at once.
const BYTE* FindStartCode(const BYTE* p, const BYTE* end)
{
    if (end - p < 3)
        return end;
    for (const BYTE* a = p + 2; a < end;) {
        if (*a > 1)
            a += 3;
        else if (*a == 0)
            a += 1;
        else if (a[-1] == 0 && a[-2] == 0)
            return a - 2;
        else
            a += 3;
    }
    return end;
}

} // namespace

void SplitAnnexB(const BYTE* data, size_t size, std::vector<NalUnit>& out)
{
    if (!data)
        return;
    const BYTE* end = data + size;
    const BYTE* code = FindStartCode(data, end);
    while (code < end) {
        const BYTE* unit = code + 3;
        const BYTE* next = FindStartCode(unit, end);
        const BYTE* stop = next;
        while (stop > unit && stop[-1] == 0)
            --stop;
        if (stop > unit)
            out.push_back({unit, static_cast<size_t>(stop - unit)});
        code = next;
    }
}

bool MakeAvcConfig(const NalUnit& sps, const NalUnit& pps, std::string& out)
{
    if (sps.size < 4 || sps.size > 0xFFFF || pps.size > 0xFFFF)
        return false;
    std::string record;
    record.reserve(11 + sps.size + pps.size);
    record.push_back(1);
    record.append(reinterpret_cast<const char*>(sps.data) + 1, 3);
    record.push_back(static_cast<char>(0xFF)); // 6 reserved bits, NAL lengths of 4 bytes
    record.push_back(static_cast<char>(0xE1)); // 3 reserved bits, one SPS
    record.push_back(static_cast<char>(sps.size >> 8));
    record.push_back(static_cast<char>(sps.size));
    record.append(sps.Bytes());
    record.push_back(1);
    record.push_back(static_cast<char>(pps.size >> 8));
    record.push_back(static_cast<char>(pps.size));
    record.append(pps.Bytes());
    out = std::move(record);
    return true;
}

bool ParseAvcConfig(const BYTE* data, size_t size, AvcConfig& out)
{
    if (!data || size < 6 || data[0] != 1)
        return false;
    AvcConfig config;
    config.nalLength = (data[4] & 3) + 1;
    size_t at = 5;
    // One count byte (SPS: its low five bits), then that many units, each after a 16-bit length.
    auto units = [&](BYTE mask, std::vector<std::string>& to) {
        if (at >= size)
            return false;
        const int count = data[at++] & mask;
        for (int i = 0; i < count; ++i) {
            if (size - at < 2)
                return false;
            const size_t n = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (size - at < n)
                return false;
            to.emplace_back(reinterpret_cast<const char*>(data + at), n);
            at += n;
        }
        return true;
    };
    if (!units(0x1F, config.sps) || !units(0xFF, config.pps))
        return false;
    out = std::move(config);
    return true;
}

bool AppendAnnexB(const BYTE* data, size_t size, int nalLength, const AvcConfig* prefix, std::vector<BYTE>& out)
{
    static constexpr BYTE kStart[4] = {0, 0, 0, 1};
    auto put = [&](const BYTE* unit, size_t n) {
        if (n == 0)
            return;
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), unit, unit + n);
    };
    if (nalLength < 1 || nalLength > 4)
        return false;
    bool hasSps = false;
    // A first pass checks every length and looks for an SPS of the frame's own.
    for (size_t at = 0; at < size;) {
        if (size - at < size_t(nalLength))
            return false;
        size_t n = 0;
        for (int i = 0; i < nalLength; ++i)
            n = n << 8 | data[at + i];
        at += nalLength;
        if (size - at < n)
            return false;
        if (n && (data[at] & 0x1F) == Nal_Sps)
            hasSps = true;
        at += n;
    }
    if (prefix && !hasSps) {
        for (const std::string& u : prefix->sps)
            put(reinterpret_cast<const BYTE*>(u.data()), u.size());
        for (const std::string& u : prefix->pps)
            put(reinterpret_cast<const BYTE*>(u.data()), u.size());
    }
    for (size_t at = 0; at < size;) {
        size_t n = 0;
        for (int i = 0; i < nalLength; ++i)
            n = n << 8 | data[at + i];
        at += nalLength;
        put(data + at, n);
        at += n;
    }
    return true;
}

} // namespace FlvCtx
