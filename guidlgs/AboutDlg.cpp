#include "guidlgs/AboutDlg.h"

#include "guidlgs/HelpTopics.h"
#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/VersionText.h"
#include "platform/ui/Messages.h"
#include "platform/win/Format.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

namespace {

constexpr COLORREF kAboutWhite = 0xFFFFFF, kAboutBlack = 0x000000, kAboutLinkColour = 0x1EA5F8;
// The codec vendor's address as shown and opened (a catalogue entry, so a translation may name a
// local page).
constexpr const char16_t* kVendorAddress = u"https://www.webmproject.org/";

using i18n::Tr;

SIZE AboutMeasure(HDC dc, const std::u16string& text, GdiTFont& font)
{
    return CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
}

} // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CAboutDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CAboutDlg::OnDestroyMsg)
ON_COMMAND(IDC_ABOUT_CLOSE, &CAboutDlg::OnCloseButton)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CVelmoBaseDlg(IDD, nullptr)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CAboutDlg::~CAboutDlg() = default;

LRESULT CAboutDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, kBodyHeight + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    return 0;
}

BOOL CAboutDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    m_strVersion = OwnVersionText();
    m_header.LoadPngResource(nullptr, kHeaderPicture);
    m_logo.LoadPngResource(nullptr, kLogoPicture);
    m_btnClose.m_crText = kAboutWhite;
    m_btnClose.m_nFontHeight = 12;
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    m_btnClose.Create(u"", kButtonStrip, this, IDC_ABOUT_CLOSE, body.left + in.left() + kBodyWidth - 127,
                      body.top + in.top() + kBodyHeight - 34, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    ApplyTexts();
    PlaceLinks();
    return FALSE;
}

void CAboutDlg::ApplyTexts()
{
    SetCaption(Tr(u"About Velmo"));
    m_btnClose.SetWindowText(Tr(u"Close"));
}

void CAboutDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    PlaceLinks();
    Invalidate();
}

std::u16string CAboutDlg::LinkAddress(int link)
{
    if (link == kLinkVendor)
        return Tr(kVendorAddress);
    CSettingsReg::CConn conn;
    conn.Load();
    return CWebEndpoint::MakeUrl(conn.WebPortal, link == kLinkEula ? u"TermsAndPolicies.aspx?pname=EULA"
                                                                   : u"TermsAndPolicies.aspx?pname=PrivacyPolicy");
}

int CAboutDlg::LinkAt(POINT client) const
{
    for (int i = 0; i < kLinkCount; ++i)
        if (!IsRectEmpty(m_rcLinks[i]) && PtInRect(&m_rcLinks[i], client.x, client.y))
            return i;
    return -1;
}

void CAboutDlg::PlaceLinks()
{
    HDC screen = win::ui::GetDC(nullptr);
    DrawLinks(screen, false);
    win::ui::ReleaseDC(nullptr, screen);
}

// The vendor's address and the agreement row, measured piece by piece; drawn when `paint`. The link
// rectangles are kept in client coordinates.
void CAboutDlg::DrawLinks(HDC dc, bool paint)
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = paint ? QMargins() : NonClientInsets();
    const int x0 = body.left, y0 = body.top;
    const int cx = in.left(), cy = in.top();
    GdiTFont normal(u"Arial", 11, 0), bold(u"Arial", 11, 1);
    CDCEx out(dc);
    const auto keep = [&](int link, const RECT& drawn) {
        m_rcLinks[link] = RECT{drawn.left + cx, drawn.top + cy, drawn.right + cx, drawn.bottom + cy};
    };
    const std::u16string vendor = Tr(kVendorAddress);
    const SIZE v = AboutMeasure(dc, vendor, bold);
    const RECT vendorRect{x0 + 7, y0 + kBodyHeight - 102, x0 + 7 + v.cx, y0 + kBodyHeight - 87};
    keep(kLinkVendor, vendorRect);
    if (paint)
        out.DrawText(vendor, bold, vendorRect, DT_SINGLELINE | DT_NOPREFIX, kAboutLinkColour);

    const int top = y0 + kBodyHeight - 69;
    int x = x0 + 7;
    const auto piece = [&](const std::u16string& text, GdiTFont& font, COLORREF colour, int link) {
        const SIZE s = AboutMeasure(dc, text, font);
        const RECT r{x, top, x + s.cx, top + s.cy};
        if (link >= 0)
            keep(link, r);
        if (paint)
            out.DrawText(text, font, r, DT_SINGLELINE | DT_NOPREFIX, colour);
        x = r.right;
    };
    const bool english = i18n::Locale::Get().GetLanguageCode(true) == u"en";
    if (english) {
        piece(Tr(u"See our"), normal, kAboutBlack, -1);
        x += 2;
    }
    piece(Tr(u"EULA"), bold, kAboutLinkColour, kLinkEula);
    if (english) {
        x += 2;
        piece(Tr(u"and"), normal, kAboutBlack, -1);
        x += 2;
    } else {
        x += 7;
    }
    piece(Tr(u"Privacy Policy"), bold, kAboutLinkColour, kLinkPrivacy);
}

