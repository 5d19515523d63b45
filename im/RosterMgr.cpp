#include "im/RosterMgr.h"

#include "im/AIMsg.h"
#include "model/AppHelpers.h"
#include "model/MsgCatalog.h"
#include "netutils/Sasl.h"
#include "netutils/Xml.h"
#include "platform/threads/File.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Tick.h"
#include "platform/win/Text.h"
#include "runtime/FileFinder.h"
#include "runtime/Log.h"
#include "runtime/ObjBase.h"
#include "runtime/TaskSync.h"
#include "runtime/WorkerThread.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

#define ROSTER_INFO LOG_SITE_NAMED("velm", u"RosterMgr", LOG_INFO)
#define ROSTER_ERROR LOG_SITE_NAMED("velm", u"RosterMgr", LOG_ERROR)

constexpr DWORD kInitWaitMs = 13000;
constexpr DWORD kCountWaitMs = 1000;
constexpr DWORD kUpdatePeriodMs = 100;
constexpr DWORD kUpdateQuietMs = 500;
constexpr DWORD kClearPeriodMs = 3600000;

constexpr const char16_t* kCreateVersions =
    u"CREATE TABLE Versions (version_id INTEGER NOT NULL PRIMARY KEY, version INTEGER NOT NULL, "
    u"db_version INTEGER NOT NULL)";

struct TableDef {
    int id;
    int version;
    const char16_t* name;
    std::vector<const char16_t*> create;
};

const std::vector<TableDef>& Tables()
{
    static const std::vector<TableDef> tables = {
        {1, kRosterUsersVersion, u"Roster_Users",
         {u"CREATE TABLE Roster_Users (jid TEXT NOT NULL PRIMARY KEY, roster_name TEXT, subscription INTEGER, "
          u"groups TEXT, rw_state INTEGER DEFAULT(0))"}},
        {2, kUsersVCardsVersion, u"Users_VCards",
         {u"CREATE TABLE Users_VCards (jid TEXT NOT NULL PRIMARY KEY, display_name TEXT, phones TEXT, "
          u"privacy_flags INTEGER, default_phone INTEGER, pic_uri TEXT, revision INTEGER, last_update INTEGER, "
          u"onmobile_pushable INTEGER)"}},
        {3, kRosterActionsVersion, u"Roster_Actions",
         {u"CREATE TABLE Roster_Actions (jid TEXT NOT NULL, action_type INTEGER NOT NULL, msg_xml TEXT NOT NULL)",
          u"CREATE INDEX rosterActionsIndex ON Roster_Actions(action_type)"}},
    };
    return tables;
}

std::u16string Num(int64_t n) { return win::ToU16(std::to_string(n)); }

int64_t Int(const char16_t* text)
{
    if (!text)
        return 0;
    return std::strtoll(win::Utf16ToUtf8(text).c_str(), nullptr, 10);
}

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string TrimBlanks(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t' || s[b] == u'\r' || s[b] == u'\n'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t' || s[e - 1] == u'\r' || s[e - 1] == u'\n'))
        --e;
    return std::u16string(s.substr(b, e - b));
}

