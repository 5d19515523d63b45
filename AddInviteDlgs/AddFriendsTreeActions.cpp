// The add-friends tree's actions: hover and press of the row buttons, opening and closing groups, adding
// people as contacts (with the contact limits), "Add all", removing a suggested person, and the
// spinner of a row whose person is being added.
#include "AddInviteDlgs/AddFriendsTree.h"

#include "AddInviteDlgs/AddMessageBoxDlg.h"
#include "AddInviteDlgs/ImportUsers.h"
#include "AddInviteDlgs/InviteFromTreeDlg.h"
#include "model/ClientMetric.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/SoapMethods.h"
#include "services/UsageReporting.h"

#include <new>

using namespace win::ui;

namespace {

using i18n::Tr;

const LogSite* TreeSite(DWORD level)
{
    return level == LOG_ERROR ? LOG_SITE_NAMED("addf", u"AddFriendsTree", LOG_ERROR)
                              : LOG_SITE_NAMED("addf", u"AddFriendsTree", LOG_INFO);
}

constexpr UINT kSpinnerTickMs = 120;
constexpr DWORD kSpinnerDoneMs = 1199;
constexpr DWORD kStatAdded = 26, kStatAddedFromFinder = 54;

bool Inside(const RECT& r, POINT p) { return PtInRect(&r, p.x, p.y) != 0; }

} // namespace

DWORD CAddFriendsTree::SourceStatistic(AddFriendsSource source)
{
    return source == AFS_GMAIL ? 258 : source == AFS_OUTLOOK ? 256 : 0;
}

int32_t CAddFriendsTree::SourceInviteFrom(AddFriendsSource source)
{
    switch (source) {
    case AFS_FACEBOOK:
        return 11;
    case AFS_TWITTER:
        return 0;
    case AFS_GMAIL:
        return 12;
    case AFS_AOL:
        return 15;
    case AFS_YAHOO:
        return 14;
    case AFS_PEOPLE_YOU_MAY_KNOW:
        return 16;
    case AFS_OUTLOOK:
        return 13;
    case AFS_USER_SEARCH:
    default:
        return 3;
    }
}

void CAddFriendsTree::RepaintRow(const AddFriendsTreeItem* row)
{
    if (!IsRow(row))
        return;
    RECT r = GetRowRect(row);
    OffsetRect(&r, 0, -m_nScrollY);
    InvalidateRect(&r);
}

// ---- Mouse -----------------------------------------------------------------------------------------

void CAddFriendsTree::OnMouseMove(UINT, POINT pt)
{
    try {
        setCursor(Qt::ArrowCursor);
        SetCapture();
        const RECT client = GetClientRect();
        const bool overTree = WindowFromPoint(ClientToScreen(pt)) == this;
        if (!overTree || (!m_pHover && !Inside(client, pt))) {
            if (m_pHover)
                RepaintRow(m_pHover);
            m_pHover = nullptr;
            ReleaseCapture();
            return;
        }
        AddFriendsTreeItem* row = RowAtPoint(pt);
        if (m_pHover && m_pHover != row) {
            RepaintRow(m_pHover);
            if (m_pHover->kind == AddFriendsTreeItem::KIND_PERSON && m_pHover->state == AddFriendsTreeItem::STATE_IDLE)
                for (int slot : {AddFriendsTreeItem::SLOT_MAIN, AddFriendsTreeItem::SLOT_REMOVE})
                    if (m_pHover->buttons[slot])
                        m_pHover->buttons[slot]->SetState(0);
        }
        if (row != m_pHover)
            RepaintRow(row);
        m_pHover = row;
        if (!row)
            return;
        const POINT content{pt.x, pt.y + m_nScrollY};
        if (row->kind == AddFriendsTreeItem::KIND_PERSON && row->state == AddFriendsTreeItem::STATE_IDLE) {
            bool changed = false;
            const bool overRemove =
                m_bShowRemoveButtons && Inside(GetRowButtonRect(row, AddFriendsTreeItem::SLOT_REMOVE), content);
            auto hover = [&](int slot, bool over) {
                CSystemButton* b = row->buttons[slot].get();
                if (!b || b->GetState() == 2)
                    return;
                const int state = over ? 1 : 0;
                if (b->GetState() != state) {
                    b->SetState(state);
                    changed = true;
                }
            };
            if (m_bShowRemoveButtons)
                hover(AddFriendsTreeItem::SLOT_REMOVE, overRemove);
            hover(AddFriendsTreeItem::SLOT_MAIN,
                  !overRemove && Inside(GetRowButtonRect(row, AddFriendsTreeItem::SLOT_MAIN), content));
            if (changed)
                RepaintRow(row);
        } else if (row->kind == AddFriendsTreeItem::KIND_GROUP && row->state == AddFriendsTreeItem::STATE_ADD_ALL &&
                   !row->empty && m_bAddAllOffered &&
                   Inside(GetRowButtonRect(row, AddFriendsTreeItem::SLOT_ADD_ALL), content)) {
            setCursor(Qt::PointingHandCursor);
        }
    } catch (...) {
        LogWrite(TreeSite(LOG_ERROR), u"CAddFriendsTree::OnMouseMove()");
    }
}

