#include "guidlgs/NoResponseDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/PhoneNumber.h"
#include "model/WindowHelpers.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "rosterui/DialPhoneNumber.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QTimer>
#include <QWindow>

namespace {

using i18n::Tr;

constexpr COLORREF kNoResponseBodyColour = 0xF0F0F0, kNoResponseNameColour = 0x2199B7, kNoResponseLinkColour = 0xD3983B, kMoreColour = 0xB3750F,
                   kNoResponseLineColour = 0xCCCCCC;
constexpr int kRowLeft = 80, kRowWidth = 310, kRowHeight = 15, kNoResponseFirstRowTop = 140, kNoResponseRowStep = 25, kIconSize = 22;
constexpr int kArrowSize = 16;
// The module of the settings window and its page of the video-call options; the number editor's module.
constexpr int kModuleSettings = 7, kSettingsVideoCallPage = 7, kModuleAddPhoneNumber = 49;
// The contact type that has no numbers of its own to add.
constexpr int kUserTypeWithoutNumbers = 5;

#define NORESPONSE_LOG(level) LOG_SITE_NAMED("gdgs", u"NoResponseDlg", level)

SIZE NoResponseMeasure(const std::u16string& text, bool bold, bool underline)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setBold(bold);
    font.setUnderline(underline);
    const QFontMetrics metrics(font);
    return SIZE{metrics.horizontalAdvance(QString::fromStdU16String(text)), metrics.height()};
}

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A row's text: "Mobile phone %s" and its kin, for the kind.
std::u16string RowText(int kind, const std::u16string& number)
{
    static const char16_t* const kTexts[] = {u"Mobile phone %s", u"Home phone %s", u"Office phone %s"};
    return win::FormatW(Tr(kTexts[kind]).c_str(), number.c_str());
}

} // namespace

int CNoResponseDlg::Numbers::Count() const
{
    int n = 0;
    for (const std::u16string& s : shown)
        n += s.empty() ? 0 : 1;
    return n;
}

BEGIN_MESSAGE_MAP(CNoResponseDlg::CNumberRow, CCheckBoxEx)
ON_MESSAGE(WM_CTLCOLOR_REFLECT, &CNoResponseDlg::CNumberRow::OnRowColour)
END_MESSAGE_MAP()

LRESULT CNoResponseDlg::CNumberRow::OnRowColour(WPARAM dc, LPARAM kind)
{
    const LRESULT base = CCheckBoxEx::OnCtlColor(dc, kind);
    if (kind != CTLCOLOR_BTN)
        return base;
    SetBkMode(reinterpret_cast<HDC>(dc), TRANSPARENT);
    return reinterpret_cast<LRESULT>(m_hBrush);
}

BEGIN_MESSAGE_MAP(CNoResponseDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CNoResponseDlg::OnCreate)
ON_COMMAND(IDC_CALL, &CNoResponseDlg::OnBtnOK)
ON_COMMAND(IDC_ADD, &CNoResponseDlg::OnBtnAdd)
ON_COMMAND(IDC_CANCEL_CALL, &CNoResponseDlg::OnBtnCancel)
END_MESSAGE_MAP()

CNoResponseDlg::CNoResponseDlg(CGUIUser* contact, win::ui::Window* parent, int mode)
    : CVelmoBaseDlg(IDD, parent), m_pContact(contact), m_nMode(mode == kPhoneCall ? kPhoneCall : kNoResponse)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_Picture.SetOwner([this](const QRect& area) {
        if (!IsDestroyed())
            update(area.translated(NonClientInsets().left(), NonClientInsets().top()));
    });
    m_kindIcons.LoadPngResource(nullptr, kKindIcons);
    m_infoIcon.LoadPngResource(nullptr, kInfoIcon);
    if (!m_pContact)
        return;
    // The own numbers: the contact's detail entries of the three phone kinds.
    int height = 205;
    for (size_t i = 0; i < m_pContact->m_ExtraData.GetCount(); ++i) {
        const CObjPtr<CGUIUser::CUserExtraData> entry = m_pContact->m_ExtraData.GetAt(i);
        if (!entry || entry->m_nType < kMobile || entry->m_nType > kOffice)
            continue;
        m_own.shown[static_cast<size_t>(entry->m_nType)] = entry->m_sNumber;
        m_own.dialled[static_cast<size_t>(entry->m_nType)] = entry->m_sNumber;
        height += kNoResponseRowStep;
    }
    const bool ownAny = m_own.Count() > 0;
    m_bCardShown = !ownAny;
    // The vCard's numbers, while the contact lets them be seen.
    if (m_pContact->m_dwPrivacyFlag8 != 0)
        for (int kind = kMobile; kind < kKinds; ++kind) {
            const std::u16string number = m_pContact->GetPhoneNumber(kind);
            if (number.empty())
                continue;
            std::u16string code, rest;
            SplitPhoneNumber(number, code, rest);
            m_card.shown[static_cast<size_t>(kind)] =
                code.empty() ? number : win::FormatW(u"(+%s) %s", code.c_str(), rest.c_str());
            m_card.dialled[static_cast<size_t>(kind)] = number;
            if (m_bCardShown)
                height += kNoResponseRowStep;
        }
    const bool cardAny = m_card.Count() > 0;
    if (!m_bCardShown && cardAny) {
        m_bMoreShown = true;
        height += 20;
    }
    if (ownAny) {
        m_bEditShown = true;
        if (!m_bMoreShown)
            height += 20;
    }
    if (m_nMode == kPhoneCall)
        height -= 40;
    m_nBodyHeight = height;
}

