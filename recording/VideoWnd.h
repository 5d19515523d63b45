// The recorder's picture area: the live camera or a message's pictures (352 x 288, 24-bit or 32-bit,
// bottom-up) scaled to the window, with an icon for the recorder's state in the top-left corner and an
// optional line of text on a panel near the bottom. Pictures arrive from the recorder's threads and
// painting happens on the window's thread, so all drawing state sits behind one lock; a picture taken
// on another thread is drawn by a message posted to the window.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/Window.h"
#include "runtime/CriticalSection.h"

#include <atomic>
#include <string>

class CVideoWnd : public win::ui::Window {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kWidth = 352;
    static constexpr int kHeight = 288;
    static constexpr DWORD kFrameBytes24 = kWidth * kHeight * 3; // 304128
    static constexpr DWORD kFrameBytes32 = kWidth * kHeight * 4; // 405504
    // State marks: the icon drawn in the corner (any other value draws none).
    static constexpr int kMarkNone = -2, kMarkCamera = -1, kMarkStopped = 1, kMarkRecording = 2, kMarkPlaying = 3;
    // Picture ids of the icons and the panel.
    static constexpr UINT IDB_CAMERA = 5111, IDB_RECORDING = 5108, IDB_PLAYING = 5110, IDB_STOPPED = 5109,
                          IDB_PANEL = 5135;

    CVideoWnd();
    ~CVideoWnd() override;

    // Places the window (a child of `parent`, or top-level without one) with `style` and makes its
    // canvases (WM_CREATE). GUI thread.
    bool Create(win::ui::Window* parent, DWORD style, const RECT& rect);

    // Takes a picture of 304128 (24-bit) or 405504 (32-bit) bytes and draws it; other lengths are
    // ignored. False when the window does not exist. Any thread.
    bool ShowFrame(const BYTE* bytes, DWORD length);
    // Fills the canvases black. Any thread.
    void Clear();
    // Sets the panel text: with `force`, or when a text is shown already (so that without force a text
    // can be replaced or cleared, not started). Any thread.
    void SetText(const std::u16string& text, bool force);
    std::u16string GetText() const;
    // Draws into the window's DC now (on another thread: as soon as the window's thread gets to it).
    void Redraw();
    // The last picture with the overlay, stretched onto the whole client area of `dc`.
    void Draw(HDC dc);
    // The icon and the panel text onto a composition.
    void DrawOverlay(HDC dc);

    // The state mark; setting it repaints the window. Any thread.
    void SetStateMark(int mark);
    int GetStateMark() const { return m_nMark.load(); }
    // Whether the window exists (created and not destroyed).
    bool Exists() const { return m_bExists.load(); }

private:
    struct Canvas {
        HDC dc = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ replaced = nullptr;
        BYTE* bits = nullptr; // DIB sections only
    };

    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);
    void OnPaint();
    LRESULT OnRedrawMessage(WPARAM, LPARAM);
    bool OnOwnThread() const;
    // Repaints from any thread: invalidates the window, or posts the request to its thread.
    void Repaint();
    void FreeCanvases();

    mutable CriticalSection m_cs;
    BitmapCore m_camera, m_recording, m_playing, m_stopped, m_panel;
    Canvas m_in24, m_in32, m_comp24, m_comp32;
    std::atomic<int> m_nMark{kMarkNone};
    int m_nDepth = 24;
    std::u16string m_text;
    std::atomic<bool> m_bExists{false};
    std::atomic<HWND> m_hwnd{nullptr}; // for posting from other threads
    std::atomic<bool> m_bRedrawPosted{false};
    std::atomic<bool> m_bRepaintPosted{false};
};
