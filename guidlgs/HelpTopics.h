// Help pages and web links: a window names its help page by a topic id (0 to 83), which becomes an
// address for the running version and UI language on the help site and is opened in the browser.
// Also the opening of any web address or local file, and the UI language's two-letter code.
#pragma once

#include <string>

// Settings of the "Conn" group that hold the two sites, and their defaults.
inline constexpr const char16_t* kHelpAddressValue = u"HelpAddress";
inline constexpr const char16_t* kProductSiteValue = u"ProductSite";
inline constexpr const char16_t* kDefaultHelpAddress = u"https://help.velmo.com";
inline constexpr const char16_t* kDefaultProductSite = u"https://www.velmo.com";

// Usage statistics counted when a help topic is opened: topic 25 counts kStatHelpMain, every other
// (also one without a page) kStatHelpTopic.
inline constexpr unsigned kStatHelpTopic = 58;
inline constexpr unsigned kStatHelpMain = 59;

// The page's anchor of a topic, null for an id without a page (15 to 19, 57, 68, 69 and anything
// outside 0 to 83).
const char16_t* GetHelpTopicAnchor(int topic);

// The address of a topic's page: topic 29 is "supportcenter.html" on the product site; every other
// topic is "<help>/windows/<version>/<language>/<anchor>" with the version cut before its last "." (a
// version without one gives its first five characters). Spaces (some anchors hold them) are escaped
// (EscapeAddressSpaces). Empty for an id without a page.
std::u16string MakeHelpTopicUrl(int topic, const std::u16string& version, const std::u16string& language,
                                const std::u16string& helpAddress, const std::u16string& productSite);
// The same for the running program, the UI language and the configured sites. Any thread.
std::u16string GetHelpTopicUrl(int topic);

// Opens the topic's page (nothing for an id without a page) and counts it. Any thread; installed as
// the toolkit's OpenHelpTopic by InstallHelpTopics.
void OpenHelpTopicPage(int topic);
void InstallHelpTopics();

// Opens an http or https address in the browser, or an existing local file (a path, not a "file:"
// text) with the program of its desktop association, without a shell. Any other text is refused and
// logged; an empty text does nothing. Any thread.
void OpenUrl(const std::u16string& address);

// `address` with each space written as "%20": help anchors and portal paths hold spaces, and the
// browser opener refuses an address with one.
std::u16string EscapeAddressSpaces(const std::u16string& address);

// The UI language's code cut to its first two letters.
std::u16string GetLanguageCode2();
