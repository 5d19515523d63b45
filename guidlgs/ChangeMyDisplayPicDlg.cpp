#include "guidlgs/ChangeMyDisplayPicDlg.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SndMan.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#define DISPLAYPIC_LOG(level) LOG_SITE_NAMED("dlgs", u"ChangeMyDisplayPicDlg", level)

namespace {

constexpr COLORREF kChangeMyDisplayPicBodyColour = RGB(247, 248, 250);
constexpr COLORREF kChangeMyDisplayPicTextColour = RGB(68, 75, 87);
constexpr COLORREF kChangeMyDisplayPicFrameColour = RGB(156, 170, 185);
constexpr int kChangeMyDisplayPicBodyWidth = 430;
constexpr int kChangeMyDisplayPicBodyHeight = 270;
// The preview on the left, the taken picture on the right, both 176 x 144 inside their frames.
constexpr RECT kCameraRect{16, 36, 216, 226};
constexpr RECT kPictureRect{236, 56, 412, 200};
constexpr int kChangeMyDisplayPicButtonsTop = 236;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CChangeMyDisplayPicDlg, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CChangeMyDisplayPicDlg::OnCreate)
ON_MESSAGE(WM_DESTROY, &CChangeMyDisplayPicDlg::OnDestroyMsg)
ON_COMMAND(IDC_TAKE, &CChangeMyDisplayPicDlg::OnTake)
ON_COMMAND(IDC_SAVE, &CChangeMyDisplayPicDlg::OnSave)
ON_COMMAND(IDC_CANCEL_PICTURE, &CChangeMyDisplayPicDlg::OnCancel)
END_MESSAGE_MAP()

CChangeMyDisplayPicDlg::CChangeMyDisplayPicDlg(SaveHandler save)
    : CVelmoBaseDlg(IDD, nullptr), m_save(std::move(save)), m_Camera(this)
{
    EnsureSkinPictures();
    m_bHelpShown = FALSE;
    ModifyStyle(WS_MAXIMIZEBOX, 0);
}

CChangeMyDisplayPicDlg::~CChangeMyDisplayPicDlg() = default;

LRESULT CChangeMyDisplayPicDlg::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    resize(kChangeMyDisplayPicBodyWidth + 10, kChangeMyDisplayPicBodyHeight + 36);
    CenterOnMonitor();
    SetCaption(Tr(u"Change display picture"));
    return 0;
}

BOOL CChangeMyDisplayPicDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    SetWindowText(u"Velmo");
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    const int left = body.left + in.left(), top = body.top + in.top();
    m_Camera.Create(RECT{left + kCameraRect.left, top + kCameraRect.top, left + kCameraRect.right,
                         top + kCameraRect.bottom},
                    this, IDC_CAMERA);
    const struct {
        CBtnEx& button;
        std::u16string_view text;
        UINT id;
        int x;
    } buttons[] = {{m_btnTake, u"Take picture", IDC_TAKE, 78},
                   {m_btnSave, u"Save", IDC_SAVE, 252},
                   {m_btnCancel, u"Cancel", IDC_CANCEL_PICTURE, 337}};
    // Take picture and Save wait for the camera and a picture.
    for (const auto& b : buttons)
        b.button.Create(Tr(b.text), kButtonStrip, this, b.id, left + b.x, top + kChangeMyDisplayPicButtonsTop,
                        b.id == IDC_CANCEL_PICTURE ? 0 : WS_DISABLED);
    m_Camera.StartCapture();
    return TRUE;
}

void CChangeMyDisplayPicDlg::OnDraw(HDC dc)
{
    RECT body;
    GetBodyRect(&body);
    auto at = [&](const RECT& r) { return RECT{body.left + r.left, body.top + r.top, body.left + r.right, body.top + r.bottom}; };
    CDCEx d(dc);
    d.FillSolidRect(kChangeMyDisplayPicBodyColour, at(RECT{0, 0, kChangeMyDisplayPicBodyWidth, kChangeMyDisplayPicBodyHeight}));
    GdiTFont heading(u"Arial", 13, 1);
    d.DrawText(Tr(u"Take a picture with your webcam for your display picture."), heading,
               at(RECT{12, 10, kChangeMyDisplayPicBodyWidth - 12, 30}), DT_END_ELLIPSIS, kChangeMyDisplayPicTextColour);
    const RECT frame = at(RECT{kPictureRect.left - 1, kPictureRect.top - 1, kPictureRect.right + 1, kPictureRect.bottom + 1});
    d.FrameRect(GdiTPen(kChangeMyDisplayPicFrameColour, 1), frame);
    const RECT inside = at(kPictureRect);
    if (!m_Picture.IsEmpty()) {
        m_Picture.DrawInRect(dc, inside);
    } else {
        d.FillSolidRect(RGB(255, 255, 255), inside);
        GdiTFont text(u"Arial", 12, 0);
        d.DrawText(Tr(u"No picture taken yet"), text, inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE, kChangeMyDisplayPicTextColour);
    }
}

void CChangeMyDisplayPicDlg::OnState(int state)
{
    m_nState = state;
    UpdateButtons();
}

void CChangeMyDisplayPicDlg::OnPicture(Gdiplus::Bitmap* bitmap)
{
    // The snapshot is valid only during the call: a copy is kept.
    BitmapCore taken;
    if (!bitmap || !taken.CreateFromImage(bitmap)) {
        LogWrite(DISPLAYPIC_LOG(LOG_WARNING), u"the camera's picture could not be kept");
        return;
    }
    m_Picture = std::move(taken);
    UpdateButtons();
    Invalidate();
}

void CChangeMyDisplayPicDlg::UpdateButtons()
{
    if (!m_btnTake.GetSafeHwnd())
        return;
    m_btnTake.setEnabled(m_nState == CStaticCamera::kRunning);
    m_btnSave.setEnabled(!m_Picture.IsEmpty());
}

void CChangeMyDisplayPicDlg::OnTake()
{
    if (m_nState != CStaticCamera::kRunning)
        return;
    Snd::PlaySound(kSnapshotSound);
    m_Camera.m_bSnapshotRequested = true;
}

void CChangeMyDisplayPicDlg::OnSave()
{
    if (m_Picture.IsEmpty())
        return;
    if (m_save) {
        BitmapCore picture;
        m_Picture.CopyTo(picture);
        m_save(picture);
    }
    DestroyWindow();
}

void CChangeMyDisplayPicDlg::OnCancel() { DestroyWindow(); }

LRESULT CChangeMyDisplayPicDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnModuleIsClosing(kModule, reinterpret_cast<LPARAM>(static_cast<win::ui::Window*>(this)));
    return 0;
}
