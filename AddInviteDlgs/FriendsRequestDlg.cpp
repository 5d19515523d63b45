#include "AddInviteDlgs/FriendsRequestDlg.h"

#include "guidlgs/CurtainWMDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GuiEvents.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/Edit.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"

#include <QPointer>

namespace {

using i18n::Tr;

// Sends a new event of type T through the window's subject.
template <class T, class... Args>
void SendToFriendsRequest(CSubject& subject, Args&&... args)
{
    CObjPtr<T> event(new T(std::forward<Args>(args)...));
    subject.Notify(event.Get());
}

const LogSite kOkSite{LogTag("addf"), u"FriendsRequestDlg", 643, LOG_ERROR};

} // namespace

LRESULT CParentColouredCheckBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CTLCOLOR_REFLECT)
        if (win::ui::Window* parent = GetParentWindow())
            if (const LRESULT brush = parent->SendMessage(WM_CTLCOLOR, wParam, reinterpret_cast<LPARAM>(GetSafeHwnd())))
                return brush;
    return win::ui::CheckBox::WindowProc(message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(CFriendsRequestDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CFriendsRequestDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CFriendsRequestDlg::OnDestroy)
ON_MESSAGE(WM_CTLCOLOR, &CFriendsRequestDlg::OnCtlColor)
ON_MESSAGE(win::ui::WM_NOTIFY, &CFriendsRequestDlg::OnNotifyMsg)
ON_COMMAND(CFriendsRequestDlg::IDC_DONE, &CFriendsRequestDlg::OnBtnOK)
ON_COMMAND(CFriendsRequestDlg::IDC_NEXT, &CFriendsRequestDlg::OnBtnOK)
ON_COMMAND(CFriendsRequestDlg::IDC_ACCEPT, &CFriendsRequestDlg::OnAcceptClicked)
ON_COMMAND(CFriendsRequestDlg::IDC_IGNORE, &CFriendsRequestDlg::OnIgnoreClicked)
END_MESSAGE_MAP()

CFriendsRequestDlg::CFriendsRequestDlg()
    : CAddFriendsBaseDlg(IDD, nullptr), m_pQueue(new CGUIUsers), m_pRecipients(new CGUIUsers)
{
    m_picAccept.LoadPngResource(nullptr, 14056);
    m_picIgnore.LoadPngResource(nullptr, 14057);
    m_picPrivacy.LoadPngResource(nullptr, 17016);
    m_picDefaultContact.LoadPngResource(nullptr, 17011);
}

CFriendsRequestDlg::~CFriendsRequestDlg()
{
    CObserver::DetachAll();
    m_picAccept.Destroy();
    m_picIgnore.Destroy();
    m_picPrivacy.Destroy();
    m_picDefaultContact.Destroy();
}

void CFriendsRequestDlg::AddRequester(CGUIUser* user)
{
    if (!user)
        return;
    m_pQueue->SetAt(user->GetUserName(), CObjPtr<CGUIUser>(user));
    user->Attach(this);
}

BOOL CFriendsRequestDlg::CreateModeless()
{
    resize(kWidth, kHeight);
    return win::ui::Dialog::CreateModeless();
}

LRESULT CFriendsRequestDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    // The template's controls with its placeholder texts; UpdateTexts gives them theirs.
    m_btnDone.Create(u"*OK", CAddFriendsBaseDlg::kCloseStrip, this, IDC_DONE, 0, 0, 0);
    m_btnNext.Create(u"*OK", 14058, this, IDC_NEXT, 0, 0, 0);
    m_radioAccept.Create(u"*Accpet", 0, RECT{0, 0, 233, 19}, this, IDC_ACCEPT);
    m_radioIgnore.Create(u"*Ignore", 0, RECT{0, 0, 233, 19}, this, IDC_IGNORE);
    m_chkSendList.Create(u"*Send my contact list to", BS_AUTOCHECKBOX, RECT{0, 0, 285, 34}, this, IDC_SEND_LIST);
    m_chkAlsoBlock.Create(u"*Also block this person", BS_AUTOCHECKBOX, RECT{0, 0, 285, 34}, this, IDC_ALSO_BLOCK);
    m_linkPrivacy.Create(u"<a>*Settings</a>", u"", RECT{0, 0, 240, 17}, this, IDC_PRIVACY);
    return 0;
}

