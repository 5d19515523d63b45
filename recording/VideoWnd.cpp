#include "recording/VideoWnd.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/SkinPictures.h"
#include "platform/threads/MsgQueue.h"

#include <QPainter>
#include <QThread>

#include <cstring>

namespace {

// Draws a picture through the window's paint (requested from another thread), and invalidates it.
constexpr UINT WM_VIDEOWND_REDRAW = WM_USER + 0x164;
constexpr UINT WM_VIDEOWND_REPAINT = WM_USER + 0x165;

// The panel and its text, and the text's font.
constexpr RECT kPanelRect{3, 222, 3 + 344, 222 + 58};
constexpr RECT kTextRect{8, 227, 342, 275};
constexpr int kOneLineHeight = 18;

BITMAPINFO DibInfo(WORD bits)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = CVideoWnd::kWidth;
    bi.bmiHeader.biHeight = CVideoWnd::kHeight; // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bits;
    bi.bmiHeader.biCompression = BI_RGB;
    bi.bmiHeader.biSizeImage = CVideoWnd::kWidth * CVideoWnd::kHeight * bits / 8;
    return bi;
}

void DrawPicture(HDC dc, const BitmapCore& picture, int x, int y, int width, int height)
{
    if (picture.IsEmpty())
        return;
    if (QPainter* p = win::gdi::PreparePainter(dc))
        picture.Draw(*p, QRect(x, y, width, height));
}

} // namespace

BEGIN_MESSAGE_MAP(CVideoWnd, win::ui::Window)
ON_MESSAGE(WM_CREATE, &CVideoWnd::OnCreate)
ON_MESSAGE(WM_DESTROY, &CVideoWnd::OnDestroy)
ON_WM_PAINT()
ON_MESSAGE(WM_VIDEOWND_REDRAW, &CVideoWnd::OnRedrawMessage)
ON_MESSAGE(WM_VIDEOWND_REPAINT, &CVideoWnd::OnRedrawMessage)
END_MESSAGE_MAP()

CVideoWnd::CVideoWnd()
{
    EnsureSkinPictures();
    m_camera.LoadPngResource(nullptr, IDB_CAMERA);
    m_recording.LoadPngResource(nullptr, IDB_RECORDING);
    m_playing.LoadPngResource(nullptr, IDB_PLAYING);
    m_stopped.LoadPngResource(nullptr, IDB_STOPPED);
    m_panel.LoadPngResource(nullptr, IDB_PANEL);
    setAttribute(Qt::WA_OpaquePaintEvent); // the picture covers the whole client area
}

CVideoWnd::~CVideoWnd()
{
    if (!IsDestroyed())
        DestroyWindow();
    FreeCanvases();
}

bool CVideoWnd::Create(win::ui::Window* parent, DWORD style, const RECT& rect)
{
    if (parent)
        setParent(parent);
    else
        setWindowFlags(Qt::Window);
    ModifyStyle(0, style);
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return SendMessage(WM_CREATE) == 0;
}

LRESULT CVideoWnd::OnCreate(WPARAM, LPARAM)
{
    {
        CriticalSectionLock l(m_cs);
        HDC screen = win::ui::GetDC(nullptr);
        auto makeDib = [&](Canvas& c, WORD bits) {
            const BITMAPINFO bi = DibInfo(bits);
            void* data = nullptr;
            c.dc = CreateCompatibleDC(screen);
            c.bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &data, nullptr, 0);
            c.bits = static_cast<BYTE*>(data);
            if (c.dc && c.bitmap)
                c.replaced = SelectObject(c.dc, c.bitmap);
        };
        auto makeCompatible = [&](Canvas& c) {
            c.dc = CreateCompatibleDC(screen);
            c.bitmap = CreateCompatibleBitmap(screen, kWidth, kHeight);
            if (c.dc && c.bitmap)
                c.replaced = SelectObject(c.dc, c.bitmap);
        };
        makeDib(m_in24, 24);
        makeDib(m_in32, 32);
        makeCompatible(m_comp24);
        makeCompatible(m_comp32);
        win::ui::ReleaseDC(nullptr, screen);
        m_hwnd = GetSafeHwnd();
        m_bExists = true;
    }
    Clear();
    return 0;
}

void CVideoWnd::FreeCanvases()
{
    for (Canvas* c : {&m_in24, &m_in32, &m_comp24, &m_comp32}) {
        if (c->dc) {
            if (c->replaced)
                SelectObject(c->dc, c->replaced);
            DeleteDC(c->dc);
        }
        if (c->bitmap)
            DeleteObject(c->bitmap);
        *c = {};
    }
}

LRESULT CVideoWnd::OnDestroy(WPARAM, LPARAM)
{
    CriticalSectionLock l(m_cs);
    m_bExists = false;
    m_hwnd = nullptr;
    FreeCanvases();
    return 0;
}

