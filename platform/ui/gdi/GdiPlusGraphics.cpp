#include "platform/ui/gdi/GdiPlusGraphics.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Gdiplus {
namespace {

QColor QtColor(const Color& c) { return QColor::fromRgba(c.GetValue()); }

QTransform Combined(const QTransform& current, const QTransform& t, MatrixOrder order)
{
    return order == MatrixOrderAppend ? current * t : t * current;
}

QString TextOf(const WCHAR* text, INT length)
{
    if (!text)
        return {};
    const size_t n = length < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(length);
    return QString::fromUtf16(text, static_cast<qsizetype>(n));
}

// A Qt font of `pixels` em height in a family that draws.
QFont MakeFont(const QString& family, REAL pixels, INT style)
{
    QFont font(family);
    font.setPixelSize(std::clamp(static_cast<int>(std::lround(pixels)), 1, 1000));
    font.setWeight((style & FontStyleBold) ? QFont::Bold : QFont::Normal);
    font.setItalic((style & FontStyleItalic) != 0);
    font.setUnderline((style & FontStyleUnderline) != 0);
    font.setStrikeOut((style & FontStyleStrikeout) != 0);
    return font;
}

// Text laid out as GDI+ lays it out in a rectangle: the lines with their origins (left end, top of
// the line box), the box they take and how much of the text fits.
struct LaidLine {
    QString text;
    QPointF topLeft;
};
struct LaidText {
    std::vector<LaidLine> lines;
    qreal ascent = 0;
    QRectF box;
    int fitted = 0;
    bool clip = false;
};

QString Trim(const QFontMetricsF& fm, const QString& s, StringTrimming trimming, qreal width)
{
    if (width <= 0 || fm.horizontalAdvance(s) <= width)
        return s;
    switch (trimming) {
    case StringTrimmingEllipsisCharacter:
        return fm.elidedText(s, Qt::ElideRight, width);
    case StringTrimmingEllipsisPath:
        return fm.elidedText(s, Qt::ElideMiddle, width);
    case StringTrimmingEllipsisWord: {
        const QString e = fm.elidedText(s, Qt::ElideRight, width);
        QString head = e.left(e.size() - 1);
        const qsizetype space = head.lastIndexOf(QLatin1Char(' '));
        if (space > 0 && space < s.size() && s[space] == QLatin1Char(' '))
            head = head.left(space);
        return head.trimmed() + e.right(1);
    }
    case StringTrimmingCharacter:
    case StringTrimmingWord: {
        // The longest head that fits (found by halving: peers' names can be long).
        qsizetype lo = 0, hi = s.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (fm.horizontalAdvance(s.left(mid)) <= width)
                lo = mid;
            else
                hi = mid - 1;
        }
        QString cut = s.left(lo);
        if (trimming == StringTrimmingWord) {
            const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
            if (space > 0 && cut.size() < s.size() && s[cut.size()] != QLatin1Char(' '))
                cut = cut.left(space);
        }
        return cut;
    }
    default:
        return s;
    }
}

LaidText LayOut(const QString& text, const QFont& font, const QRectF& layout, const StringFormat* format)
{
    const StringFormat& f = format ? *format : *StringFormat::GenericDefault();
    const INT flags = f.GetFormatFlags();
    const QFontMetricsF fm(font);
    const qreal pad = f.IsTypographic() ? 0.0 : font.pixelSize() / 6.0;
    const bool wrap = layout.width() > 0 && !(flags & StringFormatFlagsNoWrap);
    const qreal avail = layout.width() > 0 ? std::max<qreal>(1.0, layout.width() - 2 * pad) : 0.0;

    struct Raw {
        int start;
        int end; // one past the line's characters, its break included
        QString text;
    };
    std::vector<Raw> raw;
    int pos = 0;
    while (pos <= text.size()) {
        int stop = pos;
        while (stop < text.size() && text[stop] != QLatin1Char('\n') && text[stop] != QLatin1Char('\r'))
            ++stop;
        int next = stop;
        if (next < text.size())
            next += (text[next] == QLatin1Char('\r') && next + 1 < text.size() && text[next + 1] == QLatin1Char('\n'))
                        ? 2
                        : 1;
        const QString para = text.mid(pos, stop - pos);
        if (!wrap || para.isEmpty()) {
            raw.push_back({pos, next, para});
        } else {
            QTextLayout tl(para, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            tl.setTextOption(option);
            tl.beginLayout();
            for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine())
                line.setLineWidth(avail);
            tl.endLayout();
            for (int i = 0; i < tl.lineCount(); ++i) {
                const QTextLine line = tl.lineAt(i);
                QString part = para.mid(line.textStart(), line.textLength());
                while (part.endsWith(QLatin1Char(' ')))
                    part.chop(1);
                const bool last = i + 1 == tl.lineCount();
                raw.push_back({pos + line.textStart(),
                               last ? next : pos + line.textStart() + line.textLength(), part});
            }
        }
        if (next == stop) // the text's end
            break;
        pos = next;
    }
    if (text.isEmpty())
        raw.clear();

    const qreal lineHeight = fm.lineSpacing();
    size_t keep = raw.size();
    bool overflow = false;
    if (layout.height() > 0 && lineHeight > 0) {
        const auto whole = static_cast<size_t>(std::floor(layout.height() / lineHeight + 1e-4));
        const auto partial = static_cast<size_t>(std::ceil(layout.height() / lineHeight - 1e-4));
        if (raw.size() > whole) {
            if (flags & StringFormatFlagsLineLimit)
                keep = whole;
            else if (f.GetTrimming() != StringTrimmingNone)
                keep = std::max<size_t>(1, whole);
            else
                keep = std::min(raw.size(), partial);
            overflow = keep < raw.size();
        }
    }
    raw.resize(keep);

    LaidText out;
    out.ascent = fm.ascent();
    out.fitted = raw.empty() ? 0 : raw.back().end;
    const StringTrimming trimming = f.GetTrimming();
    const bool ellipsis = trimming == StringTrimmingEllipsisCharacter || trimming == StringTrimmingEllipsisWord ||
                          trimming == StringTrimmingEllipsisPath;
    for (size_t i = 0; i < raw.size(); ++i) {
        QString line = raw[i].text;
        if (overflow && i + 1 == raw.size() && ellipsis) {
            // The last line that shows ends the whole rest of the text.
            QString rest = text.mid(raw[i].start);
            rest.replace(QLatin1String("\r\n"), QLatin1String(" "));
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            rest.replace(QLatin1Char('\r'), QLatin1Char(' '));
            line = Trim(fm, rest, trimming, layout.width() > 0 ? avail : fm.horizontalAdvance(line));
            if (line == rest) // the rest would fit on the line: the lines cut off still show
                line = raw[i].text + QChar(0x2026);
        } else if (layout.width() > 0 && trimming != StringTrimmingNone) {
            line = Trim(fm, line, trimming, avail);
        }
        out.lines.push_back({line, QPointF()});
    }

    const qreal total = lineHeight * static_cast<qreal>(out.lines.size());
    const StringAlignment lineAlign = f.GetLineAlignment();
    qreal top = layout.y();
    if (lineAlign == StringAlignmentCenter)
        top += layout.height() > 0 ? (layout.height() - total) / 2 : -total / 2;
    else if (lineAlign == StringAlignmentFar)
        top += layout.height() > 0 ? layout.height() - total : -total;

    StringAlignment align = f.GetAlignment();
    if ((flags & StringFormatFlagsDirectionRightToLeft) && align != StringAlignmentCenter)
        align = align == StringAlignmentNear ? StringAlignmentFar : StringAlignmentNear;
    qreal left = 0, right = 0;
    for (size_t i = 0; i < out.lines.size(); ++i) {
        const qreal w = fm.horizontalAdvance(out.lines[i].text);
        qreal x = layout.x() + pad;
        if (align == StringAlignmentCenter)
            x = layout.width() > 0 ? layout.x() + pad + (avail - w) / 2 : layout.x() - w / 2;
        else if (align == StringAlignmentFar)
            x = layout.width() > 0 ? layout.right() - pad - w : layout.x() - pad - w;
        out.lines[i].topLeft = QPointF(x, top + lineHeight * static_cast<qreal>(i));
        left = i == 0 ? x : std::min(left, x);
        right = i == 0 ? x + w : std::max(right, x + w);
    }
    if (out.lines.empty())
        out.box = QRectF(layout.x(), layout.y(), 0, 0);
    else
        out.box = QRectF(left - pad, top, right - left + 2 * pad, total);
    out.clip = layout.width() > 0 && layout.height() > 0 && !(flags & StringFormatFlagsNoClip);
    return out;
}

} // namespace

