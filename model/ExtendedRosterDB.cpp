// The database file of the extended roster: the check of an existing file, the rebuild, the layouts of
// the table groups and the first-time activity table.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "platform/threads/File.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/CryptSettings.h"
#include "runtime/RegSettings.h"

#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <filesystem>

namespace {

constexpr const WCHAR* kCreateVersions =
    u"CREATE TABLE IF NOT EXISTS  Versions([version_id] INTEGER NOT NULL,[version] INTEGER NOT NULL, [db_version] "
    u"INTEGER NOT NULL,PRIMARY KEY(version_id));";
constexpr const WCHAR* kCreatePhoneBook =
    u"CREATE TABLE IF NOT EXISTS Phone_Book([phone_book_id] INT NOT NULL ,[phone_book_guid] NVARCHAR(50) NOT NULL "
    u"PRIMARY KEY,[contact_name] NVARCHAR(100) NOT NULL ,[contact_type_id] INT NOT NULL);";
constexpr const WCHAR* kCreatePhoneBookDetails =
    u"CREATE TABLE IF NOT EXISTS Phone_Book_Details([phone_book_id] INT NOT NULL ,[phone_book_guid] NVARCHAR(50) "
    u"NOT NULL , [phone_book_data] NVARCHAR(100) NOT NULL ,[phone_book_data_type_id] INT NOT NULL,[is_default] INT "
    u"NOT NULL);";
constexpr const WCHAR* kCreateLastDialed =
    u"CREATE TABLE IF NOT EXISTS Last_Dialed_Numbers([velmo_id] NVARCHAR(100) NULL,[name] NVARCHAR(100) NULL,[number] "
    u"NVARCHAR(100) NOT NULL,[dial_time] INT NOT NULL PRIMARY KEY,number_type INT NOT NULL);";
constexpr const WCHAR* kCreateUserParams =
    u"CREATE TABLE IF NOT EXISTS User_Defined_Params([ud_param] NVARCHAR(100) ,[value] NVARCHAR(255));";
constexpr const WCHAR* kCreateFacebookVelmo =
    u"CREATE TABLE IF NOT EXISTS Facebook_Velmo_Users([facebook_id] NVARCHAR(100), [velmo_id] NVARCHAR(100));";
constexpr const WCHAR* kCreateFacebookInvited =
    u"CREATE TABLE IF NOT EXISTS Facebook_Invited_Users([facebook_id] NVARCHAR(100));";
constexpr const WCHAR* kCreateOfflineChat =
    u"CREATE TABLE IF NOT EXISTS Offline_Facebook_Chat([facebook_jid] INT NOT NULL ,[chat_text] NVARCHAR(255) NOT "
    u"NULL);";
constexpr const WCHAR* kCreateWelcomePopups =
    u"CREATE TABLE IF NOT EXISTS Welcome_Popups_Versions([dont_show_version] INT NOT NULL PRIMARY KEY);";
constexpr const WCHAR* kCreateFirstTime =
    u"CREATE TABLE IF NOT EXISTS First_Time_activity([activity_type] INT NOT NULL PRIMARY KEY, [report_sent] INT, "
    u"[time_stamp] INTEGER);";

constexpr const WCHAR* kInsertVersion = u"INSERT INTO Versions VALUES (%d,%d,%d);";
constexpr const WCHAR* kUpdateVersion = u"UPDATE Versions set version=%d , db_version=%d WHERE version_id=%d;";

struct Group {
    int32_t versionId;
    int32_t current;
    const WCHAR* drops;
    std::u16string creates;
};

// Groups 1-3 and 5-8 with their current layouts; the first-time activity (4) has states of its own.
const Group& GroupOf(int32_t id)
{
    static const Group groups[] = {
        {1, 4, u"DROP TABLE IF EXISTS Phone_Book_Details;DROP TABLE IF EXISTS Phone_Book;",
         std::u16string(kCreatePhoneBook) + kCreatePhoneBookDetails},
        {2, 2, u"DROP TABLE IF EXISTS Last_Dialed_Numbers;", kCreateLastDialed},
        {3, 1, u"DROP TABLE IF EXISTS Welcome_Popups_Versions;", kCreateWelcomePopups},
        {5, 1, u"DROP TABLE IF EXISTS User_Defined_Params;", kCreateUserParams},
        {6, 2, u"DROP TABLE IF EXISTS Offline_Facebook_Chat;", kCreateOfflineChat},
        {7, 1, u"DROP TABLE IF EXISTS Facebook_Velmo_Users;", kCreateFacebookVelmo},
        {8, 1, u"DROP TABLE IF EXISTS Facebook_Invited_Users;", kCreateFacebookInvited},
    };
    for (const Group& g : groups)
        if (g.versionId == id)
            return g;
    return groups[0];
}

// Errors that say the file itself cannot serve as the database: it is moved aside and rebuilt. A
// failing statement, a busy or locked file, a read-only or full disk or an I/O error leave it alone.
bool IsUnusableFile(int code)
{
    code &= 0xFF; // an extended code counts as its primary one
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// The tables of the layout; a database holding none of them has nothing of its own to lose.
constexpr const char16_t* kOwnTables =
    u"'Versions','Phone_Book','Phone_Book_Details','Last_Dialed_Numbers','User_Defined_Params',"
    u"'Facebook_Velmo_Users','Facebook_Invited_Users','Offline_Facebook_Chat','Welcome_Popups_Versions',"
    u"'First_Time_activity'";

// Copies moved aside beside the file: "<file>.bad", then "<file>.bad.1" and on.
constexpr int kMaxMovedAside = 100;

bool FileExists(const std::u16string& path)
{
    std::error_code ec;
    return std::filesystem::exists(win::Utf16ToUtf8(path), ec);
}

// "dd.mm.yyyy hh:mm" of a UTC FILETIME value.
std::u16string ActivityTimeText(uint64_t ft)
{
    using namespace std::chrono;
    const sys_seconds t{seconds{static_cast<int64_t>(ft / 10000000ull) - 11644473600ll}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    return win::FormatW(u"%02u.%02u.%02u %02u:%02u", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(static_cast<int>(ymd.year())), static_cast<unsigned>(hms.hours().count()),
                        static_cast<unsigned>(hms.minutes().count()));
}

class CExtendedRosterTask_DBFirstTimeActivity final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBFirstTimeActivity(CExtendedRosterMgr* mgr, int32_t type) : CExtendedRosterTask(mgr), m_nType(type) {}
    void Run() override { m_pMgr->_DBFirstTimeActivity(m_nType); }

private:
    int32_t m_nType;
};

} // namespace

void CExtendedRosterMgr::MoveAside(const std::u16string& path)
{
    if (!FileExists(path))
        return;
    // An earlier copy is kept: the file takes the first free name and never replaces one.
    for (int n = 0; n < kMaxMovedAside; ++n) {
        const std::u16string target = path + u".bad" + (n ? win::FormatW(u".%d", n) : std::u16string());
        if (MoveFileExW(path.c_str(), target.c_str(), 0)) {
            XR_LOG_ERROR(u"CExtendedRosterMgr::MoveAside() - unusable file kept as [%s]", target.c_str());
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    XR_LOG_ERROR(u"CExtendedRosterMgr::MoveAside() - cannot move [%s] aside", path.c_str());
}

bool CExtendedRosterMgr::HoldsNoOwnTable()
{
    try {
        return m_db.execScalar(std::u16string(u"SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN (") +
                               kOwnTables + u");") == 0;
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

void CExtendedRosterMgr::RollbackQuietly()
{
    try {
        m_db.execDML(u"rollback transaction;");
    } catch (...) {
        // no transaction was open, or the connection is closed
    }
}

int32_t CExtendedRosterMgr::GetDBVersion(int32_t versionId)
{
    int32_t result = 0;
    CppSQLite3Query q = m_db.execQuery(win::FormatW(u"select db_version from Versions where version_id = %d", versionId));
    if (q.eof()) {
        try {
            m_db.execDML(win::FormatW(kInsertVersion, versionId, versionId == 0 ? 0 : -1, 0));
        } catch (const CppSQLite3Exception& e) {
            XR_LOG_ERROR(u"CExtendedRosterMgr::GetDBVersion() - error reason: %s", e.errorMessage());
        }
    } else {
        const char16_t* v = q.fieldValue(0);
        std::string text = v ? win::Utf16ToUtf8(v) : std::string();
        std::from_chars(text.data(), text.data() + text.size(), result);
    }
    XR_LOG_INFO(u"CExtendedRosterMgr::GetDBVersion() - Version [%d] , Value [%d]", versionId, result);
    return result;
}

void CExtendedRosterMgr::UpgradeGroup(int32_t versionId, int32_t current)
{
    if (GetDBVersion(versionId) == current)
        return;
    const Group& g = GroupOf(versionId);
    m_db.execDML(g.drops);
    m_db.execDML(g.creates);
    m_db.execDML(win::FormatW(kUpdateVersion, -1, current, versionId));
}

void CExtendedRosterMgr::_DBInit(const std::u16string& path)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::_DBInit() - pszFile [%s]", path.c_str());
    if (path.empty())
        return;

    bool rebuild = false;
    bool keepOut = false; // the file is there but cannot be reached now: left alone
    try {
        XR_LOG_INFO(u"CExtendedRosterMgr::_DBInit() - try to open existing data base");
        m_db.openExisting(path);
        if (GetDBVersion(0) != 1) {
            m_db.close();
            MoveAside(path);
            rebuild = true;
        }
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBInit() - error reason: %s", e.errorMessage());
        // A database without the layout (an empty file, only tables of others) gets it in place.
        const bool noLayout = (e.errorCode() & 0xFF) == SQLITE_ERROR && HoldsNoOwnTable();
        m_db.close();
        if (IsUnusableFile(e.errorCode())) {
            MoveAside(path);
            rebuild = true;
        } else if (noLayout || ((e.errorCode() & 0xFF) == SQLITE_CANTOPEN && !FileExists(path))) {
            rebuild = true;
        } else {
            keepOut = true;
        }
    }

    LONG ready = 0;
    if (!keepOut) {
        try {
            if (rebuild) {
                m_db.open(path);
                m_db.execDML(u"DROP TABLE IF EXISTS Versions;");
                m_db.execDML(kCreateVersions);
                m_db.execDML(win::FormatW(kInsertVersion, 0, 0, 0));
                for (int id = 1; id <= 4; ++id)
                    m_db.execDML(win::FormatW(kInsertVersion, id, -1, 0));
            }
            for (int id : {1, 2, 3})
                UpgradeGroup(id, GroupOf(id).current);
            InitFirstTimeActivity();
            for (int id : {5, 6, 7, 8})
                UpgradeGroup(id, GroupOf(id).current);
            m_db.execDML(u"UPDATE Versions set db_version=1 WHERE version_id=0;");
            ready = 1;
        } catch (const CppSQLite3Exception& e) {
            m_db.close();
            if (IsUnusableFile(e.errorCode()))
                MoveAside(path);
            XR_LOG_ERROR(u"CExtendedRosterMgr::_DBInit() - failed to create database, reason: %s", e.errorMessage());
            ready = 0;
        }
    }
    m_bDBReady.store(ready);
    Raise(new CEvtDBInitDone);
}

void CExtendedRosterMgr::InitFirstTimeActivity()
{
    const int32_t state = GetDBVersion(4);
    if (state == 2) {
        Raise(new CEvtFirstTimeActivitySendReport(0));
        return;
    }
    if (state == 1)
        return;

    XR_LOG_INFO(u"CExtendedRosterMgr::InitFirstTimeActivity()\n");
    m_db.execDML(kCreateFirstTime);
    DWORD allSent = 0;
    uint64_t created = 0;
    CRegSettings key;
    if (key.OpenPath(u"Software\\Velmo\\Main", true)) {
        std::u16string value;
        key.ReadString(u"TimeCreated", value, u"");
        if (value.size() >= 260)
            value.resize(259);
        if (value.empty()) {
            allSent = 1;
        } else {
            SYSUtils::CryptSettingString(value, kTimeCreatedMarker, false);
            const size_t semi = value.find(u';');
            const std::u16string user = value.substr(0, semi);
            const std::string timeText = semi == std::u16string::npos ? std::string() : win::Utf16ToUtf8(value.substr(semi + 1));
            uint64_t stored = 0;
            std::from_chars(timeText.data(), timeText.data() + timeText.size(), stored);
            if (!user.empty() && user == GetSignedInUserNameOfModel()) {
                const uint64_t now = NowFileTime();
                if (IsDayOver(now, stored)) {
                    XR_LOG_INFO(u"CExtendedRosterMgr::InitFirstTimeActivity() - new user but 24 hours passed\n");
                    allSent = 1;
                } else {
                    created = stored;
                    const std::u16string when = ActivityTimeText(now);
                    XR_LOG_INFO(u"CExtendedRosterMgr::InitFirstTimeActivity() - posting to main send activity 1 on %s \n",
                                when.c_str());
                    Raise(new CEvtFirstTimeActivitySendReport(1));
                }
            }
            key.DeleteValue(u"TimeCreated");
        }
    }

    std::u16string batch;
    for (int type = 1; type <= 9; ++type)
        batch += win::FormatW(u"INSERT INTO First_Time_activity VALUES (%d,%d,%I64u);", type, type == 1 ? 1 : allSent,
                              created);
    m_db.execDML(u"begin transaction;");
    try {
        m_db.execDML(batch);
        m_db.execDML(win::FormatW(kUpdateVersion, -1, allSent ? 2 : 1, 4));
        m_db.execDML(u"commit transaction;");
    } catch (...) {
        RollbackQuietly();
        throw;
    }
    if (allSent)
        Raise(new CEvtFirstTimeActivitySendReport(0));
}

void CExtendedRosterMgr::DBFirstTimeActivity(int32_t activityType)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBFirstTimeActivity(this, activityType));
    PushTask(task.Get());
}

// One first-time step: reports the activity once within 24 hours of the account's creation; the first
// step that finds the day over, or finds nothing pending any more, closes the feature (state 2).
void CExtendedRosterMgr::_DBFirstTimeActivity(int32_t activityType)
{
    if (!IsDBReady())
        return;
    try {
        int32_t reported = 0;
        uint64_t stamp = 0;
        {
            CppSQLite3Query q = m_db.execQuery(win::FormatW(
                u"select report_sent,time_stamp from First_Time_activity where activity_type = %d", activityType));
            if (q.eof())
                return;
            reported = XrFieldNumber<int32_t>(q, 0);
            stamp = XrFieldNumber<uint64_t>(q, 1);
        }
        const uint64_t now = NowFileTime();
        const bool dayOver = IsDayOver(now, stamp);
        bool finish;
        if (reported == 0) {
            finish = dayOver;
            if (!dayOver) {
                XR_LOG_INFO(u"CExtendedRosterMgr::InitFirstTimeActivity() - posting to main send activity %d on %s\n",
                            activityType, ActivityTimeText(now).c_str());
                Raise(new CEvtFirstTimeActivitySendReport(static_cast<DWORD>(activityType)));
                m_db.execDML(win::FormatW(u"UPDATE First_Time_activity set report_sent=1 WHERE activity_type=%d;", activityType));
            }
        } else {
            finish = dayOver || m_db.execScalar(u"SELECT COUNT(*) from First_Time_activity where report_sent = 0") == 0;
        }
        if (finish) {
            m_db.execDML(win::FormatW(kUpdateVersion, -1, 2, 4));
            Raise(new CEvtFirstTimeActivitySendReport(0));
        }
    } catch (const CppSQLite3Exception& e) {
        // Logged so that a lost step leaves a trace.
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBFirstTimeActivity() - failed , reason: %s\n", e.errorMessage());
    }
}
