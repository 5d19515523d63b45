#include "model/EAMgr.h"

#include "model/HistFormat.h"

namespace hist {

namespace {

enum : DWORD {
    kTagAppKey = 0x20001,
    kTagConsent = 0x402,
    kTagAppName = 0x20003,
    kTagPublisher = 0x20004,
    kTagDomain = 0x20005,
};

class CEAReader final : public IHistEntryReader {
public:
    explicit CEAReader(CEAMgr& mgr) : m_mgr(mgr) {}
    void BeginEntry(CHistReader& r) override
    {
        m_entry = DynObjPtr<CEAMgrEntry>(new CEAMgrEntry);
        m_entry->m_sAppKey = r.ReadString();
    }
    bool ReadField(DWORD tag, CHistReader& r) override
    {
        switch (tag) {
        case kTagConsent: m_entry->m_nConsent = static_cast<int>(r.ReadU32()); return true;
        case kTagAppName: m_entry->m_sAppName = r.ReadString(); return true;
        case kTagPublisher: m_entry->m_sPublisher = r.ReadString(); return true;
        case kTagDomain: m_entry->m_sDomain = r.ReadString(); return true;
        default: return false;
        }
    }
    void EndEntry() override
    {
        m_mgr.AddEntry(m_entry.Get());
        m_entry = {};
    }
    void DropEntry() override { m_entry = {}; }

private:
    CEAMgr& m_mgr;
    DynObjPtr<CEAMgrEntry> m_entry;
};

} // namespace

void CEAMgr::Load(SYSUtils::IStreamSeq* stream)
{
    CEAReader reader(*this);
    ReadHistoryEntries(stream, kTagAppKey, reader);
}

void CEAMgr::Save(SYSUtils::IStreamSeq* stream)
{
    ForEach([&](CEAMgrEntry* e) {
        WriteHistoryString(stream, kTagAppKey, e->m_sAppKey);
        WriteHistoryU32(stream, kTagConsent, static_cast<DWORD>(e->m_nConsent));
        WriteHistoryString(stream, kTagAppName, e->m_sAppName);
        WriteHistoryString(stream, kTagPublisher, e->m_sPublisher);
        WriteHistoryString(stream, kTagDomain, e->m_sDomain);
        WriteHistoryEnd(stream);
    });
}

} // namespace hist
