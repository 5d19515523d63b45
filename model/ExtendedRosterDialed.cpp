// The dialed-number history of the extended roster: the table "Last_Dialed_Numbers", capped at the
// newest kLastDialedLimit rows, and the in-memory map that mirrors it while the user is signed in.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "model/GUIUsers.h"
#include "platform/win/Format.h"


namespace {

constexpr const WCHAR* kSelectDialed =
    u"SELECT velmo_id,name,number,dial_time,number_type FROM Last_Dialed_Numbers ORDER BY dial_time DESC;";
constexpr const WCHAR* kSelectOldest =
    u"SELECT velmo_id,name,number,dial_time,number_type FROM Last_Dialed_Numbers ORDER BY dial_time ASC LIMIT "
    u"(SELECT COUNT(*) - %d  FROM Last_Dialed_Numbers);";
constexpr const WCHAR* kInsertDialed =
    u"INSERT OR ROLLBACK INTO Last_Dialed_Numbers (velmo_id, name, number, dial_time, number_type) VALUES "
    u"(?,?,?,?,?);";
constexpr const WCHAR* kDeleteDialed = u"DELETE FROM Last_Dialed_Numbers WHERE dial_time = %I64u";

CObjPtr<CLastDialedNumber> ReadDialed(CppSQLite3Query& q)
{
    CObjPtr<CLastDialedNumber> n(new CLastDialedNumber);
    n->m_sServiceId = XrFieldText(q, 0);
    n->m_sName = XrFieldText(q, 1);
    n->m_sNumber = XrFieldText(q, 2);
    n->m_nDialTime = XrFieldNumber<uint64_t>(q, 3);
    n->m_nNumberType = XrFieldNumber<int32_t>(q, 4);
    return n;
}

class CExtendedRosterTask_DBLastDialedNumbersGet final : public CExtendedRosterTask {
public:
    using CExtendedRosterTask::CExtendedRosterTask;
    void Run() override { m_pMgr->_DBLastDialedNumbersGet(); }
};

class CExtendedRosterTask_DBLastDialedNumberInsert final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBLastDialedNumberInsert(CExtendedRosterMgr* mgr, CLastDialedNumber* number)
        : CExtendedRosterTask(mgr), m_pNumber(number)
    {
    }
    void Run() override { m_pMgr->_DBLastDialedNumberInsert(m_pNumber.Get()); }

private:
    CObjPtr<CLastDialedNumber> m_pNumber;
};

class CExtendedRosterTask_DBLastDialedNumbersDelete final : public CExtendedRosterTask {
public:
    CExtendedRosterTask_DBLastDialedNumbersDelete(CExtendedRosterMgr* mgr, CLastDialedNumbersMap* numbers)
        : CExtendedRosterTask(mgr), m_pNumbers(numbers)
    {
    }
    void Run() override { m_pMgr->_DBLastDialedNumbersDelete(m_pNumbers.Get()); }

private:
    CObjPtr<CLastDialedNumbersMap> m_pNumbers;
};

} // namespace

// ---- queue operations ----

void CExtendedRosterMgr::DBLastDialedNumbersGet()
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBLastDialedNumbersGet(this));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBLastDialedNumberInsert(CLastDialedNumber* number)
{
    if (!number)
        return;
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBLastDialedNumberInsert(this, number));
    PushTask(task.Get());
}

void CExtendedRosterMgr::DBLastDialedNumbersDelete(CLastDialedNumbersMap* numbers)
{
    ComPtr<CExtendedRosterTask> task(new CExtendedRosterTask_DBLastDialedNumbersDelete(this, numbers));
    PushTask(task.Get());
}

CObjPtr<CLastDialedNumbersMap> CExtendedRosterMgr::GetLastDialedNumbers()
{
    if (CObjPtr<CLastDialedNumbersMap> map = LastDialedMap())
        return map;
    DBLastDialedNumbersGet();
    return {};
}

CObjPtr<CLastDialedNumbersMap> CExtendedRosterMgr::LastDialedMap()
{
    CriticalSectionLock g(m_lockBooks);
    return m_pLastDialedNumbers;
}

// ---- worker operations ----

