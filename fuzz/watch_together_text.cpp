// The push-to-talk strip's watch-together message about a participant: the message kind of call
// control's notification (a peer's player state) and the participant's name, which the peer chose.
// The name goes into the text once, as it stands, whatever it holds; the kind never reads outside
// the table.
#include "fuzz/FuzzSupport.h"
#include "vcall/WatchTogetherMgr.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Input in(data, size);
    const auto kind = static_cast<int16_t>(in.Byte() | in.Byte() << 8);
    const std::u16string name = in.RestUtf16();
    VelmoUI::WatchTogetherMgr mgr;
    mgr.SetMessage(kind, name);
    const std::u16string text = mgr.GetCurrentMessageText();
    const bool named = name != u"You" && (kind == 0 || kind == 1 || kind == 4);
    if (named) {
        fuzzsupport::Check(text.size() > name.size() && text.compare(0, name.size(), name) == 0,
                           "the text starts with the name as given");
    } else {
        fuzzsupport::Check(text.size() <= 64, "a text without the name is one of the table's");
    }
    return 0;
}
