#include "app/ClosingOffers.h"

#include "app/VelmoDlg.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUser.h"

#include <utility>

namespace closing_offers {

bool IsSocialContactToInvite(CVelmoDlg& dlg, CGUIUser& social)
{
    const std::u16string linked = social.GetServiceId();
    if (linked.empty())
        return false;
    // Without its database the roster holds no pair; its answer would only be its default then.
    CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
    if (!roster || !roster->IsDBReady() || !roster->IsFacebookVelmoRemoved(social.GetUserName()))
        return false;
    const CObjPtr<CGUIUser> account = dlg.GetUserById(linked, false);
    return !account || !account->IsContact();
}

CObjPtr<CGUIUser> TakeOverPhoneBookLink(CVelmoDlg& dlg, CGUIUser& participant)
{
    if (participant.m_nPhoneBookId == -1)
        return nullptr;
    CObjPtr<CGUIUser> service = dlg.GetUserById(u"-" + CGUIUser::MakePhoneBookJid(participant.m_nPhoneBookId), false);
    if (!service || service.Get() == &participant)
        return service;
    if (service->GetDisplayName().empty())
        service->SetDisplayName(participant.GetDisplayName());
    if (service->m_nPhoneBookId == -1) {
        std::swap(service->m_nPhoneBookId, participant.m_nPhoneBookId);
        std::u16string guid = service->GetPhoneBookGuid();
        service->SetPhoneBookGuid(participant.GetPhoneBookGuid());
        participant.SetPhoneBookGuid(guid);
    }
    return service;
}

AfterCallUsers UsersForAfterCall(CVelmoDlg& dlg,
                                 const std::vector<std::pair<std::u16string, CObjPtr<CGUIUser>>>& callUsers)
{
    AfterCallUsers out;
    out.users = CObjPtr<CGUIUsers>(new CGUIUsers);
    for (const auto& [key, user] : callUsers) {
        if (!user)
            continue;
        if (user->IsFacebookXmppUser()) {
            out.social = true;
            if (CObjPtr<CGUIUser> service = dlg.GetUserById(u"-" + user->GetUserName(), false))
                out.users->SetAt(service->GetUserName(), service);
            continue;
        }
        if (user->GetUserType() == USER_FACEBOOK)
            continue;
        out.users->SetAt(key, user);
    }
    return out;
}

} // namespace closing_offers
