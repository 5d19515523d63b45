#include "rosterui/ManualDialerDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/CountryTable.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "rosterui/AddContactsDlg.h"
#include "rosterui/DialPhoneNumber.h"
#include "rosterui/DialerMessages.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QApplication>
#include <QScopedValueRollback>

#include <algorithm>

using namespace win::ui;

namespace {

constexpr COLORREF kManualDialerBlack = 0x000000, kManualDialerWhite = 0xFFFFFF, kLabel = 0x808080, kMinutes = 0xCCCCCC;
constexpr COLORREF kManualDialerLink = RGB(0xFA, 0xA6, 0x00);
constexpr COLORREF kLineDark = 0x111111, kLineLight = 0x222222;
constexpr COLORREF kEditBack = 0x3C3C3C, kEditText = 0xB1B1B1;
constexpr UINT kDialImage = 2227, kPhoneImage = 2370, kHistoryImage = 2226, kManualDialerFlagButtonImage = 2215;
constexpr UINT kMinutesIcon = 2274, kCreditsIcon = 2392, kEditBackPicture = 2372;
constexpr UINT kTextFlags = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
constexpr int kBandHeight = 24;

const LogSite* ManualDialerErrorSite()
{
    static const LogSite site = *LOG_SITE_NAMED("rstr", u"ManualDialerDlg", LOG_ERROR);
    return &site;
}

using i18n::Tr;

IMainDlgHost* ManualDialerMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

// The three faces of the credit line: "Arial" 12 pixels, normal, bold and underlined.
enum FontStyle : int { kNormal = 0, kBold = 1, kUnderline = 4 };

SIZE ManualDialerMeasure(const std::u16string& text, int style)
{
    CClientDC screen(nullptr);
    CDCEx measure(screen);
    GdiTFont font(u"Arial", 12, style);
    return measure.MeasureText(text.c_str(), static_cast<int>(text.size()), font);
}

int Left(const Window& w) { return w.IsDestroyed() ? 0 : w.geometry().x(); }

} // namespace

BEGIN_MESSAGE_MAP(CManualDialerDlg, win::ui::Dialog)
ON_MESSAGE(WM_SIZE, &CManualDialerDlg::OnSize)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_CONTROL(EN_CHANGE, CManualDialerDlg::IDC_NUMBER, &CManualDialerDlg::OnNumberChange)
ON_CONTROL(EN_KILLFOCUS, CManualDialerDlg::IDC_NUMBER, &CManualDialerDlg::OnEdtKillFocus)
ON_COMMAND(CManualDialerDlg::IDC_DIAL, &CManualDialerDlg::OnDial)
ON_COMMAND(CManualDialerDlg::IDC_PHONE, &CManualDialerDlg::OnPhone)
ON_COMMAND(CManualDialerDlg::IDC_HISTORY, &CManualDialerDlg::OnHistory)
ON_MESSAGE(WM_ADDCONTACTS_CLOSED, &CManualDialerDlg::OnPhonePickerClosed)
ON_MESSAGE(WM_COUNTRY_SELECTED, &CManualDialerDlg::OnCountrySelected)
ON_MESSAGE(WM_DIALER_NUMBER_ENTER, &CManualDialerDlg::OnNumberEnter)
END_MESSAGE_MAP()

CManualDialerDlg::CManualDialerDlg() : Dialog(nullptr)
{
    setWindowFlags(Qt::Widget);
    setMouseTracking(true);
    EnsureSkinPictures();
    m_minutesIcon.LoadPngResource(nullptr, kMinutesIcon);
    m_creditsIcon.LoadPngResource(nullptr, kCreditsIcon);
    m_editBack.LoadPngResource(nullptr, kEditBackPicture);
}

CManualDialerDlg::~CManualDialerDlg()
{
    Unregister();
    if (CAddContactsDlg* picker = m_phonePicker.data(); picker && !picker->IsDestroyed())
        picker->SendMessage(WM_CLOSE);
    // A pop-up still open reports to this window as it goes, so it goes while the window is whole.
    if (CCountriesHistoryDlg* popup = m_historyPopup.data(); popup && !popup->IsDestroyed())
        popup->DestroyWindow();
    // A focused edit that goes tells its parent first.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    m_picker.reset();
    m_picked = nullptr;
}

