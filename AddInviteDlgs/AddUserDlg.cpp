#include "AddInviteDlgs/AddUserDlg.h"

#include "AddInviteDlgs/ImportUsers.h"
#include "guiutils/AddFriendEvents.h"
#include "guiutils/DCEx.h"
#include "guiutils/GuiEvents.h"
#include "model/AppHelpers.h"
#include "model/ClientMetric.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MetricEvents.h"
#include "services/SoapMethods.h"
#include "services/UsageReporting.h"

#include <QPainter>

namespace {

using i18n::Tr;

template <class T, class... Args>
void SendToAddUser(CSubject& subject, Args&&... args)
{
    CObjPtr<T> event(new T(std::forward<Args>(args)...));
    subject.Notify(event.Get());
}

// Asks the target a question and answers what its observer filled in.
template <class T>
LONG Ask(CSubject& subject)
{
    CObjPtr<T> event(new T);
    subject.Notify(event.Get());
    return event->m_Result;
}

const LogSite kUnknownLimitSite{LogTag("addf"), u"AddUserDlg", 288, LOG_INFO};
const LogSite kSentSite{LogTag("addf"), u"AddUserDlg", 388, LOG_INFO};

// The picture's style: without the 88 x 72 overlays, with bit 0x20; its presence marks go at layout.
constexpr DWORD kPictureStyleBit = 0x20;

} // namespace

BEGIN_MESSAGE_MAP(CAddUserDlg, CAddFriendsBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddUserDlg::OnCreate)
ON_COMMAND(CAddUserDlg::IDC_ADD_OK, &CAddUserDlg::OnBtnAdd)
ON_COMMAND(CAddUserDlg::IDC_ADD_CANCEL, &CAddUserDlg::OnCancelClicked)
END_MESSAGE_MAP()

CAddUserDlg::CAddUserDlg(win::ui::Window* parent, CGUIUser* contact, CSubject* target)
    : CAddFriendsBaseDlg(IDD, parent), m_pContact(contact), m_pTarget(target)
{
    m_Picture.m_dwStyle = (m_Picture.m_dwStyle & ~DWORD(PIC_STYLE_88X72)) | kPictureStyleBit;
    m_Picture.SetOwner([this](const QRect& area) {
        if (!IsDestroyed())
            update(area.translated(NonClientInsets().left(), NonClientInsets().top()));
    });
    m_picHeader.LoadPngResource(nullptr, kHeaderBand);
    m_picBottom.LoadPngResource(nullptr, kBottomBand);
}

CAddUserDlg::~CAddUserDlg()
{
    CObserver::DetachAll();
    m_usage.Abort();
    m_Picture.SetUser(nullptr);
    m_Picture.SetOwner({});
    if (m_bWaiting)
        EndWait();
    m_picHeader.Destroy();
    m_picBottom.Destroy();
}

LRESULT CAddUserDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CAddFriendsBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    m_btnOK.Create(u"*OK", kButtonStrip, this, IDC_ADD_OK, 2048, 2048, 0);
    m_btnCancel.Create(u"*Cancel", kButtonStrip, this, IDC_ADD_CANCEL, 2048, 2048, 0);
    // Smaller than the rounded base's least size, which is for windows the user sizes.
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
    return 0;
}

BOOL CAddUserDlg::OnInitDialog()
{
    CAddFriendsBaseDlg::OnInitDialog();
    InitControls();
    UpdateTexts();
    ArrangeControls();
    if (m_bStartHidden) {
        m_bStartHidden = false;
        m_bQuiet = true;
        show();
    }
    if (m_pContact && (m_pContact->m_dwSubscription & 0x3) == 0 && m_pContact->GetUserType() != USER_PHONEBOOK &&
        m_pContact->GetUserType() != USER_FACEBOOK) {
        m_pContact->Attach(this);
        SendToAddUser<CEvGEN_GetVCard>(Target(), m_pContact.Get());
    }
    return FALSE;
}

void CAddUserDlg::InitControls()
{
    CAddFriendsBaseDlg::InitControls();
    for (CBtnEx* button : {&m_btnOK, &m_btnCancel}) {
        button->SetImage(kButtonStrip, 2048, 2048, false);
        button->m_nFontStyle = 1;
        button->m_crText = 0xFFFFFF;
        button->m_crDisabledText = 0x9C9189;
        button->m_strFontFace = u"Arial";
    }
    m_btnOK.setFocus();
}

