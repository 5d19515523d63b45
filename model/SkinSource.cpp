#include "model/SkinSource.h"

#include <QImageReader>
#include <QString>

#include <atomic>

namespace {

std::atomic<const ISkinSource*> g_source{nullptr};

QString FilePath(UINT id, SkinKind kind)
{
    switch (kind) {
    case SkinKind::Gif:
        return QStringLiteral(":/gif/%1.gif").arg(id);
    case SkinKind::Icon:
        return QStringLiteral(":/ico/%1.png").arg(id);
    case SkinKind::Png:
        break;
    }
    return QStringLiteral(":/png/%1.png").arg(id);
}

} // namespace

void InstallSkinSource(const ISkinSource* source) { g_source.store(source, std::memory_order_release); }

const ISkinSource* InstalledSkinSource() { return g_source.load(std::memory_order_acquire); }

QImage SkinFilePicture(UINT id, SkinKind kind)
{
    QImageReader reader(FilePath(id, kind));
    reader.setAutoTransform(false);
    return reader.read();
}

std::vector<QImage> SkinFileFrames(UINT id)
{
    std::vector<QImage> frames;
    QImageReader reader(FilePath(id, SkinKind::Gif));
    reader.setAutoTransform(false);
    QImage frame;
    while (reader.read(&frame)) {
        frames.push_back(frame);
        if (!reader.supportsAnimation() || !reader.canRead())
            break;
    }
    return frames;
}

QImage LoadSkinPicture(UINT id, SkinKind kind)
{
    if (const ISkinSource* source = InstalledSkinSource()) {
        QImage image = source->Picture(id, kind);
        if (!image.isNull())
            return image;
    }
    return SkinFilePicture(id, kind);
}

std::vector<QImage> LoadSkinFrames(UINT id)
{
    if (const ISkinSource* source = InstalledSkinSource()) {
        std::vector<QImage> frames = source->Frames(id);
        if (!frames.empty())
            return frames;
    }
    return SkinFileFrames(id);
}
