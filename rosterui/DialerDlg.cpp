#include "rosterui/DialerDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/CountryTable.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/ui/gdi/Gdi.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/DialPhoneNumber.h"
#include "rosterui/DialerDlgEx.h"
#include "rosterui/DialerMessages.h"
#include "runtime/Log.h"
#include "services/CallMgr.h"
#include "services/MainDlg.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>

using namespace win::ui;

namespace {

constexpr COLORREF kDialerBlack = 0x000000, kDialerWhite = 0xFFFFFF;
constexpr COLORREF kLowBalance = RGB(0xFF, 0x00, 0x00);
constexpr COLORREF kDialerLink = RGB(0xF9, 0xCD, 0x00);
constexpr COLORREF kSeparatorLight = 0x969696, kSeparatorDark = 0x333333;
constexpr UINT kTopPicture = 16034, kBandPicture = 16031, kBottomPicture = 16032, kNumberAreaPicture = 16033;
constexpr UINT kPaneIcons = 2240, kKindIcons = 10038, kCreditIcon = 16011, kLowCreditIcon = 16013;
constexpr UINT kDialerFlagButtonImage = 2216;
constexpr int kPaneIconSize = 20, kKindIconWidth = 20, kKindIconHeight = 15;
constexpr RECT kNumberFrame{50, 40, 212, 62};
constexpr RECT kDialCodeArea{10, 44, 50, 59};

const LogSite* DialerErrorSite()
{
    static const LogSite site = *LOG_SITE_NAMED("rstr", u"DialerDlg", LOG_ERROR);
    return &site;
}

using i18n::Tr;

// The main window while there is one.
IMainDlgHost* DialerMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

SIZE DialerMeasure(const std::u16string& text, int style)
{
    CClientDC screen(nullptr);
    CDCEx measure(screen);
    GdiTFont font(u"Tahoma", 11, style);
    return measure.MeasureText(text.c_str(), static_cast<int>(text.size()), font);
}

int KindOf(const CGUIUser::CUserExtraData* item)
{
    return item && item->m_nType >= PHONE_MOBILE && item->m_nType <= PHONE_OFFICE ? item->m_nType : PHONE_OTHER;
}

struct ButtonSpec {
    int id;
    UINT image;
    const char16_t* tip;
    int x, y, width, height;
    bool toggle;
};
const ButtonSpec kButtons[] = {
    {CDialerDlg::IDC_SAVE_NUMBER, 16051, u"Save dialed number", 33, 111, 52, 36, false},
    {CDialerDlg::IDC_CLEAR, 16036, u"Clear dialed number", 147, 111, 52, 36, false},
    {CDialerDlg::IDC_PHONE_BOOK, 16050, u"Open phone book", 37, 152, 55, 35, true},
    {CDialerDlg::IDC_DIAL, 16035, u"Dial entered number", 92, 146, 47, 47, false},
    {CDialerDlg::IDC_HISTORY, 16037, u"Open dialed history", 139, 152, 55, 35, true},
};

} // namespace

