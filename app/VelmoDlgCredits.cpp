// The main window's calling credit: the GetCredits request the service's credits notice starts, the
// reply taken into the credit state and shown by the contact pane's dialer and the call window, the
// remaining call time and the billing ticks of a running call, and the notice that the participant
// whose credit paid for the user's place in a call is leaving it.
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"
#include "services/SoapMethods.h"
#include "vcall/VideoCallMgr.h"

#include <memory>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

void CVelmoDlg::CallWebserviceToUpdateCredits()
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CallWebserviceToUpdateCredits() - calling webservice to get credits");
    m_bCreditsUpdateRequested = TRUE;
    SOAPUtils::Common3::CInput_GetCredits request;
    SOAPUtils::CSoapElement& params = request.Group("params");
    params["userID"] = GetSignedInUser()->GetUserName();
    params["ver"] = GetAppVersionString();
    m_getCredits.m_usage.Init(GUID{});
    request.Send(&m_getCredits, SOAPUtils::COwner{m_getCredits.m_usage});
}

void CVelmoDlg::UpdateCreditsParamsAndGUI(NETUtils::IXmlNamedNode* reply)
{
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::UpdateCreditsParamsAndGUI() - calling UpdateCredits");
    // A reply without the credit keeps the values the window has; the displays still show them.
    if (!m_credits.UpdateCredits(reply))
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::UpdateCreditsParamsAndGUI() - UpdateCredits failed");
    // The dialing checks read the destinations from here.
    m_strCreditsDestinations = m_credits.GetDestinations();
    ShowDialerCredits(RemainingCreditSeconds(), RemainingCreditCents());
    if (Modules().callWindow && Modules().callWindow->HasWindow())
        Modules().callWindow->RefreshCredits();
    m_bCreditsUpdateRequested = FALSE;
}

DWORD CVelmoDlg::RemainingCreditSeconds() { return CallMgr().GetIncludedTime() / 1000; }

LONG CVelmoDlg::RemainingCreditCents() { return static_cast<LONG>(CreditInHundredths(CallMgr().GetCredits())); }

IContactListDialer* CVelmoDlg::ContactListDialer() const
{
    CBuddyListDlg* list = m_pMainDlg ? m_pMainDlg->BuddyList() : nullptr;
    return list ? list->m_pDialer.get() : nullptr;
}

void CVelmoDlg::ShowDialerCredits(DWORD seconds, LONG cents)
{
    if (IContactListDialer* dialer = ContactListDialer())
        dialer->SetCredits(seconds, cents);
}

LRESULT CVelmoDlg::OnRemainingCallTimeMsg(WPARAM seconds, LPARAM)
{
    const auto value = static_cast<int32_t>(static_cast<DWORD>(seconds));
    ShowDialerCredits(value > 0 ? static_cast<DWORD>(value) : 0, RemainingCreditCents());
    if (Modules().callWindow && Modules().callWindow->HasWindow())
        Modules().callWindow->RefreshCredits();
    return 0;
}

LRESULT CVelmoDlg::OnBillingTickMsg(WPARAM seconds, LPARAM cents)
{
    if (!Modules().callWindow || !Modules().callWindow->HasWindow())
        return 0;
    Modules().callWindow->OnCreditsUpdate(seconds, cents);
    ShowDialerCredits(static_cast<DWORD>(seconds), static_cast<LONG>(cents));
    return 0;
}

void CVelmoDlg::PostCreditsOwnerLeaving(const std::u16string& userId)
{
    auto text = std::make_unique<std::u16string>(userId);
    if (PostMessage(kMsgCreditsOwnerLeaving, reinterpret_cast<WPARAM>(text.get()), 0))
        text.release(); // the handler frees it
}

LRESULT CVelmoDlg::OnCreditsOwnerLeavingMsg(WPARAM text, LPARAM)
{
    const std::unique_ptr<std::u16string> id(reinterpret_cast<std::u16string*>(text));
    if (!id)
        return -1;
    // Looked up without asking for its card.
    const CObjPtr<CGUIUser> owner = GetUserById(*id, false);
    const std::u16string name = owner ? owner->GetGuiName() : *id;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, i18n::MsgCatalog::GetText(u"Velmo video call"),
                       i18n::FormatPositionalText(
                           i18n::MsgCatalog::GetText(u"You were added to the call using %s's Velmo Credits. As %s is "
                                                     u"leaving the call now, you will be disconnected."),
                           name.c_str(), name.c_str()),
                       false);
    box.DoModal();
    return 0;
}