// The parts of a ";"-separated text, trimmed (empty parts included).
std::vector<std::u16string> SplitParts(std::u16string_view text)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        parts.push_back(TrimBlanks(text.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// Whether a queued message's XML reads as one element through the XML reader and its limits.
bool IsReadableXml(const std::u16string& xml)
{
    try {
        std::string bytes = win::Utf16ToUtf8(xml);
        ComPtr<NETUtils::IXmlReader> reader;
        NETUtils::CreateXmlReaderObject(NETUtils::IXmlReader::kIID, reader.OutVoid());
        if (!reader)
            return false;
        reader->SetFinal(true);
        reader->SetBuffer(SYSUtils::BufferRef(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
        ComPtr<NETUtils::IXmlNamedNode> root;
        if (!reader->ReadElement(&root) || !root || root->GetKind() != NETUtils::XML_NODE_ELEMENT)
            return false;
        SYSUtils::BufferRef rest;
        reader->GetBuffer(rest);
        for (DWORD i = 0; i < rest.Length(); ++i) {
            const BYTE c = rest.Data()[i];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool FileMissing(const std::u16string& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

// Whether a failure says the file is not this database at all (so it may be given up and made anew).
bool IsForeignFile(const CppSQLite3Exception& e, const std::u16string& path)
{
    const int code = e.errorCode() & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || (code == SQLITE_CANTOPEN && FileMissing(path));
}

// Another connection holds the file: the work can succeed later.
bool IsBusy(const CppSQLite3Exception& e)
{
    const int code = e.errorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

class CTransaction {
public:
    // Takes the write lock at once, so a file another connection holds fails here and not half-way.
    explicit CTransaction(CppSQLite3DB& db) : m_db(db) { m_db.execDML(u"begin immediate transaction"); }
    ~CTransaction()
    {
        if (m_open) {
            try {
                m_db.execDML(u"rollback transaction");
            } catch (const CppSQLite3Exception&) {
            }
        }
    }
    void Commit()
    {
        m_db.execDML(u"commit transaction");
        m_open = false;
    }

private:
    CppSQLite3DB& m_db;
    bool m_open = true;
};

} // namespace

std::u16string RosterEncode(std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::string b64;
    NETUtils::SaslBase64Encode(bytes.data(), bytes.size(), b64);
    std::u16string out;
    out.reserve(b64.size() + b64.size() / 76 * 2);
    for (size_t i = 0; i < b64.size(); ++i) {
        if (i && i % 76 == 0)
            out += u"\r\n";
        out.push_back(static_cast<char16_t>(b64[i]));
    }
    return out;
}

std::u16string RosterDecode(std::u16string_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
    std::string bytes;
    try {
        NETUtils::SaslBase64Decode(narrow, bytes);
    } catch (...) {
        return {};
    }
    if (bytes.size() % 2)
        return {};
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return out;
}

// ---- timers ----

class CRosterMgr::CUpdateDB final : public SYSUtils::CTimerBase {
public:
    explicit CUpdateDB(CRosterMgr* mgr) : m_mgr(mgr) {}

private:
    bool OnTimer() override
    {
        m_mgr->_OnUpdateTimer();
        Start(kUpdatePeriodMs); // the period counts from the end of this run
        return true;
    }
    CRosterMgr* m_mgr;
};

class CRosterMgr::CClearVCards final : public SYSUtils::CTimerBase {
public:
    explicit CClearVCards(CRosterMgr* mgr) : m_mgr(mgr) {}

private:
    bool OnTimer() override
    {
        m_mgr->_ClearVCards();
        Start(kClearPeriodMs);
        return true;
    }
    CRosterMgr* m_mgr;
};

// ---- construction ----

CRosterMgr::CRosterMgr() : CRosterMgr(Options{}) {}

CRosterMgr::CRosterMgr(Options options) : m_options(std::move(options))
{
    if (!m_options.tickMs)
        m_options.tickMs = [] { return GetTickCount(); };
    if (!m_options.fileTimeNow)
        m_options.fileTimeNow = [] { return static_cast<uint64_t>(GetNowFileTime()); };
    m_clearTimer = new CClearVCards(this);
    m_updateTimer = new CUpdateDB(this);

    // The shared card and picture caches are not kept from one run to the next.
    std::u16string folder;
    GetDataFolder(nullptr, folder, true);
    if (!folder.empty()) {
        for (const char16_t* pattern : {u"*_VCard.bin", u"*_Pic.bin"}) {
            for (CFileFinder finder(folder, pattern); finder.IsValid(); finder.FindNext()) {
                std::u16string path;
                finder.GetFilePath(path);
                DeleteFileW(path.c_str());
            }
        }
    }
}

CRosterMgr::~CRosterMgr() { CloseAndWait(); }

// ---- work items ----

// One operation queued on the worker, holding the store and copies of its arguments.
class CRosterTask : public SYSUtils::CImplUncounted<SYSUtils::ITaskProcessor::ITask> {
public:
    explicit CRosterTask(CRosterMgr* mgr) : m_mgr(mgr) {}

protected:
    CRosterMgr* m_mgr;
};

namespace {

class CRosterTask_OpenDB final : public CRosterTask, public SYSUtils::CTaskSync {
public:
    CRosterTask_OpenDB(CRosterMgr* mgr, std::u16string path) : CRosterTask(mgr), m_path(std::move(path)) {}
    void Execute() override
    {
        bool now = false;
        result = m_mgr->_InitDBInternal(m_path, now);
        openedNow = now;
        Done();
    }
    std::atomic<bool> result{false};
    std::atomic<bool> openedNow{false};

private:
    std::u16string m_path;
};

class CRosterTask_CloseDB final : public CRosterTask, public SYSUtils::CTaskSync {
public:
    using CRosterTask::CRosterTask;
    void Execute() override
    {
        m_mgr->_CloseDB();
        Done();
    }
};

class CRosterTask_GetNumOfflineChat final : public CRosterTask, public SYSUtils::CTaskSync {
public:
    using CRosterTask::CRosterTask;
    void Execute() override
    {
        count = m_mgr->_CountOfflineChat();
        Done();
    }
    std::atomic<int> count{0};
};

class CRosterTask_DBGetRoster final : public CRosterTask {
public:
    using CRosterTask::CRosterTask;
    void Execute() override { m_mgr->_GetRoster(); }
};

class CRosterTask_DBSetRoster final : public CRosterTask {
public:
    CRosterTask_DBSetRoster(CRosterMgr* mgr, CObjPtr<CGUIUsers> contacts) : CRosterTask(mgr), m_contacts(contacts) {}
    void Execute() override { m_mgr->_SetRoster(m_contacts.Get()); }

private:
    CObjPtr<CGUIUsers> m_contacts;
};

// The contact operations: each carries one contact and runs one internal operation with it.
template <void (CRosterMgr::*Run)(CGUIUser*)>
class CRosterTaskContact final : public CRosterTask {
public:
    CRosterTaskContact(CRosterMgr* mgr, CObjPtr<CGUIUser> contact) : CRosterTask(mgr), m_contact(contact) {}
    void Execute() override { (m_mgr->*Run)(m_contact.Get()); }

private:
    CObjPtr<CGUIUser> m_contact;
};
using CRosterTask_DBUpdateUser = CRosterTaskContact<&CRosterMgr::_QueueUser>;
using CRosterTask_DBUpdateUserVCard = CRosterTaskContact<&CRosterMgr::_QueueUserVCard>;
using CRosterTask_DBRemoveUser = CRosterTaskContact<&CRosterMgr::_RemoveUser>;
using CRosterTask_DBIsVCardAlive = CRosterTaskContact<&CRosterMgr::_DBIsVCardAlive>;

class CRosterTask_DBUpdateUserDomain final : public CRosterTask {
public:
    CRosterTask_DBUpdateUserDomain(CRosterMgr* mgr, std::u16string oldJid, std::u16string newJid)
        : CRosterTask(mgr), m_old(std::move(oldJid)), m_new(std::move(newJid))
    {
    }
    void Execute() override { m_mgr->_DBUpdateUserDomain(m_old, m_new); }

private:
    std::u16string m_old, m_new;
};

class CRosterTask_AddOfflineAction final : public CRosterTask {
public:
    CRosterTask_AddOfflineAction(CRosterMgr* mgr, std::u16string jid, int32_t type, std::u16string xml)
        : CRosterTask(mgr), m_jid(std::move(jid)), m_type(type), m_xml(std::move(xml))
    {
    }
    void Execute() override { m_mgr->_AddOfflineAction(m_jid, m_type, m_xml); }

private:
    std::u16string m_jid;
    int32_t m_type;
    std::u16string m_xml;
};

class CRosterTask_SendOfflineAction final : public CRosterTask {
public:
    using CRosterTask::CRosterTask;
    void Execute() override { m_mgr->_SendOfflineAction(); }
};

class CRosterTask_SendOfflineChatMessageByJid final : public CRosterTask {
public:
    CRosterTask_SendOfflineChatMessageByJid(CRosterMgr* mgr, std::u16string jid) : CRosterTask(mgr), m_jid(std::move(jid))
    {
    }
    void Execute() override { m_mgr->_SendOfflineChatMessageByJid(m_jid); }

private:
    std::u16string m_jid;
};

class CRosterTask_SendOfflineRequestSubscribtion final : public CRosterTask {
public:
    using CRosterTask::CRosterTask;
    void Execute() override { m_mgr->_SendOfflineRequestSubscribtion(); }
};

// Both timers' work at once, as their expiry would run it.
class CRosterTask_RunTimers final : public CRosterTask {
public:
    using CRosterTask::CRosterTask;
    void Execute() override
    {
        m_mgr->_OnUpdateTimer();
        m_mgr->_ClearVCards();
    }
};

} // namespace

void CRosterMgr::Queue(CRosterTask* task)
{
    ComPtr<SYSUtils::ITaskProcessor::ITask> hold(task); // released here when there is no worker
    if (m_worker)
        m_worker->Push(hold.Get());
}

// ---- public operations ----

bool CRosterMgr::InitDB(const std::u16string& path, const std::u16string& owner, bool& openedNow)
{
    openedNow = false;
    if (path.empty())
        return false;
    m_owner = owner;
    if (m_owner.empty())
        return false;
    LogWrite(ROSTER_INFO, u"CRosterMgr::InitDB() - pszFile [%s] , owner [%s]", path.c_str(), owner.c_str());
    if (!m_worker) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::InitDB - creating DB working thread");
        SYSUtils::CreateWorkerThread(&m_worker);
        ComPtr<SYSUtils::IThread> thread;
        m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
        if (thread)
            thread->SetName("DBRosterThread");
    }
    ComPtr<CRosterTask_OpenDB> task(new CRosterTask_OpenDB(this, path));
    if (!task->HasEvent())
        return false;
    Queue(task.Get());
    if (!task->Wait(kInitWaitMs)) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::InitDB() - SetClosingDBEvent timeout");
        Close(); // runs once the open has run
        return false;
    }
    openedNow = task->openedNow;
    return task->result;
}

void CRosterMgr::CloseAndWait()
{
    if (!m_worker)
        return;
    ComPtr<CRosterTask_CloseDB> task(new CRosterTask_CloseDB(this));
    Queue(task.Get());
    if (!task->Wait(INFINITE))
        LogWrite(ROSTER_ERROR, u"CRosterMgr::CloseAndWait() - SetClosingDBEvent timeout");
    LogWrite(ROSTER_INFO, u"CRosterMgr::CloseAndWait() - destroying worker thread\n");
    // Stopping runs every item queued so far (the close among them) before the thread ends, so the
    // close never runs on this thread.
    ComPtr<SYSUtils::IThread> thread;
    m_worker->QueryInterface(SYSUtils::IThread::kIID, thread.OutVoid());
    if (thread)
        thread->Stop();
    m_worker.Reset();
}

void CRosterMgr::Close() { Queue(new CRosterTask_CloseDB(this)); }

void CRosterMgr::GetRoster() { Queue(new CRosterTask_DBGetRoster(this)); }

void CRosterMgr::SetRoster(CObjPtr<CGUIUsers> contacts) { Queue(new CRosterTask_DBSetRoster(this, contacts)); }

void CRosterMgr::UpdateUser(CObjPtr<CGUIUser> contact)
{
    if (contact)
        Queue(new CRosterTask_DBUpdateUser(this, contact));
}

void CRosterMgr::UpdateUserVCard(CObjPtr<CGUIUser> contact)
{
    if (contact)
        Queue(new CRosterTask_DBUpdateUserVCard(this, contact));
}

void CRosterMgr::RemoveUser(CObjPtr<CGUIUser> contact)
{
    if (contact)
        Queue(new CRosterTask_DBRemoveUser(this, contact));
}

void CRosterMgr::IsVCardAlive(CObjPtr<CGUIUser> contact)
{
    if (contact)
        Queue(new CRosterTask_DBIsVCardAlive(this, contact));
}

void CRosterMgr::UpdateUserDomain(const std::u16string& oldJid, const std::u16string& newJid)
{
    Queue(new CRosterTask_DBUpdateUserDomain(this, oldJid, newJid));
}

void CRosterMgr::AddOfflineAction(const std::u16string& jid, int32_t type, const std::u16string& xml)
{
    Queue(new CRosterTask_AddOfflineAction(this, jid, type, xml));
}

void CRosterMgr::SendOfflineAction() { Queue(new CRosterTask_SendOfflineAction(this)); }

void CRosterMgr::SendOfflineChatMessageByJid(const std::u16string& jid)
{
    Queue(new CRosterTask_SendOfflineChatMessageByJid(this, jid));
}

void CRosterMgr::SendOfflineRequestSubscribtion() { Queue(new CRosterTask_SendOfflineRequestSubscribtion(this)); }

int CRosterMgr::GetNumOfflineChat()
{
    if (!m_worker)
        return 0;
    ComPtr<CRosterTask_GetNumOfflineChat> task(new CRosterTask_GetNumOfflineChat(this));
    if (!task->HasEvent())
        return 0;
    Queue(task.Get());
    if (!task->Wait(kCountWaitMs)) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::GetNumOfflineChat() - wait timeout");
        return 0;
    }
    return task->count;
}

void CRosterMgr::RunTimersNow() { Queue(new CRosterTask_RunTimers(this)); }

// ---- worker side ----

void CRosterMgr::_QueueUser(CGUIUser* contact)
{
    if (!m_pendingUsers)
        m_pendingUsers = new CGUIUsers;
    const std::u16string key = contact->GetUserName();
    m_pendingUsers->SetAt(key.empty() ? contact->GetJid() : key, contact);
    m_lastQueued = m_options.tickMs();
}

void CRosterMgr::_QueueUserVCard(CGUIUser* contact)
{
    if (!m_pendingVCards)
        m_pendingVCards = new CGUIUsers;
    const std::u16string key = contact->GetUserName();
    m_pendingVCards->SetAt(key.empty() ? contact->GetJid() : key, contact);
    m_lastQueued = m_options.tickMs();
}

void CRosterMgr::_RemoveUser(CGUIUser* contact)
{
    try {
        std::unique_ptr<CTransaction> t;
        if (m_db.isOpen())
            t = std::make_unique<CTransaction>(m_db);
        _RemoveUserInternal(contact);
        if (t)
            t->Commit();
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::RemoveUser() - failed reason: %s", e.errorMessage());
    }
}

bool CRosterMgr::IsOwner(const CGUIUser* contact) const
{
    return !m_owner.empty() && contact_text::EqualsNoCase(contact->GetJid(), m_owner);
}

bool CRosterMgr::IsSubscribedOrOwner(CGUIUser* contact) const
{
    return (contact->m_dwSubscription & 3) != 0 || IsOwner(contact);
}

void CRosterMgr::DeletePicture(const std::u16string& jid)
{
    try {
        m_picFiles.Delete(CGUIUser::UserNameFromJid(jid));
    } catch (...) {
        // An id that cannot name a file has no picture file.
    }
}

int CRosterMgr::GetDBVersion(int objectId)
{
    int version = -1;
    if (m_db.execScalar(u"select count(*) from sqlite_master where type = 'table' and name = 'Versions'") != 0) {
        CppSQLite3Query q = m_db.execQuery(u"select db_version from Versions where version_id = ?", {objectId});
        if (!q.eof())
            version = static_cast<int>(Int(q.fieldValue(0)));
    }
    LogWrite(ROSTER_INFO, u"CRosterMgr::GetDBVersion() - Table [%d] , DB Version [%d]\n", objectId, version);
    return version;
}

void CRosterMgr::CreateTables()
{
    CTransaction t(m_db);
    for (const TableDef& table : Tables()) {
        if (GetDBVersion(table.id) == table.version)
            continue;
        m_db.execDML(u"drop table if exists " + std::u16string(table.name));
        for (const char16_t* sql : table.create)
            m_db.execDML(sql);
        m_db.execDML(u"update Versions set version = -1, db_version = " + Num(table.version) +
                     u" where version_id = " + Num(table.id));
    }
    m_db.execDML(u"update Versions set db_version = " + Num(kRosterDbVersion) + u" where version_id = 0");
    t.Commit();
}

bool CRosterMgr::_InitDBInternal(const std::u16string& path, bool& openedNow)
{
    openedNow = false;
    LogWrite(ROSTER_INFO, u"CRosterMgr::_InitDBInternal() - pszFile [%s]", path.c_str());
    if (path.empty())
        return false;
    if (m_db.isOpen()) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_InitDBInternal() - data base already open --> ignore...");
        return true;
    }
    LogWrite(ROSTER_INFO, u"CRosterMgr::_InitDBInternal() - try to open existing data base");
    m_db.setBusyTimeout(m_options.busyTimeoutMs);
    bool remake = false;
    try {
        m_db.openExisting(path);
        remake = GetDBVersion(0) != kRosterDbVersion;
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_InitDBInternal() - error reason: %s", e.errorMessage());
        m_db.close();
        // Only a file that is not this database is given up; a busy, locked or unreadable one keeps its
        // queued messages, and the next sign-in tries again.
        if (!IsForeignFile(e, path))
            return false;
        remake = true;
    }
    try {
        if (remake) {
            m_db.close();
            DeleteFileW(path.c_str());
            m_db.open(path);
            m_db.execDML(u"drop table if exists Versions");
            m_db.execDML(kCreateVersions);
            m_db.execDML(u"insert into Versions values (0, 0, 0)");
            m_db.execDML(u"insert into Versions values (1, -1, 0)");
            m_db.execDML(u"insert into Versions values (2, -1, 0)");
            m_db.execDML(u"insert into Versions values (3, -1, 0)");
        }
        CreateTables();
        openedNow = true;
    } catch (const CppSQLite3Exception& e) {
        m_db.close();
        if (remake || IsForeignFile(e, path))
            DeleteFileW(path.c_str());
        LogWrite(ROSTER_ERROR, u"CTask_InitRosterDB::ExecuteGuarded() - failed to create database, reason: %s",
                 e.errorMessage());
        return false;
    }
    m_lastQueued = 0;
    _ClearVCards();
    m_updateTimer->Start(kUpdatePeriodMs);
    m_clearTimer->Start(kClearPeriodMs);
    return true;
}

void CRosterMgr::_CloseDB()
{
    m_updateTimer->Stop();
    m_clearTimer->Stop();
    if (!m_db.isOpen())
        return;
    _UpdateUsers();
    m_pendingUsers = nullptr;
    _UpdateUsersVCards();
    m_pendingVCards = nullptr;
    m_db.interrupt();
    m_db.close();
}

void CRosterMgr::_OnUpdateTimer()
{
    if (m_options.tickMs() - m_lastQueued <= kUpdateQuietMs)
        return;
    // A batch the file was too busy to take stays pending for the next expiry.
    if (m_pendingUsers && m_pendingUsers->GetCount() && _UpdateUsers())
        m_pendingUsers = nullptr;
    if (m_pendingVCards && m_pendingVCards->GetCount() && _UpdateUsersVCards())
        m_pendingVCards = nullptr;
}

bool CRosterMgr::_UpdateUser(CGUIUser* contact, int mark)
{
    static const std::u16string kVelmoGroup = u"Velmo";
    const std::u16string all = i18n::MsgCatalog::GetText(u"All");
    std::u16string groups;
    for (const std::u16string& group : contact->GetGroups()) {
        if (group == all || group == kVelmoGroup)
            continue;
        groups += RosterEncode(group) + u";";
    }
    std::u16string rosterName;
    {
        CriticalSectionLock g(contact->GetCardLock());
        rosterName = contact->m_sRosterName;
    }
    const std::u16string jid = contact->GetJid();
    const int32_t subscription = static_cast<int32_t>(contact->m_dwSubscription);
    const std::u16string sql = u"insert or replace into Roster_Users (jid, roster_name, subscription, groups, rw_state) "
                               u"values (?, ?, ?, ?, " + Num(mark) + u")";
    LogWrite(ROSTER_INFO, u"CRosterMgr::_UpdateUser() - executing : %s\n", sql.c_str());
    try {
        m_db.execDML(sql, {jid, rosterName, subscription, groups});
        if (mark == 0 && !IsSubscribedOrOwner(contact))
            m_db.execDML(u"delete from Users_VCards where jid = ?", {jid});
        return true;
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_UpdateUser - failed to insert into database, reason: %s",
                 e.errorMessage());
        return false;
    }
}

void CRosterMgr::_UpdateUserVCardInternal(CGUIUser* contact)
{
    const std::u16string sql =
        u"insert or replace into Users_VCards (jid, display_name, phones, privacy_flags, default_phone, pic_uri, "
        u"revision, last_update, onmobile_pushable) values (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    LogWrite(ROSTER_INFO, u"CRosterMgr::_UpdateUserVCardInternal() - executing : %s\n", sql.c_str());
    std::u16string phones;
    for (int kind : {PHONE_MOBILE, PHONE_HOME, PHONE_OFFICE}) {
        const std::u16string number = contact->GetPhoneNumber(kind);
        if (!number.empty())
            phones += RosterEncode(number);
        phones += u" ;";
    }
    const int32_t privacy = static_cast<int32_t>((contact->m_dwPrivacyFlag0 ? 1u : 0u) |
                                                 (contact->m_bPictureVisible ? 0u : 2u) |
                                                 (contact->m_dwPrivacyFlag8 ? 0x100u : 0u));
    const int64_t lastUpdate = IsSubscribedOrOwner(contact) ? 0 : static_cast<int64_t>(m_options.fileTimeNow());
    try {
        m_db.execDML(sql, {contact->GetJid(), contact->GetDisplayName(), phones, privacy,
                           static_cast<int32_t>(contact->m_dwDefaultPhone), contact->m_sPictureId,
                           contact->m_nRevision, lastUpdate, static_cast<int32_t>(contact->m_bOnMobilePushable)});
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_UpdateUserVCardInternal() - failed reason: %s", e.errorMessage());
    }
}

bool CRosterMgr::_UpdateUsers()
{
    if (!m_db.isOpen()) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_UpdateUsers() - data base closed --> aborting...\n");
        return true;
    }
    if (!m_pendingUsers || !m_pendingUsers->GetCount()) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_UpdateUsers() - no users --> aborting...\n");
        return true;
    }
    try {
        CTransaction t(m_db);
        for (size_t i = 0; i < m_pendingUsers->GetCount(); ++i) {
            CObjPtr<CGUIUser> contact = m_pendingUsers->GetAt(i);
            if (contact && _UpdateUser(contact.Get(), 0) && IsSubscribedOrOwner(contact.Get()))
                _UpdateUserVCardInternal(contact.Get());
        }
        t.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_UpdateUsers() - failed reason: %s", e.errorMessage());
        return !IsBusy(e);
    }
    return true;
}

bool CRosterMgr::_UpdateUsersVCards()
{
    if (!m_db.isOpen()) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_UpdateUsersVCards() - data base closed --> aborting...\n");
        return true;
    }
    if (!m_pendingVCards)
        return true;
    try {
        CTransaction t(m_db);
        for (size_t i = 0; i < m_pendingVCards->GetCount(); ++i)
            if (CObjPtr<CGUIUser> contact = m_pendingVCards->GetAt(i))
                _UpdateUserVCardInternal(contact.Get());
        t.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_UpdateUsersVCards() - failed reason: %s", e.errorMessage());
        return !IsBusy(e);
    }
    return true;
}

