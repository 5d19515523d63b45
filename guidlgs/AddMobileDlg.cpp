#include "guidlgs/AddMobileDlg.h"

#include "guidlgs/VMsgWnd.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/CountryTable.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "model/VCard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "rosterui/CountriesCtrl.h"
#include "rosterui/DialerMessages.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

using namespace win::ui;

namespace {

using i18n::Tr;

constexpr char16_t kNumberCue[] = u"  Enter a phone number";
constexpr char16_t kAddMobileCaption[] = u"Add mobile";
constexpr DWORD kAddMobileButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr UINT kLabelFormat = DT_VCENTER | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;

} // namespace

BEGIN_MESSAGE_MAP(CAddMobileDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CAddMobileDlg::OnCreate)
ON_MESSAGE(WM_CLOSE, &CAddMobileDlg::OnClose)
ON_COMMAND(IDC_ADD, &CAddMobileDlg::OnAdd)
ON_COMMAND(IDC_REMOVE, &CAddMobileDlg::OnRemove)
ON_COMMAND(IDC_OK, &CAddMobileDlg::OnBtnOK)
ON_COMMAND(IDC_CANCEL, &CAddMobileDlg::OnBtnCancel)
ON_COMMAND(IDC_PHONE_BOOK, &CAddMobileDlg::OnPhoneBook)
ON_CONTROL(EN_CHANGE, IDC_NUMBER, &CAddMobileDlg::OnEditChange)
ON_MESSAGE(WM_DIALER_NUMBER_ENTER, &CAddMobileDlg::OnEditEnter)
ON_MESSAGE(WM_COUNTRY_SELECTED, &CAddMobileDlg::OnCountrySelected)
ON_MESSAGE(WM_LISTCTRL_KEY, &CAddMobileDlg::OnListKey)
ON_MESSAGE(WM_NOTIFY, &CAddMobileDlg::OnNotify)
END_MESSAGE_MAP()

CAddMobileDlg::CAddMobileDlg(Window* parent, std::vector<std::u16string>& entries)
    : CVelmoBaseDlg(IDD, parent), m_entries(entries), m_initial(entries)
{
    EnsureSkinPictures();
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    m_header.LoadPngResource(nullptr, kHeaderPicture);
    m_phone.LoadPngResource(nullptr, kPhonePicture);
    m_bullet.LoadPngResource(nullptr, kBulletPicture);
    m_listBar.LoadPngResource(nullptr, kListBar);
    m_list.LoadRowIcon(kRowIcon);
}

CAddMobileDlg::~CAddMobileDlg() = default;

LRESULT CAddMobileDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

RECT CAddMobileDlg::At(int left, int top, int width, int height) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left() + left, y = body.top + in.top() + top;
    return RECT{x, y, x + width, y + height};
}

BOOL CAddMobileDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    SetupButtons();
    m_list.Create(At(12, 210, 421, 108), this, IDC_LIST);
    SetupColumns();
    SetupNumberEdit();
    ApplyTexts();
    CreateCountryPicker();
    PlaceControls();
    for (const std::u16string& entry : m_initial)
        m_list.AppendText(entry);
    if (m_picker)
        m_picker->show();
    m_btnPhoneBook.setFocus();
    return FALSE;
}

void CAddMobileDlg::SetupButtons()
{
    m_btnCancel.Create(u"", kOkStrip, this, IDC_CANCEL, 0, 0, kAddMobileButtonStyle);
    m_btnOK.Create(u"", kOkStrip, this, IDC_OK, 0, 0, kAddMobileButtonStyle);
    m_btnAdd.Create(u"", kAddStrip, this, IDC_ADD, 0, 0, kAddMobileButtonStyle);
    m_btnPhoneBook.Create(u"", kPhoneBookStrip, this, IDC_PHONE_BOOK, 0, 0, kAddMobileButtonStyle);
    m_btnRemove.Create(u"", kRemoveStrip, this, IDC_REMOVE, 0, 0, kAddMobileButtonStyle);
    m_btnAdd.m_nTextXOffset = kTextIndent;
    m_btnPhoneBook.m_nTextXOffset = kTextIndent;
    m_btnOK.setEnabled(false);
    m_btnAdd.setEnabled(false);
    m_btnRemove.setEnabled(false);
}

void CAddMobileDlg::SetupColumns()
{
    while (m_list.GetColumnCount() > 0)
        m_list.DeleteColumn(0);
    m_list.InsertColumn(0, u"", LVCFMT_LEFT, 28);
    m_list.InsertColumn(1, u"", LVCFMT_LEFT, 157);
    m_list.InsertColumn(2, u"", LVCFMT_LEFT, 210);
}

