// The small per-user stores of the extended roster: user-defined parameters, the social-network id
// tables and the welcome pop-up versions the user chose not to see again. Every text from a caller is
// a bound parameter.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "platform/win/Format.h"

namespace {

// A store operation queued on the worker; the sync form keeps its answer itself, so an answer that
// comes after the caller stopped waiting goes nowhere.
class CExtendedRosterTask_DBStore final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBStore(CExtendedRosterMgr* mgr, std::function<void(CExtendedRosterMgr*)> fn)
        : CExtendedRosterTask(mgr), m_fn(std::move(fn))
    {
    }
    void Run() override { m_fn(m_pMgr); }

private:
    std::function<void(CExtendedRosterMgr*)> m_fn;
};

class CExtendedRosterTask_DBStoreCheck final : public CExtendedRosterTaskSync {
public:
    CExtendedRosterTask_DBStoreCheck(CExtendedRosterMgr* mgr, std::function<bool(CExtendedRosterMgr*)> fn)
        : CExtendedRosterTaskSync(mgr), m_fn(std::move(fn))
    {
    }
    void Run() override { m_bResult = m_fn(m_pMgr); }
    std::atomic<bool> m_bResult{false};

private:
    std::function<bool(CExtendedRosterMgr*)> m_fn;
};

class CExtendedRosterTask_DBGetUserDefinedParam final : public CExtendedRosterTaskSync {
public:
    CExtendedRosterTask_DBGetUserDefinedParam(CExtendedRosterMgr* mgr, std::u16string_view name)
        : CExtendedRosterTaskSync(mgr), m_sName(name)
    {
    }
    void Run() override { m_sResult = m_pMgr->_DBGetUserDefinedParam(m_sName); }
    std::u16string m_sName;
    std::u16string m_sResult; // read by the caller only after the task signalled
};

class CExtendedRosterTask_DBGetFacebookOfflineChat final : public CExtendedRosterTaskSync {
public:
    using CExtendedRosterTaskSync::CExtendedRosterTaskSync;
    void Run() override { m_pMgr->_DBGetFacebookOfflineChat(m_pMap.Get()); }
    CObjPtr<CMapOfflineChat> m_pMap{new CMapOfflineChat};
};

} // namespace

// ---- GUI thread ----

bool CExtendedRosterMgr::RunSyncCheck(std::function<bool(CExtendedRosterMgr*)> fn, bool fallback)
{
    ComPtr<CExtendedRosterTask_DBStoreCheck> task(new CExtendedRosterTask_DBStoreCheck(this, std::move(fn)));
    task->m_bResult = fallback;
    task->PushAndWait(kSyncWaitMs);
    return task->m_bResult.load();
}

std::u16string CExtendedRosterMgr::GetUserDefinedParam(std::u16string_view name)
{
    if (!IsDBReady())
        return {};
    ComPtr<CExtendedRosterTask_DBGetUserDefinedParam> task(new CExtendedRosterTask_DBGetUserDefinedParam(this, name));
    if (!task->PushAndWait(kSyncWaitMs))
        return {};
    return task->m_sResult;
}

void CExtendedRosterMgr::SetUserDefinedParam(std::u16string_view name, std::u16string_view value)
{
    if (!IsDBReady())
        return;
    RunSyncCheck([n = std::u16string(name), v = std::u16string(value)](CExtendedRosterMgr* m) {
        m->_DBSetUserDefinedParam(n, v);
        return true;
    }, false);
}

bool CExtendedRosterMgr::IsFacebookVelmoRemoved(std::u16string_view socialId)
{
    if (!IsDBReady())
        return false;
    return RunSyncCheck([id = std::u16string(socialId)](CExtendedRosterMgr* m) { return m->_DBIsFacebookVelmoRemoved(id); },
                        false);
}

bool CExtendedRosterMgr::IsFacebookUserInvited(std::u16string_view socialId)
{
    if (!IsDBReady())
        return false;
    return RunSyncCheck([id = std::u16string(socialId)](CExtendedRosterMgr* m) { return m->_DBIsFacebookUserInvited(id); },
                        false);
}

