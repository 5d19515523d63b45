// A received chat message element (the peer's XML bytes) through the incoming chat record: the
// group-chat children, member addresses and the write time, against a scripted main window with one
// one-to-one and one group window, and with the sender's client new enough for body decoding.
#include "fuzz/FuzzSupport.h"
#include "model/IncomingChatMsg.h"
#include "netutils/NetUtils.h"
#include "netutils/Xml.h"
#include "testing/ScriptedChatDlg.h"
#include "testing/ScriptedHosts.h"
#include "testing/QuietJabberCtx.h"

#include <string>

namespace {

struct DirectoryCtx : testsupport::QuietJabberCtx {
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialized = (SetSocialChatDomain(u"chat.facebook.com"), GetSignedInUser()->SetJid(u"me@velmo.com"),
                               GetSignedInUser()->SetResource(u"Home"), true);
    (void)initialized;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ComPtr<NETUtils::IXmlReader> reader;
    NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
    reader->SetFinal(true);
    reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    ComPtr<NETUtils::IXmlNamedNode> element;
    if (!fuzzsupport::Refused([&] { reader->ReadElement(&element); }) && element) {
        velmo_test::ScopedMainDlgHost host;
        testing_chat::ScriptedChatDlg one, group;
        group.m_strGroupId = u"g1";
        host.chats = {{u"", &one}, {u"g1", &group}};
        DirectoryCtx ctx;
        int created = 0;
        GetOrCreateUser(u"bob@velmo.com", created, true)->m_qwClientVersion = CIncomingChatMsg::kEncodedBodyVersion;
        for (const std::u16string chatId : {u"", u"g1"}) {
            CIncomingChatMsg msg(element.Get(), u"bob@velmo.com", u"pc", u"a%%b%1", u"", FALSE, chatId, FALSE, 0, &ctx);
            fuzzsupport::Refused([&] { msg.Process(); });
        }
        GetUserDirectory().RemoveAll();
    }
    return 0;
}
