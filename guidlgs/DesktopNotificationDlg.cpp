#include "guidlgs/DesktopNotificationDlg.h"

#include "guiutils/SkinPictures.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/gdi/Gdi.h"
#include "runtime/Log.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

using namespace win::ui;

namespace {

constexpr QRgb kLine = 0xFF666666, kRecordingFill = 0xFF343434;

using i18n::Tr;
QString DesktopNotificationQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// "Arial" in pixels, or the generic sans-serif family where there is no Arial.
QFont CreateArialFont(int px, bool bold)
{
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
        font.setFamily(QStringLiteral("Arial"));
    else
        font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// Near alignment, lines broken at "\n" and at words, the last visible line ending in an ellipsis.
void DrawBoxText(QPainter& p, const std::u16string& text, const QFont& font, const QRect& box)
{
    p.setFont(font);
    const QFontMetrics metrics(font);
    const QStringList lines = DesktopNotificationQ(text).split(QLatin1Char('\n'));
    int y = box.top();
    for (const QString& line : lines) {
        QString rest = line;
        while (y + metrics.height() <= box.bottom() + 1) {
            // Words up to the box width.
            int cut = rest.size();
            while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > box.width()) {
                const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
                cut = space > 0 ? space : cut - 1;
            }
            if (cut == 0)
                cut = rest.size();
            QString shown = rest.left(cut);
            rest = rest.mid(cut).trimmed();
            const bool last = y + 2 * metrics.height() > box.bottom() + 1;
            if (last && !rest.isEmpty())
                shown = metrics.elidedText(shown + QLatin1Char(' ') + rest, Qt::ElideRight, box.width());
            p.drawText(QRect(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, shown);
            y += metrics.height();
            if (rest.isEmpty() || last)
                break;
        }
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CDesktopNotificationDlg, Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_NCPAINT, &CDesktopNotificationDlg::OnNcPaint)
ON_MESSAGE(WM_NCACTIVATE, &CDesktopNotificationDlg::OnNcActivate)
ON_MESSAGE(WM_ACTIVATE, &CDesktopNotificationDlg::OnActivate)
ON_MESSAGE(WM_CLOSE, &CDesktopNotificationDlg::OnClose)
ON_COMMAND(CDesktopNotificationDlg::kConfirmId, &CDesktopNotificationDlg::OnConfirm)
ON_COMMAND(CDesktopNotificationDlg::kCancelId, &CDesktopNotificationDlg::OnDismiss)
ON_COMMAND(CDesktopNotificationDlg::kCloseId, &CDesktopNotificationDlg::OnDismiss)
END_MESSAGE_MAP()

CDesktopNotificationDlg::CDesktopNotificationDlg(Window* parent, bool recording, bool watchTogether, bool maximize)
    : Dialog(parent), m_bRecording(recording), m_bWatchTogether(watchTogether), m_bMaximize(maximize)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ModifyStyle(0, WS_POPUP | WS_THICKFRAME);
    EnsureSkinPictures();
    m_Picture = QImage(QStringLiteral(":/png/%1.png").arg(maximize ? kMaximizePicture : kSharingPicture));
}

CDesktopNotificationDlg::~CDesktopNotificationDlg() { DetachAll(); }

void CDesktopNotificationDlg::OnNotify(CEvtBase* event)
{
    if (event)
        event->ReleaseObj();
}

std::u16string CDesktopNotificationDlg::TitleText() const
{
    return m_bMaximize ? Tr(u"Maximize window") : Tr(u"Share screen");
}

std::u16string CDesktopNotificationDlg::BodyText() const
{
    if (m_bMaximize)
        return Tr(u"More space is needed to display the video.\nWould you like to maximize the window?");
    if (m_bWatchTogether)
        return Tr(u"Please note that your screen will be\nviewed by all the video call participants, and the Watch "
                  u"Together video will be closed.");
    return Tr(u"Please note that your screen will be\nviewed by all the video call participants") + u".";
}

std::u16string CDesktopNotificationDlg::RecordingText()
{
    return Tr(u"The screen sharing will not be recorded.\nThe participants' audio and video will continue to be "
              u"recorded.");
}

void CDesktopNotificationDlg::SetWindowSize()
{
    const int frame = GetSystemMetrics(SM_CXFRAME);
    SetNonClientInsets(QMargins(frame, frame, frame, frame));
    resize(kClientWidth + 2 * frame, (m_bWatchTogether ? kWatchClientHeight : kClientHeight) + frame);
    ModifyStyleEx(0, WS_EX_TOPMOST);
}

void CDesktopNotificationDlg::CreateButtons()
{
    for (CBtnEx* b : {&m_Confirm, &m_Cancel}) {
        b->m_crText = 0xFFFFFF;
        b->m_crDisabledText = 0xFFFFFF;
    }
    m_Confirm.Create(Tr(u"OK"), kButtonStrip, this, kConfirmId, -1000, -1000, 0);
    m_Cancel.Create(Tr(u"Cancel"), kButtonStrip, this, kCancelId, -1000, -1000, 0);
    m_Close.Create(u"", kCloseStrip, this, kCloseId, -1000, -1000, 0);
    // Children sit in the window's coordinates, after the frame.
    const QMargins in = NonClientInsets();
    const RECT client = GetClientRect();
    auto size = [](const CBtnEx& b) { return SIZE{RectWidth(b.GetRect()), RectHeight(b.GetRect())}; };
    const SIZE close = size(m_Close), confirm = size(m_Confirm), cancel = size(m_Cancel);
    m_Close.MoveTo(in.left() + client.right - close.cx - 12, in.top() + 12);
    const int x = (RectWidth(client) - confirm.cx - cancel.cx - 5) / 2;
    const int y = client.bottom - cancel.cy - 10;
    m_Confirm.MoveTo(in.left() + x, in.top() + y);
    m_Cancel.MoveTo(in.left() + x + confirm.cx + 5, in.top() + y);
    for (CBtnEx* b : {&m_Close, &m_Confirm, &m_Cancel})
        b->ApplyRect();
}

BOOL CDesktopNotificationDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    SetWindowSize();
    CreateButtons();
    const RECT work = GetWorkArea();
    move(work.left + (RectWidth(work) - width()) / 2, work.top + (RectHeight(work) - height()) / 2);
    show();
    raise();
    activateWindow();
    setFocus();
    return TRUE;
}

void CDesktopNotificationDlg::OnLangChanged()
{
    m_Confirm.SetText(Tr(u"OK"));
    m_Cancel.SetText(Tr(u"Cancel"));
    m_Confirm.Invalidate();
    m_Cancel.Invalidate();
    Invalidate();
}

void CDesktopNotificationDlg::Finish(int result)
{
    m_nResult = result;
    if (GetCapture() == this)
        ReleaseCapture();
    EndDialog(result == 1 ? IDOK : IDCANCEL);
}

LRESULT CDesktopNotificationDlg::OnClose(WPARAM, LPARAM)
{
    Finish(0);
    return 0;
}

void CDesktopNotificationDlg::OnLButtonDown(UINT, POINT)
{
    // The buttons take their own presses; the background drags the window with one move request.
    DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void CDesktopNotificationDlg::PaintBody(QPainter& p, const QRect& c)
{
    p.fillRect(c, QColor::fromRgba(0xFF000000));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(QColor::fromRgba(0xFFFFFFFF));
    const int left = c.left(), top = c.top(), right = c.left() + c.width(), bottom = c.top() + c.height();
    DrawBoxText(p, TitleText(), m_bMaximize ? CreateArialFont(13, false) : CreateArialFont(12, true),
                QRect(left + 15, top + 15, 400, 21));
    DrawBoxText(p, BodyText(), CreateArialFont(14, !m_bMaximize), QRect(left + 90, top + BodyTop(), 310, BodyHeight()));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor::fromRgba(kLine), 1));
    p.drawLine(left + 10, top + 43, right - 10, top + 43);
    p.drawLine(left + 10, bottom - 45, right - 10, bottom - 45);
    if (!m_Picture.isNull())
        p.drawImage(QPoint(left + 30, top + (m_bRecording ? 58 : 83)), m_Picture);
    if (m_bRecording) {
        QPainterPath box;
        box.addRoundedRect(QRectF(left + 10, bottom - 94, c.width() - 20, 45), 3.5, 3.5);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.drawPath(box);
        p.fillPath(box, QColor::fromRgba(kRecordingFill));
        p.setPen(QColor::fromRgba(0xFFFFFFFF));
        DrawBoxText(p, RecordingText(), CreateArialFont(11, false), QRect(left + 15, bottom - 85, 375, 30));
    }
}

void CDesktopNotificationDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    if (QPainter* painter = win::gdi::PreparePainter(dc)) {
        const RECT client = GetClientRect();
        // Drawn whole into a buffer, then shown.
        QImage buffer(RectWidth(client), RectHeight(client), QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&buffer);
            PaintBody(p, buffer.rect());
        }
        painter->drawImage(QPoint(0, 0), buffer);
    }
    EndPaint(GetSafeHwnd(), &ps);
}

LRESULT CDesktopNotificationDlg::OnNcPaint(WPARAM wParam, LPARAM)
{
    // Its own translucent frame: there is no desktop compositor to ask for one.
    QPainter* p = win::gdi::PreparePainter(reinterpret_cast<HDC>(wParam));
    if (!p)
        return 0;
    const QRect whole = rect();
    const QRect client = whole.marginsRemoved(NonClientInsets());
    p->save();
    p->setClipRegion(QRegion(whole).subtracted(QRegion(client)));
    p->fillRect(whole, Qt::black);
    const QColor edge = m_bActive ? QColor::fromRgba(0x507A7D7F) : QColor::fromRgba(0x50292D31);
    p->setBrush(Qt::NoBrush);
    p->setPen(edge);
    p->drawRect(whole.adjusted(0, 0, -1, -1));
    p->drawRect(client.adjusted(-2, -2, 1, 1));
    p->setPen(QColor::fromRgba(0x50FFFFFF));
    p->drawRect(whole.adjusted(1, 1, -2, -2));
    p->setPen(QColor::fromRgba(0x28FFFFFF));
    p->drawRect(client.adjusted(-1, -1, 0, 0));
    p->restore();
    return 0;
}

LRESULT CDesktopNotificationDlg::OnNcActivate(WPARAM active, LPARAM)
{
    m_bActive = active != 0;
    const QMargins in = NonClientInsets();
    const RECT client = GetClientRect();
    RECT frame{-in.left(), -in.top(), client.right + in.right(), client.bottom + in.bottom()};
    InvalidateRect(&frame);
    return TRUE;
}
