#include "im/JabberCtxHelpers.h"

#include "netutils/JabberStanza.h"
#include "netutils/Sasl.h"
#include "platform/win/LeBytes.h"
#include "platform/win/LocalTime.h"
#include "runtime/StrRef.h"
#include "runtime/SysUtils.h"

#include <algorithm>
#include <chrono>

using NETUtils::IXmlAttribute;
using NETUtils::IXmlElement;
using NETUtils::IXmlNamedNode;
using NETUtils::FindObjectByName;

namespace {

// Reads a stamp field by field: numbers of at most `width` digits and literal characters.
class StampScanner {
public:
    explicit StampScanner(std::u16string_view text) : m_text(text) {}
    bool Number(int width, int& out)
    {
        int digits = 0;
        int value = 0;
        while (digits < width && m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
            value = value * 10 + (m_text[m_pos] - u'0');
            ++m_pos;
            ++digits;
        }
        if (digits == 0)
            return false;
        out = value;
        return true;
    }
    bool Literal(char16_t c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char16_t Peek() const { return AtEnd() ? 0 : m_text[m_pos]; }

private:
    std::u16string_view m_text;
    size_t m_pos = 0;
};

struct UtcFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int offsetMinutes = 0; // east of UTC
};

// "CCYYMMDDThh:mm:ss": true only when all six numbers are there.
bool ParseLegacyStamp(std::u16string_view text, UtcFields& f)
{
    StampScanner s(text);
    return s.Number(4, f.year) && s.Number(2, f.month) && s.Number(2, f.day) && s.Literal(u'T') &&
           s.Number(2, f.hour) && s.Literal(u':') && s.Number(2, f.minute) && s.Literal(u':') &&
           s.Number(2, f.second);
}

// "CCYY-MM-DDThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)".
bool ParseXep0082Stamp(std::u16string_view text, UtcFields& f)
{
    StampScanner s(text);
    if (!(s.Number(4, f.year) && s.Literal(u'-') && s.Number(2, f.month) && s.Literal(u'-') && s.Number(2, f.day) &&
          s.Literal(u'T') && s.Number(2, f.hour) && s.Literal(u':') && s.Number(2, f.minute) && s.Literal(u':') &&
          s.Number(2, f.second)))
        return false;
    if (s.Literal(u'.')) {
        int fraction = 0;
        if (!s.Number(9, fraction))
            return false;
    }
    if (s.Literal(u'Z'))
        return s.AtEnd();
    const char16_t sign = s.Peek();
    if (sign != u'+' && sign != u'-')
        return false;
    s.Literal(sign);
    int hours = 0, minutes = 0;
    if (!(s.Number(2, hours) && s.Literal(u':') && s.Number(2, minutes) && s.AtEnd()) || hours > 23 || minutes > 59)
        return false;
    f.offsetMinutes = (sign == u'+' ? 1 : -1) * (hours * 60 + minutes);
    return true;
}

constexpr int64_t kTicksPerSecond = 10'000'000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// The stamp's fields as a time: converted to local time when the fields make a calendar time the zone
// can convert; otherwise the UTC fields as read (legacy behaviour).
void FieldsToLocal(const UtcFields& f, XmppTime& out)
{
    using namespace std::chrono;
    out = {};
    out.year = static_cast<uint16_t>(f.year);
    out.month = static_cast<uint16_t>(f.month);
    out.day = static_cast<uint16_t>(f.day);
    out.hour = static_cast<uint16_t>(f.hour);
    out.minute = static_cast<uint16_t>(f.minute);
    out.second = static_cast<uint16_t>(f.second);
    const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
    if (!ymd.ok() || f.year < 1601 || f.hour > 23 || f.minute > 59 || f.second > 59)
        return;
    const int64_t days = sys_days{ymd}.time_since_epoch().count() + kDays1601To1970;
    const int64_t seconds = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second - int64_t(f.offsetMinutes) * 60;
    if (seconds < 0)
        return;
    ULONGLONG local = 0;
    if (!win::UtcFileTimeToLocal(static_cast<ULONGLONG>(seconds) * kTicksPerSecond, local))
        return;
    const int64_t localSeconds = static_cast<int64_t>(local / kTicksPerSecond);
    const sys_days localDay{std::chrono::days(localSeconds / 86400 - kDays1601To1970)};
    const year_month_day lymd{localDay};
    const int64_t secondOfDay = localSeconds % 86400;
    out.year = static_cast<uint16_t>(static_cast<int>(lymd.year()));
    out.month = static_cast<uint16_t>(static_cast<unsigned>(lymd.month()));
    out.day = static_cast<uint16_t>(static_cast<unsigned>(lymd.day()));
    out.hour = static_cast<uint16_t>(secondOfDay / 3600);
    out.minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    out.second = static_cast<uint16_t>(secondOfDay % 60);
}

std::u16string TextOfFirstChild(IXmlNamedNode* node)
{
    ComQIPtr<IXmlElement> element(node);
    IXmlNamedNode* child = element ? element->GetFirstChild() : nullptr;
    if (!child)
        return {};
    SYSUtils::WStrRef text;
    child->GetName(text);
    return std::u16string(text.View());
}

bool HasFirstChild(IXmlNamedNode* node)
{
    ComQIPtr<IXmlElement> element(node);
    return element && element->GetFirstChild();
}

} // namespace

