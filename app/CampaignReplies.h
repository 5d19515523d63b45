// The replies of the main window's campaign requests, read into plain values: the invitation texts
// per kind and language, the pre-call addresses with the watch-together splash pictures, the
// contacts a mobile push reaches, the broadcast link of a call; and of its post-call survey and
// video-message-by-id requests. Each reader takes the reply element
// the web-service client hands the sink (the first child of the reply's "iq") and finds its elements
// along that element's chain, as the service may put them side by side.
#pragma once

#include "netutils/Xml.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The invitation-text kinds in the order the reply is read, with the element that holds each.
// Kinds: 0 Facebook, 1 Twitter, 2 Gmail, 3 Yahoo, 4 Outlook, 5 mail, 6 account holder, 7 non-holder.
using InviteTextStore = std::function<void(const std::u16string& code, const std::u16string& text, int kind)>;

// Reads "pc" and in it "facebook", "mail", "twitter", "gmail", "yahoo", "outlook", then "DirOra" with
// "VelmoUser" and "NonVelmoUser"; in each, the child named by each language code (in the order
// given) gives `store` its text. The walk stops at the first missing element, logging which; the
// kinds read before it are stored. A language missing from a kind is logged and skipped.
void ReadInviteMessages(NETUtils::IXmlNamedNode* reply, const std::vector<std::u16string>& languages,
                        const InviteTextStore& store);

// The most splash pictures one pre-call reply starts downloads for; the rest are left out.
inline constexpr size_t kMaxSplashPictures = 8;

struct PreRollInfo {
    // Set when an item gave the address.
    std::optional<std::u16string> get12Way, cancel12Way, preCallVideo;
    // The "splashurl" of each "en" entry of "wt", in order.
    std::vector<std::u16string> splashUrls;
};

// Reads "precall": its "item" children (name without regard to case) with their "id" ("Get12Way",
// "Cancel12Way", "PreCallVideo", without regard to case; others ignored) and "url", and the entries
// "en" of its "wt" child. False, logged, without "precall".
bool ReadPreRollInfo(NETUtils::IXmlNamedNode* reply, PreRollInfo& out);

// Hands `visit` the text of each child element of the reply element, lower-cased, skipping empty
// ones. A missing reply is logged and raises, so that the handler fails.
void ForEachPushableId(NETUtils::IXmlNamedNode* reply, const std::function<void(const std::u16string& id)>& visit);

// The "link" under "params"; raises without a reply element or "params".
std::u16string ReadBroadcastLink(NETUtils::IXmlNamedNode* reply);

// Whether an address may be fetched: http or https (the scheme without regard to case).
bool IsWebAddress(const std::u16string& address);

// The post-call survey's page address: the text of the element "survey" along the reply's chain;
// empty without one.
std::u16string ReadSurveyUrl(NETUtils::IXmlNamedNode* reply);

// The video message of a GetVMByMsgId reply: the element "msg" along the reply's chain, else a child
// "msg" of the reply element; null without one.
NETUtils::IXmlNamedNode* FindVMByMsgIdMessage(NETUtils::IXmlNamedNode* reply);