void CRosterMgr::_SetRoster(CGUIUsers* contacts)
{
    CObjPtr<CGUIUsers> removed(new CGUIUsers);
    try {
        std::unique_ptr<CTransaction> t;
        if (m_db.isOpen())
            t = std::make_unique<CTransaction>(m_db);
        if (contacts)
            for (size_t i = 0; i < contacts->GetCount(); ++i)
                if (CObjPtr<CGUIUser> contact = contacts->GetAt(i))
                    _UpdateUser(contact.Get(), 1);
        static constexpr const char16_t* kDropped =
            u"(select jid from Roster_Users where rw_state = 0 or (subscription & 3) = 0)";
        for (CppSQLite3Query q = m_db.execQuery(std::u16string(u"select jid from ") + kDropped + u" as dropped");
             !q.eof(); q.nextRow()) {
            const std::u16string jid = Text(q.fieldValue(0));
            CObjPtr<CGUIUser> contact(new CGUIUser);
            contact->SetJid(jid);
            std::u16string key = contact->GetUserName();
            removed->SetAt(key.empty() ? jid : key, contact);
            DeletePicture(jid);
        }
        m_db.execDML(std::u16string(u"delete from Users_VCards where jid in ") + kDropped);
        m_db.execDML(std::u16string(u"delete from Roster_Actions where action_type = ") +
                     Num(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE) + u" and jid in " + kDropped);
        m_db.execDML(u"delete from Roster_Users where rw_state = 0");
        m_db.execDML(u"update Users_VCards set last_update = 0 where jid in "
                     u"(select jid from Roster_Users where rw_state = 1)");
        m_db.execDML(u"update Roster_Users set rw_state = 0");
        if (t)
            t->Commit();
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_SetRoster() - failed %s", e.errorMessage());
        return;
    }
    IRosterEvents* listener = m_listener.load();
    if (listener && removed->GetCount())
        listener->OnDBRemoveUsers(removed.Get());
}

