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

} // namespace FlvCtx
