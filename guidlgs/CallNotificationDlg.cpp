#include "guidlgs/CallNotificationDlg.h"

#include "guidlgs/PopDlg.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUser.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "model/SkinSource.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowShape.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/MainDlg.h"
#include "vcall/CallHosts.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>


using namespace win::ui;

namespace {

constexpr QRgb kCallNotificationBody = 0x1E1E1E, kTitle = 0xFDA529;
constexpr UINT kRingingId = 7088, kRingingGif = 6878, kCallMeGif = 6953;
constexpr POINT kCallMeAt{7, 39};
constexpr UINT kAutoAcceptMs = 10, kCallNotificationAnimationMs = 100;

using i18n::Tr;
QString CallNotificationQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QFont CallNotificationArial(int px, bool bold, bool underline = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

QImage CallNotificationPng(UINT id)
{
    EnsureSkinPictures();
    return LoadSkinPicture(id, SkinKind::Png);
}

bool CallNotificationInside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

QRect CallNotificationToQ(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

} // namespace

BEGIN_MESSAGE_MAP(CCallNotificationDlg, Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_NCHITTEST()
ON_MESSAGE(WM_CLOSE, &CCallNotificationDlg::OnClose)
ON_MESSAGE(WM_DESTROY, &CCallNotificationDlg::OnDestroyMsg)
ON_MESSAGE(WM_UPDATE_CALL_POPUP, &CCallNotificationDlg::OnUpdateKind)
ON_MESSAGE(WM_NCPAINT, &CCallNotificationDlg::OnNcPaint)
ON_MESSAGE(WM_NCACTIVATE, &CCallNotificationDlg::OnNcActivate)
ON_MESSAGE(WM_ACTIVATE, &CCallNotificationDlg::OnActivate)
END_MESSAGE_MAP()

CCallNotificationDlg::CCallNotificationDlg(Window* parent) : Dialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ModifyStyle(0, WS_POPUP);
    setMouseTracking(true);
    static const UINT strips[kButtons] = {6863, 6861, 6862, 6869, 6955};
    for (int i = 0; i < kButtons; ++i)
        m_Buttons[i] = std::make_unique<CSystemButton>(nullptr, strips[i], false);
    EnsureSkinPictures();
    m_CallMe.LoadResource(nullptr, kCallMeGif, "GIF");
    m_CallMe.m_x = kCallMeAt.x;
    m_CallMe.m_y = kCallMeAt.y;
}

CCallNotificationDlg::~CCallNotificationDlg()
{
    DetachAll();
    if (m_pUser)
        m_pUser->ReleaseObj();
}

bool CCallNotificationDlg::IsSocial() const { return m_pUser && m_pUser->IsFacebookXmppUser(); }

bool CCallNotificationDlg::SetKind(int kind, const std::u16string& userId)
{
    m_nKind = kind;
    m_sUserId = userId;
    if (kind == 15)
        return true;
    IMainDlgHost* host = GetMainDlgHost();
    CGUIUser* user = host ? host->GetUserById(userId) : nullptr;
    if (!user)
        return false;
    if (m_pUser) {
        m_pUser->Detach(this);
        m_pUser->ReleaseObj();
    }
    m_pUser = user;
    m_pUser->Attach(this);
    m_sName = m_pUser->GetGuiName();
    LoadPicture();
    m_bCharge = (kind == 8 || kind == 10) && host->IsAddCallerCharged();
    return true;
}

void CCallNotificationDlg::LoadPicture()
{
    m_bPictureLoaded = false;
    m_UserPicture = QImage();
    if (!m_pUser)
        return;
    if (IsSocial()) {
        BitmapCore picture;
        bool custom = false;
        CGUIUser::LoadCachedPicture(m_pUser->GetUserName(), picture, custom, true, nullptr, false);
        if (!picture.IsEmpty()) {
            m_UserPicture = picture.GetImage().copy();
            m_bPictureLoaded = true;
        }
    }
    if (m_UserPicture.isNull() && !m_pUser->m_Picture.IsEmpty())
        m_UserPicture = m_pUser->m_Picture.GetImage().copy();
    if (m_UserPicture.isNull())
        m_UserPicture = CallNotificationPng(17033);
}

bool CCallNotificationDlg::HasButton(Button b) const
{
    switch (b) {
    case kAnswer:
    case kReject: return m_nKind != 15;
    case kChat: return (m_nKind == 7 || m_nKind == 8) && !IsSocial();
    case kClose: return m_nKind == 15;
    default: return true;
    }
}

BOOL CCallNotificationDlg::Create() { return CreateModeless(); }

void CCallNotificationDlg::Layout()
{
    // The thick frame around the client area: the window is 469 plus the frame on either side wide and
    // 194 plus one frame high (30 more with a charge or link line).
    const int frame = GetSystemMetrics(SM_CXFRAME);
    SetNonClientInsets(QMargins(frame, frame, frame, frame));
    resize(kClientWidth + 2 * frame, kClientHeight + frame + (m_bCharge || m_bLinkEnabled ? kExtraLine : 0));
    const RECT client = GetClientRect();
    const int W = client.right, H = client.bottom;
    const SIZE button = m_Buttons[kAnswer]->GetSize();
    const int w = button.cx ? button.cx : 141, h = button.cy ? button.cy : 34;
    for (RECT& r : m_Rects)
        r = RECT{};
    if (m_nKind == 7 || m_nKind == 8) {
        // With the chat button left out the two others keep their places.
        const int g = (W - 3 * w) / 4;
        m_Rects[kAnswer] = {g, H - h - 8, g + w, H - 8};
        m_Rects[kChat] = {w + 2 * g, H - h - 8, 2 * w + 2 * g, H - 8};
        m_Rects[kReject] = {2 * w + 3 * g, H - h - 8, 3 * w + 3 * g, H - 8};
    } else if (m_nKind == 9 || m_nKind == 10) {
        const int g = (W - 2 * w) / 3;
        m_Rects[kAnswer] = {g, H - h - 8, g + w, H - 8};
        m_Rects[kReject] = {w + 2 * g, H - h - 8, 2 * w + 2 * g, H - 8};
    } else if (m_nKind == 15) {
        const SIZE close = m_Buttons[kClose]->GetSize();
        const int cw = close.cx ? close.cx : 144, ch = close.cy ? close.cy : 34;
        m_Rects[kClose] = {(W - cw) / 2, H - 40, (W - cw) / 2 + cw, H - 40 + ch};
    }
    const SIZE x = m_Buttons[kCloseX]->GetSize();
    const int xw = x.cx ? x.cx : 15, xh = x.cy ? x.cy : 15;
    m_Rects[kCloseX] = {W - xw - 12, 4, W - 12, 4 + xh};
    m_Picture = IsSocial() ? RECT{12, 39, 62, 94} : RECT{7, 39, 72, 94};
    if (IsSocial()) {
        const int nameWidth = QFontMetrics(CallNotificationArial(22, true)).horizontalAdvance(CallNotificationQ(m_sName));
        m_NameArea = {87, 39, 87 + std::min(nameWidth, W - 158), 65};
    } else {
        m_NameArea = {};
    }
}

BOOL CCallNotificationDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    ModifyStyleEx(0, WS_EX_TOPMOST);
    if (m_nKind == 8 || m_nKind == 10)
        if (IMainDlgHost* host = GetMainDlgHost())
            m_bCharge = host->IsAddCallerCharged();
    Layout();
    if (m_nKind != 15) {
        m_pRinging = new CAnimGifCntrl;
        m_pRinging->m_nResId = kRingingGif;
        m_pRinging->m_crBack = 0x1E1E1E;
        m_pRinging->m_bRunning = true;
        // Centred in the client area; children sit in the window's coordinates, after the frame.
        const int W = GetClientRect().right;
        const QMargins in = NonClientInsets();
        const RECT bar{in.left() + (W - 338) / 2, in.top() + 110, in.left() + (W - 338) / 2 + 338, in.top() + 138};
        if (m_pRinging->Create(u"", bar, this, kRingingId))
            m_pRinging->Play();
    } else {
        m_CallMe.m_hOwner = GetSafeHwnd();
        m_CallMe.m_bPlaying = m_CallMe.GetFrameCount() > 0;
        SetTimer(kTimerAnimation, kCallNotificationAnimationMs);
    }
    const RECT work = GetWorkArea();
    move(work.left + (work.right - work.left - width()) / 2, work.top + (work.bottom - work.top - height()) / 2);
    show();
    raise();
    activateWindow();
    if (m_nKind == 15)
        m_CallMe.DrawNextFrame(nullptr); // the first frame at once
    if (m_nKind != 15)
        SetTimer(kTimerAutoAccept, kAutoAcceptMs);
    int seconds = 30;
    if (IMainDlgHost* host = GetMainDlgHost())
        seconds = host->GetNotificationTimeout();
    SetTimer(kTimerTimeOut, static_cast<UINT>(std::max(1, seconds)) * 1000u);
    if (IsSocial() && !m_bPictureLoaded)
        if (IMainDlgHost* host = GetMainDlgHost()) {
            m_pUser->AddRefObj();
            if (!host->PostToMainDlg(kMainDlgMsgFetchUserPicture, reinterpret_cast<WPARAM>(m_pUser), 0))
                m_pUser->ReleaseObj();
        }
    return TRUE;
}

void CCallNotificationDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerAutoAccept: {
        KillTimer(kTimerAutoAccept);
        CSettingsReg::CVideo video;
        video.Reset();
        video.Load();
        if (m_nKind >= 7 && m_nKind <= 10 && video.AutoAccept)
            Finish(1);
        break;
    }
    case kTimerTimeOut: Finish(m_nResult); break;
    case kTimerAnimation: {
        m_CallMe.DrawNextFrame(nullptr);
        const RECT area{m_CallMe.m_x, m_CallMe.m_y, m_CallMe.m_x + m_CallMe.GetWidth(), m_CallMe.m_y + m_CallMe.GetHeight()};
        InvalidateRect(&area);
        break;
    }
    default: break;
    }
}

