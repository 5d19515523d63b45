// The sign-in pane's phone-book step after a sign-in reply or its refresh: the local phone book, or
// the service's when it changed.
#include "guidlgs/IMLoginDlg.h"

#include "model/ExtendedRosterMgr.h"
#include "runtime/Log.h"

#define IMLOGIN_LOG(level) LOG_SITE_NAMED("velm", u"IMLoginDlg", level)

void CIMLoginDlg::SyncPhoneBook(bool force)
{
    CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
    if (!roster->IsDBReady())
        return;
    // The service's default configuration carries no phone book of the user's.
    if (m_bDefaultConfig && !force) {
        roster->DBPhoneBookGet();
        return;
    }
    const int32_t stored = roster->PhoneBookGetVersion();
    if (force || stored != m_nPhoneBookVersion) {
        LogWrite(IMLOGIN_LOG(LOG_INFO), u"CIMLoginDlg::SyncPhoneBook() - phone book version [%ld] stored [%ld], fetching",
                 long(m_nPhoneBookVersion), long(stored));
        roster->PhoneBookGet(false);
        return;
    }
    roster->DBPhoneBookGet();
}
