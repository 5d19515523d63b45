#include "guiutils/StaticCamera.h"

#include "guiutils/GdiWrappers.h"
#include "guiutils/ValidatePaint.h"
#include "model/MsgCatalog.h"
#include "model/SignedInUser.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"

#include <memory>
#include <vector>

#define CAM_SITE(level) LOG_SITE_NAMED("guts", u"StaticCamera", level)

namespace {

constexpr UINT kAnimDelay = 200;

std::u16string SettingsText() { return i18n::Locale::Translate(u"Settings..."); }

} // namespace

BEGIN_MESSAGE_MAP(CStaticCamera, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_DESTROY, &CStaticCamera::OnDestroy)
ON_COMMAND(CStaticCamera::IDC_SETTINGS, &CStaticCamera::OnSettings)
ON_MESSAGE(CStaticCamera::WM_CAPTURE_EVENT, &CStaticCamera::OnCaptureEvent)
ON_MESSAGE(CStaticCamera::WM_SNAPSHOT, &CStaticCamera::OnSnapshot)
END_MESSAGE_MAP()

CStaticCamera::CStaticCamera(CSCamera_Notify* owner)
    : win::ui::Window(nullptr), m_pCapMgr(new CVideoCapMgr()), m_pOwner(owner)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_AnimLoading.m_nResId = IDR_LOADING_GIF;
    m_AnimLoading.m_nFrameDelay = kAnimDelay;
}

CStaticCamera::~CStaticCamera()
{
    // No frame or event may arrive while the parts go.
    StopCapture();
    m_hwnd = nullptr;
    Unregister();
}

BOOL CStaticCamera::Create(const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(~0u, WS_CHILD);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    m_hwnd = GetSafeHwnd();
    PreSubclassWindow();
    show();
    return TRUE;
}

void CStaticCamera::PreSubclassWindow()
{
    m_btnSettings.Create(SettingsText(), IDB_SETTINGS, this, IDC_SETTINGS, 0, 0, WS_DISABLED);
    m_btnSettings.m_nTextXOffset = 10;
    m_btnSettings.m_crText = 0xFFFFFF;
    m_btnSettings.setEnabled(false);

    RECT icon = GetClientRect();
    icon.left += 5;
    icon.top += 5;
    icon.right -= 5;
    icon.bottom -= 20;
    m_PreviewIcon.Create(icon, this, IDC_PREVIEW_ICON);
    m_PreviewIcon.hide();

    m_AnimLoading.Create(u" ", RECT{0, 0, kVideoWidth, kVideoHeight}, this, IDC_LOADING);

    // Qt children are clipped out of their parent's painting already (the static's WS_CLIPCHILDREN).
    m_VideoWnd.Create(this);
    const RECT client = GetClientRect();
    OnSize(0, RectWidth(client), RectHeight(client));
}

void CStaticCamera::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    const RECT button = m_btnSettings.GetRect();
    m_btnSettings.MoveTo(cx / 2 - RectWidth(button) / 2, cy - RectHeight(button) - 3);
    const int x = RectWidth(GetClientRect()) / 2 - kVideoWidth / 2;
    for (win::ui::Window* w : {static_cast<win::ui::Window*>(&m_AnimLoading), static_cast<win::ui::Window*>(&m_PreviewIcon),
                               static_cast<win::ui::Window*>(&m_VideoWnd)})
        w->setGeometry(x, 7, kVideoWidth, kVideoHeight);
}

void CStaticCamera::DrawBackground(HDC dc)
{
    const RECT client = GetClientRect();
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const int mid = RectWidth(client) / 2;
    const RECT frame{mid - 89, 6, mid + 89, 152};
    GdiTBrush white(0xFFFFFF);
    FrameRect(dc, &frame, white);
}

LRESULT CStaticCamera::OnEraseBkgnd(HDC dc)
{
    DrawBackground(dc);
    return TRUE;
}