// ---- Matrix ------------------------------------------------------------------------------------

Status Matrix::Reset()
{
    m_t.reset();
    return Ok;
}

Status Matrix::Translate(REAL dx, REAL dy, MatrixOrder order)
{
    m_t = Combined(m_t, QTransform::fromTranslate(dx, dy), order);
    return Ok;
}

Status Matrix::Scale(REAL sx, REAL sy, MatrixOrder order)
{
    m_t = Combined(m_t, QTransform::fromScale(sx, sy), order);
    return Ok;
}

Status Matrix::Rotate(REAL angle, MatrixOrder order)
{
    m_t = Combined(m_t, QTransform().rotate(angle), order);
    return Ok;
}

Status Matrix::Multiply(const Matrix* other, MatrixOrder order)
{
    if (!other)
        return InvalidParameter;
    m_t = Combined(m_t, other->m_t, order);
    return Ok;
}

Status Matrix::GetElements(REAL* e) const
{
    if (!e)
        return InvalidParameter;
    e[0] = static_cast<REAL>(m_t.m11());
    e[1] = static_cast<REAL>(m_t.m12());
    e[2] = static_cast<REAL>(m_t.m21());
    e[3] = static_cast<REAL>(m_t.m22());
    e[4] = static_cast<REAL>(m_t.dx());
    e[5] = static_cast<REAL>(m_t.dy());
    return Ok;
}

// ---- Brushes -----------------------------------------------------------------------------------

Status Brush::GetLastStatus() const
{
    const Status s = m_status;
    m_status = Ok;
    return s;
}

void Brush::Fill(QPainter& painter, const QPainterPath& shape) const { painter.fillPath(shape, QtBrush()); }

Status SolidBrush::GetColor(Color* color) const
{
    if (!color)
        return m_status = InvalidParameter;
    *color = m_color;
    return Ok;
}

Status SolidBrush::SetColor(const Color& color)
{
    m_color = color;
    return Ok;
}

QBrush SolidBrush::QtBrush() const { return QBrush(QtColor(m_color)); }

LinearGradientBrush::LinearGradientBrush(const PointF& from, const PointF& to, const Color& c1, const Color& c2)
    : m_from(from.X, from.Y), m_to(to.X, to.Y), m_colors{c1, c2}
{
    if (m_from == m_to)
        m_status = OutOfMemory;
}

