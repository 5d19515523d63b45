#include "guiutils/ShellOpen.h"

#include "model/AppHelpers.h"
#include "model/WebAddress.h"
#include "platform/ui/OpenAddress.h"
#include "platform/win/ShellFolders.h"

#include <filesystem>
#include <system_error>
#include <vector>

ShellOpenResult ShellOpen(const std::u16string& file, const std::u16string&, const std::u16string&, int)
{
    if (file.empty())
        return ShellOpenResult::Nothing;
    if (IsWebAddress(file)) {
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
    const std::string native = win::ToNativePath(file);
    if (!std::filesystem::is_regular_file(native, error) && !std::filesystem::is_directory(native, error))
        return ShellOpenResult::Refused;
    std::vector<std::u16string> args;
    if (!GetOpenCommandArgs(file, args))
        return ShellOpenResult::Failed;
    return win::ui::StartProgram(args) ? ShellOpenResult::Opened : ShellOpenResult::Failed;
}