BEGIN_MESSAGE_MAP(CDialerDlg, win::ui::Dialog)
ON_MESSAGE(WM_CREATE, &CDialerDlg::OnCreate)
ON_MESSAGE(WM_SIZE, &CDialerDlg::OnSize)
ON_MESSAGE(WM_SHOWWINDOW, &CDialerDlg::OnShowWindow)
ON_WM_ERASEBKGND()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_COMMAND(CDialerDlg::IDC_SAVE_NUMBER, &CDialerDlg::OnSaveNumber)
ON_COMMAND(CDialerDlg::IDC_CLEAR, &CDialerDlg::OnClear)
ON_COMMAND(CDialerDlg::IDC_PHONE_BOOK, &CDialerDlg::OnPhoneBookToggle)
ON_COMMAND(CDialerDlg::IDC_DIAL, &CDialerDlg::OnDial)
ON_COMMAND(CDialerDlg::IDC_HISTORY, &CDialerDlg::OnHistoryToggle)
ON_CONTROL(EN_CHANGE, CDialerDlg::IDC_NUMBER, &CDialerDlg::OnNumberChanged)
ON_CONTROL(EN_KILLFOCUS, CDialerDlg::IDC_NUMBER, &CDialerDlg::OnEdtKillFocus)
ON_MESSAGE(WM_COUNTRY_SELECTED, &CDialerDlg::OnCountrySelectionClosed)
ON_MESSAGE(WM_DIALER_UTILS_CLOSED, &CDialerDlg::OnUtilsClosed)
ON_MESSAGE(WM_DIALER_NUMBER_ENTER, &CDialerDlg::OnNumberEnter)
ON_MESSAGE(WM_DIALED_NUMBER_PICKED, &CDialerDlg::OnLButtonDownDialerList)
ON_MESSAGE(WM_PHONEBOOK_ENTRY_PICKED, &CDialerDlg::OnLButtonDownPhoneBookList)
END_MESSAGE_MAP()

CDialerDlg::CDialerDlg() : Dialog(nullptr), m_keypad(this)
{
    setWindowFlags(Qt::Widget);
    setMouseTracking(true);
    EnsureSkinPictures();
    m_top.LoadPngResource(nullptr, kTopPicture);
    m_band.LoadPngResource(nullptr, kBandPicture);
    m_bottom.LoadPngResource(nullptr, kBottomPicture);
    m_numberArea.LoadPngResource(nullptr, kNumberAreaPicture);
    m_paneIcons.LoadPngResource(nullptr, kPaneIcons);
    m_kindIcons.LoadPngResource(nullptr, kKindIcons);
    m_creditIcon = LoadSkinIcon(kCreditIcon);
    m_lowCreditIcon = LoadSkinIcon(kLowCreditIcon);
}

CDialerDlg::~CDialerDlg()
{
    Unregister();
    // The children go while the panel is whole: a focused edit that goes tells its parent first.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    m_picker.reset();
    m_utils.reset();
}

BOOL CDialerDlg::Create(Window* parent) { return CreateChildDialog(*this, parent, kTemplateId); }

LRESULT CDialerDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_CREATE, wParam, lParam);
    if (!m_keypad.Create(this))
        return -1;
    m_keypad.show();
    // Without a utilities panel the toggles only keep the keypad.
    m_utils = MakeDialerUtilsPanel();
    if (m_utils) {
        if (!m_utils->Create(this))
            return -1;
        if (Window* w = m_utils->GetWindow())
            w->hide();
    }
    return 0;
}

BOOL CDialerDlg::OnInitDialog()
{
    m_picker = std::make_unique<CCountriesCtrl>(kDialerBlack, this, true, IDC_PICKER, kDialerFlagButtonImage, kDialerWhite, false, false,
                                                true, 0, true);
    m_picker->Create(RECT{7, 7, 7 + 213, 7 + 25});
    try {
        // The country the other dialers show; the number edit and the main window follow it.
        IMainDlgHost* host = DialerMainHost();
        m_picker->SetCountry(host ? host->DialingCountry() : -1, true);
    } catch (...) {
        LogWrite(DialerErrorSite(), u"CDialerDlg::OnCountrySelectionClosed()");
    }
    InitButtons();
    // The number field is white inside the panel's black frame.
    m_edit.m_crBack = kDialerWhite;
    m_edit.m_crFrame = kDialerWhite;
    m_edit.m_crInnerFrame = kDialerWhite;
    m_edit.m_crText = kDialerBlack;
    m_edit.m_crCueText = 0x808080;
    m_edit.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{51, 41, 211, 61}, this,
                            IDC_NUMBER);
    ResetNumberEdit();
    Layout();
    EnableNumberButtons(false);
    LayoutCredits();
    return TRUE;
}

