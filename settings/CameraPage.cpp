#include "settings/CameraPage.h"

#include "devices/DSDevice.h"
#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/GuiEvents.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/win/Format.h"
#include "platform/win/Rect.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "settings/CameraMB.h"
#include "settings/ChangeDeviceMB.h"
#include "settings/CheckAudioVideoDlg.h"

#include <algorithm>

#define CAMERA_LOG(level) LOG_SITE_NAMED("wlcn", u"CameraPage", level)

namespace {

using i18n::Tr;

constexpr COLORREF kCameraBlack = 0x000000, kCameraWhite = 0xFFFFFF;
constexpr COLORREF kTipsFill = RGB(255, 255, 204), kTipsOutline = RGB(204, 204, 204);
constexpr int kPreviewWidth = 220, kPreviewHeight = 180;
constexpr int kPhotoWidth = 264, kPhotoHeight = 216;
constexpr int kMarkOffset = 32;

SIZE MeasureCameraText(HDC dc, const std::u16string& text, GdiTFont& font, int maxWidth = 0)
{
    return CDCEx(dc).MeasureText(text.c_str(), static_cast<int>(text.size()), font, maxWidth);
}

std::u16string Trim(std::u16string_view text)
{
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return std::u16string(text.substr(b, e - b));
}

} // namespace

BEGIN_MESSAGE_MAP(CCameraPage, CCheckPage)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_DESTROY, &CCameraPage::OnDestroy)
ON_MESSAGE(WM_RELOAD_CAMERA, &CCameraPage::OnReloadCamera)
ON_COMMAND(IDC_CAM_YES, &CCameraPage::OnYes)
ON_COMMAND(IDC_CAM_NO, &CCameraPage::OnNo)
ON_COMMAND(IDC_CAM_YES_NOT_CLEARLY, &CCameraPage::OnYesNotClearly)
ON_COMMAND(IDC_CAM_TAKE_PHOTO, &CCameraPage::OnTakePhoto)
ON_COMMAND(IDC_CAM_SKIP, &CCameraPage::OnSkip)
ON_COMMAND(IDC_CAM_CHECK_AGAIN, &CCameraPage::OnCheckAgain)
ON_CONTROL(win::ui::CBN_SELCHANGE, IDC_CAM_LIST, &CCameraPage::OnSelChangeCamera)
END_MESSAGE_MAP()

CCameraPage::CCameraPage(CCheckAudioVideoDlg* wizard)
    : CCheckPage(wizard, wizard), m_Preview(this), m_pDeviceMgr(g_pMediaDeviceMgr)
{
    EnsureSkinPictures();
    if (m_pDeviceMgr)
        m_pDeviceMgr->Attach(this);
    m_HdBadge.LoadPngResource(nullptr, kHdBadge);
}

CCameraPage::~CCameraPage()
{
    // No device event may arrive while the parts go.
    DetachAll();
    for (CVideoDeviceInfo* record : m_Records)
        delete record;
    m_Records.clear();
}

BOOL CCameraPage::OnInitDialog()
{
    CCheckPage::OnInitDialog();
    m_Preview.Create(RECT{155, 29, 155 + kPreviewWidth, 29 + kPreviewHeight}, this, IDC_CAMERA_PREVIEW);
    m_btnYes.Create(u"", kAnswerStrip, this, IDC_CAM_YES, 0, 0, 0);
    m_btnNo.Create(u"", kAnswerStrip, this, IDC_CAM_NO, 0, 0, 0);
    m_btnYesNotClearly.Create(u"", kAnswerStrip, this, IDC_CAM_YES_NOT_CLEARLY, 0, 0, 0);
    m_btnTakePhoto.Create(u"", kAnswerStrip, this, IDC_CAM_TAKE_PHOTO, 0, 0, 0);
    m_btnSkip.Create(u"", kSmallStrip, this, IDC_CAM_SKIP, 0, 0, 0);
    m_btnCheckAgain.Create(u"", kAnswerStrip, this, IDC_CAM_CHECK_AGAIN, 0, 0, 0);
    m_List.Create(win::ui::CBS_DROPDOWNLIST, RECT{182, 347, 182 + 178, 347 + 20}, this, IDC_CAM_LIST);
    m_List.hide();
    InitButtons();
    m_bButtonsMade = true;
    LoadTexts();
    Layout();
    m_nState = 0;
    m_Preview.show();
    return FALSE;
}

