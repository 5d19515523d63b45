#include "settings/StaticCam.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/SignedInUser.h"
#include "platform/threads/MsgQueue.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"

#include <memory>
#include <vector>

#define STATICCAM_LOG(level) LOG_SITE_NAMED("wlcn", u"StaticCam", level)

namespace {

constexpr UINT kAnimDelay = 200;

// One frame copied for a snapshot, with the size it was captured at: the picture is made from these,
// never from a format that may have changed since.
struct SnapshotFrame {
    std::vector<BYTE> bytes;
    LONG width = 0;
    LONG height = 0; // as the format gives it: positive for bottom-up rows
    WORD bits = 24;
    size_t stride = 0; // bytes from one row to the next, as the capture laid them out
};

} // namespace

BEGIN_MESSAGE_MAP(CStaticCam, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_DESTROY, &CStaticCam::OnDestroy)
ON_MESSAGE(CStaticCam::WM_VIDEO_CAPTURE_EVENT, &CStaticCam::OnVideoCaptureEvent)
ON_MESSAGE(CStaticCam::WM_SET_MY_PICTURE, &CStaticCam::OnSetMyPicture)
END_MESSAGE_MAP()

CStaticCam::CStaticCam(CCameraNotify* owner)
    : win::ui::Window(nullptr), m_pCapMgr(new CVideoCapMgr()), m_pOwner(owner), m_bFastCpu(IsFastCpu())
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_pCapMgr->SetNotify(this);
    m_Anim.m_nResId = IDR_LOADING_GIF;
    m_Anim.m_strResType = "GIF";
    m_Anim.m_nFrameDelay = kAnimDelay;
    m_NoCamera.LoadPngResource(nullptr, IDB_NO_CAMERA);
}

CStaticCam::~CStaticCam()
{
    // No frame or event may reach the parts while they go.
    if (m_pCapMgr)
        m_pCapMgr->Close();
    m_hwnd = nullptr;
    Unregister();
}

BOOL CStaticCam::Create(const RECT& rect, win::ui::Window* parent, UINT id)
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

void CStaticCam::PreSubclassWindow()
{
    m_Anim.Create(u"", RECT{0, 0, 0, 0}, this, IDC_LOADING);
    // Qt children are clipped out of their parent's painting already (the static's WS_CLIPCHILDREN).
    ModifyStyle(0, WS_CLIPCHILDREN);
    m_VideoWnd.Create(this);
    m_VideoWnd.hide();
    const RECT client = GetClientRect();
    OnSize(0, RectWidth(client), RectHeight(client));
}

void CStaticCam::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    const RECT area{cx / 2 - kVideoWidth / 2, 4, cx / 2 - kVideoWidth / 2 + kVideoWidth, 4 + kVideoHeight};
    if (!m_Anim.IsDestroyed() && m_Anim.GetSafeHwnd())
        m_Anim.setGeometry(area.left, area.top, kVideoWidth, kVideoHeight);
    if (!m_VideoWnd.IsDestroyed() && m_VideoWnd.GetSafeHwnd())
        m_VideoWnd.setGeometry(area.left, area.top, kVideoWidth, kVideoHeight);
}

LRESULT CStaticCam::OnEraseBkgnd(HDC target)
{
    CDCEx dc(target);
    const RECT client = GetClientRect();
    GdiTPen frame(kFrameColour, 1);
    dc.FrameRect(frame, client);
    dc.FillSolidRect(RGB(0, 0, 0), RECT{client.left + 4, client.top + 4, client.right - 4, client.bottom - 4});
    if (m_bPicture && !m_NoCamera.IsEmpty())
        m_NoCamera.DrawAt(target, (RectWidth(client) - m_NoCamera.GetWidth()) / 2,
                          (RectHeight(client) - m_NoCamera.GetHeight()) / 2);
    return TRUE;
}

