// The records of the extended roster's small stores: dialed numbers and offline chats.
#pragma once

#include "runtime/ObjPtr.h"
#include "runtime/MapObject.h"

#include <cstdint>
#include <string>

class CGUIUser;

// One dialed number. The dialer fills in what was dialed; the extended roster stamps the dial time.
class CLastDialedNumber : public CAObject {
public:
    uint64_t m_nDialTime = 0; // UTC FILETIME; 0 until stored
    std::u16string m_sName;
    std::u16string m_sServiceId;
    std::u16string m_sNumber;
    int32_t m_nNumberType = 3; // a PhoneKind: 0 Mobile, 1 Home, 2 Office, 3 the fourth kind

    // The contact of m_sServiceId in the user directory, or null (no id, or not a known contact).
    CObjPtr<CGUIUser> GetUser() const;
    // The contact's shown name when m_sServiceId names a known contact, else the stored name.
    std::u16string GetShownName() const;
};

// Dialed numbers keyed by dial time; the insertion order is that of the rows read (newest first).
class CLastDialedNumbersMap : public CAObject, public map_object_t<uint64_t, CLastDialedNumber> {
};

// A chat text the user wrote to a social-network contact while that chat was not connected.
class COfflineChat : public CAObject {
public:
    std::u16string m_sJid;
    std::u16string m_sText;
};

// Offline chats keyed by their position in the table: 0, 1, 2 ...
class CMapOfflineChat : public CAObject, public map_object_t<int32_t, COfflineChat> {
};
