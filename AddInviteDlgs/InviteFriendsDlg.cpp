#include "AddInviteDlgs/InviteFriendsDlg.h"

#include "AddInviteDlgs/AddMessageBoxDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/AppHelpers.h"
#include "model/ClientMetric.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Edit.h"
#include "platform/win/Rect.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/RegExpW.h"
#include "services/AppShell.h"
#include "services/MainDlg.h"
#include "services/MetricEvents.h"
#include "services/SoapMethods.h"
#include "services/UsageReporting.h"

#include <algorithm>

namespace {

const LogSite* InviteFriendsSite() { return LOG_SITE_NAMED("addf", u"InviteFriendsDlg", LOG_INFO); }

using i18n::Tr;

constexpr char16_t kSeparators[] = u", ;";
constexpr char16_t kAddressPattern[] = u"^[a-zA-Z0-9_-]+([-+.][a-zA-Z0-9_-]+)*@[a-zA-Z0-9_]+([-.][a-zA-Z0-9_]+)*\\."
                                       u"[a-zA-Z0-9_]+([-.][a-zA-Z0-9_]+)*$";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

std::u16string Trimmed(const std::u16string& s)
{
    size_t from = 0, to = s.size();
    while (from < to && IsBlank(s[from]))
        ++from;
    while (to > from && IsBlank(s[to - 1]))
        --to;
    return s.substr(from, to - from);
}

} // namespace

std::vector<std::u16string> SplitInviteAddresses(const std::u16string& field)
{
    std::vector<std::u16string> out;
    size_t start = 0;
    while (true) {
        const size_t cut = field.find_first_of(kSeparators, start);
        out.push_back(Trimmed(field.substr(start, cut == std::u16string::npos ? std::u16string::npos : cut - start)));
        if (cut == std::u16string::npos)
            break;
        start = field.find_first_not_of(kSeparators, cut);
        if (start == std::u16string::npos) {
            out.emplace_back(); // a cut at the end
            break;
        }
    }
    return out;
}

std::vector<std::u16string> DistinctInviteAddresses(const std::vector<std::u16string>& addresses)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (std::find(addresses.begin() + static_cast<ptrdiff_t>(i) + 1, addresses.end(), addresses[i]) == addresses.end())
            out.push_back(addresses[i]);
    return out;
}

bool IsValidInviteAddress(const std::u16string& address)
{
    CRegExpW re;
    if (!re.Compile(kAddressPattern))
        return false;
    return re.Find(address.c_str()) == 0 && re.GetMatchLength() == static_cast<int>(address.size());
}

BEGIN_MESSAGE_MAP(CInviteFriendsDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CInviteFriendsDlg::OnCreate)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_COMMAND(CInviteFriendsDlg::IDC_INVITE_SEND, &CInviteFriendsDlg::OnBtnSend)
ON_COMMAND(CInviteFriendsDlg::IDC_INVITE_DONE, &CInviteFriendsDlg::OnBtnDone)
END_MESSAGE_MAP()

CInviteFriendsDlg::CInviteFriendsDlg(win::ui::Window* parent) : win::ui::Dialog(parent)
{
    // A page of the hub's body, not a window of its own.
    setWindowFlags(Qt::Widget);
    ModifyStyle(0, WS_CHILD);
    m_picTitle.LoadPngResource(nullptr, kTitleIcon);
    m_picFrameTop.LoadPngResource(nullptr, kFrameTop);
    m_picFrameMiddle.LoadPngResource(nullptr, kFrameMiddle);
    m_picFrameBottom.LoadPngResource(nullptr, kFrameBottom);
    m_nState = STATE_INPUT;
}

CInviteFriendsDlg::~CInviteFriendsDlg()
{
    // A late answer finds no page.
    m_SendInviteUsage.Abort();
    m_Spinner.m_bRunning = false;
    m_Spinner.DestroyWindow();
    m_cmbLanguage.DestroyWindow();
    m_btnDone.DestroyWindow();
    m_btnSend.DestroyWindow();
    m_editText.DestroyWindow();
    m_editAddresses.DestroyWindow();
    for (BitmapCore* b : {&m_picTitle, &m_picFrameTop, &m_picFrameMiddle, &m_picFrameBottom})
        b->Destroy();
}

