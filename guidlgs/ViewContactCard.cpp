#include "guidlgs/ViewContactCard.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/AppHelpers.h"
#include "model/CountryTable.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VCard.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <ctime>

namespace {

using i18n::Tr;

constexpr COLORREF kViewContactCardBodyColour = RGB(247, 248, 250), kViewContactCardWhite = RGB(255, 255, 255), kLabelColour = RGB(255, 153, 0),
                   kValueColour = RGB(68, 75, 87), kMissingColour = RGB(160, 160, 164),
                   kViewContactCardLineColour = RGB(204, 204, 204), kViewContactCardDisabledButtonText = RGB(137, 145, 156);
constexpr UINT kRowFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
constexpr int kLabelLeft = 107, kLabelRight = 242, kValueLeft = 234, kRight = 459, kViewContactCardFirstRowTop = 68, kViewContactCardRowStep = 26;
// The "subscription both" bit of the roster flags: the contact sees the viewer too.
constexpr DWORD kSubscriptionTo = 0x1, kSubscriptionInList = 0x3;
// Seconds from the file-time epoch (1601) to the Unix one.
constexpr long long kEpochDifference = 11644473600LL;

#define CARD_LOG(level) LOG_SITE_NAMED("gdgs", u"ViewContactCard", level)

} // namespace

BEGIN_MESSAGE_MAP(CViewContactCard, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CViewContactCard::OnCreate)
ON_COMMAND(IDC_CLOSE_CARD, &CViewContactCard::OnBtnClose)
END_MESSAGE_MAP()

CViewContactCard::CViewContactCard() : CVelmoBaseDlg(IDD, nullptr)
{
    EnsureSkinPictures();
    m_bHelpShown = TRUE;
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    m_Picture.m_dwStyle |= 0x20;
    m_Picture.SetOwner([this](const QRect& area) {
        if (!IsDestroyed())
            update(area.translated(NonClientInsets().left(), NonClientInsets().top()));
    });
    m_header.LoadPngResource(nullptr, kHeaderBand);
    m_footer.LoadPngResource(nullptr, kFooterBand);
}

CViewContactCard::~CViewContactCard()
{
    try {
        m_usage.Abort();
    } catch (...) {
    }
    CObserver::DetachAll();
    m_Picture.SetUser(nullptr);
    m_Picture.SetOwner({});
}

BOOL CViewContactCard::CreateModeless() { return CVelmoBaseDlg::CreateModeless(); }

// ---- the contact ---------------------------------------------------------------------------------

void CViewContactCard::RequestVCardOfStranger()
{
    if (!m_pContact)
        return;
    const int type = m_pContact->GetUserType();
    if ((m_pContact->m_dwSubscription & kSubscriptionInList) != 0 || type == USER_PHONEBOOK || type == USER_FACEBOOK)
        return;
    if (IMainDlgHost* host = GetMainDlgHost())
        if (IJabberCtx* jabber = host->MainJabberCtx())
            jabber->GetVCard(m_pContact, false);
}

void CViewContactCard::SetUser(CGUIUser* contact)
{
    if (m_pContact)
        m_pContact->Detach(this);
    m_pContact = contact;
    if (m_pContact)
        m_pContact->Attach(this);
    RequestVCardOfStranger();
    // Nothing of the contact shown before stays.
    m_profile.Clear();
    for (std::u16string& text : m_rows)
        text.clear();
}

bool CViewContactCard::ShowsAnyOf(CGUIUsers* users) const
{
    return users && m_pContact && users->Lookup(m_pContact->GetUserName());
}

void CViewContactCard::UpdateGUI()
{
    RECT body;
    GetBodyRect(&body);
    m_Picture.m_dwStyle = (m_Picture.m_dwStyle & ~DWORD(PIC_STYLE_PRESENCE | PIC_STYLE_88X72)) | PIC_STYLE_60X50 |
                          PIC_STYLE_RINGS;
    m_Picture.Place(m_pContact.Get(), body.left + 25, body.top + 72);
    SetCaption(u"Velmo");
    Invalidate();
    try {
        RequestDetails();
    } catch (...) {
        LogWrite(CARD_LOG(LOG_ERROR), u"CViewContactCard::UpdateGUI() - failed to call web service");
    }
}

void CViewContactCard::RequestDetails()
{
    if (!m_pContact)
        return;
    if (m_pContact->GetUserType() == USER_FACEBOOK) {
        m_bDetailsArrived = true;
        UpdateCursor();
        return;
    }
    m_bDetailsArrived = false;
    UpdateCursor();
    SOAPUtils::VCard2::CInput_GetUserInformation request;
    SOAPUtils::CSoapElement& card = request.Group("vcard");
    card["uid"] = m_pContact->GetUserName();
    card["pid"] = u"";
    card["type"] = u"1";
    m_usage.Init(GUID{});
    request.Send(this, SOAPUtils::COwner{m_usage});
}

