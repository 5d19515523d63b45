// The received-files history ("Files.Hist"): one entry per offer of files a contact sent through the
// service, with its time, total size, subject, sender, new mark and the files it held.
#pragma once

#include "model/GUIUser.h"
#include "model/HistoryMgr.h"

#include <vector>

namespace hist {

class CFilesMgr;

class CFilesMgrEntry final : public DynObj<CFilesMgr> {
public:
    struct FileInfo {
        ULONGLONG m_nSize = 0;
        std::u16string m_sName;
        std::u16string m_sWid; // the file's id on the service, used to download it
    };

    static DynObjPtr<CFilesMgrEntry> Create() { return DynObjPtr<CFilesMgrEntry>(new CFilesMgrEntry); }
    const std::u16string& Key() const override { return m_sId; }
    // Takes the entry out of its store.
    void Remove();
    int GetFileCount() const { return static_cast<int>(m_Files.size()); }
    // Marks the entry as held by a window: while set it keeps its store alive.
    void SetInUse(bool inUse);
    bool IsInUse() const { return m_bInUse; }

    std::u16string m_sId;
    ULONGLONG m_ftTime = 0; // FILETIME of the offer
    ULONGLONG m_nSize = 0;
    std::u16string m_sSubject;
    CObjPtr<CGUIUser> m_pUser;
    DWORD m_bNew = 0;
    std::vector<FileInfo> m_Files; // in the offer's order

private:
    friend class CFilesMgr;
    bool m_bInUse = false;
};

class CFilesMgr final : public CHistoryMgr<CFilesMgr> {
public:
    using EntryType = CFilesMgrEntry;

    CFilesMgr() : CHistoryMgr<CFilesMgr>(kHistFiles) {}

    // Adds an entry for an offer (its XML text) received from `sender` (the XMPP sender's address),
    // whom the entry names: an offer's own "ujid" that names another user is logged and not used.
    // False, logged and nothing added without a sender, when the offer lacks a required attribute or
    // a number does not parse.
    bool AddNew(const std::u16string& xml, const std::u16string& sender, CFilesMgrEntry** entryOut = nullptr);
    void AddEntry(CFilesMgrEntry* entry, bool notify);
    void RemoveEntry(CFilesMgrEntry* entry);
    // Clears every new mark (the user has seen the received files).
    void ClearNew();
    // The number of files in entries marked new (the main window's badge).
    int GetNewCount() const { return m_nNewCount; }

    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;

private:
    friend class CFilesMgrEntry;
    int m_nNewCount = 0;
};

inline CFilesMgr* GetFilesMgr() { return CFilesMgr::GetInstance(); }

} // namespace hist
