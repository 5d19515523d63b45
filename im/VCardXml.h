// The mapping between a contact's card and the XMPP vCard (vcard-temp) of the service's own clients:
// N/GIVEN the display name, HOMECELL the three phone numbers in an enciphered block, ROLE the picture id,
// WORKCELL the privacy word, TITLE the revision and ONMOBILE the mobile-push value.
#pragma once

#include "model/VCard.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/CryptSettings.h"

#include <string>
#include <string_view>

// The marker the number block starts with.
inline constexpr const WCHAR* kVCardNumbersMarker = SYSUtils::kMarkerPhoneNumbers;
// Where a deployment may keep its own key of the number block: 16 bytes of REG_BINARY under
// Software\Velmo\Main. Without it the runtime's built-in key serves, so cards written by other clients
// stay readable; every client of a deployment must use the same key.
inline constexpr const WCHAR* kVCardNumbersKeyValue = u"VCardNumbersKey";
void GetVCardNumbersKey(BYTE out[SYSUtils::kStoredSecretKeyLength]);

// The Base64 text of the enciphered block: the marker, then home, mobile and office number as short
// strings (at most 100 characters each are written).
std::u16string EncodeVCardNumbers(std::u16string_view home, std::u16string_view mobile, std::u16string_view office);
// Reads such a text back (at most 100 characters kept of each number). Raises when it cannot be
// deciphered: not Base64, another marker or key, data that ends early.
void DecodeVCardNumbers(std::u16string_view text, std::u16string& home, std::u16string& mobile,
                        std::u16string& office);

// WORKCELL: bit 0 the first privacy flag, bit 1 set when the second flag is off, bit 8 the third
// flag, bits 2-3 the default phone. A card without the element reads as 1.
DWORD MakeVCardPrivacyWord(const CVCard& card);
void ApplyVCardPrivacyWord(CVCard& card, DWORD word);

// Fills `card` from the vCard's children, the chain that starts at `first` (found by name). False when
// a HOMECELL could not be deciphered (its numbers are left empty; the rest is taken).
bool ReadVCardXml(NETUtils::IXmlNamedNode* first, CVCard& card);
// The children of the vCard that publishes `card`: N, HOMECELL, ROLE and, unless its value is 1,
// WORKCELL, chained as siblings after the first (returned).
ComPtr<NETUtils::IXmlElement> MakeVCardXml(const CVCard& card);