BOOL CManualDialerDlg::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

BOOL CManualDialerDlg::OnInitDialog()
{
    InitButtons();
    m_edit.m_crFrame = m_edit.m_crInnerFrame = m_edit.m_crBack = kEditBack;
    m_edit.m_crText = m_edit.m_crCueText = kEditText;
    m_edit.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{50, 33, 150, 51}, this,
                            IDC_NUMBER);
    m_edit.RecreateBrushes();
    ResetNumberEdit();
    m_btnDial.setEnabled(false); // nothing to dial yet
    m_picker = std::make_unique<CCountriesCtrl>(kBackground, this, false, IDC_PICKER, kManualDialerFlagButtonImage, kManualDialerWhite, false,
                                                false, false, 0, false);
    m_picker->Create(RECT{8, 29, 8 + 42, 29 + 23});
    m_picker->show();
    LayoutControls();
    return TRUE;
}

void CManualDialerDlg::InitButtons()
{
    struct Spec {
        CBtnEx* button;
        UINT id, image;
        const char16_t* tip;
    } specs[] = {
        {&m_btnDial, IDC_DIAL, kDialImage, u"Dial"},
        {&m_btnPhone, IDC_PHONE, kPhoneImage, u"Phone"},
        {&m_btnHistory, IDC_HISTORY, kHistoryImage, u"Open last dialed numbers history"},
    };
    for (const Spec& s : specs) {
        if (!s.button->GetStrip())
            s.button->Create(u"", s.image, this, s.id, 0, 0, 0);
        s.button->m_crBack = kBackground;
        s.button->m_bUseBackColour = true;
        s.button->SetToolTipText(true, Tr(s.tip));
    }
    // The history button only opens and closes the pop-up: no flag, and its closing tells nobody.
    m_btnHistory.SetCountry(0);
    m_btnHistory.m_bDrawFlag = false;
    m_btnHistory.m_bTellParent = false;
    m_btnHistory.m_bToggle = true;
}

CBtnEx* CManualDialerDlg::GetButton(int id)
{
    switch (id) {
    case IDC_DIAL:
        return &m_btnDial;
    case IDC_PHONE:
        return &m_btnPhone;
    case IDC_HISTORY:
        return &m_btnHistory;
    default:
        return nullptr;
    }
}

// ---- layout ---------------------------------------------------------------------------------------

void CManualDialerDlg::LayoutControls()
{
    if (m_btnDial.IsDestroyed() || !m_btnDial.GetStrip())
        return;
    const RECT c = GetClientRect();
    if (m_picker && !m_picker->IsDestroyed())
        m_picker->setGeometry(c.left + 8, c.top + 29, 42, 23);
    m_btnDial.MoveTo(c.right - 63, c.top + 30);
    m_btnPhone.MoveTo(c.right - 29, c.top + 30);
    m_edit.setGeometry(c.left + 50, c.top + 33, std::max<int>(c.right - c.left - 135, 0), 18);
    m_btnHistory.MoveTo(c.right - 85, c.top + 31);
    LayoutCreditLine();
}

std::u16string CManualDialerDlg::GetBalanceText() const
{
    return win::FormatW(u"%.2f", static_cast<double>(m_nBalance) / 100.0);
}

void CManualDialerDlg::LayoutCreditLine()
{
    const RECT c = GetClientRect();
    const SIZE label = ManualDialerMeasure(Tr(u"Credits:"), kBold);
    m_rcLabel = RECT{c.left + 20, c.top + 4, c.left + 20 + label.cx, c.top + 4 + label.cy};
    const SIZE balance = ManualDialerMeasure(GetBalanceText(), kNormal);
    const SIZE link = ManualDialerMeasure(Tr(u"Buy credits"), kUnderline);
    const int left = m_rcLabel.right + balance.cx + 12;
    m_rcLink = RECT{left, c.top + 4, left + link.cx, c.top + 4 + link.cy};
}

LRESULT CManualDialerDlg::OnSize(WPARAM, LPARAM)
{
    if (m_picker) {
        SetCredits(m_nTalkSeconds, m_nBalance);
        LayoutControls();
        m_edit.Invalidate();
        Invalidate();
    }
    return 0;
}

