// A contact as every window sees it: the vCard part, the identity parsed from the XMPP address,
// roster and presence state, the cached picture, phone-book data and the list of phone numbers. It is
// also a subject, so that contact trees, chat windows and picture controls hear its changes.
#pragma once

#include "model/BitmapCore.h"
#include "model/VCard.h"
#include "runtime/ComPtr.h"
#include "runtime/Observer.h"
#include "runtime/Streams.h"
#include "runtime/VectorObject.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// User types, from the form of the address.
enum UserType : int {
    USER_REGULAR = 0,          // an account of the service
    USER_PHONE_NUMBER = 1,     // "<number>@phone"
    USER_EMAIL = 2,            // "EMAIL:"
    USER_MOBILE = 3,           // "MOBILE:": one phone number of a contact
    USER_APPLET = 4,           // "APPLET:<id>:<name>"
    USER_SKYPE = 5,            // "SKYPE:"
    USER_BUDDY = 6,            // "BUDDY:" pseudo-entry
    USER_PHONEBOOK = 7,        // "PHONEBOOK:<id>@PB"
    USER_YOUTUBE = 8,          // "YOUTUBE:"
    USER_FACEBOOK = 9,         // a user of the social network's chat
    USER_CONNECT_FACEBOOK = 10 // "CONNECTFACEBOOK:" pseudo-entry
};

// Presence values.
enum Presence : int {
    PRESENCE_OFFLINE_UNSEEN = -1,
    PRESENCE_OFFLINE = 0,
    PRESENCE_BUSY = 1,
    PRESENCE_ONLINE = 2,
    PRESENCE_INVISIBLE = 3,
    PRESENCE_AWAY = 4,
    PRESENCE_UNKNOWN = 5, // not a contact yet, or removed
};

// Change kinds of CEvtUserChange, one bit each.
enum UserChangeKind : DWORD {
    USER_CHANGE_ID = 0x1,
    USER_CHANGE_NAME = 0x2,
    USER_CHANGE_STATUS = 0x80,
    USER_CHANGE_STATUS_STR = 0x100,
    USER_CHANGE_PLACE = 0x200,
    USER_CHANGE_PHOTO = 0x400,
    USER_CHANGE_LOGGEDIN = 0x800,
    USER_CHANGE_CAMERA = 0x1000,
    USER_CHANGE_SUBS = 0x4000,
    USER_CHANGE_FAVORITE = 0x8000,
    USER_CHANGE_DELAYED = 0x10000,
    USER_CHANGE_VERSION = 0x20000,
    USER_CHANGE_SCREENSHOT = 0x40000,
    USER_CHANGE_GROUP = 0x80000,
    USER_CHANGE_PHONENUMBER = 0x100000,
    USER_CHANGE_CUSER_SIGNIN = 0x200000,
    USER_CHANGE_CUSER_SIGNOUT = 0x400000,
};

// Address prefixes of typed addresses.
inline constexpr const WCHAR* kPrefixEmail = u"EMAIL:";
inline constexpr const WCHAR* kPrefixMobile = u"MOBILE:";
inline constexpr const WCHAR* kPrefixApplet = u"APPLET:";
inline constexpr const WCHAR* kPrefixSkype = u"SKYPE:";
inline constexpr const WCHAR* kPrefixBuddy = u"BUDDY:";
inline constexpr const WCHAR* kPrefixConnectFacebook = u"CONNECTFACEBOOK:";
inline constexpr const WCHAR* kPrefixPhoneBook = u"PHONEBOOK:";
inline constexpr const WCHAR* kPrefixYouTube = u"YOUTUBE:";
inline constexpr const WCHAR* kPhoneDomain = u"phone";
inline constexpr const WCHAR* kPhoneBookDomain = u"@PB";

// The social network's chat domain that marks its users (type 9). Read once from the Conn settings
// value "Social Chat Domain" (default "chat.facebook.com"); Set replaces it for the rest of the run.
std::u16string GetSocialChatDomain();
void SetSocialChatDomain(std::u16string domain);

// "ALL" when all 21 low bits are set; else the names of the set bits in table order joined by ",",
// followed by the remaining bits as one hexadecimal number.
std::u16string UserChangeKindsToText(DWORD kinds);

// The event a user sends its observers when something of it changed.
class CEvtUserChange : public CEvtBase {
public:
    static constexpr WORD kType = EvtId::CEvtUserChange;
    explicit CEvtUserChange(DWORD kinds) : m_dwKinds(kinds) {}
    WORD GetType() const override { return kType; }
    DWORD GetKinds() const { return m_dwKinds; }

private:
    DWORD m_dwKinds;
};

// The parts of an address.
struct ParsedJid {
    std::u16string userName;
    std::u16string domain;
    std::u16string resource;
    int type = USER_REGULAR;
};

class CGUIUser : public CVCard, public CSubject {
public:
    // One phone number of a person.
    class CUserExtraData : public CAObject {
    public:
        std::u16string m_sNumber;
        int32_t m_nType = -1; // -1 unset, else a PhoneKind
        DWORD m_bIsDefault = 0;
    };

