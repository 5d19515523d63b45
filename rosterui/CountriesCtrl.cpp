#include "rosterui/CountriesCtrl.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/CountryTable.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "model/WindowHelpers.h"
#include "platform/threads/MsgQueue.h"
#include "rosterui/BuddyListDlg.h"
#include "rosterui/CountriesSelectionDlg.h"
#include "rosterui/DialPhoneNumber.h"
#include "rosterui/DialerMessages.h"
#include "rosterui/GroupTree.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr int kButtonX = 3, kButtonY = 2, kButtonWidth = 38, kFlagX = 4;
constexpr int kLabelY = 5, kLabelHeight = 15, kCodeWidth = 59;

using i18n::Tr;

std::u16string CountryCodeOf(int index)
{
    return index >= 0 ? GetCountryCode(static_cast<uint32_t>(index)) : std::u16string();
}

int TextWidth(const std::u16string& text)
{
    CClientDC screen(nullptr);
    CDCEx measure(screen);
    GdiTFont font(u"Tahoma", 11, 0);
    return measure.MeasureText(text.c_str(), static_cast<int>(text.size()), font).cx;
}

// A minimised window above the picker: no layout until it is shown again.
bool UnderMinimisedWindow(const QWidget* w)
{
    const QWidget* top = w->window();
    return top && top->isMinimized();
}

} // namespace

// ---- the flag button ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCountryBtn, CBtnEx)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_LBUTTONUP, &CCountryBtn::OnSwallow)
ON_MESSAGE(WM_LBUTTONDBLCLK, &CCountryBtn::OnSwallow)
ON_MESSAGE(WM_RBUTTONDBLCLK, &CCountryBtn::OnSwallow)
END_MESSAGE_MAP()

CCountryBtn::CCountryBtn() = default;

void CCountryBtn::ResetClosed()
{
    m_bOpen = false;
    SetBtnState(0);
    Invalidate();
}

void CCountryBtn::OnLButtonDown(UINT, POINT)
{
    m_bOpen = !m_bOpen;
    Window* parent = GetParentWindow();
    if (m_bOpen) {
        SetBtnState(2);
        Invalidate();
        NotifyParent(0); // BN_CLICKED
        return;
    }
    SetBtnState(1);
    Invalidate();
    setFocus();
    if (m_bTellParent && parent)
        parent->SendMessage(WM_COUNTRY_SELECTED, static_cast<WPARAM>(-1), 0);
}

void CCountryBtn::OnMouseMove(UINT, POINT pt)
{
    if (GetCapture() != this)
        SetCapture();
    const int before = m_nState;
    const RECT client = GetClientRect();
    const bool inside = PtInRect(&client, pt.x, pt.y);
    if (WindowFromPoint(ClientToScreen(pt)) != this || !inside) {
        ReleaseCapture();
        // The look of the state the button is in: pressed while its pop-up is up.
        SetBtnState(m_bOpen ? 2 : 0);
        m_ToolTip.LeaveTool();
    } else {
        if (m_nState == 0)
            SetBtnState(1);
        m_ToolTip.HoverTool(this, client, m_strToolTip, pt);
    }
    if (m_nState != before)
        Invalidate();
}

void CCountryBtn::DrawButton(HDC dc)
{
    CBtnEx::DrawButton(dc);
    if (!m_bDrawFlag || m_nCountry < 0 || m_nCountry >= kCountryCount)
        return; // no country: no flag (the strip has none left of its first)
    const BitmapCore& flags = GetCountryFlagsImage();
    if (flags.IsEmpty())
        return;
    const int size = std::max(flags.GetWidth() / kCountryCount, 1);
    const RECT client = GetClientRect();
    const int y = (client.bottom - client.top - size) / 2;
    flags.DrawPart(dc, kFlagX, y, size, size, m_nCountry * size, 0, size, size);
}

// ---- the picker -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCountriesCtrl, win::ui::Dialog)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_SIZE, &CCountriesCtrl::OnSize)
ON_COMMAND(CCountriesCtrl::kButtonId, &CCountriesCtrl::OnFlagClicked)
ON_MESSAGE(WM_COUNTRY_SELECTED, &CCountriesCtrl::OnCountrySelected)
END_MESSAGE_MAP()

CCountriesCtrl::CCountriesCtrl(COLORREF back, Window* parent, bool openBelow, int ctrlId, UINT buttonImage,
                               COLORREF textColour, bool acceptAnyRow, bool markAllRows, bool hideCodeLabel,
                               DWORD /*unused*/, bool showLabels)
    : Dialog(parent), m_crBack(back), m_pParent(parent), m_bOpenBelow(openBelow), m_nCtrlId(ctrlId),
      m_nButtonImage(buttonImage), m_crText(textColour), m_bAcceptAnyRow(acceptAnyRow), m_bMarkAllRows(markAllRows),
      m_bHideCodeLabel(hideCodeLabel), m_bShowLabels(showLabels)
{
    setWindowFlags(Qt::Widget);
    setMouseTracking(true);
}