LinearGradientBrush::LinearGradientBrush(const RectF& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : m_colors{c1, c2}
{
    if (r.Width <= 0 || r.Height <= 0) {
        m_status = OutOfMemory;
        return;
    }
    const qreal w = r.Width, h = r.Height;
    // The diagonal modes give the two other corners the middle colour: the gradient runs along
    // (h, w) (or (-h, w)), long enough to reach the far corner at its end.
    const qreal k = 2 * w * h / (w * w + h * h);
    switch (mode) {
    case LinearGradientModeHorizontal:
        m_from = QPointF(r.X, r.Y);
        m_to = QPointF(r.X + w, r.Y);
        break;
    case LinearGradientModeVertical:
        m_from = QPointF(r.X, r.Y);
        m_to = QPointF(r.X, r.Y + h);
        break;
    case LinearGradientModeForwardDiagonal:
        m_from = QPointF(r.X, r.Y);
        m_to = m_from + QPointF(k * h, k * w);
        break;
    case LinearGradientModeBackwardDiagonal:
        m_from = QPointF(r.X + w, r.Y);
        m_to = m_from + QPointF(-k * h, k * w);
        break;
    default:
        m_status = InvalidParameter;
        break;
    }
}

LinearGradientBrush::LinearGradientBrush(const Rect& r, const Color& c1, const Color& c2, LinearGradientMode mode)
    : LinearGradientBrush(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                                static_cast<REAL>(r.Height)),
                          c1, c2, mode)
{
}

Status LinearGradientBrush::GetLinearColors(Color* colors) const
{
    if (!colors)
        return m_status = InvalidParameter;
    colors[0] = m_colors[0];
    colors[1] = m_colors[1];
    return Ok;
}

Status LinearGradientBrush::SetLinearColors(const Color& c1, const Color& c2)
{
    m_colors[0] = c1;
    m_colors[1] = c2;
    return Ok;
}

Status LinearGradientBrush::SetWrapMode(WrapMode mode)
{
    if (mode < WrapModeTile || mode >= WrapModeClamp)
        return m_status = InvalidParameter;
    m_wrap = mode;
    return Ok;
}

QBrush LinearGradientBrush::QtBrush() const
{
    QLinearGradient g(m_from, m_to);
    g.setColorAt(0, QtColor(m_colors[0]));
    g.setColorAt(1, QtColor(m_colors[1]));
    g.setSpread(m_wrap == WrapModeTile ? QGradient::RepeatSpread : QGradient::ReflectSpread);
    return QBrush(g);
}

TextureBrush::TextureBrush(Image* image, WrapMode mode) : m_wrap(mode)
{
    if (!image || image->GetLastStatus() != Ok || image->Image().isNull() || mode < WrapModeTile ||
        mode > WrapModeClamp) {
        m_status = InvalidParameter;
        return;
    }
    m_image = image->Image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    MakeTile();
}

void TextureBrush::MakeTile()
{
    if (m_image.isNull())
        return;
    const bool flipX = m_wrap == WrapModeTileFlipX || m_wrap == WrapModeTileFlipXY;
    const bool flipY = m_wrap == WrapModeTileFlipY || m_wrap == WrapModeTileFlipXY;
    if (!flipX && !flipY) {
        m_tile = m_image;
        return;
    }
    const int w = m_image.width(), h = m_image.height();
    m_tile = QImage(flipX ? 2 * w : w, flipY ? 2 * h : h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&m_tile);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_image);
    if (flipX)
        p.drawImage(w, 0, m_image.mirrored(true, false));
    if (flipY)
        p.drawImage(0, h, m_image.mirrored(false, true));
    if (flipX && flipY)
        p.drawImage(w, h, m_image.mirrored(true, true));
}

Status TextureBrush::SetWrapMode(WrapMode mode)
{
    if (mode < WrapModeTile || mode > WrapModeClamp)
        return m_status = InvalidParameter;
    m_wrap = mode;
    MakeTile();
    return Ok;
}

Status TextureBrush::SetTransform(const Matrix* matrix)
{
    if (!matrix)
        return m_status = InvalidParameter;
    m_transform = *matrix;
    return Ok;
}

Status TextureBrush::GetTransform(Matrix* matrix) const
{
    if (!matrix)
        return m_status = InvalidParameter;
    *matrix = m_transform;
    return Ok;
}

Status TextureBrush::ResetTransform() { return m_transform.Reset(); }
Status TextureBrush::TranslateTransform(REAL dx, REAL dy, MatrixOrder o) { return m_transform.Translate(dx, dy, o); }
Status TextureBrush::ScaleTransform(REAL sx, REAL sy, MatrixOrder o) { return m_transform.Scale(sx, sy, o); }
Status TextureBrush::RotateTransform(REAL angle, MatrixOrder o) { return m_transform.Rotate(angle, o); }

QBrush TextureBrush::QtBrush() const
{
    if (m_tile.isNull())
        return Qt::NoBrush;
    QBrush b(m_tile);
    b.setTransform(m_transform.Transform());
    return b;
}