void CVideoWnd::Clear()
{
    CriticalSectionLock l(m_cs);
    const RECT all{0, 0, kWidth, kHeight};
    for (Canvas* c : {&m_in24, &m_in32, &m_comp24, &m_comp32})
        if (c->dc)
            FillRect(c->dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

bool CVideoWnd::ShowFrame(const BYTE* bytes, DWORD length)
{
    {
        CriticalSectionLock l(m_cs);
        if (!m_bExists)
            return false;
        if (!bytes)
            return true;
        // The pictures are bottom-up: their first row is the canvas's last.
        if (length == kFrameBytes24 && m_in24.bits) {
            const size_t row = kWidth * 3;
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(m_in24.bits + size_t(kHeight - 1 - y) * row, bytes + size_t(y) * row, row);
            m_nDepth = 24;
        } else if (length == kFrameBytes32 && m_in32.bits) {
            const size_t row = kWidth * 4;
            for (int y = 0; y < kHeight; ++y) {
                BYTE* to = m_in32.bits + size_t(kHeight - 1 - y) * row;
                std::memcpy(to, bytes + size_t(y) * row, row);
                for (size_t x = 3; x < row; x += 4)
                    to[x] = 0xFF; // the fourth byte of a camera's 32-bit picture is padding, not alpha
            }
            m_nDepth = 32;
        } else {
            return true;
        }
    }
    Redraw();
    return true;
}

bool CVideoWnd::OnOwnThread() const { return QThread::currentThread() == thread(); }

void CVideoWnd::Redraw()
{
    if (!OnOwnThread()) {
        const HWND hwnd = m_hwnd.load();
        if (hwnd && !m_bRedrawPosted.exchange(true))
            PostMessageW(hwnd, WM_VIDEOWND_REDRAW, 0, 0);
        return;
    }
    CriticalSectionLock l(m_cs);
    if (!m_bExists)
        return;
    if (HDC dc = GetDC()) {
        Draw(dc);
        ReleaseDC(dc);
    }
}

LRESULT CVideoWnd::OnRedrawMessage(WPARAM, LPARAM)
{
    m_bRedrawPosted = false;
    m_bRepaintPosted = false;
    Redraw();
    return 0;
}

void CVideoWnd::Repaint()
{
    if (OnOwnThread()) {
        if (m_bExists)
            Invalidate();
        return;
    }
    const HWND hwnd = m_hwnd.load();
    if (hwnd && !m_bRepaintPosted.exchange(true))
        PostMessageW(hwnd, WM_VIDEOWND_REPAINT, 0, 0);
}

void CVideoWnd::OnPaint()
{
    win::ui::PAINTSTRUCT ps;
    HDC dc = win::ui::BeginPaint(GetSafeHwnd(), &ps);
    Draw(dc);
    win::ui::EndPaint(GetSafeHwnd(), &ps);
}

void CVideoWnd::Draw(HDC dc)
{
    CriticalSectionLock l(m_cs);
    const Canvas* in = m_nDepth == 24 ? &m_in24 : m_nDepth == 32 ? &m_in32 : nullptr;
    const Canvas* comp = m_nDepth == 24 ? &m_comp24 : m_nDepth == 32 ? &m_comp32 : nullptr;
    if (!in || !in->dc || !comp->dc)
        return;
    BitBlt(comp->dc, 0, 0, kWidth, kHeight, in->dc, 0, 0, SRCCOPY);
    DrawOverlay(comp->dc);
    const RECT client = GetClientRect();
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, comp->dc, 0, 0, kWidth, kHeight,
               SRCCOPY);
}

void CVideoWnd::DrawOverlay(HDC dc)
{
    CriticalSectionLock l(m_cs);
    const BitmapCore* icon = nullptr;
    switch (m_nMark.load()) {
    case kMarkStopped:
        icon = &m_stopped;
        break;
    case kMarkRecording:
        icon = &m_recording;
        break;
    case kMarkPlaying:
        icon = &m_playing;
        break;
    case kMarkCamera:
        icon = &m_camera;
        break;
    default:
        break;
    }
    if (icon)
        DrawPicture(dc, *icon, 1, 1, icon->GetWidth(), icon->GetHeight());
    if (m_text.empty())
        return;
    DrawPicture(dc, m_panel, kPanelRect.left, kPanelRect.top, kPanelRect.right - kPanelRect.left,
                kPanelRect.bottom - kPanelRect.top);
    GdiTFont font(u"Tahoma", 15, 1);
    CDCEx dcx(dc);
    const SIZE size = dcx.MeasureText(m_text.c_str(), static_cast<int>(m_text.size()), font,
                                      kTextRect.right - kTextRect.left);
    const UINT format = size.cy <= kOneLineHeight ? DT_SINGLELINE | DT_VCENTER | DT_CENTER
                                                  : DT_END_ELLIPSIS | DT_WORDBREAK | DT_VCENTER | DT_CENTER;
    dcx.DrawText(m_text, font, kTextRect, format, RGB(255, 255, 255));
}

void CVideoWnd::SetText(const std::u16string& text, bool force)
{
    {
        CriticalSectionLock l(m_cs);
        if (!force && m_text.empty())
            return;
        m_text = text;
    }
    Repaint();
}

std::u16string CVideoWnd::GetText() const
{
    CriticalSectionLock l(m_cs);
    return m_text;
}

void CVideoWnd::SetStateMark(int mark)
{
    m_nMark = mark;
    Repaint();
}
