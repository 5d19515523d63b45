// The phone book of the older store ("PhoneBook.Hist"): names with up to three numbers and a service id,
// and the numbers dialed last. Read once for the move of that phone book to the phone-book web service;
// never saved on its own and never dropped when idle. GUI thread only.
#pragma once

#include "model/HistoryMgr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace hist {

class CPhoneBook;

// Names of the phone book compare as the system compares them for this store: case-blind.
struct PhoneBookNameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// One name of the phone book.
class CPhoneBookEntry final : public DynObj<CPhoneBook> {
public:
    enum : int { kMobile = 0, kHome = 1, kOffice = 2, kNumbers = 3 };

    const std::u16string& Key() const override { return m_sName; }
    // The number of the index as UTF-16 (empty when absent).
    std::u16string GetNumberText(int index) const;

    std::u16string m_sName;
    std::optional<std::string> m_Numbers[kNumbers]; // UTF-8, absent until set
    int32_t m_nDefault = -1;                         // 0-2 as read; -1 none
    std::optional<std::u16string> m_sServiceId;      // the contact's user name on the service

private:
    friend class CPhoneBook;
    std::multimap<std::u16string, CPhoneBookEntry*, PhoneBookNameLess>::iterator m_Pos{};
};

// One dialed number of the older store.
class CPhoneBookNumberLD final : public DynObj<CPhoneBook> {
public:
    const std::u16string& Key() const override { return m_sName; }

    std::string m_sNumber;  // UTF-8
    uint64_t m_nDialTime = 0; // 0 while unset: not in the collection
    std::u16string m_sName;
    int32_t m_nValue40A = -1; // carried, not used
    int32_t m_nValue408 = 0;  // carried, not used

private:
    friend class CPhoneBook;
    bool m_bPlaced = false;
    std::multimap<uint64_t, CPhoneBookNumberLD*>::iterator m_Pos{};
};

class CPhoneBook final : public CHistoryMgr<CPhoneBook> {
public:
    using EntryType = CPhoneBookEntry;
    static constexpr DWORD kMaxDialedNumbers = 50;

    CPhoneBook() : CHistoryMgr<CPhoneBook>(kHistPhoneBook) {}
    ~CPhoneBook() override { Clear(); }

    bool CanDropWhenIdle() override { return false; }
    bool CanAutoSave() override { return false; }
    using CHistoryMgr<CPhoneBook>::Load;
    using CHistoryMgr<CPhoneBook>::Save;
    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;

    // Removes every entry and every dialed number and empties the index.
    void Clear();
    // Adds an entry under its name: after the entries of lower names, before those of an equal one.
    void AddEntry(CPhoneBookEntry* entry);
    void RemoveEntry(CPhoneBookEntry* entry);

    int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
    int GetDialedCount() const { return static_cast<int>(m_Dialed.size()); }
    // Entries in name order; dialed numbers oldest first.
    void ForEachEntry(const std::function<void(CPhoneBookEntry*)>& f) const;
    void ForEachDialed(const std::function<void(CPhoneBookNumberLD*)>& f) const;
    // The entry indexed under the service id (the last of the collection order with it), or null.
    CPhoneBookEntry* FindByServiceId(const std::u16string& serviceId) const;

    // A damaged file leaves an empty book; the file stays where it is.
    void OnLoadFailed() override { Clear(); }

private:
    void Rename(CPhoneBookEntry* entry, std::u16string name);
    // Deletes the oldest dialed numbers until at most `max` are left.
    void CutDialed(size_t max);
    void PlaceDialed(CPhoneBookNumberLD* number);
    void UnplaceDialed(CPhoneBookNumberLD* number);

    std::multimap<std::u16string, CPhoneBookEntry*, PhoneBookNameLess> m_Entries; // each holds a reference
    std::multimap<uint64_t, CPhoneBookNumberLD*> m_Dialed;               // each holds a reference
    DWORD m_dwMaxDialed = kMaxDialedNumbers;
    std::map<std::u16string, CPhoneBookEntry*> m_Index; // by service id; no references
};

} // namespace hist
