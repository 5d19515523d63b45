#include "model/PhoneBook.h"

#include "model/HistFormat.h"
#include "model/VCard.h"
#include "platform/win/Text.h"

#include <utility>
#include <vector>

namespace hist {

namespace {

enum : DWORD {
    kTagName = 0x20001,
    kTagMobile = 0x10005,
    kTagHome = 0x10003,
    kTagOffice = 0x10004,
    kTagDefault = 0x402,
    kTagServiceId = 0x2000B,
    kTagDialedNumber = 0x10006,
    kTagDialTime = 0x807,
    kTagDialed408 = 0x408,
    kTagDialedName = 0x20009,
    kTagDialed40A = 0x40A,
};

int NumberIndex(DWORD tag)
{
    switch (tag) {
    case kTagMobile: return CPhoneBookEntry::kMobile;
    case kTagHome: return CPhoneBookEntry::kHome;
    case kTagOffice: return CPhoneBookEntry::kOffice;
    default: return -1;
    }
}

} // namespace

bool PhoneBookNameLess::operator()(const std::u16string& a, const std::u16string& b) const
{
    return contact_text::ToLower(a) < contact_text::ToLower(b);
}

std::u16string CPhoneBookEntry::GetNumberText(int index) const
{
    if (index < 0 || index >= kNumbers || !m_Numbers[index])
        return {};
    return win::Utf8ToUtf16(*m_Numbers[index]);
}

void CPhoneBook::AddEntry(CPhoneBookEntry* entry)
{
    entry->AddRef();
    // Placed before the entries of an equal name: the later-added one comes first.
    entry->m_Pos = m_Entries.insert(m_Entries.lower_bound(entry->m_sName), {entry->m_sName, entry});
}

void CPhoneBook::RemoveEntry(CPhoneBookEntry* entry)
{
    for (auto& n : entry->m_Numbers)
        n.reset();
    for (auto& [time, number] : m_Dialed)
        if (number->m_sName == entry->m_sName)
            number->m_sName.clear();
    if (entry->m_sServiceId) {
        auto it = m_Index.find(*entry->m_sServiceId);
        if (it != m_Index.end() && it->second == entry)
            m_Index.erase(it);
    }
    m_Entries.erase(entry->m_Pos);
    OnChanged(0);
    entry->Release();
}

void CPhoneBook::Rename(CPhoneBookEntry* entry, std::u16string name)
{
    m_Entries.erase(entry->m_Pos);
    entry->m_sName = std::move(name);
    entry->m_Pos = m_Entries.insert(m_Entries.lower_bound(entry->m_sName), {entry->m_sName, entry});
}

void CPhoneBook::PlaceDialed(CPhoneBookNumberLD* number)
{
    number->AddRef();
    number->m_Pos = m_Dialed.insert({number->m_nDialTime, number});
    number->m_bPlaced = true;
}

void CPhoneBook::UnplaceDialed(CPhoneBookNumberLD* number)
{
    if (!number->m_bPlaced)
        return;
    m_Dialed.erase(number->m_Pos);
    number->m_bPlaced = false;
    number->Release();
}

void CPhoneBook::CutDialed(size_t max)
{
    while (m_Dialed.size() > max)
        UnplaceDialed(m_Dialed.begin()->second);
}

void CPhoneBook::Clear()
{
    while (!m_Entries.empty())
        RemoveEntry(m_Entries.begin()->second);
    m_Index.clear();
    CutDialed(0);
}

void CPhoneBook::ForEachEntry(const std::function<void(CPhoneBookEntry*)>& f) const
{
    for (const auto& [name, entry] : m_Entries)
        f(entry);
}

void CPhoneBook::ForEachDialed(const std::function<void(CPhoneBookNumberLD*)>& f) const
{
    for (const auto& [time, number] : m_Dialed)
        f(number);
}

CPhoneBookEntry* CPhoneBook::FindByServiceId(const std::u16string& serviceId) const
{
    auto it = m_Index.find(serviceId);
    return it == m_Index.end() ? nullptr : it->second;
}

void CPhoneBook::Load(SYSUtils::IStreamSeq* stream)
{
    m_Index.clear();
    CHistReader r(stream);
    CPhoneBookEntry* entry = nullptr;        // held by the collection
    DynObjPtr<CPhoneBookNumberLD> dialed;    // in the collection only once it has a dial time
    auto current = [&]() {
        if (!entry) {
            DynObjPtr<CPhoneBookEntry> made(new CPhoneBookEntry);
            AddEntry(made.Get());
            entry = made.Get();
        }
        return entry;
    };
    DWORD tag = 0;
    while (r.NextTagOrEnd(tag)) {
        switch (tag) {
        case kHistTagEnd:
            entry = nullptr;
            dialed = {};
            break;
        case kTagName: {
            std::u16string name = r.ReadString();
            if (entry) {
                Rename(entry, std::move(name));
            } else {
                DynObjPtr<CPhoneBookEntry> made(new CPhoneBookEntry);
                made->m_sName = std::move(name);
                AddEntry(made.Get());
                entry = made.Get();
            }
            break;
        }
        case kTagMobile:
        case kTagHome:
        case kTagOffice: current()->m_Numbers[NumberIndex(tag)] = r.ReadStringUtf8Bytes(); break;
        case kTagDefault: current()->m_nDefault = static_cast<int32_t>(r.ReadU32()); break;
        case kTagServiceId: current()->m_sServiceId = r.ReadString(); break;
        case kTagDialedNumber: {
            std::string number = r.ReadStringUtf8Bytes();
            CutDialed(m_dwMaxDialed);
            dialed = DynObjPtr<CPhoneBookNumberLD>(new CPhoneBookNumberLD);
            dialed->m_sNumber = std::move(number);
            break;
        }
        case kTagDialTime: {
            const uint64_t time = r.ReadU64();
            if (!dialed)
                break;
            UnplaceDialed(dialed.Get());
            dialed->m_nDialTime = time;
            if (time != 0)
                PlaceDialed(dialed.Get());
            break;
        }
        case kTagDialed408: {
            const DWORD v = r.ReadU32();
            if (dialed)
                dialed->m_nValue408 = static_cast<int32_t>(v);
            break;
        }
        case kTagDialed40A: {
            const DWORD v = r.ReadU32();
            if (dialed)
                dialed->m_nValue40A = static_cast<int32_t>(v);
            break;
        }
        case kTagDialedName: {
            std::u16string name = r.ReadString();
            if (dialed)
                dialed->m_sName = std::move(name);
            break;
        }
        default: r.SkipValue(tag); break;
        }
    }
    for (const auto& [name, e] : m_Entries)
        if (e->m_sServiceId)
            m_Index[*e->m_sServiceId] = e;
}

void CPhoneBook::Save(SYSUtils::IStreamSeq* stream)
{
    m_Index.clear();
    for (const auto& [name, e] : m_Entries) {
        WriteHistoryString(stream, kTagName, e->m_sName);
        for (DWORD tag : {kTagHome, kTagOffice, kTagMobile})
            if (const auto& n = e->m_Numbers[NumberIndex(tag)])
                WriteHistoryUtf8Bytes(stream, tag, *n);
        if (static_cast<DWORD>(e->m_nDefault) <= CPhoneBookEntry::kOffice)
            WriteHistoryU32(stream, kTagDefault, static_cast<DWORD>(e->m_nDefault));
        if (e->m_sServiceId) {
            WriteHistoryString(stream, kTagServiceId, *e->m_sServiceId);
            m_Index[*e->m_sServiceId] = e;
        }
        WriteHistoryEnd(stream);
    }
    for (const auto& [time, d] : m_Dialed) {
        WriteHistoryUtf8Bytes(stream, kTagDialedNumber, d->m_sNumber);
        WriteHistoryU64(stream, kTagDialTime, d->m_nDialTime);
        if (d->m_nValue408 != 0)
            WriteHistoryU32(stream, kTagDialed408, static_cast<DWORD>(d->m_nValue408));
        WriteHistoryString(stream, kTagDialedName, d->m_sName);
        if (d->m_nValue40A != -1)
            WriteHistoryU32(stream, kTagDialed40A, static_cast<DWORD>(d->m_nValue40A));
        WriteHistoryEnd(stream);
    }
}

} // namespace hist