// ---- the credit line ------------------------------------------------------------------------------

void CManualDialerDlg::SetCredits(DWORD seconds, LONG cents)
{
    m_nTalkSeconds = seconds;
    m_nBalance = cents;
    m_strMinutes = FormatDialerTalkTime(seconds);
    LayoutCreditLine();
    const RECT c = GetClientRect();
    const RECT band{c.left, c.top + 4, c.right, c.top + 22};
    InvalidateRect(&band);
    LayoutPickerCredits();
}

void CManualDialerDlg::LayoutPickerCredits()
{
    CAddContactsDlg* picker = m_phonePicker.data();
    if (!picker || picker->IsDestroyed() || !picker->m_phonePage)
        return;
    if (Window* w = picker->m_phonePage->GetWindow(); w && !w->IsDestroyed())
        picker->m_phonePage->LayoutCredits();
}

void CManualDialerDlg::OnMouseMove(UINT, POINT pt)
{
    const bool hand = PtInRect(&m_rcLink, pt.x, pt.y);
    if (hand) {
        setCursor(Qt::PointingHandCursor);
        if (!m_bHandCursor)
            InvalidateRect(&m_rcLink);
    } else {
        unsetCursor();
    }
    m_bHandCursor = hand;
}

void CManualDialerDlg::OnLButtonDown(UINT, POINT pt)
{
    if (PtInRect(&m_rcLink, pt.x, pt.y))
        BuyCredits();
}

void CManualDialerDlg::BuyCredits()
{
    if (IMainDlgHost* host = ManualDialerMainHost())
        OpenCreditsPage(host->GetBuyCreditsUrl());
}

// ---- painting -------------------------------------------------------------------------------------

LRESULT CManualDialerDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    Paint(mem, c);
    return TRUE;
}

void CManualDialerDlg::Paint(HDC target, const RECT& c)
{
    CDCEx dc(target);
    dc.FillSolidRect(kBackground, c);
    dc.FillSolidRect(kManualDialerBlack, RECT{c.left, c.top, c.right, c.top + kBandHeight});
    dc.DrawLine(GdiTPen(kLineDark, 1), POINT{c.left, c.top + 24}, POINT{c.right, c.top + 24});
    dc.DrawLine(GdiTPen(kLineLight, 1), POINT{c.left, c.top + 25}, POINT{c.right, c.top + 25});
    const int phoneLeft = Left(m_btnPhone);
    dc.DrawLine(GdiTPen(kLineDark, 1), POINT{phoneLeft - 6, c.top + 25}, POINT{phoneLeft - 6, c.bottom});
    dc.DrawLine(GdiTPen(kLineLight, 1), POINT{phoneLeft - 5, c.top + 25}, POINT{phoneLeft - 5, c.bottom});

    m_creditsIcon.DrawAt(target, m_rcLabel.left - 15, m_rcLabel.top);
    GdiTFont normal(u"Arial", 12, kNormal), bold(u"Arial", 12, kBold), underline(u"Arial", 12, kUnderline);
    dc.DrawPlainText(Tr(u"Credits:"), bold, m_rcLabel, kTextFlags, kLabel);
    dc.DrawPlainText(GetBalanceText(), normal,
                     RECT{m_rcLabel.right + 4, m_rcLabel.top, m_rcLink.left - 4, m_rcLabel.bottom}, kTextFlags, kManualDialerWhite);
    dc.DrawPlainText(Tr(u"Buy credits"), underline, m_rcLink, kTextFlags, kManualDialerLink);

    if (m_nTalkSeconds != 0) {
        const std::u16string minutes = Tr(u"Minutes:");
        const SIZE size = ManualDialerMeasure(minutes, kBold);
        const RECT label{m_rcLink.right + 23, m_rcLink.top, m_rcLink.right + 23 + size.cx, m_rcLink.bottom};
        m_minutesIcon.DrawAt(target, label.left - 15, m_rcLabel.top);
        dc.DrawPlainText(minutes, bold, label, kTextFlags, kLabel);
        // The talk time carries its own bold markup.
        dc.DrawText(m_strMinutes, normal, RECT{label.right + 4, m_rcLink.top, c.right - 5, m_rcLink.bottom},
                    kTextFlags, kMinutes);
    }

    if (!m_edit.IsDestroyed() && !m_editBack.IsEmpty()) {
        const QRect e = m_edit.geometry();
        if (HBITMAP tile = MakePatternBitmap(m_editBack)) {
            const RECT area{e.left(), e.top() - 2, e.left() + e.width(), e.top() + m_editBack.GetHeight() - 1};
            dc.TilePattern(tile, area, POINT{e.left(), e.top() - 2});
            DeleteObject(tile);
        }
    }
}