int CCallNotificationDlg::ButtonAt(POINT p) const
{
    for (int b = 0; b < kButtons; ++b)
        if (HasButton(static_cast<Button>(b)) && CallNotificationInside(m_Rects[b], p))
            return b;
    return -1;
}

void CCallNotificationDlg::OnMouseMove(UINT flags, POINT p)
{
    const int over = ButtonAt(p);
    bool changed = false;
    for (int b = 0; b < kButtons; ++b) {
        const int state = b == over ? ((flags & MK_LBUTTON) ? 2 : 1) : 0;
        if (m_Buttons[b]->GetState() != state) {
            m_Buttons[b]->SetState(state);
            changed = true;
        }
    }
    const bool nameHover = IsSocial() && CallNotificationInside(m_NameArea, p);
    if (nameHover != m_bNameHover) {
        m_bNameHover = nameHover;
        changed = true;
    }
    if (changed)
        Invalidate();
}

void CCallNotificationDlg::OnLButtonDown(UINT, POINT p)
{
    if (ButtonAt(p) < 0 && !CallNotificationInside(m_Picture, p))
        DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, 0); // one move request
}

void CCallNotificationDlg::OnLButtonUp(UINT, POINT p)
{
    const int b = ButtonAt(p);
    if (b == kAnswer || (b < 0 && m_nKind != 15 && CallNotificationInside(m_Picture, p)))
        Finish(1);
    else if (b == kChat)
        Finish(2);
    else if (b == kReject || b == kCloseX || b == kClose)
        Finish(0);
}

