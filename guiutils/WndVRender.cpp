#include "guiutils/WndVRender.h"

#include "platform/ui/WindowClass.h"

#include <QImage>
#include <QPainter>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace {

// A frame copied on another thread waits for the window's thread to draw it.
constexpr UINT WM_VRENDER_FRAME = WM_USER + 0x170;

LONG AbsHeight(const BITMAPINFOHEADER& f) { return f.biHeight < 0 ? -f.biHeight : f.biHeight; }


QImage::Format QtFormatOf(WORD bits)
{
    switch (bits) {
    case 16:
        return QImage::Format_RGB555;
    case 24:
        return QImage::Format_BGR888;
    case 32:
        return QImage::Format_RGB32; // the fourth byte of a camera's picture is padding
    default:
        return QImage::Format_Invalid;
    }
}

void RegisterVRenderClass()
{
    static const bool registered = [] {
        win::ui::WindowClass cls;
        cls.name = CWndVRender::kClassName;
        cls.style = win::ui::kClassStyleDoubleClicks;
        win::ui::RegisterWindowClass(cls);
        return true;
    }();
    (void)registered;
}

} // namespace

BEGIN_MESSAGE_MAP(CWndVRender, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CWndVRender::OnCreate)
ON_MESSAGE(WM_DESTROY, &CWndVRender::OnDestroy)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_MESSAGE(WM_VRENDER_FRAME, &CWndVRender::OnFrameReady)
END_MESSAGE_MAP()

CWndVRender::CWndVRender() : win::ui::Window(nullptr)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_format = DefaultFormat();
}

CWndVRender::~CWndVRender()
{
    m_hwnd = nullptr;
    CriticalSectionLock l(m_cs);
    FreeBitmap();
}

BITMAPINFOHEADER CWndVRender::DefaultFormat()
{
    BITMAPINFOHEADER h;
    h.biSize = kBitmapInfoHeaderSize;
    h.biWidth = kDefaultWidth;
    h.biHeight = kDefaultHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = kDefaultWidth * kDefaultHeight * 3;
    return h;
}

DWORD CWndVRender::RowBytes(const BITMAPINFOHEADER& f)
{
    const DWORD bits = f.biBitCount ? f.biBitCount : 24;
    const uint64_t row = (uint64_t(bits) * uint64_t(f.biWidth > 0 ? f.biWidth : 0) + 7) / 8;
    return static_cast<DWORD>((row + 3) & ~uint64_t(3));
}

DWORD CWndVRender::FrameBytes(const BITMAPINFOHEADER& f)
{
    const uint64_t bytes = uint64_t(RowBytes(f)) * f.biPlanes * uint64_t(AbsHeight(f));
    return bytes > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(bytes);
}

BOOL CWndVRender::Create(win::ui::Window* parent)
{
    RegisterVRenderClass();
    if (parent) {
        setParent(parent);
        ModifyStyle(~0u, WS_CHILD);
    } else {
        setWindowFlags(Qt::Window);
        setAttribute(Qt::WA_ShowWithoutActivating);
        ModifyStyle(~0u, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    }
    SetDlgCtrlID(0);
    SetWindowText(u"Video Render");
    setGeometry(0, 0, 200, 200);
    return WindowProc(WM_CREATE, 0, 0) == -1 ? FALSE : TRUE;
}

LRESULT CWndVRender::OnCreate(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_CREATE, wParam, lParam);
    m_hwnd = GetSafeHwnd();
    SetFormat(DefaultFormat());
    return 0;
}

LRESULT CWndVRender::OnDestroy(WPARAM wParam, LPARAM lParam)
{
    DefWindowProc(WM_DESTROY, wParam, lParam);
    m_hwnd = nullptr;
    CriticalSectionLock l(m_cs);
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_hOldBitmap);
        DeleteDC(m_hMemDC);
    }
    m_hMemDC = nullptr;
    m_hOldBitmap = nullptr;
    m_bFrameWaiting = false;
    return 0;
}

void CWndVRender::FreeBitmap()
{
    if (m_hMemDC) {
        SelectObject(m_hMemDC, m_hOldBitmap);
        DeleteDC(m_hMemDC);
    }
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
    m_hMemDC = nullptr;
    m_hOldBitmap = nullptr;
    m_hBitmap = nullptr;
    m_bFrameWaiting = false;
}