LRESULT CInviteFriendsDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    m_editAddresses.m_nTextLimit = kTextLimit;
    m_editAddresses.m_bSystemFrame = true; // the template's bordered edit
    m_editAddresses.CreateSubclassed(WS_TABSTOP | ES_AUTOHSCROLL,
                                     RECT{kEditLeft, kAddressTop, kEditLeft + kEditWidth, kAddressTop + kAddressHeight},
                                     this, IDC_INVITE_ADDRESSES);
    m_editText.m_nTextLimit = kTextLimit;
    m_editText.m_bSystemFrame = true;
    m_editText.CreateSubclassed(WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN,
                                RECT{kEditLeft, kTextTop, kEditLeft + kEditWidth, kTextTop + kTextHeight}, this,
                                IDC_INVITE_TEXT);
    m_btnSend.Create(u"", kButtonStrip, this, IDC_INVITE_SEND, 0, 0, WS_CHILD | WS_VISIBLE);
    m_btnDone.Create(u"", kButtonStrip, this, IDC_INVITE_DONE, 0, 0, WS_CHILD | WS_VISIBLE);
    m_cmbLanguage.Create(0, RECT{0, 0, 120, 200}, this, IDC_INVITE_LANGUAGE);
    return 0;
}

BOOL CInviteFriendsDlg::OnInitDialog()
{
    win::ui::Dialog::OnInitDialog();
    SetupControls();
    FillLanguages();
    m_Spinner.m_nResId = kSpinnerGif;
    m_Spinner.m_crBack = kBack;
    m_Spinner.m_nFrameDelay = 200;
    m_Spinner.m_bRunning = false;
    m_Spinner.Create(u"", RECT{60, 360, 89, 389}, this, IDC_INVITE_SPINNER);
    m_Spinner.hide();
    Layout();
    Fill();
    ShowState(STATE_INPUT);
    return TRUE;
}

void CInviteFriendsDlg::SetupControls()
{
    for (CBtnEx* b : {&m_btnSend, &m_btnDone}) {
        b->m_bUseBackColour = true;
        b->m_crBack = kBack;
        b->m_crText = 0xFFFFFF;
        b->m_nFontHeight = 15;
    }
    m_btnSend.SetText(Tr(u"Send"));
    m_btnDone.SetText(Tr(u"Done"));
    m_btnDone.hide();
    for (CEditMsg* e : {&m_editAddresses, &m_editText}) {
        e->m_crText = e->m_crDisabledText = kEditText;
        e->m_crBack = e->m_crDisabledBack = kBand;
        e->RecreateBrushes();
        e->SetFontFace(u"Arial");
        e->SetLimitText(kTextLimit);
    }
    m_editAddresses.SetFontHeight(-15);
    m_editText.SetFontHeight(-12);
    m_editAddresses.m_crCueText = kEditText;
    m_editAddresses.m_strCueFontFace = u"Arial";
    m_editAddresses.m_nCueFontHeight = 15;
    m_editAddresses.SetCueText(Tr(u"Email address"));
    m_editText.SetCueText(u"");
    m_cmbLanguage.SetImages(kLanguageBox, kLanguageArrow, 0, 0);
    m_cmbLanguage.m_BoxFont = {u"Arial", 12, 0};
    m_cmbLanguage.m_ListFont = {u"Arial", 12, 0};
    m_cmbLanguage.SetItemHeight(22);
}

void CInviteFriendsDlg::FillLanguages()
{
    const std::vector<std::u16string>& table = GetUiLanguageTable();
    const std::u16string current = i18n::Locale::Get().GetLanguage();
    m_cmbLanguage.ResetContent();
    for (size_t i = 0; i + 1 < table.size(); i += 2) {
        const int item = m_cmbLanguage.AddString(table[i].empty() ? std::u16string() : Tr(table[i].c_str()));
        m_cmbLanguage.SetItemData(item, static_cast<LPARAM>(i + 1));
        if (table[i + 1] == current)
            m_cmbLanguage.SetCurSel(item);
    }
}

std::u16string CInviteFriendsDlg::GetSelectedLanguage() const
{
    const int item = m_cmbLanguage.GetCurSel();
    if (item < 0)
        return {};
    const LPARAM index = m_cmbLanguage.GetItemData(item);
    const std::vector<std::u16string>& table = GetUiLanguageTable();
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : std::u16string();
}

