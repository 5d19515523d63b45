// Test support: the local service of tools/local-service (velmo_local.py) as the tests start it, and
// what they ask of the clients that run on it: whether a client is signed in (its command window's
// answer) and where its contact list shows the other user online.
#pragma once

#include "testing/ServerProcess.h"
#include "testing/XClientWindow.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Starts `velmo_local.py COMMAND ARGS` with its kept state under `stateHome` (XDG_STATE_HOME), the
// user's config and runtime folders in `home`, and `env` ("NAME=value") besides; its output goes to
// `log`. The folder of the running service once it is ready (the serve command once it says how to
// stop it, the run command once it names its folder), else "" with the reason in `error`.
std::string StartLocalService(ServerProcess& service, const std::string& stateHome, const std::string& home,
                              const std::string& log, const std::string& command,
                              const std::vector<std::string>& args, const std::vector<std::string>& env,
                              std::string* error);

// The environment the serve command wrote for a client of `user` (profile-USER.env in its folder).
std::map<std::string, std::string> LocalServiceProfileEnvironment(const std::string& folder, const std::string& user);

// The command window's name every client answers by.
inline constexpr const char* kClientCommandWindow = "7BAF7EDF-EF94-397d-4563-BFA202CC1E41";
// What the command window of `user`'s client in the service's folder answers a find request ("attach
// 1 1" and "ack 0" when signed in), asked as an outside program asks it.
std::string AskClientCommandWindow(const std::string& folder, const std::string& user);
inline constexpr const char* kClientSignedIn = "attach 1 1\nack 0\n";

// The other user's row in a client's main window, found by its call button (drawn for a contact that
// can be called, that is online): the first row below the list's top that shows one (the service's
// own entries come first and have none). Rows can still move while the list fills, so it is looked
// for again before each click. The row's y, -1 while there is none.
int ContactCallButtonRow(XClientWindow& window);
// The row's call button and chat button (x), and the rows' range (y).
inline constexpr int kContactCallButtonX = 267, kContactChatButtonX = 300;
inline constexpr int kContactRowsTop = 120, kContactRowsBottom = 600;

} // namespace testsupport
