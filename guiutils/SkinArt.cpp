#include "guiutils/SkinArt.h"

#include "guiutils/SkinPalette.h"
#include "model/CountryTable.h"
#include "model/MsgCatalog.h"
#include "platform/ui/gdi/Gdi.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QtCore/qglobal.h>

#include <algorithm>
#include <cmath>

// Outside any namespace: the resource's initialiser is a global function.
static void InitSkinArtResources() { Q_INIT_RESOURCE(skin_art); }

namespace {

using namespace SkinPalette;

// The looks of a celled picture, in the order CSystemButton draws them.
enum class ArtLook { Normal, Hover, Pressed, Checked, CheckedHover, CheckedPressed, Disabled, Overlay };

ArtLook LookOfCell(int cell, int frames)
{
    if (frames == 8) {
        constexpr ArtLook kEight[] = {ArtLook::Normal,       ArtLook::Hover,          ArtLook::Pressed,  ArtLook::Checked,
                                   ArtLook::CheckedHover, ArtLook::CheckedPressed, ArtLook::Disabled, ArtLook::Overlay};
        return kEight[cell];
    }
    constexpr ArtLook kFive[] = {ArtLook::Normal, ArtLook::Hover, ArtLook::Pressed, ArtLook::Disabled, ArtLook::Overlay};
    return cell < 5 ? kFive[cell] : ArtLook::Normal;
}

bool IsStateStrip(int frames) { return frames == 4 || frames == 5 || frames == 8; }

QImage Blank(int width, int height)
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QStringList CellNames(const char* icons)
{
    return QString::fromUtf8(icons).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The icon of one cell: the first alternative the user's theme or the fallback has.
QIcon ThemeIcon(const QString& alternatives)
{
    for (const QString& name : alternatives.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

// The icon at `size` px; empty when the theme has none.
QImage IconImage(const QString& alternatives, int size)
{
    const QIcon icon = ThemeIcon(alternatives);
    if (icon.isNull() || size <= 0)
        return {};
    QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(size, size))
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The icon as a mask in one colour, so that any theme's glyphs read on the skin's faces.
QImage Tinted(const QImage& icon, QColor colour)
{
    QImage out = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

// The icon for a light face: its grey and white strokes (a dark theme's glyph colour) turn to `ink`,
// coloured parts (presence dots, warning signs) keep their colour.
QImage Inked(const QImage& icon, QColor ink)
{
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = QColor::fromRgba(line[x]);
            if (c.alpha() > 0 && c.hsvSaturationF() < 0.2 && c.valueF() > 0.55)
                line[x] = qRgba(ink.red(), ink.green(), ink.blue(), c.alpha());
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The glyph size for a cell: the largest theme size that leaves a margin.
int GlyphSize(int width, int height)
{
    const int room = std::min(width, height) - (std::min(width, height) >= 20 ? 8 : 2);
    for (int size : {48, 32, 22, 16})
        if (size <= room)
            return size;
    return std::max(room, 6);
}

QColor FaceColour(ArtLook look, QColor base)
{
    switch (look) {
    case ArtLook::Hover:
    case ArtLook::CheckedHover:
        return base.lighter(135);
    case ArtLook::Pressed:
    case ArtLook::CheckedPressed:
        return base.darker(135);
    default:
        return base;
    }
}

QRectF Inset(const QRect& r, double by) { return QRectF(r).adjusted(by, by, -by, -by); }

// A rounded face with a top-lit gradient and a thin border.
void DrawFace(QPainter& p, const QRect& cell, QColor base, double radius)
{
    QLinearGradient g(cell.topLeft(), cell.bottomLeft());
    g.setColorAt(0, base.lighter(118));
    g.setColorAt(1, base.darker(112));
    p.setPen(QPen(QColor(kBorder).lighter(110), 1));
    p.setBrush(g);
    p.drawRoundedRect(Inset(cell, 0.5), radius, radius);
}

double RadiusOf(const QRect& cell) { return std::clamp(std::min(cell.width(), cell.height()) / 5.0, 1.5, 6.0); }

void DrawOverlayRing(QPainter& p, const QRect& cell)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(kAccent).lighter(150), 2));
    p.drawRoundedRect(Inset(cell, 1), RadiusOf(cell), RadiusOf(cell));
}

QColor BaseOf(const SkinRow& row, ArtLook look)
{
    const bool checked = look == ArtLook::Checked || look == ArtLook::CheckedHover || look == ArtLook::CheckedPressed;
    if (checked)
        return QColor(kAccent);
    if (row.role == SkinRole::Plate || row.role == SkinRole::Ink)
        return QColor(kPlate);
    const QString icons = QString::fromUtf8(row.icons);
    if (icons.startsWith(QLatin1String("call-stop")))
        return QColor(kRed);
    if (icons.startsWith(QLatin1String("call-start")) || icons.startsWith(QLatin1String("document-send")))
        return QColor(kAccent);
    return QColor(kFace);
}

// One cell of a glyph, picture, button or key strip, by its look.
void DrawStateCell(QPainter& p, const SkinRow& row, const QRect& cell, ArtLook look, bool face, const QImage& icon,
                   const QString& text)
{
    if (look == ArtLook::Overlay) {
        DrawOverlayRing(p, cell);
        return;
    }
    p.save();
    if (look == ArtLook::Disabled)
        p.setOpacity(0.4);
    if (face)
        DrawFace(p, cell, FaceColour(look, BaseOf(row, look)), RadiusOf(cell));
    const QPoint shift = look == ArtLook::Pressed || look == ArtLook::CheckedPressed ? QPoint(1, 1) : QPoint();
    if (!icon.isNull()) {
        QImage glyph = icon;
        if (row.role == SkinRole::Glyph)
            glyph = Tinted(icon, look == ArtLook::Hover ? QColor(kWhite) : QColor(kText));
        else if (row.role == SkinRole::Ink)
            glyph = Inked(icon, look == ArtLook::Hover ? QColor(kBlack) : QColor(kInk));
        else if (look == ArtLook::Hover || look == ArtLook::CheckedHover) {
            // A picture keeps its colours: hover lightens it.
            QPainter l(&glyph);
            l.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            l.fillRect(glyph.rect(), QColor(255, 255, 255, 60));
        }
        QPoint at = cell.center() - QPoint(glyph.width() / 2, glyph.height() / 2) + shift;
        // On a wide face the window writes its text right of the glyph: the glyph keeps to the left.
        if (face && cell.width() >= 3 * cell.height())
            at.setX(cell.left() + (cell.height() - glyph.width()) / 2 + 2 + shift.x());
        p.drawImage(at, glyph);
    }
    if (!text.isEmpty()) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setBold(true);
        // As large as the face's height allows, smaller where the word would not fit its width.
        for (int size = std::max(8, cell.height() * 11 / 20); size >= 8; --size) {
            font.setPixelSize(size);
            if (QFontMetrics(font).horizontalAdvance(text) <= cell.width() - 6)
                break;
        }
        p.setFont(font);
        p.setPen(QColor(kText));
        p.drawText(QRectF(cell).translated(shift), Qt::AlignCenter, text);
    }
    p.restore();
}

QString KeyText(UINT number)
{
    // The dialer's keys: 16039..16047 are "1".."9", 16038 "0", 16048 "*", 16049 "#". The call's dial
    // pad: 16068..16076 are "1".."9", 16077 "*", 16078 "#", 16080 "0".
    if (number >= 16039 && number <= 16047)
        return QString::number(number - 16038);
    if (number >= 16068 && number <= 16076)
        return QString::number(number - 16067);
    if (number == 16038 || number == 16080)
        return QStringLiteral("0");
    return number == 16048 || number == 16077 ? QStringLiteral("*") : QStringLiteral("#");
}

void DrawStrip(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    // Long icon strips are rows of square icons read at the strip's height as pitch (the ribbon's
    // icon i at 24 i of its 1055 pixels, the last one cut by a pixel); other strips' cells are the
    // width per cell cut down, the last one taking the rest.
    const bool squares = row.role == SkinRole::Glyph && row.frames > 8 && canvas.height() > 0;
    const int frames = squares ? (canvas.width() + canvas.height() - 1) / canvas.height() : std::max(row.frames, 1);
    const int cellWidth = squares ? canvas.height() : canvas.width() / frames;
    QStringList names = CellNames(row.icons);
    // A face that reads a word ("text:Connect", optionally ";56" for a face narrower than its cell,
    // where the window places the face so that its right part lies under another button).
    QString word;
    int faceWidth = 0;
    if (names.size() == 1 && names.front().startsWith(QLatin1String("text:"))) {
        const QStringList parts = names.front().mid(5).split(QLatin1Char(';'));
        word = QString::fromStdU16String(i18n::MsgCatalog::GetText(parts.front().toStdU16String()));
        faceWidth = parts.size() > 1 ? parts.at(1).toInt() : 0;
        names.clear();
    }
    const bool states = IsStateStrip(frames) && names.size() <= 1;
    for (int f = 0; f < frames; ++f) {
        QRect cell(f * cellWidth, 0, f == frames - 1 ? canvas.width() - f * cellWidth : cellWidth, canvas.height());
        if (faceWidth > 0 && faceWidth < cell.width())
            cell.setWidth(faceWidth);
        ArtLook look = states ? LookOfCell(f, frames) : ArtLook::Normal;
        QImage icon;
        const bool glyph = row.role == SkinRole::Glyph || row.role == SkinRole::Ink;
        if (!names.isEmpty() && (glyph || row.role == SkinRole::Picture)) {
            const int size = states ? GlyphSize(cell.width(), cell.height()) : std::min(cell.width(), cell.height()) - 2;
            QString name = names.at(std::min<qsizetype>(f, names.size() - 1));
            // "~" after a cell's icon: the cell is that icon's disabled look.
            if (name.endsWith(QLatin1Char('~'))) {
                name.chop(1);
                look = ArtLook::Disabled;
            }
            icon = IconImage(name, std::max(size, 6));
        }
        const QString text = row.role == SkinRole::Key ? KeyText(row.number) : word;
        const bool face = row.role == SkinRole::Button || row.role == SkinRole::Plate || row.role == SkinRole::Key ||
                          row.role == SkinRole::Cells || (glyph && states);
        DrawStateCell(p, row, cell, look, face, icon, text);
    }
}

void DrawTile(QPainter& p, const SkinRow& row, QImage& canvas)
{
    QColor top(kPanel), bottom(kWindow);
    if (row.number == 2209 || row.number == 11240) {
        top = QColor(kAccent).darker(140);
        bottom = QColor(kWindow);
    }
    const bool tall = canvas.height() > 8;
    QLinearGradient g(0, 0, tall ? 0 : canvas.width(), tall ? canvas.height() : 0);
    g.setColorAt(0, top.lighter(125));
    g.setColorAt(1, bottom);
    p.fillRect(canvas.rect(), g);
    // A soft top edge: the band joins whatever lies above it (a band one pixel high is all edge-free
    // middle, tiled down a frame).
    if (canvas.height() > 1) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(0, 0, canvas.width(), 1), QColor::fromRgba((kBorder & 0x00ffffffu) | 0xc0000000u));
    }
}