void CAddMobileDlg::ApplyTexts()
{
    SetCaption(Tr(u"Add mobile phone"));
    m_btnOK.SetText(Tr(u"OK"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_btnAdd.SetText(Tr(u"Add"));
    m_btnRemove.SetText(u"  " + Tr(u"Remove"));
    m_btnPhoneBook.SetText(u" " + Tr(u"Phone book"));
    ResetNumberEdit();
}

void CAddMobileDlg::ResetNumberEdit()
{
    if (!m_editNumber.IsDestroyed() && m_editNumber.GetSafeHwnd())
        m_editNumber.ResetWithCue(Tr(kNumberCue));
    else
        m_editNumber.SetCueText(Tr(kNumberCue));
}

void CAddMobileDlg::SetupNumberEdit()
{
    m_editNumber.m_nTextLimit = kNumberLimit;
    m_editNumber.m_crBack = 0xFFFFFF;
    m_editNumber.m_crText = 0x000000;
    m_editNumber.m_crCueText = 0x000000;
    m_editNumber.m_crFrame = 0xF0F0F0;
    m_editNumber.m_crInnerFrame = 0xB99D7F;
    m_editNumber.CreateSubclassed(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, At(159, 109, 135, 22), this,
                                  IDC_NUMBER);
    m_editNumber.ModifyStyle(ES_WANTRETURN, 0);
    m_editNumber.SetLimitText(kNumberLimit);
    m_editNumber.RecreateBrushes();
}

void CAddMobileDlg::CreateCountryPicker()
{
    m_picker = std::make_unique<CCountriesCtrl>(kBodyColour, this, true, static_cast<int>(IDC_COUNTRY), kFlagButton,
                                                0x000000, false, false, false, 0, true);
    m_picker->Create(At(157, 84, 274, 24));
    // The dialer's country, told at once so that the field shows its cue; a dialer that cannot be read
    // leaves the picker without a country.
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            m_picker->SetCountry(host->DialingCountry(), true);
    } catch (...) {
    }
}

void CAddMobileDlg::PlaceControls()
{
    RECT body;
    GetBodyRect(&body);
    const int w = body.right - body.left, h = body.bottom - body.top;
    const auto place = [&](CBtnEx& button, int x, int y) {
        const RECT r = At(x, y, 0, 0);
        button.MoveTo(r.left, r.top);
    };
    place(m_btnCancel, w - 85, h - 23);
    place(m_btnOK, w - 170, h - 23);
    place(m_btnAdd, 299, 110);
    place(m_btnPhoneBook, 299, 137);
    place(m_btnRemove, 299, 322);
    const RECT list = At(12, 210, 421, 108);
    m_list.setGeometry(list.left, list.top, 421, 108);
    const RECT edit = At(159, 109, 135, 22);
    m_editNumber.setGeometry(edit.left, edit.top, 135, 22);
    if (m_picker) {
        const RECT picker = At(157, 84, 274, 24);
        m_picker->setGeometry(picker.left, picker.top, 274, 24);
    }
}

bool CAddMobileDlg::IsNumberListed(const std::u16string& number) const
{
    const std::u16string wanted = contact_text::ToLower(number);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        std::u16string name, listed;
        CVMsgWnd::SplitNameAndNumber(m_list.TextAt(row), name, listed);
        if (contact_text::ToLower(listed) == wanted)
            return true;
    }
    return false;
}

void CAddMobileDlg::AddEntry(const std::u16string& number)
{
    m_list.AppendText(u" ;" + number);
    m_list.Invalidate();
    ResetNumberEdit();
    m_btnOK.setEnabled(true);
}

void CAddMobileDlg::OnAdd()
{
    std::u16string number;
    if (!m_picker || !MakeInternationalNumberFromEdit(m_editNumber, *m_picker, false, number)) {
        CMessageBoxDlg(GetSafeHwnd(), kMsgBoxOk, Tr(kAddMobileCaption), Tr(u"The entered phone country access code could not be found."),
                       false)
            .DoModal();
        return;
    }
    if (IsNumberListed(number)) {
        CMessageBoxDlg(GetSafeHwnd(), kMsgBoxOk, Tr(kAddMobileCaption), Tr(u"The phone number already exists in list."), false)
            .DoModal();
        return;
    }
    AddEntry(number);
}

LRESULT CAddMobileDlg::OnEditEnter(WPARAM, LPARAM)
{
    OnAdd();
    if (IsDestroyed())
        return 0;
    m_editNumber.SetWindowText(u"");
    m_editNumber.setFocus();
    return 0;
}

void CAddMobileDlg::OnEditChange()
{
    m_btnAdd.setEnabled(!m_editNumber.GetWindowText().empty());
    DetectCountry();
}