void CDialerDlg::InitButtons()
{
    CBtnEx* buttons[] = {&m_btnSave, &m_btnClear, &m_btnPhoneBook, &m_btnDial, &m_btnHistory};
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonSpec& b = kButtons[i];
        if (!buttons[i]->GetStrip())
            buttons[i]->Create(u"", b.image, this, static_cast<UINT>(b.id), b.x, b.y, 0);
        buttons[i]->m_bToggle = b.toggle;
        buttons[i]->SetToolTipText(true, Tr(b.tip));
    }
}

CBtnEx* CDialerDlg::GetButton(int id)
{
    switch (id) {
    case IDC_SAVE_NUMBER:
        return &m_btnSave;
    case IDC_CLEAR:
        return &m_btnClear;
    case IDC_PHONE_BOOK:
        return &m_btnPhoneBook;
    case IDC_DIAL:
        return &m_btnDial;
    case IDC_HISTORY:
        return &m_btnHistory;
    default:
        return nullptr;
    }
}

void CDialerDlg::Layout()
{
    if (m_btnSave.IsDestroyed() || !m_btnSave.GetStrip())
        return;
    if (m_picker)
        m_picker->setGeometry(7, 7, 213, 25);
    m_edit.setGeometry(51, 41, 160, 20);
    CBtnEx* buttons[] = {&m_btnSave, &m_btnClear, &m_btnPhoneBook, &m_btnDial, &m_btnHistory};
    for (size_t i = 0; i < std::size(kButtons); ++i)
        buttons[i]->setGeometry(kButtons[i].x, kButtons[i].y, kButtons[i].width, kButtons[i].height);
    m_keypad.setGeometry(38, 194, 158, 112);
    const RECT c = GetClientRect();
    if (Window* w = m_utils ? m_utils->GetWindow() : nullptr)
        w->setGeometry(3, 194, std::max<int>(c.right - c.left - 6, 0), std::max<int>(c.bottom - c.top - 198, 0));
}

LRESULT CDialerDlg::OnSize(WPARAM, LPARAM)
{
    Layout();
    return 0;
}

void CDialerDlg::LayoutContainer()
{
    if (m_pContainer)
        m_pContainer->Layout();
}

// ---- the number ------------------------------------------------------------------------------------

void CDialerDlg::ResetNumberEdit()
{
    m_nInsertPos = m_nSelStart = m_nSelEnd = 0;
    m_edit.ResetWithCue(Tr(kNumberCue));
}

void CDialerDlg::EnableNumberButtons(bool on)
{
    for (CBtnEx* b : {&m_btnDial, &m_btnClear, &m_btnSave}) {
        if (b->IsDestroyed())
            continue;
        b->setEnabled(on);
        b->Invalidate();
    }
}

void CDialerDlg::SetNumberText(const std::u16string& text)
{
    if (!m_edit.IsDestroyed())
        m_edit.SetWindowText(text);
}

void CDialerDlg::InvalidateDialCode() { InvalidateRect(&kDialCodeArea); }

std::u16string CDialerDlg::QuietInternationalNumber() const
{
    std::u16string full;
    if (!m_picker || !MakeInternationalNumberFromEdit(m_edit, *m_picker, false, full))
        full.clear();
    return full;
}

void CDialerDlg::CheckTarget()
{
    if (!HasTarget())
        return;
    const std::u16string number = m_target.contact ? (m_target.item ? m_target.item->m_sNumber : std::u16string())
                                                    : m_target.record->m_sNumber;
    if (number.empty() || number == m_edit.GetWindowText())
        return;
    if (QuietInternationalNumber() != number)
        m_target = Target{};
}

void CDialerDlg::RecheckTarget()
{
    CheckTarget();
    if (!m_target.item)
        ResetNumberEdit();
}

