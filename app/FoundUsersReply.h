// The reply of the Contacts service's FindUsersAfterRegistration request: the people of a new user's
// address book who already have accounts, each as a "contact" element of the reply's "sn" element
// with the attributes "velmo_uid", "jabberdomain" and "mail".
#pragma once

#include "netutils/Xml.h"

#include <cstddef>
#include <functional>
#include <string>

struct FoundUser {
    std::u16string id;
    // Empty when the reply named none: the account is in the service's own XMPP domain.
    std::u16string domain;
    std::u16string mail;
};

// The most contacts one reply is taken for; the rest are left out.
inline constexpr size_t kMaxFoundUsers = 1000;

// Hands `visit` each contact of the reply's "sn" element (the reply itself or its child) in order,
// with a user id; nothing without an "sn" element. An exception of `visit` ends the walk and goes on
// to the caller.
void ForEachFoundUser(NETUtils::IXmlNamedNode* reply, const std::function<void(const FoundUser&)>& visit);
