// The reply of the main window's video-message-by-id request as the service's inner document: read by
// the network library's XML reader, the child of "iq" handed to the main window's sink, whose message
// element goes to the video-message store as a downloaded entry from its sender (found through a
// scripted main window that makes contacts). An entry that arrives has a lower-case id that names
// one file, and the store holds nothing from one input to the next.
#include "app/CampaignReplies.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/SoapReply.h"
#include "model/GUIUsers.h"
#include "model/VODMgr.h"
#include "testing/ScriptedHosts.h"

#include <string>

namespace {

velmo_test::ScriptedMainDlgHost& Host()
{
    static velmo_test::ScriptedMainDlgHost* host = [] {
        fuzzsupport::StartRuntime();
        InitContactModel();
        auto* h = new velmo_test::ScriptedMainDlgHost;
        h->userById = [](const std::u16string& jid) {
            int created = 0;
            return GetOrCreateUser(jid, created, true).Detach(); // a reference for the caller
        };
        SetMainDlgHost(h);
        return h;
    }();
    return *host;
}

bool NamesOneFile(const std::u16string& id)
{
    if (id.empty() || id == u"." || id == u"..")
        return false;
    for (char16_t c : id)
        if (c == u'/' || c == u'\\' || c == 0 || (c >= u'A' && c <= u'Z'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Host();
    std::string text(reinterpret_cast<const char*>(data), size);
    ComPtr<NETUtils::IXmlNamedNode> reply;
    if (fuzzsupport::Refused([&] { reply = fuzzsupport::SoapReplyOf(text); }))
        return 0;
    NETUtils::IXmlNamedNode* msg = FindVMByMsgIdMessage(reply.Get());
    if (!msg)
        return 0;
    hist::CVODMgr* mgr = hist::GetVODMgr();
    hist::CVODMgrEntry* entry = nullptr;
    if (mgr->AddFromReply(msg, &entry)) {
        fuzzsupport::Check(entry != nullptr, "an added message without its entry");
        fuzzsupport::Check(NamesOneFile(entry->m_sId), "an id that is not one lower-case file name");
        fuzzsupport::Check(entry->GetState() == hist::CVODMgrEntry::kStateDownloaded, "not a downloaded entry");
    }
    hist::CVODMgr::ReleaseHistoryMgr();
    GetUserDirectory().RemoveAll();
    return 0;
}
