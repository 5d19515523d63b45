// A contact's telephone numbers in the main window: the phone-call part of the contact menus, the
// number editor, the offer of the numbers after an unanswered video call, the phone book's Outlook
// import, and the small commands beside them (the call-me link copy, the buddy entry switch, the
// profile editor page of the desktop command).
#include "app/ModuleWindows.h"
#include "app/VelmoDlg.h"

#include "model/GlobalParams.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Menu.h"
#include "services/Dialogs.h"

#include <array>

using namespace win::ui;

namespace {

// The number commands of the phone-call menu.
constexpr UINT kCmdExtraMobile = 843, kCmdExtraHome = 841, kCmdExtraOffice = 842;
constexpr UINT kCmdCardHome = 840, kCmdCardMobile = 838, kCmdCardTelephone = 839;
constexpr UINT kCmdEditPhoneNumbers = 844, kCmdAddPhoneNumber = 2360;
using i18n::Tr;

// A contact's card is loaded once it carries a card revision (-1 until the first card arrives).
bool IsCardLoaded(const CGUIUser& user) { return user.m_nRevision != -1; }

struct CardNumbers {
    std::u16string home, mobile, telephone;
    bool Any() const { return !home.empty() || !mobile.empty() || !telephone.empty(); }
};

CardNumbers ReadCardNumbers(const CGUIUser& user)
{
    return {user.GetPhoneNumber(PHONE_HOME), user.GetPhoneNumber(PHONE_MOBILE), user.GetPhoneNumber(PHONE_OFFICE)};
}

// Puts a string item at a position of the menu (past the end appends), typed as `itemInfo` says.
void InsertNumberItem(HMENU menu, UINT position, UINT command, const std::u16string& text,
                      const MENUITEMINFOW* itemInfo)
{
    UINT flags = MF_BYPOSITION | MF_STRING;
    if (itemInfo) {
        if (itemInfo->fType & MFT_OWNERDRAW)
            flags |= MF_OWNERDRAW;
        if (itemInfo->fState & MFS_GRAYED)
            flags |= MF_GRAYED;
    }
    InsertMenuW(menu, position, flags, command, text);
}

// Counts the numbers that the no-response dialog can offer for the contact.
size_t CountOfferableNumbers(const CGUIUser& user)
{
    size_t count = user.CountPhoneExtraData();
    if (IsCardLoaded(user)) {
        const CardNumbers card = ReadCardNumbers(user);
        for (const std::u16string* number : {&card.home, &card.telephone, &card.mobile})
            count += number->empty() ? 0 : 1;
    }
    return count;
}

} // namespace

void CVelmoDlg::FillPhoneCallMenu(CGUIUser* user, HMENU menu, const MENUITEMINFOW* itemInfo, bool withAccelerator)
{
    if (!user || !menu)
        return;
    // 1. The item and its two menus, without their placeholders.
    MENUITEMINFOW title;
    title.fMask = MIIM_STRING;
    title.text = Tr(withAccelerator ? u"Start &phone call" : u"Start phone call");
    SetMenuItemInfoW(menu, 1, TRUE, &title);
    HMENU numbers = GetSubMenu(menu, 1);
    if (!numbers)
        return;
    HMENU others = GetSubMenu(numbers, 1);
    DeleteMenu(numbers, 0, MF_BYPOSITION);
    if (others)
        DeleteMenu(others, 0, MF_BYPOSITION);
    // Where the other-numbers item stands now (-1 without one).
    int othersPosition = -1;
    for (int i = 0, n = GetMenuItemCount(numbers); i < n; ++i)
        if (others && GetSubMenu(numbers, i) == others)
            othersPosition = i;

    // 2. The extra numbers by kind, the last entry of a kind winning.
    std::array<std::u16string, 3> extra;
    const size_t entries = user->m_ExtraData.GetCount();
    for (size_t i = 0; i < entries; ++i) {
        const CObjPtr<CGUIUser::CUserExtraData> e = user->m_ExtraData.GetAt(i);
        if (e && e->m_nType >= PHONE_MOBILE && e->m_nType <= PHONE_OFFICE)
            extra[static_cast<size_t>(e->m_nType)] = e->m_sNumber;
    }
    static constexpr UINT kExtraCommands[] = {kCmdExtraMobile, kCmdExtraHome, kCmdExtraOffice};
    UINT inserted = 0;
    for (size_t kind = 0; kind < extra.size(); ++kind) {
        if (extra[kind].empty())
            continue;
        InsertNumberItem(numbers, inserted++, kExtraCommands[kind], extra[kind], itemInfo);
        if (othersPosition >= 0)
            ++othersPosition;
    }

    // 3. The card numbers beside the extra ones or, when there are extra ones, under "Other numbers".
    const CardNumbers card = IsCardLoaded(*user) ? ReadCardNumbers(*user) : CardNumbers{};
    const std::pair<UINT, const std::u16string*> cardItems[] = {
        {kCmdCardHome, &card.home}, {kCmdCardMobile, &card.mobile}, {kCmdCardTelephone, &card.telephone}};
    bool othersFilled = false;
    if (inserted > 0) {
        if (card.Any() && others && othersPosition >= 0) {
            MENUITEMINFOW caption;
            caption.fMask = MIIM_STRING;
            caption.text = Tr(u"Other numbers");
            SetMenuItemInfoW(numbers, static_cast<UINT>(othersPosition), TRUE, &caption);
            for (const auto& [command, number] : cardItems)
                if (!number->empty())
                    InsertNumberItem(others, static_cast<UINT>(GetMenuItemCount(others)), command, *number, itemInfo);
            othersFilled = true;
        }
    } else {
        for (const auto& [command, number] : cardItems) {
            if (number->empty())
                continue;
            InsertNumberItem(numbers, inserted++, command, *number, itemInfo);
            if (othersPosition >= 0)
                ++othersPosition;
        }
    }
    // An other-numbers menu that got no number is not shown empty.
    if (othersPosition >= 0 && !othersFilled)
        DeleteMenu(numbers, static_cast<UINT>(othersPosition), MF_BYPOSITION);

    // 4. The last item: adding the first number, or editing them.
    const bool noEntries = entries == 0;
    const UINT lastCommand = noEntries ? kCmdAddPhoneNumber : kCmdEditPhoneNumbers;
    const std::u16string lastText = Tr(noEntries ? u"Add phone number" : u"Edit phone numbers");
    const int count = GetMenuItemCount(numbers);
    const int last = count - 1;
    const bool trailingItem = last >= 0 && static_cast<int>(inserted) <= last && !GetSubMenu(numbers, last) &&
                              !(GetMenuState(numbers, static_cast<UINT>(last), MF_BYPOSITION) & MF_SEPARATOR);
    if (trailingItem)
        ModifyMenuW(numbers, static_cast<UINT>(last), MF_BYPOSITION | MF_STRING, lastCommand, lastText);
    else
        InsertNumberItem(numbers, static_cast<UINT>(count), lastCommand, lastText, itemInfo);
}