void CExtendedRosterMgr::_DBLastDialedNumbersGet()
{
    CObjPtr<CLastDialedNumbersMap> map(new CLastDialedNumbersMap);
    {
        CriticalSectionLock g(m_lockBooks);
        m_pLastDialedNumbers = map;
    }
    if (!IsDBReady())
        return;
    try {
        for (CppSQLite3Query q = m_db.execQuery(kSelectDialed); !q.eof(); q.nextRow()) {
            CObjPtr<CLastDialedNumber> n = ReadDialed(q);
            map->SetAt(n->m_nDialTime, n);
        }
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBLastDialedNumbersGet() - failed , reason: %s\n", e.errorMessage());
    }
    OnDBLastDialedNumbersGet(map.Get());
}

void CExtendedRosterMgr::_DBLastDialedNumberInsert(CLastDialedNumber* number)
{
    if (number->m_nNumberType < 0 || number->m_nNumberType > 3)
        number->m_nNumberType = 3;
    // Two numbers dialed within one tick of the clock would share the key and the second would be
    // lost: dial times stay strictly increasing within the process.
    uint64_t now = NowFileTime();
    if (now <= m_nLastDialTime)
        now = m_nLastDialTime + 1;
    number->m_nDialTime = now;
    bool stored = false;
    try {
        m_db.execDML(u"begin transaction;");
        m_db.execDML(kInsertDialed, {CppSQLite3Param(number->m_sServiceId), CppSQLite3Param(number->m_sName),
                                     CppSQLite3Param(number->m_sNumber),
                                     CppSQLite3Param(static_cast<int64_t>(number->m_nDialTime)),
                                     CppSQLite3Param(number->m_nNumberType)});
        m_db.execDML(u"commit transaction;");
        m_nLastDialTime = now;
        if (CObjPtr<CLastDialedNumbersMap> map = LastDialedMap())
            map->SetAt(number->m_nDialTime, CObjPtr<CLastDialedNumber>(number));
        stored = true;
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBLastDialedNumberInsert() - failed , reason: %s\n", e.errorMessage());
    }
    _DBLastDialedNumbersDelete(nullptr);
    if (stored)
        OnDBLastDialedNumberInsert(number);
}

bool CExtendedRosterMgr::DeleteDialedRow(uint64_t dialTime)
{
    try {
        m_db.execDML(win::FormatW(kDeleteDialed, dialTime));
        return true;
    } catch (const CppSQLite3Exception& e) {
        XR_LOG_ERROR(u"CExtendedRosterMgr::_DBLastDialedNumbersDelete() - failed , reason: %s\n", e.errorMessage());
        return false;
    }
}

void CExtendedRosterMgr::_DBLastDialedNumbersDelete(CLastDialedNumbersMap* numbers)
{
    if (!IsDBReady())
        return;
    CObjPtr<CLastDialedNumbersMap> own = LastDialedMap();
    CObjPtr<CLastDialedNumbersMap> result;
    if (numbers) {
        result = CObjPtr<CLastDialedNumbersMap>(numbers);
        for (size_t i = 0; i < numbers->GetCount(); ++i) {
            CObjPtr<CLastDialedNumber> n = numbers->GetAt(i);
            if (!n || !DeleteDialedRow(n->m_nDialTime))
                continue;
            if (own)
                own->SetAt(n->m_nDialTime, nullptr);
        }
    } else {
        result = CObjPtr<CLastDialedNumbersMap>(new CLastDialedNumbersMap);
        if (own && own->GetCount() > static_cast<size_t>(kLastDialedLimit)) {
            try {
                CppSQLite3Query q = m_db.execQuery(win::FormatW(kSelectOldest, kLastDialedLimit));
                for (; !q.eof(); q.nextRow()) {
                    CObjPtr<CLastDialedNumber> n = ReadDialed(q);
                    if (!DeleteDialedRow(n->m_nDialTime))
                        continue;
                    result->SetAt(n->m_nDialTime, n);
                    own->SetAt(n->m_nDialTime, nullptr);
                }
            } catch (const CppSQLite3Exception& e) {
                XR_LOG_ERROR(u"CExtendedRosterMgr::_DBLastDialedNumbersDelete() - failed , reason: %s\n",
                             e.errorMessage());
            }
        }
    }
    OnDBLastDialedNumbersDelete(result.Get());
}

CObjPtr<CGUIUser> CLastDialedNumber::GetUser() const
{
    if (m_sServiceId.empty())
        return {};
    int created = 0;
    return GetOrCreateUser(m_sServiceId, created, false);
}

std::u16string CLastDialedNumber::GetShownName() const
{
    CObjPtr<CGUIUser> user = GetUser();
    return user ? user->GetGuiName() : m_sName;
}
