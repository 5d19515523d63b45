#include "rosterui/AddPhoneNumberDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MarkupText.h"
#include "guiutils/SkinPictures.h"
#include "model/CountryTable.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/DialerMessages.h"
#include "rosterui/DialPhoneNumber.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

constexpr COLORREF kAddPhoneNumberBody = 0xF0F0F0;
constexpr UINT kAddPhoneNumberTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr int kAddPhoneNumberKindItemHeight = 18, kKindMeasuredHeight = 16;
// The closed kind list's height: its 11-pixel item text with room above and below.
constexpr int kKindBoxHeight = 21;

using i18n::Tr;

IMainDlgHost* AddPhoneNumberMainHost() { return GetMainDlg() ? GetMainDlgHost() : nullptr; }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string AddPhoneNumberTrimmed(const std::u16string& text)
{
    size_t from = 0, to = text.size();
    while (from < to && IsSpace(text[from]))
        ++from;
    while (to > from && IsSpace(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

const LogSite* AddPhoneNumberErrorSite()
{
    static const LogSite site = *LOG_SITE_NAMED("rstr", u"AddPhoneNumberDlg", LOG_ERROR);
    return &site;
}

} // namespace

BEGIN_MESSAGE_MAP(CAddPhoneNumberDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddPhoneNumberDlg::OnCreate)
ON_CONTROL(EN_CHANGE, CAddPhoneNumberDlg::IDC_NUMBER, &CAddPhoneNumberDlg::OnNumberChanged)
ON_MESSAGE(WM_COUNTRY_SELECTED, &CAddPhoneNumberDlg::OnCountrySelected)
ON_MESSAGE(WM_DIALER_NUMBER_ENTER, &CAddPhoneNumberDlg::OnNumberEnter)
ON_COMMAND(CAddPhoneNumberDlg::IDC_CALL, &CAddPhoneNumberDlg::OnCall)
ON_COMMAND(CAddPhoneNumberDlg::IDC_SAVE, &CAddPhoneNumberDlg::OnSave)
ON_COMMAND(CAddPhoneNumberDlg::IDC_CANCEL, &CAddPhoneNumberDlg::OnCancelButton)
END_MESSAGE_MAP()

CAddPhoneNumberDlg::CAddPhoneNumberDlg(Window* parent) : CVelmoBaseDlg(IDD, parent), m_cmbKind(CBS_DROPDOWNLIST)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    m_bMinimizeAllowed = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CAddPhoneNumberDlg::~CAddPhoneNumberDlg()
{
    Unregister();
    m_pPicker.reset();
}

void CAddPhoneNumberDlg::SetContact(CGUIUser* contact)
{
    m_pContact = contact;
    if (!IsDestroyed() && m_btnSave.GetStrip()) {
        UpdateButtons();
        Invalidate();
    }
}

bool CAddPhoneNumberDlg::IsSkypeContact() const { return m_pContact && m_pContact->GetUserType() == USER_SKYPE; }

LRESULT CAddPhoneNumberDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    const int width = kBodyWidth + 2 * m_nFrameWidth;
    const int height = kBodyHeight + m_nCaptionHeight + m_nFrameHeight;
    const RECT work = GetWorkArea();
    setGeometry((work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2, width, height);
    return 0;
}

POINT CAddPhoneNumberDlg::BodyOrigin() const
{
    RECT body{};
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    return POINT{body.left + in.left(), body.top + in.top()};
}

BOOL CAddPhoneNumberDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_btnCall.Create(u"", kCallStrip, this, IDC_CALL, 0, 0, 0);
    m_btnSave.Create(u"", kButtonStrip, this, IDC_SAVE, 0, 0, 0);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CANCEL, 0, 0, 0);
    m_cmbKind.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, RECT{0, 0, 120, kKindBoxHeight}, this,
                     IDC_KIND);
    m_cmbKind.SetItemHeight(kKindMeasuredHeight);
    SetTexts();
    m_edtNumber.m_crBack = 0xFFFFFF;
    m_edtNumber.m_crInnerFrame = 0xFFFFFF;
    m_edtNumber.m_crFrame = 0x7F9DB9;
    m_edtNumber.m_crText = 0x000000;
    m_edtNumber.m_crCueText = 0x808080;
    m_edtNumber.m_nTextLimit = kTextLimit;
    m_edtNumber.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, RECT{0, 0, 130, 23}, this,
                                 IDC_NUMBER);
    m_edtNumber.SetLimitText(kTextLimit);
    m_edtNumber.RecreateBrushes();
    m_edtNumber.SetCueText(Tr(kNumberCue));
    // The picker starts on the manual dialer's country and tells the dialog, which shows the cue.
    try {
        const POINT at = BodyOrigin();
        auto picker = std::make_unique<CCountriesCtrl>(kAddPhoneNumberBody, this, true, kPickerId, kPickerButton, 0x000000, true,
                                                       false, true, 0, true);
        picker->Create(RECT{at.x + 47, at.y + 89, at.x + 47 + 180, at.y + 89 + 24});
        m_pPicker = std::move(picker);
        m_pPicker->show();
        IMainDlgHost* host = AddPhoneNumberMainHost();
        m_pPicker->SetCountry(host ? host->DialingCountry() : -1, true);
    } catch (...) {
    }
    Layout();
    UpdateButtons();
    m_edtNumber.setFocus();
    return FALSE;
}