BOOL CFriendsRequestDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    return FALSE;
}

void CFriendsRequestDlg::CreateFonts()
{
    if (!m_fontRadio)
        m_fontRadio = std::make_unique<GdiTFont>(u"Arial", 17, 1);
    if (!m_fontCheck)
        m_fontCheck = std::make_unique<GdiTFont>(u"Arial", 12, 0);
}

void CFriendsRequestDlg::InitControls()
{
    CAddFriendsBaseDlg::InitControls();
    CreateFonts();
    for (win::ui::CheckBox* radio : {&m_radioAccept, &m_radioIgnore})
        radio->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontRadio->GetSafeHandle()), TRUE);
    for (win::ui::CheckBox* box : {&m_chkSendList, &m_chkAlsoBlock})
        box->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_fontCheck->GetSafeHandle()), TRUE);
    m_chkAlsoBlock.setEnabled(false);
    for (CBtnEx* button : {&m_btnDone, &m_btnNext}) {
        button->m_bUseBackColour = true;
        button->m_crBack = kBottomBand;
        button->m_crText = 0x3FAAFF;
        button->m_nFontStyle = 0;
        button->m_nFontHeight = 14;
        button->m_strFontFace = u"Arial";
    }
    m_btnDone.setFocus();
    m_radioAccept.SetCheck(BST_CHECKED);
    m_chkSendList.SetCheck(BST_CHECKED);
    m_linkPrivacy.SetLinkFont({}, 11, 1);
}

void CFriendsRequestDlg::ShowButton(CBtnEx& show, CBtnEx& hide, const char16_t* text)
{
    show.SetText(Tr(text));
    show.show();
    show.Invalidate();
    hide.hide();
}

void CFriendsRequestDlg::UpdateTexts()
{
    const size_t count = m_pQueue->GetCount();
    SetWindowText(Tr(u"FRIENDS REQUEST"));
    if (count >= 2 && count != m_nCurrent + 1)
        ShowButton(m_btnNext, m_btnDone, u"Next Request");
    else
        ShowButton(m_btnDone, m_btnNext, u"Done");
    m_radioAccept.SetWindowText(Tr(u"Accept"));
    m_radioIgnore.SetWindowText(Tr(u"Ignore"));
    m_chkAlsoBlock.SetWindowText(Tr(u"Also block this person from contacting me again."));
    if (const CObjPtr<CGUIUser> user = GetCurrentRequester()) {
        m_chkSendList.SetWindowText(win::FormatW(Tr(u"Suggest friends to %s.").c_str(), user->GetGuiName().c_str()));
        if (i18n::IsRightToLeft())
            m_chkSendList.ModifyStyleEx(0, WS_EX_RTLREADING);
        else
            m_chkSendList.ModifyStyleEx(WS_EX_RTLREADING, 0);
    }
    m_linkPrivacy.SetWindowText(Tr(u"<a>Privacy settings</a>"));
}

void CFriendsRequestDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    // Client coordinates; the children sit in the window's, after the frame's insets.
    const RECT c = GetClientRect();
    const int o = GetOffset();
    const QMargins in = NonClientInsets();
    auto place = [&](win::ui::Window& w, int x, int y, int cx, int cy) {
        if (!w.IsDestroyed())
            w.setGeometry(in.left() + x, in.top() + y, cx, cy);
    };
    place(m_radioAccept, c.left + 31, c.top + o + 139, 233, 19);
    place(m_chkSendList, c.left + 45, c.top + o + 166, 285, 34);
    place(m_radioIgnore, c.left + 31, c.top + o + 201, 233, 19);
    place(m_chkAlsoBlock, c.left + 45, c.top + o + 228, 285, 34);
    for (CBtnEx* button : {&m_btnDone, &m_btnNext})
        if (!button->IsDestroyed() && button->GetStrip()) {
            const RECT r = button->GetRect();
            button->MoveTo(in.left() + c.right - RectWidth(r) - 8, in.top() + c.bottom - RectHeight(r) - 4);
        }
    place(m_linkPrivacy, c.left + 46, c.top + o + 299, 240, 17);
}

void CFriendsRequestDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    out.FillSolidRect(kBack, c);
    int o = 14;
    if (const CObjPtr<CGUIUser> user = GetCurrentRequester()) {
        const size_t count = m_pQueue->GetCount();
        if (count >= 2) {
            const RECT band{c.left, c.top, c.right, c.top + 28};
            out.FillSolidRect(kBand, band);
            GdiTFont bold(u"Arial", 13, 1);
            const std::u16string text = win::FormatW(Tr(u"(%d of %d requests)").c_str(), static_cast<int>(m_nCurrent + 1),
                                                     static_cast<int>(count));
            out.DrawText(text, bold, band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, 0x000000);
            o = 28;
        }
        // The picture, cut to a 71 x 71 square with white frames around it.
        const int y = c.top + o + 7;
        const BitmapCore& picture = user->m_Picture.IsEmpty() ? m_picDefaultContact : user->m_Picture;
        if (!picture.IsEmpty())
            picture.Draw(dc, c.left + 3, y, 85, 71);
        out.FillSolidRect(kBack, RECT{c.left + 3, y, c.left + 10, y + 71});
        out.FillSolidRect(kBack, RECT{c.left + 81, y, c.left + 88, y + 71});
        GdiTPen white(0xFFFFFF, 1);
        out.FrameRect(white, RECT{c.left + 10, y, c.left + 81, y + 71});
        out.FrameRect(white, RECT{c.left + 9, y - 1, c.left + 82, y + 72});
        out.RoundFrame(white, RECT{c.left + 8, y - 2, c.left + 83, y + 73}, POINT{7, 7});

        GdiTFont nameFont(u"Arial", 14, 1);
        out.DrawPlainText(user->GetGuiName(), nameFont, RECT{c.left + 96, y, c.left + 326, y + 20},
                          DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, 0x000000);
        GdiTFont textFont(u"Arial", 13, 0);
        const std::u16string wants = Tr(u"wants to be your friend") + u".";
        const SIZE size = out.MeasureText(wants.c_str(), static_cast<int>(wants.size()), textFont);
        out.DrawText(wants, textFont, RECT{c.left + 96, y + 20, c.left + 96 + size.cx, y + 20 + size.cy},
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX, 0x494949);
    }
    GdiTPen grey(0xF1F1F1, 1), white(0xFFFFFF, 1);
    for (const auto& [pen, y] : {std::pair<HPEN, int>{grey, c.top + o + 107}, {white, c.top + o + 108},
                                 {grey, c.top + o + 288}, {white, c.top + o + 289}})
        out.DrawLine(pen, POINT{c.left, y}, POINT{c.right, y});
    m_picAccept.DrawAt(dc, c.left + 12, c.top + o + 133);
    m_picIgnore.DrawAt(dc, c.left + 13, c.top + o + 203);
    m_picPrivacy.DrawAt(dc, c.left + 12, c.top + o + 292);
    out.FillSolidRect(kBottomBand, RECT{c.left, c.bottom - 42, c.right, c.bottom});
}

LRESULT CFriendsRequestDlg::OnCtlColor(WPARAM dc, LPARAM control)
{
    const HWND from = reinterpret_cast<HWND>(control);
    for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_linkPrivacy, &m_radioAccept, &m_radioIgnore,
                                                                        &m_chkSendList, &m_chkAlsoBlock})
        if (from && w->GetSafeHwnd() == from) {
            SetBkMode(reinterpret_cast<HDC>(dc), TRANSPARENT);
            return reinterpret_cast<LRESULT>(static_cast<HBRUSH>(m_brBack));
        }
    return 0;
}