void CDialerDlg::OnNumberChanged()
{
    CheckTarget();
    const std::u16string text = m_edit.GetWindowText();
    if (text.empty()) {
        EnableNumberButtons(false);
        return;
    }
    std::u16string code, rest;
    SplitPhoneNumber(text, code, rest);
    if (!code.empty() && m_picker) {
        const int index = FindCountryByDialCode(code, rest);
        try {
            if (IMainDlgHost* host = DialerMainHost())
                host->SetDialerCountry(index);
        } catch (...) {
            LogWrite(DialerErrorSite(), u"CDialerDlg::OnCountrySelectionClosed()");
        }
        m_picker->SetCountry(index, false);
        InvalidateDialCode();
    }
    if (m_utils && GetUtilsMode() == IDialerUtilsPanel::kSaveNumber)
        m_utils->SetSaveNumber(QuietInternationalNumber());
    EnableNumberButtons(true);
}

void CDialerDlg::OnEdtKillFocus()
{
    try {
        IMainDlgHost* host = DialerMainHost();
        if (!host)
            return;
        m_edit.GetSel(m_nSelStart, m_nSelEnd);
        host->SetDialText(m_edit.GetWindowText());
        m_nInsertPos = m_edit.GetCaretIndex();
    } catch (...) {
        LogWrite(DialerErrorSite(), u"CManualDialerDlg::OnEdtKillFocus()");
    }
}

void CDialerDlg::InsertKeyText(const std::u16string& key)
{
    std::u16string text = m_edit.GetWindowText();
    const int length = static_cast<int>(text.size());
    int at = m_nInsertPos;
    if (m_nSelEnd != m_nSelStart) {
        const int from = std::clamp(std::min(m_nSelStart, m_nSelEnd), 0, length);
        const int to = std::clamp(std::max(m_nSelStart, m_nSelEnd), 0, length);
        text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
        at = from;
    }
    at = std::clamp(at, 0, static_cast<int>(text.size()));
    text.insert(static_cast<size_t>(at), key);
    SetNumberText(text);
    // The focus leaves the edit first, so that its focus loss cannot overwrite what is remembered here.
    if (m_picker)
        m_picker->GetButton().setFocus();
    m_nInsertPos = at + static_cast<int>(key.size());
    m_nSelStart = m_nSelEnd = 0;
    m_edit.SetSel(m_nInsertPos, m_nInsertPos);
}

void CDialerDlg::OnClear()
{
    ResetNumberEdit();
    OnEdtKillFocus();
}

LRESULT CDialerDlg::OnCountrySelectionClosed(WPARAM wParam, LPARAM)
{
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    InvalidateDialCode();
    if (!m_edit.IsDestroyed())
        m_edit.setFocus();
    ApplyCountryToNumberEdit(index, Tr(kNumberCue), m_picker.get(), &m_edit);
    if (index != -1) {
        try {
            if (IMainDlgHost* host = DialerMainHost())
                host->SetDialerCountry(index);
        } catch (...) {
            LogWrite(DialerErrorSite(), u"CDialerDlg::OnCountrySelectionClosed()");
        }
    }
    return 0;
}

// ---- dialling --------------------------------------------------------------------------------------

std::u16string CDialerDlg::GetTargetName(int& kind) const
{
    if (m_target.contact) {
        kind = KindOf(m_target.item.Get());
        return m_target.contact->IsPhoneBookUser() ? m_target.contact->GetDisplayName() : m_target.contact->GetGuiName();
    }
    if (m_target.record) {
        kind = m_target.record->m_nNumberType;
        return m_target.record->GetShownName();
    }
    kind = PHONE_OTHER;
    return {};
}

void CDialerDlg::OnDial()
{
    if (!m_picker)
        return;
    int kind = PHONE_OTHER;
    std::u16string name = GetTargetName(kind);
    if (name.empty()) {
        std::u16string full;
        // A number that cannot be completed was reported here already and is not dialled.
        if (!MakeInternationalNumberFromEdit(m_edit, *m_picker, true, full))
            return;
        name = FindNameForNumber(full, kind);
    }
    DialNumberFromEdit(m_edit, *m_picker, name, kind, false);
}

