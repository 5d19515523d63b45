#include "settings/PageBlockedUsers.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "settings/SettingsEvents.h"

using namespace win::ui;

namespace {

using i18n::Tr;

constexpr COLORREF kNameColour = RGB(0x44, 0x4B, 0x57);

} // namespace

// ---- the list ----

CBlockedUsersListCtrl::CBlockedUsersListCtrl()
{
    m_nItemHeight = kRowHeight;
    m_DefaultPicture.LoadPngResource(nullptr, kDefaultPicture);
}

CBlockedUsersListCtrl::~CBlockedUsersListCtrl()
{
    // The rows' contacts are let go while this list can still tell them.
    if (!IsDestroyed())
        DestroyWindow();
    for (int row = 0; row < GetItemCount(); ++row)
        ReleaseRow(row);
    DetachAll();
}

CGUIUser* CBlockedUsersListCtrl::UserAt(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<CGUIUser*>(GetItemData(row));
}

int CBlockedUsersListCtrl::AddUser(int row, CGUIUser* contact)
{
    if (!contact)
        return -1;
    const int index = InsertItem(row, std::u16string());
    if (index < 0)
        return -1;
    contact->AddRefObj();
    contact->Attach(this);
    if (!SetItemData(index, reinterpret_cast<LPARAM>(contact))) {
        contact->Detach(this);
        contact->ReleaseObj();
        DeleteRow(index);
        return -1;
    }
    return index;
}

int CBlockedUsersListCtrl::FindUser(const CGUIUser* contact) const
{
    if (!contact)
        return -1;
    LVFINDINFOW find;
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(contact);
    return FindItem(find);
}

int CBlockedUsersListCtrl::FindSubject(const CSubject* subject) const
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (CGUIUser* contact = UserAt(row); contact && static_cast<const CSubject*>(contact) == subject)
            return row;
    return -1;
}

CObjPtr<CGUIUsers> CBlockedUsersListCtrl::GetCheckedUsers() const
{
    CObjPtr<CGUIUsers> users(new CGUIUsers);
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetCheck(row))
            if (CGUIUser* contact = UserAt(row))
                users->SetAt(contact->GetUserName(), CObjPtr<CGUIUser>(contact));
    return users;
}

void CBlockedUsersListCtrl::ReleaseRow(int row)
{
    CGUIUser* contact = UserAt(row);
    if (!contact)
        return;
    SetItemData(row, 0);
    contact->Detach(this);
    contact->ReleaseObj();
}

void CBlockedUsersListCtrl::OnNotify(CEvtBase* event)
{
    try {
        if (event && event->GetType() == CEvtUserChange::kType) {
            const DWORD kinds = static_cast<CEvtUserChange*>(event)->GetKinds();
            const int row = FindSubject(event->GetSubject());
            if (row >= 0 && (kinds & (USER_CHANGE_NAME | USER_CHANGE_PHOTO))) {
                RECT r{};
                GetItemRect(row, &r, LVIR_BOUNDS);
                InvalidateRect(&r);
            }
            if (row >= 0 && (kinds & USER_CHANGE_SUBS) && !(kinds & kBulkClear)) {
                CGUIUser* contact = UserAt(row);
                if (contact && !(contact->m_dwSubscription & kBlocked))
                    DeleteRow(row);
            }
        }
    } catch (...) {
        // A change the list cannot follow leaves the row as it is.
    }
    CObserver::OnNotify(event);
}

void CBlockedUsersListCtrl::DrawRowContent(HDC dc, int row, const RECT& content)
{
    CObjPtr<CGUIUser> contact(UserAt(row));
    if (!contact)
        return;
    const bool own = !contact->m_Picture.IsEmpty() &&
                     (contact->m_bCustomPicture || contact->m_bPictureVisible || (contact->m_dwSubscription & kBothWays));
    const BitmapCore& picture = own ? contact->m_Picture : m_DefaultPicture;
    if (!picture.IsEmpty())
        picture.Draw(dc, content.left, content.top + (RectHeight(content) - kPictureHeight) / 2, kPictureWidth,
                     kPictureHeight);
    GdiTFont bold(u"Arial", 11, 1);
    RECT text = content;
    text.left += kNameIndent;
    CDCEx(dc).DrawPlainText(contact->GetGuiName(), bold, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                            kNameColour);
}

// ---- the page ----

BEGIN_MESSAGE_MAP(CPageBlockedUsers, CSettingsPageBase)
ON_COMMAND(CPageBlockedUsers::IDC_UNBLOCK, &CPageBlockedUsers::OnUnblockClicked)
ON_MESSAGE(WM_NOTIFY, &CPageBlockedUsers::OnNotifyMsg)
END_MESSAGE_MAP()

