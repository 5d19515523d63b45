// The matching service's answers about Facebook friends and the bodies of its requests. A reply of
// FacebookMatching is an element "contacts" whose children each carry the child elements "fbid",
// "velmoid" and "domain"; a reply of VelmoIDByFBID is an element "userinfo" with the same three.
#pragma once

#include "netutils/Xml.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FacebookMatch {
    std::u16string fbid;
    std::u16string velmoid;
    std::u16string domain;
};

// The most matched friends one reply is taken for (a Facebook account has at most 5000 friends); the
// rest are left out.
inline constexpr size_t kMaxFacebookMatches = 5000;

// Hands `visit` each entry of the reply's "contacts" element (the reply itself or its child) in order
// whose three texts are all present; nothing without a "contacts" element. An exception of `visit` ends
// the walk and goes on to the caller.
void ForEachFacebookMatch(NETUtils::IXmlNamedNode* reply, const std::function<void(const FacebookMatch&)>& visit);

// The texts of the reply's "userinfo" element (the reply itself or its child); false without one
// (`out` then empty). A missing text is empty.
bool ReadVelmoIdReply(NETUtils::IXmlNamedNode* reply, FacebookMatch& out);

// The text of a hand-built request body: an element "iq" whose first children are "from", "pwd" and
// "authkey" of the signed-in account, followed by one text element per field in order.
std::u16string AccountIqBody(const std::vector<std::pair<const char16_t*, std::u16string>>& fields);