namespace {

// Fills a card from the vCard columns display_name, phones, privacy_flags, default_phone, pic_uri,
// revision, (skipped), onmobile_pushable starting at `first`.
void FillCard(CVCard& card, CppSQLite3Query& q, int first)
{
    card.SetDisplayName(Text(q.fieldValue(first)));
    // Phones keep their places: the first part is the mobile, the second home, the third office.
    const std::vector<std::u16string> phones = SplitParts(Text(q.fieldValue(first + 1)));
    std::u16string* targets[] = {&card.m_sMobilePhone, &card.m_sHomePhone, &card.m_sOfficePhone};
    for (size_t i = 0; i < 3; ++i)
        *targets[i] = i < phones.size() && !phones[i].empty() ? RosterDecode(phones[i]) : std::u16string();
    const int64_t privacy = Int(q.fieldValue(first + 2));
    card.m_dwPrivacyFlag0 = (privacy & 1) ? 1 : 0;
    card.m_bPictureVisible = (privacy & 2) ? 0 : 1;
    card.m_dwPrivacyFlag8 = (privacy & 0x100) ? 1 : 0;
    card.m_dwDefaultPhone = static_cast<DWORD>(Int(q.fieldValue(first + 3)));
    card.m_sPictureId = Text(q.fieldValue(first + 4));
    card.m_nRevision = static_cast<int32_t>(Int(q.fieldValue(first + 5)));
    card.m_bOnMobilePushable = static_cast<DWORD>(Int(q.fieldValue(first + 7)));
}

} // namespace