LRESULT CDialerDlg::OnNumberEnter(WPARAM, LPARAM)
{
    OnDial();
    return 0;
}

LRESULT CDialerDlg::OnLButtonDownPhoneBookList(WPARAM wParam, LPARAM dialNow)
{
    try {
        IMainDlgHost* host = DialerMainHost();
        if (CGUIUser* contact = reinterpret_cast<CGUIUser*>(wParam)) {
            CObjPtr<CGUIUser::CUserExtraData> item = contact->m_ExtraData.GetAt(0);
            m_target = item ? Target{contact, item, {}} : Target{};
            const std::u16string text = item ? item->m_sNumber : std::u16string();
            if (host)
                host->SetDialText(text);
            if (!text.empty())
                SetNumberText(text);
            else
                ResetNumberEdit();
            if (dialNow)
                OnDial();
        } else {
            if (host)
                host->SetDialText(u"");
            m_target.item = nullptr;
        }
    } catch (...) {
        LogWrite(DialerErrorSite(), u"CDialerDlg::OnLButtonDownPhoneBookList");
    }
    return 0;
}

LRESULT CDialerDlg::OnLButtonDownDialerList(WPARAM, LPARAM lParam)
{
    // The message carries one reference for this window, given back when the handler ends.
    CObjPtr<CLastDialedNumber> record;
    if (CAObject* object = reinterpret_cast<CAObject*>(lParam)) {
        record = dynamic_cast<CLastDialedNumber*>(object);
        object->ReleaseObj();
    }
    try {
        if (record) {
            if (IMainDlgHost* host = DialerMainHost())
                host->SetDialText(record->m_sNumber);
            if (!record->m_sNumber.empty())
                SetNumberText(record->m_sNumber);
            else
                ResetNumberEdit();
            m_target = Target{{}, {}, record};
        }
    } catch (...) {
        LogWrite(DialerErrorSite(), u"CDialerDlg::OnLButtonDownDialerList");
    }
    return 0;
}

// ---- the utilities panel ---------------------------------------------------------------------------

int CDialerDlg::GetUtilsMode() const { return m_utils ? m_utils->GetMode() : IDialerUtilsPanel::kNone; }

bool CDialerDlg::IsUtilsVisible() const
{
    Window* w = m_utils ? m_utils->GetWindow() : nullptr;
    return w && !w->isHidden();
}

void CDialerDlg::ShowUtils(bool show)
{
    if (Window* w = m_utils ? m_utils->GetWindow() : nullptr)
        w->setVisible(show);
    Invalidate();
}

void CDialerDlg::ToggleUtils(CBtnEx& toggle, CBtnEx& other, int mode)
{
    if (toggle.IsChecked() && m_utils) {
        other.SetChecked(false);
        m_keypad.hide();
        m_utils->SetMode(mode);
        ShowUtils(true);
    } else {
        // Closed, or nothing to open: the keypad again.
        toggle.SetChecked(false);
        m_keypad.show();
        if (m_utils) {
            m_utils->SetMode(IDialerUtilsPanel::kNone);
            ShowUtils(false);
        }
    }
    LayoutContainer();
}

void CDialerDlg::OnPhoneBookToggle() { ToggleUtils(m_btnPhoneBook, m_btnHistory, IDialerUtilsPanel::kPhoneBook); }

void CDialerDlg::OnHistoryToggle()
{
    ToggleUtils(m_btnHistory, m_btnPhoneBook, IDialerUtilsPanel::kDialedNumbers);
    if (m_btnHistory.IsChecked() && m_utils)
        m_utils->ResetSearchCue();
}

