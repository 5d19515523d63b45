#include "model/VCMgr.h"

#include "model/AppHelpers.h"
#include "model/GUIUser.h"
#include "model/HistFormat.h"
#include "platform/win/Format.h"
#include "platform/win/LocalTime.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"

#include <chrono>
#include <ctime>

namespace hist {

namespace {

enum : DWORD {
    kCallTagId = 0x20001,
    kCallTagKind = 0x402,
    kCallTagStart = 0x803,
    kCallTagEnd = 0x804,
    kCallTagFlags = 0x405,
    kCallTagUser = 0x20006,
};

constexpr ULONGLONG kFileTimeToUnix = 116444736000000000ull; // 100 ns units from 1601 to 1970
constexpr ULONGLONG kTicksPerSecond = 10000000ull;

class CVCReader final : public IHistEntryReader {
public:
    explicit CVCReader(CVCMgr& mgr) : m_mgr(mgr) {}
    void BeginEntry(CHistReader& r) override
    {
        m_entry = DynObjPtr<CVCMgrEntry>(new CVCMgrEntry);
        m_entry->m_pszId = r.ReadString();
    }
    bool ReadField(DWORD tag, CHistReader& r) override
    {
        switch (tag) {
        case kCallTagKind: m_entry->SetKind(static_cast<int>(r.ReadU32())); return true;
        case kCallTagStart: m_entry->m_ftStart = r.ReadU64(); return true;
        case kCallTagEnd: m_entry->m_ftEnd = r.ReadU64(); return true;
        case kCallTagFlags: m_entry->m_dwFlags = r.ReadU32(); return true;
        case kCallTagUser: AddUser(r.ReadString()); return true;
        default: return false;
        }
    }
    void EndEntry() override
    {
        m_mgr.AddEntry(m_entry.Get(), false);
        m_entry = {};
    }
    void DropEntry() override { m_entry = {}; }

private:
    void AddUser(const std::u16string& id)
    {
        if (CObjPtr<CGUIUser> user = ParticipantById(id))
            m_entry->m_pUsers->SetAt(user->GetUserName(), user);
    }

    CVCMgr& m_mgr;
    DynObjPtr<CVCMgrEntry> m_entry;
};

} // namespace

CObjPtr<CGUIUser> ParticipantById(const std::u16string& id)
{
    if (CGUIUser::UserTypeFromJid(id) == USER_PHONE_NUMBER)
        return CGUIUser::FromPhoneCallId(id);
    return MainDlgUserById(id);
}

ULONGLONG NowFileTime() { return win::UtcNowFileTime(); }

CVCMgrEntry::CVCMgrEntry() : m_ftStart(NowFileTime()), m_pUsers(new CGUIUsers) {}

void CVCMgrEntry::Remove()
{
    if (CVCMgr* mgr = GetOwner())
        mgr->RemoveEntry(this);
}

void CVCMgrEntry::SetKind(int kind)
{
    if (kind == m_nKind)
        return;
    if (CVCMgr* mgr = GetOwner()) {
        if (m_nKind >= 1 && m_nKind <= 3)
            --mgr->m_nKindCount[m_nKind];
        if (kind >= 1 && kind <= 3)
            ++mgr->m_nKindCount[kind];
    }
    m_nKind = kind;
}

std::u16string CVCMgrEntry::GetDurationText() const
{
    if (m_nKind == kKindNone)
        return {};
    const ULONGLONG seconds = m_ftEnd && m_ftEnd > m_ftStart ? (m_ftEnd - m_ftStart) / kTicksPerSecond : 0;
    return win::FormatW(u"%02I64u:%02I64u", static_cast<unsigned long long>(seconds / 60),
                        static_cast<unsigned long long>(seconds % 60));
}

std::u16string FileTimeText(ULONGLONG ft)
{
    if (ft < kFileTimeToUnix)
        return {};
    const std::time_t t = static_cast<std::time_t>((ft - kFileTimeToUnix) / kTicksPerSecond);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    return FormatDateTime(local, false, false);
}

std::u16string CVCMgrEntry::GetStartTimeText() const
{
    return m_nKind == kKindNone ? std::u16string() : FileTimeText(m_ftStart);
}

void CVCMgr::AddEntry(CVCMgrEntry* entry, bool notify)
{
    if (!LinkEntry(entry))
        return;
    if (entry->m_nKind >= 1 && entry->m_nKind <= 3)
        ++m_nKindCount[entry->m_nKind];
    if (entry->m_dwFlags & CVCMgrEntry::kFlagNewMissed)
        ++m_nNewMissed;
    if (notify)
        OnChanged(0);
}

void CVCMgr::RemoveEntry(CVCMgrEntry* entry)
{
    if (entry->GetOwner() != this)
        return;
    entry->SetKind(CVCMgrEntry::kKindNone);
    if (entry->m_dwFlags & CVCMgrEntry::kFlagNewMissed)
        --m_nNewMissed;
    UnlinkEntry(entry);
}

void CVCMgr::ClearFlag(DWORD bit, bool notify)
{
    bool changed = false;
    ForEach([&](CVCMgrEntry* e) {
        if (e->m_dwFlags & bit) {
            e->m_dwFlags &= ~bit;
            changed = true;
        }
    });
    if (!changed)
        return;
    if (bit == CVCMgrEntry::kFlagNewMissed)
        m_nNewMissed = 0;
    if (notify) {
        OnChanged(0);
    } else if (CanAutoSave() && !IsAutoSavePending() && !GetPath().empty()) {
        ArmAutoSave();
    }
}

void CVCMgr::ClearNewMissed(bool notify)
{
    ClearFlag(CVCMgrEntry::kFlagNewMissed, notify);
}

void CVCMgr::ClearNewMissedInHistory(bool notify)
{
    ClearFlag(CVCMgrEntry::kFlagNewMissedInHistory, notify);
}

void CVCMgr::Load(SYSUtils::IStreamSeq* stream)
{
    CVCReader reader(*this);
    ReadHistoryEntries(stream, kCallTagId, reader);
}

void CVCMgr::Save(SYSUtils::IStreamSeq* stream)
{
    ForEach([&](CVCMgrEntry* e) {
        WriteHistoryString(stream, kCallTagId, e->m_pszId);
        WriteHistoryU32(stream, kCallTagKind, static_cast<DWORD>(e->GetKind()));
        WriteHistoryU64(stream, kCallTagStart, e->m_ftStart);
        WriteHistoryU64(stream, kCallTagEnd, e->m_ftEnd);
        WriteHistoryU32(stream, kCallTagFlags, e->m_dwFlags);
        const size_t n = e->m_pUsers->GetCount();
        for (size_t i = 0; i < n; ++i)
            if (CObjPtr<CGUIUser> u = e->m_pUsers->GetAt(i))
                WriteHistoryString(stream, kCallTagUser, u->GetPhoneCallId());
        WriteHistoryEnd(stream);
    });
}

} // namespace hist