void CAddUserDlg::UpdateTexts()
{
    SetWindowText(u"Velmo");
    m_btnOK.SetText(Tr(u"OK"));
    m_btnCancel.SetText(Tr(u"Cancel"));
}

void CAddUserDlg::ArrangeControls()
{
    CAddFriendsBaseDlg::ArrangeControls();
    if (m_btnOK.IsDestroyed() || !m_btnOK.GetStrip())
        return;
    const RECT c = GetClientRect();
    m_Picture.m_dwStyle &= ~DWORD(PIC_STYLE_PRESENCE);
    m_Picture.Place(m_pContact.Get(), c.left + 19, c.top + 53);
    // The buttons sit in the window's coordinates, after the frame's insets.
    const QMargins in = NonClientInsets();
    m_btnOK.MoveTo(in.left() + c.left + 130, in.top() + c.bottom - 30);
    m_btnCancel.MoveTo(in.left() + c.left + 243, in.top() + c.bottom - 30);
}

void CAddUserDlg::OnDraw(HDC dc)
{
    CDCEx out(dc);
    const RECT c = GetClientRect();
    out.FillSolidRect(kBack, c);
    if (!m_picHeader.IsEmpty())
        out.TilePattern(m_picHeader.GetHBitmap(), RECT{c.left, c.top, c.right + 1, c.top + m_picHeader.GetHeight() + 1},
                        POINT{c.left, c.top});
    if (!m_picBottom.IsEmpty())
        out.TilePattern(m_picBottom.GetHBitmap(),
                        RECT{c.left, c.bottom - 34, c.right + 1, c.bottom - 34 + m_picBottom.GetHeight() + 1},
                        POINT{c.left, c.bottom - 34});
    if (QPainter* painter = win::gdi::PreparePainter(dc))
        m_Picture.Draw(*painter);

    GdiTFont title(u"Arial", 14, 1);
    out.DrawText(Tr(u"Add contact"), title, RECT{c.left + 8, c.top + 10, c.left + 338, c.top + 25},
                 DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, 0xFFFFFF);
    GdiTPen grey(0xECEBEA, 1), white(0xFFFFFF, 1);
    out.DrawLine(grey, POINT{c.left + 16, c.top + 92}, POINT{c.right - 16, c.top + 92});
    out.DrawLine(white, POINT{c.left + 16, c.top + 93}, POINT{c.right - 16, c.top + 93});

    const std::u16string name = m_pContact ? m_pContact->GetGuiName() : std::u16string();
    GdiTFont text(u"Arial", 12, 0);
    const std::u16string line1 = win::FormatW(Tr(u"%s will have to confirm your request.").c_str(), name.substr(0, 50).c_str());
    const SIZE s1 = out.MeasureText(line1.c_str(), static_cast<int>(line1.size()), text, c.right - c.left - 10);
    const int x1 = (c.right - s1.cx - c.left - 10) / 2;
    out.DrawPlainText(line1, text, RECT{x1, c.top + 101, x1 + s1.cx, c.top + 101 + s1.cy},
                      DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, 0x574B44);
    const std::u16string line2 = Tr(u"Click 'OK' to send your request.");
    const SIZE s2 = out.MeasureText(line2.c_str(), static_cast<int>(line2.size()), text);
    const int x2 = (c.right - s2.cx - c.left) / 2;
    const int y2 = c.top + s1.cy + 106;
    out.DrawText(line2, text, RECT{x2, y2, x2 + s2.cx, y2 + s2.cy}, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX,
                 0x574B44);
    GdiTFont bold(u"Arial", 12, 1);
    out.DrawPlainText(name, bold, RECT{c.left + 71, c.top + 60, c.left + 351, c.top + 75},
                      DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, 0x0099FF);
}

void CAddUserDlg::OnLangChanged()
{
    if (!IsDestroyed())
        Invalidate();
}

void CAddUserDlg::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvtUserChange::kType && !IsDestroyed()) {
        auto* user = dynamic_cast<CGUIUser*>(event->GetSubject());
        if (user && m_pContact && contact_text::ToLower(user->GetUserName()) == contact_text::ToLower(m_pContact->GetUserName())) {
            m_pContact = user;
            Invalidate();
        }
    }
    CObserver::OnNotify(event);
}