void CViewContactCard::InitBtns()
{
    m_btnClose.SetImage(kButtonStrip, 0, 0, false);
    m_btnClose.m_nFontStyle = 1;
    m_btnClose.m_strFontFace = u"Arial";
    m_btnClose.m_crText = kViewContactCardWhite;
    m_btnClose.m_crDisabledText = kViewContactCardDisabledButtonText;
    m_btnClose.SetText(Tr(u"Close"));
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && m_pContact) {
            CObjPtr<CGUIUsers> users(new CGUIUsers);
            users->SetAt(m_pContact->GetUserName(), m_pContact);
            host->SetTargetUsers(kTargetSource, users.Get());
        }
    } catch (...) {
        LogWrite(CARD_LOG(LOG_ERROR), u"CViewContactCard::InitBtns()");
    }
}

// ---- the details ---------------------------------------------------------------------------------

std::optional<std::u16string> CViewContactCard::BirthdayText(const std::u16string& value)
{
    if (value.empty() || value.size() > 20)
        return std::nullopt;
    unsigned long long fileTime = 0;
    for (char16_t c : value) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - u'0');
        if (fileTime > (~0ULL - digit) / 10)
            return std::nullopt;
        fileTime = fileTime * 10 + digit;
    }
    // File times end at the largest signed 64-bit value; a larger one would wrap into another date.
    if (fileTime > 0x7FFFFFFFFFFFFFFFULL)
        return std::nullopt;
    const std::time_t seconds = static_cast<std::time_t>(static_cast<long long>(fileTime / 10000000ULL) - kEpochDifference);
    std::tm date{};
    if (!gmtime_r(&seconds, &date))
        return std::nullopt;
    return FormatLongDate(date);
}

bool CViewContactCard::IsMutualContactOfViewer() const
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return false;
    CGUIUser* raw = host->GetUserByIdAndDomain(m_profile.m_strUid, m_profile.m_strJabberDomain);
    const CObjPtr<CGUIUser> owner(raw);
    if (raw)
        raw->ReleaseObj(); // the host added one for the caller; the holder keeps its own
    return owner && owner->IsContact() && (owner->m_dwSubscription & kSubscriptionTo) != 0;
}

bool CViewContactCard::MayShow(const std::u16string& visibility) const
{
    if (visibility == u"0")
        return true;
    if (visibility == u"1")
        return IsMutualContactOfViewer();
    return false;
}

bool CViewContactCard::MayShowPhones() const
{
    return m_pContact && m_pContact->m_nPresence != PRESENCE_UNKNOWN && m_pContact->m_dwPrivacyFlag8 != 0;
}

void CViewContactCard::ShowDetails()
{
    const CMyCardInfo& p = m_profile;
    if (!p.m_strUid.empty())
        m_rows[kId] = p.m_strUid;
    if (!p.m_strGender.empty() && MayShow(p.m_strVisibleGender))
        m_rows[kGender] = p.m_strGender == u"female" ? Tr(u"Female") : Tr(u"Male");
    if (!p.m_strBirthday.empty() && MayShow(p.m_strVisibleBirthday))
        if (const auto text = BirthdayText(p.m_strBirthday))
            m_rows[kBirthday] = *text;
    if (!p.m_strPreferredLanguage.empty())
        m_rows[kLanguage] = Tr(p.m_strPreferredLanguage);
    if (MayShowPhones()) {
        const std::pair<Row, const std::u16string*> phones[] = {
            {kMobile, &p.m_strMobile}, {kHome, &p.m_strHomePhone}, {kOffice, &p.m_strTelephoneNumber}};
        for (const auto& [row, number] : phones)
            if (!number->empty())
                m_rows[row] = *number;
    }
    std::u16string location;
    const std::u16string country = p.m_strCountry.empty() ? std::u16string() : GetCountryNameByCode(p.m_strCountry);
    for (const std::u16string& part : {p.m_strCity, p.m_strSt, country.empty() ? country : Tr(country)}) {
        if (part.empty())
            continue;
        if (!location.empty())
            location += u", ";
        location += part;
    }
    if (!location.empty())
        m_rows[kLocation] = location;
    Invalidate();
}

void CViewContactCard::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    m_bDetailsArrived = true;
    UpdateCursor();
    if (result)
        m_profile.ReadXml(result);
    if (m_pContact)
        m_pContact->RefreshPicture(true, true, false);
    ShowDetails();
}

void CViewContactCard::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    m_bDetailsArrived = true;
    UpdateCursor();
}

void CViewContactCard::UpdateCursor()
{
    if (!IsDestroyed())
        setCursor(m_bDetailsArrived ? Qt::ArrowCursor : Qt::BusyCursor);
}

