// The task bases of the extended roster manager's worker thread and its log lines.
#pragma once

#include "model/ExtendedRosterMgr.h"
#include "platform/threads/Handle.h"
#include "runtime/Log.h"
#include "platform/win/Text.h"
#include "runtime/TaskGeneric.h"

#include <charconv>
#include <string>

#define XR_LOG_INFO(...) LogWrite(LOG_SITE_NAMED("hist", u"ExtendedRosterMgr", LOG_INFO), __VA_ARGS__)
#define XR_LOG_ERROR(...) LogWrite(LOG_SITE_NAMED("hist", u"ExtendedRosterMgr", LOG_ERROR), __VA_ARGS__)

// The type column of an extended-roster row: a contact of the service, or a phone-book entry only.
inline constexpr int32_t kTypeServiceContact = 1;
inline constexpr int32_t kTypePhoneBookOnly = 2;

// A task of the manager's worker. The manager pointer is not counted: the manager outlives its worker.
class CExtendedRosterTask : public CTaskGeneric {
public:
    explicit CExtendedRosterTask(CExtendedRosterMgr* mgr) : m_pMgr(mgr) {}

protected:
    CExtendedRosterMgr* m_pMgr;
};

// A task a caller waits for: it owns a manual-reset event that its run signals in every case, and it
// keeps its answer itself, so an answer that comes after the caller stopped waiting goes nowhere.
class CExtendedRosterTaskSync : public CExtendedRosterTask {
public:
    HANDLE Event() const { return m_hEvent; }
    void Execute() override;
    // Pushes the task and waits for it at most `limitMs`; false without a worker or on time-out.
    bool PushAndWait(DWORD limitMs);
    explicit CExtendedRosterTaskSync(CExtendedRosterMgr* mgr);

protected:
    ~CExtendedRosterTaskSync() override;

private:
    HANDLE m_hEvent;
};

// Column readers of the manager's queries: a missing value reads as empty text or 0.
inline std::u16string XrFieldText(CppSQLite3Query& q, int field)
{
    const char16_t* v = q.fieldValue(field);
    return v ? std::u16string(v) : std::u16string();
}

// The decimal integer at the start of the column's text; 0 when there is none.
template <class T>
T XrFieldNumber(CppSQLite3Query& q, int field)
{
    T v = 0;
    if (const char16_t* text = q.fieldValue(field)) {
        const std::string s = win::Utf16ToUtf8(text);
        std::from_chars(s.data(), s.data() + s.size(), v);
    }
    return v;
}