void CStaticCamera::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    DrawBackground(dc);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CStaticCamera::StartCapture()
{
    try {
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        if (!g_pMediaDeviceMgr || g_pMediaDeviceMgr->GetVideoDeviceCount() == 0) {
            LogWrite(CAM_SITE(LOG_INFO), u"CStaticCamera::StartCapture() - no camera");
            m_bCameraInUse = false;
            m_PreviewIcon.SetCameraInUse(0);
            SetState(kNoCamera);
            return;
        }
        CVideoDeviceInfo device;
        if (!g_pMediaDeviceMgr->FindVideoDevice(video.Camera, device))
            device = CVideoDeviceInfo();
        SetState(kLoading);
        StopCapture();
        m_VideoWnd.Clear();
        CVideoCapParams params;
        params.devicePath = device.strDevicePath;
        params.secondName = device.strName;
        params.branches = CVideoCapParams::kPreviewBranch;
        params.frameRate = kCaptureRate;
        params.width = kCaptureWidth;
        params.height = kCaptureHeight;
        m_pCapMgr->SetNotify(this);
        const int result = m_pCapMgr->Open(params);
        LogWrite(CAM_SITE(LOG_INFO), u"CStaticCamera::StartCapture() - open %s: %d", params.devicePath.c_str(), result);
        if (result != 0)
            SetState(kNoCamera);
    } catch (...) {
        LogWrite(CAM_SITE(LOG_ERROR), u"Unknown exception in %s", u"CStaticCamera::StartCapture()");
    }
}

void CStaticCamera::StopCapture()
{
    if (m_pCapMgr)
        m_pCapMgr->Close();
}

void CStaticCamera::PostCaptureEvent(int event)
{
    if (const HWND hwnd = m_hwnd.load())
        PostMessageW(hwnd, WM_CAPTURE_EVENT, 0, static_cast<LPARAM>(event));
}

LRESULT CStaticCamera::OnCaptureEvent(WPARAM, LPARAM lParam)
{
    try {
        const int event = static_cast<int>(lParam);
        LogWrite(CAM_SITE(LOG_INFO), u"CStaticCamera::OnCaptureEvent() - %d", event);
        if (event == 0) {
            CVideoDeviceInfo device;
            m_pCapMgr->GetCurrentDevice(device);
            m_btnSettings.setEnabled(device.bHasPropertyPages);
            // The frames the preview gets: raw pictures of the camera's working size.
            BITMAPINFOHEADER format;
            if (m_pCapMgr->GetPreviewFormat(&format))
                m_VideoWnd.SetFormat(format);
            m_pCapMgr->Run();
            SetState(kRunning);
        } else if (event == 2) {
            SetState(kInUse);
        } else {
            SetState(kNoCamera);
        }
    } catch (...) {
        LogWrite(CAM_SITE(LOG_ERROR), u"Unknown exception in %s", u"CStaticCamera::OnCaptureEvent()");
    }
    return 0;
}

void CStaticCamera::OnPreviewFrame(int, const BYTE* data, int size) { OnFrame(data, size); }

void CStaticCamera::OnFrame(const BYTE* data, int length)
{
    try {
        if (!data || length <= 0)
            return;
        if (m_hwnd.load())
            m_VideoWnd.PutFrame(data, static_cast<DWORD>(length));
        if (m_bSnapshotRequested.exchange(false)) {
            auto copy = std::make_shared<std::vector<BYTE>>(data, data + length);
            // A message that is not delivered releases its copy.
            if (const HWND hwnd = m_hwnd.load())
                win::PostMessagePayload(hwnd, WM_SNAPSHOT, 0, std::move(copy));
        }
    } catch (...) {
    }
}

