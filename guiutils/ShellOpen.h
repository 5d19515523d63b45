// Opening a file or an address the way the desktop's default handler would, for every window.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

enum class ShellOpenResult { Opened, Refused, Failed, Nothing };

// An http or https address goes to the browser (xdg-open); an existing file or folder to the program
// of its desktop association, started without a shell with it as one argument. Any other text (other
// schemes, missing files) is refused; an empty text does nothing. `parameters`, the directory and the
// show command have no meaning here.
ShellOpenResult ShellOpen(const std::u16string& file, const std::u16string& parameters = {},
                          const std::u16string& ignored = {}, int showCommand = 0);
