// A participant's watch-together command text (UTF-16 from the input's byte pairs), read as the player
// reads it: a well-formed command must carry an id that stays one path segment and one script
// literal, and a position the page can seek to.
#include "fuzz/FuzzSupport.h"
#include "vcalldlg/PlayerCommand.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    const auto command = ParsePlayerCommand(text);
    if (!command)
        return 0;
    fuzzsupport::Check(command->type.size() + command->videoId.size() + command->movieUrl.size() +
                               command->position.size() + command->notify.size() <=
                           text.size(),
                       "fields longer than the text");
    if (!command->wellFormed)
        return 0;
    fuzzsupport::Check(!command->type.empty(), "a command without a type");
    fuzzsupport::Check(IsPlayerVideoId(command->videoId), "an id that leaves its segment");
    for (char16_t c : command->videoId)
        fuzzsupport::Check(c != u'/' && c != u'\'' && c != u'\\' && c != u'%' && c != u'.', "a raw character in an id");
    fuzzsupport::Check(std::isfinite(command->seconds), "a position that is no number");
    fuzzsupport::Check(command->seconds == -1.0 || (command->seconds >= 0.0 && command->seconds <= kMaxPlayerPosition),
                       "a position out of its day");
    double again = 0.0;
    fuzzsupport::Check(ReadPlayerPosition(command->position, again) && again == command->seconds,
                       "the position does not read again");
    return 0;
}
