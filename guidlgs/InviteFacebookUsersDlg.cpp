#include "guidlgs/InviteFacebookUsersDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <QWindow>

#include <vector>

namespace {

using i18n::Tr;

constexpr COLORREF kInviteFacebookUsersBodyColour = 0xF0F0F0, kInviteFacebookUsersNameColour = 0x0B82B5, kInviteFacebookUsersLineColour = 0xCCCCCC, kInviteFacebookUsersListFrame = 0xD3C2A9;
constexpr int kInviteFacebookUsersListLeft = 12, kInviteFacebookUsersListTop = 40, kInviteFacebookUsersListWidth = 373, kInviteFacebookUsersListHeight = 228;
// "Not now" is drawn smaller when its translation is wide.
constexpr int kNotNowWideLimit = 68;

SIZE InviteFacebookUsersMeasure(const std::u16string& text, GdiTFont& font)
{
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    return size;
}

// Every contact is shown by the name it gave itself, not by what the roster calls it.
void ClearRosterNames(CGUIUsers& contacts)
{
    for (const auto& [key, user] : contacts.Entries())
        if (user)
            user->m_sRosterName.clear();
}

} // namespace

BEGIN_MESSAGE_MAP(CInviteFacebookUsersDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CInviteFacebookUsersDlg::OnCreate)
ON_COMMAND(IDC_YES, &CInviteFacebookUsersDlg::OnBtnYes)
ON_COMMAND(IDC_NOT_NOW, &CInviteFacebookUsersDlg::OnBtnNotNow)
ON_MESSAGE(WM_CHECKBOXMULTI_CLICK, &CInviteFacebookUsersDlg::OnCheckStateChanged)
END_MESSAGE_MAP()

CInviteFacebookUsersDlg::CInviteFacebookUsersDlg(CGUIUsers* contacts)
    : CVelmoBaseDlg(IDD, nullptr), m_pUsers(contacts ? contacts : new CGUIUsers), m_bList(m_pUsers->GetCount() > 1)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_defaultPicture.LoadPngResource(nullptr, kDefaultPicture);
}

CInviteFacebookUsersDlg::~CInviteFacebookUsersDlg() { AbortQuietly(m_usage); }

BOOL CInviteFacebookUsersDlg::CreateModeless() { return CVelmoBaseDlg::CreateModeless(); }

void CInviteFacebookUsersDlg::SizeWindow()
{
    const int height = m_bList ? kBodyHeightMany : kBodyHeightOne;
    resize(kBodyWidth + 2 * m_nFrameWidth, height + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
}

LRESULT CInviteFacebookUsersDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    SizeWindow();
    return 0;
}

BOOL CInviteFacebookUsersDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    ClearRosterNames(*m_pUsers);
    m_btnYes.Create(u"", kButtonStrip, this, IDC_YES, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnNotNow.Create(u"", kButtonStrip, this, IDC_NOT_NOW, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_chkDontShow.m_crBack = kInviteFacebookUsersBodyColour;
    m_chkDontShow.m_crText = 0x000000;
    m_chkDontShow.Create(u"", this, IDC_DONT_SHOW, RECT{0, 0, 1, 1}, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_list.setParent(this);
    m_list.SetDlgCtrlID(IDC_LIST);
    m_list.PreSubclassWindow();
    UpdateTexts();
    PlaceButtons();
    FillList();
    PlaceList();
    if (QWindow* handle = windowHandle())
        BringWindowToForeground(handle);
    return TRUE;
}

std::u16string CInviteFacebookUsersDlg::FirstName() const
{
    const CObjPtr<CGUIUser> first = m_pUsers->GetAt(0);
    return first ? first->GetGuiName() : std::u16string();
}

void CInviteFacebookUsersDlg::UpdateTexts()
{
    if (m_pUsers->GetCount() == 1)
        SetCaption(win::FormatW(Tr(u"Invite %s").c_str(), FirstName().c_str()));
    else
        SetCaption(Tr(u"Invite friends"));
    m_btnYes.SetText(Tr(u"Yes"));
    const std::u16string notNow = Tr(u"Not now");
    GdiTFont arial(u"Arial", 12, 0);
    m_btnNotNow.m_nFontHeight = InviteFacebookUsersMeasure(notNow, arial).cx <= kNotNowWideLimit ? 11 : 10;
    m_btnNotNow.SetText(notNow);
    m_chkDontShow.m_strLabel = Tr(u"Don't show again");
}

void CInviteFacebookUsersDlg::PlaceButtons()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left + kButtonsLeft, y = in.top() + body.top + (m_bList ? kButtonsTopMany : kButtonsTopOne);
    m_btnYes.MoveTo(x, y);
    m_btnNotNow.MoveTo(x + m_btnYes.width() + 5, y);
}

void CInviteFacebookUsersDlg::PlaceList()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    m_list.setGeometry(in.left() + body.left + kInviteFacebookUsersListLeft, in.top() + body.top + kInviteFacebookUsersListTop, kInviteFacebookUsersListWidth, kInviteFacebookUsersListHeight);
    m_chkDontShow.setGeometry(in.left() + body.left + 10, in.top() + body.bottom - 48, 400, 13);
}