void CInviteFriendsDlg::Layout()
{
    const RECT c = GetClientRect();
    if (!m_editAddresses.IsDestroyed())
        m_editAddresses.setGeometry(kEditLeft, kAddressTop, kEditWidth, kAddressHeight);
    if (!m_editText.IsDestroyed())
        m_editText.setGeometry(kEditLeft, kTextTop, kEditWidth, kTextHeight);
    if (!m_cmbLanguage.IsDestroyed())
        // The box alone: the list opens as a pop-up of its own.
        m_cmbLanguage.setGeometry(kEditLeft + kEditWidth - 84, kTextTop - 40, 120, kAddressHeight);
    if (m_btnSend.GetStrip())
        m_btnSend.MoveTo(c.right - 102, 366);
    if (m_btnDone.GetStrip())
        m_btnDone.MoveTo((RectWidth(c) - m_btnDone.width()) / 2, 300);
    if (m_Spinner.parentWidget() == this)
        m_Spinner.setGeometry(60, 360, 29, 29);
}

void CInviteFriendsDlg::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    Layout();
}

void CInviteFriendsDlg::Fill()
{
    m_editAddresses.SetWindowText(u"");
    std::u16string text = CGlobalParams::GetInstance()->GetInviteText(InviteMessageTable::kMail) + u"\r\n";
    if (IMainDlgHost* host = GetMainDlgHost())
        text += host->CallMeLink();
    m_editText.SetWindowText(text);
}

void CInviteFriendsDlg::Reset()
{
    Fill();
    m_btnSend.setFocus();
    ShowState(STATE_INPUT);
}

void CInviteFriendsDlg::ShowState(DWORD state)
{
    m_nState = state;
    const bool input = state == STATE_INPUT;
    m_cmbLanguage.setVisible(input);
    m_btnSend.setVisible(input);
    m_btnDone.setVisible(state == STATE_SENT);
    m_editAddresses.setVisible(state != STATE_SENT);
    m_editText.setVisible(state != STATE_SENT);
    m_Spinner.setVisible(state == STATE_SENDING);
    m_Spinner.m_nFrameDelay = 200;
    m_Spinner.m_bRunning = state == STATE_SENDING;
    m_Spinner.Play();
    Invalidate();
}

void CInviteFriendsDlg::ShowBox(const std::u16string& message) { CAddMessageBoxDlg(this, message, u"", 1).DoModal(); }

void CInviteFriendsDlg::OnBtnSend()
{
    if (m_nState != STATE_INPUT)
        return;
    const std::vector<std::u16string> tokens = SplitInviteAddresses(m_editAddresses.GetWindowText());
    bool invalid = false;
    size_t examined = 0;
    for (const std::u16string& token : tokens) {
        if (token.empty()) {
            ShowBox(Tr(u"The email address is empty."));
            return;
        }
        ++examined;
        if (!IsValidInviteAddress(token))
            invalid = true;
    }
    if (invalid) {
        ShowBox(examined == 1 ? Tr(u"The email address is not valid.") : Tr(u"Some of the email addresses are not valid."));
        return;
    }
    std::u16string text = m_editText.GetWindowText();
    if (IMainDlgHost* host = GetMainDlgHost())
        win::ReplaceAll(text, host->CallMeLink(), u" ");
    const std::vector<std::u16string> addresses = DistinctInviteAddresses(tokens);
    try {
        SOAPUtils::Common::CInput_Invitations request;
        SOAPUtils::CSoapElement& invite = request.Group("invite");
        const CObjPtr<CGUIUser> me = GetSignedInUser();
        invite["dn"] = me ? me->GetDisplayName() : std::u16string();
        invite["txt"] = text;
        invite["lang"] = GetSelectedLanguage();
        for (const std::u16string& address : addresses)
            invite.Add("mail")["add"] = address;

        const std::string count = std::to_string(addresses.size());
        auto metric = NewClientMetric<CMetricEvent_InviteSent>();
        metric->m_nInviteSource = kInviteFromEmail;
        metric->SetInviteesCount(count);
        metric->SetIsVelmoID(false);
        AddMetric(metric.release());
        PostStatistic(kStatInvite, static_cast<DWORD>(addresses.size()));

        LogWrite(InviteFriendsSite(), u"CInviteFriendsDlg::OnBtnSend m_SendInvite");
        m_SendInviteUsage.Init(GUID{});
        request.Send(&m_SendInvite, SOAPUtils::COwner{m_SendInviteUsage});
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("addf", u"InviteFriendsDlg", LOG_ERROR), u"CInviteFriendsDlg::OnBtnSend");
        m_SendInviteUsage.Abort();
        ShowState(STATE_SENT);
        return;
    }
    ShowState(STATE_SENDING);
}

