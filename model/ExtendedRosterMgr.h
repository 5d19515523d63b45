// The keeper of the signed-in user's local database "ExtendedRoster.db": the phone book, the dialed
// numbers and the small tables. Every statement runs on the manager's own worker thread; results reach
// the observers on the GUI thread as events 10001-10012 on the manager's subject.
#pragma once

#include "model/CppSQLite3.h"
#include "model/GUIUsers.h"
#include "model/ExtendedRosterItems.h"
#include "netutils/Xml.h"
#include "runtime/ComPtr.h"
#include "runtime/CriticalSection.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/ObjPtr.h"
#include "runtime/Observer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace SOAPUtils {
class CInput;
}

// Event types raised on the manager's subject.
enum ExtendedRosterEventType : WORD {
    EVT_XR_PHONEBOOK_GET = EvtId::CEvtOnDBPhoneBookGet,
    EVT_XR_PHONEBOOK_INSERT = EvtId::CEvtOnDBPhoneBookInsert,
    EVT_XR_PHONEBOOK_UPDATE = EvtId::CEvtOnDBPhoneBookUpdate,
    EVT_XR_PHONEBOOK_DELETE = EvtId::CEvtOnDBPhoneBookDelete,
    EVT_XR_LASTDIALED_GET = EvtId::CEvtOnDBLastDialedNumbersGet,
    EVT_XR_LASTDIALED_INSERT = EvtId::CEvtOnDBLastDialedNumberInsert,
    EVT_XR_LASTDIALED_DELETE = EvtId::CEvtOnDBLastDialedNumbersDelete,
    EVT_XR_PHONEBOOK_UI_STATE = EvtId::CEvtPhoneBookUISetState,
    EVT_XR_PHONEBOOK_VALIDATE_INSERT = EvtId::CEvtOnDBPhoneBookValidateInsert,
    EVT_XR_PHONEBOOK_VALIDATE_UPDATE = EvtId::CEvtOnDBPhoneBookValidateUpdate,
    EVT_XR_FIRST_TIME_ACTIVITY = EvtId::CEvtFirstTimeActivitySendReport,
    EVT_XR_DBINIT_DONE = EvtId::CEvtDBInitDone,
};

// One event of the manager: its type, up to two objects and a value.
class CEvtExtendedRoster : public CEvtBase {
public:
    CEvtExtendedRoster(WORD type, CAObject* first = nullptr, CAObject* second = nullptr, DWORD value = 0)
        : m_wType(type), m_pFirst(first), m_pSecond(second), m_dwValue(value)
    {
    }
    WORD GetType() const override { return m_wType; }
    CAObject* GetFirst() const { return m_pFirst.Get(); }
    CAObject* GetSecond() const { return m_pSecond.Get(); }
    DWORD GetValue() const { return m_dwValue; }
    // The first object as a list of contacts (null when it is none).
    CGUIUsers* GetUsers() const { return dynamic_cast<CGUIUsers*>(m_pFirst.Get()); }

private:
    WORD m_wType;
    CObjPtr<CAObject> m_pFirst;
    CObjPtr<CAObject> m_pSecond;
    DWORD m_dwValue;
};

// The end of the database initialisation (success or failure; the manager's ready flag tells which).
class CEvtDBInitDone : public CEvtExtendedRoster {
public:
    CEvtDBInitDone() : CEvtExtendedRoster(EVT_XR_DBINIT_DONE) {}
};

// A first-time activity report is due (1: the account is new, 0: nothing more to report).
class CEvtFirstTimeActivitySendReport : public CEvtExtendedRoster {
public:
    explicit CEvtFirstTimeActivitySendReport(DWORD value) : CEvtExtendedRoster(EVT_XR_FIRST_TIME_ACTIVITY, nullptr, nullptr, value)
    {
    }
};

class CExtendedRosterMgr;

// Repeats a phone-book request that failed, in its interactive form. Owned by its CPhoneBookUIState;
// it may run any number of times while that lives (GUI thread).
class CPhoneBookRetryAction {
public:
    explicit CPhoneBookRetryAction(CGUIUsers* contacts) : m_pContacts(contacts) {}
    virtual ~CPhoneBookRetryAction() = default;
    CPhoneBookRetryAction(const CPhoneBookRetryAction&) = delete;
    CPhoneBookRetryAction& operator=(const CPhoneBookRetryAction&) = delete;
    virtual void Retry() = 0;
    CGUIUsers* GetContacts() const { return m_pContacts.Get(); }

protected:
    CObjPtr<CGUIUsers> m_pContacts;
};

