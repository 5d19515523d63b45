#include "platform/ui/gdi/Gdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QTextOption>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct DcState {
    HFONT font = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    POINT windowOrg;
    POINT viewportOrg;
    POINT brushOrg;
    POINT current;
    bool hasClip = false;
    QRegion clip; // device coordinates
};

} // namespace

struct HDC__ {
    DcState s;
    std::vector<DcState> saved;
    // Memory DC: the selected bitmap and the painter open on it; the DC's own 1 x 1 bitmap until
    // another is selected.
    HBITMAP bitmap = nullptr;
    std::unique_ptr<HBITMAP__> ownBitmap;
    std::unique_ptr<QPainter> own;
    // Painter DC: the lent painter and its device's size.
    QPainter* external = nullptr;
    const QImage* externalImage = nullptr; // the picture the lent painter draws on, when it can be read
    int width = 0;
    int height = 0;
    QRegion system;
    bool hasSystem = false;
    bool drawn = false; // a drawing operation has reached the painter
    // Path bracket.
    bool inPath = false;
    bool pathClosed = false;
    QPainterPath path;
};

namespace {

HGDIOBJ__* MakeStock(int index)
{
    switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
        auto* b = new HBRUSH__;
        static const COLORREF colors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
        b->color = colors[index];
        b->style = index == NULL_BRUSH ? BS_NULL : BS_SOLID;
        return b;
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN: {
        auto* p = new HPEN__;
        p->color = index == WHITE_PEN ? 0xFFFFFF : 0;
        p->style = index == NULL_PEN ? PS_NULL : PS_SOLID;
        return p;
    }
    case DEFAULT_GUI_FONT: {
        auto* f = new HFONT__;
        f->lf.lfHeight = -11;
        f->lf.lfWeight = FW_NORMAL;
        f->lf.lfCharSet = DEFAULT_CHARSET;
        const std::u16string face = u"Tahoma";
        std::copy(face.begin(), face.end(), f->lf.lfFaceName);
        return f;
    }
    default:
        return nullptr;
    }
}

// Counts a DC state's hold on an object. Stock objects are never deleted, so they keep no count: the
// DCs of every thread select them (a DC starts with them), and a shared count would be written from
// several threads at once.
void HoldObject(HGDIOBJ__* o, int d)
{
    if (o && !o->stock)
        o->holds += d;
}

void Hold(const DcState& s, int d)
{
    for (HGDIOBJ__* o : {static_cast<HGDIOBJ__*>(s.font), static_cast<HGDIOBJ__*>(s.pen),
                         static_cast<HGDIOBJ__*>(s.brush)})
        HoldObject(o, d);
}

QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QPoint Offset(const HDC__* dc)
{
    return QPoint(dc->s.viewportOrg.x - dc->s.windowOrg.x, dc->s.viewportOrg.y - dc->s.windowOrg.y);
}

void EndPainter(HDC dc)
{
    if (dc->own) {
        dc->own->end();
        dc->own.reset();
    }
}

// A memory DC paints on its bitmap from the first drawing call until the bitmap is deselected.
// Selecting alone starts no painter, so a picture can be put away and freed when the toolkit is
// gone (pictures held in statics die at exit).
QPainter* Painter(HDC dc)
{
    if (!dc)
        return nullptr;
    if (!dc->external && !dc->own && dc->bitmap && !dc->bitmap->image.isNull())
        dc->own = std::make_unique<QPainter>(&dc->bitmap->image);
    QPainter* p = dc->external ? dc->external : dc->own.get();
    if (!p || !p->isActive())
        return nullptr;
    dc->drawn = true;
    p->setWorldTransform(QTransform());
    // A DC lent by a window keeps to the area it was given even without a clip of its own.
    if (dc->s.hasClip)
        p->setClipRegion(dc->s.clip);
    else if (dc->hasSystem)
        p->setClipRegion(dc->system);
    else
        p->setClipping(false);
    const QPoint off = Offset(dc);
    p->setWorldTransform(QTransform::fromTranslate(off.x(), off.y()));
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setOpacity(1.0);
    return p;
}

QPen PenOf(HPEN pen)
{
    if (!pen || pen->style == PS_NULL)
        return Qt::NoPen;
    QPen p(Color(pen->color));
    p.setWidth(std::max(1, pen->width));
    p.setJoinStyle(Qt::MiterJoin);
    p.setCapStyle(pen->width > 1 ? Qt::RoundCap : Qt::SquareCap);
    if (pen->style == PS_DASH)
        p.setStyle(Qt::DashLine);
    else if (pen->style == PS_DOT)
        p.setStyle(Qt::DotLine);
    return p;
}

QBrush BrushOf(HDC dc, HBRUSH brush)
{
    if (!brush || brush->style == BS_NULL)
        return Qt::NoBrush;
    if (brush->style == BS_PATTERN && !brush->pattern.isNull()) {
        QBrush b(brush->pattern);
        // Patterns line up with the device's origin (moved by the brush origin), not the logical one.
        const QPoint off = Offset(dc);
        b.setTransform(QTransform::fromTranslate(dc->s.brushOrg.x - off.x(), dc->s.brushOrg.y - off.y()));
        return b;
    }
    return QBrush(Color(brush->color));
}