void DrawPanel(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    const QRect r = canvas.rect();
    const double radius = std::clamp(std::min(r.width(), r.height()) / 8.0, 1.0, 8.0);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(kPanel).lighter(120));
    g.setColorAt(1, QColor(kWindow));
    if (row.width <= 4 || row.height <= 4) {
        // Slivers (separators, slider fills): a gradient along the longer side.
        QLinearGradient s(r.topLeft(), r.width() >= r.height() ? r.topRight() : r.bottomLeft());
        s.setColorAt(0, QColor(kBorder));
        s.setColorAt(0.5, QColor(kSecondary));
        s.setColorAt(1, QColor(kBorder));
        p.fillRect(r, s);
        // Soft ends: the sliver fades a little where it meets what lies beyond it.
        QLinearGradient fade(r.topLeft(), r.width() >= r.height() ? r.topRight() : r.bottomLeft());
        fade.setColorAt(0, QColor(0, 0, 0, 150));
        fade.setColorAt(0.3, QColor(0, 0, 0, 255));
        fade.setColorAt(0.7, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, 150));
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(r, fade);
        return;
    }
    p.setPen(QPen(QColor(kBorder), 1));
    p.setBrush(g);
    p.drawRoundedRect(Inset(r, 0.5), radius, radius);
}