// ---- the number -----------------------------------------------------------------------------------

void CManualDialerDlg::ResetNumberEdit()
{
    m_edit.ResetWithCue(Tr(kNumberCue));
    if (!m_edit.IsDestroyed())
        m_edit.Invalidate();
}

void CManualDialerDlg::SetNumberText(const std::u16string& text)
{
    if (m_edit.IsDestroyed())
        return;
    if (text.empty()) {
        if (!m_edit.GetWindowText().empty())
            ResetNumberEdit();
        return;
    }
    // The same text again (the edit's own, told back by the main window) keeps the picked entry.
    if (m_edit.GetWindowText() != text)
        m_edit.SetWindowText(text);
}

void CManualDialerDlg::SelectCountry(int index)
{
    if (m_picker)
        m_picker->SetCountry(index, false);
}

void CManualDialerDlg::RefreshCountry()
{
    // The contact pane refreshes itself (and so this dialer) while the number changes and while the
    // country is chosen again; such a refresh from inside those steps would start them over without end.
    if (!m_picker || m_bInNumberChange || m_bReselecting)
        return;
    const QScopedValueRollback<bool> reselecting(m_bReselecting, true);
    m_picker->SetCountry(m_picker->GetSelectedIndex(), true);
    m_edit.Invalidate();
    Invalidate();
}

void CManualDialerDlg::OnNumberChange()
{
    const QScopedValueRollback<bool> changing(m_bInNumberChange, true);
    m_picked = nullptr;
    // Typing a number leaves the contact list's hover and selection; the number refilled while the
    // country is selected again (the contact pane refreshes on every click in the list) is no typing,
    // and must leave the selection the click just made for the Actions menu.
    if (m_picker && !m_bReselecting)
        ResetContactListHover();
    const std::u16string text = m_edit.GetWindowText();
    if (text.empty()) {
        m_btnDial.setEnabled(false);
        m_btnDial.Invalidate();
        return;
    }
    std::u16string code, rest;
    SplitPhoneNumber(text, code, rest);
    if (!code.empty()) {
        const int index = FindCountryByDialCode(code, rest);
        try {
            if (IMainDlgHost* host = ManualDialerMainHost())
                host->SetDialerCountry(index);
        } catch (...) {
            LogWrite(ManualDialerErrorSite(), u"CManualDialerDlg::OnNumberChange()");
        }
        if (m_picker)
            m_picker->SetCountry(index, false);
    }
    m_btnDial.setEnabled(true);
    m_btnDial.Invalidate();
}

void CManualDialerDlg::OnEdtKillFocus()
{
    try {
        if (IMainDlgHost* host = ManualDialerMainHost())
            host->SetDialText(m_edit.GetWindowText());
    } catch (...) {
        LogWrite(ManualDialerErrorSite(), u"CManualDialerDlg::OnEdtKillFocus()");
    }
}

LRESULT CManualDialerDlg::OnCountrySelected(WPARAM wParam, LPARAM)
{
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    // A country the user chose takes him to the number; the same country selected again does not
    // take the focus from where he is.
    if (!m_edit.IsDestroyed() && !m_bReselecting)
        m_edit.setFocus();
    ApplyCountryToNumberEdit(index, Tr(u"Enter a phone number"), m_picker.get(), &m_edit);
    if (index == -1)
        return 0;
    try {
        if (IMainDlgHost* host = ManualDialerMainHost())
            host->SetDialerCountry(index);
        if (CAddContactsDlg* picker = m_phonePicker.data(); picker && !picker->IsDestroyed())
            picker->SetDialerCountry(index);
    } catch (...) {
        LogWrite(ManualDialerErrorSite(), u"CManualDialerDlg::OnCountrySelected()");
    }
    return 0;
}