void CInviteFacebookUsersDlg::FillList()
{
    if (!m_bList) {
        m_list.hide();
        return;
    }
    m_list.SetRowHeight(34);
    while (m_list.GetHeaderCtrl() && m_list.GetHeaderCtrl()->GetItemCount() > 0)
        m_list.DeleteColumn(0);
    m_list.InsertColumn(0, u"", win::ui::LVCFMT_LEFT, 40);
    m_list.InsertColumn(1, Tr(u"Contact name"), win::ui::LVCFMT_LEFT, 272);
    FillRows();
}

void CInviteFacebookUsersDlg::FillRows()
{
    m_list.setUpdatesEnabled(false);
    m_list.DeleteAllItems();
    ClearRosterNames(*m_pUsers);
    for (const auto& [key, user] : m_pUsers->Entries()) {
        if (!user)
            continue;
        m_list.AddUser(user.Get());
        m_list.SetCheckState(user->GetJid(), CHECKBOX_CHECKED);
    }
    m_list.setUpdatesEnabled(true);
    m_list.Invalidate();
}

void CInviteFacebookUsersDlg::AddUsers(CGUIUsers* contacts)
{
    if (IsDestroyed())
        return;
    if (contacts && contacts != m_pUsers.Get())
        m_pUsers = contacts;
    if (!m_bList) {
        m_bList = true;
        SizeWindow();
        UpdateTexts();
        FillList();
        m_list.show();
        PlaceButtons();
        PlaceList();
    } else {
        FillRows();
    }
    m_btnYes.setEnabled(m_list.GetCheckedCount() != 0);
    Invalidate();
}

void CInviteFacebookUsersDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top, B = body.bottom;
    auto at = [&](int left, int top, int right, int bottom) { return RECT{L + left, T + top, L + right, T + bottom}; };
    CDCEx out(dc);
    out.FillSolidRect(kInviteFacebookUsersBodyColour, body);
    out.GradientFillV(RECT{L, B - 26, body.right, B - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, B - 13, body.right, B}, 0x525252, 0x6D6D6D);
    if (!m_pUsers->GetCount())
        return;

    const UINT wrap = DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX;
    GdiTFont title(u"Tahoma", 12, 0), text(u"Tahoma", 11, 0);
    out.DrawPlainText(m_bList ? Tr(u"Invite friends to enjoy Velmo's full free version")
                              : win::FormatW(Tr(u"Invite %s to enjoy Velmo's full free version").c_str(), FirstName().c_str()),
                      title, at(12, 10, 347, 70), wrap, 0x000000);
    if (!m_bList) {
        const CObjPtr<CGUIUser> user = m_pUsers->GetAt(0);
        if (user) {
            const bool own = !user->m_Picture.IsEmpty();
            const BitmapCore& picture = own ? user->m_Picture : m_defaultPicture;
            const bool square = own && user->GetUserType() == USER_FACEBOOK;
            if (!picture.IsEmpty())
                picture.Draw(dc, L + 19, T + 72, square ? 73 : 87, 73);
        }
        const std::u16string name = FirstName();
        GdiTFont bold(u"Tahoma", 12, 1);
        out.DrawPlainText(name, bold, at(126, 77, 376, 92), DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX,
                          kInviteFacebookUsersNameColour);
        GdiTPen line(kInviteFacebookUsersLineColour, 1);
        out.DrawLine(line, POINT{L + 126, T + 95}, POINT{L + 379, T + 95});
        out.DrawPlainText(win::FormatW(Tr(u"Would you like to know when %s\nis online?\nWould you like to be able to "
                                          u"send %s\nvideo messages and more?")
                                           .c_str(),
                                       name.c_str(), name.c_str()),
                          text, at(126, 109, 376, 139), DT_LEFT | DT_NOPREFIX | DT_NOCLIP, 0x000000);
        return;
    }
    out.FrameRect(GdiTPen(kInviteFacebookUsersListFrame, 1), at(kInviteFacebookUsersListLeft - 1, kInviteFacebookUsersListTop - 1, kInviteFacebookUsersListLeft + kInviteFacebookUsersListWidth + 1, kInviteFacebookUsersListTop + kInviteFacebookUsersListHeight + 1));
    out.DrawPlainText(Tr(u"Would you like to know when they are online?\nWould you like to be able to send them video "
                         u"messages and more?"),
                      text, at(11, 290, 361, 305), DT_LEFT | DT_NOPREFIX | DT_NOCLIP, 0x000000);
}