void CRosterMgr::_GetRoster()
{
    IRosterEvents* listener = m_listener.load();
    if (!listener)
        return;
    CObjPtr<CGUIUsers> result(new CGUIUsers);
    try {
        CppSQLite3Query q = m_db.execQuery(
            u"select Roster_Users.jid, Users_VCards.jid, roster_name, subscription, groups, display_name, phones, "
            u"privacy_flags, default_phone, pic_uri, revision, last_update, onmobile_pushable, "
            u"(select count(*) from Roster_Actions where Roster_Actions.jid = Roster_Users.jid and action_type = " +
            Num(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE) +
            u") from Roster_Users left join Users_VCards on Users_VCards.jid = Roster_Users.jid "
            u"where (subscription & 3) <> 0");
        for (; !q.eof(); q.nextRow()) {
            const std::u16string jid = Text(q.fieldValue(0));
            if (jid.find(u'@') == std::u16string::npos)
                continue;
            int created = 0;
            CObjPtr<CGUIUser> contact = GetOrCreateUser(jid, created, true);
            if (!contact)
                continue;
            {
                CriticalSectionLock g(contact->GetCardLock());
                contact->m_sRosterName = Text(q.fieldValue(2));
            }
            const DWORD subscription = static_cast<DWORD>(Int(q.fieldValue(3)));
            contact->SetSubscriptionFlags(subscription);
            if (subscription & 1) {
                contact->m_nPreviousPresence = contact->m_nPresence;
                contact->m_nPresence = 0;
            }
            for (const std::u16string& part : SplitParts(Text(q.fieldValue(4)))) {
                if (part.empty())
                    continue;
                const std::u16string group = RosterDecode(part);
                if (!group.empty())
                    contact->AddGroup(group);
            }
            if (!Text(q.fieldValue(1)).empty())
                FillCard(*contact, q, 5);
            if (Int(q.fieldValue(13)) > 0)
                contact->m_bPendingAction = 1;
            if (subscription & 3) {
                std::u16string key = contact->GetUserName();
                result->SetAt(key.empty() ? jid : key, contact);
            }
        }
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_GetRoster() - failed to get roster, reason: %s\n", e.errorMessage());
        return;
    }
    listener->OnDBGetRoster(result.Get());
}