void CFriendsRequestDlg::OnAcceptClicked() { OnRadioChanged(true); }
void CFriendsRequestDlg::OnIgnoreClicked() { OnRadioChanged(false); }

void CFriendsRequestDlg::OnRadioChanged(bool accept)
{
    m_radioAccept.SetCheck(accept ? BST_CHECKED : BST_UNCHECKED);
    m_radioIgnore.SetCheck(accept ? BST_UNCHECKED : BST_CHECKED);
    m_chkSendList.setEnabled(m_radioAccept.GetCheck() == BST_CHECKED);
    m_chkAlsoBlock.setEnabled(m_radioIgnore.GetCheck() == BST_CHECKED);
}

CObjPtr<CGUIUser> CFriendsRequestDlg::GetCurrentRequester() const { return m_pQueue->GetAt(m_nCurrent); }

bool CFriendsRequestDlg::IsPending(const std::u16string& userName) const
{
    return static_cast<bool>(m_pQueue->Lookup(userName));
}

void CFriendsRequestDlg::AddRequest(CGUIUser* user, bool refreshButtons)
{
    if (!user)
        return;
    const std::u16string name = user->GetUserName();
    if (!IsPending(name)) {
        m_pQueue->SetAt(name, CObjPtr<CGUIUser>(user));
        user->Attach(this);
    }
    const size_t count = m_pQueue->GetCount();
    if (count >= 2) {
        if (count == m_nCurrent + 1 && refreshButtons)
            ShowButton(m_btnDone, m_btnNext, u"Done");
        else
            ShowButton(m_btnNext, m_btnDone, u"Next Request");
    }
    if (const CObjPtr<CGUIUser> current = GetCurrentRequester(); current && current->GetUserName() == name)
        UpdateTexts();
    ArrangeControls();
    Invalidate();
}

void CFriendsRequestDlg::OnBtnOK()
{
    try {
        const CObjPtr<CGUIUser> user = GetCurrentRequester();
        if (!user) {
            PostMessage(WM_CLOSE);
            return;
        }
        // Answered elsewhere meanwhile: nothing more to tell the main window.
        if (user->IsContact()) {
            ShowNextRequest();
            return;
        }
        const bool accepted = m_radioAccept.GetCheck() == BST_CHECKED;
        SendToFriendsRequest<CEvGEN_UpdateStatistics>(*this, kStatAnswered);
        if (accepted) {
            QPointer<CFriendsRequestDlg> alive(this);
            CCurtainWMDlg curtain(this, GetWindowRect(),
                                  win::FormatW(Tr(u"You and %s are now friends").c_str(), user->GetDisplayName().c_str()),
                                  Tr(u"CONGRATS!"));
            curtain.DoModal();
            // The curtain's loop may have run the window's end.
            if (!alive || IsDestroyed())
                return;
        } else {
            SendToFriendsRequest<CEvGEN_UpdateStatistics>(*this, kStatIgnored);
        }
        SendToFriendsRequest<CEvAFU_AllowSubscribtion>(*this, user.Get(), static_cast<BYTE>(accepted));
        if (accepted) {
            SendToFriendsRequest<CEvGEN_UpdateStatistics>(*this, kStatAccepted);
            SendToFriendsRequest<CEvAFU_RequestSubscribtion>(*this, user.Get(), std::u16string_view());
            SendToFriendsRequest<CEvAFU_APIUserState>(*this, user.Get());
            if (m_chkSendList.GetCheck() == BST_CHECKED)
                m_pRecipients->SetAt(user->GetUserName(), user);
        } else if (m_radioIgnore.GetCheck() == BST_CHECKED && m_chkAlsoBlock.GetCheck() == BST_CHECKED) {
            SendToFriendsRequest<CEvAFU_BlockUser>(*this, user.Get(), 1u);
        }
        ShowNextRequest();
    } catch (...) {
        LogWrite(&kOkSite, u"CFriendsRequestDlg::OnBtnOK()");
    }
}