CBtnEx& CCameraPage::GetButton(UINT id)
{
    switch (id) {
    case IDC_CAM_YES: return m_btnYes;
    case IDC_CAM_NO: return m_btnNo;
    case IDC_CAM_YES_NOT_CLEARLY: return m_btnYesNotClearly;
    case IDC_CAM_TAKE_PHOTO: return m_btnTakePhoto;
    case IDC_CAM_SKIP: return m_btnSkip;
    default: return m_btnCheckAgain;
    }
}

void CCameraPage::InitButtons()
{
    for (CBtnEx* b : {&m_btnCheckAgain, &m_btnYes, &m_btnYesNotClearly, &m_btnNo, &m_btnTakePhoto})
        b->SetImage(kAnswerStrip, 0, 0, false);
    m_btnSkip.SetImage(kSmallStrip, 0, 0, false);
    for (CBtnEx* b : {&m_btnCheckAgain, &m_btnYes, &m_btnYesNotClearly, &m_btnNo, &m_btnTakePhoto, &m_btnSkip}) {
        b->m_crText = kCameraWhite;
        b->m_nFontStyle = 1;
        b->ApplyRect();
        b->hide();
    }
}

void CCameraPage::LoadTexts()
{
    m_btnYes.SetText(Tr(u"Yes"));
    m_btnNo.SetText(Tr(u"No"));
    m_btnYesNotClearly.SetText(Tr(u"Yes, not clearly"));
    m_btnTakePhoto.SetText(Tr(u"Take a photo"));
    m_btnSkip.SetText(Tr(u"skip"));
    m_btnCheckAgain.SetText(Tr(u"Check again"));
    for (CBtnEx* b : {&m_btnCheckAgain, &m_btnYes, &m_btnYesNotClearly, &m_btnNo, &m_btnTakePhoto, &m_btnSkip})
        b->Invalidate();
}

void CCameraPage::OnLangChanged()
{
    if (IsDestroyed() || !GetSafeHwnd() || !m_bButtonsMade)
        return;
    LoadTexts();
    Invalidate();
}

void CCameraPage::Layout()
{
    const RECT c = GetClientRect();
    m_Preview.setGeometry(c.left + 155, c.top + 29, kPreviewWidth, kPreviewHeight);
    const auto place = [](CBtnEx& b, int x, int y) {
        b.MoveTo(x, y);
        b.ApplyRect();
    };
    place(m_btnCheckAgain, c.right - 165, c.bottom - 35);
    place(m_btnYes, c.left + 4, c.top + 288);
    place(m_btnYesNotClearly, c.left + 186, c.top + 288);
    place(m_btnNo, c.left + 368, c.top + 288);
    place(m_btnTakePhoto, c.left + 186, c.top + 288);
    place(m_btnSkip, c.right - 129, c.bottom - 37);
    m_List.setGeometry(c.left + 182, c.top + 347, 178, 20);
}

void CCameraPage::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    if (!m_bButtonsMade)
        return;
    Layout();
    Invalidate();
}

void CCameraPage::Restart()
{
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    m_strCameraPath = video.Camera;
    m_strCameraName.clear();
    m_bHD = 0;
    m_bRetryOffered = 0;
    m_bNoAnswered = 0;
    PostMessage(WM_RELOAD_CAMERA, 0, 0);
}

void CCameraPage::Stop()
{
    m_nState = 0;
    Invalidate();
    m_Preview.StopVideo();
}

LRESULT CCameraPage::OnReloadCamera(WPARAM, LPARAM lParam)
{
    // The list first, so that a stored camera that is gone is the default device when it opens.
    if (lParam == 0)
        InitCombo();
    m_Preview.LoadVideo(m_strCameraPath.c_str());
    return 0;
}

LRESULT CCameraPage::OnDestroy(WPARAM, LPARAM)
{
    ClearCombo();
    m_Preview.StopVideo();
    return 0;
}

void CCameraPage::OnNotify(CEvtBase* event)
{
    const WORD type = event ? event->GetType() : 0;
    // Only the device manager's own notices of webcams coming and going.
    if (event && m_pDeviceMgr && event->GetSubject() == m_pDeviceMgr && (type == EID_ADD_VIDEO || type == EID_DEL_VIDEO) &&
        !IsDestroyed() && GetSafeHwnd()) {
        InitCombo();
        Invalidate();
    }
    CObserver::OnNotify(event);
}

// ---- camera list ----------------------------------------------------------------------------------