void CRosterMgr::_RemoveUserInternal(CGUIUser* contact)
{
    contact->m_bPendingAction = 0;
    const std::u16string jid = contact->GetJid();
    LogWrite(ROSTER_INFO, u"CRosterMgr::_RemoveUserInternal() - executing : %s\n",
             u"delete from Roster_Users, Users_VCards, Roster_Actions where jid = ?");
    try {
        m_db.execDML(u"delete from Roster_Users where jid = ?", {jid});
        m_db.execDML(u"delete from Users_VCards where jid = ?", {jid});
        m_db.execDML(u"delete from Roster_Actions where jid = ? and action_type = " +
                         Num(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE),
                     {jid});
        DeletePicture(jid);
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_RemoveUserInternal() - failed to delete from database, reason: %s\n",
                 e.errorMessage());
    }
}

void CRosterMgr::_DBIsVCardAlive(CGUIUser* contact)
{
    IRosterEvents* listener = m_listener.load();
    const std::u16string sql = u"select count(*) from Users_VCards where jid = ? and "
                               u"(? - last_update <= 36000000000 or last_update = 0)";
    LogWrite(ROSTER_INFO, u"CRosterMgr::_DBIsVCardAlive() - executing : %s\n", sql.c_str());
    int count = 0;
    try {
        count = m_db.execScalar(sql, {contact->GetJid(), static_cast<int64_t>(m_options.fileTimeNow())});
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_DBIsVCardAlive() - failed reason: %s", e.errorMessage());
        count = 0;
    }
    if (count != 0)
        _DBGetUserVCard(contact->GetJid());
    else if (listener)
        listener->OnDBVCardNotAlive(contact);
}