void TextureBrush::Fill(QPainter& painter, const QPainterPath& shape) const
{
    if (m_wrap != WrapModeClamp || m_image.isNull()) {
        Brush::Fill(painter, shape);
        return;
    }
    // Clamped: the picture once, where the transform puts it, and nothing around it.
    painter.save();
    painter.setClipPath(shape, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter.setWorldTransform(m_transform.Transform() * painter.worldTransform());
    painter.drawImage(QPointF(0, 0), m_image);
    painter.restore();
}

PathGradientBrush::PathGradientBrush(const GraphicsPath* path)
{
    if (!path || path->GetPointCount() < 3) {
        m_status = path ? OutOfMemory : InvalidParameter;
        return;
    }
    m_outline = path->Path().toFillPolygon();
    m_center = m_outline.boundingRect().center();
}

Status PathGradientBrush::SetCenterColor(const Color& color)
{
    m_centerColor = color;
    m_texture = QImage();
    return Ok;
}

Status PathGradientBrush::GetCenterColor(Color* color) const
{
    if (!color)
        return m_status = InvalidParameter;
    *color = m_centerColor;
    return Ok;
}

Status PathGradientBrush::SetSurroundColors(const Color* colors, INT* count)
{
    if (!colors || !count || *count < 1)
        return m_status = InvalidParameter;
    m_surround = colors[0];
    m_texture = QImage();
    return Ok;
}

Status PathGradientBrush::SetFocusScales(REAL xScale, REAL yScale)
{
    m_focusX = std::clamp<REAL>(xScale, 0, 1);
    m_focusY = std::clamp<REAL>(yScale, 0, 1);
    m_texture = QImage();
    return Ok;
}

Status PathGradientBrush::SetCenterPoint(const PointF& point)
{
    m_center = QPointF(point.X, point.Y);
    m_texture = QImage();
    return Ok;
}

QBrush PathGradientBrush::QtBrush() const
{
    if (m_outline.size() < 3)
        return Qt::NoBrush;
    if (m_texture.isNull()) {
        const QRect bounds = m_outline.boundingRect().toAlignedRect();
        if (bounds.isEmpty() || static_cast<qint64>(bounds.width()) * bounds.height() > 16LL * 1024 * 1024)
            return Qt::NoBrush;
        // Each edge as (normal, reach): a point's scale about the centre is the largest
        // normal . (p - centre) / reach over the edges (exact for convex outlines).
        struct Edge {
            QPointF normal;
            qreal reach;
        };
        std::vector<Edge> edges;
        for (int i = 0; i < m_outline.size(); ++i) {
            const QPointF a = m_outline[i], b = m_outline[(i + 1) % m_outline.size()];
            const QPointF n(b.y() - a.y(), a.x() - b.x());
            qreal reach = QPointF::dotProduct(n, a - m_center);
            if (std::abs(reach) < 1e-9)
                continue;
            edges.push_back({reach < 0 ? -n : n, std::abs(reach)});
        }
        const auto scaleOf = [&](const QPointF& d) {
            qreal s = 0;
            for (const Edge& e : edges)
                s = std::max(s, QPointF::dotProduct(e.normal, d) / e.reach);
            return s;
        };
        m_texture = QImage(bounds.size(), QImage::Format_ARGB32);
        m_texture.fill(Qt::transparent);
        m_origin = bounds.topLeft();
        const ARGB c0 = m_centerColor.GetValue(), c1 = m_surround.GetValue();
        for (int y = 0; y < bounds.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(m_texture.scanLine(y));
            for (int x = 0; x < bounds.width(); ++x) {
                const QPointF d = QPointF(bounds.x() + x + 0.5, bounds.y() + y + 0.5) - m_center;
                const qreal s = scaleOf(d);
                if (s > 1.0)
                    continue;
                // Where the focus outline crosses the ray through this point, as a scale.
                const qreal fx = m_focusX > 0 ? d.x() / m_focusX : (d.x() == 0 ? 0 : 1e9);
                const qreal fy = m_focusY > 0 ? d.y() / m_focusY : (d.y() == 0 ? 0 : 1e9);
                const qreal f = scaleOf(QPointF(fx, fy));
                qreal u = 0;
                if (f > 1.0) {
                    const qreal inner = s / f;
                    u = inner < 1.0 ? std::clamp((s - inner) / (1.0 - inner), 0.0, 1.0) : 1.0;
                }
                const auto mix = [&](int shift) {
                    const qreal a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
                    return static_cast<QRgb>(std::lround(a + (b - a) * u)) << shift;
                };
                row[x] = mix(24) | mix(16) | mix(8) | mix(0);
            }
        }
    }
    QBrush b(m_texture);
    b.setTransform(QTransform::fromTranslate(m_origin.x(), m_origin.y()));
    return b;
}

void PathGradientBrush::Fill(QPainter& painter, const QPainterPath& shape) const
{
    QPainterPath outline;
    outline.addPolygon(m_outline);
    painter.fillPath(shape.intersected(outline), QtBrush());
}

// ---- Pens --------------------------------------------------------------------------------------

Pen::Pen(const Color& color, REAL width) : m_brush(QtColor(color)), m_color(color), m_width(width) {}

Pen::Pen(const Brush* brush, REAL width) : m_width(width)
{
    if (!brush)
        m_status = InvalidParameter;
    else
        m_brush = brush->QtBrush();
}

Status Pen::SetWidth(REAL width)
{
    m_width = width;
    return Ok;
}

Status Pen::SetColor(const Color& color)
{
    m_color = color;
    m_brush = QBrush(QtColor(color));
    return Ok;
}

Status Pen::GetColor(Color* color) const
{
    if (!color)
        return m_status = InvalidParameter;
    *color = m_color;
    return Ok;
}

Status Pen::SetBrush(const Brush* brush)
{
    if (!brush)
        return m_status = InvalidParameter;
    m_brush = brush->QtBrush();
    return Ok;
}

Status Pen::SetAlignment(PenAlignment alignment)
{
    m_alignment = alignment;
    return Ok;
}

Status Pen::SetLineJoin(LineJoin join)
{
    m_join = join;
    return Ok;
}

QPen Pen::QtPen(qreal widthScale) const
{
    QPen p(m_brush, std::max<qreal>(0.0, m_width * widthScale));
    p.setCapStyle(Qt::FlatCap);
    p.setMiterLimit(10);
    switch (m_join) {
    case LineJoinBevel:
        p.setJoinStyle(Qt::BevelJoin);
        break;
    case LineJoinRound:
        p.setJoinStyle(Qt::RoundJoin);
        break;
    case LineJoinMiterClipped:
        p.setJoinStyle(Qt::SvgMiterJoin);
        break;
    default:
        p.setJoinStyle(Qt::MiterJoin);
        break;
    }
    return p;
}

// ---- Fonts and formats -------------------------------------------------------------------------

FontFamily::FontFamily(const WCHAR* name)
{
    if (!name || !*name)
        return;
    win::gdi::InstallFontAliases();
    m_asked = std::u16string(name, std::min<size_t>(std::char_traits<char16_t>::length(name), LF_FACESIZE - 1));
    const QString face = QString::fromStdU16String(win::gdi::FaceAlias(m_asked));
    const QStringList families = QFontDatabase::families();
    const auto it = std::find_if(families.begin(), families.end(),
                                 [&](const QString& f) { return f.compare(face, Qt::CaseInsensitive) == 0; });
    if (it == families.end()) {
        m_status = FontFamilyNotFound;
        return;
    }
    m_name = *it;
    m_status = Ok;
}

const FontFamily* FontFamily::GenericSansSerif()
{
    static const FontFamily family(u"DejaVu Sans");
    return &family;
}

Status FontFamily::GetFamilyName(WCHAR name[LF_FACESIZE]) const
{
    if (!name)
        return InvalidParameter;
    std::fill(name, name + LF_FACESIZE, u'\0');
    std::copy(m_asked.begin(), m_asked.end(), name);
    return m_status;
}

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit) : m_emSize(emSize), m_style(style), m_unit(unit)
{
    // A family the machine lacks is drawn in the generic sans-serif one.
    const FontFamily family(familyName);
    Make(family.IsAvailable() ? family : *FontFamily::GenericSansSerif());
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit) : m_emSize(emSize), m_style(style), m_unit(unit)
{
    if (!family) {
        m_status = InvalidParameter;
        return;
    }
    Make(*family);
}