void CCameraPage::ClearCombo()
{
    for (CVideoDeviceInfo* record : m_Records)
        delete record;
    m_Records.clear();
    if (!m_List.IsDestroyed() && m_List.GetSafeHwnd())
        m_List.ResetContent();
    m_Names.clear();
    m_nChosenIndex = 0;
}

const CVideoDeviceInfo* CCameraPage::EntryRecord(int row) const
{
    if (row < 1 || static_cast<size_t>(row) > m_Records.size())
        return nullptr;
    return m_Records[static_cast<size_t>(row) - 1];
}

void CCameraPage::InitCombo()
{
    try {
        ClearCombo();
        m_List.setEnabled(true);
        std::vector<CVideoDeviceInfo> devices;
        if (m_pDeviceMgr)
            devices = m_pDeviceMgr->GetVideoDevices();
        LogWrite(CAMERA_LOG(LOG_INFO), u"CVideoDlg::InitCombo() - found %ld devices", long(devices.size()));
        const std::u16string defaultName = Tr(kDefaultDeviceName);
        m_List.AddString(defaultName);
        m_List.SetItemData(0, 0);
        m_Names.push_back(defaultName);
        int selected = m_strCameraPath.empty() ? 0 : -1;
        for (const CVideoDeviceInfo& device : devices) {
            auto* record = new CVideoDeviceInfo(device);
            m_Records.push_back(record);
            const int row = m_List.AddString(record->strName);
            m_List.SetItemData(row, reinterpret_cast<LPARAM>(record));
            m_Names.push_back(record->strName);
            if (record->strDevicePath == m_strCameraPath) {
                selected = row;
                m_strCameraName = record->strName;
                m_bHD = IsHDSupported(*record) ? 1 : 0;
            }
        }
        if (!devices.empty()) {
            // The stored camera is gone: the default device it is.
            if (selected == -1 && !m_strCameraPath.empty()) {
                m_strCameraPath.clear();
                selected = 0;
            }
            m_List.SetCurSel(selected);
        } else {
            m_List.setEnabled(false);
        }
        m_nChosenIndex = selected;
    } catch (...) {
    }
}

void CCameraPage::OnSelChangeCamera()
{
    const int index = m_List.GetCurSel();
    const CVideoDeviceInfo* record = EntryRecord(index);
    if (index <= 0 || !record) {
        m_strCameraName.clear();
        m_bHD = 0;
        m_strCameraPath.clear();
        return;
    }
    if (record->strDevicePath != m_strCameraPath) {
        m_strCameraPath = record->strDevicePath;
        m_strCameraName = record->strName;
        m_bHD = IsHDSupported(*record) ? 1 : 0;
        m_nChosenIndex = index;
    }
}

