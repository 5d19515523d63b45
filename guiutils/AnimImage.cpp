#include "guiutils/AnimImage.h"

#include "model/BitmapMemStream.h"
#include "model/SkinSource.h"
#include "platform/ui/Window.h"
#include "runtime/SysUtilsException.h"

#include <QFile>
#include <QString>

bool CAnimImage::LoadResource(HANDLE, UINT id, const char* type)
{
    Destroy();
    const QString kind = QString::fromLatin1(type ? type : "GIF").toLower();
    if (kind == QLatin1String("gif")) {
        // The skin's animations are frames already.
        auto image = std::make_unique<Gdiplus::Bitmap>(LoadSkinFrames(id));
        if (image->GetLastStatus() != Gdiplus::Ok)
            return false;
        m_image = std::move(image);
        m_frameCount = m_image->GetFrameCount(&Gdiplus::FrameDimensionTime);
        m_current = -1;
        return true;
    }
    QFile file(QStringLiteral(":/%1/%2.%1").arg(kind).arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    ComPtr<IStream> stream;
    if (FAILED(BitmapCore::CMemStream::Create(reinterpret_cast<const BYTE*>(bytes.constData()),
                                              static_cast<ULONGLONG>(bytes.size()), nullptr, stream)))
        return false;
    return LoadFromStream(stream.Get());
}

bool CAnimImage::LoadFromStream(IStream* stream)
{
    Destroy();
    if (!GdiplusBitmapFromStream(stream, m_image))
        return false;
    const UINT dimensions = m_image->GetFrameDimensionsCount();
    GUID first{};
    if (dimensions > 0 && m_image->GetFrameDimensionsList(&first, 1) == Gdiplus::Ok)
        m_frameCount = m_image->GetFrameCount(&first);
    m_current = -1;
    return true;
}

void CAnimImage::SelectFrame(int index)
{
    if (!m_image || index == m_current || index < 0)
        return;
    if (m_image->SelectActiveFrame(&Gdiplus::FrameDimensionTime, static_cast<UINT>(index)) != Gdiplus::Ok &&
        m_image->SelectActiveFrame(&Gdiplus::FrameDimensionPage, static_cast<UINT>(index)) != Gdiplus::Ok)
        return;
    m_current = index;
    try {
        m_frame.CreateFromImage(m_image.get());
    } catch (const SYSUtils::SYSUtilsException&) {
        m_frame.Destroy();
    }
}

bool CAnimImage::DrawNextFrame(HDC dc)
{
    if (m_image && m_frameCount > 0) {
        const int next = static_cast<int>((static_cast<UINT>(m_current + 1)) % m_frameCount);
        SelectFrame(next);
        m_ready = true;
    }
    return Draw(dc);
}

bool CAnimImage::Draw(HDC dc)
{
    if (!m_bPlaying || !m_image || !m_ready)
        return false;
    if (dc)
        return m_frame.Draw(dc, m_x, m_y, GetWidth(), GetHeight()) != FALSE;
    HDC own = win::ui::GetDC(m_hOwner);
    if (!own)
        return false;
    const bool drew = m_frame.Draw(own, m_x, m_y, GetWidth(), GetHeight()) != FALSE;
    win::ui::ReleaseDC(m_hOwner, own);
    return drew;
}

void CAnimImage::Destroy()
{
    m_image.reset();
    m_frame.Destroy();
    m_frameCount = 0;
    m_current = 0;
    m_ready = false;
}
