#include "vcalldlg/PlayerCommand.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

std::optional<CPlayerCommand> ParsePlayerCommand(const std::u16string& text)
{
    // At most five fields are read; a sixth and later are ignored.
    std::vector<std::u16string> fields;
    size_t start = 0;
    while (fields.size() < 5) {
        const size_t bar = text.find(u'|', start);
        if (bar == std::u16string::npos) {
            fields.push_back(text.substr(start));
            break;
        }
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    if (fields.size() < 4)
        return std::nullopt;
    CPlayerCommand command;
    command.type = fields[0];
    command.videoId = fields[1];
    command.movieUrl = fields[2];
    command.position = fields[3];
    if (fields.size() > 4)
        command.notify = fields[4];
    command.wellFormed = !command.type.empty() && IsPlayerVideoId(command.videoId) &&
                         ReadPlayerPosition(command.position, command.seconds);
    return command;
}

bool IsPlayerVideoId(const std::u16string& id)
{
    if (id.empty() || id.size() > kMaxPlayerVideoId)
        return false;
    for (char16_t c : id) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                        c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

bool ReadPlayerPosition(const std::u16string& text, double& seconds)
{
    if (text == u"-1") {
        seconds = -1.0;
        return true;
    }
    // Short enough for any position of a day with its fraction; longer texts are no position.
    if (text.empty() || text.size() > 32)
        return false;
    std::string ascii;
    bool dot = false, digit = false;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !dot)
            dot = true;
        else
            return false;
        ascii.push_back(static_cast<char>(c));
    }
    if (!digit)
        return false;
    // Read without the process's locale (its decimal mark may be a comma).
    double value = 0.0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value) || value < 0.0 ||
        value > kMaxPlayerPosition)
        return false;
    seconds = value;
    return true;
}