void CViewContactCard::OnNotify(CEvtBase* event)
{
    auto* change = dynamic_cast<CEvtUserChange*>(event);
    auto* user = change ? dynamic_cast<CGUIUser*>(event->GetSubject()) : nullptr;
    if (user && m_pContact && !IsDestroyed() &&
        contact_text::ToLower(user->GetUserName()) == contact_text::ToLower(m_pContact->GetUserName())) {
        if (change->GetKinds() & USER_CHANGE_PHOTO)
            m_Picture.SetUser(m_pContact.Get());
        Invalidate();
    }
    CObserver::OnNotify(event);
}

void CViewContactCard::OnLangChanged()
{
    if (IsDestroyed() || !m_btnClose.GetStrip())
        return;
    UpdateGUI();
    m_btnClose.SetText(Tr(u"Close"));
    Invalidate();
}

// ---- the window ----------------------------------------------------------------------------------

LRESULT CViewContactCard::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CViewContactCard::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_btnClose.Create(u"", kButtonStrip, this, IDC_CLOSE_CARD, 0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    InitBtns();
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    m_btnClose.MoveTo(in.left() + body.left + 373, in.top() + body.top + (body.bottom - body.top) - 30);
    if (m_pContact) {
        m_pContact->Attach(this);
        RequestVCardOfStranger();
    }
    return TRUE;
}

void CViewContactCard::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    const int L = body.left, T = body.top, W = body.right - body.left, H = body.bottom - body.top;
    CDCEx out(dc);
    out.FillSolidRect(kViewContactCardBodyColour, body);
    if (!m_header.IsEmpty())
        out.TilePattern(m_header.GetHBitmap(), RECT{L, T, L + W + 1, T + m_header.GetHeight() + 1}, POINT{L, T});
    GdiTFont title(u"Arial", 14, 1);
    out.DrawPlainText(Tr(u"View profile"), title, RECT{L + 8, T + 10, L + 298, T + 25},
                      DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, kViewContactCardWhite);
    if (!m_pContact)
        return;
    if (QPainter* painter = win::gdi::PreparePainter(dc))
        m_Picture.Draw(*painter);

    static const char16_t* const kLabels[] = {u"Name:",   u"ID:",   u"Gender:", u"Birthday:", u"Language:",
                                              u"Mobile:", u"Home:", u"Office:", u"Location:"};
    GdiTFont label(u"Arial", 11, 1), value(u"Arial", 11, 0);
    GdiTPen line(kViewContactCardLineColour, 1);
    for (int i = 0; i < 9; ++i) {
        const int top = T + kViewContactCardFirstRowTop + kViewContactCardRowStep * i;
        out.DrawPlainText(Tr(kLabels[i]), label, RECT{L + kLabelLeft, top, L + kLabelRight, top + 15}, kRowFormat,
                          kLabelColour);
        if (i < 8)
            out.DrawLine(line, POINT{L + kLabelLeft, top + 20}, POINT{L + kRight, top + 20});
        std::u16string text = i == 0 ? m_pContact->GetGuiName() : m_rows[static_cast<size_t>(i - 1)];
        COLORREF colour = kValueColour;
        if (text.empty()) {
            text = Tr(u"Not available");
            colour = kMissingColour;
        }
        if (i == 8)
            out.DrawPlainText(text, value, RECT{L + kValueLeft, T + 276, L + kRight, T + 321},
                              DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX, colour);
        else
            out.DrawPlainText(text, value, RECT{L + kValueLeft, top, L + kRight, top + 15}, kRowFormat, colour);
    }
    if (!m_footer.IsEmpty()) {
        const int h = m_footer.GetHeight();
        out.TilePattern(m_footer.GetHBitmap(), RECT{L, T + H - h + 1, L + W + 1, T + H + 2}, POINT{L, T + H - h + 1});
    }
}

LRESULT CViewContactCard::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // A pending reply is dropped.
        try {
            m_usage.Abort();
        } catch (...) {
            LogWrite(CARD_LOG(LOG_ERROR), u"CViewContactCard::OnClose()");
        }
        DestroyWindow();
        return 0;
    case WM_DESTROY:
        try {
            m_usage.Abort();
        } catch (...) {
            LogWrite(CARD_LOG(LOG_ERROR), u"CViewContactCard::OnDestroy()");
        }
        try {
            if (m_pContact)
                m_pContact->Detach(this);
            if (IMainDlgHost* host = GetMainDlg() ? GetMainDlgHost() : nullptr)
                host->OnModuleIsClosing(kModuleId, reinterpret_cast<LPARAM>(static_cast<Window*>(this)));
        } catch (...) {
            LogWrite(CARD_LOG(LOG_ERROR), u"CViewContactCard::OnDestroy()");
        }
        break;
    case WM_MOUSEMOVE: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        UpdateCursor();
        return result;
    }
    case WM_LBUTTONDOWN: {
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        if (!IsDestroyed())
            setFocus();
        return result;
    }
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}