// ---- dialling -------------------------------------------------------------------------------------

void CManualDialerDlg::OnDial()
{
    IMainDlgHost* host = ManualDialerMainHost();
    if (!host || !host->WasSignedIn() || !m_picker)
        return;
    std::u16string name = m_picked ? m_picked->m_sName : std::u16string();
    int kind = m_picked ? m_picked->m_nNumberType : PHONE_OTHER;
    if (name.empty()) {
        std::u16string full;
        // A number whose country is not known was reported here and is not dialled.
        if (!MakeInternationalNumberFromEdit(m_edit, *m_picker, true, full))
            return;
        name = FindNameForNumber(full, kind);
    }
    DialNumberFromEdit(m_edit, *m_picker, name, kind, true);
}

LRESULT CManualDialerDlg::OnNumberEnter(WPARAM, LPARAM)
{
    OnDial();
    return 0;
}

void CManualDialerDlg::OnPhone()
{
    if (CAddContactsDlg* open = m_phonePicker.data(); open && !open->IsDestroyed())
        return;
    try {
        if (IMainDlgHost* host = ManualDialerMainHost())
            host->ClosePhonePicker();
    } catch (...) {
        LogWrite(ManualDialerErrorSite(), u"CManualDialerDlg::OnPhone()");
    }
    // The picker owns itself: it is deleted after its window went, and tells this window then.
    auto* picker = new CAddContactsDlg(this, nullptr, CAddContactsDlg::MODE_DIALER, CAddContactsDlg::PAGE_PHONE);
    m_phonePicker = picker;
    if (!picker->Create()) {
        m_phonePicker = nullptr;
        return;
    }
    LayoutPickerCredits();
}

LRESULT CManualDialerDlg::OnPhonePickerClosed(WPARAM, LPARAM)
{
    m_phonePicker = nullptr;
    return 0;
}

// ---- the history pop-up ---------------------------------------------------------------------------

void CManualDialerDlg::OnHistory()
{
    if (m_picker)
        ResetContactListHover();
    // One pop-up at a time: one still open goes first (it reports nothing picked).
    if (CCountriesHistoryDlg* open = m_historyPopup.data(); open && !open->IsDestroyed())
        open->DestroyWindow();
    const RECT r = GetWindowRect();
    auto* popup = new CCountriesHistoryDlg(this, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    m_historyPopup = popup;
    // Pressed until the pop-up reports back.
    m_btnHistory.SetChecked(true);
    if (!popup->Create())
        m_historyPopup = nullptr;
}

void CManualDialerDlg::OnHistoryDlgClosed(CLastDialedNumber* picked)
{
    // The reference handed over is this handler's.
    CObjPtr<CLastDialedNumber> entry;
    if (picked) {
        entry = picked;
        picked->ReleaseObj();
    }
    try {
        m_btnHistory.SetChecked(false);
        m_btnHistory.ResetClosed();
        if (entry && ManualDialerMainHost()) {
            ManualDialerMainHost()->SetDialText(entry->m_sNumber);
            // The edit's change drops an earlier pick; this one is kept after it.
            SetNumberText(entry->m_sNumber);
            m_picked = entry;
        }
    } catch (...) {
        LogWrite(ManualDialerErrorSite(), u"CManualDialerDlg::OnHistoryDlgClosed");
    }
}

void CManualDialerDlg::ClosePopup()
{
    if (CCountriesHistoryDlg* popup = m_historyPopup.data(); popup && !popup->IsDestroyed())
        popup->SendMessage(WM_CLOSE);
    m_historyPopup = nullptr;
}

void CManualDialerDlg::OnLangChanged()
{
    SetCredits(m_nTalkSeconds, m_nBalance);
    InitButtons();
    LayoutControls();
    Invalidate();
}

void RegisterManualDialer()
{
    RegisterContactListDialerMaker([] { return std::make_unique<CManualDialerDlg>(); });
}