void CInviteFriendsDlg::CSendInvite::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    LogWrite(InviteFriendsSite(), u"CInviteFriendsDlg::CSendInvite::OnWebErr");
    m_owner.ShowState(STATE_SENT);
}

void CInviteFriendsDlg::CSendInvite::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    LogWrite(InviteFriendsSite(), u"CInviteFriendsDlg::CSendInvite::OnSoapRes");
    m_owner.ShowState(STATE_SENT);
}

void CInviteFriendsDlg::DrawFrame(HDC dc, const QRect& edit)
{
    CDCEx out(dc);
    const int left = edit.left() - 2;
    if (!m_picFrameTop.IsEmpty())
        m_picFrameTop.DrawAt(dc, left, edit.top() - m_picFrameTop.GetHeight());
    if (!m_picFrameMiddle.IsEmpty())
        out.TilePattern(m_picFrameMiddle.GetHBitmap(),
                        RECT{left, edit.top(), left + m_picFrameMiddle.GetWidth(), edit.top() + edit.height()},
                        POINT{left, edit.top()});
    if (!m_picFrameBottom.IsEmpty())
        m_picFrameBottom.DrawAt(dc, left, edit.top() + edit.height());
}

LRESULT CInviteFriendsDlg::OnEraseBkgnd(HDC dc)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(dc, &c);
    CDCEx out(mem);
    const int w = RectWidth(c);
    out.FillSolidRect(kBack, c);
    out.FillSolidRect(kBand, RECT{0, 0, w, 40});
    out.FillSolidRect(0xFFFFFF, RECT{0, 40, w, 41});

    GdiTFont title(u"Arial", 15, 1);
    const std::u16string titleText = Tr(u"INVITE FRIENDS TO VELMO");
    const SIZE titleSize = out.MeasureText(titleText.c_str(), static_cast<int>(titleText.size()), title);
    out.DrawText(titleText, title, RECT{0, 0, w, 40}, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kTitle);
    if (!m_picTitle.IsEmpty())
        m_picTitle.DrawAt(mem, (w - titleSize.cx) / 2 - 10 - m_picTitle.GetWidth(), 14);

    if (m_nState == STATE_SENT) {
        const QRect done = m_btnDone.geometry();
        GdiTFont notice(u"Arial", 15, 0);
        out.DrawText(Tr(u"CONGRATS! YOUR MESSAGE WAS SENT."), notice, RECT{0, done.top() - 50, w, done.top() - 10},
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, kNotice);
        return TRUE;
    }
    GdiTFont small(u"Arial", 9, 0);
    const std::u16string hint = Tr(u"TO ENTER MULTIPLE E-MAILS, SEPARATE THEM WITH A SEMICOLON (;).");
    RECT hintRect{15, 65, w - 30, 95};
    if (out.MeasureText(hint.c_str(), static_cast<int>(hint.size()), small, RectWidth(hintRect)).cy > 15)
        OffsetRect(&hintRect, 0, -15);
    out.DrawText(hint, small, hintRect, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX, kNote);
    DrawFrame(mem, m_editAddresses.geometry());

    GdiTFont note(u"Arial", 11, 0);
    const std::u16string here = Tr(u"HERE'S THE INVITATION YOUR FRIENDS WILL RECEIVE. (YOU CAN MAKE CHANGES BELOW).");
    RECT hereRect{15, 170, w - 110, 210};
    if (out.MeasureText(here.c_str(), static_cast<int>(here.size()), note, RectWidth(hereRect)).cy > 40)
        OffsetRect(&hereRect, 0, -15);
    out.DrawText(here, note, hereRect, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX, kNote);
    const QRect text = m_editText.geometry();
    DrawFrame(mem, text);

    if (m_nState == STATE_SENDING) {
        GdiTFont notice(u"Arial", 15, 0);
        const int bottom = text.top() + text.height();
        out.DrawText(Tr(u"SENDING YOUR MESSAGE..."), notice,
                     RECT{text.left() + 90, bottom + 14, text.left() + text.width() - 90, bottom + 80},
                     DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, kNotice);
    }
    return TRUE;
}
