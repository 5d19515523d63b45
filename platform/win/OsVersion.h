// The operating system's name and version for reports: the distribution's PRETTY_NAME from
// os-release and the kernel release.
#pragma once

#include <string>
#include <string_view>

namespace win {

// "<PRETTY_NAME>, kernel <release>"; the parts that cannot be read are left out ("Linux" when neither).
std::u16string OsVersionText();
// The PRETTY_NAME value of an os-release text (quotes and backslash escapes removed), or empty.
std::string OsReleasePrettyName(std::string_view osRelease);

} // namespace win