void CAboutDlg::OnCloseButton() { SendMessage(WM_CLOSE); }

LRESULT CAboutDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_MOUSEMOVE:
        if (LinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        return Window::DefWindowProc(message, wParam, lParam);
    case WM_LBUTTONDOWN:
        if (const int link = LinkAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); link >= 0)
            OpenUrl(LinkAddress(link));
        break;
    default: break;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

LRESULT CAboutDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(static_cast<win::ui::Window*>(this)));
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CAboutDlg::OnDestroy()");
    }
    return 0;
}

void CAboutDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx out(dc);
    out.FillSolidRect(kAboutWhite, body);
    out.FillSolidRect(kAboutBlack, at(0, kBodyHeight - 40, kBodyWidth, kBodyHeight));
    if (!m_header.IsEmpty()) {
        for (int x = 0; x < kBodyWidth; x += m_header.GetWidth())
            m_header.DrawPart(dc, body.left + x, body.top, std::min(m_header.GetWidth(), kBodyWidth - x),
                              std::min(m_header.GetHeight(), 66), 0, 0, std::min(m_header.GetWidth(), kBodyWidth - x),
                              std::min(m_header.GetHeight(), 66));
    }
    if (!m_logo.IsEmpty())
        m_logo.DrawAt(dc, body.left + kBodyWidth - 115, body.top + 17);
    GdiTFont title(u"Arial", 16, 1), version(u"Arial", 13, 0), text(u"Arial", 11, 0);
    const std::u16string product = Tr(u"Velmo");
    out.DrawText(product, title, at(18, 10, 490, 35), DT_SINGLELINE | DT_NOPREFIX, kAboutWhite);
    const int dash = 18 + AboutMeasure(dc, product, title).cx + 54;
    out.DrawText(u"-", title, at(dash, 10, 490, 35), DT_SINGLELINE, kAboutWhite);
    const int after = dash + AboutMeasure(dc, u"-", title).cx + 10;
    out.DrawText(win::FormatW(Tr(u"Version %s").c_str(), m_strVersion.c_str()), version, at(after, 12, 490, 37),
                 DT_SINGLELINE | DT_NOPREFIX, kAboutWhite);
    const UINT wrap = DT_WORDBREAK | DT_NOPREFIX;
    out.DrawText(Tr(u"Velmo is a product of Velmo Ltd.\nVelmo and the Velmo logo are trademarks of Velmo Ltd."), text,
                 at(7, 62, 490, 92), wrap, kAboutBlack);
    out.DrawText(Tr(u"Warning: this program is protected by copyright law and international treaties.\n"
                    u"Unauthorized reproduction or distribution of this program, or any portion of it,\n"
                    u"may result in severe civil and criminal penalties, and will be prosecuted\n"
                    u"to the maximum extent possible under the law."),
                 text, at(7, 100, 490, 155), wrap, kAboutBlack);
    out.DrawText(Tr(u"Video compression uses the VP8 codec of the WebM project,\nreleased under a BSD-style licence.\n"
                    u"For more information, visit:\nAudio compression uses the Siren14 codec licensed from Polycom."),
                 text, at(7, 157, 490, 232), wrap, kAboutBlack);
    DrawLinks(dc, true);
    // The rectangles drawn are in the painting's coordinates: kept in the client's.
    PlaceLinks();
}
