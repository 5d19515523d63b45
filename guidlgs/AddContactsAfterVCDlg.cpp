#include "guidlgs/AddContactsAfterVCDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MarkupText.h"
#include "guiutils/SkinPictures.h"
#include "model/ClientMetric.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "services/AppShell.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/UsageReporting.h"

#include <QWindow>

#include <iterator>

namespace {

using i18n::Tr;

constexpr COLORREF kAddContactsAfterVCBodyColour = RGB(240, 240, 240), kAddContactsAfterVCNameColour = RGB(181, 130, 11), kAddContactsAfterVCLineColour = RGB(204, 204, 204),
                   kAddContactsAfterVCListFrame = RGB(169, 194, 211);
constexpr UINT kAddContactsAfterVCTextFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP;
constexpr int kAddContactsAfterVCListLeft = 12, kAddContactsAfterVCListTop = 67, kAddContactsAfterVCListWidth = 373, kAddContactsAfterVCListHeight = 228;

const LogSite kUnknownLimitSite{LogTag("gdgs"), u"AddContactsAfterVCDlg", 0, LOG_INFO};

// The box of a refused addition, its message formatted with the limit.
void ShowLimitBox(HWND parent, const std::u16string& format, long limit)
{
    WCHAR text[520] = {};
    win::SNPrintfW(text, std::size(text) - 1, format.c_str(), limit);
    CMessageBoxDlg(parent, kMsgBoxOk, Tr(u"Add contact"), text, false).DoModal();
}

} // namespace

BEGIN_MESSAGE_MAP(CAddContactsAfterVCDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddContactsAfterVCDlg::OnCreate)
ON_COMMAND(IDC_ADD, &CAddContactsAfterVCDlg::OnBtnAdd)
ON_COMMAND(IDC_CANCEL_ADD, &CAddContactsAfterVCDlg::OnBtnCancel)
ON_MESSAGE(WM_CHECKBOXMULTI_CLICK, &CAddContactsAfterVCDlg::OnCheckChanged)
END_MESSAGE_MAP()

CAddContactsAfterVCDlg::CAddContactsAfterVCDlg(CGUIUsers* participants, int afterChat)
    : CVelmoBaseDlg(IDD, nullptr),
      m_pParticipants(participants ? participants : new CGUIUsers),
      m_bAfterChat(afterChat != 0),
      m_bSeveral(participants && participants->GetCount() > 1)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_Picture.m_dwStyle |= 0x20;
    m_Picture.SetOwner([this](const QRect& area) {
        if (!IsDestroyed())
            update(area.translated(NonClientInsets().left(), NonClientInsets().top()));
    });
    m_header.LoadPngResource(nullptr, kHeaderImage);
}

CAddContactsAfterVCDlg::~CAddContactsAfterVCDlg()
{
    m_Picture.SetUser(nullptr);
    m_Picture.SetOwner({});
}

BOOL CAddContactsAfterVCDlg::CreateModeless() { return CVelmoBaseDlg::CreateModeless(); }

LRESULT CAddContactsAfterVCDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    const int height = m_bSeveral ? kBodyHeightMany : kBodyHeightOne;
    resize(kBodyWidth + 2 * m_nFrameWidth, height + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CAddContactsAfterVCDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    // The names are the participants' own display names, not what the roster may call them.
    for (const auto& [key, user] : m_pParticipants->Entries())
        if (user)
            user->m_sRosterName.clear();
    RECT body;
    GetBodyRect(&body);
    m_Picture.m_dwStyle &= ~DWORD(PIC_STYLE_PRESENCE);
    m_Picture.Place(m_pParticipants->GetAt(0).Get(), body.left + 19, body.top + 72);

    m_btnAdd.Create(u"", kButtonStrip, this, IDC_ADD, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CANCEL_ADD, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_list.setParent(this);
    m_list.SetDlgCtrlID(IDC_LIST);
    m_list.PreSubclassWindow();
    SetTexts();
    LayoutButtons();
    FillList();
    const QMargins in = NonClientInsets();
    m_list.setGeometry(in.left() + body.left + kAddContactsAfterVCListLeft, in.top() + body.top + kAddContactsAfterVCListTop, kAddContactsAfterVCListWidth, kAddContactsAfterVCListHeight);
    if (QWindow* handle = windowHandle())
        BringWindowToForeground(handle);
    return TRUE;
}

std::u16string CAddContactsAfterVCDlg::FirstName() const
{
    const CObjPtr<CGUIUser> first = m_pParticipants->GetAt(0);
    return first ? first->GetGuiName() : std::u16string();
}

std::u16string CAddContactsAfterVCDlg::Headline() const
{
    return m_bSeveral ? Tr(u"The following persons are not in your contact list.")
                      : win::FormatW(Tr(u"<B>%s</B> is not in your contact list.").c_str(),
                                     MarkupText::Literal(FirstName()).c_str());
}

void CAddContactsAfterVCDlg::SetTexts()
{
    if (m_bSeveral)
        SetCaption(Tr(u"Add friends to your contact list"));
    else
        SetCaption(win::FormatW(Tr(u"Add %s to your contact list").c_str(), FirstName().c_str()));
    m_btnAdd.SetText(Tr(u"Add"));
    m_btnCancel.SetText(Tr(u"Cancel"));
}

void CAddContactsAfterVCDlg::LayoutButtons()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = in.left() + body.left + 223, y = in.top() + body.top + (m_bSeveral ? 363 : 202);
    m_btnAdd.MoveTo(x, y);
    m_btnCancel.MoveTo(x + m_btnAdd.width() + 5, y);
}