bool CExtendedRosterMgr::IfShowWelcomePopup(int32_t version)
{
    // The sign-in's first roster may come while the store is still being opened: the check waits its
    // turn behind the opening on the store's worker rather than answering "no" for a store not ready.
    if (!IsDBReady() && !HasWorker())
        return false;
    return RunSyncCheck([version](CExtendedRosterMgr* m) { return m->_DBIfShowWelcomePopup(version); }, false);
}

void CExtendedRosterMgr::DBUpdateFacebookVelmoUser(std::u16string_view socialId, std::u16string_view serviceId)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBStore(
        this, [id = std::u16string(socialId), sid = std::u16string(serviceId)](CExtendedRosterMgr* m) {
            m->_DBUpdateFacebookVelmoUser(id, sid);
        }));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBUpdateFacebookInvited(std::u16string_view socialId)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBStore(
        this, [id = std::u16string(socialId)](CExtendedRosterMgr* m) { m->_DBUpdateFacebookInvited(id); }));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBUpdateWelcomePopupsVersions(int32_t version)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBStore(
        this, [version](CExtendedRosterMgr* m) { m->_DBUpdateWelcomePopupsVersion(version); }));
    PushTask(task.Get());
}

CObjPtr<CMapOfflineChat> CExtendedRosterMgr::GetFacebookOfflineChat()
{
    if (!IsDBReady())
        return {};
    ComPtr<CExtendedRosterTask_DBGetFacebookOfflineChat> task(new CExtendedRosterTask_DBGetFacebookOfflineChat(this));
    if (!task->PushAndWait(kSyncWaitMs))
        return {};
    return task->m_pMap;
}

void CExtendedRosterMgr::DBStoreOfflineFBChat(std::u16string_view jid, std::u16string_view text)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBStore(
        this, [j = std::u16string(jid), t = std::u16string(text)](CExtendedRosterMgr* m) { m->_DBStoreOfflineFBChat(j, t); }));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBRemoveOfflineFBChat()
{
    ComPtr<CExtendedRosterTask> task(
        new CExtendedRosterTask_DBStore(this, [](CExtendedRosterMgr* m) { m->_DBRemoveOfflineFBChat(); }));
    PushTask(task.Get());
}

// ---- worker thread ----

void CExtendedRosterMgr::_DBGetFacebookOfflineChat(CMapOfflineChat* map)
{
    if (!IsDBReady())
        return;
    try {
        int32_t i = 0;
        for (CppSQLite3Query q = m_db.execQuery(u"select facebook_jid,chat_text FROM Offline_Facebook_Chat;"); !q.eof();
             q.nextRow()) {
            CObjPtr<COfflineChat> chat(new COfflineChat);
            chat->m_sJid = XrFieldText(q, 0);
            chat->m_sText = XrFieldText(q, 1);
            map->SetAt(i++, chat);
        }
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBGetFacebookOfflineChat() - failed , reason: %s\n", e.errorMessage());
    }
}

void CExtendedRosterMgr::_DBStoreOfflineFBChat(const std::u16string& jid, const std::u16string& text)
{
    try {
        const WCHAR* sql = u"INSERT INTO Offline_Facebook_Chat (facebook_jid, chat_text) VALUES (?,?);";
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBStoreOfflineFBChat - executing : %s\n", sql);
        m_db.execDML(sql, {CppSQLite3Param(jid), CppSQLite3Param(text)});
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBStoreOfflineFBChat - failed to insert into database, reason: %s",
                     e.errorMessage());
    }
}

void CExtendedRosterMgr::_DBRemoveOfflineFBChat()
{
    try {
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBRemoveOfflineFBChat - executing : DELETE FROM offline_facebook_chat\n");
        m_db.execDML(u"DELETE FROM offline_facebook_chat");
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBRemoveOfflineFBChat - failed to remove database, reason: %s",
                     e.errorMessage());
    }
}

std::u16string CExtendedRosterMgr::_DBGetUserDefinedParam(const std::u16string& name)
{
    std::u16string result;
    if (!IsDBReady())
        return result;
    try {
        const WCHAR* sql = u"SELECT value FROM User_Defined_Params WHERE ud_param = ?;";
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBGetUserDefinedParam - executing : %s", sql);
        CppSQLite3Query q = m_db.execQuery(sql, {CppSQLite3Param(name)});
        if (!q.eof()) {
            result = XrFieldText(q, 0);
            XR_LOG_INFO(u"CExtendedRosterMgr::_DBGetUserDefinedParam - result : %s", result.c_str());
        }
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBGetUserDefinedParam() - failed , reason: %s", e.errorMessage());
    }
    return result;
}