void Font::Make(const FontFamily& family)
{
    if (!family.IsAvailable()) {
        m_status = family.GetLastStatus();
        return;
    }
    if (!(m_emSize > 0) || m_unit == UnitDisplay) {
        m_status = InvalidParameter;
        return;
    }
    // Points and inches at the 96 pixels per inch of the screens drawn for.
    const REAL pixels = m_unit == UnitPoint ? m_emSize * 96 / 72 : m_unit == UnitInch ? m_emSize * 96 : m_emSize;
    m_font = MakeFont(family.Name(), pixels, m_style);
}

REAL Font::GetHeight() const { return static_cast<REAL>(QFontMetricsF(m_font).lineSpacing()); }

const StringFormat* StringFormat::GenericDefault()
{
    static const StringFormat format;
    return &format;
}

const StringFormat* StringFormat::GenericTypographic()
{
    static const StringFormat format = [] {
        StringFormat f(StringFormatFlagsNoClip | StringFormatFlagsLineLimit);
        f.m_trimming = StringTrimmingNone;
        f.m_typographic = true;
        return f;
    }();
    return &format;
}

Status StringFormat::SetAlignment(StringAlignment a)
{
    m_align = a;
    return Ok;
}

Status StringFormat::SetLineAlignment(StringAlignment a)
{
    m_lineAlign = a;
    return Ok;
}

Status StringFormat::SetTrimming(StringTrimming t)
{
    m_trimming = t;
    return Ok;
}

Status StringFormat::SetFormatFlags(INT flags)
{
    m_flags = flags;
    return Ok;
}

// ---- Paths -------------------------------------------------------------------------------------

GraphicsPath::GraphicsPath(FillMode mode) { SetFillMode(mode); }

Status GraphicsPath::SetFillMode(FillMode mode)
{
    m_fillMode = mode;
    m_path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return Ok;
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    const PointF points[] = {{x1, y1}, {x2, y2}};
    return AddLines(points, 2);
}

Status GraphicsPath::AddLine(INT x1, INT y1, INT x2, INT y2)
{
    return AddLine(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

Status GraphicsPath::AddLines(const PointF* points, INT count)
{
    if (!points || count < 1)
        return Fail(InvalidParameter);
    const QPointF first(points[0].X, points[0].Y);
    if (!m_open)
        m_path.moveTo(first);
    else if (m_path.currentPosition() != first)
        m_path.lineTo(first);
    for (INT i = 1; i < count; ++i)
        m_path.lineTo(points[i].X, points[i].Y);
    m_open = true;
    return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r)
{
    m_path.addRect(r.X, r.Y, r.Width, r.Height);
    m_open = false;
    return Ok;
}

Status GraphicsPath::AddRectangle(const Rect& r)
{
    return AddRectangle(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                              static_cast<REAL>(r.Height)));
}

Status GraphicsPath::AddEllipse(const RectF& r)
{
    m_path.addEllipse(r.X, r.Y, r.Width, r.Height);
    m_open = false;
    return Ok;
}

Status GraphicsPath::AddArc(const RectF& r, REAL startAngle, REAL sweepAngle)
{
    const QRectF box(r.X, r.Y, r.Width, r.Height);
    if (r.Width <= 0 || r.Height <= 0) {
        // An arc of an empty ellipse is its corner point.
        const PointF corner(r.X, r.Y);
        return AddLines(&corner, 1);
    }
    // Clockwise degrees on the screen are Qt's negative ones.
    if (!m_open)
        m_path.arcMoveTo(box, -startAngle);
    m_path.arcTo(box, -startAngle, -sweepAngle);
    m_open = true;
    return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    return AddArc(RectF(x, y, width, height), startAngle, sweepAngle);
}

Status GraphicsPath::AddArc(INT x, INT y, INT width, INT height, REAL startAngle, REAL sweepAngle)
{
    return AddArc(RectF(static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                        static_cast<REAL>(height)),
                  startAngle, sweepAngle);
}

Status GraphicsPath::AddArc(const Rect& r, REAL startAngle, REAL sweepAngle)
{
    return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const RectF& layoutRect, const StringFormat* format)
{
    if (!text || !family || !(emSize > 0))
        return Fail(InvalidParameter);
    if (!family->IsAvailable())
        return Fail(family->GetLastStatus());
    const QFont font = MakeFont(family->Name(), emSize, style);
    const LaidText laid =
        LayOut(TextOf(text, length), font, QRectF(layoutRect.X, layoutRect.Y, layoutRect.Width, layoutRect.Height),
               format);
    for (const LaidLine& line : laid.lines)
        m_path.addText(line.topLeft + QPointF(0, laid.ascent), font, line.text);
    m_open = false;
    return Ok;
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const PointF& origin, const StringFormat* format)
{
    return AddString(text, length, family, style, emSize, RectF(origin.X, origin.Y, 0, 0), format);
}

Status GraphicsPath::StartFigure()
{
    m_open = false;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    if (m_open)
        m_path.closeSubpath();
    m_open = false;
    return Ok;
}

Status GraphicsPath::Reset()
{
    m_path = QPainterPath();
    SetFillMode(FillModeAlternate);
    m_open = false;
    return Ok;
}

INT GraphicsPath::GetPointCount() const { return m_path.elementCount(); }

Status GraphicsPath::GetBounds(RectF* bounds) const
{
    if (!bounds)
        return Fail(InvalidParameter);
    const QRectF r = m_path.boundingRect();
    *bounds = RectF(static_cast<REAL>(r.x()), static_cast<REAL>(r.y()), static_cast<REAL>(r.width()),
                    static_cast<REAL>(r.height()));
    return Ok;
}

// ---- ImageAttributes ---------------------------------------------------------------------------

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags, ColorAdjustType type)
{
    if (!matrix)
        return Fail(InvalidParameter);
    if (flags != ColorMatrixFlagsDefault || (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap))
        return Fail(NotImplemented);
    m_matrix = *matrix;
    m_hasMatrix = true;
    return m_status = Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType type)
{
    if (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap)
        return Fail(NotImplemented);
    m_hasMatrix = false;
    return m_status = Ok;
}