void CAddContactsAfterVCDlg::FillList()
{
    if (!m_bSeveral) {
        m_list.hide();
        return;
    }
    m_list.SetRowHeight(34);
    while (m_list.GetHeaderCtrl() && m_list.GetHeaderCtrl()->GetItemCount() > 0)
        m_list.DeleteColumn(0);
    m_list.InsertColumn(0, u"", win::ui::LVCFMT_LEFT, 40);
    m_list.InsertColumn(1, Tr(u"Contact name"), win::ui::LVCFMT_LEFT, 272);
    m_list.setUpdatesEnabled(false);
    m_list.DeleteAllItems();
    for (const auto& [key, user] : m_pParticipants->Entries()) {
        if (!user)
            continue;
        m_list.AddUser(user.Get());
        m_list.SetCheckState(user->GetJid(), CHECKBOX_CHECKED);
    }
    m_list.setUpdatesEnabled(true);
    m_list.Invalidate();
}

void CAddContactsAfterVCDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top, W = body.right - body.left, H = body.bottom - body.top;
    CDCEx out(dc);
    out.FillSolidRect(kAddContactsAfterVCBodyColour, body);
    if (!m_header.IsEmpty())
        m_header.Draw(dc, L + 1, T + 1, 395, 56);
    out.GradientFillV(RECT{L, T + H - 26, L + W, T + H - 13}, RGB(212, 212, 212), RGB(110, 110, 110));
    out.GradientFillV(RECT{L, T + H - 13, L + W, T + H}, RGB(82, 82, 82), RGB(109, 109, 109));
    if (!m_pParticipants->GetCount())
        return;

    MarkupText headline;
    headline.SetTextColor(0x000000);
    headline.Parse(Headline());
    headline.Draw(dc, RECT{L + 50, T + 22, L + 385, T + 37}, kAddContactsAfterVCTextFormat);

    GdiTFont text(u"Tahoma", 11, 0);
    if (!m_bSeveral) {
        if (QPainter* painter = win::gdi::PreparePainter(dc))
            m_Picture.Draw(*painter);
        const std::u16string name = FirstName();
        GdiTFont bold(u"Tahoma", 12, 1);
        out.DrawPlainText(name, bold, RECT{L + 126, T + 77, L + 426, T + 92}, kAddContactsAfterVCTextFormat, kAddContactsAfterVCNameColour);
        GdiTPen line(kAddContactsAfterVCLineColour, 1);
        out.DrawLine(line, POINT{L + 126, T + 95}, POINT{L + 379, T + 95});
        out.DrawPlainText(win::FormatW(Tr(u"Would you like to add %s\nto your contact list?").c_str(), name.c_str()), text,
                          RECT{L + 126, T + 109, L + 426, T + 139}, DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP,
                          0x000000);
        return;
    }
    out.FrameRect(GdiTPen(kAddContactsAfterVCListFrame, 1), RECT{L + 11, T + 66, L + 385, T + 295});
    out.DrawPlainText(Tr(u"Would you like to add them to contact list?"), text, RECT{L + 11, T + 317, L + 311, T + 332},
                      kAddContactsAfterVCTextFormat, 0x000000);
}

