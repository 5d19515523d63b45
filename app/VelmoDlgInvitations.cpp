// The main window's invitations of chosen contacts: the e-mail invitation to the service and the
// user's call-me link, each one Invitations request for the whole selection, within the sign-in
// reply's limit, with a notice that the invitation is on its way and one when it failed.
#include "app/ModuleWindows.h"
#include "app/PostedReference.h"
#include "app/VelmoDlg.h"

#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"

#include <string>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The limit until the sign-in reply gives one (as the host answers it).
constexpr int kDefaultInviteMax = 1000;


using i18n::Tr;

} // namespace

void CVelmoDlg::CRosterSendInvitations::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"%s", m_success);
}

void CVelmoDlg::CRosterSendInvitations::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    m_dlg.PostMessage(m_notice, 0, 0);
}

bool CVelmoDlg::CheckInviteLimit(int count)
{
    const int limit = m_nInviteMax > 0 ? m_nInviteMax : kDefaultInviteMax;
    if (count <= limit)
        return true;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Invite"),
                       win::FormatW(Tr(u"You cannot invite more than %d contacts at a time.\nPlease remove some of "
                                       u"the selected contacts.")
                                        .c_str(),
                                    limit),
                       false);
    box.DoModal();
    return false;
}

LRESULT CVelmoDlg::OnSendEmailInvitationMsg(WPARAM users, LPARAM)
{
    const CObjPtr<CGUIUsers> list = TakePosted<CGUIUsers>(static_cast<LPARAM>(users));
    if (!list || !CheckInviteLimit(static_cast<int>(list->GetCount())))
        return 0;
    // The notice holds one reference of the list until its box has gone.
    PostWithReference(kMsgEmailInvitationNotice, 1, list.Get());
    SendRosterInvitations(list.Get(), kInviteByEmail);
    return 0;
}

void CVelmoDlg::SendCallMeLinkToUsers(CGUIUsers* users)
{
    if (!users || !CheckInviteLimit(static_cast<int>(users->GetCount())))
        return;
    // The contacts the one request below invites: an entry whose own dialog has sent the link leaves it.
    const CObjPtr<CGUIUsers> rest = users->Clone();
    for (const auto& [key, contact] : users->Entries()) {
        if (!contact || contact->GetUserType() != USER_PHONEBOOK)
            continue;
        // While the phone book waits for its update, that window comes first and nothing is sent.
        if (ShowPhoneBookUpdateDlg())
            return;
        // An entry without an address gets one only when the user types it; otherwise it is left out.
        if (contact->m_ExtraData.GetKindMask() & 0x8)
            continue;
        const auto& make = CurrentModuleFactories().makeSendLinkPhoneUser;
        std::unique_ptr<CModuleModalDlg> ask = make ? make(contact.Get(), GetSafeHwnd()) : nullptr;
        if (!ask)
            continue;
        // Cancelled, or the link could not be sent: the user's sending ends here.
        if (ask->DoModal() != IDOK)
            return;
        rest->SetAt(contact->GetUserName(), nullptr);
    }
    if (!rest->GetCount())
        return;
    PostWithReference(kMsgCallMeLinkNotice, 1, rest.Get());
    SendRosterInvitations(rest.Get(), kInviteCallMeLink);
}

void CVelmoDlg::SendRosterInvitations(CGUIUsers* users, int kind)
{
    if (!users)
        return;
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    SOAPUtils::Common::CInput_Invitations request;
    SOAPUtils::CSoapElement& invite = request.Group("invite");
    invite["type"] = win::FormatW(u"%d", kind);
    invite["subj"] = kind == kInviteCallMeLink
                         ? win::FormatW(Tr(u"%s wants you to call on Velmo.").c_str(), me ? me->GetGuiName().c_str() : u"")
                         : Tr(u"Join me on Velmo.");
    invite["dn"] = me ? me->GetDisplayName() : std::u16string();
    invite["lang"] = i18n::Locale::Get().GetLanguageCode(false);
    invite["ver"] = GetAppVersionString();
    for (size_t i = 0; i < users->GetCount(); ++i) {
        const CObjPtr<CGUIUser> contact = users->GetAt(i);
        if (!contact)
            continue;
        if (contact->GetUserType() == USER_PHONEBOOK) {
            // Phone-book entries are invited at their e-mail address, when they have one.
            const CObjPtr<CGUIUser::CUserExtraData> mail = contact->GetExtraData(3);
            if ((contact->m_ExtraData.GetKindMask() & 0x8) && mail)
                request.AppendAddressEntry({mail->m_sNumber, u"", u"-1"});
            continue;
        }
        request.AppendAddressEntry(
            {contact->GetUserName(), contact->m_sOwnerEmail, win::FormatW(u"%d", contact->m_nRecipientType)});
    }
    CRosterSendInvitations& sink = kind == kInviteCallMeLink ? m_rosterLinkInvitations : m_rosterEmailInvitations;
    sink.m_usage.Init(GUID{});
    request.Send(&sink, SOAPUtils::COwner{sink.m_usage});
}

LRESULT CVelmoDlg::OnInvitationNoticeMsg(UINT notice, WPARAM sending, LPARAM users)
{
    const CObjPtr<CGUIUsers> list = TakePosted<CGUIUsers>(users);
    const bool link = notice == kMsgCallMeLinkNotice;
    std::u16string text;
    if (!sending) {
        text = Tr(link ? u"Failed to send your Call Me link.\nPlease try again later."
                       : u"Failed to send your invitation.\nPlease try again later.");
    } else if (list && list->GetCount() == 1) {
        const CObjPtr<CGUIUser> contact = list->GetAt(0);
        text = win::FormatW(Tr(link ? u"Your Call Me link is being sent to %s." : u"Your invitation is being sent to %s.")
                                .c_str(),
                            contact ? contact->GetDisplayName().c_str() : u"");
    } else {
        text = Tr(link ? u"Your Call Me link is being sent to\nthe selected address book users."
                       : u"Your invitation is being sent to\nthe selected users.");
    }
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(link ? u"Send Call Me link" : u"Send email invitation(s)"), text,
                       false);
    box.DoModal();
    return 0;
}

void CVelmoDlg::PostTargetUsersMessage(UINT message)
{
    const CObjPtr<CGUIUsers> users = GetTargetUsers();
    if (!users || !users->GetCount() || !users->GetAt(0))
        return;
    // The message carries one reference of its own, given back when it cannot be posted.
    users->AddRefObj();
    if (!PostMessage(message, reinterpret_cast<WPARAM>(users.Get()), 0))
        users->ReleaseObj();
}