void CExtendedRosterMgr::_DBSetUserDefinedParam(const std::u16string& name, const std::u16string& value)
{
    if (!IsDBReady())
        return;
    try {
        if (m_db.execScalar(u"SELECT COUNT(*) FROM User_Defined_Params WHERE ud_param = ?;", {CppSQLite3Param(name)}))
            m_db.execDML(u"UPDATE User_Defined_Params SET value = ? WHERE ud_param = ?;",
                         {CppSQLite3Param(value), CppSQLite3Param(name)});
        else
            m_db.execDML(u"INSERT INTO User_Defined_Params (ud_param, value) VALUES (?,?);",
                         {CppSQLite3Param(name), CppSQLite3Param(value)});
    } catch (const CppSQLite3Exception& e) {
        // Logged so that a lost setting leaves a trace.
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBSetUserDefinedParam() - failed , reason: %s", e.errorMessage());
    }
}

bool CExtendedRosterMgr::_DBIsFacebookVelmoRemoved(const std::u16string& socialId)
{
    if (!IsDBReady())
        return true;
    try {
        CppSQLite3Query q =
            m_db.execQuery(u"SELECT velmo_id FROM Facebook_Velmo_Users WHERE facebook_id = ?;", {CppSQLite3Param(socialId)});
        return !q.eof();
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBIsFacebookVelmoRemoved() - failed , reason: %s\n", e.errorMessage());
        return true;
    }
}

void CExtendedRosterMgr::_DBUpdateFacebookVelmoUser(const std::u16string& socialId, const std::u16string& serviceId)
{
    try {
        // The table has no key: every call adds a row.
        m_db.execDML(u"INSERT OR REPLACE INTO Facebook_Velmo_Users (facebook_id, velmo_id) VALUES (?,?);",
                     {CppSQLite3Param(socialId), CppSQLite3Param(serviceId)});
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBUpdateFacebookVelmoUser - failed to insert into database, reason: %s",
                     e.errorMessage());
    }
}

bool CExtendedRosterMgr::_DBIsFacebookUserInvited(const std::u16string& socialId)
{
    if (!IsDBReady())
        return false;
    try {
        CppSQLite3Query q = m_db.execQuery(u"SELECT facebook_id FROM Facebook_Invited_Users WHERE facebook_id = ?;",
                                           {CppSQLite3Param(socialId)});
        return q.eof();
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBIsFacebookUserInvited() - failed , reason: %s\n", e.errorMessage());
        return false;
    }
}

void CExtendedRosterMgr::_DBUpdateFacebookInvited(const std::u16string& socialId)
{
    try {
        m_db.execDML(u"INSERT OR REPLACE INTO Facebook_Invited_Users (facebook_id) VALUES (?);", {CppSQLite3Param(socialId)});
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBUpdateFacebookInvited - failed to insert into database, reason: %s",
                     e.errorMessage());
    }
}

bool CExtendedRosterMgr::_DBIfShowWelcomePopup(int32_t version)
{
    if (!IsDBReady())
        return false;
    try {
        const std::u16string sql =
            win::FormatW(u"SELECT dont_show_version FROM Welcome_Popups_Versions WHERE dont_show_version=%d;", version);
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBIfShowWelcomePopup - executing : %s\n", sql.c_str());
        const bool show = m_db.execQuery(sql).eof();
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBIfShowWelcomePopup - result : %d\n", show ? 1 : 0);
        return show;
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBIfShowWelcomePopup() - failed , reason: %s\n", e.errorMessage());
        return false;
    }
}

void CExtendedRosterMgr::_DBUpdateWelcomePopupsVersion(int32_t version)
{
    try {
        const std::u16string sql =
            win::FormatW(u"INSERT OR REPLACE INTO Welcome_Popups_Versions(dont_show_version) VALUES(%d);", version);
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBUpdateWelcomePopupsVersion - executing : %s\n", sql.c_str());
        m_db.execDML(sql);
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBUpdateWelcomePopupsVersion - failed to insert into database, reason: %s",
                     e.errorMessage());
    }
}