LRESULT CAddContactsAfterVCDlg::OnCheckChanged(WPARAM, LPARAM)
{
    m_btnAdd.setEnabled(m_list.GetCheckedCount() != 0);
    return 0;
}

void CAddContactsAfterVCDlg::OnBtnAdd()
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host) {
            Close();
            return;
        }
        if (m_bSeveral) {
            for (int row = 0; row < m_list.GetItemCount(); ++row) {
                CGUIUser* user = m_list.GetUser(row);
                // Ticked, whether or not the pointer is over its box.
                if (user && CheckStateWithoutMark(m_list.GetCheckState(user->GetJid())) != CHECKBOX_CHECKED)
                    m_pParticipants->SetAt(user->GetUserName(), nullptr);
            }
        }
        const auto chosen = m_pParticipants->Entries();
        const long n = static_cast<long>(chosen.size());
        const long maxUsers = host->GetRosterMaxAllowed();
        if (maxUsers < n + host->GetUsersCount()) {
            ShowLimitBox(GetSafeHwnd(),
                         Tr(u"You cannot add new contacts since you will have over %ld users in your contact list "
                            u"(including 'Pending' contacts). Please remove some users before adding new ones."),
                         maxUsers);
            return;
        }
        const long maxUnknown = host->GetUnknownMaxAllowed();
        LogWrite(&kUnknownLimitSite, u"CAddContactEx::OnBtnAdd() - max allowed unknown users is  : %ld", maxUnknown);
        if (maxUnknown < n + host->GetUnknownUsersCount()) {
            ShowLimitBox(GetSafeHwnd(),
                         Tr(u"You cannot add new contacts, since you will have over %d 'Pending' contacts in your "
                            u"contact list. Please delete some pending contacts before adding new ones."),
                         maxUnknown);
            return;
        }
        PostStatistic(m_bAfterChat ? kStatisticAddedAfterChat : kStatisticAddedAfterCall, static_cast<DWORD>(n));
        host->SetLastUsedTree(nullptr, nullptr);
        for (const auto& [key, user] : chosen) {
            if (!user)
                continue;
            PostStatistic(kStatisticContactAdded, 0);
            if (IJabberCtx* jabber = host->MainJabberCtx())
                jabber->RequestSubscribtion(user.Get(), std::u16string(), true);
            host->NotifyUserState(user.Get(), 0, 5);
            if (CObserver* observer = host->MainWindowObserver())
                user->Attach(observer);
            user->NotifyChanged(USER_CHANGE_STATUS);
        }
        auto metric = NewClientMetric<CMetricEvent_InviteSent>();
        metric->m_nInviteSource = m_bAfterChat ? kSourceAfterChat : kSourceAfterVideo;
        metric->SetInviteesCount(win::FormatA("%d", static_cast<int>(n)));
        metric->SetIsVelmoID(true);
        AddMetric(metric.release());
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CAddContactsAfterVCDlg::OnBtnAdd");
    }
    Close();
}

void CAddContactsAfterVCDlg::RemoveUser(const std::u16string& userName)
{
    if (IsDestroyed() || !m_pParticipants->Lookup(userName))
        return;
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        if (CGUIUser* user = m_list.GetUser(row); user && user->GetUserName() == userName)
            m_list.DeleteItem(row);
    m_pParticipants->SetAt(userName, nullptr);
    if (!m_pParticipants->GetCount())
        PostMessage(WM_CLOSE, 0, 0);
    else
        Invalidate();
}

void CAddContactsAfterVCDlg::OnBtnCancel() { Close(); }

void CAddContactsAfterVCDlg::Close()
{
    if (!IsDestroyed())
        SendMessage(WM_CLOSE, 0, 0);
}

void CAddContactsAfterVCDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnAdd.GetStrip())
        return;
    SetTexts();
    m_btnAdd.Invalidate();
    m_btnCancel.Invalidate();
    Invalidate();
}

LRESULT CAddContactsAfterVCDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        try {
            if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
                host->OnModuleIsClosing(kModuleId, reinterpret_cast<LPARAM>(static_cast<Window*>(this)));
        } catch (...) {
            LogWrite(LOG_SITE("gdgs", LOG_ERROR), u"CAddContactsAfterVCDlg::OnDestroy()");
        }
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