void CDialerDlg::OnSaveNumber()
{
    m_btnHistory.SetChecked(false);
    m_btnPhoneBook.SetChecked(false);
    if (!m_utils || !m_picker)
        return;
    m_keypad.hide();
    std::u16string full;
    if (!MakeInternationalNumberFromEdit(m_edit, *m_picker, true, full))
        full.clear();
    m_utils->SetSaveNumber(full);
    m_utils->SetMode(IDialerUtilsPanel::kSaveNumber);
    ShowUtils(true);
    LayoutContainer();
}

LRESULT CDialerDlg::OnUtilsClosed(WPARAM, LPARAM)
{
    ShowUtils(false);
    m_keypad.show();
    LayoutContainer();
    m_btnHistory.SetChecked(false);
    m_btnPhoneBook.SetChecked(false);
    return 0;
}

LRESULT CDialerDlg::OnShowWindow(WPARAM show, LPARAM)
{
    if (!show) {
        m_keypad.show();
        if (m_utils) {
            m_utils->SetMode(IDialerUtilsPanel::kNone);
            if (Window* w = m_utils->GetWindow())
                w->hide();
        }
        m_btnHistory.SetChecked(false);
        m_btnPhoneBook.SetChecked(false);
    }
    return 0;
}

// ---- the credit strip ------------------------------------------------------------------------------

void CDialerDlg::LayoutCredits()
{
    ICallMgr* calls = GetCallMgr();
    float available = calls ? calls->GetCredits() : 0.0f;
    if (!(available > 0.0f))
        available = 0.0f;
    if (available == 0.0f) {
        m_strBalance = u"0";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(available));
        m_strBalance.assign(text, text + std::char_traits<char>::length(text));
    }
    const RECT c = GetClientRect();
    const SIZE balance = DialerMeasure(m_strBalance, 1);
    m_rcBalance = RECT{c.left + 29, c.top + 86, c.left + 29 + balance.cx, c.top + 86 + balance.cy};
    IMainDlgHost* host = DialerMainHost();
    m_bLowCredit = (host ? host->GetMinCreditBalance() : 0.0f) >= available;
    if (m_bLowCredit) {
        const SIZE buy = DialerMeasure(Tr(u"Buy credits"), 1 | 4);
        m_rcBuyCredits = RECT{m_rcBalance.right + 8, c.top + 85, m_rcBalance.right + 8 + buy.cx, c.top + 85 + buy.cy};
    } else {
        m_rcBuyCredits = RECT{};
    }
    const SIZE rates = DialerMeasure(Tr(u"Rates") + u" ", 1);
    const int ratesX = m_bLowCredit ? m_rcBuyCredits.right + 20 : c.right - rates.cx - 50;
    m_rcRates = RECT{ratesX, c.top + 85, ratesX + rates.cx, c.top + 85 + rates.cy};
    const RECT strip{c.left + 9, c.top + 86, c.right, c.top + 106};
    InvalidateRect(&strip);
}

void CDialerDlg::OnLButtonUp(UINT, POINT pt)
{
    if (PtInRect(&m_rcBuyCredits, pt.x, pt.y)) {
        IMainDlgHost* host = DialerMainHost();
        OpenCreditsPage(host ? host->GetBuyCreditsUrl() : std::u16string());
    } else if (PtInRect(&m_rcRates, pt.x, pt.y)) {
        try {
            OpenCreditsPage(BuildPartnerLinkUrl(3));
        } catch (...) {
            LogWrite(DialerErrorSite(), u"CIMMainDlg::OnLButtonDown()");
        }
    }
}

void CDialerDlg::OnMouseMove(UINT, POINT pt)
{
    if (PtInRect(&m_rcBuyCredits, pt.x, pt.y) || PtInRect(&m_rcRates, pt.x, pt.y))
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

// ---- painting --------------------------------------------------------------------------------------

LRESULT CDialerDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    DrawFace(mem, c);
    DrawCredits(mem);
    return TRUE;
}