bool CCameraPage::FormatSizePieces(std::u16string_view format, std::u16string& width, std::u16string& height)
{
    std::vector<std::u16string_view> pieces;
    size_t start = 0;
    while (start <= format.size() && pieces.size() < 6) {
        const size_t end = std::min(format.find(u' ', start), format.size());
        if (end > start)
            pieces.push_back(format.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 6)
        return false;
    width = Trim(pieces[3]);
    height = Trim(pieces[5]);
    return true;
}

bool CCameraPage::IsHDSupported(const CVideoDeviceInfo& device)
{
    const std::u16string& formats = device.strFormats;
    LogWrite(CAMERA_LOG(LOG_INFO), u"CCameraPage::IsHDSupported() - sFormats : %s", formats.c_str());
    size_t start = 0;
    while (start < formats.size()) {
        const size_t end = std::min(formats.find(u';', start), formats.size());
        const std::u16string format = formats.substr(start, end - start);
        start = end + 1;
        LogWrite(CAMERA_LOG(LOG_INFO), u"sFormat - %s", format.c_str());
        std::u16string width, height;
        if (!FormatSizePieces(format, width, height))
            continue;
        if (win::LeadingInt(width) > 800 && win::LeadingInt(height) > 600) {
            LogWrite(CAMERA_LOG(LOG_INFO), u"[%s] > 800 & [%s] > 600 --> It is HD!", width.c_str(), height.c_str());
            return true;
        }
    }
    return false;
}

void CCameraPage::SaveCamera()
{
    std::u16string id;
    if (!CMediaDeviceMgr::GetDeviceIdFromPath(m_strCameraPath, id))
        return;
    if (m_pSubject) {
        CObjPtr<CEvGEN_UpdateStatisticsText> event(
            new CEvGEN_UpdateStatisticsText(kStatisticCamera, m_strCameraName + u"@" + id));
        m_pSubject->Notify(event.Get());
    }
    CSettingsReg::CVideo video;
    video.Reset();
    video.Load();
    video.Camera = m_strCameraPath;
    video.Save();
}

// ---- states ---------------------------------------------------------------------------------------

void CCameraPage::OnCameraState(int state)
{
    try {
        switch (state) {
        case CStaticCam::kLoading: m_nState = 1; break;
        case CStaticCam::kNoCamera:
            if (m_nState != 11)
                m_nState = m_bRetryOffered ? 3 : 2;
            break;
        case CStaticCam::kBusy: m_nState = m_bRetryOffered ? 5 : 4; break;
        case CStaticCam::kVideo: m_nState = 6; break;
        case CStaticCam::kStopped: return;
        default: break;
        }
        UpdateState();
    } catch (...) {
    }
}

void CCameraPage::OnYes()
{
    if (m_pSubject) {
        CObjPtr<CEvGEN_LoginOK> question(new CEvGEN_LoginOK);
        m_pSubject->Notify(question.Get());
        m_nState = question->m_Result != 0 ? 7 : 8;
    }
    UpdateState();
}

void CCameraPage::OnNo()
{
    if (m_nState == 9) {
        m_nState = 10;
        UpdateState();
    } else if (m_nState == 6 && !m_bNoAnswered) {
        m_bNoAnswered = 1;
        m_nState = 11;
        if (!m_Preview.LoadingAnimation().IsDestroyed() && m_Preview.LoadingAnimation().GetSafeHwnd()) {
            m_Preview.ShowNoCameraPicture();
            OnCameraState(CStaticCam::kNoCamera);
        } else {
            UpdateState();
        }
    } else if (m_nState == 6) {
        m_nState = 12;
        UpdateState();
    }
}

void CCameraPage::OnYesNotClearly()
{
    m_nState = 9;
    UpdateState();
}

void CCameraPage::OnTakePhoto() { m_Preview.RequestSnapshot(); }

void CCameraPage::OnSkip()
{
    m_nState = 8;
    UpdateState();
}

void CCameraPage::OnCheckAgain()
{
    if (m_nState == 11)
        SaveCamera();
    m_Preview.LoadVideo(m_strCameraPath.c_str());
}

void CCameraPage::OnSnapshot(Gdiplus::Bitmap* picture)
{
    if (!picture)
        return;
    CCameraMB box(m_pSubject, this, CCameraMB::kDisplayPhoto);
    if (!box.m_Photo.CreateFromImage(picture))
        return;
    box.m_Photo.Resize(kPhotoWidth, kPhotoHeight);
    if (box.DoModal() == win::ui::IDOK) {
        m_nState = 8;
        UpdateState();
    }
}

void CCameraPage::SetResult(int result)
{
    if (m_pWizard)
        m_pWizard->SetCheckResult(CCheckAudioVideoDlg::kTabWebcam, result);
}

void CCameraPage::ClearLinks() { m_rcLink.fill(RECT{}); }

void CCameraPage::UpdateState()
{
    ClearLinks();
    if (!m_bButtonsMade) {
        Invalidate();
        return;
    }
    const RECT c = GetClientRect();
    switch (m_nState) {
    case 1:
        for (win::ui::Window* w : std::initializer_list<win::ui::Window*>{&m_List, &m_btnNo, &m_btnYes, &m_btnYesNotClearly,
                                                                        &m_btnTakePhoto, &m_btnSkip})
            w->hide();
        break;
    case 2:
    case 4:
        m_btnNo.hide();
        m_btnYes.hide();
        m_btnYesNotClearly.hide();
        m_btnCheckAgain.setVisible(m_bRetryOffered == 0);
        m_bRetryOffered = 1;
        break;
    case 3:
        m_btnCheckAgain.hide();
        SetResult(CCheckAudioVideoDlg::kFailed);
        break;
    case 5:
        for (CBtnEx* b : {&m_btnNo, &m_btnYes, &m_btnYesNotClearly, &m_btnCheckAgain})
            b->hide();
        SetResult(CCheckAudioVideoDlg::kFailed);
        break;
    case 6:
        m_btnCheckAgain.hide();
        m_btnYes.SetImage(kAnswerStrip, 0, 0, false);
        m_btnNo.SetImage(kAnswerStrip, 0, 0, false);
        m_btnYes.MoveTo(c.left + 4, c.top + 288);
        m_btnYesNotClearly.MoveTo(c.left + 186, c.top + 288);
        m_btnNo.MoveTo(c.left + 368, c.top + 288);
        for (CBtnEx* b : {&m_btnYes, &m_btnYesNotClearly, &m_btnNo}) {
            b->ApplyRect();
            b->show();
        }
        break;
    case 7:
        m_btnYes.hide();
        m_btnNo.hide();
        m_btnYesNotClearly.hide();
        m_btnTakePhoto.show();
        m_btnSkip.show();
        break;
    case 8:
        for (CBtnEx* b : {&m_btnYes, &m_btnNo, &m_btnYesNotClearly, &m_btnTakePhoto, &m_btnSkip})
            b->hide();
        SetResult(CCheckAudioVideoDlg::kPassed);
        break;
    case 9:
        m_btnYesNotClearly.hide();
        m_btnYes.SetImage(kSmallStrip, 0, 0, false);
        m_btnNo.SetImage(kSmallStrip, 0, 0, false);
        m_btnYes.MoveTo(c.left + 132, c.top + 367);
        m_btnNo.MoveTo(c.left + 288, c.top + 367);
        m_btnYes.ApplyRect();
        m_btnNo.ApplyRect();
        break;
    case 10:
        m_btnYes.hide();
        m_btnNo.hide();
        m_btnYesNotClearly.hide();
        SetResult(CCheckAudioVideoDlg::kPassed);
        break;
    case 11:
        m_btnYesNotClearly.hide();
        m_btnYes.hide();
        m_btnNo.hide();
        m_btnCheckAgain.show();
        m_List.setVisible(m_List.GetCount() > 2);
        break;
    case 12:
        m_btnYesNotClearly.hide();
        m_btnYes.hide();
        m_btnNo.hide();
        SetResult(CCheckAudioVideoDlg::kFailed);
        break;
    default: break;
    }
    Invalidate();
}

// ---- links ----------------------------------------------------------------------------------------

std::u16string CCameraPage::TipsAddress()
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    return CWebEndpoint::MakeUrl(conn.WebPortal, kTipsPage);
}