QRect RectOf(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

int RegionKind(const QRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

QFont CurrentFont(HDC dc)
{
    static HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return win::gdi::FontOf((dc && dc->s.font ? dc->s.font : stock)->lf);
}

// The pixels a DC can be read from: its bitmap's, or the picture a lent painter draws on.
const QImage* SourceImage(const HDC__* dc)
{
    if (!dc)
        return nullptr;
    if (dc->bitmap)
        return &dc->bitmap->image;
    return dc->externalImage;
}

int DeviceWidth(const HDC__* dc) { return dc->bitmap ? dc->bitmap->image.width() : dc->width; }
int DeviceHeight(const HDC__* dc) { return dc->bitmap ? dc->bitmap->image.height() : dc->height; }

QString QStr(LPCWSTR text, int length)
{
    if (!text)
        return QString();
    if (length < 0)
        length = static_cast<int>(std::char_traits<char16_t>::length(text));
    return QString::fromUtf16(text, length);
}

} // namespace

// ---- Metrics -------------------------------------------------------------------------------------

namespace win::gdi {

namespace {
thread_local const ScreenMetrics* t_handedScreen = nullptr;

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
} // namespace

ScreenMetrics ReadScreenMetrics()
{
    ScreenMetrics m;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            m.screen = ToRect(s->geometry());
            m.desktop = ToRect(s->virtualGeometry());
            m.work = ToRect(s->availableGeometry());
        }
    return m;
}

ScreenMetricsScope::ScreenMetricsScope(const ScreenMetrics& metrics) : m_metrics(metrics), m_outer(t_handedScreen)
{
    t_handedScreen = &m_metrics;
}

ScreenMetricsScope::~ScreenMetricsScope() { t_handedScreen = m_outer; }

const ScreenMetrics* ScreenMetricsScope::Current() { return t_handedScreen; }

} // namespace win::gdi

int GetSystemMetrics(int index)
{
    const win::gdi::ScreenMetrics* handed = win::gdi::ScreenMetricsScope::Current();
    const win::gdi::ScreenMetrics m = handed ? *handed : win::gdi::ReadScreenMetrics();
    const RECT& screen = m.screen;
    const RECT& desktop = m.desktop;
    switch (index) {
    case SM_CXSCREEN:
        return screen.right - screen.left;
    case SM_CYSCREEN:
        return screen.bottom - screen.top;
    case SM_XVIRTUALSCREEN:
        return desktop.left;
    case SM_YVIRTUALSCREEN:
        return desktop.top;
    case SM_CXVIRTUALSCREEN:
        return desktop.right - desktop.left;
    case SM_CYVIRTUALSCREEN:
        return desktop.bottom - desktop.top;
    // The scroll bars' and borders' sizes of the system's standard look.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 17;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    // The sizing frame of a window with a thick frame.
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    default:
        return 0;
    }
}

// ---- Objects -------------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index)
{
    // Made once for the process, whichever thread asks first (the render thread's DCs too).
    struct Stock {
        Stock()
        {
            for (int i = 0; i <= DEFAULT_GUI_FONT; ++i)
                if ((objects[i] = MakeStock(i)))
                    objects[i]->stock = true;
        }
        HGDIOBJ__* objects[DEFAULT_GUI_FONT + 1] = {};
    };
    static const Stock stock;
    if (index < 0 || index > DEFAULT_GUI_FONT)
        return nullptr;
    return stock.objects[index];
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (!object || object->stock || object->holds > 0)
        return FALSE;
    if (object->type == OBJ_BITMAP && static_cast<HBITMAP>(object)->selectedInto)
        return FALSE;
    delete object;
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) { return object ? object->type : 0; }

