// A phone-book service reply into the network library's XML reader, then into every phone-book
// database operation that takes a reply (complete list, insert, update, delete) on a real database file.
#include "model/ExtendedRosterMgr.h"
#include "netutils/NetUtils.h"
#include "platform/win/Text.h"
#include "runtime/SysUtils.h"
#include "runtime/SysUtilsException.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One manager with a database in a folder of its own (also the home of the settings it reads).
CExtendedRosterMgr& Manager()
{
    static CExtendedRosterMgr* mgr = [] {
        SysUtilsInitialize();
        InitContactModel();
        char folder[] = "/tmp/velmo-fuzz-roster-XXXXXX";
        const char* dir = ::mkdtemp(folder);
        const std::string base = dir ? dir : "/tmp";
        ::setenv("HOME", base.c_str(), 1);
        auto* m = new CExtendedRosterMgr;
        m->AddRefObj();
        m->_DBInit(win::Utf8ToUtf16(base + "/ExtendedRoster.db"));
        return m;
    }();
    return *mgr;
}

// The contacts a reply may answer: one phone-book-only contact and one service contact with numbers.
CObjPtr<CGUIUsers> SentContacts()
{
    CObjPtr<CGUIUsers> sent(new CGUIUsers);
    CObjPtr<CGUIUser> a = CGUIUser::Create(false, true, u"Ann 'A'", 1, u"g1");
    CObjPtr<CGUIUser> b = CGUIUser::Create(false, false, u"pal@velmo.com", 2, u"g2");
    for (CGUIUser* u : {a.Get(), b.Get()}) {
        CObjPtr<CGUIUser::CUserExtraData> n(new CGUIUser::CUserExtraData);
        n->m_sNumber = u"555%_\\'\"";
        n->m_nType = 1;
        u->m_ExtraData.Add(n);
        sent->SetAt(u->GetPhoneBookGuid(), u);
    }
    return sent;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CExtendedRosterMgr& mgr = Manager();
    std::vector<BYTE> bytes(data, data + size);
    try {
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(bytes.data(), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> node;
        if (!reader->ReadElement(&node) || !node)
            return 0;
        ComQIPtr<NETUtils::IXmlElement> reply = node.Get();
        if (!reply)
            return 0;
        CObjPtr<CGUIUsers> sent = SentContacts();
        mgr._DBPhoneBookUpdateDB(reply.Get());
        mgr._DBPhoneBookInsert(reply.Get(), sent.Get());
        mgr._DBPhoneBookUpdate(reply.Get(), sent.Get());
        mgr._DBPhoneBookDelete(reply.Get(), sent.Get());
        CObjPtr<CGUIUsers> found(new CGUIUsers);
        mgr._DBPhoneBookGetUsersByPhoneNumber(u"555%_\\'\"", found.Get());
    } catch (const SYSUtils::SYSUtilsException&) {
        // Malformed XML.
    }
    return 0;
}