CPageBlockedUsers::CPageBlockedUsers(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 6, std::move(title), kIcon)
{
    m_EmptyIcon.LoadPngResource(nullptr, kEmptyIcon);
}

CPageBlockedUsers::~CPageBlockedUsers()
{
    // The list lets its rows go while the page it reports to is whole.
    if (!m_list.IsDestroyed())
        m_list.DestroyWindow();
}

void CPageBlockedUsers::InitControls()
{
    m_btnUnblock.Create(u"", kUnblockImage, this, IDC_UNBLOCK, 0, 0, 0);
    m_btnUnblock.setEnabled(false);
    m_list.setParent(this);
    m_list.SetDlgCtrlID(static_cast<int>(IDC_LIST));
    m_list.Setup(false);
    m_list.SetColumnWidth(0, 300);
    m_list.show();
}

void CPageBlockedUsers::SetTexts()
{
    m_btnUnblock.SetText(Tr(u"Unblock"));
    m_btnUnblock.Invalidate();
}

void CPageBlockedUsers::LayoutControls()
{
    const RECT client = GetClientRect();
    PlaceControl(m_list, IndentColumn(), 110, client.right - 60, 422);
    m_list.FitColumn();
    const RECT button = m_btnUnblock.GetRect();
    m_btnUnblock.MoveTo(client.right - 60 - RectWidth(button), 422 + 5);
    m_btnUnblock.ApplyRect();
}

void CPageBlockedUsers::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const int l = LeftColumn(), r = RightEdge();
    DrawPageText(dc, u"Blocked users", RECT{l, 66, r, 80}, true);
    DrawPageText(dc, u"You can unblock users you blocked in the past.", RECT{l, 85, r, 99}, false);
    if (m_list.GetItemCount() > 0)
        return;
    const QRect g = m_list.geometry();
    const RECT list{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    CDCEx out(dc);
    GdiTPen frame(kEmptyFrame, 1);
    out.FrameRect(frame, list);
    if (!m_EmptyIcon.IsEmpty())
        m_EmptyIcon.DrawAt(dc, list.left + (RectWidth(list) - m_EmptyIcon.GetWidth()) / 2, list.top + 60);
    GdiTFont font(u"Arial", 14, 1);
    out.DrawText(Tr(u"No blocked users were found."), font, RECT{list.left, list.top + 114, list.right, list.top + 134},
                 DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, kTitleText);
}

void CPageBlockedUsers::ShowListIfFilled()
{
    if (m_list.GetItemCount() > 0)
        m_list.show();
    else
        m_list.hide();
}

void CPageBlockedUsers::ReloadBlockedUsers()
{
    UserMap& contacts = GetUserDirectory();
    // The count is read anew at every step: the list may change while rows are added.
    for (size_t i = 0; i < contacts.GetCount(); ++i) {
        const CObjPtr<CGUIUser> contact = contacts.GetAt(i);
        if (!contact)
            continue;
        const int row = m_list.FindUser(contact.Get());
        const bool blocked = (contact->m_dwSubscription & CBlockedUsersListCtrl::kBlocked) != 0;
        if (blocked && row < 0)
            m_list.AddUser(m_list.GetItemCount(), contact.Get());
        else if (!blocked && row >= 0)
            m_list.DeleteRow(row);
    }
    ShowListIfFilled();
    m_btnUnblock.setEnabled(false);
    Invalidate();
}

void CPageBlockedUsers::OnSignedOut()
{
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        m_list.DeleteRow(row);
    m_list.hide();
    m_btnUnblock.setEnabled(false);
    Invalidate();
}

void CPageBlockedUsers::OnUnblockClicked()
{
    const CObjPtr<CGUIUsers> users = m_list.GetCheckedUsers();
    // The main window unblocks them before this returns: each row leaves with its contact's change.
    SendSettingsEvent(new CEvSU_UnblockUsers(users.Get()));
    if (m_list.GetItemCount() == 0) {
        m_list.hide();
        m_btnUnblock.setEnabled(false);
        Invalidate();
    }
}

LRESULT CPageBlockedUsers::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr || hdr->idFrom != IDC_LIST || hdr->code != CCheckedListCtrl::kCheckCountCode)
        return 0;
    const auto* count = reinterpret_cast<const CCheckedListCtrl::NMCHECKCOUNT*>(lParam);
    m_btnUnblock.setEnabled(count->count > 0);
    return 1;
}
