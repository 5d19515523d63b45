#include "model/GUIUserPic.h"

#include "model/GUIUsers.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#include <QColor>
#include <QPainter>

#include <exception>

namespace {

// A Windows COLORREF (0x00BBGGRR) as a colour.
QColor FromColorRef(DWORD c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A one-pixel outline `grow` pixels outside the rectangle.
void Ring(QPainter& painter, const QRect& r, int grow, QColor colour)
{
    const QRect outer = r.adjusted(-grow, -grow, grow, grow);
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), 1), colour);
    painter.fillRect(QRect(outer.left(), outer.bottom(), outer.width(), 1), colour);
    painter.fillRect(QRect(outer.left(), outer.top(), 1, outer.height()), colour);
    painter.fillRect(QRect(outer.right(), outer.top(), 1, outer.height()), colour);
}

constexpr int kStatusIcons = 7;

} // namespace

CGUIUserPicBase::~CGUIUserPicBase()
{
    KillTimer();
    DetachAll();
}

QSize CGUIUserPicBase::PictureSize(DWORD style)
{
    if (style & PIC_STYLE_88X72)
        return {88, 72};
    if (style & PIC_STYLE_73X59)
        return {73, 59};
    if (style & PIC_STYLE_60X50)
        return {60, 50};
    if (style & PIC_STYLE_72X72)
        return {72, 72};
    return {34, 28};
}

void CGUIUserPicBase::SetUser(CGUIUser* user)
{
    if (m_pUser.Get() == user)
        return;
    if (m_pUser)
        m_pUser->Detach(this);
    m_pUser = user;
    if (m_pUser)
        m_pUser->Attach(this);
}

void CGUIUserPicBase::Place(CGUIUser* user, int left, int top)
{
    SetUser(user);
    m_rcPicture = QRect(QPoint(left, top), PictureSize(m_dwStyle));
    InvalidateAll();
}

void CGUIUserPicBase::InvalidateAll()
{
    Invalidate(m_rcPicture.adjusted(-1, -1, 1, 1));
    if (IMainDlgHost* host = GetMainDlgHost()) {
        if (const MainDlgImages* images = host->SharedImages()) {
            if (const BitmapCore* strip = GetStatusStrip(*images))
                Invalidate(GetStatusIconRect(*strip));
        }
    }
}

const BitmapCore* CGUIUserPicBase::GetStatusStrip(const MainDlgImages& images) const
{
    if (m_dwStyle & PIC_STYLE_88X72)
        return images.statusStrips[0];
    if (m_dwStyle & PIC_STYLE_73X59)
        return images.statusStrips[1];
    return images.statusStrips[2];
}

const BitmapCore* CGUIUserPicBase::GetPicture(const MainDlgImages& images) const
{
    const CGUIUser* u = m_pUser.Get();
    if (u && !u->m_Picture.IsEmpty() &&
        (u->m_bCustomPicture || u->m_bPictureVisible || (u->m_dwSubscription & 0x4) || u->IsSignedInUser()))
        return &u->m_Picture;
    return (m_dwStyle & PIC_STYLE_LARGE_DEFAULT) ? images.defaultPicLarge : images.defaultPicSmall;
}

int CGUIUserPicBase::StatusIconIndex(int presence, bool showExactState)
{
    if (presence < 0 || presence >= kStatusIcons)
        return 0;
    if (presence == PRESENCE_INVISIBLE && !showExactState)
        return 0;
    return presence;
}

QRect CGUIUserPicBase::GetStatusIconRect(const BitmapCore& strip) const
{
    const int w = strip.GetWidth();
    return QRect(m_rcPicture.x() + m_rcPicture.width() - w / 14 - 1, m_rcPicture.y() - 2, w / kStatusIcons,
                 strip.GetHeight());
}

void CGUIUserPicBase::Draw(QPainter& painter)
{
    try {
        IMainDlgHost* host = GetMainDlgHost();
        const MainDlgImages* images = host ? host->SharedImages() : nullptr;
        if (!images || !m_pUser)
            return;
        if (const BitmapCore* picture = GetPicture(*images); picture && !picture->IsEmpty())
            picture->Draw(painter, m_rcPicture);

        const bool presence = (m_dwStyle & PIC_STYLE_PRESENCE) != 0;
        const bool first = (m_dwStyle & PIC_STYLE_88X72) != 0;
        if (presence) {
            const int p = m_pUser->m_nPresence;
            if (p == PRESENCE_INVISIBLE || p == PRESENCE_OFFLINE || !host->IsXmppConnected()) {
                if (const BitmapCore* dim = first ? images->dimSmall : images->dimLarge; dim && !dim->IsEmpty())
                    dim->Draw(painter, m_rcPicture);
            }
            if (m_pUser->m_dwSubscription & 0x8) {
                if (const BitmapCore* pending = first ? images->pendingSmall : images->pendingLarge;
                    pending && !pending->IsEmpty())
                    pending->Draw(painter, m_rcPicture);
            }
        }

        if (m_dwStyle & PIC_STYLE_RINGS) {
            const DWORD rings[] = {0xFFFFFF, 0xD3CABE, 0xF4F4F4, 0xFAFAFA};
            for (int i = 0; i < 4; ++i)
                Ring(painter, m_rcPicture, i + 1, FromColorRef(rings[i]));
        } else if (m_dwStyle & PIC_STYLE_FRAME) {
            const DWORD colour = (m_dwStyle & PIC_STYLE_FRAME_DARK)    ? 0x234551
                                 : (m_dwStyle & PIC_STYLE_FRAME_LIGHT) ? 0x3ABDEA
                                                                       : 0x666666;
            Ring(painter, m_rcPicture, 1, FromColorRef(colour));
        }

        if (presence) {
            const BitmapCore* strip = GetStatusStrip(*images);
            if (strip && !strip->IsEmpty()) {
                const int index = StatusIconIndex(m_pUser->m_nPresence, m_dwShowExactState != 0);
                const int w = strip->GetWidth() / kStatusIcons;
                strip->DrawPart(painter, GetStatusIconRect(*strip), QRect(index * w, 0, w, strip->GetHeight()));
            }
        }
    } catch (const std::exception&) {
        LogWrite(LOG_SITE_NAMED("guts", u"User", LOG_ERROR), u"CGUIUserPicBase::Draw");
    }
}

void CGUIUserPicBase::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvtUserChange::kType) {
        const DWORD kinds = static_cast<CEvtUserChange*>(event)->GetKinds();
        if ((kinds & USER_CHANGE_PHOTO) || ((kinds & USER_CHANGE_STATUS) && (m_dwStyle & PIC_STYLE_PRESENCE))) {
            KillTimer();
            InvalidateAll();
        }
    }
    CObserver::OnNotify(event);
}

void CGUIUserPicBase::OnTimer()
{
    IMainDlgHost* host = GetMainDlgHost();
    if (MainDlgImages* images = host ? host->SharedImages() : nullptr; images && images->waitingFrames > 0) {
        const int next = images->waitingFrame + 1;
        images->waitingFrame = next > 0 && next < images->waitingFrames ? next : 0;
        const int shown = host->ShownAnimationFrame();
        if (shown >= 0 && shown != images->waitingFrame)
            host->SelectAnimationFrame(images->waitingFrame);
    }
    InvalidateAll();
}