void CStaticCam::OnPaint()
{
    // Everything is drawn with the background.
    win::ui::PAINTSTRUCT ps;
    win::ui::BeginPaint(GetSafeHwnd(), &ps);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CStaticCam::StopAnimation()
{
    m_Anim.hide();
    m_Anim.m_bRunning = false;
    m_Anim.m_nFrameDelay = kAnimDelay;
    m_Anim.Play();
}

void CStaticCam::SetState(int state)
{
    if (IsDestroyed() || !GetSafeHwnd())
        return;
    if (state != kLoading)
        StopAnimation();
    m_VideoWnd.hide();
    switch (state) {
    case kLoading:
        m_Anim.show();
        m_Anim.m_bRunning = true;
        m_Anim.m_nFrameDelay = kAnimDelay;
        m_Anim.Play();
        break;
    case kVideo: m_VideoWnd.show(); break;
    case kStopped: m_VideoWnd.Clear(); break;
    case kNoCamera:
    case kBusy: m_bPicture = 1; break;
    default: break;
    }
    Invalidate();
    if (m_pOwner)
        m_pOwner->OnCameraState(state);
}

void CStaticCam::ShowNoCameraPicture()
{
    if (IsDestroyed() || m_Anim.IsDestroyed() || !m_Anim.GetSafeHwnd())
        return;
    StopAnimation();
    m_VideoWnd.hide();
    m_bPicture = 1;
    Invalidate();
}

void CStaticCam::LoadVideo(const char16_t* path)
{
    try {
        m_bPicture = 0;
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        DWORD frameRate = video.FrameRate;
        if (!m_bFastCpu && frameRate > kSlowCpuFrameRate)
            frameRate = kSlowCpuFrameRate;
        if (!g_pMediaDeviceMgr || g_pMediaDeviceMgr->GetVideoDeviceCount() == 0) {
            SetState(kNoCamera);
            return;
        }
        CVideoDeviceInfo device;
        const std::u16string wanted = path ? std::u16string(path) : video.Camera;
        std::u16string devicePath;
        if (g_pMediaDeviceMgr->FindVideoDevice(wanted, device))
            devicePath = device.strDevicePath;
        SetState(kLoading);
        m_pCapMgr->Close();
        m_VideoWnd.Clear();
        CVideoCapParams params;
        params.devicePath = devicePath;
        params.branches = CVideoCapParams::kPreviewBranch;
        params.reserved = 0;
        params.frameRate = frameRate;
        params.callerFlag = video.KSStreaming != 0 ? 1 : 0;
        params.width = kCaptureWidth;
        params.height = kCaptureHeight;
        m_pCapMgr->SetNotify(this);
        if (m_pCapMgr->Open(params) != 0)
            SetState(kNoCamera);
    } catch (...) {
        LogWrite(STATICCAM_LOG(LOG_ERROR), u"CStaticCam::LoadVideo");
    }
}

void CStaticCam::OnCaptureEvent(int code)
{
    if (const HWND hwnd = m_hwnd.load())
        PostMessageW(hwnd, WM_VIDEO_CAPTURE_EVENT, 0, static_cast<LPARAM>(code));
}

LRESULT CStaticCam::OnVideoCaptureEvent(WPARAM, LPARAM lParam)
{
    try {
        const int code = static_cast<int>(lParam);
        if (code == 0) {
            CVideoDeviceInfo device;
            m_pCapMgr->GetCurrentDevice(device);
            // The frames the preview gets: raw pictures of the camera's working size.
            BITMAPINFOHEADER format{};
            if (m_pCapMgr->GetPreviewFormat(&format))
                m_VideoWnd.SetFormat(format);
            m_pCapMgr->Run();
            SetState(kVideo);
        } else if (code == 2 || code == 3) {
            SetState(kBusy);
        } else {
            SetState(kNoCamera);
        }
    } catch (...) {
        LogWrite(STATICCAM_LOG(LOG_ERROR), u"CStaticCam::OnVideoCaptureEvent()");
    }
    return 0;
}

void CStaticCam::OnVideoFrame(int, const BYTE* data, int size)
{
    try {
        if (!data || size <= 0)
            return;
        const HWND hwnd = m_hwnd.load();
        if (hwnd)
            m_VideoWnd.PutFrame(data, static_cast<DWORD>(size));
        // One request, one picture: the flag is taken by exactly one frame.
        if (!hwnd || !m_bSnapshotRequested.exchange(false))
            return;
        BITMAPINFOHEADER format{};
        if (!m_pCapMgr->GetPreviewFormat(&format))
            return;
        auto frame = std::make_shared<SnapshotFrame>();
        frame->bytes.assign(data, data + size);
        frame->width = format.biWidth;
        frame->height = format.biHeight;
        frame->bits = format.biBitCount ? format.biBitCount : 24;
        frame->stride = CWndVRender::RowBytes(format);
        // A message that is not delivered releases its copy.
        win::PostMessagePayload(hwnd, WM_SET_MY_PICTURE, 0, std::move(frame));
    } catch (...) {
    }
}

LRESULT CStaticCam::OnSetMyPicture(WPARAM, LPARAM)
{
    // The copy goes with the payload whatever happens here.
    const std::shared_ptr<SnapshotFrame> frame = win::CurrentPayloadAs<SnapshotFrame>();
    try {
        if (!frame || GetSignedInUserName().empty())
            return 0;
        const LONG width = frame->width;
        const LONG height = frame->height < 0 ? -frame->height : frame->height;
        LogWrite(STATICCAM_LOG(LOG_INFO), u"CVideoDlg::OnSetMyPicture Format: RGB 24");
        if (width <= 0 || height <= 0 || frame->bits != 24 || width > 0x7FFF || height > 0x7FFF)
            return 0;
        // The capture pads each row to whole 4-byte words.
        const size_t stride = frame->stride;
        // A copy shorter than the picture gives none.
        if (stride < static_cast<size_t>(width) * 3 || frame->bytes.size() < stride * static_cast<size_t>(height))
            return 0;
        Gdiplus::Bitmap picture(width, height, static_cast<INT>(stride), Gdiplus::PixelFormat24bppRGB,
                                frame->bytes.data());
        if (picture.GetLastStatus() != Gdiplus::Ok)
            return 0;
        // The rows came bottom-up.
        if (frame->height > 0)
            picture.RotateFlip(Gdiplus::Rotate180FlipX);
        if (m_pOwner)
            m_pOwner->OnSnapshot(&picture);
    } catch (...) {
    }
    return 0;
}

void CStaticCam::StopVideo()
{
    if (m_pCapMgr)
        m_pCapMgr->Close();
    if (!IsDestroyed() && GetSafeHwnd()) {
        StopAnimation();
        m_VideoWnd.hide();
        m_VideoWnd.Clear();
        if (m_pOwner)
            m_pOwner->OnCameraState(kStopped);
    }
    m_VideoWnd.Clear();
}

bool CStaticCam::ShowCameraProperties(HWND parent)
{
    try {
        CVideoDeviceInfo device;
        m_pCapMgr->GetCurrentDevice(device);
        if (!g_pMediaDeviceMgr)
            return false;
        return g_pMediaDeviceMgr->ShowVideoDeviceProperties(device.strDevicePath, parent);
    } catch (...) {
        return false;
    }
}

LRESULT CStaticCam::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    StopVideo();
    m_bSnapshotRequested = false;
    m_hwnd = nullptr;
    return DefWindowProc(WM_DESTROY, wParam, lParam);
}