void CRosterMgr::_DBGetUserVCard(const std::u16string& jid)
{
    const std::u16string sql = u"select display_name, phones, privacy_flags, default_phone, pic_uri, revision, "
                               u"last_update, onmobile_pushable from Users_VCards where jid = ?";
    LogWrite(ROSTER_INFO, u"CRosterMgr::_DBGetUserVCard() - executing : %s\n", sql.c_str());
    CObjPtr<CVCard> card;
    try {
        CppSQLite3Query q = m_db.execQuery(sql, {jid});
        if (!q.eof()) {
            card = new CVCard;
            card->m_sJid = jid;
            FillCard(*card, q, 0);
        }
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_DBGetUserVCard() - failed reason: %s", e.errorMessage());
    }
    if (IRosterEvents* listener = m_listener.load())
        listener->OnDBGetUserVCard(card.Get());
}

void CRosterMgr::_DBUpdateUserDomain(const std::u16string& oldJid, const std::u16string& newJid)
{
    LogWrite(ROSTER_INFO, u"CRosterMgr::_DBUpdateUserDomain() - executing : %s\n",
             u"update Roster_Users, Users_VCards set jid = ? where jid = ?");
    try {
        CTransaction t(m_db);
        m_db.execDML(u"update Roster_Users set jid = ? where jid = ?", {newJid, oldJid});
        m_db.execDML(u"update Users_VCards set jid = ? where jid = ?", {newJid, oldJid});
        t.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_DBUpdateUserDomain() - failed reason: %s", e.errorMessage());
    }
}

void CRosterMgr::_ClearVCards()
{
    if (!m_db.isOpen()) {
        LogWrite(ROSTER_INFO, u"CRosterMgr::_ClearVCards() - data base closed --> aborting...\n");
        return;
    }
    static constexpr const char16_t* kExpired =
        u" from Users_VCards where last_update <> 0 and jid <> ? and ? - last_update > 36000000000";
    try {
        CTransaction t(m_db);
        const int64_t now = static_cast<int64_t>(m_options.fileTimeNow());
        std::vector<std::u16string> jids;
        for (CppSQLite3Query q = m_db.execQuery(std::u16string(u"select jid") + kExpired, {m_owner, now}); !q.eof();
             q.nextRow())
            jids.push_back(Text(q.fieldValue(0)));
        for (const std::u16string& jid : jids)
            DeletePicture(jid);
        const std::u16string sql = std::u16string(u"delete") + kExpired;
        LogWrite(ROSTER_INFO, u"CRosterMgr::_ClearVCards() - executing : %s\n", sql.c_str());
        m_db.execDML(sql, {m_owner, now});
        t.Commit();
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_ClearVCards() - failed reason: %s", e.errorMessage());
    }
}

void CRosterMgr::_AddOfflineAction(const std::u16string& jid, int32_t type, const std::u16string& xml)
{
    const std::u16string sql = u"insert into Roster_Actions values (?, " + Num(type) + u", ?)";
    LogWrite(ROSTER_INFO, u"CRosterMgr::_AddOfflineAction() - executing : %s\n", sql.c_str());
    try {
        m_db.execDML(sql, {jid, RosterEncode(xml)});
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_AddOfflineAction() - failed reason: %s", e.errorMessage());
    }
}

