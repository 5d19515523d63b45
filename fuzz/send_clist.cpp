// A received contact list: the text of the application message (UTF-16LE on the wire) through the
// reader the send-contact-list window uses. Whatever it reads holds no empty or repeated jid and no
// more than the cap.
#include "rosterui/SendContactListXml.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const auto jids = ReadSendContactListJids(text);
    if (!jids)
        return 0;
    if (jids->size() > kMaxSentContacts)
        __builtin_trap();
    std::set<std::u16string> seen;
    for (const std::u16string& jid : *jids)
        if (jid.empty() || !seen.insert(jid).second)
            __builtin_trap();
    return 0;
}