CCountriesCtrl::~CCountriesCtrl()
{
    Unregister();
    if (m_hPopup && IsWindow(m_hPopup))
        if (Window* popup = Window::FromHandle(m_hPopup))
            popup->DestroyWindow();
}

BOOL CCountriesCtrl::Create(const RECT& rect)
{
    SetDlgCtrlID(m_nCtrlId);
    ModifyStyle(0, WS_CHILD);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

BOOL CCountriesCtrl::OnInitDialog()
{
    m_ToolTip.Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX);
    m_button.m_bTellParent = true;
    m_button.m_bDrawFlag = true;
    m_button.Create(u"", m_nButtonImage, this, kButtonId, kButtonX, kButtonY, 0);
    m_button.SetToolTipText(true, Tr(u"Click to select country/region to call"));
    if (!m_bShowLabels) {
        m_button.m_bUseBackColour = true;
        m_button.m_crBack = kNoLabelsBack;
    }
    for (CStaticEx* label : {&m_name, &m_code}) {
        label->m_bOwnBack = true;
        label->m_crBack = m_crBack;
        label->m_crText = m_crText;
        label->m_bWordWrap = false;
        label->Create(u"", 0, RECT{0, 0, 0, kLabelHeight}, this, label == &m_name ? kNameId : kCodeId);
        // The picker's tool tip follows the pointer over the labels.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!m_bShowLabels)
            label->hide();
    }
    Layout();
    SetCountry(GetCountryIndex(u"US"), false);
    m_button.setFocus();
    return FALSE;
}

void CCountriesCtrl::SetCountry(int index, bool notify)
{
    m_nSelected = index;
    if (!m_button.IsDestroyed()) {
        m_button.SetCountry(index);
        m_button.Invalidate();
    }
    const std::u16string code = CountryCodeOf(index);
    m_name.SetWindowText(index == -1 ? std::u16string() : GetCountryNameByCode(code));
    m_name.Invalidate();
    const std::u16string dialCode = GetCountryDialCode(code);
    m_code.SetWindowText(dialCode.empty() ? std::u16string() : u"(+" + dialCode + u")");
    m_code.Invalidate();
    if (notify && m_pParent && !m_pParent->IsDestroyed())
        m_pParent->SendMessage(WM_COUNTRY_SELECTED, static_cast<WPARAM>(index), m_nCtrlId);
    Layout();
}

void CCountriesCtrl::Layout()
{
    if (m_button.IsDestroyed() || UnderMinimisedWindow(this))
        return;
    const int buttonHeight = m_button.GetStrip() ? m_button.GetStrip()->GetHeight() : 0;
    m_button.setGeometry(kButtonX, kButtonY, kButtonWidth, buttonHeight);
    const int nameWidth = TextWidth(m_name.GetWindowText());
    const int codeWidth = TextWidth(m_code.GetWindowText());
    const int w = GetClientRect().right;
    const int b = m_button.GetStrip() ? m_button.GetStrip()->GetWidth() : 0;
    if (w < nameWidth + b + codeWidth + 11) {
        m_code.setGeometry(w - codeWidth, kLabelY, codeWidth, kLabelHeight);
        m_name.setGeometry(b + 9, kLabelY, std::max(w - codeWidth - b - 9, 0), kLabelHeight);
    } else {
        m_name.setGeometry(b + 9, kLabelY, nameWidth, kLabelHeight);
        m_code.setGeometry(nameWidth + b + 11, kLabelY, kCodeWidth, kLabelHeight);
    }
    if (m_bHideCodeLabel)
        m_code.hide();
}

LRESULT CCountriesCtrl::OnEraseBkgnd(HDC dc)
{
    CDCEx(dc).FillSolidRect(m_crBack, GetClientRect());
    return TRUE;
}

std::u16string CCountriesCtrl::ToolTipText() const
{
    return m_name.GetWindowText() + u" " + m_code.GetWindowText();
}

void CCountriesCtrl::OnMouseMove(UINT, POINT pt)
{
    const QRect name = m_name.geometry();
    if (m_name.isVisible() && name.contains(pt.x, pt.y))
        m_ToolTip.HoverTool(this, GetClientRect(), ToolTipText(), pt);
    else
        m_ToolTip.LeaveTool();
}