// The dimming over an unavailable contact's picture: the window's colour, see-through so that the
// picture still shows, a little denser at the bottom; a blocked contact's also carries its mark.
void DrawVeil(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    const QRect r = canvas.rect();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    QColor top(kWindow), bottom(kWindow);
    top.setAlpha(110);
    bottom.setAlpha(170);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const double radius = std::clamp(std::min(r.width(), r.height()) / 8.0, 1.0, 8.0);
    p.drawRoundedRect(r, radius, radius);
    if (row.icons[0] == '\0')
        return;
    const int size = std::min(r.width(), r.height()) >= 64 ? 32 : 16;
    const QImage mark = IconImage(QString::fromUtf8(row.icons), size);
    if (!mark.isNull())
        p.drawImage(r.right() + 1 - size - 2, r.bottom() + 1 - size - 2, mark);
}

// Heading bands: the window writes the view's heading in black right of the icon, so the band is
// light (a soft top-lit gradient with a lighter rim) and the icon is drawn in ink.
void DrawHeader(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    const int frames = std::max(row.frames, 1);
    const int w = canvas.width() / frames;
    const QStringList names = CellNames(row.icons);
    for (int f = 0; f < frames; ++f) {
        const QRect cell(f * w, 0, f == frames - 1 ? canvas.width() - f * w : w, canvas.height());
        QLinearGradient g(cell.topLeft(), cell.bottomLeft());
        g.setColorAt(0, QColor(kLight));
        g.setColorAt(1, QColor(kLightEdge));
        p.setPen(QPen(QColor(kLightEdge).darker(115), 1));
        p.setBrush(g);
        // The panel caption is stretched over its whole control, whose corners would show through
        // rounded ones: it is square.
        if (row.number == 2179)
            p.drawRect(Inset(cell, 0.5));
        else
            p.drawRoundedRect(Inset(cell, 0.5), 4, 4);
        if (names.isEmpty())
            continue;
        const int size = std::min(cell.height() - 8, 32);
        const QImage icon = IconImage(names.at(std::min<qsizetype>(f, names.size() - 1)), size);
        if (!icon.isNull())
            p.drawImage(cell.left() + 4, cell.top() + (cell.height() - icon.height()) / 2, Tinted(icon, QColor(kInk)));
    }
}

