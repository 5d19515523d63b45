// A stored offline chat message as the own-service context reads it back from the roster file before
// sending it: any text either reads as a chat line with its optional extension element or is refused.
#include "fuzz/FuzzSupport.h"
#include "im/JabberCtxVelmo.h"
#include "netutils/Xml.h"
#include "platform/win/Text.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text = win::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
    StoredOfflineChat chat;
    if (!ReadOfflineChatXml(text, chat))
        return 0;
    // Only the three known extensions are ever sent beside a line.
    if (NETUtils::IXmlElement* e = chat.extension.Get()) {
        SYSUtils::WStrRef name;
        e->GetName(name);
        const std::u16string_view n = name.View();
        fuzzsupport::Check(n == u"c_time" || n == u"c_off" || n == u"c_members", "a known extension");
    }
    return 0;
}