int GetObjectW(HGDIOBJ object, int size, void* out)
{
    if (!object)
        return 0;
    switch (object->type) {
    case OBJ_BITMAP: {
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        auto* b = static_cast<HBITMAP>(object);
        BITMAP bm;
        bm.bmWidth = b->image.width();
        bm.bmHeight = b->image.height();
        bm.bmWidthBytes = static_cast<LONG>(b->image.bytesPerLine());
        bm.bmBitsPixel = static_cast<WORD>(b->bits);
        bm.bmBits = b->image.bits();
        if (out)
            std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
    }
    case OBJ_FONT:
        if (size < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        if (out)
            std::memcpy(out, &static_cast<HFONT>(object)->lf, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    case OBJ_PEN: {
        if (size < static_cast<int>(sizeof(LOGPEN)))
            return 0;
        auto* p = static_cast<HPEN>(object);
        LOGPEN lp;
        lp.lopnStyle = static_cast<UINT>(p->style);
        lp.lopnWidth.x = p->width;
        lp.lopnColor = p->color;
        if (out)
            std::memcpy(out, &lp, sizeof lp);
        return sizeof lp;
    }
    default:
        return 0;
    }
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    auto* f = new HFONT__;
    f->lf = *font;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return f;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* p = new HPEN__;
    p->style = style;
    p->width = std::max(0, width);
    p->color = color & 0xFFFFFF;
    return p;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* b = new HBRUSH__;
    b->color = color & 0xFFFFFF;
    return b;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    if (!bitmap || bitmap->image.isNull())
        return nullptr;
    auto* b = new HBRUSH__;
    b->style = BS_PATTERN;
    b->pattern = bitmap->image.convertToFormat(QImage::Format_RGB32);
    return b;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (!info) {
        SetLastError(87); // ERROR_INVALID_PARAMETER
        return nullptr;
    }
    const LONG w = info->bmiHeader.biWidth;
    const LONG h = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    QImage::Format format;
    switch (info->bmiHeader.biBitCount) {
    case 16:
        format = QImage::Format_RGB555;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_ARGB32_Premultiplied;
        break;
    default:
        SetLastError(87);
        return nullptr;
    }
    if (w <= 0 || h <= 0 || info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biPlanes != 1) {
        SetLastError(87);
        return nullptr;
    }
    QImage image(w, h, format);
    if (image.isNull()) {
        SetLastError(8); // ERROR_NOT_ENOUGH_MEMORY
        return nullptr;
    }
    image.fill(0);
    auto* b = new HBITMAP__;
    b->image = std::move(image);
    b->bits = info->bmiHeader.biBitCount;
    if (bits)
        *bits = b->image.bits();
    return b;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    int bits = 32;
    if (dc && dc->bitmap && dc->bitmap != dc->ownBitmap.get())
        bits = dc->bitmap->bits;
    QImage image(width, height,
                 bits == 24 ? QImage::Format_BGR888 : bits == 16 ? QImage::Format_RGB555 : QImage::Format_RGB32);
    if (image.isNull())
        return nullptr;
    image.fill(0);
    auto* b = new HBITMAP__;
    b->image = std::move(image);
    b->bits = bits;
    return b;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto* r = new HRGN__;
    if (right > left && bottom > top)
        r->region = QRegion(left, top, right - left, bottom - top);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    if (!dest || !src1 || (mode != RGN_COPY && !src2))
        return ERROR_REGION;
    switch (mode) {
    case RGN_AND:
        dest->region = src1->region.intersected(src2->region);
        break;
    case RGN_OR:
        dest->region = src1->region.united(src2->region);
        break;
    case RGN_XOR:
        dest->region = src1->region.xored(src2->region);
        break;
    case RGN_DIFF:
        dest->region = src1->region.subtracted(src2->region);
        break;
    case RGN_COPY:
        dest->region = src1->region;
        break;
    default:
        return ERROR_REGION;
    }
    return RegionKind(dest->region);
}

int GetRgnBox(HRGN region, RECT* box)
{
    if (!region || !box)
        return ERROR_REGION;
    const QRect r = region->region.boundingRect();
    *box = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return RegionKind(region->region);
}

BOOL PtInRegion(HRGN region, int x, int y) { return region && region->region.contains(QPoint(x, y)); }

// ---- Device contexts -----------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new HDC__;
    dc->s.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    dc->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    dc->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dc->ownBitmap = std::make_unique<HBITMAP__>();
    dc->ownBitmap->stock = true;
    dc->ownBitmap->image = QImage(1, 1, QImage::Format_RGB32);
    dc->ownBitmap->image.fill(0);
    dc->ownBitmap->selectedInto = dc;
    dc->bitmap = dc->ownBitmap.get();
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    if (!dc)
        return FALSE;
    EndPainter(dc);
    if (dc->bitmap)
        dc->bitmap->selectedInto = nullptr;
    Hold(dc->s, -1);
    for (const DcState& s : dc->saved)
        Hold(s, -1);
    delete dc;
    return TRUE;
}

int SaveDC(HDC dc)
{
    if (!dc)
        return 0;
    dc->saved.push_back(dc->s);
    Hold(dc->s, +1);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int level)
{
    if (!dc || level == 0)
        return FALSE;
    const int count = static_cast<int>(dc->saved.size());
    const int target = level < 0 ? count + level + 1 : level; // the SaveDC result to go back to
    if (target < 1 || target > count)
        return FALSE;
    Hold(dc->s, -1);
    dc->s = dc->saved[target - 1];
    for (int i = target; i < count; ++i)
        Hold(dc->saved[i], -1);
    dc->saved.resize(target - 1);
    // The restored state's hold moves from the saved copy to the current state: no change.
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !object)
        return nullptr;
    auto swap = [&](auto*& slot) -> HGDIOBJ {
        using T = std::remove_reference_t<decltype(slot)>;
        HGDIOBJ old = slot;
        HoldObject(old, -1);
        slot = static_cast<T>(object);
        HoldObject(object, +1);
        return old;
    };
    switch (object->type) {
    case OBJ_FONT:
        return swap(dc->s.font);
    case OBJ_PEN:
        return swap(dc->s.pen);
    case OBJ_BRUSH:
        return swap(dc->s.brush);
    case OBJ_BITMAP: {
        auto* b = static_cast<HBITMAP>(object);
        if (dc->external || (b->selectedInto && b->selectedInto != dc))
            return nullptr; // a bitmap is selected into one memory DC at a time
        HBITMAP old = dc->bitmap;
        EndPainter(dc);
        if (old)
            old->selectedInto = nullptr;
        dc->bitmap = b;
        b->selectedInto = dc;
        return old;
    }
    case OBJ_REGION:
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, static_cast<HRGN>(object))));
    default:
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_FONT:
        return dc->s.font;
    case OBJ_PEN:
        return dc->s.pen;
    case OBJ_BRUSH:
        return dc->s.brush;
    case OBJ_BITMAP:
        return dc->bitmap;
    default:
        return nullptr;
    }
}

#define VELMO_DC_SETTER(name, getter, field, type, fail)                                                   \
    type name(HDC dc, type value)                                                                          \
    {                                                                                                      \
        if (!dc)                                                                                           \
            return fail;                                                                                   \
        const type old = dc->s.field;                                                                      \
        dc->s.field = value;                                                                               \
        return old;                                                                                        \
    }                                                                                                      \
    type getter(HDC dc) { return dc ? dc->s.field : fail; }