void CFriendsRequestDlg::ShowNextRequest()
{
    ++m_nCurrent;
    if (m_nCurrent >= m_pQueue->GetCount()) {
        SendContactListToRecipients();
        PostMessage(WM_CLOSE);
        return;
    }
    AddRequest(m_pQueue->GetAt(m_nCurrent).Get(), true);
}

void CFriendsRequestDlg::SendContactListToRecipients()
{
    try {
        if (m_pRecipients->GetCount() == 0)
            return;
        // The list stays the window's; the main window's handler takes what it keeps.
        SendToFriendsRequest<CEvGEN_PostMessage>(*this, WM_SEND_CONTACT_LIST_AFTER_ADD_USER, WPARAM(0),
                                 reinterpret_cast<LPARAM>(m_pRecipients.Get()));
        m_bRecipientsSent = true;
    } catch (...) {
    }
}

void CFriendsRequestDlg::RemoveRequest(CGUIUser* user)
{
    if (!user || !IsPending(user->GetUserName()))
        return;
    const auto entries = m_pQueue->Entries();
    for (size_t i = m_nCurrent; i < entries.size(); ++i) {
        if (entries[i].second.Get() != user)
            continue;
        m_pQueue->SetAt(entries[i].first, CObjPtr<CGUIUser>());
        if (m_pQueue->GetCount() == 0) {
            PostMessage(WM_CLOSE);
        } else if (i == m_nCurrent) {
            // The request on screen went: show the one that took its place, so that the next OK
            // answers the requester the user sees.
            if (const CObjPtr<CGUIUser> next = m_pQueue->GetAt(m_nCurrent))
                AddRequest(next.Get(), true);
            else
                PostMessage(WM_CLOSE);
        }
        break;
    }
}

void CFriendsRequestDlg::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvtUserChange::kType && !IsDestroyed()) {
        auto* user = dynamic_cast<CGUIUser*>(event->GetSubject());
        const CObjPtr<CGUIUser> current = GetCurrentRequester();
        if (user && current && contact_text::ToLower(user->GetUserName()) == contact_text::ToLower(current->GetUserName())) {
            if (static_cast<CEvtUserChange*>(event)->GetKinds() & USER_CHANGE_NAME)
                m_chkSendList.SetWindowText(
                    win::FormatW(Tr(u"Send my contact list to %s.").c_str(), current->GetGuiName().c_str()));
            Invalidate();
        }
    }
    CObserver::OnNotify(event);
}

LRESULT CFriendsRequestDlg::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const win::ui::NMHDR*>(lParam);
    if (hdr && hdr->idFrom == IDC_PRIVACY && hdr->code == NM_CLICK) {
        try {
            SendToFriendsRequest<CEvGEN_ShowModule>(*this, 7, nullptr, std::u16string_view(), nullptr, DWORD(5), std::u16string_view(),
                                    DWORD(0));
        } catch (...) {
        }
    }
    return 0;
}

void CFriendsRequestDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    UpdateTexts();
    Invalidate();
}

void CFriendsRequestDlg::OnCancel() { OnCloseButton(); }

void CFriendsRequestDlg::OnCloseButton()
{
    if (IsDestroyed())
        return;
    if (!m_bRecipientsSent)
        SendContactListToRecipients();
    win::ui::Dialog::OnCancel();
    DestroyWindow();
}

LRESULT CFriendsRequestDlg::OnDestroy(WPARAM, LPARAM)
{
    try {
        for (const auto& [name, user] : m_pQueue->Entries())
            user->Detach(this);
        SendToFriendsRequest<CEvGEN_ModuleIsClosing>(*this, kModule, static_cast<void*>(this));
    } catch (...) {
    }
    return 0;
}

void CFriendsRequestDlg::PostNcDestroy() { deleteLater(); }