std::u16string CCameraPage::StoreAddress()
{
    CSettingsReg::CConn conn;
    conn.Reset();
    conn.Load();
    return CWebEndpoint::MakeUrl(conn.WebPortal, kStorePage);
}

void CCameraPage::OnMouseMove(UINT, POINT pt)
{
    for (const RECT& r : m_rcLink)
        if (PtInRect(&r, pt.x, pt.y)) {
            setCursor(Qt::PointingHandCursor);
            return;
        }
    unsetCursor();
}

void CCameraPage::OnLButtonDown(UINT flags, POINT pt)
{
    DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
    const auto in = [&](int link) { return PtInRect(&m_rcLink[static_cast<size_t>(link)], pt.x, pt.y) != 0; };
    if (in(kSupportLink)) {
        if (m_pWizard)
            m_pWizard->OpenSupportCenter();
    } else if (in(kTipsLink)) {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OpenUrl(TipsAddress());
    } else if (in(kAdjustLink)) {
        if (!m_Preview.ShowCameraProperties(GetSafeHwnd())) {
            CCameraMB box(m_pSubject, this, CCameraMB::kSettingsFailed);
            box.DoModal();
        }
    } else if (in(kStoreLink)) {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OpenUrl(StoreAddress());
    } else if (in(kChangeLink)) {
        OpenChangeWebcam();
    }
}

void CCameraPage::OpenChangeWebcam()
{
    CChangeDeviceMB box(m_pSubject, CChangeDeviceMB::kWebcam, m_Names, m_nChosenIndex, this);
    if (box.DoModal() != win::ui::IDOK || box.GetChosenRow() < 0)
        return;
    m_Preview.Invalidate();
    m_Preview.repaint();
    m_nChosenIndex = box.GetChosenRow();
    m_bNoAnswered = 0;
    m_bRetryOffered = 0;
    m_List.SetCurSel(m_nChosenIndex);
    OnSelChangeCamera();
    SaveCamera();
    PostMessage(WM_RELOAD_CAMERA, 0, -1);
}

// ---- painting -------------------------------------------------------------------------------------

LRESULT CCameraPage::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    CMemDcAuto mem(target, &client);
    CDCEx(mem).FillSolidRect(kCameraWhite, client);
    DrawState(mem, client);
    return TRUE;
}