VELMO_DC_SETTER(SetTextColor, GetTextColor, text, COLORREF, CLR_INVALID)
VELMO_DC_SETTER(SetBkColor, GetBkColor, bk, COLORREF, CLR_INVALID)
VELMO_DC_SETTER(SetBkMode, GetBkMode, bkMode, int, 0)
VELMO_DC_SETTER(SetStretchBltMode, GetStretchBltMode, stretchMode, int, 0)
#undef VELMO_DC_SETTER

namespace {
BOOL SetOrigin(HDC dc, POINT HDC__::*, POINT DcState::*field, int x, int y, POINT* previous)
{
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->s.*field;
    dc->s.*field = POINT{x, y};
    return TRUE;
}
} // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return SetOrigin(dc, nullptr, &DcState::windowOrg, x, y, previous);
}
BOOL GetWindowOrgEx(HDC dc, POINT* origin)
{
    if (!dc || !origin)
        return FALSE;
    *origin = dc->s.windowOrg;
    return TRUE;
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return SetOrigin(dc, nullptr, &DcState::viewportOrg, x, y, previous);
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin)
{
    if (!dc || !origin)
        return FALSE;
    *origin = dc->s.viewportOrg;
    return TRUE;
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous)
{
    if (!dc)
        return FALSE;
    return SetViewportOrgEx(dc, dc->s.viewportOrg.x + dx, dc->s.viewportOrg.y + dy, previous);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return SetOrigin(dc, nullptr, &DcState::brushOrg, x, y, previous);
}

// ---- Clipping ------------------------------------------------------------------------------------

namespace {
QRegion DeviceArea(const HDC__* dc)
{
    QRegion all(0, 0, DeviceWidth(dc), DeviceHeight(dc));
    return dc->hasSystem ? dc->system.intersected(all) : all;
}
QRegion EffectiveClip(const HDC__* dc) { return dc->s.hasClip ? dc->s.clip : DeviceArea(dc); }
} // namespace

int SelectClipRgn(HDC dc, HRGN region)
{
    if (!dc)
        return ERROR_REGION;
    if (!region) {
        dc->s.hasClip = false;
        dc->s.clip = QRegion();
        return SIMPLEREGION;
    }
    dc->s.hasClip = true;
    dc->s.clip = region->region.intersected(DeviceArea(dc));
    return RegionKind(dc->s.clip);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return ERROR_REGION;
    QRegion r = right > left && bottom > top ? QRegion(left, top, right - left, bottom - top) : QRegion();
    r.translate(Offset(dc));
    dc->s.clip = EffectiveClip(dc).intersected(r);
    dc->s.hasClip = true;
    return RegionKind(dc->s.clip);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return ERROR_REGION;
    QRegion r = right > left && bottom > top ? QRegion(left, top, right - left, bottom - top) : QRegion();
    r.translate(Offset(dc));
    dc->s.clip = EffectiveClip(dc).subtracted(r);
    dc->s.hasClip = true;
    return RegionKind(dc->s.clip);
}

int GetClipBox(HDC dc, RECT* box)
{
    if (!dc || !box)
        return ERROR_REGION;
    const QRegion clip = EffectiveClip(dc);
    QRect r = clip.boundingRect().translated(-Offset(dc));
    *box = clip.isEmpty() ? RECT{} : RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return RegionKind(clip);
}

// ---- Drawing -------------------------------------------------------------------------------------

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    QPainter* p = Painter(dc);
    if (!p || !rect)
        return 0;
    p->fillRect(RectOf(*rect), BrushOf(dc, brush));
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    QPainter* p = Painter(dc);
    if (!p || !rect || IsRectEmpty(*rect))
        return 0;
    const QBrush b = BrushOf(dc, brush);
    const QRect r = RectOf(*rect);
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), b);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), b);
    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), b);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), b);
    return 1;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    QPainter* p = Painter(dc);
    if (!p || !region)
        return FALSE;
    const QBrush b = BrushOf(dc, brush);
    for (const QRect& r : region->region)
        p->fillRect(r, b);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    QPainter* p = Painter(dc);
    if (!p)
        return FALSE;
    const QRect r = QRect(x, y, width, height).normalized();
    if (rop == BLACKNESS)
        p->fillRect(r, Qt::black);
    else if (rop == WHITENESS)
        p->fillRect(r, Qt::white);
    else if (rop == PATCOPY)
        p->fillRect(r, BrushOf(dc, dc->s.brush));
    else
        return FALSE;
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->s.current;
    dc->s.current = POINT{x, y};
    if (dc->inPath)
        dc->path.moveTo(x, y);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    if (!dc)
        return FALSE;
    const POINT from = dc->s.current;
    dc->s.current = POINT{x, y};
    if (dc->inPath) {
        if (dc->path.elementCount() == 0)
            dc->path.moveTo(from.x, from.y);
        dc->path.lineTo(x, y);
        return TRUE;
    }
    QPainter* p = Painter(dc);
    if (!p)
        return FALSE;
    // GDI leaves the end point out: step back one pixel along the line.
    const int dx = x - from.x, dy = y - from.y;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return TRUE;
    const double back = (steps - 1.0) / steps;
    const QPointF end(from.x + dx * back, from.y + dy * back);
    p->setPen(PenOf(dc->s.pen));
    p->drawLine(QPointF(from.x, from.y), QPointF(std::round(end.x()), std::round(end.y())));
    return TRUE;
}

