// The menu resources of the main window's popup menus: their structure, command ids and placeholder
// texts (the builders set the texts shown).
#include "app/PopupMenus.h"

#include <map>

namespace {

using win::ui::MenuTemplateItem;
using win::ui::MF_POPUP;
using win::ui::MF_SEPARATOR;
using win::ui::MF_STRING;

MenuTemplateItem Item(UINT id, const char16_t* text) { return {MF_STRING, id, text, {}}; }
MenuTemplateItem Popup(const char16_t* text, std::vector<MenuTemplateItem> children)
{
    return {MF_POPUP, 0, text, std::move(children)};
}
MenuTemplateItem Separator() { return {MF_SEPARATOR, 0, u"", {}}; }
// The phone-call submenu of the contact menus: a number placeholder, the other-numbers submenu with its
// own and the closing item (the phone-number menu fills them).
MenuTemplateItem PhoneCallMenu()
{
    return Popup(u"Start phone call", {Item(2359, u"*number"), Popup(u"Other numbers", {Item(2359, u"*number")}),
                                       Item(844, u"Edit phone numbers")});
}
// The call window's action menus: the call's additions, actions, resolutions and credits.
MenuTemplateItem AddToCallMenu()
{
    return Popup(u"Add to call", {Item(9398, u"Contacts"), Item(9399, u"Phone"), Item(9400, u"Call Me link")});
}
MenuTemplateItem ResolutionMenu()
{
    return Popup(u"Video resolution", {Item(9411, u"Low resolution"), Item(9412, u"Standard resolution"),
                                       Item(9413, u"High resolution"), Item(9414, u"HD")});
}
MenuTemplateItem BuyMenu() { return Popup(u"Buy", {Item(9415, u"Buy credits")}); }
// A resource: its one root popup.
std::vector<MenuTemplateItem> Resource(std::vector<MenuTemplateItem> items) { return {Popup(u"", std::move(items))}; }

const std::map<UINT, std::vector<MenuTemplateItem>>& Resources()
{
    static const std::map<UINT, std::vector<MenuTemplateItem>> resources = {
        {157, Resource({
                  Popup(u"Change my status",
                        {Item(198, u"Online"), Item(200, u"Busy"), Item(201, u"Away"), Item(203, u"Invisible")}),
                  Popup(u"My profile", {Item(161, u"Edit my profile"), Item(234, u"Change password"),
                                        Popup(u"Change display picture",
                                              {Item(246, u"From file"), Item(247, u"From webcam")})}),
                  Popup(u"My account", {Item(594, u"My video chat room"), Item(593, u"My Call Me button")}),
                  Item(859, u"Connect with Facebook"),
                  Item(879, u"Link accounts"),
                  Separator(),
                  Popup(u"History", {Item(2249, u"Call history"), Item(2440, u"Chat history"),
                                     Item(2248, u"Video messages history"), Separator(),
                                     Item(2252, u"Recorded files"), Item(2250, u"Received files")}),
                  Separator(),
                  Popup(u"Language", {Item(229, u"*English")}),
                  Item(164, u"Settings"),
                  Separator(),
                  Item(165, u"Log out"),
                  Separator(),
                  Item(166, u"Exit"),
              })},
        {158, Resource({
                  Item(172, u"Search for friends"),
                  Separator(),
                  Item(173, u"Add friends"),
                  Item(853, u"Add phone"),
                  Item(836, u"Import phone numbers"),
                  Item(2251, u"Phone book"),
                  Separator(),
                  Popup(u"Contact list view options",
                        {Item(181, u"Sort by status"), Item(182, u"Sort by groups"), Item(2124, u"View all"),
                         Separator(), Item(183, u"Show most frequently called"), Separator(),
                         Item(186, u"Icon view"), Item(187, u"Thumbnail view"), Item(188, u"Name view"), Separator(),
                         Item(2311, u"Hide Action buttons")}),
                  Separator(),
                  Popup(u"Groups", {Item(178, u"Create a group"), Item(233, u"Rename group"),
                                    Item(179, u"Edit group"), Item(180, u"Delete group")}),
                  Item(177, u"Manage blocked users"),
              })},
        {159, Resource({Item(193, u"Help topics"), Item(815, u"Check audio and video"), Item(814, u"FAQ"),
                        Item(256, u"Support center"), Item(215, u"Check for update"), Item(194, u"About")})},
        {199, Resource({Item(198, u"Online"), Item(200, u"Busy"), Item(201, u"Away"), Item(203, u"Invisible")})},
        {214, Resource({Item(9421, u"*User Id"), Separator(), Item(161, u"Edit my profile"),
                        Popup(u"Change display photo", {Item(246, u"From file"), Item(247, u"From webcam")}),
                        Item(815, u"Check your audio and video")})},
        {235, Resource({Popup(u"Change my status", {Item(198, u"Online"), Item(200, u"Busy"), Item(201, u"Away"),
                                                    Item(203, u"Invisible")}),
                        Item(243, u"Open Velmo"), Separator(), Item(165, u"Log out"), Item(166, u"Exit")})},
        {121, Resource({
                  Item(122, u"Start video call"),
                  PhoneCallMenu(),
                  Item(123, u"Start chat"),
                  Separator(),
                  Item(190, u"Send video message"),
                  Item(125, u"Send files"),
                  Item(2150, u"Suggest friends"),
                  Separator(),
                  Item(205, u"View profile"),
                  Popup(u"More", {Item(2338, u"History"), Separator(), Item(207, u"Rename"),
                                  Item(208, u"Replace display picture"), Item(257, u"Restore display picture"),
                                  Separator(), Item(209, u"Remove from contact list"), Item(210, u"Block contact"),
                                  Item(211, u"Report abuse")}),
                  Separator(),
                  Popup(u"Video chat rooms", {Item(595, u"*room")}),
              })},
        {850, Resource({Item(190, u"Send video message"), Popup(u"Dial to", {Item(844, u"Edit phone numbers")}),
                        Item(2322, u"Send Call Me link"), Item(852, u"Send invitation"),
                        Item(851, u"Remove from contact list")})},
        {877, Resource({Item(124, u"Start video call"), Item(123, u"Start chat"), Item(2338, u"History"), Separator(),
                        Item(205, u"View profile")})},
        {878, Resource({Item(124, u"Start video call"), Item(123, u"Start chat"), Separator(),
                        Item(552, u"Add as Velmo friend"), Separator(), Item(2338, u"History"),
                        Item(205, u"View profile"), Item(209, u"Remove from contact list")})},
        {2103, Resource({Item(859, u"Connect with Facebook")})},
        {2104, Resource({
                   Item(122, u"Start video call"),
                   PhoneCallMenu(),
                   Item(123, u"Start chat"),
                   Separator(),
                   Item(190, u"Send video message"),
                   Item(125, u"Send files"),
                   Item(2150, u"Suggest friends"),
                   Separator(),
                   Item(205, u"View profile"),
                   Popup(u"More", {Item(2338, u"History"), Separator(), Item(207, u"Rename"),
                                   Item(208, u"Replace display picture"), Item(257, u"Restore display picture"),
                                   Separator(), Item(209, u"Remove from contact list"), Item(210, u"Block contact"),
                                   Item(559, u"Report Abuse"), Separator(),
                                   Popup(u"Groups options", {Popup(u"Move contact to", {Item(2800, u"*group")}),
                                                             Popup(u"Copy contact to", {Item(2600, u"*group")}),
                                                             Item(2141, u"Remove contact from group")})}),
               })},
        {2105, Resource({Item(122, u"Start a group video call"), Item(123, u"Start chat"),
                         Item(190, u"Send video message"), Item(125, u"Send files"), Item(2150, u"Suggest friends"),
                         Item(209, u"Remove from contact list")})},
        {2108, Resource({Item(2110, u"Call friends not yet on Velmo"), Item(9422, u"Copy Web Call link")})},
        {2211, Resource({Item(233, u"Rename group"), Item(179, u"Edit group"), Item(180, u"Delete group"), Separator(),
                         Item(178, u"Create a group")})},
        {9318, Resource({
                   Popup(u"Share", {Item(9418, u"Share full screen"), Item(9419, u"Stop screen sharing")}),
                   AddToCallMenu(),
                   Popup(u"Actions", {Item(9406, u"Chat"), Item(9407, u"Record"), Item(9409, u"Take snapshot"),
                                      Item(9410, u"Dialpad")}),
                   ResolutionMenu(),
                   BuyMenu(),
               })},
        {9320, Resource({
                   AddToCallMenu(),
                   Popup(u"View", {Item(9404, u"Full screen"), Item(9405, u"Sidebar"),
                                   Item(9420, u"Return to standard view")}),
                   Popup(u"Actions", {Item(9406, u"Chat"), Item(9407, u"Record"), Item(9408, u"Share screen"),
                                      Item(9409, u"Take snapshot"), Item(9410, u"Dialpad")}),
                   ResolutionMenu(),
                   BuyMenu(),
               })},
        {2120, Resource({Item(181, u"Sort by status"), Item(182, u"Sort by group"), Item(2124, u"View all"),
                         Separator(), Item(183, u"Show most frequently called"), Separator(),
                         Item(186, u"Icon view"), Item(187, u"Thumbnail view"), Item(188, u"Name view"), Separator(),
                         Item(2311, u"Hide Action buttons")})},
    };
    return resources;
}

} // namespace

const std::vector<MenuTemplateItem>* FindMenuResource(UINT id)
{
    const auto& resources = Resources();
    auto it = resources.find(id);
    return it == resources.end() ? nullptr : &it->second;
}
