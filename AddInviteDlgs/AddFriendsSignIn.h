// The sign-in page the add-friends hub runs for a social-network or web-mail row (0 Facebook, 1
// Twitter, 2 Gmail, 3 Yahoo!, 4 AOL), modally over the hub; `startAddress` is the web-mail service's
// "linkinvite" address (empty for the social networks, whose pages know their own). Its result: IDOK
// when the user signed in. The program's assembly sets it; without one these rows open nothing.
#pragma once

#include "platform/ui/Window.h"

#include <functional>
#include <string>

using AddFriendsSignInRunner = std::function<int(win::ui::Window* hub, int row, const std::u16string& startAddress)>;
void SetAddFriendsSignInRunner(AddFriendsSignInRunner runner);
const AddFriendsSignInRunner& GetAddFriendsSignInRunner();

// The program's runner: the Facebook, Twitter or web-mail sign-in window of the row, run modally over
// the hub; IDCANCEL for any other row.
int RunAddFriendsSignInPage(win::ui::Window* hub, int row, const std::u16string& startAddress);