namespace {
// The pen's outline of a box from (left, top) to (right, bottom) exclusive, as GDI's shape drawing
// covers it: a 1-pixel pen runs along the outer pixels.
template <typename Draw> BOOL Shape(HDC dc, int left, int top, int right, int bottom, Draw draw)
{
    if (!dc)
        return FALSE;
    if (dc->inPath) {
        dc->path.addRect(left, top, right - left, bottom - top);
        return TRUE;
    }
    QPainter* p = Painter(dc);
    if (!p)
        return FALSE;
    const QPen pen = PenOf(dc->s.pen);
    p->setPen(pen);
    p->setBrush(BrushOf(dc, dc->s.brush));
    const double w = pen.style() == Qt::NoPen ? 0.0 : pen.widthF();
    // Qt strokes centred on the geometry; a box inset by half the pen keeps the stroke inside.
    const QRectF box(left + w / 2, top + w / 2, right - left - w, bottom - top - w);
    draw(p, box);
    return TRUE;
}
} // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    return Shape(dc, left, top, right, bottom, [](QPainter* p, const QRectF& box) { p->drawRect(box); });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    return Shape(dc, left, top, right, bottom, [&](QPainter* p, const QRectF& box) {
        p->setRenderHint(QPainter::Antialiasing, true);
        p->drawRoundedRect(box, width / 2.0, height / 2.0);
    });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    return Shape(dc, left, top, right, bottom, [](QPainter* p, const QRectF& box) {
        p->setRenderHint(QPainter::Antialiasing, true);
        p->drawEllipse(box);
    });
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    QPainter* p = Painter(dc);
    if (!p || !points || count < 2)
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    p->setPen(PenOf(dc->s.pen));
    p->setBrush(BrushOf(dc, dc->s.brush));
    p->drawPolygon(poly);
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    QPainter* p = Painter(dc);
    if (!p)
        return CLR_INVALID;
    p->fillRect(QRect(x, y, 1, 1), Color(color));
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    const QImage* source = SourceImage(dc);
    if (!source)
        return CLR_INVALID;
    const QPoint d = QPoint(x, y) + Offset(dc);
    const QImage& img = *source;
    if (!img.rect().contains(d) || !EffectiveClip(dc).contains(d))
        return CLR_INVALID;
    const QRgb c = img.pixel(d);
    return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c)));
}

namespace {

enum class Blit { Copy, Stretch, Blend };

// One line of an area-averaging resample: `outLen` pixels spread over `inLen`, each output pixel
// the weighted mean of the input pixels it overlaps (weights in 1/outLen of an input pixel, summing
// to inLen), so a plain colour stays exactly that colour. Writes output pixels
// [outFirst, outFirst + outCount); pixels are `channels` bytes, `inStep`/`outStep` bytes apart.
void AverageLine(const uint8_t* in, ptrdiff_t inStep, int inLen, uint8_t* out, ptrdiff_t outStep, int outLen,
                 int outFirst, int outCount, int channels)
{
    for (int j = outFirst; j < outFirst + outCount; ++j) {
        const int64_t lo = static_cast<int64_t>(j) * inLen, hi = lo + inLen;
        int64_t i = lo / outLen;
        uint64_t acc[4] = {};
        for (int64_t pos = lo; pos < hi; ++i) {
            const int64_t end = std::min<int64_t>(hi, (i + 1) * outLen);
            const uint64_t w = static_cast<uint64_t>(end - pos);
            const uint8_t* px = in + i * inStep;
            for (int c = 0; c < channels; ++c)
                acc[c] += w * px[c];
            pos = end;
        }
        uint8_t* o = out + (j - outFirst) * outStep;
        for (int c = 0; c < channels; ++c)
            o[c] = static_cast<uint8_t>((acc[c] + static_cast<uint64_t>(inLen) / 2) / static_cast<uint64_t>(inLen));
    }
}

// Halftone stretching: `from` of `img` resampled by area averaging to `size`, of which only the part
// `visible` (in the stretched picture's coordinates) is made. Done here on the calling thread: Qt's
// smooth scaling splits large pictures across its worker pool, which no drawing call should start
// threads for. Null when the part lies outside the picture or its pixels are not 3 or 4 bytes.
QImage HalftoneStretch(const QImage& img, const QRect& from, const QSize& size, const QRect& visible)
{
    const int channels = img.depth() / 8;
    if ((img.depth() != 24 && img.depth() != 32) || !img.rect().contains(from) || visible.isEmpty())
        return QImage();
    // Across first, for the visible columns of every source row; then down, for the visible rows.
    QImage across(visible.width(), from.height(), img.format());
    QImage out(visible.size(), img.format());
    if (across.isNull() || out.isNull())
        return QImage();
    for (int y = 0; y < from.height(); ++y)
        AverageLine(img.constScanLine(from.y() + y) + static_cast<ptrdiff_t>(from.x()) * channels, channels,
                    from.width(), across.scanLine(y), channels, size.width(), visible.x(), visible.width(), channels);
    for (int x = 0; x < visible.width(); ++x)
        AverageLine(across.constBits() + static_cast<ptrdiff_t>(x) * channels, across.bytesPerLine(), from.height(),
                    out.bits() + static_cast<ptrdiff_t>(x) * channels, out.bytesPerLine(), size.height(), visible.y(),
                    visible.height(), channels);
    return out;
}

BOOL Transfer(HDC dest, QRect to, HDC src, QRect from, Blit kind, bool smooth, BLENDFUNCTION blend = {})
{
    const QImage* sourceImage = SourceImage(src);
    if (!sourceImage || sourceImage->isNull())
        return FALSE;
    QPainter* p = Painter(dest);
    if (!p)
        return FALSE;
    from.translate(Offset(src));
    const QImage& source = *sourceImage;
    QImage part;
    const QImage* img = &source;
    // Drawing a picture into itself reads a copy of the part.
    if (SourceImage(dest) == sourceImage) {
        part = source.copy(from);
        from = QRect(QPoint(0, 0), from.size());
        img = &part;
    }
    if (kind == Blit::Blend) {
        if (!(blend.AlphaFormat & AC_SRC_ALPHA) && img->hasAlphaChannel()) {
            part = img->copy(from).convertToFormat(QImage::Format_RGB32);
            from = QRect(QPoint(0, 0), from.size());
            img = &part;
        }
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setOpacity(blend.SourceConstantAlpha / 255.0);
    } else {
        p->setCompositionMode(QPainter::CompositionMode_Source);
    }
    QImage stretched;
    if (smooth && to.size() != from.size()) {
        const QRect device(-Offset(dest), QSize(p->device()->width(), p->device()->height()));
        const QRect visible = to & device;
        if (visible.isEmpty())
            return TRUE;
        stretched = HalftoneStretch(*img, from, to.size(), visible.translated(-to.topLeft()));
        if (!stretched.isNull()) {
            img = &stretched;
            from = stretched.rect();
            to = visible;
            smooth = false;
        }
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p->drawImage(to, *img, from);
    p->setOpacity(1.0);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return TRUE;
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    if (rop != SRCCOPY)
        return PatBlt(dest, x, y, width, height, rop);
    if (width <= 0 || height <= 0)
        return TRUE;
    return Transfer(dest, QRect(x, y, width, height), src, QRect(srcX, srcY, width, height), Blit::Copy, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop)
{
    if (rop != SRCCOPY || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return FALSE;
    return Transfer(dest, QRect(x, y, width, height), src, QRect(srcX, srcY, srcWidth, srcHeight), Blit::Stretch,
                    dest && dest->s.stretchMode == HALFTONE);
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend)
{
    if (blend.BlendOp != AC_SRC_OVER || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return FALSE;
    return Transfer(dest, QRect(x, y, width, height), src, QRect(srcX, srcY, srcWidth, srcHeight), Blit::Blend,
                    width != srcWidth || height != srcHeight, blend);
}

BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount,
                  ULONG mode)
{
    QPainter* p = Painter(dc);
    if (!p || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount)
            return FALSE;
        const TRIVERTEX& a = vertices[rects[i].UpperLeft];
        const TRIVERTEX& b = vertices[rects[i].LowerRight];
        const QRect r = QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)),
                              QPoint(std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1));
        if (r.isEmpty())
            continue;
        const bool vertical = mode == GRADIENT_FILL_RECT_V;
        // The first vertex's colour at the first row (column), the second's at the last.
        QLinearGradient g(vertical ? QPointF(0, r.top() + 0.5) : QPointF(r.left() + 0.5, 0),
                          vertical ? QPointF(0, r.bottom() + 0.5) : QPointF(r.right() + 0.5, 0));
        const bool aFirst = vertical ? a.y <= b.y : a.x <= b.x;
        const TRIVERTEX& first = aFirst ? a : b;
        const TRIVERTEX& last = aFirst ? b : a;
        g.setColorAt(0, QColor(first.Red >> 8, first.Green >> 8, first.Blue >> 8));
        g.setColorAt(1, QColor(last.Red >> 8, last.Green >> 8, last.Blue >> 8));
        p->fillRect(r, g);
    }
    return TRUE;
}

