// The watch-together command text that participants send each other and that the player page raises:
// fields separated by "|" (type, video id, movie address, position in seconds, notify flag). A text
// from a participant is hostile: the video id becomes a path segment, a map key and a script argument,
// the position a seek point of the page, so both are checked before anything acts on them.
#pragma once

#include <optional>
#include <string>

struct CPlayerCommand {
    std::u16string type;
    std::u16string videoId;
    std::u16string movieUrl; // may be empty (two adjacent "|")
    std::u16string position; // as sent
    std::u16string notify;   // "true" for a command to be announced; empty when the field is missing
    // The position read from its text (-1 for "from the start"); valid only when wellFormed.
    double seconds = 0.0;
    // Type, video id and position all present and valid.
    bool wellFormed = false;
};

// The largest seek position a command may carry: a day.
inline constexpr double kMaxPlayerPosition = 86400.0;
// The longest video id taken (the service's ids are 11 characters).
inline constexpr size_t kMaxPlayerVideoId = 64;

// Nothing for a text that ends before its fourth field (no position); else the fields, with
// wellFormed telling whether the command may run.
std::optional<CPlayerCommand> ParsePlayerCommand(const std::u16string& text);

// 1-64 characters of A-Z, a-z, 0-9, "-" and "_".
bool IsPlayerVideoId(const std::u16string& id);

// A plain decimal (digits, at most one ".", no sign, exponent or blanks) between 0 and a day, or
// exactly "-1" (play from the start).
bool ReadPlayerPosition(const std::u16string& text, double& seconds);