void CAddFriendsTree::Click(POINT pt, bool down, bool dbl)
{
    setFocus();
    AddFriendsTreeItem* row = RowAtPoint(pt);
    if (!row) {
        ClearSelection();
        Invalidate();
        m_pLastClicked = nullptr;
        return;
    }
    const POINT content{pt.x, pt.y + m_nScrollY};
    if (!row->user || !row->selected || down)
        ClearSelection();
    SelectRow(row, true);
    if (row->kind == AddFriendsTreeItem::KIND_PERSON) {
        if (down || dbl) {
            if (row->state == AddFriendsTreeItem::STATE_IDLE) {
                for (int slot : {AddFriendsTreeItem::SLOT_MAIN, AddFriendsTreeItem::SLOT_REMOVE})
                    if (row->buttons[slot])
                        row->buttons[slot]->SetState(Inside(GetRowButtonRect(row, slot), content) ? 2 : 0);
                RepaintRow(row);
            }
        } else if (row->state == AddFriendsTreeItem::STATE_IDLE) {
            if (m_bShowRemoveButtons && Inside(GetRowButtonRect(row, AddFriendsTreeItem::SLOT_REMOVE), content))
                PressRowButton(row, AddFriendsTreeItem::SLOT_REMOVE);
            else if (Inside(GetRowButtonRect(row, AddFriendsTreeItem::SLOT_MAIN), content))
                PressRowButton(row, AddFriendsTreeItem::SLOT_MAIN);
        }
    } else if (row->kind == AddFriendsTreeItem::KIND_GROUP && !down) {
        if (m_bAddAllOffered && row->state == AddFriendsTreeItem::STATE_ADD_ALL &&
            Inside(GetRowButtonRect(row, AddFriendsTreeItem::SLOT_ADD_ALL), content)) {
            if (!row->children.empty())
                AddAll();
        } else {
            row->expanded = row->expanded ? 0 : 1;
            Invalidate();
            PostScrollUpdate();
        }
    }
    if (IsRow(row))
        m_pLastClicked = row;
}

void CAddFriendsTree::PressRowButton(AddFriendsTreeItem* row, int index)
{
    try {
        if (!IsRow(row) || !row->buttons[index])
            return;
        row->buttons[index]->SetState(2);
        RepaintRow(row);
        PostMessage(WM_AFT_ROW_BUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(row));
    } catch (...) {
    }
}

LRESULT CAddFriendsTree::OnRowButtonMsg(WPARAM index, LPARAM lParam)
{
    auto* row = reinterpret_cast<AddFriendsTreeItem*>(lParam);
    // The row may have gone while the message waited.
    if (!IsRow(row) || row->kind != AddFriendsTreeItem::KIND_PERSON || !row->user || index >= AddFriendsTreeItem::kButtons)
        return 0;
    if (row->buttons[index])
        row->buttons[index]->SetState(1);
    Invalidate();
    if (index == AddFriendsTreeItem::SLOT_MAIN) {
        if (!row->user->m_bServiceUser) {
            OpenInviteDialog(row);
        } else {
            CObjPtr<CAddFriendsUsers> one(new CAddFriendsUsers);
            one->SetAt(row->user->GetKey(), row->user);
            AddContacts(one.Get(), row);
        }
    } else if (index == AddFriendsTreeItem::SLOT_REMOVE && m_bShowRemoveButtons) {
        HandleRemoveUserBtn(row);
    }
    return 0;
}

int CAddFriendsTree::RunInviteDialog(CAddFriendsUser* user)
{
    CInviteFromTreeDlg dlg(this, user);
    return dlg.DoModal();
}

