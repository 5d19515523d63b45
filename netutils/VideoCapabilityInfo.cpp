#include "netutils/VideoCapabilityInfo.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

struct Named {
    DWORD bit;
    const char16_t* name;
};

constexpr std::array<Named, 3> kCodecs{{{1, u"h264"}, {2, u"vp7"}, {4, u"vp8"}}};
// The order in which codec lists are written.
constexpr std::array<DWORD, 3> kCodecWriteOrder{4, 2, 1};

// The picture sizes in the order the text form lists them and Intersect visits them.
constexpr std::array<Named, 20> kResolutions{{
    {0x1, u"qqcif"},      {0x2, u"sqcif"},   {0x4, u"qcif"},     {0x200, u"sif"},     {0x8, u"cif"},
    {0x10, u"vga"},       {0x20, u"4cif"},   {0x40, u"720p"},    {0x80, u"1080ihdv"}, {0x100, u"1080i"},
    {0x400, u"svga"},     {0x800, u"960x720"}, {0x1000, u"MiscVGA960"}, {0x2000, u"640x240"},
    {0x4000, u"352x144"}, {0x8000, u"hvga"}, {0x10000, u"768x576"}, {0x20000, u"192x144"},
    {0x40000, u"480x360"}, {0x80000, u"xga"},
}};

// Calls fn(token) for each piece of `text` between commas (one empty token for an empty text).
template <class Fn>
void ForEachToken(const std::u16string& text, Fn fn)
{
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(u',', pos);
        if (!fn(text.substr(pos, comma == std::u16string::npos ? std::u16string::npos : comma - pos)))
            return;
        if (comma == std::u16string::npos)
            return;
        pos = comma + 1;
    }
}

DWORD CodecBits(const std::u16string& list)
{
    DWORD bits = 0;
    ForEachToken(list, [&](const std::u16string& name) {
        bits |= VideoCapabilityInfo::CodecFromName(name);
        return true;
    });
    return bits;
}

std::u16string CodecList(DWORD bits)
{
    std::u16string out;
    for (DWORD bit : kCodecWriteOrder) {
        if (!(bits & bit))
            continue;
        if (!out.empty())
            out += u',';
        out += VideoCapabilityInfo::CodecName(bit);
    }
    return out;
}

bool HoldsAny(const std::u16string& s, const char16_t* chars) { return s.find_first_of(chars) != std::u16string::npos; }

} // namespace

DWORD VideoCapabilityInfo::CodecFromName(const std::u16string& name)
{
    for (const Named& c : kCodecs)
        if (name == c.name)
            return c.bit;
    return 0;
}

std::u16string VideoCapabilityInfo::CodecName(DWORD bit)
{
    for (const Named& c : kCodecs)
        if (bit == c.bit)
            return c.name;
    return {};
}

DWORD VideoCapabilityInfo::ResolutionFromName(const std::u16string& name)
{
    if (name == u"all")
        return kAll;
    for (const Named& r : kResolutions)
        if (name == r.name)
            return r.bit;
    return 0;
}

std::u16string VideoCapabilityInfo::ResolutionName(DWORD bit)
{
    if (bit == kAll)
        return u"all";
    for (const Named& r : kResolutions)
        if (bit == r.bit)
            return r.name;
    return {};
}

void VideoCapabilityInfo::Parse(const std::u16string& text)
{
    ParametersBase::Parse(text);
    m_ResolutionParams.clear();
    m_Codecs = 0;
    m_DvCodecs = 2;
    m_Resolutions = 0;

    const std::u16string dv = GetParam(u"dv");
    m_Dv = (dv == u"1" || dv.empty()) ? 1 : 0;

    m_Codecs = CodecBits(GetParam(u"vc"));
    if (const std::u16string dvc = GetParam(u"dvc"); !dvc.empty())
        m_DvCodecs = CodecBits(dvc);

    ForEachToken(GetParam(u"r"), [&](const std::u16string& token) {
        if (token == u"all") {
            m_Resolutions = kAll;
            return false; // what follows "all" is not read
        }
        std::u16string name = token;
        if (const size_t bar = token.find(u'|'); bar != std::u16string::npos) {
            name = token.substr(0, bar);
            if (const std::u16string value = token.substr(bar + 1); !value.empty())
                SetResolutionParam(name, value);
        }
        m_Resolutions |= ResolutionFromName(name);
        return true;
    });
}

