// Collections of users, the process-wide user directory that maps every address to exactly one user
// object, and the signed-in user.
#pragma once

#include "model/GUIUser.h"
#include "runtime/MapObject.h"

#include <string>
#include <string_view>

using UserMap = map_object_t<std::u16string, CGUIUser>;

// A reference-counted collection of users keyed by text, in insertion order. Locked per operation by
// the map's own lock. May be deleted through either base.
class CGUIUsers : public CAObject, public UserMap {
public:
    CGUIUsers() = default;
    ~CGUIUsers() override = default;

    // A new collection with the same users, keyed by their user names.
    CObjPtr<CGUIUsers> Clone() const;
};

// The tests on a contact list that menus and commands enable or refuse actions by. Each reads the
// list's size and each contact under the list's lock, one access at a time; null is an empty list.
// Whether the collection holds a "BUDDY:" or "CONNECTFACEBOOK:" entry (user type 6 or 10).
bool HasPlaceholderEntries(const CGUIUsers* users);
// Whether some contact is not a phone-book entry (type 7), and whether some contact is one.
bool HasNonPhoneBookUsers(const CGUIUsers* users);
bool HasPhoneBookEntries(const CGUIUsers* users);
// Whether the collection holds a social-network chat contact (user type 9).
bool HasFacebookChatUsers(const CGUIUsers* users);
// Whether a chat (or call) can reach every user: the collection is not empty and each user is online,
// busy or away, or, unless `strict`, reachable by a mobile push.
bool CanChatWithUsers(const CGUIUsers* users, bool strict);
// Whether the collection holds a user of unknown presence that is not a phone-book entry.
bool HasUnknownPresenceUsers(const CGUIUsers* users);

// The user directory: every user looked up with creation allowed, keyed by lower-case user name
// (phone entries by their entry key). Exists from the first use until process exit.
UserMap& GetUserDirectory();
// The directory lock: makes look-up-or-create atomic. Taken before the directory map's own lock.
CriticalSection& GetUserDirectoryLock();
// The signed-in user: one object for the whole run, with an empty identity while nobody is signed in.
CObjPtr<CGUIUser> GetSignedInUser();
// The signed-in user's user name (empty while nobody is signed in); any thread.
std::u16string GetSignedInUserNameOfModel();
// Makes the directory and the signed-in user; the application calls it at start-up, before anything
// else looks a user up. Later calls do nothing.
void InitContactModel();
// Registers the model's side of the usage statistics and the billing tracker (InitContactModel does).
void RegisterUsageUserData();

// The user for an address. Without `allowCreate` only the directory (and the signed-in user) is asked;
// with it a missing user is made and stored. `created` is 1 when a new user was made, else 0.
CObjPtr<CGUIUser> GetOrCreateUser(std::u16string_view address, int& created, bool allowCreate);
// The contact of an id through the main window (made when missing), or null without a main window.
// The window hands out a reference of its own; the holder returned takes it over.
CObjPtr<CGUIUser> MainDlgUserById(const std::u16string& id);