void CCallNotificationDlg::Finish(int result)
{
    m_nResult = result;
    DestroyWindow();
}

void CCallNotificationDlg::OnCancel() { Finish(0); }

LRESULT CCallNotificationDlg::OnClose(WPARAM, LPARAM)
{
    Finish(0);
    return 0;
}

LRESULT CCallNotificationDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    if (m_pUser)
        m_pUser->Detach(this);
    KillTimer(kTimerAutoAccept);
    KillTimer(kTimerTimeOut);
    KillTimer(kTimerAnimation);
    if (m_pRinging) {
        m_pRinging->m_bRunning = false;
        m_pRinging->KillTimer(1);
    }
    m_CallMe.m_bPlaying = false;
    if (IMainDlgHost* host = GetMainDlgHost())
        host->OnModuleIsClosing(MODULE_CALL_NOTIFICATION, reinterpret_cast<LPARAM>(this));
    return DefWindowProc(WM_DESTROY, 0, 0);
}

LRESULT CCallNotificationDlg::OnUpdateKind(WPARAM wParam, LPARAM lParam)
{
    const auto* id = reinterpret_cast<const std::u16string*>(wParam);
    if (SetKind(static_cast<int>(lParam), id ? *id : m_sUserId))
        Invalidate();
    return 0;
}

