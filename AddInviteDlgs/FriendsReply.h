// The common reading of the service's GetFriends answer, which the friend finder's source pages
// (web mail, Twitter, Outlook) share: the people it lists, their two groups in the found-users tree
// (those with an account, offered "Add all", and those without), and the Gmail picture address that
// carries the access token.
#pragma once

#include "AddInviteDlgs/AddFriendsTree.h"
#include "AddInviteDlgs/AddFriendsUser.h"
#include "netutils/Xml.h"

#include <cstddef>
#include <string>
#include <vector>

// At most this many people a source page takes from one answer or friend-details text (the largest
// address books the mail services keep); the rest of a longer one is dropped.
inline constexpr size_t kMaxFoundFriends = 25000;

// The people of an answer: its "query" element among the top-level elements, each child up to the
// first one that is no element read as a person of `source`; members who are the user or a contact
// are left out; no more than `limit` people. `hasQuery` tells whether the answer had a "query" at all.
std::vector<CObjPtr<CAddFriendsUser>> ReadGetFriendsReply(NETUtils::IXmlNamedNode* reply, AddFriendsSource source,
                                                          bool* hasQuery = nullptr, size_t limit = kMaxFoundFriends);
// The two groups filled: each person under the members or the non-members title (its group set so),
// then the members group's empty text when it has nobody.
void FillFriendsGroups(CAddFriendsTree& tree, const std::vector<CObjPtr<CAddFriendsUser>>& people,
                       const std::u16string& members, const std::u16string& others, const std::u16string& emptyText);
// The root element of a friend-details text that a sign-in page left (an XML document), read with the
// network library's XML reader; null when it has none or does not read.
ComPtr<NETUtils::IXmlElement> ReadFriendDetails(const std::u16string& text);
// The text of the element's child element `name` (empty when it has none).
std::u16string DetailText(NETUtils::IXmlNamedNode* element, const char16_t* name);
// A Gmail contact's picture address with the access token added as "access_token", percent-encoded,
// only when the address is https and its host is a Google host (google.com, googleusercontent.com or a
// subdomain of either); any other address as it is.
std::u16string PictureWithGoogleToken(const std::u16string& picture, const std::u16string& token);
