// The video frame window: a plain black window that shows uncompressed frames (a DIB format given once,
// then frames of that format from any thread), keeping the latest one in a DIB section and stretching it
// smoothly over its client area. Frames from other threads are copied under the window's lock and drawn
// by the window's own thread: one repaint request is posted and further frames wait behind it.
#pragma once

#include "platform/ui/Window.h"
#include "runtime/CriticalSection.h"

#include <atomic>
#include <vector>

class CWndVRender : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr LONG kDefaultWidth = 176;
    static constexpr LONG kDefaultHeight = 144;
    static constexpr const char16_t* kClassName = u"VelmoVideoRender";

    CWndVRender();
    ~CWndVRender() override;

    // A child of `parent` at (0, 0, 200, 200), or with no parent a top-level window that does not take
    // the activation; titled "Video Render", control id 0. WM_CREATE sets the default format.
    BOOL Create(win::ui::Window* parent);

    // 176 x 144, 24 bits, BI_RGB, 76032 bytes.
    static BITMAPINFOHEADER DefaultFormat();
    // The bytes of one row of a frame, as the capture lays its frames out: (bits x width + 7) / 8
    // rounded up to 4 (24 bits when the header says 0).
    static DWORD RowBytes(const BITMAPINFOHEADER& format);
    // The bytes of one frame: RowBytes times the planes and |height|.
    static DWORD FrameBytes(const BITMAPINFOHEADER& format);

    // A new frame format. The same width, height and bit count keep the picture; any change makes a new
    // bitmap cleared to black. False without a window or when the bitmap cannot be made. GUI thread.
    bool SetFormat(const BITMAPINFOHEADER& format);
    BITMAPINFOHEADER GetFormat() const;
    // Fills the picture with black and repaints; a frame waiting to be drawn is dropped. GUI thread.
    void Clear();
    // Copies a frame of FrameBytes(format) bytes (bottom-up unless the format's height is negative) and
    // has it drawn. False for 0 bytes or without a window; a frame of another size is dropped and the
    // answer is still true. Any thread.
    bool PutFrame(const BYTE* bytes, DWORD size);
    // The picture stretched with halftone smoothing over the client area of `dc`. GUI thread.
    void Paint(HDC dc);
    // Paints through the window's DC now. GUI thread.
    void Repaint();

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    LRESULT OnFrameReady(WPARAM, LPARAM);

private:
    // Drops the DC and the bitmap. Under the lock.
    void FreeBitmap();
    // Moves a waiting frame into the bitmap. Under the lock, GUI thread.
    void ApplyFrame();

    mutable CriticalSection m_cs; // everything below
    HGDIOBJ m_hOldBitmap = nullptr;
    HDC m_hMemDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    BITMAPINFOHEADER m_format{};
    std::vector<BYTE> m_frame; // the latest frame as it came (bottom-up as the DIB holds it)
    bool m_bFrameWaiting = false;
    std::atomic<HWND> m_hwnd{nullptr}; // for posting from other threads
    std::atomic<bool> m_bRepaintPosted{false};
};