void CAddUserDlg::OnBtnAdd()
{
    if (!m_pContact || m_bWaiting)
        return;
    try {
        CSubject& target = Target();
        const LONG users = Ask<CEvAFU_UserCount>(target);
        const LONG maxUsers = Ask<CEvAFU_MaxAllowedRoserUsers>(target);
        if (maxUsers < users + 1) {
            WCHAR text[520] = {};
            win::SNPrintfW(text, std::size(text) - 1,
                           Tr(u"You cannot add new contacts since you will have over %ld users in your contact list "
                              u"(including 'Pending' contacts). Please remove some users before adding new ones.")
                               .c_str(),
                           maxUsers);
            CMessageBoxDlg(GetSafeHwnd(), kMsgBoxOk, Tr(u"Add contact"), text, false).DoModal();
            return;
        }
        const LONG maxUnknown = Ask<CEvAFU_MaxAllowedUnknownUsers>(target);
        LogWrite(&kUnknownLimitSite, u"CAddContactEx::OnBtnAdd() - max allowed unknown users is  : %ld", maxUnknown);
        const LONG unknown = Ask<CEvAFU_UnknownUserCount>(target);
        if (maxUnknown < unknown + 1) {
            const std::u16string text =
                win::FormatW(Tr(u"You cannot add new contacts, since you will have over %d pending users in your "
                                u"contact list. Please delete some pending users before adding new ones.")
                                 .c_str(),
                             static_cast<int>(maxUnknown));
            CMessageBoxDlg(GetSafeHwnd(), kMsgBoxOk, Tr(u"Add contact"), text, false).DoModal();
            return;
        }

        SendToAddUser<CEvGEN_SetSavedTree>(target, DWORD(0), nullptr);
        SendToAddUser<CEvGEN_UpdateStatistics>(target, DWORD(26));
        // The contact's own request waits: allow it while asking for ours.
        if (m_pContact->m_dwSubscription & 0x40)
            SendToAddUser<CEvAFU_AllowSubscribtion>(target, m_pContact.Get(), BYTE(1));
        SendToAddUser<CEvAFU_RequestSubscribtion>(target, m_pContact.Get(), std::u16string_view());

        if (!m_bQuiet) {
            auto metric = NewClientMetric<CMetricEvent_InviteSent>();
            metric->m_nInviteSource = m_nInviteSource == 0 ? kSourceSearch : m_nInviteSource;
            metric->SetInviteesCount("1");
            metric->SetIsVelmoID(true);
            AddMetric(metric.release());
        }

        SendToAddUser<CEvAFU_APIUserState>(target, m_pContact.Get());
        SendToAddUser<CEvAFU_AdviseUser>(target, m_pContact.Get());
        m_pContact->NotifyChanged(USER_CHANGE_STATUS);

        const std::u16string userName = m_pContact->GetUserName();
        ImportUsersContactList contacts;
        ImportUsersContact* entry = contacts.Append();
        entry->uid = userName;
        entry->email = IsValidEmailAddress(m_strEmail) ? m_strEmail : userName;
        entry->emaillang = m_strEmailLang;
        entry->owner_email = u"";
        entry->type = u"";
        SOAPUtils::Search::CInput_ImportUsersSendEmail request;
        FillImportUsersRequest(contacts, request);
        m_usage.Abort();
        m_usage.Init(GUID{});
        request.Send(&m_SendEmail, SOAPUtils::COwner{m_usage});
        m_bWaiting = true;
        setEnabled(false);
        setCursor(Qt::WaitCursor);
    } catch (...) {
    }
}

void CAddUserDlg::EndWait()
{
    m_bWaiting = false;
    setCursor(Qt::ArrowCursor);
}

void CAddUserDlg::CSendEmail::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_owner.EndWait();
    LogWrite(&kSentSite, u"CSearchFriendDlg::CSendEmail::OnSoapRes() - success");
    m_owner.EndDialog(IDOK);
}

void CAddUserDlg::CSendEmail::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    m_owner.EndWait();
    if (m_owner.m_bQuiet)
        m_owner.PostMessage(WM_CLOSE);
    m_owner.EndDialog(IDOK);
}