LRESULT CInviteFacebookUsersDlg::OnCheckStateChanged(WPARAM, LPARAM sender)
{
    // The box of "Don't show again" says nothing about whom to invite.
    if (sender == reinterpret_cast<LPARAM>(static_cast<win::ui::Window*>(&m_chkDontShow)))
        return 0;
    m_btnYes.setEnabled(m_list.GetCheckedCount() != 0);
    return 0;
}

void CInviteFacebookUsersDlg::DropUnchecked()
{
    if (!m_bList)
        return;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        CGUIUser* user = m_list.GetUser(row);
        // Ticked, whether or not the pointer is over its box.
        if (user && CheckStateWithoutMark(m_list.GetCheckState(user->GetJid())) != CHECKBOX_CHECKED)
            m_pUsers->SetAt(user->GetUserName(), nullptr);
    }
}

void CInviteFacebookUsersDlg::OnBtnYes()
{
    if (m_bWaiting || !GetMainDlgHost())
        return;
    try {
        DropUnchecked();
        const auto chosen = m_pUsers->Entries();
        if (chosen.empty())
            return;
        SOAPUtils::Common4::CInput_SendFacebookInviteMail request;
        request["fbId"] = CGlobalParams::GetInstance()->GetLinkedFacebookId();
        SOAPUtils::CSoapElement& friends = request.Group("fbfriends");
        for (const auto& [key, user] : chosen) {
            if (!user)
                continue;
            std::u16string id = user->GetUserName();
            std::erase(id, u'-');
            SOAPUtils::CSoapElement& entry = friends.Add("fbfriend");
            entry["fbId"] = id;
            entry["fbname"] = user->GetGuiName();
        }
        m_usage.Init(GUID{});
        m_bWaiting = true;
        request.Send(this, SOAPUtils::COwner{m_usage});
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CInviteFacebookUsersDlg::OnBtnYes()");
        OnWebErr(nullptr);
    }
}

void CInviteFacebookUsersDlg::OnBtnNotNow()
{
    if (m_chkDontShow.IsChecked()) {
        DropUnchecked();
        MarkInvited();
    }
    Close();
}

void CInviteFacebookUsersDlg::MarkInvited()
{
    CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance();
    if (!roster)
        return;
    IMainDlgHost* host = GetMainDlgHost();
    for (const auto& [key, user] : m_pUsers->Entries()) {
        if (!user)
            continue;
        CObjPtr<CGUIUser> recorded = user;
        // A chat contact stands for its service user, whose name is the one the roster keeps.
        if (user->IsFacebookXmppUser() && host) {
            CGUIUser* raw = host->GetUserById(u"-" + user->GetUserName());
            if (raw) {
                recorded = raw;
                raw->ReleaseObj(); // the host added one for the caller; the holder keeps its own
            }
        }
        roster->DBUpdateFacebookInvited(recorded->GetUserName());
    }
}

void CInviteFacebookUsersDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bWaiting = false;
    MarkInvited();
    Close();
}

void CInviteFacebookUsersDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    // A refused invitation is not proposed again either.
    m_bWaiting = false;
    MarkInvited();
    Close();
}

void CInviteFacebookUsersDlg::Close()
{
    if (!IsDestroyed())
        SendMessage(WM_CLOSE, 0, 0);
}

void CInviteFacebookUsersDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnYes.GetStrip())
        return;
    UpdateTexts();
    m_btnYes.Invalidate();
    m_btnNotNow.Invalidate();
    m_chkDontShow.Invalidate();
    Invalidate();
}

LRESULT CInviteFacebookUsersDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        try {
            AbortQuietly(m_usage);
            if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
                host->OnModuleIsClosing(kModuleId, reinterpret_cast<LPARAM>(static_cast<Window*>(this)));
        } catch (...) {
            LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CInviteFacebookUsersDlg::OnDestroy()");
        }
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
