// Off-screen drawing. CMemDc is a memory DC over a bitmap of an area given in the target's own
// coordinates (by default the whole virtual screen with a margin), flushed to its target when it
// ends. CMemDcAuto is the double buffer that paints open first: it borrows the one process-wide back
// buffer, or makes a private one for a paint nested in another, so that paints do not allocate.
// GUI thread only.
#pragma once

#include "platform/ui/gdi/Gdi.h"

#include <memory>

class CMemDc {
public:
    // With no area: the virtual screen grown by 10 pixels left and up and 40 right and down. An empty
    // area with a target is the target's clip box; a clip that is not one rectangle makes no DC.
    CMemDc(HDC target, const RECT* area);
    ~CMemDc();
    CMemDc(const CMemDc&) = delete;
    CMemDc& operator=(const CMemDc&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    const RECT& Area() const { return m_area; }
    // Copies `rect` (default: the whole area) to the same place of `target`.
    void Flush(HDC target, const RECT* rect = nullptr);

private:
    HDC m_hDC = nullptr;
    RECT m_area;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_prevBitmap = nullptr;
    HDC m_target = nullptr;
};

class CMemDcAuto {
public:
    CMemDcAuto(HDC target, const RECT* area = nullptr);
    ~CMemDcAuto();
    CMemDcAuto(const CMemDcAuto&) = delete;
    CMemDcAuto& operator=(const CMemDcAuto&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // A new shared back buffer over the current virtual screen (on WM_DISPLAYCHANGE).
    static void ReplaceSharedBuffer();
    // Whether a CMemDcAuto holds the shared buffer now.
    static bool SharedBufferInUse();

private:
    HDC m_target;
    RECT m_area;
    std::unique_ptr<CMemDc> m_own;
    HDC m_hDC = nullptr;
};