LRESULT CCountriesCtrl::OnSize(WPARAM, LPARAM)
{
    if (!m_button.IsDestroyed() && m_button.GetStrip())
        Layout();
    return 0;
}

void CCountriesCtrl::OnFlagClicked() { OpenPopup(); }

void CCountriesCtrl::OpenPopup()
{
    ResetContactListHover();
    const RECT r = m_button.GetWindowRect();
    auto* popup = new CCountriesSelectionDlg(GetSafeHwnd(), m_bOpenBelow, m_bAcceptAnyRow, m_bMarkAllRows, r.left,
                                             m_bOpenBelow ? r.bottom : r.top);
    // A pop-up that could not be made has deleted itself.
    if (!popup->Create()) {
        m_button.ResetClosed();
        return;
    }
    m_hPopup = popup->GetSafeHwnd();
}

LRESULT CCountriesCtrl::OnCountrySelected(WPARAM wParam, LPARAM)
{
    const int value = static_cast<int>(static_cast<intptr_t>(wParam));
    if (value == -1) {
        const HWND popup = m_hPopup;
        m_hPopup = nullptr;
        if (popup && IsWindow(popup))
            if (Window* w = Window::FromHandle(popup))
                w->DestroyWindow();
        return 0;
    }
    m_hPopup = nullptr;
    m_button.ResetClosed();
    if (value != -2)
        SetCountry(value, true);
    return 0;
}

void CCountriesCtrl::OnLangChanged()
{
    SetCountry(m_nSelected, false);
    m_button.SetToolTipText(true, Tr(u"Click to select country/region to call"));
}

// ---- the helpers ----------------------------------------------------------------------------------

void ResetContactListHover()
{
    try {
        if (g_pMainContactTree)
            g_pMainContactTree->ReleaseAllButtons();
        if (IMainDlgHost* host = GetMainDlgHost())
            host->RefreshContactPane();
    } catch (...) {
        // A hover look left on a row is harmless; the caller goes on.
    }
}

bool MakeInternationalNumber(const std::u16string& number, int countryIndex, bool report, std::u16string& full)
{
    if (report)
        ResetContactListHover();
    if (number.empty())
        return false;
    if (number[0] == u'+')
        return AddDialCode(number, u"", full);
    // An index past the table (a stale setting) has no dialing code either.
    if (countryIndex < 0 || countryIndex >= kCountryCount) {
        if (report) {
            IMainDlgHost* host = GetMainDlgHost();
            CMessageBoxDlg(host ? host->MessageBoxParent() : nullptr, kMsgBoxOk, Tr(u"Velmo"),
                           Tr(u"Country access code could not be found!"), false)
                .DoModal();
        }
        return false;
    }
    const std::u16string code = CountryCodeOf(countryIndex);
    std::u16string national = number;
    // Italian numbers keep their leading 0 after the country code. Told by the country's code, so that
    // the rule holds in every UI language.
    if (code != u"IT" && national[0] == u'0')
        national.erase(0, 1);
    return AddDialCode(national, GetCountryDialCode(code), full);
}

bool MakeInternationalNumber(const std::u16string& number, const CCountriesCtrl& picker, bool report,
                             std::u16string& full)
{
    return MakeInternationalNumber(number, picker.GetSelectedIndex(), report, full);
}

bool MakeInternationalNumberFromEdit(const Window& edit, const CCountriesCtrl& picker, bool report,
                                     std::u16string& full)
{
    return MakeInternationalNumber(edit.GetWindowText(), picker, report, full);
}

void DialNumberFromEdit(const Window& edit, const CCountriesCtrl& picker, const std::u16string& name, int kind,
                        bool askToJoin)
{
    std::u16string full;
    MakeInternationalNumberFromEdit(edit, picker, true, full);
    DialPhoneNumber(full, kind, CObjPtr<CGUIUser>(), name, nullptr, askToJoin);
}

void ApplyCountryToNumberEdit(int countryIndex, const std::u16string& cue, Window* focus, CEditDial* edit)
{
    if (!focus || !edit || focus->IsDestroyed() || edit->IsDestroyed())
        return;
    const std::u16string text = edit->GetWindowText();
    if (text.empty()) {
        edit->ResetWithCue(cue);
    } else if (text[0] == u'+') {
        std::u16string code, rest;
        SplitPhoneNumber(text, code, rest);
        if (!code.empty()) {
            const std::u16string newCode = GetCountryDialCode(CountryCodeOf(countryIndex));
            if (!newCode.empty())
                edit->SetWindowText(u"+" + newCode + rest);
        } else {
            edit->ResetWithCue(cue);
        }
    }
    focus->setFocus();
}
