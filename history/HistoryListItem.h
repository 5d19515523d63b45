// One stored chat message as a row of the chat history list shows it. Reference counted: the list
// holds one reference a row, and code that reads a row takes its own while it uses it.
#pragma once

#include "runtime/ObjPtr.h"

#include <cstdint>
#include <string>

class CHistoryListItem : public CAObject {
public:
    std::u16string m_strMsgId;    // the message's number in its day table
    std::u16string m_strDate;     // creation time, a UTC FILETIME as decimal digits: the row's key
    std::u16string m_strText;     // the message text
    std::u16string m_strFromId;   // the sender's contact id
    std::u16string m_strTo;       // the recipients' display names, joined by "; "
    std::u16string m_strFromName; // the sender's display name

    // The creation time as a number; 0 when the text is not one.
    uint64_t GetKey() const;
};