QImage ImageAttributes::Adjusted(const QImage& picture) const
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    if (!m_hasMatrix)
        return out;
    const auto& m = m_matrix.m;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const float in[4] = {qRed(row[x]) / 255.0f, qGreen(row[x]) / 255.0f, qBlue(row[x]) / 255.0f,
                                 qAlpha(row[x]) / 255.0f};
            int c[4];
            for (int k = 0; k < 4; ++k) {
                const float v = in[0] * m[0][k] + in[1] * m[1][k] + in[2] * m[2][k] + in[3] * m[3][k] + m[4][k];
                // Written so that a NaN from the matrix gives 0.
                c[k] = v > 0.0f ? (v < 1.0f ? static_cast<int>(std::lround(v * 255.0f)) : 255) : 0;
            }
            row[x] = qRgba(c[0], c[1], c[2], c[3]);
        }
    }
    return out;
}

// ---- Graphics ----------------------------------------------------------------------------------

// A painter for one call, set up with the Graphics' modes, clip and world transform: its own
// painter on a bitmap, or the device context's painter with its state saved and put back.
class Graphics::Paint {
public:
    explicit Paint(const Graphics& g)
    {
        if (g.m_image) {
            QImage& image = g.m_image->Image();
            if (image.isNull() || image.depth() < 16 || !m_own.begin(&image))
                return;
            m_p = &m_own;
        } else {
            m_p = win::gdi::PreparePainter(g.m_dc);
            if (!m_p)
                return;
            m_p->save();
        }
        m_base = m_p->worldTransform();
        m_p->setCompositionMode(g.m_compositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                             : QPainter::CompositionMode_SourceOver);
        m_p->setRenderHint(QPainter::Antialiasing, g.Smooth());
        m_p->setRenderHint(QPainter::SmoothPixmapTransform, g.m_interpolation != InterpolationModeNearestNeighbor);
        m_p->setRenderHint(QPainter::TextAntialiasing, g.m_textHint != TextRenderingHintSingleBitPerPixel &&
                                                           g.m_textHint != TextRenderingHintSingleBitPerPixelGridFit);
        if (g.m_hasClip)
            m_p->setClipPath(g.m_clip, m_p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        m_p->setWorldTransform(g.m_transform * m_base);
    }
    ~Paint()
    {
        if (m_own.isActive())
            m_own.end();
        else if (m_p)
            m_p->restore();
    }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

    explicit operator bool() const { return m_p != nullptr; }
    QPainter* operator->() const { return m_p; }
    QPainter& operator*() const { return *m_p; }
    // From the Graphics' device coordinates to the painter's device.
    const QTransform& Base() const { return m_base; }

private:
    QPainter m_own;
    QPainter* m_p = nullptr;
    QTransform m_base;
};

Graphics::Graphics(Image* image) : m_image(image)
{
    if (!image || image->GetLastStatus() != Ok || image->Image().isNull())
        m_status = InvalidParameter;
    else if (image->Image().depth() < 16) // indexed pictures are not drawn into
        m_status = OutOfMemory;
}

Graphics::Graphics(HDC dc) : m_dc(dc)
{
    if (!dc)
        m_status = InvalidParameter;
}

Graphics::~Graphics() = default;

bool Graphics::Smooth() const
{
    return m_smoothing == SmoothingModeAntiAlias || m_smoothing == SmoothingModeHighQuality;
}

QPainterPath Graphics::Placed(const QPainterPath& shape) const
{
    // Smoothed shapes put pixel centres on whole coordinates unless the pixel offset is half a pixel
    // (Qt's own rule): a one-unit line along x = 0 then covers pixel 0 exactly.
    if (!Smooth() || m_pixelOffset == PixelOffsetModeHalf || m_pixelOffset == PixelOffsetModeHighQuality)
        return shape;
    bool invertible = false;
    const QTransform inverse = m_transform.inverted(&invertible);
    if (!invertible)
        return shape;
    return shape.translated(inverse.map(QPointF(0.5, 0.5)) - inverse.map(QPointF(0, 0)));
}

Status Graphics::SetCompositingMode(CompositingMode mode)
{
    if (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)
        return Result(InvalidParameter);
    m_compositing = mode;
    return Ok;
}

Status Graphics::SetCompositingQuality(CompositingQuality quality)
{
    if (quality < CompositingQualityDefault || quality > CompositingQualityAssumeLinear)
        return Result(InvalidParameter);
    m_quality = quality;
    return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return Result(InvalidParameter);
    // The default and high-speed modes draw without smoothing.
    m_smoothing = (mode == SmoothingModeDefault || mode == SmoothingModeHighSpeed) ? SmoothingModeNone : mode;
    return Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode)
{
    if (mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf)
        return Result(InvalidParameter);
    m_pixelOffset = mode;
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return Result(InvalidParameter);
    // The default and low-quality modes are bilinear.
    m_interpolation = (mode == InterpolationModeDefault || mode == InterpolationModeLowQuality)
                          ? InterpolationModeBilinear
                          : mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit)
        return Result(InvalidParameter);
    m_textHint = hint;
    return Ok;
}

