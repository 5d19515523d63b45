// The camera preview of the display-picture dialog: opens the camera chosen in the settings at 352 x 288
// and 15 frames a second through its own capture manager, shows a loading animation while it starts,
// then the live video in a 176 x 144 window framed in white on black, with a "Settings..." button for
// the camera driver's property pages. When the owner asks for a snapshot, the next frame goes to the
// owner as an upright picture. State changes and pictures reach the owner through CSCamera_Notify.
#pragma once

#include "devices/VideoCapMgr.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SmallCtrls.h"
#include "guiutils/WndVRender.h"
#include "platform/ui/Window.h"
#include "runtime/ObjPtr.h"

#include <atomic>

namespace Gdiplus {
class Bitmap;
}

// The owner of a camera preview.
class CSCamera_Notify {
public:
    // One of CStaticCamera's states.
    virtual void OnState(int state) = 0;
    // A snapshot, valid only during the call: the owner copies what it keeps.
    virtual void OnPicture(Gdiplus::Bitmap* bitmap) = 0;

protected:
    ~CSCamera_Notify() = default;
};

class CStaticCamera : public win::ui::Window, public CVideoCapMgrNotify, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    enum : UINT {
        IDC_SETTINGS = 2222,
        IDC_PREVIEW_ICON = 2221,
        IDC_LOADING = 8091,
        IDB_SETTINGS = 2178,
        IDR_LOADING_GIF = 2024,
        WM_CAPTURE_EVENT = 2024, // lParam: the capture event
        WM_SNAPSHOT = 2025,      // the frame copy is the message's payload
    };
    enum State : int { kLoading = 0, kNoCamera = 1, kInUse = 2, kRunning = 3, kStopped = 4 };
    static constexpr int kVideoWidth = 176;
    static constexpr int kVideoHeight = 144;
    static constexpr LONG kCaptureWidth = 352;
    static constexpr LONG kCaptureHeight = 288;
    static constexpr DWORD kCaptureRate = 15;

    explicit CStaticCamera(CSCamera_Notify* owner);
    ~CStaticCamera() override;

    // A shown child of `parent` at `rect`; its own controls are made as the static is subclassed.
    BOOL Create(const RECT& rect, win::ui::Window* parent, UINT id);

    // Opens the camera of the settings (the first camera when that one is not listed).
    void StartCapture();

    // The owner sets it to take a picture of the next frame; the frame callback clears it.
    std::atomic<bool> m_bSnapshotRequested{false};

    // ---- CVideoCapMgrNotify, on the capture thread ----
    void OnVideoDeviceCreated(int code) override { PostCaptureEvent(code); }
    void OnPreviewFrame(int timeMs, const BYTE* data, int size) override;
    // Hands the capture event to the static's window (message 2024).
    void PostCaptureEvent(int event);
    // Draws the frame and, when a snapshot was asked for, posts a copy of it (message 2025).
    void OnFrame(const BYTE* data, int length);

    // ---- CGuiNotifier ----
    void OnLangChanged() override;

    int GetState() const { return m_nState; }
    bool IsCameraInUse() const { return m_bCameraInUse; }
    CBtnEx& SettingsButton() { return m_btnSettings; }
    CCameraPreviewIconStatic& PreviewIcon() { return m_PreviewIcon; }
    CAnimGifCntrl& LoadingAnimation() { return m_AnimLoading; }
    CWndVRender& VideoWindow() { return m_VideoWnd; }
    CVideoCapMgr* CaptureManager() { return m_pCapMgr.Get(); }

protected:
    void PreSubclassWindow();
    void SetState(int state);
    // The capture stops: no callback follows.
    void StopCapture();
    // Black, with the white frame around the video area.
    void DrawBackground(HDC dc);

    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnCaptureEvent(WPARAM, LPARAM);
    LRESULT OnSnapshot(WPARAM, LPARAM);
    void OnSettings();

private:
    CBtnEx m_btnSettings;
    CObjPtr<CVideoCapMgr> m_pCapMgr;
    CAnimGifCntrl m_AnimLoading;
    CSCamera_Notify* const m_pOwner;
    CCameraPreviewIconStatic m_PreviewIcon;
    CWndVRender m_VideoWnd;
    bool m_bCameraInUse = false;
    int m_nState = -1;
    std::atomic<HWND> m_hwnd{nullptr}; // for posting from the capture thread
};