void CAddMobileDlg::DetectCountry()
{
    const std::u16string text = m_editNumber.GetWindowText();
    if (!m_picker || text.empty() || text[0] != u'+')
        return;
    std::u16string code, rest;
    SplitPhoneNumber(text, code, rest);
    if (code.empty())
        return;
    const int32_t country = FindCountryByDialCode(code, rest);
    if (country >= 0)
        m_picker->SetCountry(country, false);
}

LRESULT CAddMobileDlg::OnCountrySelected(WPARAM index, LPARAM)
{
    ApplyCountryToNumberEdit(static_cast<int>(static_cast<intptr_t>(index)), Tr(kNumberCue), m_picker.get(),
                             &m_editNumber);
    return 0;
}

LRESULT CAddMobileDlg::OnNotify(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == IDC_LIST && static_cast<int>(hdr->code) == LVN_ITEMCHANGED) {
        m_list.Invalidate();
        m_btnRemove.setEnabled(m_list.GetSelectedCount() > 0);
    }
    return 0;
}

LRESULT CAddMobileDlg::OnListKey(WPARAM key, LPARAM)
{
    if (key == CItemsListCtrl::kKeySelectAll) {
        m_list.SelectAll();
    } else if (key == CItemsListCtrl::kKeyDelete && m_btnRemove.isEnabled()) {
        OnRemove();
    }
    return 0;
}

void CAddMobileDlg::OnRemove()
{
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
        if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
            m_list.DeleteItem(row);
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_list.Invalidate();
    m_btnRemove.setEnabled(false);
    m_btnOK.setEnabled(true);
}

void CAddMobileDlg::OnBtnOK()
{
    if (!m_btnOK.isEnabled())
        return;
    m_btnOK.setEnabled(false);
    std::vector<std::u16string> result;
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        result.push_back(m_list.TextAt(row));
    m_entries = std::move(result);
    EndDialog(win::ui::IDOK);
}

void CAddMobileDlg::OnBtnCancel() { EndDialog(win::ui::IDCANCEL); }

LRESULT CAddMobileDlg::OnClose(WPARAM, LPARAM)
{
    EndDialog(win::ui::IDCANCEL);
    return 0;
}

void CAddMobileDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top;
    CDCEx out(dc);
    out.FillSolidRect(kBodyColour, body);
    out.FrameRect(GdiTPen(kListFrame, 1), RECT{L + 11, T + 194, L + 435, T + 319});
    if (!m_listBar.IsEmpty())
        m_listBar.Draw(dc, L + 11, T + 192, 424, 18);
    if (!m_header.IsEmpty())
        m_header.DrawAt(dc, L, T);
    GdiTFont title(u"Tahoma", 12, 0);
    out.DrawPlainText(Tr(u"Enter mobile phone numbers for users you\nwould like to send the video message."), title,
                      RECT{L + 55, T + 13, L + 415, T + 58}, kLabelFormat, 0x000000);
    out.GradientFillV(RECT{L, body.bottom - 26, body.right, body.bottom - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, body.bottom - 13, body.right, body.bottom}, 0x525252, 0x6D6D6D);
    if (!m_phone.IsEmpty())
        m_phone.DrawAt(dc, L + 407, T + 182);
    if (!m_bullet.IsEmpty())
        m_bullet.DrawAt(dc, L + 10, T + 60);
    GdiTFont label(u"Tahoma", 11, 0);
    const UINT single = kLabelFormat | DT_SINGLELINE;
    out.DrawPlainText(Tr(u"To:"), label, RECT{L + 18, T + 64, L + 200, T + 79}, single, 0x000000);
    out.DrawPlainText(Tr(u"Mobile phones:"), label, RECT{L + 18, T + 195, L + 388, T + 210}, single, 0x000000);
    out.DrawPlainText(Tr(u"Select from phone book:"), label, RECT{L + 11, T + 140, L + 301, T + 155}, single, 0x000000);
    // A long translation of the field's label breaks into two lines, starting higher.
    const std::u16string enter = Tr(u"Enter a mobile phone:");
    const SIZE size = out.MeasureText(enter.c_str(), static_cast<int>(enter.size()), label);
    if (size.cx > 135)
        out.DrawPlainText(enter, label, RECT{L + 11, T + 103, L + 158, T + 125}, kLabelFormat | DT_WORDBREAK, 0x000000);
    else
        out.DrawPlainText(enter, label, RECT{L + 11, T + 110, L + 158, T + 125}, single, 0x000000);
}

void CAddMobileDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnOK.GetStrip())
        return;
    const std::u16string typed = m_editNumber.GetWindowText();
    ApplyTexts();
    m_editNumber.SetWindowText(typed);
    Invalidate();
    PaintFrame();
}
