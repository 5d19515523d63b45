// The reply of the main window's post-call survey request as the service's inner document: read by the
// network library's XML reader, the child of "iq" handed to the survey sink, whose page address opens
// in the web-page pop-up only when it is a web address. Whatever passes starts with "http://" or
// "https://" (any case).
#include "app/CampaignReplies.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SoapReply.h"

#include <string>

namespace {

bool StartsNoCase(const std::u16string& text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    std::string text(reinterpret_cast<const char*>(data), size);
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = fuzzsupport::SoapReplyOf(text); }))
        return 0;
    const std::u16string url = ReadSurveyUrl(reply.Get());
    if (IsWebAddress(url))
        fuzzsupport::Check(StartsNoCase(url, u"http://") || StartsNoCase(url, u"https://"),
                           "a page that is not a web address went to the pop-up");
    return 0;
}
