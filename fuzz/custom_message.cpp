// In-call custom messages as a relay peer sends them: one UTF-8 text per message. Whatever is
// accepted must write itself out again as a text that reads back to the same message.
#include "fuzz/FuzzSupport.h"
#include "platform/win/Text.h"
#include "vcall/CustomMessages.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<ICustomMessage> m = CreateCustomMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!m)
        return 0;
    const std::u16string text = m->Serialize();
    std::unique_ptr<ICustomMessage> again = CreateCustomMessage(win::Utf16ToUtf8(text));
    fuzzsupport::Check(again != nullptr, "a serialised message reads back");
    fuzzsupport::Check(again->GetType() == m->GetType() && again->GetSequence() == m->GetSequence() &&
                           again->GetSender() == m->GetSender(),
                       "the header survives a round trip");
    return 0;
}
