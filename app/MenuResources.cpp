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