LRESULT CStaticCamera::OnSnapshot(WPARAM, LPARAM)
{
    const std::shared_ptr<std::vector<BYTE>> frame = win::CurrentPayloadAs<std::vector<BYTE>>();
    try {
        if (!frame || !GetMainDlg() || GetSignedInUserName().empty())
            return 0;
        BITMAPINFOHEADER format;
        if (!m_pCapMgr->GetPreviewFormat(&format))
            return 0;
        const LONG width = format.biWidth;
        const LONG height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
        const WORD bits = format.biBitCount ? format.biBitCount : 24;
        if (width <= 0 || height <= 0 || (bits != 24 && bits != 32))
            return 0;
        const INT stride = static_cast<INT>(CWndVRender::FrameBytes(format) / static_cast<DWORD>(height));
        // A copy shorter than the picture gives none.
        if (stride <= 0 || frame->size() < static_cast<size_t>(stride) * static_cast<size_t>(height))
            return 0;
        Gdiplus::Bitmap picture(width, height, stride, bits == 24 ? Gdiplus::PixelFormat24bppRGB : Gdiplus::PixelFormat32bppRGB,
                                frame->data());
        if (picture.GetLastStatus() != Gdiplus::Ok)
            return 0;
        // The rows came bottom-up.
        if (format.biHeight > 0)
            picture.RotateFlip(Gdiplus::RotateNoneFlipY);
        if (m_pOwner)
            m_pOwner->OnPicture(&picture);
    } catch (...) {
        LogWrite(CAM_SITE(LOG_ERROR), u"Unknown exception in %s", u"CStaticCamera::OnSnapshot()");
    }
    return 0;
}

void CStaticCamera::OnSettings()
{
    try {
        CVideoDeviceInfo device;
        m_pCapMgr->GetCurrentDevice(device);
        win::ui::Window* top = this;
        while (win::ui::Window* parent = top->GetParentWindow())
            top = parent;
        if (g_pMediaDeviceMgr)
            g_pMediaDeviceMgr->ShowVideoDeviceProperties(device.strDevicePath, top->GetSafeHwnd());
    } catch (...) {
    }
}

void CStaticCamera::SetState(int state)
{
    if (IsDestroyed())
        return;
    m_nState = state;
    if (state != kLoading) {
        m_AnimLoading.hide();
        m_AnimLoading.m_nFrameDelay = kAnimDelay;
        m_AnimLoading.m_bRunning = false;
        m_AnimLoading.Play();
    }
    m_VideoWnd.hide();
    switch (state) {
    case kLoading:
        m_AnimLoading.SetWindowText(i18n::Locale::Translate(u"Webcam loading..."));
        m_AnimLoading.show();
        m_AnimLoading.m_nFrameDelay = kAnimDelay;
        m_AnimLoading.m_bRunning = true;
        m_AnimLoading.Play();
        m_btnSettings.setEnabled(false);
        break;
    case kInUse:
        m_bCameraInUse = true;
        m_PreviewIcon.SetCameraInUse(1);
        [[fallthrough]];
    case kNoCamera:
        m_PreviewIcon.show();
        m_btnSettings.setEnabled(false);
        break;
    case kRunning:
        m_PreviewIcon.hide();
        m_VideoWnd.show();
        break;
    case kStopped:
        m_AnimLoading.SetWindowText(u" ");
        m_AnimLoading.show();
        m_PreviewIcon.hide();
        m_btnSettings.setEnabled(false);
        m_VideoWnd.Clear();
        break;
    default:
        break;
    }
    m_AnimLoading.Invalidate();
    if (m_pOwner)
        m_pOwner->OnState(state);
}

LRESULT CStaticCamera::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    StopCapture();
    m_bSnapshotRequested = false;
    if (!IsDestroyed())
        SetState(kStopped);
    m_VideoWnd.Clear();
    m_hwnd = nullptr;
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}

void CStaticCamera::OnLangChanged()
{
    if (IsDestroyed())
        return;
    m_btnSettings.SetText(SettingsText());
    m_btnSettings.Invalidate();
    m_PreviewIcon.SetCameraInUse(m_bCameraInUse ? 1 : 0);
}