namespace {

struct QueuedAction {
    int64_t rowid = 0;
    std::u16string jid;
    int32_t type = 0;
    std::u16string xml;
};

// The oldest row matching `where`, its XML decoded; rows whose XML does not read as XML are dropped.
bool TakeOldest(CppSQLite3DB& db, const std::u16string& where, const CppSQLite3Params& params, QueuedAction& out)
{
    for (;;) {
        {
            CppSQLite3Query q = db.execQuery(
                u"select rowid, jid, action_type, msg_xml from Roster_Actions where " + where + u" order by rowid limit 1",
                params);
            if (q.eof())
                return false;
            out.rowid = Int(q.fieldValue(0));
            out.jid = Text(q.fieldValue(1));
            out.type = static_cast<int32_t>(Int(q.fieldValue(2)));
            out.xml = RosterDecode(Text(q.fieldValue(3)));
        }
        if (IsReadableXml(out.xml))
            return true;
        LogWrite(ROSTER_ERROR, u"CRosterMgr - dropping a queued action of type %d that is not XML", out.type);
        db.execDML(u"delete from Roster_Actions where rowid = " + Num(out.rowid));
    }
}

} // namespace

void CRosterMgr::_SendOfflineAction()
{
    IRosterEvents* listener = m_listener.load();
    if (!m_db.isOpen()) {
        if (listener)
            listener->OnDBOfflineAction(-1, nullptr, nullptr);
        LogWrite(ROSTER_INFO, u"CRosterMgr::_SendOfflineAction() - data base closed --> aborting...\n");
        return;
    }
    try {
        QueuedAction a;
        if (!TakeOldest(m_db,
                        u"action_type <> " + Num(AIMSGID_REQUEST_SUBSCRIBTION) + u" and action_type <> " +
                            Num(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE),
                        {}, a)) {
            if (listener)
                listener->OnDBOfflineAction(-1, nullptr, nullptr);
            return;
        }
        LogWrite(ROSTER_INFO, u"CRosterMgr::_SendOfflineAction() - sJID [%s] ,sMsgXML [%s]\n", a.jid.c_str(),
                 a.xml.c_str());
        if (listener)
            listener->OnDBOfflineAction(a.type, a.jid.c_str(), a.xml.c_str());
        m_db.execDML(u"delete from Roster_Actions where rowid = " + Num(a.rowid));
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::_SendOfflineAction() - failed to delete from database, reason: %s",
                 e.errorMessage());
        if (listener)
            listener->OnDBOfflineAction(-1, nullptr, nullptr);
    }
}

void CRosterMgr::_SendOfflineChatMessageByJid(const std::u16string& jid)
{
    IRosterEvents* listener = m_listener.load();
    if (!m_db.isOpen()) {
        if (listener)
            listener->OnDBOfflineAction(-2, nullptr, nullptr);
        LogWrite(ROSTER_INFO, u"CRosterMgr::_SendOfflineChatMessageByJid() - data base closed --> aborting...\n");
        return;
    }
    try {
        QueuedAction a;
        if (!TakeOldest(m_db, u"action_type = " + Num(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE) + u" and jid = ?",
                        {jid}, a)) {
            if (listener)
                listener->OnDBOfflineAction(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, jid.c_str(), nullptr);
            return;
        }
        LogWrite(ROSTER_INFO, u"CRosterMgr::_SendOfflineChatMessageByJid() - sJID [%s] ,sMsgXML [%s]\n",
                 a.jid.c_str(), a.xml.c_str());
        if (listener)
            listener->OnDBOfflineAction(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE, a.jid.c_str(), a.xml.c_str());
        m_db.execDML(u"delete from Roster_Actions where rowid = " + Num(a.rowid));
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR,
                 u"CRosterMgr::_SendOfflineChatMessageByJid() - failed to delete from database, reason: %s",
                 e.errorMessage());
        if (listener)
            listener->OnDBOfflineAction(-2, nullptr, nullptr);
    }
}

void CRosterMgr::_SendOfflineRequestSubscribtion()
{
    IRosterEvents* listener = m_listener.load();
    if (!m_db.isOpen()) {
        if (listener)
            listener->OnDBOfflineRequestSubscribtion(nullptr, nullptr);
        LogWrite(ROSTER_INFO, u"CRosterMgr::_SendOfflineRequestSubscribtion() - data base closed --> aborting...\n");
        return;
    }
    try {
        std::vector<std::pair<std::u16string, std::u16string>> requests;
        for (CppSQLite3Query q = m_db.execQuery(u"select jid, msg_xml from Roster_Actions where action_type = " +
                                                Num(AIMSGID_REQUEST_SUBSCRIBTION) + u" order by rowid");
             !q.eof(); q.nextRow())
            requests.emplace_back(Text(q.fieldValue(0)), RosterDecode(Text(q.fieldValue(1))));
        // A stored request holds the request's plain text (often empty), not XML: it is passed on as
        // it is and only ever becomes the text of an element.
        for (const auto& [jid, text] : requests)
            if (listener)
                listener->OnDBOfflineRequestSubscribtion(jid.c_str(), text.c_str());
        m_db.execDML(u"delete from Roster_Actions where action_type = " + Num(AIMSGID_REQUEST_SUBSCRIBTION));
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR,
                 u"CRosterMgr::_SendOfflineRequestSubscribtion() - failed to delete from database, reason: %s",
                 e.errorMessage());
    }
    if (listener)
        listener->OnDBOfflineRequestSubscribtion(nullptr, nullptr);
}

int CRosterMgr::_CountOfflineChat()
{
    int count = 0;
    try {
        for (CppSQLite3Query q = m_db.execQuery(u"select rowid from Roster_Actions where action_type = " +
                                                Num(AIMSGID_INTRERNAL_OFFLINE_CHAT_MESSAGE));
             !q.eof(); q.nextRow())
            ++count;
    } catch (const CppSQLite3Exception& e) {
        LogWrite(ROSTER_ERROR, u"CRosterMgr::GetNumOfflineChat() - failed reason: %s", e.errorMessage());
    }
    return count;
}