void CDialerDlg::DrawFace(HDC target, const RECT& c)
{
    CDCEx dc(target);
    dc.FillSolidRect(kDialerBlack, c);
    m_top.DrawAt(target, 0, 0);
    const int topHeight = m_top.IsEmpty() ? 0 : m_top.GetHeight();
    const int bottomHeight = m_bottom.IsEmpty() ? 0 : m_bottom.GetHeight();
    if (HBITMAP band = MakePatternBitmap(m_band)) {
        const RECT area{c.left, c.top + topHeight, c.right, c.bottom - bottomHeight};
        if (area.bottom > area.top)
            dc.TilePattern(band, area, POINT{c.left, c.top + topHeight});
        DeleteObject(band);
    }
    m_bottom.DrawAt(target, 0, c.bottom - bottomHeight);
    m_numberArea.DrawAt(target, 10, 35);
    dc.FrameRect(GdiTPen(kDialerBlack, 1), kNumberFrame);

    GdiTFont font(u"Tahoma", 11, 0);
    if (m_picker)
        dc.DrawPlainText(m_picker->GetDialCodeText(), font, kDialCodeArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                         kDialerBlack);

    const bool paneIcon = IsUtilsVisible() && !m_paneIcons.IsEmpty();
    if (paneIcon) {
        const int mode = std::clamp(GetUtilsMode(), 0, 2);
        m_paneIcons.DrawPart(target, 47, 62, kPaneIconSize, kPaneIconSize, mode * kPaneIconSize, 0, kPaneIconSize,
                             kPaneIconSize);
    }
    if (HasTarget()) {
        int kind = PHONE_OTHER;
        const std::u16string name = GetTargetName(kind);
        kind = std::clamp(kind, 0, 3);
        const int iconX = paneIcon ? 64 : 47;
        if (!m_kindIcons.IsEmpty())
            m_kindIcons.DrawPart(target, iconX, 64, kKindIconWidth, kKindIconHeight, kind * kKindIconWidth, 0,
                                 kKindIconWidth, kKindIconHeight);
        const int textX = paneIcon ? 86 : 69;
        GdiTFont bold(u"Tahoma", 11, 1);
        dc.DrawPlainText(name, bold, RECT{textX, 64, textX + 133, 79}, DT_SINGLELINE | DT_END_ELLIPSIS, kDialerBlack);
    }
}

void CDialerDlg::DrawCredits(HDC target)
{
    CDCEx dc(target);
    const RECT c = GetClientRect();
    const std::unique_ptr<BitmapCore>& icon = m_bLowCredit ? m_lowCreditIcon : m_creditIcon;
    if (icon)
        icon->Draw(target, c.left + (m_bLowCredit ? 9 : 10), c.top + 86, 16, 16);
    const UINT format = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    GdiTFont bold(u"Tahoma", 11, 1);
    dc.DrawText(m_strBalance, bold, m_rcBalance, format, m_bLowCredit ? kLowBalance : kDialerWhite);
    GdiTFont link(u"Tahoma", 11, 4);
    if (m_bLowCredit)
        dc.DrawText(u"<B>" + Tr(u"Buy credits") + u"</B>", link, m_rcBuyCredits, format, kDialerLink);
    dc.DrawText(u"<B>" + Tr(u"Rates") + u"</B>", link, m_rcRates, format, kDialerLink);
    const int x = m_rcRates.left;
    dc.DrawLine(GdiTPen(kSeparatorLight, 1), POINT{x - 7, m_rcRates.top + 1}, POINT{x - 7, m_rcRates.bottom});
    dc.DrawLine(GdiTPen(kSeparatorDark, 1), POINT{x - 6, m_rcRates.top + 1}, POINT{x - 6, m_rcRates.bottom});
}

void CDialerDlg::OnLangChanged()
{
    InitButtons();
    if (m_picker)
        m_picker->SetCountry(m_picker->GetSelectedIndex(), true);
    LayoutCredits();
    Invalidate();
}
