#include "guidlgs/ChangeDisplayPicDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kChangeDisplayPicBodyWidth = 320;
constexpr int kChangeDisplayPicBodyHeight = 300;
// The picture's frame: 192 x 160, 70 pixels below the body's top, centred.
constexpr int kFrameWidth = 192;
constexpr int kFrameHeight = 160;
constexpr int kFrameTop = 70;
constexpr int kLineY = 273;
constexpr int kChangeDisplayPicButtonsTop = 277;
constexpr int kButtonWidth = 80;
constexpr int kChangeDisplayPicButtonHeight = 20;

using i18n::Tr;

RECT ChangeDisplayPicShrunk(RECT r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

} // namespace

BEGIN_MESSAGE_MAP(CChangeDisplayPicDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CChangeDisplayPicDlg::OnCreate)
ON_COMMAND(IDC_SAVE, &CChangeDisplayPicDlg::OnBtnSave)
ON_COMMAND(IDC_CANCEL, &CChangeDisplayPicDlg::OnBtnCancel)
END_MESSAGE_MAP()

CChangeDisplayPicDlg::CChangeDisplayPicDlg(win::ui::Window* parent) : CVelmoBaseDlg(IDD, parent)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    m_Icon.LoadPngResource(nullptr, kIconPicture);
}

CChangeDisplayPicDlg::~CChangeDisplayPicDlg() { Unregister(); }

void CChangeDisplayPicDlg::SetPicture(const BitmapCore& picture, const std::u16string& userId)
{
    try {
        if (!picture.IsEmpty())
            m_Picture.CreateFromImage(picture.GetImage());
        const CObjPtr<CGUIUser> self = GetSignedInUser();
        if (self && userId == self->GetJid())
            m_pUser = self;
        else
            m_pUser = MainDlgUserById(userId);
    } catch (...) {
        m_pUser = nullptr;
    }
}

bool CChangeDisplayPicDlg::IsOwnUser() const
{
    const CObjPtr<CGUIUser> self = GetSignedInUser();
    return m_pUser && self && m_pUser->GetJid() == self->GetJid();
}

std::u16string CChangeDisplayPicDlg::QuestionText() const
{
    if (!m_pUser)
        return {};
    if (IsOwnUser())
        return Tr(u"Would you like to save this picture as your display picture?");
    return i18n::FormatPositionalText(Tr(u"Would you like to save %s's picture as his/her display picture?"),
                                      m_pUser->GetGuiName().c_str());
}

LRESULT CChangeDisplayPicDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    // The body under the caption strip, inside the frame: the caption is part of the window's own
    // area, not of its frame.
    resize(2 * m_nFrameWidth + kChangeDisplayPicBodyWidth, m_nFrameHeight + m_nCaptionHeight + kChangeDisplayPicBodyHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
    }
    return 0;
}

BOOL CChangeDisplayPicDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    SetCaption(Tr(u"Take picture"));
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int left = body.left + in.left(), top = body.top + in.top();
    m_Save.Create(Tr(u"Save"), kButtonStrip, this, IDC_SAVE, left + 145, top + kChangeDisplayPicButtonsTop, 0);
    m_Cancel.Create(Tr(u"Cancel"), kButtonStrip, this, IDC_CANCEL, left + 230, top + kChangeDisplayPicButtonsTop, 0);
    for (CBtnEx* b : {&m_Save, &m_Cancel})
        b->setGeometry(left + (b == &m_Save ? 145 : 230), top + kChangeDisplayPicButtonsTop, kButtonWidth, kChangeDisplayPicButtonHeight);
    return TRUE;
}

void CChangeDisplayPicDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    CDCEx d(dc);
    d.FillSolidRect(RGB(0xF0, 0xF0, 0xF0), body);
    if (!m_Icon.IsEmpty())
        m_Icon.Draw(dc, body.left + 8, body.top + 8, m_Icon.GetWidth(), m_Icon.GetHeight());

    const int x0 = body.left + (body.right - body.left - kFrameWidth) / 2, y0 = body.top + kFrameTop;
    const RECT frame{x0, y0, x0 + kFrameWidth, y0 + kFrameHeight};
    d.FillSolidRect(RGB(0, 0, 0), frame);
    d.FillSolidRect(RGB(0xFF, 0xFF, 0xFF), ChangeDisplayPicShrunk(frame, 8));
    if (!m_Picture.IsEmpty()) {
        const RECT inside = ChangeDisplayPicShrunk(frame, 9);
        m_Picture.Draw(dc, inside.left, inside.top, inside.right - inside.left, inside.bottom - inside.top);
    } else {
        d.GradientFillV(ChangeDisplayPicShrunk(frame, 11), RGB(0xFF, 0xFF, 0xFF), RGB(0xCD, 0xCD, 0xCD));
    }
    d.FillSolidRect(RGB(0xDB, 0xDB, 0xDB), RECT{body.left, body.top + kLineY, body.right, body.top + kLineY + 1});
    d.GradientFillV(RECT{body.left, body.top + 274, body.right, body.top + 287}, RGB(0xD4, 0xD4, 0xD4),
                    RGB(0x6E, 0x6E, 0x6E));
    d.GradientFillV(RECT{body.left, body.top + 287, body.right, body.top + 300}, RGB(0x52, 0x52, 0x52),
                    RGB(0x6D, 0x6D, 0x6D));
    if (m_pUser) {
        GdiTFont font(u"Tahoma", 11, 0);
        // The contact's name is the contact's own text: never read as markup or mnemonics.
        d.DrawText(QuestionText(), font, RECT{body.left + 60, body.top + 14, body.left + 295, body.top + 54},
                   DT_WORDBREAK | DT_NOCLIP | DT_NOPREFIX, RGB(0, 0, 0), CLR_INVALID, true);
    }
}

void CChangeDisplayPicDlg::OnBtnSave()
{
    try {
        if (!m_Picture.IsEmpty() && m_pUser)
            if (IMainDlgHost* host = GetMainDlgHost())
                host->SaveDisplayPicture(m_pUser.Get(), m_Picture);
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("gdgs", u"ChangeDisplayPicture", LOG_ERROR), u"CChangeDisplayPicDlg::OnBtnSave()");
    }
    EndDialog(win::ui::IDOK);
}

void CChangeDisplayPicDlg::OnBtnCancel() { EndDialog(win::ui::IDCANCEL); }

void CChangeDisplayPicDlg::OnLangChanged()
{
    SetCaption(Tr(u"Take picture"));
    m_Save.SetWindowText(Tr(u"Save"));
    m_Cancel.SetWindowText(Tr(u"Cancel"));
    m_Save.Invalidate();
    m_Cancel.Invalidate();
    Invalidate();
}