Status Graphics::Clear(const Color& color)
{
    if (m_status != Ok)
        return m_status;
    Paint p(*this);
    if (!p)
        return Result(WrongState);
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->resetTransform();
    p->fillRect(QRect(0, 0, p->device()->width(), p->device()->height()), QtColor(color));
    return Ok;
}

Status Graphics::FillShape(const Brush* brush, const QPainterPath& shape)
{
    if (!brush)
        return Result(InvalidParameter);
    if (m_status != Ok)
        return m_status;
    Paint p(*this);
    if (!p)
        return Result(WrongState);
    brush->Fill(*p, Placed(shape));
    return Ok;
}

Status Graphics::StrokeShape(const Pen* pen, const QPainterPath& shape, bool closed)
{
    if (!pen)
        return Result(InvalidParameter);
    if (m_status != Ok)
        return m_status;
    Paint p(*this);
    if (!p)
        return Result(WrongState);
    const QPainterPath placed = Placed(shape);
    qreal widthScale = 1.0;
    if (closed && pen->GetAlignment() == PenAlignmentInset && pen->GetWidth() > 1) {
        // Inset: the inner half of a stroke twice as wide.
        QPainterPath inside = placed;
        inside.setFillRule(Qt::WindingFill);
        p->setClipPath(inside, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        widthScale = 2.0;
    }
    p->strokePath(placed, pen->QtPen(widthScale));
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, const RectF& r)
{
    QPainterPath shape;
    shape.addRect(r.X, r.Y, r.Width, r.Height);
    return FillShape(brush, shape);
}

Status Graphics::FillRectangle(const Brush* brush, const Rect& r)
{
    return FillRectangle(brush, static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                         static_cast<REAL>(r.Height));
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height)
{
    return FillRectangle(brush, RectF(x, y, width, height));
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height)
{
    return FillRectangle(brush, Rect(x, y, width, height));
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    if (!path)
        return Result(InvalidParameter);
    return FillShape(brush, path->Path());
}

Status Graphics::DrawRectangle(const Pen* pen, const RectF& r)
{
    QPainterPath shape;
    shape.addRect(r.X, r.Y, r.Width, r.Height);
    return StrokeShape(pen, shape, true);
}

Status Graphics::DrawRectangle(const Pen* pen, const Rect& r)
{
    return DrawRectangle(pen, static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                         static_cast<REAL>(r.Height));
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height)
{
    return DrawRectangle(pen, RectF(x, y, width, height));
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height)
{
    return DrawRectangle(pen, Rect(x, y, width, height));
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    QPainterPath shape;
    shape.moveTo(x1, y1);
    shape.lineTo(x2, y2);
    return StrokeShape(pen, shape, false);
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2)
{
    return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    if (!path)
        return Result(InvalidParameter);
    // Every figure of a path counts as closed for an inset pen: its inside is what the path fills.
    return StrokeShape(pen, path->Path(), true);
}

Status Graphics::DrawImagePart(Image* image, const QRectF& dest, const QRectF& source,
                               const ImageAttributes* attributes)
{
    if (!image || image->Image().isNull())
        return Result(InvalidParameter);
    if (m_status != Ok)
        return m_status;
    // A bitmap drawn into itself is read from a copy.
    QImage picture = image == m_image ? image->Image().copy() : image->Image();
    QRectF from = source;
    if (attributes && attributes->HasColorMatrix()) {
        // Only the pixels the source rectangle reaches go through the matrix.
        const QRect part = source.toAlignedRect().intersected(picture.rect());
        if (part.isEmpty())
            return Ok;
        picture = attributes->Adjusted(picture.copy(part));
        from = source.translated(-part.topLeft());
    }
    Paint p(*this);
    if (!p)
        return Result(WrongState);
    p->drawImage(dest, picture, from);
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y)
{
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y)
{
    if (!image)
        return Result(InvalidParameter);
    const QImage& picture = image->Image();
    return DrawImagePart(image, QRectF(x, y, picture.width(), picture.height()), picture.rect());
}

Status Graphics::DrawImage(Image* image, const Rect& d)
{
    return DrawImage(image, RectF(static_cast<REAL>(d.X), static_cast<REAL>(d.Y), static_cast<REAL>(d.Width),
                                  static_cast<REAL>(d.Height)));
}

Status Graphics::DrawImage(Image* image, const RectF& d)
{
    if (!image)
        return Result(InvalidParameter);
    return DrawImagePart(image, QRectF(d.X, d.Y, d.Width, d.Height), image->Image().rect());
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height)
{
    return DrawImage(image, Rect(x, y, width, height));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height)
{
    return DrawImage(image, RectF(x, y, width, height));
}

Status Graphics::DrawImage(Image* image, const Rect& d, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit unit,
                           const ImageAttributes* attributes)
{
    return DrawImage(image,
                     RectF(static_cast<REAL>(d.X), static_cast<REAL>(d.Y), static_cast<REAL>(d.Width),
                           static_cast<REAL>(d.Height)),
                     static_cast<REAL>(srcX), static_cast<REAL>(srcY), static_cast<REAL>(srcWidth),
                     static_cast<REAL>(srcHeight), unit, attributes);
}

Status Graphics::DrawImage(Image* image, const RectF& d, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                           Unit unit, const ImageAttributes* attributes)
{
    if (unit != UnitPixel && unit != UnitWorld)
        return Result(NotImplemented);
    return DrawImagePart(image, QRectF(d.X, d.Y, d.Width, d.Height), QRectF(srcX, srcY, srcWidth, srcHeight),
                         attributes);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                           Unit unit)
{
    return DrawImage(image, RectF(x, y, srcWidth, srcHeight), srcX, srcY, srcWidth, srcHeight, unit);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                            const StringFormat* format, const Brush* brush)
{
    if (!text || !font || !brush || font->GetLastStatus() != Ok)
        return Result(InvalidParameter);
    if (m_status != Ok)
        return m_status;
    QFont qfont = font->QtFont();
    if (m_textHint == TextRenderingHintSingleBitPerPixel || m_textHint == TextRenderingHintSingleBitPerPixelGridFit)
        qfont.setStyleStrategy(QFont::NoAntialias);
    const QRectF layout(layoutRect.X, layoutRect.Y, layoutRect.Width, layoutRect.Height);
    const LaidText laid = LayOut(TextOf(text, length), qfont, layout, format);
    Paint p(*this);
    if (!p)
        return Result(WrongState);
    if (laid.clip)
        p->setClipRect(layout, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    const bool rtl = format && (format->GetFormatFlags() & StringFormatFlagsDirectionRightToLeft);
    p->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    p->setFont(qfont);
    p->setPen(QPen(brush->QtBrush(), 0));
    for (const LaidLine& line : laid.lines)
        p->drawText(line.topLeft + QPointF(0, laid.ascent), line.text);
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush)
{
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush)
{
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                               const StringFormat* format, RectF* box, INT* codepointsFitted, INT* linesFilled) const
{
    if (!text || !font || !box || font->GetLastStatus() != Ok)
        return Result(InvalidParameter);
    const LaidText laid = LayOut(TextOf(text, length), font->QtFont(),
                                 QRectF(layoutRect.X, layoutRect.Y, layoutRect.Width, layoutRect.Height), format);
    *box = RectF(static_cast<REAL>(laid.box.x()), static_cast<REAL>(laid.box.y()),
                 static_cast<REAL>(laid.box.width()), static_cast<REAL>(laid.box.height()));
    if (codepointsFitted)
        *codepointsFitted = laid.fitted;
    if (linesFilled)
        *linesFilled = static_cast<INT>(laid.lines.size());
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const
{
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layoutRect,
                               RectF* box) const
{
    return MeasureString(text, length, font, layoutRect, nullptr, box);
}

Status Graphics::SetTransform(const Matrix* matrix)
{
    if (!matrix)
        return Result(InvalidParameter);
    m_transform = matrix->Transform();
    return Ok;
}

Status Graphics::GetTransform(Matrix* matrix) const
{
    if (!matrix)
        return Result(InvalidParameter);
    *matrix = Matrix(m_transform);
    return Ok;
}

Status Graphics::ResetTransform()
{
    m_transform.reset();
    return Ok;
}

Status Graphics::MultiplyTransform(const Matrix* matrix, MatrixOrder order)
{
    if (!matrix)
        return Result(InvalidParameter);
    m_transform = Combined(m_transform, matrix->Transform(), order);
    return Ok;
}

Status Graphics::TranslateTransform(REAL dx, REAL dy, MatrixOrder order)
{
    m_transform = Combined(m_transform, QTransform::fromTranslate(dx, dy), order);
    return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy, MatrixOrder order)
{
    m_transform = Combined(m_transform, QTransform::fromScale(sx, sy), order);
    return Ok;
}

Status Graphics::RotateTransform(REAL angle, MatrixOrder order)
{
    m_transform = Combined(m_transform, QTransform().rotate(angle), order);
    return Ok;
}

QRectF Graphics::TargetBounds() const
{
    if (m_image)
        return QRectF(m_image->Image().rect());
    const Paint p(*this);
    if (!p)
        return {};
    return p.Base().inverted().mapRect(QRectF(0, 0, p->device()->width(), p->device()->height()));
}

Status Graphics::CombineClip(const QPainterPath& worldShape, CombineMode mode)
{
    const QPainterPath shape = m_transform.map(worldShape);
    QPainterPath current = m_clip;
    if (!m_hasClip)
        current.addRect(TargetBounds());
    switch (mode) {
    case CombineModeReplace:
        current = shape;
        break;
    case CombineModeIntersect:
        current = current.intersected(shape);
        break;
    case CombineModeUnion:
        current = current.united(shape);
        break;
    case CombineModeXor:
        current = current.subtracted(shape).united(shape.subtracted(current));
        break;
    case CombineModeExclude:
        current = current.subtracted(shape);
        break;
    default:
        return Result(InvalidParameter);
    }
    m_clip = current;
    m_hasClip = true;
    return Ok;
}

Status Graphics::SetClip(const RectF& r, CombineMode mode)
{
    QPainterPath shape;
    shape.addRect(r.X, r.Y, r.Width, r.Height);
    return CombineClip(shape, mode);
}

Status Graphics::SetClip(const Rect& r, CombineMode mode)
{
    return SetClip(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                         static_cast<REAL>(r.Height)),
                   mode);
}

Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode)
{
    if (!path)
        return Result(InvalidParameter);
    return CombineClip(path->Path(), mode);
}

Status Graphics::ResetClip()
{
    m_hasClip = false;
    m_clip = QPainterPath();
    return Ok;
}

Status Graphics::GetClipBounds(RectF* bounds) const
{
    if (!bounds)
        return Result(InvalidParameter);
    const QRectF device = m_hasClip ? m_clip.boundingRect() : TargetBounds();
    const QRectF r = m_transform.inverted().mapRect(device);
    *bounds = RectF(static_cast<REAL>(r.x()), static_cast<REAL>(r.y()), static_cast<REAL>(r.width()),
                    static_cast<REAL>(r.height()));
    return Ok;
}

} // namespace Gdiplus