    // The person's phone numbers, with a mask of the kinds present.
    class CVectorUserExtraData : public vector_object_t<CUserExtraData> {
    public:
        // Appends the entry unless that same object is in the list already; a type of 0..3 sets its
        // bit in the kind mask. The entry's type, or -1 for none.
        int32_t Add(CObjPtr<CUserExtraData> item);
        DWORD GetKindMask() const;
        // Empties the list and its kind mask.
        void Clear();

    private:
        DWORD m_dwKindMask = 0; // guarded by the vector's lock
    };

    CGUIUser();
    ~CGUIUser() override;

    // Makes an ordinary user from an address, or a phone-book user ("PHONEBOOK:<id>@PB") from a display
    // name. Through the directory an existing user for the address is answered.
    static CObjPtr<CGUIUser> Create(bool viaDirectory, bool isPhoneBook, std::u16string_view text, int32_t phoneBookId,
                                    std::u16string_view phoneBookGuid);

    // ---- identity ----
    static int UserTypeFromJid(std::u16string_view text);
    static ParsedJid ParseJid(std::u16string_view text, bool lowerCase);
    static std::u16string UserNameFromJid(std::u16string_view text);
    static std::u16string NameFromJid(std::u16string_view text);
    static std::u16string MakeNameFromId(int type, std::u16string_view userName);

    // Typed addresses.
    // "<prefix><kind>:<owner>:<contact>"; with an empty prefix, the directory key of a phone entry.
    static std::u16string MakePhoneEntryJid(std::u16string_view prefix, int kind, std::u16string_view owner,
                                            std::u16string_view contact);
    // "MOBILE:<number>@phone" for a dialled number.
    static std::u16string MakeDialledNumberJid(unsigned number);
    // "PHONEBOOK:<id>@PB".
    static std::u16string MakePhoneBookJid(int32_t phoneBookId);

    // Parses the address into the user name, domain and type (lower-cased) and makes the bare jid.
    void SetJid(std::u16string_view text);
    int GetUserType();
    std::u16string GetUserName() const;
    // The signed-in user's account password and authorisation key (empty for everyone else).
    std::u16string GetPassword() const;
    std::u16string GetAuthKey() const;
    std::u16string GetDomain() const;
    std::u16string GetResource() const;
    void SetResource(std::u16string_view resource);
    std::u16string GetFullJid() const;
    std::vector<std::u16string> GetResources() const;
    void UpdateResource(std::u16string_view resource, bool add);
    void ClearResources();

    bool IsRegularUser() { return GetUserType() == USER_REGULAR; }
    bool IsPhoneNumberUser() { return GetUserType() == USER_PHONE_NUMBER; }
    bool IsPhoneUser() { return GetUserType() == USER_PHONE_NUMBER || GetUserType() == USER_MOBILE; }
    bool IsEmailUser() { return GetUserType() == USER_EMAIL; }
    bool IsAppletUser() { return GetUserType() == USER_APPLET; }
    bool IsSkypeUser() { return GetUserType() == USER_SKYPE; }
    bool IsBuddyUser() { return GetUserType() == USER_BUDDY; }
    bool IsPhoneBookUser() { return GetUserType() == USER_PHONEBOOK; }
    bool IsYouTubeUser() { return GetUserType() == USER_YOUTUBE; }
    bool IsFacebookUser() { return GetUserType() == USER_FACEBOOK; }
    bool IsConnectFacebookUser() { return GetUserType() == USER_CONNECT_FACEBOOK; }
    // The social network's XMPP domain of the global parameters occurs in the jid after its first
    // character (GUI thread).
    bool IsFacebookXmppUser() const;

    bool IsSignedInUser() const;
    bool IsContactOrSelf() const;
    bool IsContact();
    void SetSubscriptionFlags(DWORD flags);

    // ---- names and phones ----
    std::u16string GetGuiName();
    CObjPtr<CGUIUser> GetBaseUser();
    int GetPhoneKind();
    std::u16string GetPhoneKindLabel();
    std::u16string GetPhoneCallId();
    static CObjPtr<CGUIUser> FromPhoneCallId(std::u16string_view text);
    CObjPtr<CUserExtraData> GetExtraData(int type) const;
    CObjPtr<CUserExtraData> GetDefaultExtraData();
    size_t CountPhoneExtraData() const;
    std::u16string GetPhoneBookGuid() const { return m_sPhoneBookGuid; }
    void SetPhoneBookGuid(std::u16string_view guid);
    bool IsInGroup(std::u16string_view name) const;
    // The groups are read and written under the card lock: the roster store writes them out on its own
    // thread while the XMPP context changes them on the GUI thread.
    std::vector<std::u16string> GetGroups() const;
    // Adds a group unless the contact is in it already (names compared without case).
    void AddGroup(std::u16string_view name);
    void SetGroups(std::vector<std::u16string> groups);
    bool IsFacebookFriend(bool checkGroup) const;

    // ---- state ----
    bool IsOnline(bool allowPush) const;
    bool IsMobilePushReachable() const;
    static bool IsOfflinePresence(int value);
    static std::u16string PresenceToText(int value);