void CCallNotificationDlg::OnNotify(CEvtBase* event)
{
    // Only a change of the caller the window shows (a switch to another caller leaves the first).
    if (event && event->GetType() == CEvtUserChange::kType && m_pUser &&
        event->GetSubject() == static_cast<CSubject*>(m_pUser)) {
        const DWORD kinds = static_cast<CEvtUserChange*>(event)->GetKinds();
        if (kinds & 0x2)
            m_sName = m_pUser->GetGuiName();
        if (kinds & 0x400)
            LoadPicture();
        Invalidate();
    }
    CObserver::OnNotify(event);
}

void CCallNotificationDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC target = BeginPaint(GetSafeHwnd(), &ps);
    const RECT client = GetClientRect();
    const int W = client.right, H = client.bottom;
    {
        CMemDcAuto dc(target, &client);
        if (QPainter* painter = win::gdi::PreparePainter(dc)) {
            QPainter& p = *painter;
            p.save();
            // 1. Body and the top gradient.
            p.fillRect(0, 0, W, H, QColor(kCallNotificationBody));
            QLinearGradient top(0, 0, 0, 25);
            top.setColorAt(0, QColor(80, 80, 80));
            top.setColorAt(1, QColor(8, 8, 8));
            p.fillRect(0, 0, W, 25, top);
            p.restore();
        }
        // 2. The buttons in their states.
        for (int b = 0; b < kButtons; ++b)
            if (HasButton(static_cast<Button>(b)))
                m_Buttons[b]->Draw(dc, false, m_Rects[b].left, m_Rects[b].top);
        if (QPainter* painter = win::gdi::PreparePainter(dc)) {
            QPainter& p = *painter;
            p.save();
            const int buttonsTop = m_Rects[kAnswer].top;
            // 3. The groove above the buttons.
            if (m_nKind != 15) {
                p.setPen(QColor(66, 66, 66));
                p.drawLine(3, buttonsTop - 7, W - 3, buttonsTop - 7);
                p.setPen(QColor(16, 16, 16));
                p.drawLine(3, buttonsTop - 6, W - 3, buttonsTop - 6);
            }
            // 4. Button texts.
            p.setFont(CallNotificationArial(14, false));
            p.setPen(Qt::white);
            const bool conf = m_nKind == 8;
            const std::u16string labels[kButtons] = {Tr(conf ? u"Yes" : u"Answer"), Tr(u"Chat"),
                                                     Tr(conf ? u"No" : u"Reject"), u"", Tr(u"Close")};
            for (int b = 0; b < kButtons; ++b)
                if (HasButton(static_cast<Button>(b)) && !labels[b].empty())
                    p.drawText(CallNotificationToQ(m_Rects[b]), Qt::AlignCenter, CallNotificationQ(labels[b]));
            if (m_nKind == 15) {
                // 5. The Call Me texts.
                p.setFont(CallNotificationArial(16, true));
                p.drawText(QRect(120, 57, 230, 45), Qt::TextWordWrap,
                           CallNotificationQ(Tr(u"Your Call Me link was sent to your friend.")));
                p.drawText(QRect(120, 97, 230, 45), Qt::TextWordWrap,
                           CallNotificationQ(Tr(u"Please wait for your friend to join you.")));
                if (m_bLinkEnabled) {
                    const QImage note = CallNotificationPng(6954);
                    if (!note.isNull())
                        p.drawImage(7, 135, note);
                    p.setFont(CallNotificationArial(13, true));
                    p.drawText(QRect(QPoint(40, 145), QPoint(399, 184)), Qt::TextWordWrap,
                               CallNotificationQ(Tr(u"Note: To make this call, your Call Me link was enabled.")));
                }
                p.save();
                m_CallMe.Draw(dc);
                p.restore();
            } else {
                // 6. The picture with its side strips.
                const QImage picture = m_nKind <= 8 ? m_UserPicture : CallNotificationPng(6875);
                if (!picture.isNull())
                    p.drawImage(QRect(7, 39, 65, 55), picture);
                p.fillRect(QRect(QPoint(7, 39), QPoint(11, 93)), QColor(kCallNotificationBody));
                p.fillRect(QRect(QPoint(67, 39), QPoint(71, 93)), QColor(kCallNotificationBody));
                if (IsSocial()) {
                    const QImage badge = CallNotificationPng(6865);
                    if (!badge.isNull())
                        p.drawImage(67 - badge.width() / 2, 39 - badge.height() / 2, badge);
                }
                // 7. Title and second line.
                const std::u16string title = m_nKind == 8 || m_nKind == 10
                                                 ? win::FormatW(Tr(u"%s is calling you").c_str(), m_sName.c_str())
                                                 : m_sName;
                const std::u16string second = Tr(m_nKind == 8 || m_nKind == 10 ? u"Add to conference?" : u"is calling you");
                const QFont titleFont = CallNotificationArial(22, true, m_bNameHover);
                p.setFont(titleFont);
                p.setPen(QColor(kTitle));
                p.drawText(QRect(QPoint(87, 39), QPoint(W - 72, 64)), Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetrics(titleFont).elidedText(CallNotificationQ(title), Qt::ElideRight, W - 71 - 87));
                const QFont secondFont = CallNotificationArial(20, true);
                p.setFont(secondFont);
                p.setPen(Qt::white);
                p.drawText(QRect(QPoint(87, 67), QPoint(W - 75, 90)), Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetrics(secondFont).elidedText(CallNotificationQ(second), Qt::ElideRight, W - 74 - 87));
                // 8. The charge line.
                if (m_bCharge) {
                    const QImage icon = CallNotificationPng(6864);
                    const int iw = icon.isNull() ? 0 : icon.width();
                    if (!icon.isNull())
                        p.drawImage(7, 120, icon);
                    float rate = 0.0f;
                    if (IMainDlgHost* host = GetMainDlgHost())
                        rate = host->GetAddCallerRate();
                    const std::u16string text = ChargeLine(rate);
                    p.setFont(CallNotificationArial(12, true));
                    const int bottom = H - (m_Rects[kReject].bottom - m_Rects[kReject].top) - 17;
                    const int right = W - iw - 12 - GetSystemMetrics(SM_CXBORDER);
                    p.drawText(QRect(QPoint(iw + 12, 120), QPoint(right - 1, bottom - 1)), 0, CallNotificationQ(text));
                }
            }
            // 9. The logo.
            const QImage logo = CallNotificationPng(6871);
            if (!logo.isNull())
                p.drawImage(7, 5, logo);
            p.restore();
        }
    }
    EndPaint(GetSafeHwnd(), &ps);
}

