// The one-time move of the phone book of the older store ("PhoneBook.Hist") to the phone-book web
// service, and the setting aside of that file once the service has accepted it. GUI thread only.
#include "model/ExtendedRosterMgr.h"

#include "model/ExtendedRosterTasks.h"
#include "model/HistFile.h"
#include "model/PhoneBook.h"
#include "platform/threads/File.h"
#include "runtime/SettingsReg.h"

namespace {

// The contact an entry of the older store becomes: a new phone-book contact for a name without a
// service id, a copy of the current phone book's contact of that service id, or else a new contact of
// the service (the id with the deployment's user domain). Each without the user directory.
CObjPtr<CGUIUser> ImportedContact(hist::CPhoneBookEntry* entry, CGUIUsers* current)
{
    if (!entry->m_sServiceId || entry->m_sServiceId->empty())
        return CGUIUser::Create(false, true, entry->m_sName, -1, u"");
    const std::u16string& serviceId = *entry->m_sServiceId;
    if (CObjPtr<CGUIUser> found = current ? current->Lookup(serviceId) : CObjPtr<CGUIUser>())
        return found->Clone();
    return CGUIUser::Create(false, false, serviceId + u"@" + CSettingsReg::CConn::LoadJabberDomain(), -1, u"");
}

} // namespace

void CExtendedRosterMgr::PhoneBookInsertPrevious(CGUIUsers* current)
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookInsertPrevious()\n");
    hist::CPhoneBook* old = hist::CPhoneBook::GetInstance();
    // The book stays loaded after an import; one loaded for another user is not this user's.
    if (old && old->GetPath() != hist::GetHistoryFilePath(hist::kHistPhoneBook)) {
        hist::CPhoneBook::ReleaseHistoryMgr();
        old = hist::CPhoneBook::GetInstance();
    }
    if (!old)
        return;
    hist::CHistoryMgrPtr<hist::CPhoneBook> hold(old);
    if (old->GetEntryCount() == 0) {
        PhoneBookDeletePrevious();
        return;
    }
    CObjPtr<CGUIUsers> toInsert(new CGUIUsers);
    CObjPtr<CGUIUsers> toUpdate(new CGUIUsers);
    old->ForEachEntry([&](hist::CPhoneBookEntry* entry) {
        CObjPtr<CGUIUser> contact = ImportedContact(entry, current);
        if (!contact)
            return;
        for (int i = 0; i < hist::CPhoneBookEntry::kNumbers; ++i) {
            const std::u16string text = entry->GetNumberText(i);
            if (text.empty())
                continue;
            CObjPtr<CGUIUser::CUserExtraData> number;
            if (contact->m_ExtraData.GetKindMask() & (1u << i))
                number = contact->GetExtraData(i);
            const bool added = !number;
            if (added)
                number = new CGUIUser::CUserExtraData;
            number->m_sNumber = text;
            number->m_nType = i;
            number->m_bIsDefault = entry->m_nDefault == i ? 1 : 0;
            if (added)
                contact->m_ExtraData.Add(number);
        }
        if (contact->m_ExtraData.GetCount() == 0)
            return;
        (contact->m_nPhoneBookId == -1 ? toInsert : toUpdate)->SetAt(contact->GetPhoneBookGuid(), contact);
    });
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookInsertPrevious(Insert users : %d , Update users : %d)\n",
                static_cast<int32_t>(toInsert->GetCount()), static_cast<int32_t>(toUpdate->GetCount()));
    m_bImportFailed = 0;
    if (toInsert->GetCount() > 0) {
        m_bImportInsertPending = 1;
        PhoneBookInsert(toInsert.Get(), true, true, false);
    }
    if (toUpdate->GetCount() > 0) {
        m_bImportUpdatePending = 1;
        PhoneBookUpdate(toUpdate.Get(), true, true);
    }
}

void CExtendedRosterMgr::PhoneBookDeletePrevious()
{
    XR_LOG_INFO(u"CExtendedRosterMgr::PhoneBookDeletePrevious\n");
    const std::u16string path = hist::GetHistoryFilePath(hist::kHistPhoneBook);
    if (path.empty())
        return;
    const std::u16string old = path + u"_old";
    // Without the copy the file is the only phone book left: it stays.
    if (CopyFileW(path.c_str(), old.c_str(), FALSE))
        DeleteFileW(path.c_str());
}
