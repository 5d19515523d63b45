#include "guiutils/SystemButton.h"

#include "guiutils/SkinPictures.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <QPainter>

CSystemButton::CSystemButton(HANDLE module, UINT pngId, bool eightFrames) : m_bEightFrames(eightFrames)
{
    EnsureSkinPictures();
    auto* picture = new BitmapCore;
    picture->LoadPngResource(module, pngId);
    m_pPicture = picture;
}

CSystemButton::CSystemButton(const BitmapCore* sharedStrip, bool eightFrames)
    : m_pPicture(sharedStrip), m_bOwnsPicture(false), m_bEightFrames(eightFrames)
{
}

CSystemButton::~CSystemButton()
{
    if (m_bOwnsPicture)
        delete m_pPicture;
}

int CSystemButton::GetWidth() const
{
    if (!m_pPicture || m_pPicture->IsEmpty())
        return 0;
    const int w = m_pPicture->GetWidth();
    return m_bFourFrames ? w / 4 : m_bEightFrames ? w / 8 : w / 5;
}

int CSystemButton::GetHeight() const { return m_pPicture && !m_pPicture->IsEmpty() ? m_pPicture->GetHeight() : 0; }

void CSystemButton::SetState(int state)
{
    if (m_bEnabled)
        m_nState = state;
}

void CSystemButton::Draw(HDC dc, bool overlay, int x, int y) const
{
    DrawFrame(dc, m_nState, x, y);
    if (overlay)
        DrawFrame(dc, OverlayFrame(), x, y);
}

void CSystemButton::DrawFrame(HDC dc, int frame, int x, int y) const
{
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0 || frame < 0)
        return;
    QPainter* painter = win::gdi::PreparePainter(dc);
    if (!painter)
        return;
    m_pPicture->DrawPart(*painter, QRect(x, y, w, h), QRect(frame * w, 0, w, h));
}

void CSystemButton::DrawFrameGdiPlus(Gdiplus::Graphics& graphics, int frame, float x, float y,
                                     const Gdiplus::ImageAttributes* attributes) const
{
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0 || frame < 0)
        return;
    Gdiplus::Bitmap copy(m_pPicture->GetImage());
    if (copy.GetLastStatus() != Gdiplus::Ok)
        return;
    graphics.DrawImage(&copy, Gdiplus::RectF(x, y, static_cast<float>(w), static_cast<float>(h)),
                       static_cast<float>(frame * w), 0.0f, static_cast<float>(w), static_cast<float>(h),
                       Gdiplus::UnitPixel, attributes);
}
