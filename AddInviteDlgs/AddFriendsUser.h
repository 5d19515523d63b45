// The records of the friend finder: a person found through a source (a social network, a web-mail
// address book, Outlook, "People you may know", the service's user search) and keyed collections of
// them, an address-book entry and its collection, the add-friends tree's index entries from a person
// and from a group name to the rows that show them, and the builder that reads one person element of
// a web-service reply. All reference-counted; GUI thread, except that an address-book collection may
// be filled on the Outlook search thread (the map's own lock guards it).
#pragma once

#include "model/BitmapCore.h"
#include "runtime/MapObject.h"
#include "runtime/ObjPtr.h"

#include <string>
#include <string_view>
#include <vector>

// Where a found person comes from.
enum AddFriendsSource : int32_t {
    AFS_FACEBOOK = 0,
    AFS_TWITTER = 1,
    AFS_GMAIL = 2,
    AFS_AOL = 3,
    AFS_YAHOO = 4,
    AFS_PEOPLE_YOU_MAY_KNOW = 5,
    AFS_OUTLOOK = 6,
    AFS_USER_SEARCH = 7,
};

class CAddFriendsUser : public CAObject {
public:
    // The key is the service user id when `isServiceUser` is set, else the contact value.
    CAddFriendsUser(std::u16string groupName, std::u16string displayName, std::u16string shownId,
                    std::u16string serviceUserId, std::u16string contactValue, AddFriendsSource source,
                    DWORD isServiceUser);
    ~CAddFriendsUser() override;

    // `text`: a decimal Windows file time (100-ns units since 1601 UTC), read as far as its leading
    // digits go; stored as the local date in the system's short date format. An empty text changes
    // nothing; a count beyond the calendar's range leaves the birthday empty.
    void SetBirthday(std::u16string_view text);
    const std::u16string& GetKey() const { return m_sKey; }

    // Fields in their order.
    std::u16string m_sDisplayName;
    std::u16string m_sShownId;
    const std::u16string m_sKey;
    std::u16string m_sServiceUserId;
    std::u16string m_sContactValue;
    std::u16string m_sLocation;
    std::u16string m_sBirthday;
    std::u16string m_sGender;
    std::u16string m_sXmppDomain;
    std::u16string m_sGroupName;
    std::u16string m_sEmailLang;
    std::u16string m_sPictureUrl;
    DWORD m_bAdded = 0;
    DWORD m_bServiceUser = 0;
    BitmapCore m_Picture;
    AddFriendsSource m_nSource;
    std::string m_PictureBytes;
};

// The people of one search or selection, keyed by the person's key, in insertion order.
class CAddFriendsUsers : public CAObject, public map_object_t<std::u16string, CAddFriendsUser> {};

// One address-book entry; the e-mail is its key.
class CImportContactUser : public CAObject {
public:
    void SetEmail(std::u16string email) { m_sEmail = std::move(email); }
    std::u16string m_sEmail;
    std::u16string m_sDisplayName;
};

// The entries read from the address books, keyed by e-mail, in the order read.
class CImportContactUsers : public CAObject, public map_object_t<std::u16string, CImportContactUser> {};

struct AddFriendsTreeItem;

// The rows of the add-friends tree that show one person.
class CAFItemIndex : public CAObject {
public:
    CObjPtr<CAddFriendsUser> m_pUser;
    std::vector<AddFriendsTreeItem*> m_Rows;
};

// One group a tree has shown; its "Add all" flag is set when it was made for service users in a tree
// that offers "Add all".
class CAFGroupIndex : public CAObject {
public:
    std::vector<AddFriendsTreeItem*> m_Rows;
    std::u16string m_sName;
    DWORD m_bAddAll = 0;
};

using CAFItemIndexes = map_object_t<std::u16string, CAFItemIndex>;
using CAFGroupIndexes = map_object_t<std::u16string, CAFGroupIndex>;

// One person element of a reply (its values are the element's named attributes) as a person of
// `source`; null for a null element. With `allDetails` the details visible to contacts only are read
// even when the person is not a mutual contact.
CObjPtr<CAddFriendsUser> ParseAddFriendsUser(IUnknown* element, AddFriendsSource source, bool allDetails);