// ---- Text ----------------------------------------------------------------------------------------

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    if (!dc || !metrics)
        return FALSE;
    const QFont font = CurrentFont(dc);
    const QFontMetrics fm(font);
    metrics->tmAscent = fm.ascent();
    metrics->tmDescent = fm.descent();
    metrics->tmHeight = fm.ascent() + fm.descent();
    metrics->tmInternalLeading = std::max(0, metrics->tmHeight - font.pixelSize());
    metrics->tmExternalLeading = std::max(0, fm.leading());
    metrics->tmAveCharWidth = fm.averageCharWidth();
    metrics->tmMaxCharWidth = fm.maxWidth();
    metrics->tmWeight = dc->s.font ? dc->s.font->lf.lfWeight : FW_NORMAL;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size)
{
    if (!dc || !size || (!text && length > 0) || length < 0)
        return FALSE;
    const QFontMetrics fm(CurrentFont(dc));
    size->cx = fm.horizontalAdvance(QStr(text, length));
    size->cy = fm.ascent() + fm.descent();
    return TRUE;
}

namespace {

// One line of text drawn with its top-left at (x, y) in the DC's font and colours; the opaque
// background fills the line's box.
void DrawLine(HDC dc, QPainter* p, const QFont& font, int x, int y, const QString& line, bool rtl, int underline)
{
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(line);
    const int h = fm.ascent() + fm.descent();
    if (dc->inPath) {
        dc->path.addText(x, y + fm.ascent(), font, line);
        return;
    }
    if (dc->s.bkMode == OPAQUE)
        p->fillRect(QRect(x, y, w, h), Color(dc->s.bk));
    p->setFont(font);
    p->setPen(Color(dc->s.text));
    QTextOption opt(Qt::AlignLeft | Qt::AlignTop);
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    p->drawText(QRectF(x, y, w + 1, h), line, opt);
    if (underline >= 0 && underline < line.size()) {
        const int ux = x + fm.horizontalAdvance(line.left(underline));
        const int uw = fm.horizontalAdvance(line.mid(underline, 1));
        p->fillRect(QRect(ux, y + fm.ascent() + 1, std::max(1, uw), 1), Color(dc->s.text));
    }
}

struct TextLine {
    QString text;
    int underline = -1;
};

// The text cut to `width` with "..." after it.
QString Elide(const QFontMetrics& fm, const QString& text, int width)
{
    const QString dots = QStringLiteral("...");
    if (fm.horizontalAdvance(text) <= width)
        return text;
    QString cut = text;
    while (!cut.isEmpty() && fm.horizontalAdvance(cut) + fm.horizontalAdvance(dots) > width)
        cut.chop(1);
    return cut + dots;
}

} // namespace

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length)
{
    if (!dc || length < 0)
        return FALSE;
    QPainter* p = dc->inPath ? nullptr : Painter(dc);
    if (!p && !dc->inPath)
        return FALSE;
    DrawLine(dc, p, CurrentFont(dc), x, y, QStr(text, length), false, -1);
    return TRUE;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT*)
{
    QPainter* p = Painter(dc);
    if (!p)
        return FALSE;
    if ((options & ETO_OPAQUE) && rect)
        p->fillRect(RectOf(*rect), Color(dc->s.bk));
    if (text && length > 0) {
        if ((options & ETO_CLIPPED) && rect)
            p->setClipRect(RectOf(*rect), Qt::IntersectClip);
        const int mode = dc->s.bkMode;
        if (options & ETO_OPAQUE)
            dc->s.bkMode = TRANSPARENT;
        DrawLine(dc, p, CurrentFont(dc), x, y, QStr(text, static_cast<int>(length)), false, -1);
        dc->s.bkMode = mode;
    }
    return TRUE;
}

int DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format)
{
    if (!dc || !rect || (!text && length != 0))
        return 0;
    const QString raw = QStr(text, length);
    const QFont font = CurrentFont(dc);
    const QFontMetrics fm(font);
    const int lineHeight = fm.ascent() + fm.descent();
    const int width = rect->right - rect->left;

    // Ampersands: "&&" is one, "&x" underlines x; DT_NOPREFIX draws them all.
    QString s;
    int underline = -1;
    if (format & DT_NOPREFIX) {
        s = raw;
    } else {
        for (int i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'&' && i + 1 < raw.size()) {
                ++i;
                if (raw[i] != u'&')
                    underline = static_cast<int>(s.size());
            } else if (raw[i] == u'&') {
                continue;
            }
            s += raw[i];
        }
        if (format & DT_HIDEPREFIX)
            underline = -1;
    }

    // Lines by their start and end in s.
    struct Span {
        int from, to;
    };
    std::vector<Span> paragraphs;
    if (format & DT_SINGLELINE) {
        for (auto& c : s)
            if (c == u'\r' || c == u'\n')
                c = u' ';
        paragraphs.push_back({0, static_cast<int>(s.size())});
    } else {
        int start = 0;
        for (int i = 0; i < s.size(); ++i) {
            if (s[i] == u'\r' || s[i] == u'\n') {
                paragraphs.push_back({start, i});
                if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
                    ++i;
                start = i + 1;
            }
        }
        paragraphs.push_back({start, static_cast<int>(s.size())});
    }
    std::vector<Span> spans;
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    for (const Span& para : paragraphs) {
        if (!wrap) {
            spans.push_back(para);
            continue;
        }
        // Greedy wrapping at spaces; a word wider than the rect keeps a line of its own.
        int lineStart = para.from, lineEnd = para.from, i = para.from;
        bool any = false;
        while (i < para.to) {
            int wordStart = i;
            while (wordStart < para.to && s[wordStart] == u' ')
                ++wordStart;
            int wordEnd = wordStart;
            while (wordEnd < para.to && s[wordEnd] != u' ')
                ++wordEnd;
            if (wordStart == wordEnd)
                break;
            if (any && fm.horizontalAdvance(s.mid(lineStart, wordEnd - lineStart)) > width) {
                spans.push_back({lineStart, lineEnd});
                lineStart = wordStart;
            }
            lineEnd = wordEnd;
            any = true;
            i = wordEnd;
        }
        spans.push_back({lineStart, any ? lineEnd : para.to});
    }

    std::vector<TextLine> lines;
    int widest = 0;
    const bool elide = (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0;
    for (const Span& sp : spans) {
        TextLine l;
        l.text = s.mid(sp.from, sp.to - sp.from);
        if (underline >= sp.from && underline < sp.to)
            l.underline = underline - sp.from;
        if (elide && fm.horizontalAdvance(l.text) > width) {
            l.text = Elide(fm, l.text, width);
            if (l.underline >= l.text.size() - 3)
                l.underline = -1;
        }
        widest = std::max(widest, static_cast<int>(fm.horizontalAdvance(l.text)));
        lines.push_back(std::move(l));
    }
    const int total = lineHeight * static_cast<int>(lines.size());

    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    QPainter* p = dc->inPath ? nullptr : Painter(dc);
    if (!p && !dc->inPath)
        return 0;
    if (p && !(format & DT_NOCLIP))
        p->setClipRect(RectOf(*rect), Qt::IntersectClip);
    const bool rtl = (format & DT_RTLREADING) != 0;
    for (const TextLine& l : lines) {
        const int lw = fm.horizontalAdvance(l.text);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (width - lw) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - lw;
        DrawLine(dc, p, font, x, y, l.text, rtl, l.underline);
        y += lineHeight;
    }
    if (format & (DT_VCENTER | DT_BOTTOM))
        return y - rect->top;
    return total;
}