void CAddPhoneNumberDlg::SetTexts()
{
    SetCaption(Tr(u"Add phone number"));
    m_btnCall.SetText(Tr(IsSkypeContact() ? u"Call" : u"Save & call"));
    m_btnSave.SetText(Tr(u"Save"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_cmbKind.ResetContent();
    static constexpr std::u16string_view kKinds[] = {u"Mobile", u"Home", u"Office"};
    for (int kind = PHONE_MOBILE; kind <= PHONE_OFFICE; ++kind) {
        const int index = m_cmbKind.AddString(Tr(kKinds[kind]));
        m_cmbKind.SetItemData(index, kind);
    }
    m_cmbKind.SetItemHeight(kAddPhoneNumberKindItemHeight);
    m_cmbKind.SetCurSel(0);
}

void CAddPhoneNumberDlg::Layout()
{
    if (!m_btnSave.GetStrip())
        return;
    const POINT at = BodyOrigin();
    const int l = at.x, t = at.y, r = at.x + kBodyWidth, b = at.y + kBodyHeight;
    const RECT save = m_btnSave.GetRect();
    const int w = save.right - save.left;
    m_btnSave.MoveTo(r - 2 * w - 13, b - 23);
    m_btnCancel.MoveTo(r - w - 7, b - 23);
    m_edtNumber.setGeometry(l + 49, t + 115, 130, 23);
    if (m_pPicker)
        m_pPicker->setGeometry(l + 47, t + 89, 180, 24);
    m_cmbKind.setGeometry(l + 184, t + 116, 120, kKindBoxHeight);
    m_btnCall.MoveTo(r - 151, t + 116);
}

void CAddPhoneNumberDlg::UpdateButtons()
{
    if (m_btnCall.IsDestroyed() || !m_btnCall.GetStrip())
        return;
    const std::u16string s = AddPhoneNumberTrimmed(m_edtNumber.GetWindowText());
    const bool number = !s.empty() && s != u"+";
    m_btnCall.setEnabled(number);
    m_btnSave.setEnabled(number && !IsSkypeContact());
}

void CAddPhoneNumberDlg::OnNumberChanged()
{
    UpdateButtons();
    if (!m_pPicker)
        return;
    std::u16string code, rest;
    SplitPhoneNumber(m_edtNumber.GetWindowText(), code, rest);
    if (code.empty())
        return;
    const int index = FindCountryByDialCode(code, rest);
    if (index >= 0)
        m_pPicker->SetCountry(index, false);
}

LRESULT CAddPhoneNumberDlg::OnCountrySelected(WPARAM index, LPARAM)
{
    ApplyCountryToNumberEdit(static_cast<int>(static_cast<intptr_t>(index)), Tr(kNumberCue), m_pPicker.get(),
                             &m_edtNumber);
    return 0;
}

LRESULT CAddPhoneNumberDlg::OnNumberEnter(WPARAM, LPARAM)
{
    if (m_btnCall.isEnabled())
        OnCall();
    return 0;
}

bool CAddPhoneNumberDlg::ValidateNumber(std::u16string& full, const std::u16string& message)
{
    if (m_pPicker && MakeInternationalNumberFromEdit(m_edtNumber, *m_pPicker, false, full))
        return true;
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(u"Save entry"), message, false);
    box.DoModal();
    return false;
}

bool CAddPhoneNumberDlg::GetNumberAndKind(std::u16string& full, int& kind)
{
    const int selected = m_cmbKind.GetCurSel();
    const LPARAM data = selected >= 0 ? m_cmbKind.GetItemData(selected) : static_cast<LPARAM>(PHONE_MOBILE);
    kind = data == PHONE_HOME || data == PHONE_OFFICE ? static_cast<int>(data) : PHONE_MOBILE;
    const char16_t* message = kind == PHONE_HOME     ? u"Home phone country access code could not be found!"
                              : kind == PHONE_OFFICE ? u"Office phone country access code could not be found!"
                                                     : u"Mobile phone country access code could not be found!";
    return ValidateNumber(full, Tr(message));
}

int CAddPhoneNumberDlg::SaveNumber()
{
    std::u16string full;
    int kind = PHONE_MOBILE;
    if (!GetNumberAndKind(full, kind) || !m_pContact)
        return 0;
    const CObjPtr<CGUIUser> copy = m_pContact->Clone();
    if (!copy)
        return 0;
    CObjPtr<CGUIUser::CUserExtraData> entry(new CGUIUser::CUserExtraData);
    entry->m_sNumber = full;
    entry->m_nType = kind;
    entry->m_bIsDefault = 1;
    copy->m_ExtraData.Add(entry);
    CObjPtr<CGUIUsers> contacts(new CGUIUsers);
    contacts->SetAt(copy->GetPhoneBookGuid(), copy);
    CExtendedRosterMgr* store = CExtendedRosterMgr::GetInstance();
    if (!store)
        return 0;
    store->PhoneBookInsert(contacts.Get(), false, true, false);
    return 1;
}

void CAddPhoneNumberDlg::OnSave()
{
    if (SaveNumber())
        SendMessage(WM_CLOSE, 0, 0);
}

void CAddPhoneNumberDlg::OnCall()
{
    std::u16string full;
    int kind = PHONE_MOBILE;
    if (!GetNumberAndKind(full, kind))
        return;
    const bool skype = IsSkypeContact();
    const std::u16string name = skype || !m_pContact ? std::u16string() : m_pContact->GetGuiName();
    int placed = 0;
    try {
        placed = DialPhoneNumber(full, kind, nullptr, name, nullptr, true);
    } catch (...) {
        LogWrite(AddPhoneNumberErrorSite(), u"CAddPhoneNumberDlg::OnCall");
        return;
    }
    if (!placed)
        return;
    if (!skype)
        SaveNumber();
    SendMessage(WM_CLOSE, 0, 0);
}

void CAddPhoneNumberDlg::OnCancelButton() { SendMessage(WM_CLOSE, 0, 0); }

void CAddPhoneNumberDlg::OnDraw(HDC dc)
{
    RECT body{};
    GetBodyRect(&body);
    const int L = body.left, T = body.top, R = L + kBodyWidth, B = T + kBodyHeight;
    CDCEx out(dc);
    out.FillSolidRect(kAddPhoneNumberBody, RECT{L, T, R, B});
    try {
        if (IMainDlgHost* host = AddPhoneNumberMainHost())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, L + 3, T + 17, kIconCell);
    } catch (...) {
        LogWrite(AddPhoneNumberErrorSite(), u"CAddPhoneNumberDlg::OnDraw");
    }
    GdiTFont font(u"Tahoma", 11, 0);
    const std::u16string name = m_pContact ? m_pContact->GetGuiName() : std::u16string();
    const std::u16string header =
        win::FormatW(Tr(u"To call <COLOR$1350085><B>%s</B></COLOR>,\nPlease provide his/her phone number:").c_str(),
                     MarkupText::Literal(name).c_str());
    out.DrawText(header, font, RECT{L + 51, T + 18, L + 326, T + 68}, kAddPhoneNumberTextFormat, 0x000000, CLR_INVALID, true);
    out.DrawText(Tr(u"Enter phone number:"), font, RECT{L + 51, T + 68, L + 326, T + 83}, kAddPhoneNumberTextFormat, 0x000000,
                 CLR_INVALID, true);
    out.GradientFillV(RECT{L, B - 26, R, B - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, B - 13, R, B}, 0x525252, 0x6D6D6D);
}

LRESULT CAddPhoneNumberDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        try {
            if (IMainDlgHost* host = AddPhoneNumberMainHost())
                host->OnModuleIsClosing(kModuleId, 0);
        } catch (...) {
        }
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

void CAddPhoneNumberDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnSave.GetStrip())
        return;
    SetTexts();
    m_edtNumber.ResetWithCue(Tr(kNumberCue));
    UpdateButtons();
    Invalidate();
}
