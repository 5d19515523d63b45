// Chat texts of application messages from many senders, joined the way the receiving context does:
// each line is one chat message, its first byte choosing the sender. A refused chunk is dropped and
// the next one still joins.
#include "fuzz/FuzzSupport.h"
#include "im/AIMsgChat.h"
#include "runtime/SysUtils.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (SysUtilsInitialize(), true);
    (void)started;
    CAIMsgChunkJoiner joiner;
    const std::string all(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            continue;
        const std::u16string sender = u"user" + std::u16string(1, static_cast<char16_t>(u'0' + line[0] % 40)) + u"@x/r";
        const std::u16string text(line.begin() + 1, line.end());
        fuzzsupport::Refused([&] {
            ComPtr<CImplAIMsg> message = joiner.OnChatText(sender, text);
            if (message)
                fuzzsupport::Check(IsValidAIMsgType(message->GetType()), "a joined message of an invalid type");
        });
        fuzzsupport::Check(joiner.PendingSenders() <= kAIMsgMaxPendingSenders, "too many pending senders");
    }
    return 0;
}
