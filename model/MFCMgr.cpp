#include "model/MFCMgr.h"

#include "model/GUIUser.h"
#include "model/HistFormat.h"
#include "platform/win/Text.h"
#include "services/MainDlg.h"

#include <algorithm>
#include <vector>

namespace {

enum : DWORD { kTagCount = 0x401, kTagJid = 0x20002 };
constexpr size_t kTopContacts = 6;

std::vector<CObjPtr<CGUIUser>> Members(const UserMap& users)
{
    std::vector<CObjPtr<CGUIUser>> out;
    CriticalSectionLock lock(users.Lock());
    const size_t n = users.GetCount();
    for (size_t i = 0; i < n; ++i)
        if (CObjPtr<CGUIUser> u = users.GetAt(i))
            out.push_back(u);
    return out;
}

std::u16string Lower(std::u16string s)
{
    for (char16_t& c : s)
        c = win::WCharToLower(c);
    return s;
}

} // namespace

CMFCMgr::CMFCMgr() : m_pUsers(new CGUIUsers) {}

void CMFCMgr::Load(SYSUtils::IStreamSeq* stream)
{
    hist::CHistReader reader(stream);
    DWORD count = 0;
    std::u16string jid;
    DWORD tag = 0;
    while (reader.NextTag(tag)) {
        if (tag == kTagCount) {
            count = reader.ReadU32();
        } else if (tag == kTagJid) {
            jid = reader.ReadString();
        } else if (tag == hist::kHistTagEnd) {
            if (CObjPtr<CGUIUser> user = jid.empty() ? CObjPtr<CGUIUser>() : MainDlgUserById(jid))
                user->m_dwCallCount = count;
            count = 0;
            jid.clear();
        } else {
            reader.SkipValue(tag);
        }
    }
}

void CMFCMgr::Save(SYSUtils::IStreamSeq* stream)
{
    const bool own = m_pUsers && m_pUsers->GetCount() > 0;
    for (const CObjPtr<CGUIUser>& u : Members(own ? *m_pUsers : GetUserDirectory())) {
        if (static_cast<int32_t>(u->m_dwCallCount) < 1 || (!own && !u->IsContact()))
            continue;
        hist::WriteHistoryU32(stream, kTagCount, u->m_dwCallCount);
        hist::WriteHistoryString(stream, kTagJid, u->GetJid());
        hist::WriteHistoryEnd(stream);
    }
}

void CMFCMgr::LoadForSignedInUser()
{
    try {
        CMFCMgr loader;
        hist::LoadHistoryFile(hist::GetHistoryFilePath(hist::kHistMFC), loader);
    } catch (...) {
    }
}

void CMFCMgr::CountCall(CGUIUsers* users)
{
    try {
        if (users) {
            for (const CObjPtr<CGUIUser>& u : Members(*users)) {
                if (!u->IsContact())
                    continue;
                ++u->m_dwCallCount;
                if (!u->IsPhoneUser() && !u->IsEmailUser())
                    u->NotifyChanged(0);
            }
        }
        CMFCMgr loader;
        const std::u16string path = hist::GetHistoryFilePath(hist::kHistMFC);
        if (!path.empty())
            hist::SaveHistoryFile(path, loader);
        for (const CObjPtr<CGUIUser>& u : Members(GetUserDirectory()))
            if (u->IsContact() && static_cast<int32_t>(u->m_dwCallCount) > 0)
                u->NotifyChanged(0);
    } catch (...) {
    }
}

CObjPtr<CGUIUsers> CMFCMgr::GetTopContacts()
{
    try {
        struct Ranked {
            int32_t count;
            std::u16string name;
            CObjPtr<CGUIUser> user;
        };
        std::vector<Ranked> ranked;
        for (const CObjPtr<CGUIUser>& u : Members(GetUserDirectory())) {
            const auto count = static_cast<int32_t>(u->m_dwCallCount);
            if (count > 0 && u->IsContact())
                ranked.push_back({count, Lower(u->GetGuiName()), u});
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            return a.count != b.count ? a.count > b.count : a.name < b.name;
        });
        CObjPtr<CGUIUsers> top(new CGUIUsers);
        for (size_t i = 0; i < ranked.size() && i < kTopContacts; ++i)
            top->SetAt(ranked[i].user->GetUserName(), ranked[i].user);
        return top;
    } catch (...) {
        return {};
    }
}