void CVelmoDlg::EditPhoneContact(CGUIUser* contact)
{
    if (ShowPhoneBookUpdateDlg())
        return;
    const ModuleFactories& factories = CurrentModuleFactories();
    std::unique_ptr<CModuleModalDlg> editor =
        factories.makeEditPhoneItem ? factories.makeEditPhoneItem(contact, GetSafeHwnd()) : nullptr;
    if (!editor)
        return;
    // One editor at a time: the one open now gives way.
    if (m_pPhoneItemEditor)
        m_pPhoneItemEditor->EndDialog(::IDCANCEL);
    m_pPhoneItemEditor = editor.get();
    editor->DoModal();
    if (m_pPhoneItemEditor == editor.get())
        m_pPhoneItemEditor = nullptr;
}

void CVelmoDlg::OnCommandEditPhoneNumbers()
{
    if (const CObjPtr<CGUIUser> first = FirstTargetUser())
        EditPhoneContact(first.Get());
}

LRESULT CVelmoDlg::OnUnansweredCallOffer(CGUIUser* contact, int mode)
{
    if (!contact)
        return 0;
    if (CountOfferableNumbers(*contact) == 0) {
        CObjPtr<CGUIUsers> list(new CGUIUsers);
        list->SetAt(contact->GetUserName(), CObjPtr<CGUIUser>(contact));
        ShowModule(MODULE_ADD_PHONE_NUMBER, list.Get(), u"", nullptr, 0, u"", 0);
        return 0;
    }
    const ModuleFactories& factories = CurrentModuleFactories();
    if (std::unique_ptr<CModuleModalDlg> offer =
            factories.makeNoResponse ? factories.makeNoResponse(contact, GetSafeHwnd(), mode) : nullptr)
        offer->DoModal();
    return 0;
}

LRESULT CVelmoDlg::OnShowPhoneBookImportMsg(WPARAM, LPARAM)
{
    ShowModule(MODULE_PHONE_BOOK, nullptr, u"Import", nullptr, 0, u"", 0);
    return 0;
}

bool CVelmoDlg::IsPhoneBookImporting()
{
    const auto it = Modules().windows.find(MODULE_PHONE_BOOK);
    return it != Modules().windows.end() && it->second.object && it->second.object->IsImporting();
}

void CVelmoDlg::OnCommandImportPhone()
{
    if (m_bOutlookInstalled) {
        if (!IsPhoneBookImporting())
            ShowModule(MODULE_PHONE_BOOK, nullptr, u"Import", nullptr, 0, u"", 0);
        return;
    }
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Velmo"),
                       Tr(u"In order to import Microsoft Outlook phone contacts, the application needs to be "
                         u"installed on your computer."),
                       false);
    box.DoModal();
}

void CVelmoDlg::OnCommandCopyCallMeLink()
{
    // The call-me link and its state as the sign-in reply gave them ("0" disabled).
    const std::u16string state = m_pLoginDlg ? m_pLoginDlg->m_strCallMeEnable : std::u16string();
    if (state != u"0") {
        const std::u16string link = m_pLoginDlg ? m_pLoginDlg->m_strCallMeLink : std::u16string();
        // A failed copy is silent.
        if (OpenClipboard(GetSafeHwnd())) {
            if (EmptyClipboard())
                SetClipboardText(link);
            CloseClipboard();
        }
        return;
    }
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Call Me link"),
                       Tr(u"Your Call Me link is currently disabled.\nGo to 'Settings', click the 'Video calls' tab, "
                         u"click 'Call Me link' and select the 'Enable calls' option."),
                       false);
    box.DoModal();
}

void CVelmoDlg::OnCommandToggleBuddyEntry()
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    params->m_bUserShowsBuddy = params->m_bUserShowsBuddy ? 0 : 1;
    ShowBuddyEntry(params->m_bUserShowsBuddy != 0);
}

void CVelmoDlg::OnCommandEditMyCardPage(const std::u16string& page)
{
    if (m_bSignedIn) {
        ShowModule(MODULE_EDIT_MY_CARD, nullptr, u"", nullptr, CommandPage(page), u"", 0);
        return;
    }
    SignOutOrSignIn();
    KeepDeferredCommand(kPendingEditMyCardPage, page);
}
