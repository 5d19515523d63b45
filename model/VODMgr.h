// The video-message history ("VOD.Hist"): one entry per video message (sent, received, in the outbox
// or a draft); each names a video file kept in the folder of its state.
#pragma once

#include "model/GUIUsers.h"
#include "model/HistoryMgr.h"
#include "model/VCMgr.h"
#include "netutils/Xml.h"

namespace hist {

class CVODMgr;

class CVODMgrEntry final : public DynObj<CVODMgr> {
public:
    enum : int { kStateNone = -1, kStateSent = 1, kStateReceived = 2, kStateDownloaded = 3, kStateOutbox = 4, kStateDraft = 5 };
    enum : DWORD { kFlagEmailOnly = 0x1, kFlagAllByEmail = 0x2, kFlagForwarded = 0x4, kFlagAudioOnly = 0x8, kFlagNew = 0x10 };

    CVODMgrEntry();
    static DynObjPtr<CVODMgrEntry> Create() { return DynObjPtr<CVODMgrEntry>(new CVODMgrEntry); }
    const std::u16string& Key() const override { return m_sId; }

    // Takes the entry out of its store; its file stays where it is.
    void Remove();
    // Moves the entry to another state's counter (applying that state's cap) and stores the state.
    void ChangeState(int state);
    // ChangeState, first moving the file to the new state's folder when `moveFile`; false (nothing
    // changed) when the file cannot be moved.
    bool SetState(int state, bool moveFile);
    int GetState() const { return m_nState; }
    void SetNew(bool isNew);
    bool IsNew() const { return (m_dwFlags & kFlagNew) != 0; }
    void SetInUse(bool inUse);
    bool IsInUse() const { return m_bInUse; }
    // The message's file in the folder of `state`; empty for a state outside 1-5.
    std::u16string GetFilePath(int state, bool createFolder) const;
    std::u16string GetCurrentFilePath(bool createFolder) const { return GetFilePath(m_nState, createFolder); }
    std::u16string GetTimeText() const { return m_ftTime ? FileTimeText(m_ftTime) : std::u16string(); }
    std::u16string GetSizeText() const;
    int CountEmailRecipients() const;
    // The document a send request carries: the signed-in account (with its password: hand it only to
    // the request, never to the log) and the message with its recipients.
    std::u16string BuildSendXml(bool useUserNames) const;

    std::u16string m_sId;
    ULONGLONG m_ftTime = 0;
    std::u16string m_sSubject;
    std::u16string m_sEmailSubject;
    std::u16string m_sBuddyPath;
    ULONGLONG m_nSize = 0;
    DWORD m_nDuration = 0;
    std::u16string m_sDisplayName;
    std::u16string m_sLanguage;
    CObjPtr<CGUIUsers> m_pUsers;
    DWORD m_dwFlags = 0;

private:
    friend class CVODMgr;
    friend class CVODReader;
    int m_nState = kStateNone;
    bool m_bInUse = false;
};

class CVODMgr final : public CHistoryMgr<CVODMgr> {
public:
    using EntryType = CVODMgrEntry;

    CVODMgr() : CHistoryMgr<CVODMgr>(kHistVOD) {}

    // Adds the message a service XML text describes (its id lower-cased); `entryOut` receives the new
    // or already stored entry. An incoming message names `sender` (the XMPP sender's address) as its
    // sender: a root "from" that names another user is logged and not used. False, logged and nothing
    // added when an incoming message has no sender, a required attribute is missing, a number does
    // not parse or the id cannot name a file.
    bool AddNew(const std::u16string& xml, CVODMgrEntry** entryOut, bool incoming, const std::u16string& sender);
    // Adds a downloaded received message from the message element of a download reply: the sender
    // from its "from" and "jabberdomain" (false without a main window), stored as received and
    // downloaded, not new.
    bool AddFromReply(NETUtils::IXmlNamedNode* msg, CVODMgrEntry** entryOut);
    void AddEntry(CVODMgrEntry* entry, bool notify);
    void RemoveEntry(CVODMgrEntry* entry);
    // Removes the oldest entries of `state` (and deletes their files) while the state holds more
    // than the "VideoMessages" cap allows; received messages not yet downloaded have no cap. `keep`, the
    // entry being added, is never the one removed, so a cap of 0 cannot take it away from its caller.
    void EnforceLimit(int state, const CVODMgrEntry* keep = nullptr);
    // Clears every new mark (the user opened the video messages).
    void ClearNew();
    CVODMgrEntry* FindById(const std::u16string& id) const { return Find(id); }

    int GetStateCount(int state) const { return state >= 0 && state <= 5 ? m_nStateCount[state] : 0; }
    int GetNewCount() const { return m_nNewCount; }

    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;

private:
    friend class CVODMgrEntry;
    int m_nStateCount[6] = {};
    int m_nNewCount = 0;
};

inline CVODMgr* GetVODMgr() { return CVODMgr::GetInstance(); }

} // namespace hist
