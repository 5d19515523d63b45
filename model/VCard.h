// The vCard part of a contact: the display name, the three phone numbers, the privacy word's fields,
// the picture id and revision, and the state of a vCard request. The XMPP context fills it from the
// vCard element and the roster database; CGUIUser builds on it.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/CriticalSection.h"
#include "runtime/ObjPtr.h"

#include <cstdint>
#include <string>
#include <string_view>

// Phone kinds of a card and of a contact's phone entries.
enum PhoneKind : int {
    PHONE_MOBILE = 0,
    PHONE_HOME = 1,
    PHONE_OFFICE = 2,
    PHONE_OTHER = 3, // a fourth kind; also "none" as the default phone
};

// The vCard request states: idle, asking the roster store, asking the server, waiting in the XMPP
// context's request queue.
inline constexpr DWORD kVCardRequestIdle = 0;
inline constexpr DWORD kVCardRequestFromStore = 1;
inline constexpr DWORD kVCardRequestAsking = 2;
inline constexpr DWORD kVCardRequestQueued = 3;

class CVCard : public CAObject {
public:
    CVCard() = default;
    ~CVCard() override = default;

    // The bare address (no lock: written only while the user's identity is set).
    std::u16string GetJid() const;

    // Under the card lock. The setter trims white space at both ends.
    std::u16string GetDisplayName() const;
    void SetDisplayName(std::u16string_view name);

    // Kind 0 mobile, 1 home, 2 office. Any other kind is logged and answers the empty text.
    std::u16string GetPhoneNumber(int kind) const;

    // Empties the card's vCard data; the address and the mobile-push mark stay.
    void Clear();

    // The card lock: guards the display name and the names a window shows.
    CriticalSection& GetCardLock() const { return m_lock; }

    std::u16string m_sJid;
    mutable CriticalSection m_lock;
    std::u16string m_sDisplayName; // read and written under m_lock
    std::u16string m_sHomePhone;
    std::u16string m_sOfficePhone;
    std::u16string m_sMobilePhone;
    DWORD m_dwPrivacyFlag0 = 1;    // bit 0 of the privacy word
    DWORD m_bPictureVisible = 1;   // bit 1 of the privacy word, inverted
    DWORD m_dwPrivacyFlag8 = 1;    // bit 8 of the privacy word
    DWORD m_bOnMobilePushable = 0; // reachable by a push to a mobile device while offline
    std::u16string m_sPictureId;   // its last space-separated word is the effective id
    int32_t m_nRevision = -1;
    DWORD m_dwDefaultPhone = PHONE_OTHER; // 3: none
    DWORD m_dwVCardRequestState = 0;
    int32_t m_nNeededRevision = -1; // latest revision announced in presence; -1 none
};

namespace contact_text {

// Lower-case form used for user names and addresses (ASCII and Latin-1 letters).
std::u16string ToLower(std::u16string_view text);
// The text without white space at either end.
std::u16string Trim(std::u16string_view text);
// Whether `text` starts with `prefix`, ignoring case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
// Whether two texts are equal ignoring case.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

} // namespace contact_text
