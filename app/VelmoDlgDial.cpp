// Every telephone call leaves through the main window: a bare number gets a temporary phone contact,
// and the dial checks the number, its country and area code and the running call, asks before a
// number joins a running video call, and hands the normalised number to the call manager.
#include "app/CmdWnd.h"
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "guidlgs/MessageBoxWnd.h"
#include "model/CountryTable.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "platform/threads/Tick.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/CmdClientReplies.h"
#include "services/Dialogs.h"
#include "vcall/VideoCallMgr.h"

#include <QApplication>

#include <algorithm>

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The desktop-API errors of a refused dial: an invalid number or unknown area code, a country that
// cannot be dialled, another phone before the phone call has started.
constexpr unsigned kVelmoDlgDialErrorInvalidNumber = 22, kErrorCountry = 12, kErrorNotNow = 6;
// The camera check's purpose for a telephone call.
constexpr int kPurposePhoneCall = 39;
// The usage statistics of a telephone call placed with no call running, and into a running one.
constexpr DWORD kStatisticPhoneCall = 92, kStatisticPhoneIntoCall = 93;
constexpr const char16_t* kCaption = u"Velmo video call";

using i18n::Tr;

// Shows an OK box while `slot` remembers it; the slot is clear again once it is closed.
void RunRememberedBox(CMessageBoxDlg*& slot, HWND parent, const char16_t* text)
{
    CMessageBoxDlg box(parent, kMsgBoxOk, Tr(kCaption), Tr(text), false);
    slot = &box;
    box.DoModal();
    if (slot == &box)
        slot = nullptr;
}

// The window that shows a box, null when none does.
win::ui::Window* FindBoxWindow(const CMessageBoxDlg* box)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<CMessageBoxWnd*>(widget); window && &window->Box() == box)
            return window;
    return nullptr;
}

bool InList(const std::vector<std::u16string>& list, const std::u16string& code)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const std::u16string& entry) { return contact_text::EqualsNoCase(entry, code); });
}

} // namespace

int CVelmoDlg::CallPhoneNumber(const std::u16string& name, const std::u16string& number, bool ask)
{
    const CObjPtr<CGUIUser> contact = GetUserById(CGUIUser::MakeDialledNumberJid(GetTickCount() & 0xFFFF));
    if (!contact)
        return 0;
    contact->SetDisplayName(name);
    {
        CriticalSectionLock lock(contact->GetCardLock());
        contact->m_sMobilePhone = number;
    }
    return DialToNumber(contact.Get(), number, 1, 1, nullptr, ask);
}

HWND CVelmoDlg::DialBoxParent()
{
    for (HWND parent : {m_hMessageBoxParent, m_hLastUsedTreeParent})
        if (parent && ::IsWindow(parent))
            return parent;
    return GetSafeHwnd();
}

