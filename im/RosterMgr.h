// The roster store "Roster.db" of one XMPP context: the roster (subscription, roster name, groups), the
// cached vCards of contacts and the queue of application messages waiting to be sent. Every statement,
// both timers and every listener call run on the store's own worker thread "DBRosterThread"; the public
// operations queue a work item there and return, except InitDB, CloseAndWait and GetNumOfflineChat,
// which wait for theirs.
#pragma once

#include "model/CppSQLite3.h"
#include "model/GUIUsers.h"
#include "model/UserDataFile.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/TimerBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The listener of a roster store; every call arrives on the store's worker thread.
class CRosterTask;

struct IRosterEvents {
    virtual ~IRosterEvents() = default;
    // The stored roster.
    virtual void OnDBGetRoster(CGUIUsers* contacts) = 0;
    // One queued action. Type -1 with null texts: no plain action left (or the store is closed, or
    // reading failed); -2 with null texts: reading an offline chat message failed or the store is closed;
    // 41 with the jid and a null XML: no offline chat message left for that jid.
    virtual void OnDBOfflineAction(int32_t type, const char16_t* jid, const char16_t* xml) = 0;
    // One queued subscription request; two nulls end the series.
    virtual void OnDBOfflineRequestSubscribtion(const char16_t* jid, const char16_t* xml) = 0;
    // Contacts dropped from the stored roster by SetRoster.
    virtual void OnDBRemoveUsers(CGUIUsers* contacts) = 0;
    // The cached vCard asked for by IsVCardAlive, or null when reading failed.
    virtual void OnDBGetUserVCard(CVCard* card) = 0;
    // The contact's cached vCard is missing or expired.
    virtual void OnDBVCardNotAlive(CGUIUser* contact) = 0;
};

// Versions of the file and of its tables.
inline constexpr int kRosterDbVersion = 10;
inline constexpr int kRosterUsersVersion = 2;
inline constexpr int kUsersVCardsVersion = 2;
inline constexpr int kRosterActionsVersion = 1;
// One hour in FILETIME units: the life of a non-roster contact's cached vCard.
inline constexpr int64_t kRosterVCardLife = 36000000000LL;

// The groups, phones and message-XML encoding of the file: the text's UTF-16LE bytes in Base64 with a
// CR LF after every 76 characters. Decoding skips characters outside the alphabet; bytes that are no
// UTF-16 text give the empty text.
std::u16string RosterEncode(std::u16string_view text);
std::u16string RosterDecode(std::u16string_view text);

class CRosterMgr {
public:
    struct Options {
        // Milliseconds, as GetTickCount counts them: the batch window of contact and vCard updates.
        std::function<DWORD()> tickMs;
        // The current FILETIME: vCard write times and expiry.
        std::function<uint64_t()> fileTimeNow;
        // How long a statement waits for a file another connection holds; kept below InitDB's limit.
        int busyTimeoutMs = 5000;
    };

    CRosterMgr();
    explicit CRosterMgr(Options options);
    ~CRosterMgr();
    CRosterMgr(const CRosterMgr&) = delete;
    CRosterMgr& operator=(const CRosterMgr&) = delete;

    void SetListener(IRosterEvents* listener) { m_listener.store(listener); }

    // Opens (or makes) the file on the worker, creating the worker first; waits at most 13000 ms.
    bool InitDB(const std::u16string& path, const std::u16string& owner, bool& openedNow);
    // Closes on the worker (writing what is pending), waits for it, then stops the worker.
    void CloseAndWait();
    void Close();
    void GetRoster();
    void SetRoster(CObjPtr<CGUIUsers> contacts);
    void UpdateUser(CObjPtr<CGUIUser> contact);
    void UpdateUserVCard(CObjPtr<CGUIUser> contact);
    void RemoveUser(CObjPtr<CGUIUser> contact);
    void IsVCardAlive(CObjPtr<CGUIUser> contact);
    void UpdateUserDomain(const std::u16string& oldJid, const std::u16string& newJid);
    void AddOfflineAction(const std::u16string& jid, int32_t type, const std::u16string& xml);
    void SendOfflineAction();
    void SendOfflineChatMessageByJid(const std::u16string& jid);
    void SendOfflineRequestSubscribtion();
    // The number of queued offline chat messages; waits at most 1000 ms (0 on time-out).
    int GetNumOfflineChat();

    // Runs both timers' work on the worker now, as their expiry would (for a clock that was moved).
    void RunTimersNow();

    // ---- worker side ----
    bool _InitDBInternal(const std::u16string& path, bool& openedNow);
    void _CloseDB();
    int GetDBVersion(int objectId);
    void _GetRoster();
    void _SetRoster(CGUIUsers* contacts);
    bool _UpdateUser(CGUIUser* contact, int mark);
    void _UpdateUserVCardInternal(CGUIUser* contact);
    // Write the pending contacts or vCards; false when the file was busy and the batch should be kept.
    bool _UpdateUsers();
    bool _UpdateUsersVCards();
    void _RemoveUserInternal(CGUIUser* contact);
    void _DBIsVCardAlive(CGUIUser* contact);
    void _DBGetUserVCard(const std::u16string& jid);
    void _DBUpdateUserDomain(const std::u16string& oldJid, const std::u16string& newJid);
    void _ClearVCards();
    void _AddOfflineAction(const std::u16string& jid, int32_t type, const std::u16string& xml);
    void _SendOfflineAction();
    void _SendOfflineChatMessageByJid(const std::u16string& jid);
    void _SendOfflineRequestSubscribtion();
    int _CountOfflineChat();
    void _OnUpdateTimer();
    // Adds the contact to the pending contacts or vCards (a contact queued twice is written once).
    void _QueueUser(CGUIUser* contact);
    void _QueueUserVCard(CGUIUser* contact);
    // _RemoveUserInternal inside a transaction.
    void _RemoveUser(CGUIUser* contact);

private:
    class CUpdateDB;
    class CClearVCards;

    // Queues the work item (taking it over) on the worker; without a worker it is dropped.
    void Queue(CRosterTask* task);
    bool IsOwner(const CGUIUser* contact) const;
    bool IsSubscribedOrOwner(CGUIUser* contact) const;
    void DeletePicture(const std::u16string& jid);
    void CreateTables();

    Options m_options;
    ComPtr<CClearVCards> m_clearTimer;
    ComPtr<CUpdateDB> m_updateTimer;
    CppSQLite3DB m_db;
    std::atomic<IRosterEvents*> m_listener{nullptr};
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
    CObjPtr<CGUIUsers> m_pendingUsers;
    CObjPtr<CGUIUsers> m_pendingVCards;
    DWORD m_lastQueued = 0;
    std::u16string m_owner;
    CUserDataFile m_picFiles{kPicFileSuffix, false};
};