class CPhoneBookRetryActionInsert final : public CPhoneBookRetryAction {
public:
    using CPhoneBookRetryAction::CPhoneBookRetryAction;
    void Retry() override;
};

class CPhoneBookRetryActionUpdate final : public CPhoneBookRetryAction {
public:
    using CPhoneBookRetryAction::CPhoneBookRetryAction;
    void Retry() override;
};

class CPhoneBookRetryActionDelete final : public CPhoneBookRetryAction {
public:
    using CPhoneBookRetryAction::CPhoneBookRetryAction;
    void Retry() override;
};

// Where a phone-book request stands, for the phone-book windows (event 10008).
class CPhoneBookUIState : public CAObject {
public:
    enum : int32_t {
        kSent = 0,    // a request has gone to the web service
        kFailed = 1,  // it failed; the retry action repeats it
        kApplied = 2, // the database has applied a reply
    };
    // Takes ownership of `action` (null unless the state is kFailed).
    CPhoneBookUIState(int32_t state, CPhoneBookRetryAction* action) : m_nState(state), m_pRetryAction(action) {}
    ~CPhoneBookUIState() override { delete m_pRetryAction; }
    CPhoneBookUIState(const CPhoneBookUIState&) = delete;
    CPhoneBookUIState& operator=(const CPhoneBookUIState&) = delete;

    int32_t m_nState;
    CPhoneBookRetryAction* m_pRetryAction;
};

// Event 10008 raised on the calling thread with the state it holds.
class CEvtPhoneBookUISetState : public CEvtExtendedRoster {
public:
    explicit CEvtPhoneBookUISetState(CPhoneBookUIState* state) : CEvtExtendedRoster(EVT_XR_PHONEBOOK_UI_STATE, state) {}
    CPhoneBookUIState* GetState() const { return static_cast<CPhoneBookUIState*>(GetFirst()); }
};

// The observer of the windows that show the manager's results: OnNotify calls the slot of the event.
// The manager raises some events on its worker thread: a window deriving from this calls DetachAll
// first in its own destructor, before the parts its slots use go.
class CExtendedRosterObserver : public CObserver {
public:
    ~CExtendedRosterObserver() override { DetachAll(); }
    void OnNotify(CEvtBase* event) override;

    virtual void OnDBPhoneBookGet(CGUIUsers*) {}
    virtual void OnDBPhoneBookInsert(CGUIUsers*) {}
    virtual void OnDBPhoneBookUpdate(CGUIUsers*) {}
    virtual void OnDBPhoneBookDelete(CGUIUsers*) {}
    virtual void OnDBLastDialedNumbersGet(CAObject*) {}
    virtual void OnDBLastDialedNumberInsert(CAObject*) {}
    virtual void OnDBLastDialedNumbersDelete(CAObject*) {}
    virtual void OnPhoneBookUISetState(CAObject*) {}
    virtual void OnDBPhoneBookValidateInsert(CGUIUsers*, CGUIUsers*, DWORD) {}
    virtual void OnDBPhoneBookValidateUpdate(CGUIUsers*, DWORD) {}
    virtual void OnFirstTimeActivitySendReport(DWORD) {}
    virtual void OnDBInitDone() {}
};

class CExtendedRosterMgr : public CAObject, public CSubject, public CObserver {
public:
    // Limits of the waits of the GUI thread.
    static constexpr DWORD kSyncWaitMs = 1500;
    static constexpr DWORD kCloseWaitMs = 3000;
    static constexpr int32_t kDefaultPhoneBookLimit = 3000;
    static constexpr int32_t kLastDialedLimit = 50;
    // The marker under which the sign-in code enciphers the "TimeCreated" value.
    static constexpr const WCHAR* kTimeCreatedMarker = u"VelmoTimeCreated";

    // The singleton; made on the first call. The static pointer holds the only reference creation made.
    static CExtendedRosterMgr* GetInstance();
    static void ReleaseInstance();

    CExtendedRosterMgr();
    ~CExtendedRosterMgr() override;

    // ---- lifetime of the database (GUI thread) ----
    void OpenDB(std::u16string_view path);
    void CloseDB();

