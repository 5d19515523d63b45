// Short texts read back from a stored binary record (records one after another until the bytes end or
// one is refused), and the same bytes taken as a delayed-delivery stamp of a received message. A text
// read back writes out to a record that reads back to the same text.
#include "fuzz/FuzzSupport.h"
#include "im/JabberCtxHelpers.h"
#include "netutils/JabberStanza.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ComPtr<SYSUtils::IStreamBufList> stream;
    SYSUtils::NewStreamBufList(&stream);
    stream->Write(data, static_cast<DWORD>(size));
    for (bool more = true; more && stream->GetSize() > 0;) {
        std::u16string text;
        more = !fuzzsupport::Refused([&] { text = ReadShortString(stream); });
        if (!more)
            break;
        fuzzsupport::Check(text.size() <= kShortStringMax, "a short text keeps at most 100 characters");
        ComPtr<SYSUtils::IStreamBufList> copy;
        SYSUtils::NewStreamBufList(&copy);
        WriteShortString(copy, text);
        fuzzsupport::Check(ReadShortString(copy) == text, "a short text reads back as written");
    }

    std::u16string stamp;
    for (size_t i = 0; i + 1 < size; i += 2)
        stamp.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    ComPtr<NETUtils::IXmlElement> message = NETUtils::JabberXml::NewElement(u"message");
    NETUtils::IXmlElement* delay = NETUtils::JabberXml::AddChild(message, u"delay");
    NETUtils::JabberXml::SetAttribute(delay, u"stamp", SYSUtils::WStrRef(stamp.c_str()));
    XmppTime time;
    fuzzsupport::Check(ReadDelayStamp(message, &time), "a stamped first child is found");
    fuzzsupport::Check(time.month <= 12 && time.hour <= 23, "a stamp gives no impossible time");
    return 0;
}