CNoResponseDlg::~CNoResponseDlg()
{
    m_Picture.SetUser(nullptr);
    m_Picture.SetOwner({});
}

CCheckBoxEx& CNoResponseDlg::Row(Kind kind)
{
    return kind == kMobile ? m_rowMobile : kind == kHome ? m_rowHome : m_rowOffice;
}

LRESULT CNoResponseDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1 || !m_pContact)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, m_nBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CNoResponseDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_btnAdd.Create(u"", kButtonStrip, this, IDC_ADD, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnCall.Create(u"", kButtonStrip, this, IDC_CALL, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CANCEL_CALL, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    const RECT none{0, 0, 1, 1};
    m_lblName.m_bBold = true;
    m_lblName.m_crText = kNoResponseNameColour;
    for (auto [label, id] : {std::pair{&m_lblName, IDC_NAME}, std::pair{&m_lblStatus, IDC_STATUS},
                             std::pair{&m_lblPrompt, IDC_PROMPT}, std::pair{&m_lblHint, IDC_HINT}}) {
        label->m_crBack = kNoResponseBodyColour;
        label->Create(u"", WS_CHILD | WS_VISIBLE, none, this, id);
    }
    for (auto [row, id] :
         {std::pair{&m_rowMobile, IDC_MOBILE}, std::pair{&m_rowOffice, IDC_OFFICE}, std::pair{&m_rowHome, IDC_HOME}}) {
        row->Create(u"", WS_CHILD | WS_TABSTOP | BS_AUTORADIOBUTTON | (id == IDC_MOBILE ? WS_GROUP : 0), none, this, id);
        row->m_bNoRtl = true;
    }
    PlaceButtons();
    UpdateTexts();
    LayoutControls();
    if (QWindow* handle = windowHandle())
        BringWindowToForeground(handle);
    m_btnCall.setFocus();
    return FALSE;
}

void CNoResponseDlg::PlaceButtons()
{
    const QMargins in = NonClientInsets();
    RECT body;
    GetBodyRect(&body);
    const int y = in.top() + body.top + m_nBodyHeight - 23, x = in.left() + body.left;
    m_btnAdd.MoveTo(x + 137, y);
    m_btnCall.MoveTo(x + 222, y);
    m_btnCancel.MoveTo(x + 307, y);
}

void CNoResponseDlg::UpdateTexts()
{
    SetCaption(Tr(m_nMode == kNoResponse ? u"No response" : u"Phone call"));
    const bool addHidden = m_bEditShown || (m_pContact && m_pContact->GetUserType() == kUserTypeWithoutNumbers);
    m_btnAdd.setVisible(!addHidden);
    m_btnAdd.SetText(Tr(u"Add"));
    m_btnCall.SetText(Tr(u"Call"));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_lblName.SetWindowText(m_pContact ? m_pContact->GetGuiName() : std::u16string());
    m_lblStatus.SetWindowText(Tr(u"is not responding."));
    m_lblPrompt.SetWindowText(Tr(u"Start a phone call to:"));
    const Numbers& set = Shown();
    for (int kind = kMobile; kind < kKinds; ++kind) {
        const std::u16string& number = set.shown[static_cast<size_t>(kind)];
        if (number.empty())
            continue;
        const std::u16string text = RowText(kind, number);
        Row(Kind(kind)).SetWindowText(text);
        Row(Kind(kind)).SetToolTipText(text);
    }
    const int bottom = m_nBodyHeight;
    if (m_nMode == kPhoneCall) {
        m_lblStatus.hide();
        m_lblHint.hide();
        m_rcSettings = RECT{};
    } else {
        m_lblHint.SetWindowText(Tr(u"To change the definition for 'no response', set the option in:"));
        const SIZE s = NoResponseMeasure(Tr(u"Video call settings"), false, true);
        m_rcSettings = RECT{29, bottom - 42, 29 + s.cx, bottom - 42 + s.cy};
    }
    const int y = m_nMode == kNoResponse ? bottom - 88 : bottom - 48;
    m_rcMoreText = m_rcMoreArrow = m_rcPreviousText = m_rcPreviousArrow = RECT{};
    if ((!m_bCardShown && m_card.Count() > 0) || (m_bCardShown && m_own.Count() > 0)) {
        const int right = kBodyWidth;
        const SIZE more = NoResponseMeasure(Tr(u"More numbers"), true, false);
        m_rcMoreArrow = RECT{right - 36, y, right - 20, y + kArrowSize};
        m_rcMoreText = RECT{m_rcMoreArrow.left - 3 - more.cx, y, m_rcMoreArrow.left - 3, y + more.cy};
        const SIZE previous = NoResponseMeasure(Tr(u"Previous numbers"), true, false);
        m_rcPreviousText = RECT{right - 20 - previous.cx, y, right - 20, y + previous.cy};
        m_rcPreviousArrow = RECT{m_rcPreviousText.left - 3 - kArrowSize, y, m_rcPreviousText.left - 3, y + kArrowSize};
    }
    m_rcEdit = RECT{};
    if (m_bEditShown) {
        const SIZE s = NoResponseMeasure(Tr(u"Edit phone numbers"), false, true);
        m_rcEdit = RECT{20, y, 20 + s.cx, y + s.cy};
    }
}

void CNoResponseDlg::LayoutControls()
{
    const QMargins in = NonClientInsets();
    RECT body;
    GetBodyRect(&body);
    const int x = in.left() + body.left, y = in.top() + body.top;
    m_lblName.setGeometry(x + 113, y + 17, 333, 15);
    m_lblStatus.setGeometry(x + 114, y + 31, 333, 15);
    m_lblPrompt.setGeometry(x + 13, y + 107, 380, 15);
    const Numbers& set = Shown();
    int top = kNoResponseFirstRowTop;
    bool first = true;
    for (Kind kind : {kMobile, kHome, kOffice}) {
        CCheckBoxEx& row = Row(kind);
        row.SetCheck(0);
        if (set.shown[static_cast<size_t>(kind)].empty()) {
            row.hide();
            continue;
        }
        row.setGeometry(x + kRowLeft, y + top, kRowWidth, kRowHeight);
        row.show();
        if (first)
            row.SetCheck(1);
        first = false;
        top += kNoResponseRowStep;
    }
    m_lblHint.setGeometry(x + 28, y + m_nBodyHeight - 55, 362, 15);
    m_Picture.Place(m_pContact.Get(), body.left + 14, body.top + 16);
    m_btnCall.setEnabled(true);
    m_btnCall.setFocus();
}

void CNoResponseDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top, bottom = m_nBodyHeight;
    CDCEx out(dc);
    out.FillSolidRect(kNoResponseBodyColour, body);
    if (QPainter* painter = win::gdi::PreparePainter(dc))
        m_Picture.Draw(*painter);
    const Numbers& set = Shown();
    int top = kNoResponseFirstRowTop;
    for (Kind kind : {kMobile, kHome, kOffice}) {
        if (set.shown[static_cast<size_t>(kind)].empty())
            continue;
        if (!m_kindIcons.IsEmpty())
            m_kindIcons.DrawPart(dc, L + 51, T + top - 4, kIconSize, kIconSize, kIconSize * kind, 0, kIconSize, kIconSize);
        top += kNoResponseRowStep;
    }
    GdiTFont underlined(u"Tahoma", 11, 4), bold(u"Tahoma", 11, 1), boldUnderlined(u"Tahoma", 11, 1 | 4);
    GdiTPen line(kNoResponseLineColour, 1);
    const auto at = [&](const RECT& r) { return RECT{L + r.left, T + r.top, L + r.right, T + r.bottom}; };
    if (m_nMode == kNoResponse) {
        out.DrawPlainText(Tr(u"Video call settings"), underlined, at(m_rcSettings), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
                          kNoResponseLinkColour);
        if (!m_infoIcon.IsEmpty())
            m_infoIcon.DrawAt(dc, L + 6, T + bottom - 55);
        out.DrawLine(line, POINT{L + 9, T + bottom - 65}, POINT{L + 382, T + bottom - 65});
    }
    const bool hovered = m_arrowMore.GetState() != 0 || m_arrowPrevious.GetState() != 0;
    GdiTFont& linkFont = hovered ? boldUnderlined : bold;
    if (m_bPreviousShown) {
        m_arrowPrevious.Draw(dc, false, L + m_rcPreviousArrow.left, T + m_rcPreviousArrow.top);
        out.DrawPlainText(Tr(u"Previous numbers"), linkFont, at(m_rcPreviousText), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
                          kMoreColour);
    }
    if (m_bMoreShown) {
        m_arrowMore.Draw(dc, false, L + m_rcMoreArrow.left, T + m_rcMoreArrow.top);
        out.DrawPlainText(Tr(u"More numbers"), linkFont, at(m_rcMoreText), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
                          kMoreColour);
    }
    if (m_bEditShown)
        out.DrawPlainText(Tr(u"Edit phone numbers"), underlined, at(m_rcEdit), DT_LEFT | DT_SINGLELINE | DT_NOPREFIX,
                          kNoResponseLinkColour);
    out.DrawLine(line, POINT{L + 9, T + 98}, POINT{L + 382, T + 98});
    out.GradientFillV(RECT{L, T + bottom - 26, body.right, T + bottom - 13}, 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(RECT{L, T + bottom - 13, body.right, T + bottom}, 0x525252, 0x6D6D6D);
}

void CNoResponseDlg::OnRowClicked(UINT id)
{
    for (Kind kind : {kMobile, kHome, kOffice})
        Row(kind).SetCheck(Row(kind).GetDlgCtrlID() == static_cast<int>(id) ? 1 : 0);
    m_btnCall.setEnabled(true);
}

void CNoResponseDlg::OnBtnOK()
{
    const Numbers& set = Shown();
    for (Kind kind : {kHome, kMobile, kOffice}) {
        if (Row(kind).GetCheck() != 1)
            continue;
        const std::u16string number = set.dialled[static_cast<size_t>(kind)];
        if (!number.empty()) {
            try {
                DialPhoneNumber(number, kind, m_pContact, m_pContact ? m_pContact->GetGuiName() : std::u16string(),
                                GetSafeHwnd(), false);
            } catch (...) {
                LogWrite(NORESPONSE_LOG(LOG_ERROR), u"CNoResponseDlg::OnBtnOK()");
            }
        }
        break;
    }
    EndDialog(win::ui::IDOK);
}

void CNoResponseDlg::OnBtnAdd()
{
    EndDialog(win::ui::IDCANCEL);
    hide();
    // The editor opens once this dialog is gone.
    const CObjPtr<CGUIUser> contact = m_pContact;
    QTimer::singleShot(0, QCoreApplication::instance(), [contact] {
        IMainDlgHost* host = GetMainDlgHost();
        if (!host || !contact)
            return;
        if (contact->m_nPhoneBookId != -1) {
            host->EditPhoneContact(contact.Get());
            return;
        }
        CObjPtr<CGUIUsers> users(new CGUIUsers);
        users->SetAt(contact->GetUserName(), contact);
        host->ShowModule(kModuleAddPhoneNumber, users.Get(), u"", nullptr, 0, u"", 0);
    });
}

void CNoResponseDlg::OnBtnCancel() { SendMessage(WM_CLOSE, 0, 0); }

void CNoResponseDlg::ShowCardNumbers(bool card)
{
    m_bCardShown = card;
    m_bPreviousShown = card;
    m_bMoreShown = !card;
    m_nBodyHeight = 225 + kNoResponseRowStep * Shown().Count() - (m_nMode == kPhoneCall ? 40 : 0);
    resize(width(), m_nBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    PlaceButtons();
    LayoutControls();
    UpdateTexts();
    Invalidate();
}

POINT CNoResponseDlg::BodyPoint(POINT client) const
{
    RECT body;
    GetBodyRect(&body);
    return POINT{client.x - body.left, client.y - body.top};
}

void CNoResponseDlg::OnMouseMoveAt(POINT p)
{
    if (Contains(m_rcSettings, p) || Contains(m_rcEdit, p)) {
        setCursor(Qt::PointingHandCursor);
        return;
    }
    unsetCursor();
    const int more = m_bMoreShown && (Contains(m_rcMoreText, p) || Contains(m_rcMoreArrow, p)) ? 1 : 0;
    const int previous = m_bPreviousShown && (Contains(m_rcPreviousText, p) || Contains(m_rcPreviousArrow, p)) ? 1 : 0;
    // The dialog keeps the mouse while a link is hovered, so that leaving it, even out of the window,
    // puts its arrow back.
    if (more || previous)
        SetCapture();
    else if (GetCapture() == this)
        ReleaseCapture();
    if ((more && m_arrowMore.GetState() == 2) || (previous && m_arrowPrevious.GetState() == 2))
        return;
    if (more != m_arrowMore.GetState()) {
        m_arrowMore.SetState(more);
        InvalidateLinkStrip(m_rcMoreArrow, true);
    }
    if (previous != m_arrowPrevious.GetState()) {
        m_arrowPrevious.SetState(previous);
        InvalidateLinkStrip(m_rcPreviousArrow, false);
    }
}

RECT CNoResponseDlg::LinkStrip(const RECT& arrow, bool textLeft) const
{
    RECT body;
    GetBodyRect(&body);
    RECT strip{arrow.left + body.left, arrow.top + body.top, arrow.right + body.left, arrow.bottom + body.top};
    (textLeft ? strip.left : strip.right) += textLeft ? -kLinkStripReach : kLinkStripReach;
    return strip;
}

void CNoResponseDlg::InvalidateLinkStrip(const RECT& arrow, bool textLeft)
{
    const RECT strip = LinkStrip(arrow, textLeft);
    InvalidateRect(&strip);
}

void CNoResponseDlg::OnLButtonDownAt(POINT p)
{
    try {
        setFocus();
        if (Contains(m_rcEdit, p)) {
            OnBtnAdd();
        } else if (Contains(m_rcSettings, p)) {
            setCursor(Qt::PointingHandCursor);
            if (IMainDlgHost* host = GetMainDlgHost())
                host->ShowModule(kModuleSettings, nullptr, u"", nullptr, kSettingsVideoCallPage, u"", 0);
        } else if (m_bMoreShown && Contains(m_rcMoreArrow, p)) {
            m_arrowMore.SetState(2);
            InvalidateLinkStrip(m_rcMoreArrow, true);
        } else if (m_bPreviousShown && Contains(m_rcPreviousArrow, p)) {
            m_arrowPrevious.SetState(2);
            InvalidateLinkStrip(m_rcPreviousArrow, false);
        }
    } catch (...) {
        LogWrite(NORESPONSE_LOG(LOG_ERROR), u"CNoResponseDlg::OnLButtonDown");
    }
}

void CNoResponseDlg::OnLButtonUpAt(POINT p)
{
    if (m_bMoreShown && (Contains(m_rcMoreText, p) || Contains(m_rcMoreArrow, p))) {
        m_arrowMore.SetState(0);
        // The links move with the new set; the next move over one takes the mouse again.
        if (GetCapture() == this)
            ReleaseCapture();
        ShowCardNumbers(true);
    } else if (m_bPreviousShown && (Contains(m_rcPreviousText, p) || Contains(m_rcPreviousArrow, p))) {
        m_arrowPrevious.SetState(0);
        if (GetCapture() == this)
            ReleaseCapture();
        ShowCardNumbers(false);
    }
}

LRESULT CNoResponseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const POINT client{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
    case WM_CLOSE: EndDialog(win::ui::IDCANCEL); return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED &&
            (LOWORD(wParam) == IDC_MOBILE || LOWORD(wParam) == IDC_HOME || LOWORD(wParam) == IDC_OFFICE)) {
            OnRowClicked(LOWORD(wParam));
            return 0;
        }
        break;
    case WM_MOUSEMOVE: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        OnMouseMoveAt(BodyPoint(client));
        return result;
    }
    case WM_LBUTTONDOWN: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        OnLButtonDownAt(BodyPoint(client));
        return result;
    }
    case WM_LBUTTONUP: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        OnLButtonUpAt(BodyPoint(client));
        return result;
    }
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

void CNoResponseDlg::OnLangChanged()
{
    if (IsDestroyed() || !m_btnCall.GetStrip())
        return;
    UpdateTexts();
    Invalidate();
}
