#include "guidlgs/EditExternalAppDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/WindowHelpers.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

constexpr COLORREF kEditExternalAppBodyColour = RGB(247, 248, 250);
constexpr COLORREF kEditExternalAppTextColour = RGB(68, 75, 87);
constexpr COLORREF kEditExternalAppWhite = RGB(255, 255, 255);
constexpr int kEditExternalAppBodyWidth = 380;
constexpr int kEditExternalAppBodyHeight = 250;
// The answers' buttons: one below the other, left-aligned under the program's details.
constexpr int kButtonsLeft = 60;
constexpr int kEditExternalAppButtonsTop = 130;
constexpr int kButtonsStep = 36;

// The dialog's result for an answer: apart from IDOK and IDCANCEL, which end it without one.
constexpr int kAnswerResult = 1000;

using i18n::Tr;

// Escape on an answer's button ends the dialog without an answer, as on the dialog itself.
LRESULT EditExternalAppButtonKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
        if (win::ui::Window* w = win::ui::Window::FromHandle(hwnd))
            if (win::ui::Window* parent = w->GetParentWindow()) {
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(win::ui::IDCANCEL, 0), 0);
                return 0;
            }
    return win::ui::CallWindowProcW(nullptr, hwnd, message, wParam, lParam);
}

} // namespace

BEGIN_MESSAGE_MAP(CEditExternalAppDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CEditExternalAppDlg::OnCreate)
ON_COMMAND_RANGE(IDC_EA_ALWAYS, IDC_EA_NEVER, &CEditExternalAppDlg::OnChoice)
END_MESSAGE_MAP()

CEditExternalAppDlg::CEditExternalAppDlg(win::ui::Window* parent, int mode, hist::CEAMgrEntry* entry)
    : CVelmoBaseDlg(IDD, parent), m_nMode(mode), m_entry(entry)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
}

CEditExternalAppDlg::~CEditExternalAppDlg() = default;

namespace {
// The consent dialog while it runs (one at a time: it is modal).
QPointer<CEditExternalAppDlg> s_running;
} // namespace

CEditExternalAppDlg* CEditExternalAppDlg::Running() { return s_running.data(); }

int CEditExternalAppDlg::Run()
{
    const QPointer<CEditExternalAppDlg> outer = s_running;
    s_running = this;
    const int result = DoModal();
    s_running = outer;
    const int answer = result - kAnswerResult;
    return answer >= hist::kConsentAlways && answer <= hist::kConsentNever ? answer : kNoAnswer;
}

LRESULT CEditExternalAppDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kEditExternalAppBodyWidth + 10, kEditExternalAppBodyHeight + 36);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
    }
    SetCaption(Tr(u"External application"));
    return 0;
}

BOOL CEditExternalAppDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    SetWindowText(u"Velmo");
    static constexpr std::u16string_view kTexts[3] = {u"Yes, always.", u"Yes, but ask me again in the future.",
                                                      u"No, Never."};
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    for (size_t i = 0; i < m_Buttons.size(); ++i) {
        CBtnEx& b = m_Buttons[i];
        b.m_strFontFace = u"Arial";
        b.m_nFontStyle = 1;
        b.m_crText = kEditExternalAppWhite;
        b.Create(Tr(kTexts[i]), kChoiceStrip, this, IDC_EA_ALWAYS + static_cast<UINT>(i),
                 body.left + in.left() + kButtonsLeft,
                 body.top + in.top() + kEditExternalAppButtonsTop + static_cast<int>(i) * kButtonsStep, 0);
        b.SetSubclassProc(&EditExternalAppButtonKeys);
    }
    // "Yes, but ask me again" is the answer that decides least for the user.
    m_Buttons[1].setFocus();
    QTimer::singleShot(0, this, [this] {
        if (!IsDestroyed() && windowHandle())
            BringWindowToForeground(windowHandle());
    });
    return FALSE;
}

void CEditExternalAppDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](int left, int top, int right, int bottom) {
        return RECT{body.left + left, body.top + top, body.left + right, body.top + bottom};
    };
    CDCEx d(dc);
    d.FillSolidRect(kEditExternalAppBodyColour, at(0, 0, kEditExternalAppBodyWidth, kEditExternalAppBodyHeight));
    GdiTFont heading(u"Arial", 13, 1);
    d.DrawText(Tr(u"An external application is asking for access to Velmo."), heading,
               at(12, 12, kEditExternalAppBodyWidth - 12, 44), DT_WORDBREAK | DT_END_ELLIPSIS, kEditExternalAppTextColour);
    GdiTFont text(u"Arial", 12, 0);
    const hist::CEAMgrEntry* e = m_entry.Get();
    const std::pair<std::u16string_view, std::u16string> rows[] = {
        {u"Application:", e ? e->m_sAppName : std::u16string()},
        {u"Publisher:", e ? e->m_sPublisher : std::u16string()},
        {u"Domain:", e ? e->m_sDomain : std::u16string()},
    };
    int y = 52;
    for (const auto& [label, value] : rows) {
        // The program's own texts are shown as they are, never read as markup or mnemonics.
        d.DrawText(Tr(label), text, at(12, y, 100, y + 16), DT_END_ELLIPSIS, kEditExternalAppTextColour, CLR_INVALID, true);
        d.DrawText(value, text, at(100, y, kEditExternalAppBodyWidth - 12, y + 16), DT_END_ELLIPSIS, kEditExternalAppTextColour, CLR_INVALID, true);
        y += 20;
    }
    d.DrawText(Tr(u"Do you allow it to use Velmo?"), text, at(12, y + 4, kEditExternalAppBodyWidth - 12, y + 20), DT_END_ELLIPSIS,
               kEditExternalAppTextColour);
}

void CEditExternalAppDlg::OnChoice(UINT id) { Answer(static_cast<int>(id - IDC_EA_ALWAYS)); }

LRESULT CEditExternalAppDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The close box (and every other close of the window) refuses the program for good.
    if (message == WM_CLOSE && IsModalRunning()) {
        Answer(hist::kConsentNever);
        return 0;
    }
    return CVelmoBaseDlg::WindowProc(message, wParam, lParam);
}

void CEditExternalAppDlg::Answer(int consent)
{
    if (hist::CEAMgrEntry* e = m_entry.Get()) {
        e->m_nConsent = consent;
        if (hist::CEAMgr* owner = e->GetOwner())
            owner->OnChanged(0);
    }
    EndDialog(kAnswerResult + consent);
}
