#include "vcalldlg/ReportAbuseDlg.h"

#include "guidlgs/EventBrowser.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MemDc.h"
#include "model/GUIUsers.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/UrlEncoding.h"
#include "platform/win/Text.h"
#include "runtime/ImportHooks.h"
#include "vcall/VCUser.h"

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QUrl>

using namespace win::ui;

namespace {

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF), kReportBlack = RGB(0, 0, 0), kCloseText = 0xDADADA;
constexpr int kBold = 1, kItalic = 2;
constexpr char16_t kConnecting[] = u"Connecting to Velmo...";
constexpr char16_t kFailed[] = u"Failed to connect to Velmo.\nPlease try again later.";

using i18n::Tr;

std::u16string EncodedForReport(const std::u16string& value) { return win::Utf8ToUtf16(UrlPercentEncode(value)); }

// Only a web page is opened as the report page.
bool IsReportWebAddress(const std::u16string& address)
{
    const QUrl url(QString::fromUtf16(address.c_str()));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

// ---- The inner dialog ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CReportAbuseDlg, win::ui::Dialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_DESTROY, &CReportAbuseDlg::OnDestroy)
ON_MESSAGE(WM_BROWSER_PAGE_LOADED, &CReportAbuseDlg::OnPageLoaded)
ON_MESSAGE(WM_BROWSER_NAVIGATE_ERROR, &CReportAbuseDlg::OnNavigateError)
ON_MESSAGE(WM_REPORT_ABUSE_CANCEL, &CReportAbuseDlg::OnPageCancel)
END_MESSAGE_MAP()

CReportAbuseDlg::CReportAbuseDlg(Window* parent) : Dialog(parent) {}

CReportAbuseDlg::~CReportAbuseDlg()
{
    m_pParticipant = nullptr;
    m_pContact = nullptr;
    if (!m_animation.IsDestroyed())
        m_animation.DestroyWindow();
}

void CReportAbuseDlg::SetParticipant(CVCUser* participant) { m_pParticipant = CObjPtr<CVCUser>(participant); }

void CReportAbuseDlg::SetContact(CGUIUser* contact) { m_pContact = CObjPtr<CGUIUser>(contact); }

std::u16string CReportAbuseDlg::BuildPageAddress()
{
    const CGlobalParams* params = CGlobalParams::GetInstance();
    const std::u16string base = params ? params->GetAbuseUrl() : std::u16string();
    if ((!m_pParticipant && !m_pContact) || !IsReportWebAddress(base)) {
        m_bFailed = true;
        return {};
    }
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    std::u16string reportedId, reportedName;
    if (m_pParticipant) {
        reportedId = CGUIUser::UserNameFromJid(m_pParticipant->GetId());
        CriticalSectionLock lock(m_pParticipant->m_StateLock);
        reportedName = m_pParticipant->m_DisplayName;
    } else {
        reportedId = m_pContact->GetUserName();
        reportedName = m_pContact->GetGuiName();
    }
    return base + u"?myvelmoid=" + EncodedForReport(self ? self->GetUserName() : std::u16string()) + u"&abusevelmoid=" +
           EncodedForReport(reportedId) + u"&abusevelmoname=" + EncodedForReport(reportedName) + u"&lang=" +
           EncodedForReport(i18n::Locale::Get().GetLanguage());
}

BOOL CReportAbuseDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateLoadingAnimation();
    OpenPage();
    PlaceLoadingAnimation();
    return TRUE;
}

void CReportAbuseDlg::CreateLoadingAnimation()
{
    m_animation.m_nResId = kAnimationGif;
    m_animation.m_strResType = "GIF";
    m_animation.m_crBack = kWhite;
    m_animation.m_nFrameDelay = 200;
    m_animation.Create(u"", RECT{0, 0, 0, 0}, this, kAnimationId);
    m_animation.show();
    m_animation.m_bRunning = true;
    m_animation.Play();
}

void CReportAbuseDlg::OpenPage()
{
    try {
        m_pPage = std::make_unique<CEventBrowserReportAbuse>(this, BuildPageAddress());
        m_pPage->Create(this);
        // Invisible while it loads.
        m_pPage->setGeometry(0, 0, 0, 0);
        RegisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
    } catch (...) {
    }
}

void CReportAbuseDlg::PlaceLoadingAnimation()
{
    if (m_animation.IsDestroyed())
        return;
    const RECT c = GetClientRect();
    m_animation.setGeometry((RectWidth(c) - kAnimationSize) / 2, (RectHeight(c) - 129) / 2, kAnimationSize,
                            kAnimationSize);
}

void CReportAbuseDlg::OnSize(UINT, int, int) { PlaceLoadingAnimation(); }

void CReportAbuseDlg::StopAnimation()
{
    if (m_animation.IsDestroyed())
        return;
    m_animation.hide();
    m_animation.m_bRunning = false;
    m_animation.Play();
}

