#include "settings/CameraMB.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "runtime/ObjPtr.h"
#include "settings/WelcomeEvents.h"
#include "settings/WizardBox.h"

namespace {

using i18n::Tr;

// The main window's icons drawn in the box: the failure's and the photo's.
constexpr int kIconSettingsFailed = 67, kIconPhoto = 70;

} // namespace

BEGIN_MESSAGE_MAP(CCameraMB, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CCameraMB::OnCreate)
ON_MESSAGE(WM_CLOSE, &CCameraMB::OnClose)
ON_COMMAND(IDC_CAMERA_MB_SAVE, &CCameraMB::OnBtnSave)
ON_COMMAND(IDC_CAMERA_MB_SECOND, &CCameraMB::OnBtnSecond)
END_MESSAGE_MAP()

CCameraMB::CCameraMB(CSubject* subject, win::ui::Window* parent, int kind)
    : CVelmoBaseDlg(IDD_CAMERA_MB, parent), m_pSubject(subject), m_pParent(parent), m_nKind(kind)
{
}

CCameraMB::~CCameraMB() = default;

LRESULT CCameraMB::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    PlaceWizardBox(*this, m_pParent, 331, m_nKind == kSettingsFailed ? 163 : 226);
    return 0;
}

BOOL CCameraMB::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_btnSave.Create(u"", kButtonStrip, this, IDC_CAMERA_MB_SAVE, 0, 0, 0);
    m_btnSecond.Create(u"", kButtonStrip, this, IDC_CAMERA_MB_SECOND, 0, 0, 0);
    m_Combo.Create(win::ui::CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, IDC_CAMERA_MB_COMBO);
    LoadTexts();
    m_btnSave.SetImage(kButtonStrip, 0, 0, false);
    m_btnSecond.SetImage(kButtonStrip, 0, 0, false);
    Layout();
    // The box's list is never used.
    m_Combo.hide();
    if (m_nKind == kSettingsFailed)
        m_btnSave.hide();
    return TRUE;
}

void CCameraMB::LoadTexts()
{
    if (m_nKind == kDisplayPhoto) {
        SetCaption(Tr(u"Take a photo"));
        m_btnSecond.SetText(Tr(u"Cancel"));
        m_btnSave.SetText(Tr(u"Save"));
    } else {
        SetCaption(Tr(u"Webcam settings"));
        m_btnSecond.SetText(Tr(u"OK"));
    }
    m_btnSave.Invalidate();
    m_btnSecond.Invalidate();
}

void CCameraMB::Layout()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    if (m_nKind == kDisplayPhoto) {
        m_btnSave.MoveTo(in.left() + body.right - 180, in.top() + body.bottom - 23);
        m_btnSecond.MoveTo(in.left() + body.right - 90, in.top() + body.bottom - 23);
    } else {
        m_btnSecond.MoveTo(in.left() + (body.right - body.left - 80) / 2, in.top() + body.bottom - 23);
    }
    m_btnSave.ApplyRect();
    m_btnSecond.ApplyRect();
}

void CCameraMB::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    const int l = body.left, t = body.top;
    DrawWizardBoxBody(target, body, m_pSubject, POINT{l + 25, t + 15},
                      m_nKind == kSettingsFailed ? kIconSettingsFailed : kIconPhoto);
    CDCEx dc(target);
    GdiTFont font(u"Tahoma", 11, 0);
    const UINT format = DT_LEFT | DT_WORDBREAK;
    if (m_nKind == kSettingsFailed) {
        dc.DrawText(Tr(u"Sorry, Velmo could not open your webcam settings."), font, RECT{l + 70, t + 22, l + 315, t + 52},
                    format, 0x000000);
        return;
    }
    dc.DrawText(Tr(u"Click <B>'Save'</B> to create your Velmo display photo."), font,
                RECT{l + 85, t + 37, l + 330, t + 67}, format, 0x000000);
    dc.DrawText(Tr(u"<B>Your photo:</B>"), font, RECT{l + 85, t + 75, l + 330, t + 105}, format, 0x000000);
    GdiTPen frame(0x000000, 1);
    dc.FrameRect(frame, RECT{l + 85, t + 90, l + 175, t + 164});
    if (!m_Photo.IsEmpty())
        m_Photo.Draw(target, l + 87, t + 92, 86, 70);
}

void CCameraMB::OnBtnSave()
{
    try {
        if (!m_Photo.IsEmpty() && m_pSubject) {
            CObjPtr<CEvWelcome_SetSelfPicture> event(new CEvWelcome_SetSelfPicture(m_Photo));
            m_pSubject->Notify(event.Get());
        }
    } catch (...) {
        LogWrite(LOG_SITE_NAMED("wlcn", u"CameraMB", LOG_ERROR), u"CCameraMB::OnBtnSave()");
    }
    EndDialog(win::ui::IDOK);
}

void CCameraMB::OnBtnSecond() { EndDialog(win::ui::IDCANCEL); }

LRESULT CCameraMB::OnClose(WPARAM, LPARAM)
{
    EndDialog(win::ui::IDCANCEL);
    return 0;
}

void CCameraMB::OnLangChanged()
{
    LoadTexts();
    Invalidate();
}