    // Takes the vCard data of a card with the same jid and reports what changed.
    void SetVCard(const CVCard& card);
    // Sends one CEvtUserChange to the observers, and for an account of the service also to the
    // observers of its fourth-kind phone entry in the directory.
    void NotifyChanged(DWORD kinds);
    // A new user with the same identity and copies of the phone entries.
    CObjPtr<CGUIUser> Clone();

    // ---- pictures ----
    // Brings the picture up to date: loads the cache file when no picture is held and, with `download`,
    // fetches the picture of the card's picture id when the cache holds another one.
    void RefreshPicture(bool download, bool preferCustom, bool keepSize);
    // RefreshPicture(false, ...) with the cache file already read and decoded elsewhere (off the GUI
    // thread): `image` (null when no file decoded) came from the custom file when `custom` is set,
    // `loadedId` is the picture text of "_Pic.bin". A picture the contact took meanwhile stays.
    void TakeCachedPicture(const QImage& image, bool custom, const std::u16string& loadedId);
    // Loads the user's cache file into `picture`: the custom file when `custom` is set (and the user is
    // not the signed-in user), else "_Pic.bin"; `custom` tells afterwards which file was used. `idOut`
    // (may be null) receives the picture text of "_Pic.bin". Any failure leaves `picture` empty.
    static void LoadCachedPicture(const std::u16string& userName, BitmapCore& picture, bool& custom, bool large,
                                  std::u16string* idOut, bool keepSize);
    // Writes "_Pic.bin" (with a picture text) or "_Pic_Custom.bin" (without) and reloads the picture.
    void SaveCachedPicture(const std::u16string& pictureId, const BYTE* image, size_t size, bool keepSize);
    // Drops the custom picture (when one is used) and goes back to the service's picture.
    void RemoveCustomPicture(bool download);
    // The decoded picture as JPEG at quality 90, with `comment` (when not empty) as its EXIF user
    // comment, in a new runtime buffer stream. Raises SYSUtilsException with E_FAIL when there is no
    // picture or it cannot be encoded.
    void SavePictureAsJpeg(ComPtr<SYSUtils::IStreamBufSolid>& out, const std::string& comment);

    // ---- fields ----
    std::u16string m_sUserName;  // written by SetJid under the card lock
    std::u16string m_sDomain;    // likewise
    std::u16string m_sResource;
    std::u16string m_sRosterName; // read by GetGuiName under the card lock
    std::u16string m_sPassword;   // signed-in user only; never logged
    std::u16string m_sAuthKey;    // signed-in user only; never logged
    std::u16string m_sStatusText;
    int32_t m_nPreviousPresence = PRESENCE_UNKNOWN;
    uint64_t m_qwClientVersion = 0;
    DWORD m_bCustomPicture = 0;
    DWORD m_bPictureDownloading = 0;
    DWORD m_dwCallTimeMs = 0;
    float m_fCallCharge = 0;
    int32_t m_nRecipientType = -2;
    std::u16string m_sOwnerEmail;
    // The signed-in user's language of the service's e-mails (a locale code such as "fr_FR").
    std::u16string m_sEmailLang;
    int32_t m_nPhoneBookId = -1;
    std::u16string m_sCachedPictureId;
    DWORD m_bPendingAction = 0;
    std::u16string m_sProfileUrl;
    std::u16string m_sRoomUrl; // the room link of the user's last presence
    std::u16string m_sPictureUrl; // under the card lock
    std::u16string m_sSocialId;
    std::u16string m_sAppLink; // the invitation link of a social-network contact without an account
    // The service account that friend matching linked to a social-network chat contact (empty for
    // every other contact).
    std::u16string m_sServiceId;
    const std::u16string& GetServiceId() const { return m_sServiceId; }
    void SetServiceId(const std::u16string& id) { m_sServiceId = id; }
    // Written on the GUI thread as roster pushes arrive, read by the roster store's worker.
    std::atomic<DWORD> m_dwSubscription{0};
    // The Web Call entry: a received video message from it is waiting (the main window keeps it).
    BYTE m_bHasVideoMessage = 0;
    std::u16string m_sPhoneBookGuid;
    CVectorUserExtraData m_ExtraData;
    int32_t m_nPresence = PRESENCE_UNKNOWN;
    std::vector<std::u16string> m_lstResources; // under the card lock
    BitmapCore m_Picture;
    std::vector<std::u16string> m_arrGroups;
    int32_t m_nUserTypeCache = -1;
    // Values of the user-data history.
    DWORD m_dwCallCount = 0;
    int32_t m_nLastMarketingPopup = -2;
    DWORD m_dwLoginCount = 0;
    DWORD m_dwStatsSent = 0;

private:
    bool TakeLoadedPicture(bool custom, const std::u16string& loadedId, std::u16string& want);
};

// 0 when the two id texts are equal; 1 when they name the same user (the same user type, user name and
// domain, at most one of them with a resource); else -1. 0 or more: the same user.
int IsSameUserId(std::u16string_view a, std::u16string_view b);
