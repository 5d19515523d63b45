// An animated picture: every frame of a GIF decoded once, the current one rendered into a BitmapCore
// and drawn at its place in the owner window while the owning control plays it.
#pragma once

#include "model/BitmapCore.h"

#include <memory>

class CAnimImage {
public:
    CAnimImage() = default;
    ~CAnimImage() { Destroy(); }
    CAnimImage(const CAnimImage&) = delete;
    CAnimImage& operator=(const CAnimImage&) = delete;

    // The resource numbered `id` of `type` (a "GIF" is the skin's animation, model/SkinSource.h; other
    // types the compiled-in ":/<type>/<id>.<type>"); no frame is rendered yet. False when it is missing
    // or does not decode.
    bool LoadResource(HANDLE module, UINT id, const char* type);
    bool LoadFromStream(IStream* stream);
    // Renders frame `index` along the time dimension; nothing when it is current already.
    void SelectFrame(int index);
    // Back to the first frame, rendered but not ready: nothing is drawn until the next advance.
    void Rewind()
    {
        SelectFrame(0);
        m_ready = false;
    }
    // The next frame (wrapping), marked ready, then Draw.
    bool DrawNextFrame(HDC dc);
    // The current frame at (x, y) at the picture's size, only while playing and once a frame is
    // ready; without a DC on the owner window's DC, borrowed for the call.
    bool Draw(HDC dc);
    void Destroy();

    int GetWidth() const { return m_image ? static_cast<int>(m_image->GetWidth()) : 0; }
    int GetHeight() const { return m_image ? static_cast<int>(m_image->GetHeight()) : 0; }
    UINT GetFrameCount() const { return m_frameCount; }
    int GetCurrentFrame() const { return m_current; }
    const BitmapCore& Frame() const { return m_frame; }

    HWND m_hOwner = nullptr;
    bool m_bPlaying = false;
    int m_x = 0;
    int m_y = 0;

private:
    BitmapCore m_frame;
    std::unique_ptr<Gdiplus::Bitmap> m_image;
    UINT m_frameCount = 0;
    int m_current = 0;
    bool m_ready = false;
};
