// The C run-time locale and the user's locale name: the Linux side of the national-language support.
#pragma once

#include <string>

namespace win {

// The user's locale name from the environment: LC_ALL, else LC_MESSAGES, else LANG (the first one set and
// not empty), e.g. "de_DE.UTF-8"; empty when none is set.
std::string GetUserLocaleName();

// Sets every category of the C run-time locale to `name` ("" the user's default from the environment) and
// returns the name the run-time reports, or empty when it refused (the locale is then unchanged).
// LC_NUMERIC always stays "C", so that numbers written to files, XML, JSON and logs keep the '.'.
std::string SetCrtLocale(const std::string& name);
// The name of the current C run-time locale (LC_ALL's composite form when the categories differ).
std::string GetCrtLocale();

} // namespace win
