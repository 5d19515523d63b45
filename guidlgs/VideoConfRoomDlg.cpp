#include "guidlgs/VideoConfRoomDlg.h"

#include "guidlgs/HelpTopics.h"
#include "guidlgs/IMLoginDlg.h"
#include "guiutils/DCEx.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Messages.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Rect.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

namespace {

using i18n::Tr;

constexpr const char16_t* kVideoConfRoomLinkText = u"Video chat room settings";
constexpr COLORREF kVideoConfRoomLinkColour = 0xD3983B;
constexpr UINT kVideoConfRoomTextFormat = DT_NOPREFIX | DT_WORDBREAK | DT_BOTTOM;

} // namespace

BEGIN_MESSAGE_MAP(CVideoConfRoomDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CVideoConfRoomDlg::OnCreate)
ON_COMMAND(IDC_ROOM_OK, &CVideoConfRoomDlg::OnOkButton)
END_MESSAGE_MAP()

CVideoConfRoomDlg::CVideoConfRoomDlg(win::ui::Window* parent, int kind, int count)
    : CVelmoBaseDlg(IDD, parent), m_nKind(kind), m_nCount(count)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CVideoConfRoomDlg::~CVideoConfRoomDlg() = default;

RECT CVideoConfRoomDlg::BodyRect(int left, int top, int right, int bottom) const
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int x = body.left + in.left(), y = body.top + in.top();
    return RECT{x + left, y + top, x + right, y + bottom};
}

LRESULT CVideoConfRoomDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kBodyWidth + 2 * m_nFrameWidth, BodyHeight() + m_nCaptionHeight + m_nFrameHeight);
    CentreInWorkArea();
    CenterOnMonitor();
    return 0;
}

BOOL CVideoConfRoomDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    ModifyStyle(WS_CAPTION, 0);
    const RECT ok = BodyRect(kBodyWidth - 86, BodyHeight() - 23, kBodyWidth, BodyHeight());
    m_btnOK.Create(u"", kButtonStrip, this, IDC_ROOM_OK, ok.left, ok.top, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    ApplyTexts();
    m_btnOK.setFocus();
    return FALSE;
}

void CVideoConfRoomDlg::ApplyTexts()
{
    SetCaption(Tr(u"Video chat rooms"));
    m_btnOK.SetWindowText(Tr(u"OK"));
    PlaceLink();
}

void CVideoConfRoomDlg::PlaceLink()
{
    m_rcLink = RECT{};
    if (m_nKind != kKindInactive)
        return;
    GdiTFont font(u"Tahoma", 11, 4);
    const std::u16string text = Tr(kVideoConfRoomLinkText);
    HDC screen = win::ui::GetDC(nullptr);
    const SIZE size = CDCEx(screen).MeasureText(text.c_str(), static_cast<int>(text.size()), font);
    win::ui::ReleaseDC(nullptr, screen);
    m_rcLink = BodyRect(60, 75, 60 + size.cx, 75 + size.cy);
}

void CVideoConfRoomDlg::OnLangChanged()
{
    if (IsDestroyed())
        return;
    ApplyTexts();
    Invalidate();
}

void CVideoConfRoomDlg::OnOkButton() { EndDialog(win::ui::IDOK); }

std::u16string CVideoConfRoomDlg::MainText() const
{
    switch (m_nKind) {
    case kKindFull: {
        const std::u16string format = i18n::Locale::Get().Translate(
            u"Your video chat room is currently full\n(with %d people).",
            u"Your video chat room is currently full\n(with %d people).", m_nCount);
        WCHAR text[500] = {};
        i18n::FormatPositional(text, std::size(text), format.c_str(), m_nCount);
        return text;
    }
    case kKindInactive:
        return Tr(u"Your video chat room is currently inactive.\nYou can activate your room from the following link:");
    default: return Tr(u"In order to enter another video chat room,\nyou need to exit from your current room.");
    }
}

std::u16string CVideoConfRoomDlg::SecondText() const
{
    if (m_nKind == kKindFull)
        return Tr(u"Please try again later.");
    if (m_nKind == kKindInactive)
        return Tr(kVideoConfRoomLinkText);
    return {};
}

LRESULT CVideoConfRoomDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN) {
        const bool over = !IsRectEmpty(m_rcLink) && PtInRect(&m_rcLink, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (over)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        const LRESULT result = CVelmoBaseDlg::WindowProc(message, wParam, lParam);
        if (over && message == WM_LBUTTONDOWN) {
            try {
                // The address the service named, opened only as a web address.
                if (IMainDlgHost* host = GetMainDlgHost())
                    if (CIMLoginDlg* pane = host->LoginDlg())
                        OpenUrl(pane->m_strRoomSettingUrl);
            } catch (...) {
                LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CVideoConfRoomDlg::OnLButtonDown");
            }
        }
        return result;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

void CVideoConfRoomDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx out(dc);
    out.FillSolidRect(kBodyColour, body);
    try {
        if (IMainDlgHost* host = GetMainDlgHost(); host && host->MainDlg())
            if (QPainter* painter = win::gdi::PreparePainter(dc))
                host->DrawIconFromStrip(*painter, body.left + 10, body.top + 15, kStripCell);
    } catch (...) {
    }
    GdiTFont text(u"Tahoma", 11, 0), underlined(u"Tahoma", 11, 4);
    switch (m_nKind) {
    case kKindFull:
        out.DrawText(MainText(), text, at(60, 20, 345, 50), kVideoConfRoomTextFormat, 0);
        out.DrawText(SecondText(), text, at(60, 55, 345, 85), kVideoConfRoomTextFormat, 0);
        break;
    case kKindInactive: {
        out.DrawText(MainText(), text, at(60, 20, 345, 50), kVideoConfRoomTextFormat, 0);
        const int w = m_rcLink.right - m_rcLink.left, h = m_rcLink.bottom - m_rcLink.top;
        out.DrawText(SecondText(), underlined, at(60, 75, 60 + w, 75 + h), kVideoConfRoomTextFormat, kVideoConfRoomLinkColour);
        break;
    }
    default: out.DrawText(MainText(), text, at(60, 20, 345, 70), kVideoConfRoomTextFormat, 0); break;
    }
    const int h = BodyHeight();
    out.GradientFillV(at(0, h - 26, kBodyWidth, h - 13), 0xD4D4D4, 0x6E6E6E);
    out.GradientFillV(at(0, h - 13, kBodyWidth, h), 0x525252, 0x6D6D6D);
}