LRESULT CReportAbuseDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kWhite, c);
    const int w = RectWidth(c), h = RectHeight(c);
    if (m_bFailed) {
        GdiTFont font(u"Arial", 14, kBold);
        QFont measure(QStringLiteral("Arial"));
        measure.setPixelSize(14);
        measure.setBold(true);
        const int lineHeight = QFontMetrics(measure).height();
        const std::u16string text = Tr(kFailed);
        const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), u'\n'));
        const int t = lineHeight * lines;
        const int y = c.top + (h - t) / 2 + 10;
        dc.DrawText(text, font, RECT{c.left, y, c.right, y + t}, DT_END_ELLIPSIS | DT_CENTER, kReportBlack);
    } else {
        GdiTFont font(u"Arial", 12, kItalic);
        const int x = (w - 200) / 2, y = h / 2;
        dc.DrawText(Tr(kConnecting), font, RECT{x, y, x + 200, y + 60}, DT_WORDBREAK | DT_CENTER, kReportBlack);
    }
    return TRUE;
}

LRESULT CReportAbuseDlg::OnPageLoaded(WPARAM, LPARAM)
{
    if (m_pPage && !m_pPage->IsDestroyed()) {
        const RECT c = GetClientRect();
        m_pPage->setGeometry(c.left, c.top, RectWidth(c), RectHeight(c));
    }
    StopAnimation();
    return 0;
}

LRESULT CReportAbuseDlg::OnNavigateError(WPARAM, LPARAM)
{
    m_bFailed = true;
    ClosePage();
    Invalidate();
    return 0;
}

LRESULT CReportAbuseDlg::OnPageCancel(WPARAM, LPARAM)
{
    if (Window* parent = GetParentWindow())
        parent->PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

void CReportAbuseDlg::ClosePage()
{
    try {
        if (m_pPage && !m_pPage->IsDestroyed()) {
            UnregisterBrowserFocusWindow(m_pPage->GetSafeHwnd());
            m_pPage->DestroyWindow();
            m_pPage.reset();
            StopAnimation();
        }
    } catch (...) {
    }
}

LRESULT CReportAbuseDlg::OnDestroy(WPARAM, LPARAM)
{
    ClosePage();
    return 0;
}

// ---- The outer dialog ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CReportAbuseBaseDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_SIZE, &CReportAbuseBaseDlg::OnSizeMsg)
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_CLOSE, &CReportAbuseBaseDlg::OnCloseMsg)
ON_COMMAND(CReportAbuseBaseDlg::kCloseId, &CReportAbuseBaseDlg::OnCloseButton)
END_MESSAGE_MAP()

CReportAbuseBaseDlg::CReportAbuseBaseDlg(Window* parent, CVCUser* participant)
    : CVelmoBaseDlg(IDD, parent), m_pParticipant(participant)
{
    m_bHelpShown = FALSE;
}

CReportAbuseBaseDlg::CReportAbuseBaseDlg(Window* parent, CGUIUser* contact)
    : CVelmoBaseDlg(IDD, parent), m_pContact(contact)
{
    m_bHelpShown = FALSE;
}

CReportAbuseBaseDlg::~CReportAbuseBaseDlg()
{
    m_pInner.reset();
    m_pParticipant = nullptr;
    m_pContact = nullptr;
}

BOOL CReportAbuseBaseDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_pInner = std::make_unique<CReportAbuseDlg>(this);
    if (m_pParticipant)
        m_pInner->SetParticipant(m_pParticipant.Get());
    else if (m_pContact)
        m_pInner->SetContact(m_pContact.Get());
    m_pInner->CreateModeless();
    SetCaption(Tr(u"Report Abuse"));
    resize(kWidth, kHeight);
    if (Window* parent = GetParentWindow()) {
        const QRect p = parent->frameGeometry();
        move(p.center().x() - kWidth / 2, p.center().y() - kHeight / 2);
    }
    m_btnClose.Create(Tr(u"Close"), kClosePicture, this, kCloseId, 0, 0, 0);
    LayoutCloseButton();
    PlacePage();
    m_pInner->show();
    return TRUE;
}

void CReportAbuseBaseDlg::LayoutCloseButton()
{
    if (!m_btnClose.IsDestroyed()) {
        const RECT r = m_btnClose.GetRect();
        const int w = RectWidth(r), h = RectHeight(r);
        const RECT c = GetClientRect();
        m_btnClose.MoveTo(571 - w, c.bottom - h - (50 - h) / 2);
        m_btnClose.SetText(Tr(u"Close"));
        m_btnClose.Invalidate();
    }
    m_btnClose.m_strFontFace = u"Arial";
    m_btnClose.m_nFontHeight = 10;
    m_btnClose.m_nFontStyle = kBold;
    m_btnClose.m_crText = kCloseText;
}

void CReportAbuseBaseDlg::PlacePage()
{
    if (m_pInner && !m_pInner->IsDestroyed())
        m_pInner->setGeometry(kPageRect.left, kPageRect.top, RectWidth(kPageRect), RectHeight(kPageRect));
}

LRESULT CReportAbuseBaseDlg::OnSizeMsg(WPARAM kind, LPARAM lParam)
{
    CVelmoBaseDlg::OnSize(static_cast<UINT>(kind), LOWORD(lParam), HIWORD(lParam));
    PlacePage();
    return 0;
}

LRESULT CReportAbuseBaseDlg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto mem(target, &c);
    CDCEx dc(mem);
    dc.FillSolidRect(kReportBlack, c);
    return TRUE;
}
