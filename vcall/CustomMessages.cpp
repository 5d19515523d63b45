#include "vcall/CustomMessages.h"
#include "platform/win/HexDigit.h"

#include "platform/win/Text.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kEndMark = -1;

std::atomic<DWORD> g_NextSequence{0};

// Reads the next field: skips any colons, takes the characters up to the next colon or the end and
// moves past that colon. Nothing but colons left gives an empty field and the end mark; reading from
// the end mark fails.
bool ReadField(std::u16string_view text, int& position, std::u16string_view& field)
{
    if (position < 0 || size_t(position) > text.size())
        return false;
    size_t at = size_t(position);
    while (at < text.size() && text[at] == u':')
        ++at;
    if (at == text.size()) {
        field = {};
        position = kEndMark;
        return true;
    }
    size_t colon = text.find(u':', at);
    if (colon == std::u16string_view::npos) {
        field = text.substr(at);
        position = int(text.size());
    } else {
        field = text.substr(at, colon - at);
        position = int(colon + 1);
    }
    return true;
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// Skips leading white space and an optional sign; true when the sign is a minus.
bool SkipSpaceAndSign(std::u16string_view field, size_t& i)
{
    while (i < field.size() && IsSpace(field[i]))
        ++i;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-'))
        return field[i++] == u'-';
    return false;
}

using win::HexDigit;

// An unsigned 32-bit number in base 16 by the C library's rules: leading white space, a sign and a
// 0x prefix are accepted, reading stops at the first non-hex character, no digits is 0, and a value
// past 32 bits is all bits set. A minus sign negates the value modulo 2^32.
DWORD ParseHex(std::u16string_view field)
{
    size_t i = 0;
    const bool negative = SkipSpaceAndSign(field, i);
    // A 0x prefix counts only with a hex digit after it; otherwise the 0 is the number.
    if (i + 2 < field.size() && field[i] == u'0' && (field[i + 1] == u'x' || field[i + 1] == u'X') &&
        HexDigit(field[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    for (; i < field.size(); ++i) {
        int d = HexDigit(field[i]);
        if (d < 0)
            break;
        value = value * 16 + unsigned(d);
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFF;
    }
    return negative ? DWORD(0u - DWORD(value)) : DWORD(value);
}

// A signed decimal integer by the C library's rules; a value out of range reads as the nearest limit.
int64_t ParseDecimal(std::u16string_view field)
{
    size_t i = 0;
    const bool negative = SkipSpaceAndSign(field, i);
    int64_t value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        value = value * 10 + (field[i] - u'0');
        if (value > INT_MAX)
            return negative ? int64_t(-1) : int64_t(INT_MAX) + 1; // out of range either way
    }
    return negative ? -value : value;
}

bool ReadHex(std::u16string_view text, int& position, DWORD& value, bool required)
{
    std::u16string_view field;
    if (!ReadField(text, position, field))
        return false;
    if (field.empty())
        return !required && ((value = 0), true);
    value = ParseHex(field);
    return true;
}

// Reads one length of a two-text message and takes that many characters after it. A missing,
// negative or too long length rejects the message.
bool ReadCountedText(std::u16string_view text, int& position, std::u16string& out)
{
    std::u16string_view field;
    if (!ReadField(text, position, field) || field.empty() || position < 0)
        return false;
    int64_t length = ParseDecimal(field);
    if (length < 0 || uint64_t(length) > text.size() - size_t(position))
        return false;
    out.assign(text.substr(size_t(position), size_t(length)));
    position += int(length);
    return true;
}

std::u16string Hex(DWORD value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x:", unsigned(value));
    return win::ToU16(buf);
}

std::u16string Decimal(size_t value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%zu:", value);
    return win::ToU16(buf);
}

// The body's last field has no colon after it.
std::u16string WithoutLastColon(std::u16string text)
{
    if (!text.empty() && text.back() == u':')
        text.pop_back();
    return text;
}

} // namespace

DWORD CM_Base::NextSequence() { return g_NextSequence.fetch_add(1, std::memory_order_relaxed); }

std::u16string CM_Base::Serialize() const { return Hex(m_Type) + Hex(m_Sequence) + Hex(m_Sender); }

bool CM_Base::Parse(std::u16string_view text, int& position)
{
    position = 0;
    DWORD type = 0, sequence = 0, sender = 0;
    if (!ReadHex(text, position, type, true) || !ReadHex(text, position, sequence, true) ||
        !ReadHex(text, position, sender, true))
        return false;
    m_Type = BYTE(type);
    m_Sequence = sequence;
    m_Sender = sender;
    return true;
}

// The status body: the relay id, the sixteen bytes that follow it in the record, then the extension
// bits. The locally kept video flag (bytes 20-23) is not carried.
namespace {
constexpr size_t kStatusFields = 18;
constexpr size_t kRequiredStatusFields = 10;
} // namespace

std::u16string CM_Status::Serialize() const
{
    const CVCUserStatus& s = *m_pStatus;
    std::u16string text = CM_Base::Serialize() + Hex(s.RemoteID());
    for (size_t b = CVCUserStatus::kCameraPresent; b < CVCUserStatus::kVideoFlag; ++b)
        text += Hex(s.Byte(b));
    text += Hex(s.WatchFlags());
    return WithoutLastColon(std::move(text));
}

bool CM_Status::Parse(std::u16string_view text, int& position)
{
    if (!CM_Base::Parse(text, position))
        return false;
    DWORD fields[kStatusFields] = {};
    for (size_t i = 0; i < kStatusFields; ++i) {
        if (i >= 11 && position < 0)
            break;
        if (!ReadHex(text, position, fields[i], i < kRequiredStatusFields))
            return false;
    }
    CVCUserStatus status;
    status.SetRemoteID(fields[0]);
    for (size_t b = CVCUserStatus::kCameraPresent; b < CVCUserStatus::kVideoFlag; ++b)
        status.SetByte(b, BYTE(fields[1 + b - CVCUserStatus::kCameraPresent]));
    status.SetDword(CVCUserStatus::kVideoFlag, 0);
    status.SetDword(CVCUserStatus::kExtensionBits, fields[17]);
    *m_pStatus = status;
    return true;
}

std::u16string CM_ReceiveError::Serialize() const
{
    return WithoutLastColon(CM_Base::Serialize() + Hex(m_bCritical ? 1 : 0));
}

bool CM_ReceiveError::Parse(std::u16string_view text, int& position)
{
    DWORD value = 0;
    if (!CM_Base::Parse(text, position) || !ReadHex(text, position, value, false))
        return false;
    m_bCritical = value != 0;
    return true;
}

std::u16string CM_BandwidthChanged::Serialize() const
{
    return WithoutLastColon(CM_Base::Serialize() + Hex(m_nBandwidth));
}

bool CM_BandwidthChanged::Parse(std::u16string_view text, int& position)
{
    return CM_Base::Parse(text, position) && ReadHex(text, position, m_nBandwidth, false);
}

std::u16string CM_QueryAllowConnect::Serialize() const
{
    return WithoutLastColon(CM_Base::Serialize() + Hex(m_Value));
}

bool CM_QueryAllowConnect::Parse(std::u16string_view text, int& position)
{
    DWORD value = 0;
    if (!CM_Base::Parse(text, position) || !ReadHex(text, position, value, false))
        return false;
    m_Value = BYTE(value);
    return true;
}

std::u16string CM_TextBody::Serialize() const { return CM_Base::Serialize() + m_Text; }

bool CM_TextBody::Parse(std::u16string_view text, int& position)
{
    std::u16string_view field;
    if (!CM_Base::Parse(text, position) || !ReadField(text, position, field))
        return false;
    m_Text.assign(field);
    return true;
}

std::u16string CM_JabberMsg::Serialize() const
{
    return CM_Base::Serialize() + Decimal(m_First.size()) + m_First + Decimal(m_Second.size()) + m_Second;
}

bool CM_JabberMsg::Parse(std::u16string_view text, int& position)
{
    if (!CM_Base::Parse(text, position) || !ReadCountedText(text, position, m_First) ||
        !ReadCountedText(text, position, m_Second))
        return false;
    position = kEndMark;
    return true;
}

std::u16string CM_WatchTogetherCommand::Serialize() const { return CM_Base::Serialize() + Hex(m_Kind) + m_Command; }

bool CM_WatchTogetherCommand::Parse(std::u16string_view text, int& position)
{
    DWORD kind = 0;
    std::u16string_view command;
    if (!CM_Base::Parse(text, position) || !ReadHex(text, position, kind, true))
        return false;
    if (!ReadField(text, position, command))
        return false;
    m_Kind = BYTE(kind);
    m_Command.assign(command);
    return true;
}

std::unique_ptr<ICustomMessage> CreateCustomMessage(std::string_view utf8)
{
    const std::u16string text = win::Utf8ToUtf16(utf8);
    if (text.size() > size_t(INT_MAX))
        return nullptr;
    int position = 0;
    std::u16string_view first;
    if (!ReadField(text, position, first) || first.empty())
        return nullptr;
    std::unique_ptr<ICustomMessage> message;
    switch (BYTE(ParseHex(first))) {
    case 1: message = std::make_unique<CM_Status>(); break;
    case 2: message = std::make_unique<CM_ReceiveError>(); break;
    case 3: message = std::make_unique<CM_BandwidthChanged>(); break;
    case 4: message = std::make_unique<CM_QueryStatus>(); break;
    case 5: message = std::make_unique<CM_QueryAllowConnect>(); break;
    case 6: message = std::make_unique<CM_EndCall>(); break;
    case 7: message = std::make_unique<CM_CustomEndCall>(); break;
    case 8: message = std::make_unique<CM_JabberMsg>(); break;
    case 9: message = std::make_unique<CM_WatchTogetherCommand>(); break;
    case 10: message = std::make_unique<CM_ShowVideoAdCommand>(); break;
    default: return nullptr;
    }
    position = 0;
    if (!message->Parse(text, position))
        return nullptr;
    return message;
}