std::u16string VideoCapabilityInfo::ToString()
{
    if (const std::u16string codecs = CodecList(m_Codecs); !codecs.empty())
        SetParam(u"vc", codecs);

    std::u16string sizes;
    if (m_Resolutions == kAll) {
        sizes = u"all";
    } else {
        for (const Named& r : kResolutions) {
            if (!(m_Resolutions & r.bit))
                continue;
            if (!sizes.empty())
                sizes += u',';
            sizes += r.name;
            if (const std::u16string value = GetResolutionParam(r.name); !value.empty()) {
                sizes += u'|';
                sizes += value;
            }
        }
    }
    if (!sizes.empty())
        SetParam(u"r", sizes);

    SetParam(u"dv", m_Dv ? u"1" : u"0");

    const std::u16string dvCodecs = CodecList(m_DvCodecs);
    if (dvCodecs.empty() || m_DvCodecs == 2) // the default ("vp7") is not written
        RemoveParam(u"dvc");
    else
        SetParam(u"dvc", dvCodecs);

    return MapText();
}

void VideoCapabilityInfo::Intersect(const VideoCapabilityInfo& other)
{
    m_Codecs &= other.m_Codecs;
    m_DvCodecs = (m_Dv ? m_DvCodecs : kAll) & (other.m_Dv ? other.m_DvCodecs : kAll);
    m_Resolutions &= other.m_Resolutions;
    if (m_Resolutions == kAll)
        return;
    for (const Named& r : kResolutions) {
        if (m_Resolutions & r.bit) {
            const int a = GetResolutionParamInt(r.name);
            const int b = other.GetResolutionParamInt(r.name);
            if (b != -1 && (b < a || a == -1))
                SetResolutionParamInt(r.name, b);
        } else {
            m_ResolutionParams.erase(r.name);
        }
    }
}

bool VideoCapabilityInfo::Differs(const VideoCapabilityInfo& other) const { return MapText() != other.MapText(); }

void VideoCapabilityInfo::SetResolutionParam(const std::u16string& resolution, const std::u16string& value)
{
    if (HoldsAny(resolution, u"=;|") || HoldsAny(value, u"=;|"))
        return;
    m_ResolutionParams[resolution] = value;
}

void VideoCapabilityInfo::SetResolutionParamInt(const std::u16string& resolution, int value)
{
    const std::string digits = std::to_string(value);
    SetResolutionParam(resolution, std::u16string(digits.begin(), digits.end()));
}

std::u16string VideoCapabilityInfo::GetResolutionParam(const std::u16string& resolution) const
{
    const auto it = m_ResolutionParams.find(resolution);
    return it == m_ResolutionParams.end() ? std::u16string() : it->second;
}

int VideoCapabilityInfo::GetResolutionParamInt(const std::u16string& resolution) const
{
    const std::u16string value = GetResolutionParam(resolution);
    if (value.empty())
        return -1;
    // Only ASCII can be part of a number: the first other unit ends the text read.
    std::string narrow;
    for (char16_t c : value) {
        if (c == 0 || c >= 0x80)
            break;
        narrow += static_cast<char>(c);
    }
    const long long n = std::strtoll(narrow.c_str(), nullptr, 0);
    // A 32-bit long saturates where the number does not fit.
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

DWORD VideoCapabilityInfo::GetFirstCodec(const std::u16string& key) const
{
    const std::u16string value = GetParam(key);
    return CodecFromName(value.substr(0, value.find(u',')));
}