LRESULT CCallNotificationDlg::OnNcActivate(WPARAM active, LPARAM)
{
    m_bActive = active != 0;
    if (!IsDestroyed())
        InvalidateRect(nullptr); // the frame too
    return TRUE;
}

LRESULT CCallNotificationDlg::OnNcPaint(WPARAM wParam, LPARAM)
{
    QPainter* p = win::gdi::PreparePainter(reinterpret_cast<HDC>(wParam));
    if (!p)
        return 0;
    const QRect whole = rect();
    const QRect client = whole.marginsRemoved(NonClientInsets());
    p->save();
    // The frame band in the body's colour, then a pair of lines at the outer edge and a pair around
    // the client area: the edge colour and a white line inside it.
    const QRegion band = QRegion(whole).subtracted(QRegion(client));
    for (const QRect& r : band)
        p->fillRect(r, QColor(kCallNotificationBody));
    const QColor edge = m_bActive ? QColor(122, 125, 127, 80) : QColor(41, 45, 49, 80);
    p->setBrush(Qt::NoBrush);
    p->setPen(edge);
    p->drawRect(whole.adjusted(0, 0, -1, -1));
    p->drawRect(client.adjusted(-2, -2, 1, 1));
    p->setPen(QColor(255, 255, 255, 80));
    p->drawRect(whole.adjusted(1, 1, -2, -2));
    p->setPen(QColor(255, 255, 255, 40));
    p->drawRect(client.adjusted(-1, -1, 0, 0));
    p->restore();
    return 0;
}