int CVelmoDlg::DialToNumber(CGUIUser* contact, const std::u16string& number, int callValue, DWORD nameMode,
                            ICmdClientReplies* apiClient, bool ask)
{
    const auto reply = [&](unsigned code) {
        if (apiClient)
            apiClient->SendError(code);
    };
    // 1-2. A contact, and nobody ringing.
    if (!contact || CheckIncomingCallPending())
        return 0;
    // 3. A number that can be dialled, in full international form.
    std::u16string normalized = number, code;
    if (!NormalizePhoneNumber(normalized, code)) {
        ShowInvalidNumberBox();
        reply(kVelmoDlgDialErrorInvalidNumber);
        return 0;
    }
    // 4. A country the service dials.
    if (!IsDialableCountry(code) && !IsCreditsDestination(code)) {
        reply(kErrorCountry);
        CMessageBoxDlg box(DialBoxParent(), kMsgBoxOk, Tr(kCaption), Tr(u"Dialing to this country code is not supported."),
                           false);
        box.DoModal();
        return 0;
    }
    // 5. A North American number names a known area code.
    if (!code.empty() && code.front() == u'1') {
        const std::u16string area = code.size() > 1 ? code.substr(1) : normalized.substr(1 + code.size());
        if (!IsUSAreaCode(area.substr(0, 3)) && !IsUSAreaCode(area.substr(0, 4))) {
            // While the box is open a second dial is refused without a second box.
            reply(kVelmoDlgDialErrorInvalidNumber);
            if (!m_pAreaCodeBox)
                RunRememberedBox(m_pAreaCodeBox, DialBoxParent(), u"The number you are trying to dial is invalid.");
            return 0;
        }
    }
    // 6. A number typed with the access code after its "+" keeps it.
    if (number.starts_with(u"+011"))
        normalized.insert(1, u"011");
    // 7. Another participant only once the call allows it.
    CVideoCallMgr& mgr = CallMgr();
    if (!mgr.CanAddUserToCall(true)) {
        reply(kErrorNotNow);
        if (!m_pAnotherPhoneBox)
            RunRememberedBox(m_pAnotherPhoneBox, DialBoxParent(),
                             u"You can only call another phone once the phone call starts.");
        return 0;
    }
    // 8. The name the call shows.
    if (nameMode != 0) {
        if (contact->GetDisplayName().empty())
            contact->SetDisplayName(number);
        else
            contact->m_sStatusText = number;
    } else {
        int created = 0;
        if (const CObjPtr<CGUIUser> known = GetOrCreateUser(contact->GetUserName(), created, false))
            contact->SetDisplayName(known->GetGuiName());
    }
    // 9-10. The camera, and a contact not in the call already.
    if (!CheckCameraAvailable(kPurposePhoneCall))
        return 0;
    if (mgr.IsUserInCall(contact)) {
        ShowAlreadyInCallMessage(1);
        return 0;
    }
    // 11. Joining a running video call is asked first.
    const DWORD flags = m_dwCameraInUse;
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::DialToNumber() -  Video Call running [%ld]", static_cast<long>(flags));
    const bool videoCall = (flags & kCameraVideoCall) != 0;
    if (videoCall && ask) {
        if (m_pJoinPhoneBox)
            return 0;
        const std::u16string name = contact->GetDisplayName();
        CCameraMsgBox box(DialBoxParent(), kMsgBoxYesNoKind, Tr(kCaption),
                          i18n::FormatPositionalText(Tr(u"Would you like to call\n%s\nto join this conversation?"),
                                                     name.c_str()),
                          false);
        m_pJoinPhoneBox = &box;
        const int answer = box.DoModal();
        if (m_pJoinPhoneBox == &box)
            m_pJoinPhoneBox = nullptr;
        if (answer != IDYES)
            return 0;
    }
    // 12. The call goes out.
    HandlePriority4JReconnect(1);
    auto* client = dynamic_cast<CCmdWnd::ClientState*>(apiClient);
    mgr.MakeCall(contact, normalized, static_cast<DWORD>(callValue), client ? &client->vcall : nullptr);
    PostStatistic(videoCall ? kStatisticPhoneIntoCall : kStatisticPhoneCall, 0);
    return 1;
}

bool CVelmoDlg::ShowInvalidNumberBox()
{
    if (m_pInvalidNumberBox) {
        if (win::ui::Window* window = FindBoxWindow(m_pInvalidNumberBox))
            BringToFront(window);
        return false;
    }
    RunRememberedBox(m_pInvalidNumberBox, DialBoxParent(), u"The number you are trying to dial is invalid.");
    return false;
}

bool CVelmoDlg::IsDialableCountry(const std::u16string& code) const { return InList(m_dialableCountries, code); }

bool CVelmoDlg::IsMobileCountry(const std::u16string& code) const { return InList(m_mobileCountries, code); }

bool CVelmoDlg::IsCreditsDestination(const std::u16string& code)
{
    return IsDestinationCode(m_strCreditsDestinations, code);
}

void CVelmoDlg::ClosePhonePicker()
{
    if (CModuleCallWindow* call = Modules().callWindow.get())
        call->ClosePhonePicker();
}