    // ---- queue operations (any thread; dropped without a worker) ----
    void DBInit(std::u16string_view path);
    void DBPhoneBookGet();
    void DBPhoneBookInsert(NETUtils::IXmlElement* reply, CGUIUsers* contacts);
    void DBPhoneBookUpdate(NETUtils::IXmlElement* reply, CGUIUsers* contacts);
    void DBPhoneBookDelete(NETUtils::IXmlElement* reply, CGUIUsers* contacts);
    void DBPhoneBookUpdateDB(NETUtils::IXmlElement* reply);
    void DBPhoneBookUpdateUser(CGUIUser* contact);
    void DBLastDialedNumbersGet();
    void DBLastDialedNumberInsert(CLastDialedNumber* number);
    void DBLastDialedNumbersDelete(CLastDialedNumbersMap* numbers);
    // Queues any task behind those queued before (false when there is no worker).
    bool PushTask(SYSUtils::ITaskProcessor::ITask* task);

    // Queues the validations run before a validated insert or update; their results come back as events
    // 10009 and 10010.
    void DBPhoneBookValidateInsert(CGUIUsers* contacts, bool silent, bool updateIfExists);
    void DBPhoneBookValidateUpdate(CGUIUsers* contacts, bool silent);

    // ---- the phone book on the web service (GUI thread) ----
    // A request in flight and the handler of its reply (defined with the synchronisation).
    class WSRequest;
    class PhoneBookWSResponse;
    class PhoneBookWSResponseGet;
    class PhoneBookWSResponseInsert;
    class PhoneBookWSResponseUpdate;
    class PhoneBookWSResponseDelete;

    // Fetches the whole phone book; the reply replaces the database copy. `resetImport` lets the import
    // of the previous phone book run again on the next load.
    void PhoneBookGet(bool resetImport);
    // Adds contacts, at most as many as the limit leaves room for. `silent`: no limit box, no state
    // events, no retry offer. `validate` drops duplicates and names the phone book holds first (or, with
    // `updateIfExists`, turns those into updates).
    void PhoneBookInsert(CGUIUsers* contacts, bool silent, bool validate, bool updateIfExists);
    void PhoneBookUpdate(CGUIUsers* contacts, bool silent, bool validate);
    // With `deleteLocallyOnFailure` a failed request still removes the contacts from the database.
    void PhoneBookDelete(CGUIUsers* contacts, bool deleteLocallyOnFailure);
    // The in-memory phone book; without one, queues its load and answers null.
    CObjPtr<CGUIUsers> GetPhoneBookUsers();
    // Raises event 10008 on the calling thread; the state takes ownership of `action`.
    void SendPhoneBookUISetState(int32_t state, CPhoneBookRetryAction* action);
    // Worker thread: state 2 (the database applied a reply), delivered on the GUI thread.
    void _SendPhoneBookUISetState();
    // Moves the phone book of the older store to the web service, once per process (see m_bImportStarted);
    // `current` is the phone book the database just delivered.
    void PhoneBookInsertPrevious(CGUIUsers* current);
    // Lets the next load of the phone book run the import again (the sign-in code, before a load).
    void ResetPhoneBookImport() { m_bImportStarted = 0; }
    // Moves the older store's file aside as "<path>_old"; the file is deleted only when the copy is made.
    void PhoneBookDeletePrevious();
    // How many phone-book requests wait for their replies.
    size_t GetPendingRequestCount() const;

    // ---- synchronous queries (GUI thread; at most kSyncWaitMs) ----
    int32_t PhoneBookGetVersion();
    CObjPtr<CGUIUsers> PhoneBookGetUsersByPhoneNumber(std::u16string_view number);

    // ---- the small per-user stores (GUI thread; at most kSyncWaitMs; defaults while not ready) ----
    std::u16string GetUserDefinedParam(std::u16string_view name);
    void SetUserDefinedParam(std::u16string_view name, std::u16string_view value);
    // True unless the social-network id has a recorded service id (true also on an error).
    bool IsFacebookVelmoRemoved(std::u16string_view socialId);
    // NOTE the sense: true for an id that is NOT in the invited table, false for an invited one (and
    // false on an error or while the database is not ready). Callers rely on it.
    bool IsFacebookUserInvited(std::u16string_view socialId);
    // True when the welcome pop-up of this version was not marked as "do not show again".
    bool IfShowWelcomePopup(int32_t version);
    void DBUpdateFacebookVelmoUser(std::u16string_view socialId, std::u16string_view serviceId);
    void DBUpdateFacebookInvited(std::u16string_view socialId);
    void DBUpdateWelcomePopupsVersions(int32_t version);
    // The offline chats in table order (null while not ready, on a time-out or without a worker).
    CObjPtr<CMapOfflineChat> GetFacebookOfflineChat();
    void DBStoreOfflineFBChat(std::u16string_view jid, std::u16string_view text);
    void DBRemoveOfflineFBChat();
    // Counts a first-time activity (types 2-9).
    void DBFirstTimeActivity(int32_t activityType);