void CCameraPage::DrawSeparator(HDC target, const RECT& c)
{
    GdiTPen line(kSeparatorColour, 1);
    CDCEx(target).DrawLine(line, POINT{c.left, c.top + 231}, POINT{c.right - 8, c.top + 231});
}

void CCameraPage::DrawTitle(HDC target, const RECT& c, const std::u16string& text)
{
    GdiTFont font(u"Tahoma", 17, 1);
    CDCEx(target).DrawText(text, font, RECT{c.left, c.top + 250, c.right, c.top + 270}, DT_CENTER | DT_WORDBREAK,
                           kCameraBlack);
}

void CCameraPage::DrawMark(HDC target, const RECT& c, const std::u16string& title, bool passed)
{
    if (!m_pWizard)
        return;
    GdiTFont font(u"Tahoma", 17, 1);
    const SIZE size = MeasureCameraText(target, title, font);
    const int x = c.left + (RectWidth(c) - size.cx) / 2 - kMarkOffset;
    if (passed)
        m_pWizard->GetPassedPicture().DrawAt(target, x, c.top + 247 - 5);
    else
        m_pWizard->GetFailedPicture().DrawAt(target, x, c.top + 247);
}

void CCameraPage::DrawSupportLink(HDC target, const RECT& c, RECT band)
{
    CDCEx dc(target);
    GdiTFont link(u"Tahoma", 14, 4);
    const std::u16string text = Tr(u"To solve your problem please go to our Support Center.");
    dc.DrawText(text, link, band, DT_CENTER | DT_WORDBREAK, kLinkColour);
    const SIZE size = MeasureCameraText(target, text, link, RectWidth(band));
    const int x = c.left + (RectWidth(c) - size.cx) / 2;
    m_rcLink[kSupportLink] = RECT{x, c.top + 278, x + size.cx, c.top + 278 + size.cy};
}

void CCameraPage::DrawHeader(HDC target, const RECT& c, bool recommendation)
{
    CDCEx dc(target);
    const int width = RectWidth(c);
    if (recommendation) {
        GdiTFont font(u"Tahoma", 14, 1);
        const std::u16string text = Tr(u"We've chosen the webcam we think will work best.");
        const SIZE size = MeasureCameraText(target, text, font, width);
        if (size.cy <= 20)
            dc.DrawText(text, font, RECT{c.left, c.top + 5, c.right, c.top + 25}, DT_CENTER | DT_WORDBREAK, kCameraBlack);
        else
            dc.DrawText(text, font, RECT{c.left, c.top + 5, c.right, c.top + 5 + size.cy}, DT_LEFT | DT_WORDBREAK,
                        kCameraBlack);
    }
    DrawSeparator(target, c);
    const std::u16string name = m_strCameraName.empty() ? Tr(kDefaultDeviceName) : m_strCameraName;
    GdiTFont bold(u"Tahoma", 11, 1);
    dc.DrawText(win::FormatW(Tr(u"Webcam: <COLOR$42751>%s</COLOR>").c_str(), name.c_str()), bold,
                RECT{c.left + 155, c.top + 212, c.left + 555, c.top + 232}, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS,
                kCameraBlack);
    if (m_List.GetCount() > 2) {
        const SIZE v = MeasureCameraText(target, win::FormatW(Tr(u"Webcam: %s").c_str(), name.c_str()), bold);
        GdiTFont underlined(u"Tahoma", 11, 4);
        const std::u16string change = Tr(u"Change webcam");
        const SIZE w = MeasureCameraText(target, change, underlined);
        const int x = std::max(c.left + 155 + static_cast<int>(v.cx) + 5, c.left + 406);
        m_rcLink[kChangeLink] = RECT{x, c.top + 212, x + w.cx, c.top + 215 + w.cy};
        dc.DrawText(change, underlined, m_rcLink[kChangeLink], DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS, kLinkColour);
    }
}

