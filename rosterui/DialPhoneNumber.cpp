#include "rosterui/DialPhoneNumber.h"

#include "model/ExtendedRosterItems.h"
#include "model/AppHelpers.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/threads/MsgQueue.h"
#include "services/MainDlg.h"

#include <QUrl>

namespace {

// Sets the main window's message-box parent for one dial and clears it on every way out.
class MessageBoxParentScope {
public:
    MessageBoxParentScope(IMainDlgHost& host, HWND owner) : m_host(host), m_set(owner && IsWindow(owner))
    {
        if (m_set)
            m_host.SetMessageBoxParent(owner);
    }
    ~MessageBoxParentScope()
    {
        if (m_set)
            m_host.SetMessageBoxParent(nullptr);
    }
    MessageBoxParentScope(const MessageBoxParentScope&) = delete;
    MessageBoxParentScope& operator=(const MessageBoxParentScope&) = delete;

private:
    IMainDlgHost& m_host;
    bool m_set;
};

// The record of a placed call: an account of the service by its id, everyone else by the name shown.
CObjPtr<CLastDialedNumber> MakeRecord(const std::u16string& number, int kind, CGUIUser* contact,
                                      const std::u16string& name)
{
    CObjPtr<CLastDialedNumber> record(new CLastDialedNumber);
    if (!contact)
        record->m_sName = name;
    else if (contact->IsRegularUser())
        record->m_sServiceId = contact->GetUserName();
    else if (contact->IsPhoneBookUser())
        record->m_sName = contact->GetDisplayName();
    else
        record->m_sName = contact->GetGuiName();
    record->m_sNumber = number;
    record->m_nNumberType = kind;
    return record;
}

} // namespace

int DialPhoneNumber(const std::u16string& number, int kind, CObjPtr<CGUIUser> contact, const std::u16string& name,
                    HWND owner, bool askToJoin)
{
    if (number.empty())
        return 0;
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !GetMainDlg())
        return 0;
    int placed = 0;
    {
        MessageBoxParentScope parent(*host, owner);
        if (contact && !contact->IsPhoneBookUser())
            placed = host->DialToNumber(contact.Get(), number, kind, 0, 0, true);
        else if (contact)
            placed = host->CallPhoneNumber(contact->GetDisplayName(), number, askToJoin);
        else
            placed = host->CallPhoneNumber(name, number, askToJoin);
    }
    if (placed) {
        CObjPtr<CLastDialedNumber> record = MakeRecord(number, kind, contact.Get(), name);
        CObjPtr<CExtendedRosterMgr> store(CExtendedRosterMgr::GetInstance());
        store->DBLastDialedNumberInsert(record.Get());
    }
    return placed;
}

std::u16string FindNameForNumber(const std::u16string& full, int& kind)
{
    int lookupKind = 3;
    CObjPtr<CGUIUser> found = FindUserByPhoneNumber(full, lookupKind);
    if (found) {
        kind = PhoneKindFromLookupKind(lookupKind);
    } else if (CObjPtr<CGUIUsers> book = CExtendedRosterMgr::GetInstance()->PhoneBookGetUsersByPhoneNumber(full)) {
        found = book->GetAt(0);
        for (size_t i = 0; found && i < found->m_ExtraData.GetCount(); ++i) {
            CObjPtr<CGUIUser::CUserExtraData> detail = found->m_ExtraData.GetAt(i);
            if (detail && detail->m_sNumber == full) {
                if (detail->m_nType >= 0 && detail->m_nType < PHONE_OTHER)
                    kind = detail->m_nType;
                break;
            }
        }
    }
    if (!found)
        return {};
    return found->IsPhoneBookUser() ? found->GetDisplayName() : found->GetGuiName();
}

void OpenCreditsPage(const std::u16string& address)
{
    IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr;
    if (!host || address.empty())
        return;
    // An address of another scheme (a file, a script) that the service sent is not opened.
    const QString scheme = QUrl(QString::fromStdU16String(address)).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        host->OpenUrl(address);
}
