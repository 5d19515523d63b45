// The replies of the main window's campaign requests as the service's inner document: read by the
// network library's XML reader, the child of "iq" handed to the reader the sink uses. The first byte
// chooses the reader: invitation texts, pre-call information, pushable rosters or the broadcast link.
// The invitation texts arrive only for the languages asked and the eight kinds, no reply starts more
// splash downloads than the cap, and every pushable id is lower-case and not empty.
#include "app/CampaignReplies.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SoapReply.h"
#include "runtime/ComPtr.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::StartRuntime();
    fuzzsupport::Input input(data, size);
    const uint8_t reader = input.Byte() % 4;
    std::string text = input.Rest();
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = fuzzsupport::SoapReplyOf(text); }))
        return 0;
    switch (reader) {
    case 0:
        ReadInviteMessages(reply.Get(), {u"en", u"de"}, [](const std::u16string& code, const std::u16string&, int kind) {
            fuzzsupport::Check(code == u"en" || code == u"de", "a text for a language not asked");
            fuzzsupport::Check(kind >= 0 && kind < 8, "a kind outside the table");
        });
        break;
    case 1: {
        PreRollInfo info;
        ReadPreRollInfo(reply.Get(), info);
        fuzzsupport::Check(info.splashUrls.size() <= kMaxSplashPictures, "more splash pictures than the cap");
        break;
    }
    case 2:
        try {
            ForEachPushableId(reply.Get(), [](const std::u16string& id) {
                fuzzsupport::Check(!id.empty(), "an empty id was handed on");
                for (char16_t c : id)
                    fuzzsupport::Check(!(c >= u'A' && c <= u'Z'), "an id not lower-cased");
            });
        } catch (const std::exception&) {
            // No reply element: the handler fails, as it should.
        }
        break;
    default:
        try {
            ReadBroadcastLink(reply.Get());
        } catch (const std::exception&) {
            // No params: refused.
        }
        break;
    }
    return 0;
}
