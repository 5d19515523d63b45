#include "guiutils/MemDc.h"

namespace {

std::unique_ptr<CMemDc>& SharedBuffer()
{
    static std::unique_ptr<CMemDc> shared;
    return shared;
}
bool g_sharedInUse = false;

} // namespace

CMemDc::CMemDc(HDC target, const RECT* area) : m_target(target)
{
    if (!area) {
        m_area.left = GetSystemMetrics(SM_XVIRTUALSCREEN) - 10;
        m_area.top = GetSystemMetrics(SM_YVIRTUALSCREEN) - 10;
        m_area.right = m_area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN) + 50;
        m_area.bottom = m_area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN) + 50;
    } else {
        m_area = *area;
        if (target && IsRectEmpty(m_area) && GetClipBox(target, &m_area) != SIMPLEREGION)
            return;
    }
    const int w = std::abs(m_area.right - m_area.left), h = std::abs(m_area.bottom - m_area.top);
    HDC dc = CreateCompatibleDC(target);
    if (!dc)
        return;
    HBITMAP bmp = nullptr;
    if (target) {
        bmp = CreateCompatibleBitmap(target, w, h);
    } else {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = h;
        bi.bmiHeader.biBitCount = 24;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    }
    if (!bmp) {
        DeleteDC(dc);
        return;
    }
    m_hDC = dc;
    m_bitmap = bmp;
    m_prevBitmap = SelectObject(dc, bmp);
    // The caller draws in the target's own coordinates.
    SetWindowOrgEx(dc, m_area.left, m_area.top, nullptr);
}

CMemDc::~CMemDc()
{
    if (!m_hDC)
        return;
    if (m_target)
        Flush(m_target);
    SelectObject(m_hDC, m_prevBitmap);
    DeleteObject(m_bitmap);
    DeleteDC(m_hDC);
}

void CMemDc::Flush(HDC target, const RECT* rect)
{
    if (!m_hDC || !target)
        return;
    const RECT r = rect ? *rect : m_area;
    BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, m_hDC, r.left, r.top, SRCCOPY);
}

CMemDcAuto::CMemDcAuto(HDC target, const RECT* area) : m_target(target), m_area(area ? *area : RECT{})
{
    if (!SharedBuffer())
        SharedBuffer() = std::make_unique<CMemDc>(nullptr, nullptr);
    if (!g_sharedInUse) {
        m_hDC = SharedBuffer()->GetSafeHdc();
        g_sharedInUse = true;
        SaveDC(m_hDC);
        // The area starts black: what an earlier paint drew there, within its own area or beyond it,
        // must not show in the window painted now.
        if (m_hDC && !IsRectEmpty(m_area))
            FillRect(m_hDC, &m_area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else {
        // A paint inside a paint: a buffer of its own, so the outer picture stays as it is.
        m_own = std::make_unique<CMemDc>(nullptr, area);
        m_hDC = m_own->GetSafeHdc();
    }
}

CMemDcAuto::~CMemDcAuto()
{
    RestoreDC(m_hDC, -1);
    CMemDc* used = m_own ? m_own.get() : SharedBuffer().get();
    const bool hasArea = !IsRectEmpty(m_area);
    if (m_target && used)
        used->Flush(m_target, hasArea ? &m_area : nullptr);
    if (!m_own)
        g_sharedInUse = false;
    m_own.reset();
}

void CMemDcAuto::ReplaceSharedBuffer()
{
    if (!g_sharedInUse)
        SharedBuffer() = std::make_unique<CMemDc>(nullptr, nullptr);
}

bool CMemDcAuto::SharedBufferInUse() { return g_sharedInUse; }