void DrawCheck(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    const int frames = std::max(row.frames, 1);
    const int w = canvas.width() / frames;
    for (int f = 0; f < frames; ++f) {
        const QRect cell(f * w, 0, w, canvas.height());
        // Eight looks: unchecked normal, hover, pressed, disabled, then checked; three: unchecked,
        // checked, spare (disabled).
        const bool checked = frames == 8 ? f >= 4 : f == 1;
        const bool disabled = frames == 8 ? (f % 4) == 3 : f == 2;
        const bool hover = frames == 8 && (f % 4) == 1;
        p.save();
        if (disabled)
            p.setOpacity(0.4);
        const QColor base = checked ? QColor(kAccent) : QColor(kFace);
        DrawFace(p, cell, hover ? base.lighter(130) : base, 2);
        if (checked) {
            QPainterPath mark;
            mark.moveTo(cell.left() + w * 0.25, cell.top() + cell.height() * 0.52);
            mark.lineTo(cell.left() + w * 0.43, cell.top() + cell.height() * 0.72);
            mark.lineTo(cell.left() + w * 0.76, cell.top() + cell.height() * 0.3);
            p.setPen(QPen(QColor(kWhite), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(mark);
        }
        p.restore();
    }
}

void DrawBadge(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    const QRect r = canvas.rect();
    p.setPen(QPen(QColor(kAccent).lighter(140), 1));
    p.setBrush(QColor(kAccent));
    p.drawRoundedRect(Inset(r, 0.5), r.height() / 4.0, r.height() / 4.0);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(std::max(8, r.height() * 3 / 5));
    p.setFont(font);
    p.setPen(QColor(kWhite));
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8(row.icons));
}

void DrawWordmark(QPainter& p, const SkinRow& row, const QImage& canvas)
{
    const QRect r = canvas.rect();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    const bool square = r.width() < r.height() * 2;
    if (square) {
        // Icons: the letter on an accent square; the tray's connecting frames (262-273) step its shade.
        const int step = row.number >= 262 && row.number <= 273 ? static_cast<int>(row.number - 262) : 0;
        QRadialGradient g(r.center(), r.width() * 0.7);
        g.setColorAt(0, QColor(kAccent).lighter(130 + step * 5));
        g.setColorAt(1, QColor(kAccent).darker(120));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(Inset(r, 0.5), r.width() / 5.0, r.width() / 5.0);
        font.setPixelSize(std::max(8, r.height() * 3 / 4));
        p.setFont(font);
        p.setPen(QColor(kWhite));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("V"));
        return;
    }
    font.setPixelSize(std::max(8, std::min(r.height() * 7 / 10, r.width() / 4)));
    p.setFont(font);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(kWhite));
    g.setColorAt(1, QColor(kAccent).lighter(160));
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8(row.icons));
}