void CAddFriendsTree::OpenInviteDialog(AddFriendsTreeItem* row)
{
    if (!IsRow(row) || !row->user)
        return;
    if (RunInviteDialog(row->user.Get()) == IDOK && IsRow(row)) {
        row->state = AddFriendsTreeItem::STATE_DONE;
        Invalidate();
    }
}

// ---- Adding ----------------------------------------------------------------------------------------

bool CAddFriendsTree::AddContacts(CAddFriendsUsers* users, AddFriendsTreeItem* row)
{
    if (!users)
        return false;
    IMainDlgHost* host = GetMainDlgHost();
    const int n = static_cast<int>(users->GetCount());
    const int rosterMax = host ? host->GetRosterMaxAllowed() : 1000;
    if ((host ? host->GetUsersCount() : 0) + n > rosterMax) {
        CAddMessageBoxDlg(this,
                          win::FormatW(Tr(u"You cannot add new contacts since you will have over %ld users in your contact "
                                          u"list (including 'Pending' contacts). Please remove some users before adding "
                                          u"new ones.")
                                           .c_str(),
                                       static_cast<LONG>(rosterMax)),
                          Tr(u"Add User"), 1)
            .DoModal();
        return false;
    }
    const int unknownMax = host ? host->GetUnknownMaxAllowed() : 100;
    LogWrite(TreeSite(LOG_INFO), u"CAddFriendsTree::AddContacts() - max allowed unknown users is : %d", unknownMax);
    if ((host ? host->GetUnknownUsersCount() : 0) + n > unknownMax) {
        CAddMessageBoxDlg(this,
                          win::FormatW(Tr(u"You cannot add new contacts, since you will have over %d 'Pending' contacts in "
                                          u"your contact list. Please delete some pending contacts before adding new ones.")
                                           .c_str(),
                                       unknownMax),
                          Tr(u"Add User"), 1)
            .DoModal();
        return false;
    }

    SOAPUtils::Search::CInput_ImportUsersSendEmail request;
    ImportUsersContactList recipients;
    int added = 0;
    AddFriendsSource source = AFS_USER_SEARCH;
    for (const auto& [key, person] : users->Entries()) {
        CGUIUser* raw = host ? host->GetUserByIdAndDomain(person->GetKey(), person->m_sXmppDomain) : nullptr;
        CObjPtr<CGUIUser> contact(raw);
        if (raw)
            raw->ReleaseObj(); // the host added one for us; the holder keeps its own
        if (!contact)
            continue;
        PostStatistic(kStatAdded, 0);
        PostStatistic(kStatAddedFromFinder, 1);
        if (const DWORD extra = SourceStatistic(person->m_nSource))
            PostStatistic(extra, 0);
        if (IJabberCtx* jabber = host->MainJabberCtx())
            jabber->RequestSubscribtion(contact.Get(), std::u16string(), true);
        host->NotifyUserState(contact.Get(), 0, 5);
        contact->Attach(host->MainWindowObserver());
        contact->NotifyChanged(USER_CHANGE_STATUS);
        person->m_bAdded = 1;
        if (row)
            StartSpinner(row);
        try {
            ImportUsersContact* entry = recipients.Append();
            entry->uid = contact->GetUserName();
            entry->email = m_sSearchEmail.empty() ? contact->GetUserName() : m_sSearchEmail;
            entry->emaillang = person->m_sEmailLang;
            entry->owner_email = u"";
            entry->type = u"";
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++added;
        source = person->m_nSource;
    }
    if (added >= 1) {
        auto metric = NewClientMetric<CMetricEvent_InviteSent>();
        metric->m_nInviteSource = SourceInviteFrom(source);
        metric->SetInviteesCount(win::FormatA("%d", n));
        metric->SetIsVelmoID(true);
        AddMetric(metric.release());
        FillImportUsersRequest(recipients, request);
        m_SendEmailUsage.Abort();
        m_SendEmailUsage.Init(GUID{});
        try {
            request.Send(&m_SendEmail, SOAPUtils::COwner{m_SendEmailUsage});
        } catch (...) {
            LogWrite(TreeSite(LOG_ERROR), u"CAddFriendsTree::AddContacts()");
        }
    }
    return n >= 1;
}

void CAddFriendsTree::AddAll()
{
    CObjPtr<CAddFriendsUsers> all(new CAddFriendsUsers);
    for (const auto& [key, person] : m_pUsers->Entries())
        if (person->m_bServiceUser && !person->m_bAdded)
            all->SetAt(key, person);
    if (all->GetCount() == 0)
        return;
    CAddMessageBoxDlg ask(this, Tr(u"All of your friends who have Velmo will be added to your contact list."), u"", 0);
    if (ask.DoModal() != IDOK)
        return;
    if (!AddContacts(all.Get(), nullptr) || m_Roots.empty())
        return;
    AddFriendsTreeItem* first = m_Roots.front();
    if (first->kind == AddFriendsTreeItem::KIND_GROUP && !first->user && first->state == AddFriendsTreeItem::STATE_ADD_ALL) {
        first->state = AddFriendsTreeItem::STATE_ALL_ADDED;
        for (AddFriendsTreeItem* child : std::vector<AddFriendsTreeItem*>(first->children))
            if (child->user && child->user->m_bAdded)
                StartSpinner(child);
    }
    Invalidate();
}

void CAddFriendsTree::StartSpinner(AddFriendsTreeItem* row)
{
    if (!IsRow(row))
        return;
    row->spinnerFrame = 0;
    row->spinnerTime = 0;
    row->state = AddFriendsTreeItem::STATE_ADDING;
    RepaintRow(row);
    const bool wasEmpty = m_SpinnerRows.empty();
    m_SpinnerRows.push_back(row);
    if (wasEmpty)
        m_SpinnerTimeout.SetTimer(kSpinnerTickMs);
}

void CAddFriendsTree::OnSpinnerTimeout()
{
    for (auto it = m_SpinnerRows.begin(); it != m_SpinnerRows.end();) {
        AddFriendsTreeItem* row = *it;
        if (!IsRow(row)) {
            it = m_SpinnerRows.erase(it);
            continue;
        }
        bool done = false;
        if (row->spinnerTime > kSpinnerDoneMs) {
            row->state = AddFriendsTreeItem::STATE_DONE;
            done = true;
        } else {
            row->spinnerTime += kSpinnerTickMs;
            row->spinnerFrame = (row->spinnerFrame + 1) % 10;
        }
        RepaintRow(row);
        it = done ? m_SpinnerRows.erase(it) : std::next(it);
    }
    if (m_SpinnerRows.empty())
        m_SpinnerTimeout.KillTimer();
}

// ---- Removing --------------------------------------------------------------------------------------

void CAddFriendsTree::HandleRemoveUserBtn(AddFriendsTreeItem* row)
{
    if (!IsRow(row) || !row->user)
        return;
    m_pPendingRemove = row->user;
    SOAPUtils::AddFriends::CInput_RemoveFriend request;
    request.Group("data")["value"] = row->user->GetKey();
    m_RemoveFriendUsage.Abort();
    m_RemoveFriendUsage.Init(GUID{});
    try {
        request.Send(&m_RemoveFriend, SOAPUtils::COwner{m_RemoveFriendUsage});
    } catch (...) {
        LogWrite(TreeSite(LOG_ERROR), u"CAddFriendsTree::HandleRemoveUserBtn()");
        return;
    }
    LogWrite(TreeSite(LOG_INFO), u"CAddFriendsTree::HandleRemoveUserBtn m_RemoveFriend");
}

void CAddFriendsTree::CRemoveFriend::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(TreeSite(LOG_INFO), u"CAddFriendsTree::CRemoveFriend::OnSoapRes");
    const CObjPtr<CAddFriendsUser> pending = std::move(m_tree.m_pPendingRemove);
    if (pending)
        m_tree.RemoveUser(pending.Get());
}

void CAddFriendsTree::CRemoveFriend::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(TreeSite(LOG_ERROR), u"CAddFriendsTree::CRemoveFriend::OnWebErr");
}

void CAddFriendsTree::RemoveUser(CAddFriendsUser* user)
{
    if (!user)
        return;
    const CObjPtr<CAddFriendsUser> keep(user);
    for (AddFriendsTreeItem* row : GetUserRows(user)) {
        if (m_pLastClicked == row)
            m_pLastClicked = nullptr;
        DeleteRow(row);
    }
    LogWrite(TreeSite(LOG_INFO), u"UNADVISING USER -->");
    m_pUsers->SetAt(user->GetKey(), CObjPtr<CAddFriendsUser>());
    PostScrollUpdate();
}
