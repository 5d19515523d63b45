// Texts the helpers take from the desktop and the user: a mount table with a path looked up in it, a
// desktop entry's Exec command filled with a file, an account name and an e-mail address, and an
// installed desktop entry copied with the program's mark and launcher actions. The first byte chooses
// the flags, then length-prefixed pieces, the rest is the mount table and the entry.
#include "fuzz/FuzzSupport.h"
#include "model/AppHelpers.h"
#include "platform/win/ShellAssoc.h"
#include "platform/win/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const uint8_t flags = in.Byte();
    const std::string path = in.Piece();
    const std::u16string exec = win::Utf8ToUtf16(in.Piece());
    const std::u16string file = win::Utf8ToUtf16(in.Piece());
    const std::u16string text = win::Utf8ToUtf16(in.Piece());
    const std::string mounts = in.Rest();

    const std::string type = win::MountTypeOf(path, mounts);
    win::IsNetworkOrOpticalType(type);
    fuzzsupport::Check(type.size() <= mounts.size(), "mount type taken from the table");

    const std::u16string command = FillOpenCommand(exec, file, u"buffer", flags & 1);
    fuzzsupport::Check(command.size() <= 3 * exec.size() + 3 * file.size() + 16, "command bounded by its parts");

    const auto args = SplitOpenCommand(exec, file);
    fuzzsupport::Check(args.size() <= exec.size() + 1, "no more arguments than the command has characters");

    const int code = CheckUserIdSyntax(text, flags & 2);
    fuzzsupport::Check(code >= 0 && code <= 4, "user-name code in range");
    IsValidEmailAddress(text);

    const std::string marked = win::WithProgramMarker(mounts);
    fuzzsupport::Check(marked.empty() || marked.find(win::kProgramEntryMarker) != std::string::npos,
                       "a copy carries the mark");
    const std::string copy =
        win::WithDesktopActions(marked, path, {{"busy", win::Utf16ToUtf8(text), {"-velmo:?Changestatus?1"}}});
    fuzzsupport::Check(copy.size() <= 2 * marked.size() + 4 * (path.size() + text.size()) + 128,
                       "the copy bounded by its parts");
    return 0;
}