    // ---- result operations (worker thread): each posts a GUI task that raises its event ----
    virtual void OnDBPhoneBookGet(CGUIUsers* users);
    virtual void OnDBPhoneBookInsert(CGUIUsers* users);
    virtual void OnDBPhoneBookUpdate(CGUIUsers* users);
    virtual void OnDBPhoneBookDelete(CGUIUsers* users);
    virtual void OnDBLastDialedNumbersGet(CAObject* map);
    virtual void OnDBLastDialedNumberInsert(CAObject* number);
    virtual void OnDBLastDialedNumbersDelete(CAObject* map);
    virtual void OnPhoneBookUISetState(CAObject* state);
    virtual void OnDBPhoneBookValidateInsert(CGUIUsers* first, CGUIUsers* second, DWORD flag);
    virtual void OnDBPhoneBookValidateUpdate(CGUIUsers* users, DWORD flag);
    virtual void OnFirstTimeActivitySendReport(DWORD value);
    virtual void OnDBInitDone();

    // ---- worker operations (worker thread) ----
    void _DBInit(const std::u16string& path);
    int32_t GetDBVersion(int32_t versionId);
    void InitFirstTimeActivity();
    void _DBPhoneBookGet();
    void _DBPhoneBookInsert(NETUtils::IXmlElement* reply, CGUIUsers* contacts);
    void _DBPhoneBookUpdate(NETUtils::IXmlElement* reply, CGUIUsers* contacts);
    void _DBPhoneBookDelete(NETUtils::IXmlElement* reply, CGUIUsers* contacts);
    void _DBPhoneBookUpdateDB(NETUtils::IXmlElement* reply);
    void _DBPhoneBookGetVersion(std::atomic<int32_t>& result);
    void _DBPhoneBookGetUsersByPhoneNumber(std::u16string_view number, CGUIUsers* result);
    void _DBPhoneBookUpdateUser(CGUIUser* contact);
    void _DBLastDialedNumbersGet();
    std::u16string _DBGetUserDefinedParam(const std::u16string& name);
    void _DBSetUserDefinedParam(const std::u16string& name, const std::u16string& value);
    bool _DBIsFacebookVelmoRemoved(const std::u16string& socialId);
    void _DBUpdateFacebookVelmoUser(const std::u16string& socialId, const std::u16string& serviceId);
    bool _DBIsFacebookUserInvited(const std::u16string& socialId);
    void _DBUpdateFacebookInvited(const std::u16string& socialId);
    bool _DBIfShowWelcomePopup(int32_t version);
    void _DBUpdateWelcomePopupsVersion(int32_t version);
    void _DBGetFacebookOfflineChat(CMapOfflineChat* map);
    void _DBStoreOfflineFBChat(const std::u16string& jid, const std::u16string& text);
    void _DBRemoveOfflineFBChat();
    void _DBFirstTimeActivity(int32_t activityType);
    void _DBLastDialedNumberInsert(CLastDialedNumber* number);
    void _DBPhoneBookValidateInsert(CGUIUsers* contacts, BYTE silent, BYTE updateIfExists);
    void _DBPhoneBookValidateUpdate(CGUIUsers* contacts, BYTE silent);
    // With a map: deletes its numbers. With null: trims the history to the newest kLastDialedLimit.
    void _DBLastDialedNumbersDelete(CLastDialedNumbersMap* numbers);

    // ---- state ----
    bool IsDBReady() const { return m_bDBReady.load() != 0; }
    bool HasWorker();
    // The in-memory phone book (null before the first load and after CloseDB).
    CObjPtr<CGUIUsers> GetPhoneBook();
    // The dialed-number history (GUI thread); without one, queues its load and answers null.
    CObjPtr<CLastDialedNumbersMap> GetLastDialedNumbers();
    int32_t GetPhoneBookLimit() const { return m_nPhoneBookLimit.load(); }
    void SetPhoneBookLimit(int32_t limit) { m_nPhoneBookLimit.store(limit); }
    // Whether 24 hours have passed between `stored` and `now` (FILETIME values, unsigned difference).
    static bool IsDayOver(uint64_t now, uint64_t stored);
    // The current time as a UTC FILETIME value.
    static uint64_t NowFileTime();

