// Small stateless helpers of the XMPP contexts: reading texts and delayed-delivery stamps out of
// received elements, building small elements, short texts in binary streams and the escaping of
// roster group names.
#pragma once

#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"

#include <cstdint>
#include <string>
#include <string_view>

// A contact's subscription flags (CContact::m_dwSubscription): we see its presence (To), it sees ours
// (From).
inline constexpr uint32_t kSubscriptionTo = 0x1;
inline constexpr uint32_t kSubscriptionFrom = 0x4;

// A calendar time broken into fields (all zero: no time).
struct XmppTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    bool operator==(const XmppTime&) const = default;
};

// The delayed-delivery stamp of a received stanza. The element's first child (whatever its name) and
// its later children named "x" (XEP-0091, "CCYYMMDDThh:mm:ss") or "delay" (XEP-0203,
// "CCYY-MM-DDThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)") are looked at in order; the first one with an
// attribute "stamp" decides and the result is true. `local` (when given) is cleared and, when the
// stamp is complete, receives its moment in local time. No stamp: false and `local` untouched.
bool ReadDelayStamp(NETUtils::IXmlElement* element, XmppTime* local);

// The text of the first node named `name` from the element's first child on (fromChildren) or from the
// element itself on; false when there is none or it has no child.
bool FindChildText(NETUtils::IXmlNamedNode* element, const char16_t* name, std::u16string& out, bool fromChildren);
// The text of the first child named `nameB` inside the first node named `nameA` from the element on.
bool FindGrandchildText(NETUtils::IXmlNamedNode* element, const char16_t* nameA, const char16_t* nameB,
                        std::u16string& out);

// A new element `name` with one text child.
ComPtr<NETUtils::IXmlElement> MakeTextElement(const char16_t* name, std::u16string_view text);
// A new element "N" holding one "GIVEN" element with the text.
ComPtr<NETUtils::IXmlElement> MakeNameElement(std::u16string_view text);

// Short texts in binary streams: a 32-bit little-endian count of UTF-16 units, then the units; at
// most 100 characters are written and kept.
inline constexpr uint32_t kShortStringMax = 100;
void WriteShortString(SYSUtils::IStreamSeq* stream, std::u16string_view text);
// A negative count raises E_INVALIDARG; a stream that ends early raises.
std::u16string ReadShortString(SYSUtils::IStreamSeq* stream);

// Group names made only of "p" get one more "p" (the server keeps "p" for its own use); any other
// name is returned as it is.
std::u16string EscapeGroupName(std::u16string_view name);

// The picture bytes of a vCard photo's Base64 text (line breaks and blanks between the groups are
// allowed). False, with `out` empty, when the text is not Base64 or its bytes would exceed `maxBytes`.
bool DecodeVCardPhoto(std::u16string_view text, size_t maxBytes, std::string& out);
// A decimal number by atol's rules (blanks, a sign, digits), kept within 33 bits.
int64_t LeadingDecimal(std::u16string_view text);