void DrawSilhouette(QPainter& p, const QImage& canvas)
{
    const QRectF r = canvas.rect();
    QLinearGradient back(r.topLeft(), r.bottomLeft());
    back.setColorAt(0, QColor(kPanel).lighter(130));
    back.setColorAt(1, QColor(kWindow));
    p.fillRect(r, back);
    const double unit = std::min(r.width(), r.height());
    const QPointF head(r.center().x(), r.top() + r.height() * 0.38);
    QRadialGradient skin(head, unit * 0.4);
    skin.setColorAt(0, QColor(kSecondary));
    skin.setColorAt(1, QColor(kBorder));
    p.setPen(Qt::NoPen);
    p.setBrush(skin);
    p.drawEllipse(head, unit * 0.2, unit * 0.2);
    QPainterPath body;
    body.addEllipse(QPointF(r.center().x(), r.bottom() + unit * 0.12), unit * 0.4, unit * 0.42);
    p.drawPath(body.intersected([&] {
        QPainterPath clip;
        clip.addRect(r);
        return clip;
    }()));
}

void DrawSpinnerFrame(QPainter& p, const QRect& cell, int frame, int frames)
{
    const double unit = std::min(cell.width(), cell.height());
    const QPointF centre = QRectF(cell).center();
    constexpr int kDots = 8;
    p.setPen(Qt::NoPen);
    for (int d = 0; d < kDots; ++d) {
        const int age = ((frame * kDots / std::max(frames, 1)) - d + kDots) % kDots;
        QColor dot(kText);
        dot.setAlphaF(std::max(0.15, 1.0 - age * 0.12));
        p.setBrush(dot);
        const double a = 2 * M_PI * d / kDots;
        p.drawEllipse(centre + QPointF(std::cos(a), std::sin(a)) * unit * 0.34, unit * 0.08, unit * 0.08);
    }
}

void DrawRecordDot(QPainter& p, const QRect& cell, int frame)
{
    const double unit = std::min(cell.width(), cell.height());
    QRadialGradient g(QRectF(cell).center(), unit * 0.35);
    const QColor red = frame % 2 ? QColor(kRed).darker(150) : QColor(kRed).lighter(130);
    g.setColorAt(0, red.lighter(130));
    g.setColorAt(1, red);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(cell).center(), unit * 0.3, unit * 0.3);
}

void DrawRingingFrame(QPainter& p, const QRect& cell, int frame, int frames)
{
    const QPointF centre = QRectF(cell).center();
    const double unit = std::min(cell.width(), cell.height());
    p.setBrush(Qt::NoBrush);
    const int arcs = 1 + frame % std::max(frames, 1) % 4;
    for (int a = 0; a < arcs; ++a) {
        QColor c(kAccent);
        c = c.lighter(130 + a * 15);
        c.setAlphaF(1.0 - a * 0.2);
        p.setPen(QPen(c, std::max(1.5, unit / 12)));
        const double rad = unit * (0.18 + a * 0.1);
        p.drawArc(QRectF(centre.x() - rad, centre.y() - rad, 2 * rad, 2 * rad), -45 * 16, 90 * 16);
        p.drawArc(QRectF(centre.x() - rad, centre.y() - rad, 2 * rad, 2 * rad), 135 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kAccent).lighter(150));
    p.drawEllipse(centre, unit * 0.08, unit * 0.08);
}

void DrawAnimationCell(QPainter& p, const SkinRow& row, const QRect& cell, int frame, int frames)
{
    if (row.role == SkinRole::RecordDot)
        DrawRecordDot(p, cell, frame);
    else if (row.role == SkinRole::Ringing)
        DrawRingingFrame(p, cell, frame, frames);
    else
        DrawSpinnerFrame(p, cell, frame, frames);
}

void DrawFlags(QPainter& p, const QImage& canvas)
{
    constexpr int kCell = 16;
    for (int i = 0; i < kCountryCount && (i + 1) * kCell <= canvas.width(); ++i) {
        const std::u16string code = GetCountryCode(static_cast<uint32_t>(i));
        const QImage flag(QStringLiteral(":/flags/%1.png").arg(QString::fromStdU16String(code).toLower()));
        const QRect cell(i * kCell, 0, kCell, kCell);
        if (flag.isNull()) {
            // A country without a flag of its own: a plain cell.
            QLinearGradient g(cell.topLeft(), cell.bottomLeft());
            g.setColorAt(0, QColor(kSecondary));
            g.setColorAt(1, QColor(kBorder));
            p.fillRect(cell.adjusted(0, 2, 0, -3), g);
            continue;
        }
        p.drawImage(cell.left() + (kCell - flag.width()) / 2, (kCell - flag.height()) / 2, flag);
    }
}

} // namespace