    // The observer part: the manager's own handler of its events (the phone-book synchronisation).
    void OnNotify(CEvtBase* event) override;

private:
    // The insert and update reply handlers, which end the import's requests.
    template <BYTE CExtendedRosterMgr::*, BYTE CExtendedRosterMgr::*, class>
    friend class CPhoneBookWSResponseChange;
    // Appends a request holding `handler` to the pending list and sends `input` with it as the reply
    // sink and its token as the owner.
    void SendPhoneBookRequest(SOAPUtils::CInput& input, PhoneBookWSResponse* handler);
    void UnlinkRequest(WSRequest* request);
    // Shows the box that says the phone book has no room for more contacts (modal).
    void ShowPhoneBookLimitBox();
    // Deletes every pending request (each aborts its token, so no reply reaches it afterwards).
    void DeletePendingRequests();
    // Raises the event on the subject on the calling thread.
    void Raise(CEvtBase* event);
    // Drains the worker's queue (at most kCloseWaitMs), closes the connection when asked and stops the
    // worker.
    void DrainAndStop(bool closeConnection);
    void SetPhoneBook(CObjPtr<CGUIUsers> book);
    void PostResult(WORD type, CAObject* first, CAObject* second, DWORD value);
    void UpgradeGroup(int32_t versionId, int32_t current);
    // Replaces the detail rows of the contact (and the name of a phone-book-only contact) in one
    // transaction; false, with `failure` logged on an error, when nothing was written.
    bool UpdateContactRows(CGUIUser* contact, const WCHAR* failure);
    // Stores the phone-book version a reply reported (its text, bound).
    void UpdatePhoneBookVersion(NETUtils::IXmlElement* version, const WCHAR* failure);
    // Gives the in-memory phone book's contact of the same user name the contact's name and numbers.
    CObjPtr<CGUIUser> ApplyToPhoneBook(CGUIUser* given);
    // Executes "rollback transaction;" when a transaction is open, ignoring every error.
    void RollbackQuietly();
    CObjPtr<CLastDialedNumbersMap> LastDialedMap();
    // Runs `fn` on the worker and waits at most kSyncWaitMs; `fallback` when the wait did not end by
    // the task or there is no worker.
    bool RunSyncCheck(std::function<bool(CExtendedRosterMgr*)> fn, bool fallback);
    // Executes the delete of one dialed number; false, logged, on a database error.
    bool DeleteDialedRow(uint64_t dialTime);
    // Moves an unusable database file aside under the first free name of "<path>.bad", "<path>.bad.1",
    // "<path>.bad.2" and on; an earlier copy is never replaced.
    static void MoveAside(const std::u16string& path);
    // Whether the open database has none of the layout's tables (false when that cannot be read).
    bool HoldsNoOwnTable();

    std::atomic<LONG> m_bDBReady{0};
    CppSQLite3DB m_db;
    CriticalSection m_lockWorker; // guards m_pWorker
    ComPtr<SYSUtils::ITaskProcessor> m_pWorker;
    std::atomic<int32_t> m_nPhoneBookLimit{kDefaultPhoneBookLimit};
    // GUI thread: the import of the previous phone book (its insert and update wait for replies; it ran).
    BYTE m_bImportInsertPending = 0;
    BYTE m_bImportUpdatePending = 0;
    BYTE m_bImportStarted = 0;
    BYTE m_bImportFailed = 0; // one of the import's requests failed: its file stays for the next run
    CriticalSection m_lockBooks; // guards m_pPhoneBook and m_pLastDialedNumbers
    CObjPtr<CGUIUsers> m_pPhoneBook;
    CObjPtr<CLastDialedNumbersMap> m_pLastDialedNumbers;
    uint64_t m_nLastDialTime = 0; // worker thread: the newest dial time stored by this process
    WSRequest* m_pFirstRequest = nullptr; // GUI thread: the pending phone-book requests
    WSRequest* m_pLastRequest = nullptr;

    static CExtendedRosterMgr* s_pInstance;
};
