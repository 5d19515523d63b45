// One client of the desktop command API as the code that answers it sees it: the command's handler,
// an observer, a later web reply or a main-window action that was handed the client.
#pragma once

#include <string>

class ICmdClientReplies {
public:
    // Queues the line "first middle last", or "first last" when the middle part is empty. Nothing
    // goes to the command window itself (the client of the program's own command line).
    virtual void SendReply(const std::u16string& first, const std::u16string& middle, const std::u16string& last) = 0;
    // The error line: "ERROR", the code's low 16 bits in decimal and the code's text.
    virtual void SendError(unsigned code) = 0;

protected:
    ~ICmdClientReplies() = default;
};
