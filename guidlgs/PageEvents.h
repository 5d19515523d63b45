// What the embedded pages tell the program, read from what a page sends: element events from the
// bridge, the ad protocol in navigation addresses, the Facebook page's user details, and the script
// call text the program sends back. Every input comes from a web page and is treated as hostile: a
// malformed one gives nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One click on a bound element: its id, its value, the attributes the binding asked for and the
// values of the other elements it asked for.
struct CPageElementEvent {
    std::u16string id;
    std::u16string value;
    std::map<std::u16string, std::u16string> attributes;
    std::map<std::u16string, std::u16string> values;

    // The attribute or other element's value; empty when it was not sent.
    std::u16string Attribute(const std::u16string& name) const;
    std::u16string ValueOf(const std::u16string& elementId) const;
};

// The element-event message the bound-elements script posts: a JSON object {"id": text, "v": {"value":
// text, "@name": attribute, "#id": other element's value}}. Nothing for anything else.
std::optional<CPageElementEvent> ParsePageElementEvent(const std::u16string& json);

// The ad protocol of a navigation address: the ad page signals the campaign, its artwork and the ad's
// end through addresses it asks to navigate to.
struct CAdNavigation {
    bool campaign = false; // "vcamp_id=" is in the address
    std::u16string campaignId;
    std::optional<std::u16string> bannerSrc; // URL-decoded
    std::optional<std::u16string> backgroundImageSrc;
    std::optional<std::u16string> backgroundImageTarget;
    bool shared = false;   // "status=isShared"
    bool complete = false; // "status=isComplete"
    bool fallback = false; // "event=fallback"
};
CAdNavigation ParseAdNavigation(const std::u16string& url);

// The Facebook page's user details: the children of its "fbUsr" element.
struct CFacebookDetails {
    std::u16string id, email, accessToken, profileImage, json, name;
    std::u16string errorMark; // "er"
};
// Nothing when the text is no XML holding an "fbUsr" element.
std::optional<CFacebookDetails> ParseFacebookDetails(const std::u16string& xml);

// An argument of a page's script function.
using CJsArg = std::variant<std::u16string, bool, double>;
// "name(arg,arg);": texts as single-quoted script literals that no text can end (quotes, backslashes,
// line breaks, "<" and every control character escaped), booleans as true or false, doubles in "%g"
// form (NaN and the infinities by their script names). Nothing when the name is not a dotted
// script identifier such as "InCallAds.player.fadeVolume".
std::optional<std::u16string> MakeJsCall(const std::u16string& name, const CJsArg* args, int count);

// The number a page's value holds (leading and trailing blanks allowed), 0 for none; bounded to
// +-1e9 so that converting it never overflows.
double PageNumber(const std::u16string& text);