bool CWndVRender::SetFormat(const BITMAPINFOHEADER& format)
{
    {
        CriticalSectionLock l(m_cs);
        if (!m_hwnd.load())
            return false;
        if (m_hBitmap && m_hMemDC && m_format.biWidth == format.biWidth && m_format.biHeight == format.biHeight &&
            m_format.biBitCount == format.biBitCount)
            return true;
        FreeBitmap();
        m_format = format;
        m_frame.clear();
        HDC screen = win::ui::GetDC(nullptr);
        m_hMemDC = CreateCompatibleDC(screen);
        win::ui::ReleaseDC(nullptr, screen);
        BITMAPINFO bi{};
        bi.bmiHeader = format;
        m_hBitmap = CreateDIBSection(m_hMemDC, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
        if (!m_hBitmap || !m_hMemDC) {
            FreeBitmap();
            return false;
        }
        m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
    }
    Clear();
    return true;
}

BITMAPINFOHEADER CWndVRender::GetFormat() const
{
    CriticalSectionLock l(m_cs);
    return m_format;
}

void CWndVRender::Clear()
{
    {
        CriticalSectionLock l(m_cs);
        if (!m_hwnd.load() || !m_hMemDC)
            return;
        m_bFrameWaiting = false;
        const RECT all{0, 0, m_format.biWidth, AbsHeight(m_format)};
        FillRect(m_hMemDC, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    Invalidate();
}

bool CWndVRender::PutFrame(const BYTE* bytes, DWORD size)
{
    const HWND hwnd = m_hwnd.load();
    {
        CriticalSectionLock l(m_cs);
        if (size == 0 || !bytes || !hwnd || !m_hMemDC)
            return false;
        if (!m_hBitmap || size != FrameBytes(m_format))
            return true;
        m_frame.assign(bytes, bytes + size);
        m_bFrameWaiting = true;
    }
    if (QThread::currentThread() == thread())
        Repaint();
    else if (!m_bRepaintPosted.exchange(true) && !PostMessageW(hwnd, WM_VRENDER_FRAME, 0, 0))
        m_bRepaintPosted = false;
    return true;
}

LRESULT CWndVRender::OnFrameReady(WPARAM, LPARAM)
{
    m_bRepaintPosted = false;
    Repaint();
    return 0;
}

void CWndVRender::ApplyFrame()
{
    if (!m_bFrameWaiting || !m_hMemDC)
        return;
    m_bFrameWaiting = false;
    const QImage::Format qf = QtFormatOf(m_format.biBitCount ? m_format.biBitCount : 24);
    if (qf == QImage::Format_Invalid || m_frame.size() < FrameBytes(m_format))
        return;
    const QImage rows(m_frame.data(), m_format.biWidth, AbsHeight(m_format), static_cast<qsizetype>(RowBytes(m_format)),
                      qf);
    QPainter* painter = win::gdi::PreparePainter(m_hMemDC);
    if (!painter)
        return;
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    // A bottom-up frame's first row is the picture's last.
    painter->drawImage(0, 0, m_format.biHeight > 0 ? rows.mirrored(false, true) : rows);
    painter->restore();
}

void CWndVRender::Paint(HDC dc)
{
    CriticalSectionLock l(m_cs);
    ApplyFrame();
    SetStretchBltMode(dc, HALFTONE);
    if (!m_hBitmap || !m_hMemDC)
        return;
    const RECT client = GetClientRect();
    StretchBlt(dc, 0, 0, RectWidth(client), RectHeight(client), m_hMemDC, 0, 0, m_format.biWidth, AbsHeight(m_format),
               SRCCOPY);
}

void CWndVRender::Repaint()
{
    if (IsDestroyed())
        return;
    if (HDC dc = GetDC()) {
        Paint(dc);
        ReleaseDC(dc);
    }
}

LRESULT CWndVRender::OnEraseBkgnd(HDC dc)
{
    // The class's black background.
    const RECT client = GetClientRect();
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return TRUE;
}

void CWndVRender::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    Paint(dc);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CWndVRender::OnSize(UINT kind, int cx, int cy)
{
    DefWindowProc(WM_SIZE, kind, MAKELPARAM(cx, cy));
    Repaint();
}
