#include "guiutils/ShellOpen.h"

#include "model/AppHelpers.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/ShellFolders.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

bool HasScheme(const std::u16string& text, std::u16string_view scheme)
{
    if (text.size() <= scheme.size() || text[scheme.size()] != u':')
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

} // namespace

ShellOpenResult ShellOpen(const std::u16string& file, const std::u16string&, const std::u16string&, int)
{
    if (file.empty())
        return ShellOpenResult::Nothing;
    if (HasScheme(file, u"http") || HasScheme(file, u"https")) {
        switch (win::ui::OpenAddress(file)) {
        case win::ui::OpenResult::Opened:
            return ShellOpenResult::Opened;
        case win::ui::OpenResult::Refused:
            return ShellOpenResult::Refused;
        default:
            return ShellOpenResult::Failed;
        }
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(win::ToNativePath(file), error))
        return ShellOpenResult::Refused;
    std::vector<std::u16string> args;
    if (!GetOpenCommandArgs(file, args))
        return ShellOpenResult::Failed;
    return win::ui::StartProgram(args) ? ShellOpenResult::Opened : ShellOpenResult::Failed;
}
