#include "model/WindowHelpers.h"

#include <QEvent>
#include <QMetaObject>
#include <QWindow>
#include <QtCore/qglobal.h>

#include <memory>

namespace {

// Asks for the keyboard once its window is on the screen. Asked before the window is mapped, the
// request is lost where no window manager gives a newly mapped window the focus.
constexpr const char* kActivatorName = "velmo-activate-when-exposed";

class ActivateWhenExposed : public QObject {
public:
    explicit ActivateWhenExposed(QWindow* window) : QObject(window)
    {
        setObjectName(QString::fromLatin1(kActivatorName));
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            // After the window's own handling of the exposure, which maps it.
            // A window minimised or hidden in the meantime stays so.
            QMetaObject::invokeMethod(
                window,
                [window] {
                    if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized))
                        window->requestActivate();
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void BringWindowToForeground(QWindow* window)
{
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->showNormal();
    window->raise();
    if (window->isExposed())
        window->requestActivate();
    else if (!window->findChild<QObject*>(QString::fromLatin1(kActivatorName), Qt::FindDirectChildrenOnly))
        new ActivateWhenExposed(window);
}

int RepaintScreenRegion(const QRegion& region)
{
    int shown = 0;
    for (const QRect& rect : region) {
        if (rect.isEmpty())
            continue;
        auto popup = std::make_unique<QWindow>();
        popup->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                        Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput);
        popup->setTitle(QString());
        popup->setGeometry(rect);
        popup->setVisible(true);
        ++shown;
        popup->destroy();
    }
    return shown;
}

int RepaintWindowRegion(QWindow* window, const QRegion& region)
{
    QRegion area = region;
    if (window && !window->mask().isEmpty())
        area &= window->mask().translated(window->mapToGlobal(QPoint(0, 0)));
    return RepaintScreenRegion(area);
}

QPainterPath RoundRectPath(const QRectF& rect, const QSizeF& corner)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal cw = corner.width(), ch = corner.height();
    QPainterPath path;
    // Qt's angles turn counter-clockwise from three o'clock: each corner's quarter runs clockwise.
    path.moveTo(x + cw / 2, y);
    path.lineTo(x + w - cw / 2, y);
    path.arcTo(QRectF(x + w - cw, y, cw, ch), 90, -90);
    path.lineTo(x + w, y + h - ch / 2);
    path.arcTo(QRectF(x + w - cw, y + h - ch, cw, ch), 0, -90);
    path.lineTo(x + cw / 2, y + h);
    path.arcTo(QRectF(x, y + h - ch, cw, ch), 270, -90);
    path.lineTo(x, y + ch / 2);
    path.arcTo(QRectF(x, y, cw, ch), 180, -90);
    path.closeSubpath();
    return path;
}

bool DrawRoundRect(QPainter& painter, const QPen& pen, const QRectF& rect, const QSizeF& corner)
{
    if (!painter.isActive())
        return false;
    painter.strokePath(RoundRectPath(rect, corner), pen);
    return true;
}

bool FillRoundRect(QPainter& painter, const QBrush& brush, const QRectF& rect, const QSizeF& corner)
{
    if (!painter.isActive())
        return false;
    painter.fillPath(RoundRectPath(rect, corner), brush);
    return true;
}

bool DrawLine(QPainter& painter, const QPen& pen, const QPointF& from, const QPointF& to)
{
    if (!painter.isActive())
        return false;
    painter.save();
    painter.setPen(pen);
    painter.drawLine(from, to);
    painter.restore();
    return true;
}

BitmapCore& GetCountryFlagsImage()
{
    static BitmapCore flags;
    if (flags.GetImage().isNull())
        flags.LoadPngResource(nullptr, kCountryFlagsResource);
    return flags;
}
