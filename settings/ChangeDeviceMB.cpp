#include "settings/ChangeDeviceMB.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "settings/WizardBox.h"

namespace {

using i18n::Tr;

struct KindLook {
    const char16_t* caption;
    const char16_t* label;
    int icon; // of the main window's icon strip
};

KindLook LookOf(int kind)
{
    switch (kind) {
    case CChangeDeviceMB::kSpeakers: return {u"Change speakers", u"Change speakers:", 69};
    case CChangeDeviceMB::kMicrophone: return {u"Change microphone", u"Change microphone:", 68};
    default: return {u"Change webcam", u"Change webcam:", 67};
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CChangeDeviceMB, CVelmoBaseDlg)
ON_MESSAGE(WM_CREATE, &CChangeDeviceMB::OnCreate)
ON_MESSAGE(WM_CLOSE, &CChangeDeviceMB::OnClose)
ON_COMMAND(IDC_CHANGE_DEVICE_OK, &CChangeDeviceMB::OnBtnOK)
ON_COMMAND(IDC_CHANGE_DEVICE_CANCEL, &CChangeDeviceMB::OnBtnCancel)
END_MESSAGE_MAP()

CChangeDeviceMB::CChangeDeviceMB(CSubject* subject, int kind, std::vector<std::u16string> names, int initialRow,
                                 win::ui::Window* parent)
    : CVelmoBaseDlg(IDD_CHANGE_DEVICE_MB, parent), m_Names(std::move(names)), m_pSubject(subject), m_pParent(parent),
      m_nKind(kind), m_nInitialRow(initialRow)
{
}

CChangeDeviceMB::~CChangeDeviceMB() = default;

LRESULT CChangeDeviceMB::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (CVelmoBaseDlg::OnCreate(wParam, lParam) == -1)
        return -1;
    PlaceWizardBox(*this, m_pParent, 332, 183);
    return 0;
}

BOOL CChangeDeviceMB::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_btnOK.Create(u"", kButtonStrip, this, IDC_CHANGE_DEVICE_OK, 0, 0, 0);
    m_btnCancel.Create(u"", kButtonStrip, this, IDC_CHANGE_DEVICE_CANCEL, 0, 0, 0);
    m_List.Create(win::ui::CBS_DROPDOWNLIST, RECT{0, 0, 200, 20}, this, IDC_CHANGE_DEVICE_LIST);
    LoadTexts();
    m_btnOK.SetImage(kButtonStrip, 0, 0, false);
    m_btnCancel.SetImage(kButtonStrip, 0, 0, false);
    Layout();
    for (const std::u16string& name : m_Names)
        m_List.AddString(name);
    m_List.SetCurSel(m_nInitialRow);
    m_List.show();
    m_btnOK.setFocus();
    return FALSE;
}

void CChangeDeviceMB::LoadTexts()
{
    SetCaption(Tr(LookOf(m_nKind).caption));
    m_btnCancel.SetText(Tr(u"Cancel"));
    m_btnOK.SetText(Tr(u"OK"));
    m_btnCancel.Invalidate();
    m_btnOK.Invalidate();
}

void CChangeDeviceMB::Layout()
{
    RECT body;
    GetBodyRect(&body);
    const QMargins in = NonClientInsets();
    m_btnOK.MoveTo(in.left() + body.right - 180, in.top() + body.bottom - 23);
    m_btnCancel.MoveTo(in.left() + body.right - 90, in.top() + body.bottom - 23);
    m_btnOK.ApplyRect();
    m_btnCancel.ApplyRect();
    m_List.setGeometry(in.left() + body.left + 94, in.top() + body.top + 57, 200, 20);
}

void CChangeDeviceMB::OnDraw(HDC target)
{
    RECT body;
    GetBodyRect(&body);
    const KindLook look = LookOf(m_nKind);
    DrawWizardBoxBody(target, body, m_pSubject, POINT{body.left + 45, body.top + 48}, look.icon);
    CDCEx dc(target);
    GdiTFont font(u"Tahoma", 11, 1);
    const std::u16string label = Tr(look.label);
    const SIZE size = dc.MeasureText(label.c_str(), static_cast<int>(label.size()), font);
    const RECT at{body.left + 94, body.top + 37, body.left + 94 + size.cx, body.top + 37 + size.cy};
    dc.DrawText(label, font, at, DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0x000000);
}

void CChangeDeviceMB::OnBtnOK()
{
    m_nChosenRow = m_List.GetCurSel();
    EndDialog(win::ui::IDOK);
}

void CChangeDeviceMB::OnBtnCancel() { EndDialog(win::ui::IDCANCEL); }

LRESULT CChangeDeviceMB::OnClose(WPARAM, LPARAM)
{
    EndDialog(win::ui::IDCANCEL);
    return 0;
}

void CChangeDeviceMB::OnLangChanged()
{
    LoadTexts();
    Invalidate();
}