void CCameraPage::DrawState(HDC target, const RECT& c)
{
    CDCEx dc(target);
    const int L = c.left, T = c.top, R = c.right, B = c.bottom;
    GdiTFont body(u"Tahoma", 14, 0);
    const auto centred = [&](const std::u16string& text, GdiTFont& font, RECT area) {
        dc.DrawText(text, font, area, DT_CENTER | DT_WORDBREAK, kCameraBlack);
    };
    switch (m_nState) {
    case 1: DrawTitle(target, c, Tr(u"Loading your webcam. Please wait...")); break;
    case 2:
        DrawSeparator(target, c);
        DrawTitle(target, c, Tr(u"Sorry, Velmo is not detecting your webcam."));
        centred(Tr(u"Is your webcam connected properly?"), body, RECT{L, T + 282, R, T + 302});
        centred(Tr(u"Try reconnecting your webcam and click <B>'Check again'.</B>"), body, RECT{L, T + 321, R, T + 341});
        break;
    case 3: {
        DrawSeparator(target, c);
        const std::u16string title = Tr(u"Sorry, we still can't detect your webcam.");
        DrawTitle(target, c, title);
        DrawMark(target, c, title, false);
        DrawSupportLink(target, c, RECT{L + 1, T + 278, R - 1, T + 300});
        break;
    }
    case 4:
        DrawHeader(target, c, false);
        DrawTitle(target, c, Tr(u"Sorry, your webcam is currently busy."));
        centred(Tr(u"Do you have another application open that's using your webcam?"), body,
                RECT{L + 5, T + 282, R + 5, T + 302});
        centred(Tr(u"Please check the applications that are open on your computer."), body,
                RECT{L + 5, T + 321, R + 5, T + 341});
        centred(Tr(u"Close any application that is using a webcam and click <B>'Check again'.</B>"), body,
                RECT{L + 5, T + 341, R + 5, T + 371});
        break;
    case 5: {
        const std::u16string title = Tr(u"Sorry, your webcam is still busy.");
        DrawTitle(target, c, title);
        DrawMark(target, c, title, false);
        DrawHeader(target, c, false);
        DrawSupportLink(target, c, RECT{L + 1, T + 282, R - 1, T + 304});
        break;
    }
    case 6:
        DrawHeader(target, c, true);
        DrawTitle(target, c, m_bNoAnswered ? Tr(u"Now can you see yourself?") : Tr(u"Do you see yourself?"));
        break;
    case 7:
        DrawHeader(target, c, true);
        DrawTitle(target, c, Tr(u"You're looking good!"));
        centred(Tr(u"Take a snapshot to create your Velmo display photo."), body, RECT{L, T + 326, R, T + 346});
        centred(Tr(u"This is how others will see you on your Velmo profile."), body, RECT{L, T + 344, R, T + 364});
        dc.DrawText(Tr(u"You can skip this now and come back to it later."), body, RECT{L, T + 379, L + 410, T + 414},
                    DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS, kCameraBlack);
        break;
    case 8: {
        const std::u16string title = Tr(u"Your camera is set up.");
        DrawTitle(target, c, title);
        DrawMark(target, c, title, true);
        if (m_bHD) {
            GdiTFont font(u"Tahoma", 17, 1);
            const std::u16string hd = Tr(u"Your camera is HD compatible.");
            const SIZE size = MeasureCameraText(target, hd, font, 350);
            const int x = (RectWidth(c) - size.cx) / 2;
            dc.DrawText(hd, font, RECT{x, T + 307, x + size.cx, T + 307 + size.cy}, DT_CENTER | DT_WORDBREAK, kCameraBlack);
            if (!m_HdBadge.IsEmpty())
                m_HdBadge.DrawAt(target, L + (R - L - m_HdBadge.GetWidth()) / 2 - 66, T + 301);
        }
        DrawHeader(target, c, true);
        dc.FillSolidRect(kTipsFill, RECT{L, B - 43, R - 9, B - 6});
        GdiTPen outline(kTipsOutline, 1);
        dc.FrameRect(outline, RECT{L, B - 43, R - 9, B - 6});
        GdiTFont link(u"Tahoma", 13, 4);
        const std::u16string tips = Tr(u"Tips for having a high quality video experience");
        const SIZE size = MeasureCameraText(target, tips, link);
        m_rcLink[kTipsLink] = RECT{L + 40, B - 34, L + 40 + size.cx, B - 34 + size.cy};
        dc.DrawText(tips, link, m_rcLink[kTipsLink], DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS, kLinkColour);
        if (m_pWizard)
            m_pWizard->GetTipPicture().DrawAt(target, L + 1, B - 67);
        break;
    }
    case 9: {
        DrawHeader(target, c, true);
        DrawTitle(target, c, Tr(u"Not clear enough?"));
        GdiTFont link(u"Tahoma", 14, 4);
        const std::u16string adjust = Tr(u"Let's try to adjust your webcam settings.");
        dc.DrawText(adjust, link, RECT{L + 1, T + 282, R - 1, T + 300}, DT_CENTER | DT_WORDBREAK, kLinkColour);
        const SIZE size = MeasureCameraText(target, adjust, link);
        const int x = L + (R - L - size.cx) / 2;
        m_rcLink[kAdjustLink] = RECT{x, T + 283, x + size.cx, T + 283 + size.cy};
        centred(Tr(u"Please note that on some webcams you can adjust the focus manually."), body,
                RECT{L + 1, T + 305, R - 1, T + 340});
        GdiTFont question(u"Tahoma", 17, 1);
        centred(Tr(u"Do you see a clear picture?"), question, RECT{L, T + 333, R, T + 353});
        break;
    }
    case 10: {
        DrawHeader(target, c, true);
        GdiTFont titleFont(u"Tahoma", 17, 1);
        const std::u16string title = Tr(u"Sorry that you're still not seeing yourself clearly enough.");
        const SIZE titleSize = MeasureCameraText(target, title, titleFont, RectWidth(c));
        int offset = 282;
        RECT titleRect{L, T + 250, R, T + 270};
        if (titleSize.cy > 21) {
            titleRect.bottom = titleRect.top + titleSize.cy;
            offset = 302;
        }
        dc.DrawText(title, titleFont, titleRect, DT_CENTER | DT_WORDBREAK, kCameraBlack);
        centred(Tr(u"Would you like to buy a better webcam?"), body, RECT{L, T + offset, R, T + offset + 20});
        GdiTFont link(u"Tahoma", 14, 4);
        const std::u16string store = Tr(u"Go to the Velmo Store.");
        const SIZE size = MeasureCameraText(target, store, link);
        dc.DrawText(store, link, RECT{L + 1, T + offset + 17, R - 1, T + offset + 17 + size.cy}, DT_CENTER | DT_WORDBREAK,
                    kLinkColour);
        const int x = L + (R - L - size.cx) / 2;
        m_rcLink[kStoreLink] = RECT{x, T + offset + 17, x + size.cx, T + offset + 17 + size.cy};
        break;
    }
    case 11: {
        DrawHeader(target, c, true);
        DrawTitle(target, c, Tr(u"Sorry you're having trouble."));
        if (m_pWizard) {
            GdiTFont small(u"Tahoma", 11, 0);
            const UINT steps = DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS;
            m_pWizard->GetStepPicture(0).DrawAt(target, L + 2, T + 277);
            dc.DrawText(Tr(u"Is your webcam connected properly? Try reconnecting your webcam and click "
                           u"<B>'Check again'.</B>"),
                        small, RECT{L + 25, T + 279, L + 25 + 510, T + 279 + 26}, steps, kCameraBlack);
            m_pWizard->GetStepPicture(1).DrawAt(target, L + 2, T + 300);
            dc.DrawText(Tr(u"Do you have another application open that's using your webcam? If so, go ahead and "
                           u"close it."),
                        small, RECT{L + 25, T + 302, L + 25 + 510, T + 302 + 26}, steps, kCameraBlack);
            if (m_List.GetCount() > 2) {
                m_pWizard->GetStepPicture(2).DrawAt(target, L + 2, T + 323);
                dc.DrawText(Tr(u"Do you have more than one camera? If so, try selecting a different camera."), small,
                            RECT{L + 25, T + 325, L + 25 + 510, T + 325 + 26}, steps, kCameraBlack);
                GdiTFont bold(u"Tahoma", 11, 1);
                dc.DrawText(Tr(u"Change webcam:"), bold, RECT{L + 25, T + 350, L + 25 + RectWidth(c), T + 350 + 26},
                            DT_LEFT | DT_SINGLELINE, kCameraBlack);
            }
            GdiTFont closing(u"Tahoma", 13, 0);
            dc.DrawText(Tr(u"Try fixing the problem and click <B>'Check again'.</B>"), closing,
                        RECT{L, T + 382, L + 370, T + 382 + 30}, steps, kCameraBlack);
        }
        break;
    }
    case 12: {
        const std::u16string title = Tr(u"Sorry, we couldn't help fix your problem.");
        DrawTitle(target, c, title);
        DrawMark(target, c, title, false);
        DrawHeader(target, c, true);
        DrawSupportLink(target, c, RECT{L + 1, T + 278, R - 1, T + 300});
        break;
    }
    default: break;
    }
}