// ---- Paths ---------------------------------------------------------------------------------------

BOOL BeginPath(HDC dc)
{
    if (!dc)
        return FALSE;
    dc->inPath = true;
    dc->pathClosed = false;
    dc->path = QPainterPath();
    return TRUE;
}

BOOL EndPath(HDC dc)
{
    if (!dc || !dc->inPath)
        return FALSE;
    dc->inPath = false;
    dc->pathClosed = true;
    return TRUE;
}

BOOL AbortPath(HDC dc)
{
    if (!dc)
        return FALSE;
    dc->inPath = false;
    dc->pathClosed = false;
    dc->path = QPainterPath();
    return TRUE;
}

namespace {
BOOL UsePath(HDC dc, bool fill, bool stroke)
{
    if (!dc || !dc->pathClosed)
        return FALSE;
    QPainter* p = Painter(dc);
    if (p) {
        p->setRenderHint(QPainter::Antialiasing, true);
        if (fill)
            p->fillPath(dc->path, BrushOf(dc, dc->s.brush));
        if (stroke)
            p->strokePath(dc->path, PenOf(dc->s.pen));
    }
    dc->pathClosed = false;
    dc->path = QPainterPath();
    return p ? TRUE : FALSE;
}
} // namespace

BOOL FillPath(HDC dc) { return UsePath(dc, true, false); }
BOOL StrokePath(HDC dc) { return UsePath(dc, false, true); }
BOOL StrokeAndFillPath(HDC dc) { return UsePath(dc, true, true); }
int GetPathPointCount(HDC dc) { return dc && dc->pathClosed ? dc->path.elementCount() : 0; }

// ---- Bridges -------------------------------------------------------------------------------------

namespace win::gdi {

unsigned int ColorOf(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {
// The Windows faces the windows name, all drawn in DejaVu Sans.
constexpr const char* kAliasedFaces[] = {"Tahoma",   "Arial",    "MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif",
                                         "Segoe UI", "Verdana",  "Webdings",     "Comic Sans",     "Comic Sans MS"};

// The families SetFaceFamily chose, by alias in lower case.
std::mutex g_familiesLock;
std::map<QString, std::u16string> g_families;
} // namespace

std::u16string FaceAlias(const std::u16string& face)
{
    const QString f = QString::fromStdU16String(face).trimmed();
    for (const char* alias : kAliasedFaces)
        if (f.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) {
            const std::lock_guard<std::mutex> lock(g_familiesLock);
            const auto chosen = g_families.find(f.toLower());
            return chosen != g_families.end() ? chosen->second : u"DejaVu Sans";
        }
    return face;
}

void SetFaceFamily(const std::u16string& face, const std::u16string& family)
{
    InstallFontAliases();
    const QString f = QString::fromStdU16String(face).trimmed();
    {
        const std::lock_guard<std::mutex> lock(g_familiesLock);
        g_families[f.toLower()] = family;
    }
    QFont::removeSubstitutions(f);
    QFont::insertSubstitution(f, QString::fromStdU16String(family));
}

void InstallFontAliases()
{
    static const bool done = [] {
        for (const char* alias : kAliasedFaces)
            QFont::insertSubstitution(QLatin1String(alias), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    (void)done;
}

QFont FontOf(const LOGFONTW& lf)
{
    InstallFontAliases();
    std::u16string face(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName) < LF_FACESIZE
                                           ? std::char_traits<char16_t>::length(lf.lfFaceName)
                                           : LF_FACESIZE - 1);
    QFont font(QString::fromStdU16String(FaceAlias(face.empty() ? u"Tahoma" : face)));
    int pixels = 12;
    if (lf.lfHeight < 0) {
        pixels = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A cell height: the character height that gives a line of that height.
        font.setPixelSize(lf.lfHeight);
        const QFontMetrics fm(font);
        const int cell = fm.ascent() + fm.descent();
        pixels = cell > 0 ? std::max(1, lf.lfHeight * lf.lfHeight / cell) : lf.lfHeight;
    }
    font.setPixelSize(std::clamp(pixels, 1, 1000));
    const int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 900);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if (lf.lfQuality == NONANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::NoAntialias);
    font.setKerning(false);
    return font;
}

HDC CreatePainterDC(QPainter* painter, int width, int height)
{
    auto* dc = new HDC__;
    dc->s.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    dc->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    dc->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dc->external = painter;
    dc->width = width;
    dc->height = height;
    return dc;
}

void SetSystemClip(HDC dc, const QRegion& region)
{
    if (!dc)
        return;
    dc->system = region;
    dc->hasSystem = true;
}

void SetPainterImage(HDC dc, const QImage* image)
{
    if (dc && dc->external)
        dc->externalImage = image;
}

bool HasDrawn(HDC dc) { return dc && dc->drawn; }

QImage* BitmapImage(HBITMAP bitmap) { return bitmap ? &bitmap->image : nullptr; }
int BitmapBits(HBITMAP bitmap) { return bitmap ? bitmap->bits : 0; }

HBITMAP CreateBitmapFromImage(const QImage& image, bool alpha)
{
    if (image.isNull())
        return nullptr;
    auto* b = new HBITMAP__;
    b->image = image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_BGR888);
    b->bits = alpha ? 32 : 24;
    if (b->image.isNull()) {
        delete b;
        return nullptr;
    }
    return b;
}

QPainter* PreparePainter(HDC dc) { return Painter(dc); }
QRegion* RegionOf(HRGN region) { return region ? &region->region : nullptr; }

} // namespace win::gdi