QImage CSkinArt::Compose(const SkinRow& row)
{
    QImage canvas = Blank(row.width, row.height);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int frames = std::max(row.frames, 1);
    switch (row.role) {
    case SkinRole::Glyph:
    case SkinRole::Ink:
    case SkinRole::Picture:
    case SkinRole::Button:
    case SkinRole::Plate:
    case SkinRole::Key:
    case SkinRole::Cells:
        DrawStrip(p, row, canvas);
        break;
    case SkinRole::Tile:
        DrawTile(p, row, canvas);
        break;
    case SkinRole::Panel:
        DrawPanel(p, row, canvas);
        break;
    case SkinRole::Veil:
        DrawVeil(p, row, canvas);
        break;
    case SkinRole::Check:
        DrawCheck(p, row, canvas);
        break;
    case SkinRole::Header:
        DrawHeader(p, row, canvas);
        break;
    case SkinRole::Badge:
        DrawBadge(p, row, canvas);
        break;
    case SkinRole::Wordmark:
        DrawWordmark(p, row, canvas);
        break;
    case SkinRole::Silhouette:
        DrawSilhouette(p, canvas);
        break;
    case SkinRole::Spinner:
    case SkinRole::RecordDot:
    case SkinRole::Ringing: {
        // A strip of animation steps (a GIF's first frame when the row is an animation).
        const int cells = row.kind == SkinKind::Gif ? 1 : frames;
        const int w = canvas.width() / cells;
        for (int f = 0; f < cells; ++f)
            DrawAnimationCell(p, row, QRect(f * w, 0, w, canvas.height()), f, frames);
        break;
    }
    case SkinRole::Flags:
        DrawFlags(p, canvas);
        break;
    }
    p.end();
    return canvas.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QImage> CSkinArt::ComposeFrames(const SkinRow& row)
{
    std::vector<QImage> frames;
    const int count = std::max(row.frames, 1);
    for (int f = 0; f < count; ++f) {
        QImage canvas = Blank(row.width, row.height);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        DrawAnimationCell(p, row, canvas.rect(), f, count);
        p.end();
        frames.push_back(canvas.convertToFormat(QImage::Format_ARGB32));
    }
    return frames;
}

CSkinArt::CSkinArt()
{
    for (size_t i = 0; i < kSkinRowCount; ++i) {
        const SkinRow& row = kSkinRows[i];
        if (row.kind == SkinKind::Gif)
            m_art[{row.number, row.kind}] = ComposeFrames(row);
        else
            m_art[{row.number, row.kind}] = {Compose(row)};
    }
}

QImage CSkinArt::Picture(UINT id, SkinKind kind) const
{
    const auto it = m_art.find({id, kind});
    return it == m_art.end() || it->second.empty() ? QImage() : it->second.front();
}

std::vector<QImage> CSkinArt::Frames(UINT id) const
{
    const auto it = m_art.find({id, SkinKind::Gif});
    return it == m_art.end() ? std::vector<QImage>() : it->second;
}

QByteArray CSkinArt::Sound(UINT) const { return {}; }

void PrepareSkinTheme()
{
    static const bool done = [] {
        InitSkinArtResources();
        // ":/icons" is one of Qt's theme folders: the user's theme is asked first, breeze-dark after.
        QIcon::setFallbackThemeName(QString::fromLatin1(kBundledIconTheme));
        for (const char* font : {":/fonts/tahoma.ttf", ":/fonts/tahomabd.ttf", ":/fonts/LiberationSans-Regular.ttf",
                                 ":/fonts/LiberationSans-Bold.ttf"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(font));
        return true;
    }();
    (void)done;
    UseSkinFaces();
}

void UseSkinFaces()
{
    // Wine's Tahoma has Tahoma's metrics; Liberation Sans has Arial's, the closest to the others.
    win::gdi::SetFaceFamily(u"Tahoma", u"Tahoma");
    for (const char16_t* face : kSkinSansFaces)
        win::gdi::SetFaceFamily(face, u"Liberation Sans");
}

const CSkinArt& ComposedSkinArt()
{
    PrepareSkinTheme();
    static const CSkinArt art;
    return art;
}

void InstallSkinArt() { InstallSkinSource(&ComposedSkinArt()); }