bool ReadDelayStamp(IXmlElement* element, XmppTime* local)
{
    if (!element)
        return false;
    bool first = true;
    for (IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext(), first = false) {
        if (!first && !NETUtils::JabberXml::NameIs(child, u"x") && !NETUtils::JabberXml::NameIs(child, u"delay"))
            continue;
        ComQIPtr<IXmlElement> holder(child);
        IXmlAttribute* stamp = holder ? FindObjectByName(holder->GetFirstAttribute(), u"stamp") : nullptr;
        if (!stamp)
            continue;
        if (local) {
            *local = {};
            SYSUtils::WStrRef value;
            stamp->GetValue(value);
            UtcFields fields;
            if (ParseLegacyStamp(value.View(), fields) || (fields = {}, ParseXep0082Stamp(value.View(), fields)))
                FieldsToLocal(fields, *local);
        }
        return true;
    }
    return false;
}

bool FindChildText(IXmlNamedNode* element, const char16_t* name, std::u16string& out, bool fromChildren)
{
    IXmlNamedNode* start = element;
    if (fromChildren) {
        ComQIPtr<IXmlElement> holder(element);
        start = holder ? holder->GetFirstChild() : nullptr;
    }
    IXmlNamedNode* found = start ? FindObjectByName(start, name) : nullptr;
    if (!HasFirstChild(found))
        return false;
    out = TextOfFirstChild(found);
    return true;
}

bool FindGrandchildText(IXmlNamedNode* element, const char16_t* nameA, const char16_t* nameB, std::u16string& out)
{
    ComQIPtr<IXmlElement> outer(element ? FindObjectByName(element, nameA) : nullptr);
    IXmlNamedNode* first = outer ? outer->GetFirstChild() : nullptr;
    IXmlNamedNode* inner = first ? FindObjectByName(first, nameB) : nullptr;
    if (!HasFirstChild(inner))
        return false;
    out = TextOfFirstChild(inner);
    return true;
}

ComPtr<IXmlElement> MakeTextElement(const char16_t* name, std::u16string_view text)
{
    ComPtr<IXmlElement> element = NETUtils::JabberXml::NewElement(name);
    const std::u16string copy(text);
    element->SetFirstChild(NETUtils::JabberXml::NewText(SYSUtils::WStrRef(copy.c_str())));
    return element;
}

ComPtr<IXmlElement> MakeNameElement(std::u16string_view text)
{
    ComPtr<IXmlElement> element = NETUtils::JabberXml::NewElement(u"N");
    element->SetFirstChild(MakeTextElement(u"GIVEN", text));
    return element;
}

void WriteShortString(SYSUtils::IStreamSeq* stream, std::u16string_view text)
{
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(text.size(), kShortStringMax));
    std::string out(4 + 2 * size_t(count), '\0'); // one write for the whole record
    win::StoreLe32(out.data(), count);
    for (uint32_t i = 0; i < count; ++i)
        win::StoreLe16(out.data() + 4 + 2 * i, static_cast<uint16_t>(text[i]));
    stream->Write(out.data(), static_cast<DWORD>(out.size()));
}

std::u16string ReadShortString(SYSUtils::IStreamSeq* stream)
{
    BYTE head[4];
    SYSUtils::ReadExact(stream, head, sizeof head);
    const int32_t count = static_cast<int32_t>(win::LoadLe32(head));
    if (count < 0)
        SYSUtils::RaiseError(E_INVALIDARG, &SYSUtils::IStreamSeq::kIID);
    const uint64_t bytes = uint64_t(count) * 2;
    // A stream that tells its size is checked before anything is read; others raise where they end.
    if (ComQIPtr<SYSUtils::IStreamRandomAccess> sized(stream); sized && sized->GetSize() < bytes)
        SYSUtils::RaiseError(E_FAIL, &SYSUtils::IStreamSeq::kIID, 1);
    const uint32_t kept = std::min<uint32_t>(static_cast<uint32_t>(count), kShortStringMax);
    BYTE units[2 * kShortStringMax];
    SYSUtils::ReadExact(stream, units, 2 * kept);
    std::u16string text(kept, u'\0');
    for (uint32_t i = 0; i < kept; ++i)
        text[i] = static_cast<char16_t>(win::LoadLe16(units + 2 * i));
    // The rest of a longer record is read away in small pieces.
    for (uint64_t left = bytes - 2 * uint64_t(kept); left > 0;) {
        const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(left, sizeof units));
        SYSUtils::ReadExact(stream, units, piece);
        left -= piece;
    }
    return text;
}

std::u16string EscapeGroupName(std::u16string_view name)
{
    std::u16string out(name);
    if (!name.empty() && name.find_first_not_of(u'p') == std::u16string_view::npos)
        out += u'p';
    return out;
}

bool DecodeVCardPhoto(std::u16string_view text, size_t maxBytes, std::string& out)
{
    out.clear();
    std::string compact;
    compact.reserve(text.size());
    size_t padding = 0;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
            continue;
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                              c == u'+' || c == u'/';
        if (c == u'=') {
            if (++padding > 2)
                return false;
        } else if (!alphabet || padding != 0) {
            return false;
        }
        // Refuse before holding more text than the largest picture needs.
        if (compact.size() / 4 * 3 > maxBytes + 3)
            return false;
        compact.push_back(static_cast<char>(c));
    }
    if (compact.empty() || compact.size() % 4 != 0)
        return false;
    if (compact.size() / 4 * 3 - padding > maxBytes)
        return false;
    NETUtils::SaslBase64Decode(compact, out);
    return true;
}

int64_t LeadingDecimal(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t(1) << 32);
    return negative ? -value : value;
}
