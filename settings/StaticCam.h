// The live webcam preview of the check wizard's webcam page: a static control that owns its own capture
// manager, opens the chosen camera at 352 x 288, shows a loading animation while the camera starts,
// then the live video, or a no-camera picture on black when the camera cannot be used. It reports each
// of these states to its owner and, when asked, turns the next captured frame into an upright picture
// (the display-photo snapshot). Everything but the frame and capture-event callbacks runs on the GUI
// thread; those two only post to the control's window and hand frames to the video window.
#pragma once

#include "devices/VideoCapMgr.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/WndVRender.h"
#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "runtime/ObjPtr.h"

#include <atomic>

namespace Gdiplus {
class Bitmap;
}

// The owner of the preview (the webcam page).
class CCameraNotify {
public:
    // One of CStaticCam's states (kLoading ... kStopped).
    virtual void OnCameraState(int state) = 0;
    // The snapshot, valid only during the call.
    virtual void OnSnapshot(Gdiplus::Bitmap* picture) = 0;

protected:
    ~CCameraNotify() = default;
};

inline constexpr UINT IDC_CAMERA_PREVIEW = 13547;

class CStaticCam : public win::ui::Window, public CVideoCapMgrNotify, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    enum : UINT {
        IDC_LOADING = 8091,
        IDR_LOADING_GIF = 13539, // 106 x 106
        IDB_NO_CAMERA = 13540,   // 96 x 96
        WM_VIDEO_CAPTURE_EVENT = 2024, // lParam: the capture event code
        WM_SET_MY_PICTURE = 2025,      // the frame copy is the message's payload
    };
    enum State : int { kLoading = 0, kNoCamera = 1, kBusy = 2, kVideo = 3, kStopped = 4 };
    static constexpr LONG kCaptureWidth = 352;
    static constexpr LONG kCaptureHeight = 288;
    static constexpr DWORD kSlowCpuFrameRate = 15;
    static constexpr int kVideoWidth = 212;
    static constexpr int kVideoHeight = 172;
    static constexpr COLORREF kFrameColour = RGB(153, 153, 153);

    explicit CStaticCam(CCameraNotify* owner);
    ~CStaticCam() override;

    // Takes the place of the page's control `id` at `rect` (a shown child of `parent`) and makes its
    // own windows.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id = IDC_CAMERA_PREVIEW);

    // Opens the camera of `path` (null: the "Video" settings' Camera; empty: the first webcam listed).
    void LoadVideo(const char16_t* path = nullptr);
    // Stops capturing and clears the preview (state kStopped reported while the window exists).
    void StopVideo();
    // Opens the property pages of the camera in use; false when they cannot be opened.
    bool ShowCameraProperties(HWND parent);
    // The owner asks for a picture of the next frame (the page's "Take a photo").
    void RequestSnapshot() { m_bSnapshotRequested.store(true); }
    // Hides and stops the animation and the video and shows the no-camera picture (the page's
    // troubleshooting shows it while the camera may still run).
    void ShowNoCameraPicture();
    void SetState(int state);

    // ---- CVideoCapMgrNotify, on the capture manager's threads ----
    void OnVideoDeviceCreated(int code) override { OnCaptureEvent(code); }
    void OnPreviewFrame(int timeMs, const BYTE* data, int size) override { OnVideoFrame(timeMs, data, size); }
    // Posts the code to the control's window (message 2024).
    void OnCaptureEvent(int code);
    // Draws the frame and, when a snapshot was asked for, posts one copy of it (message 2025).
    void OnVideoFrame(int timeMs, const BYTE* data, int size);

    bool HasNoCameraPicture() const { return m_bPicture != 0; }
    bool SnapshotRequested() const { return m_bSnapshotRequested.load(); }
    CAnimGifCntrl& LoadingAnimation() { return m_Anim; }
    CWndVRender& VideoWindow() { return m_VideoWnd; }
    CVideoCapMgr* CaptureManager() { return m_pCapMgr.Get(); }
    const BitmapCore& NoCameraPicture() const { return m_NoCamera; }

protected:
    void PreSubclassWindow();
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnVideoCaptureEvent(WPARAM, LPARAM);
    LRESULT OnSetMyPicture(WPARAM, LPARAM);

private:
    void StopAnimation();

    CObjPtr<CVideoCapMgr> m_pCapMgr;
    CAnimGifCntrl m_Anim;
    CCameraNotify* const m_pOwner;
    CWndVRender m_VideoWnd;
    BitmapCore m_NoCamera;
    int m_bPicture = 0;
    std::atomic<bool> m_bSnapshotRequested{false};
    const bool m_bFastCpu;
    std::atomic<HWND> m_hwnd{nullptr}; // for posting from the capture threads
};
