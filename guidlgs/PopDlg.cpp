#include "guidlgs/PopDlg.h"

#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "model/GUIUser.h"
#include "model/GUIUsers.h"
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
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "vcall/CallHosts.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QString>

#include <charconv>

using namespace win::ui;

#define POPDLG_LOG(level) LOG_SITE_NAMED("gdgs", u"popdlg", level)

namespace {

constexpr UINT kFadeStepMs = 50, kPopDlgAnimationMs = 175;
// The close button's strip, the contact pictures of the placeholder contact and of a contact without
// one, and the presence strip (seven cells: the presence values, then a social-network contact).
constexpr UINT kPopDlgClosePicture = 2005, kPlaceholderPicture = 16178, kNoPicture = 17011, kPresenceStrip = 17019;
constexpr int kPresenceCells = 7, kSocialPresence = 6;
constexpr int kFadeStep = 5;
constexpr QRgb kTitleGrey = 0x848484, kStrip = 0x333333, kFrameGrey = 0x666666, kNameOrange = 0xFF9900,
               kLinkBlue = 0x0099FF, kHoverLink = 0xF8A51E, kWideName = 0xEABD3A;

using i18n::Tr;

QString PopDlgQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QFont PopDlgTahoma(int px, bool bold, bool underline = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}
QFont PopDlgArial(int px, bool bold, bool underline = false)
{
    QFont f = PopDlgTahoma(px, bold, underline);
    f.setFamily(QStringLiteral("Arial"));
    return f;
}

struct KindInfo {
    const char16_t* title;
    const char16_t* second;
    std::vector<const char16_t*> actions; // labels, first to last
    UINT icon;                            // 0 none
};

const KindInfo& PopDlgKind(int kind)
{
    static const KindInfo kinds[15] = {
        {u"Log in", u"has Logged in", {u"Video call", u"Chat"}, 0},
        {u"Receive video message", u"sent you a video\nmessage", {u"View video message"}, 6936},
        {u"Receive files", u"sent you %ld file", {u"Download files"}, 6933},
        {u"Chat", u"is saying:", {}, 6932},
        {u"Receive contact list", u"sent his/her contacts", {u"Receive contact list"}, 6937},
        {u"Parlor", u"is hanging out in his/her Parlor", {u"Click to join"}, 7039},
        {u"Parlor", u"is hanging out in your Parlor", {u"Click to join"}, 7039},
        {u"Velmo Video call", u"is calling you", {u"Answer", u"Chat", u"Reject"}, 6931},
        {u"Velmo Video call", u"Add to conference?", {u"Yes", u"Chat", u"No"}, 6931},
        {u"Web video call", u"is calling", {u"Answer", u"Reject"}, 0},
        {u"Web video call", u"Add to conference?", {u"Yes", u"No"}, 0},
        {u"Video chat room", u"has entered %s\nDo you want to join?", {u"Yes", u"No"}, 0},
        {u"Video chat room", u"wants to enter %s.\nWhat would you like to do?", {u"Allow", u"Decline"}, 0},
        {u"Video chat room", u"wants to enter %s\nWhat would you like to do?", {u"Join", u"Allow", u"Decline"}, 0},
        {u"Video chat room", u"wanted to enter %s,\nbut the room is currently full.", {}, 6887},
    };
    return kinds[kind];
}

// The wide kinds' action images: where each image's top-left sits, first to last.
std::vector<POINT> WideImagePlaces(int kind)
{
    switch (kind) {
    case 7:
    case 8: return {{118, 60}, {201, 60}, {272, 60}};
    case 9:
    case 10: return {{118, 60}, {198, 60}};
    case 11:
    case 12: return {{130, 78}, {226, 78}};
    case 13: return {{100, 78}, {190, 78}, {282, 78}};
    default: return {};
    }
}

// The label (hit) areas of the wide kinds; w and h the first action image's size (30 x 30).
std::vector<RECT> WideLabelAreas(int kind, int w = 30, int h = 30)
{
    switch (kind) {
    case 7:
    case 8: return {{96, 87, w + 141, h + 87}, {179, 87, w + 224, h + 87}, {250, 87, w + 295, h + 87}};
    case 9:
    case 10: return {{96, 87, w + 141, h + 87}, {176, 87, w + 221, h + 87}};
    case 11:
    case 12: return {{w + 132, 87, w + 190, 102}, {w + 228, 87, w + 286, 102}};
    case 13: return {{w + 102, 87, w + 160, 102}, {w + 192, 87, w + 250, 102}, {w + 284, 87, w + 342, 102}};
    default: return {};
    }
}

// What each action of a wide kind gives, first to last.
std::vector<int> WideResults(int kind)
{
    switch (kind) {
    case 7:
    case 8: return {1, 2, 0};
    case 13: return {2, 1, 0};
    case 9:
    case 10:
    case 11:
    case 12: return {1, 0};
    default: return {};
    }
}

bool PopDlgInside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

QImage PopDlgPng(UINT id)
{
    EnsureSkinPictures();
    return LoadSkinPicture(id, SkinKind::Png);
}

// The kinds with their own place for a caller or kind picture that accepts (kinds 7-13).
const RECT kCallerPicture{8, 33, 94, 106};

} // namespace

std::vector<PopupChatPiece> SplitChatEmoticons(std::u16string_view line)
{
    // Longest codes first, so that ":)" inside "8:)" counts as the longer code.
    static const struct {
        std::u16string_view code;
        int index;
    } codes[] = {{u"8:)", 5}, {u":^)", 7}, {u"|-)", 10}, {u":)", 0}, {u":(", 1}, {u":o", 2},
                 {u":@", 3},  {u":S", 4},  {u":*", 6},   {u";(", 8}, {u";)", 9}, {u":D", 11}};
    std::vector<PopupChatPiece> pieces;
    std::u16string run;
    for (size_t i = 0; i < line.size();) {
        int found = -1;
        size_t length = 0;
        for (const auto& c : codes)
            if (line.substr(i, c.code.size()) == c.code) {
                found = c.index;
                length = c.code.size();
                break;
            }
        if (found < 0) {
            run += line[i++];
            continue;
        }
        if (!run.empty())
            pieces.push_back({std::exchange(run, {}), -1});
        pieces.push_back({{}, found});
        i += length;
    }
    if (!run.empty())
        pieces.push_back({run, -1});
    return pieces;
}

std::u16string CutText(std::u16string_view text, size_t count)
{
    if (text.size() <= count)
        return std::u16string(text);
    if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF)
        --count;
    return std::u16string(text.substr(0, count));
}

std::u16string ChargeLine(float rate)
{
    // The rate in the C locale's form whatever the user's locale.
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, static_cast<double>(rate), std::chars_format::fixed, 2);
    std::u16string text =
        i18n::MsgCatalog::GetText(u"Your Velmo credit account will be charged %.2f/min. when you add\nthis caller.");
    const size_t at = text.find(u"%.2f");
    if (at != std::u16string::npos)
        text.replace(at, 4, std::u16string(number, end.ptr));
    return text;
}

std::u16string ShownAddress(std::u16string_view address)
{
    constexpr std::u16string_view scheme = u"http://";
    return std::u16string(address.substr(0, scheme.size()) == scheme ? address.substr(scheme.size()) : address);
}

BEGIN_MESSAGE_MAP(CPopDlg, Dialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_MOUSELEAVE, &CPopDlg::OnMouseLeave)
ON_MESSAGE(WM_CLOSE, &CPopDlg::OnClose)
ON_MESSAGE(WM_DESTROY, &CPopDlg::OnDestroyMsg)
ON_MESSAGE(WM_UPDATE_CALL_POPUP, &CPopDlg::OnUpdateKind)
ON_COMMAND(CPopDlg::kCloseButton, &CPopDlg::OnCloseButton)
END_MESSAGE_MAP()

CPopDlg::CPopDlg(int stackIndex, int autoCloseMs, bool othersTall)
    : Dialog(nullptr), m_nIndex(stackIndex), m_nAutoClose(autoCloseMs), m_bOthersTall(othersTall)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    ModifyStyle(0, WS_POPUP);
    setMouseTracking(true);
}

CPopDlg::~CPopDlg()
{
    DetachAll();
    Unregister();
    if (m_pUser)
        m_pUser->ReleaseObj();
}

bool CPopDlg::InitType(int kind, const std::u16string& userId, const std::u16string& extra)
{
    if (kind < 0 || kind > 14)
        return false;
    m_nKind = kind;
    m_sUserId = userId;
    m_sExtra = extra;
    if (!m_pUser)
        if (IMainDlgHost* host = GetMainDlgHost()) {
            m_pUser = host->GetUserById(userId);
            if (m_pUser)
                m_pUser->Attach(this);
        }
    if (kind == 1 && !m_pVod) {
        LogWrite(POPDLG_LOG(LOG_ERROR), u"CPopDlg::InitType() - VOD entry could not be found with message id : %s",
                 extra.c_str());
        return false;
    }
    if (kind == 2 && !m_pFiles) {
        LogWrite(POPDLG_LOG(LOG_ERROR),
                 u"CPopDlg::InitType() - Files entry could not be found with message id : %s", extra.c_str());
        return false;
    }
    if (m_pVod)
        static_cast<hist::CHistoryMgr<hist::CVODMgr>::Events*>(this)->Attach();
    if (m_pFiles)
        static_cast<hist::CHistoryMgr<hist::CFilesMgr>::Events*>(this)->Attach();
    m_bTall = kind == 5 || kind == 6 || kind == 8 || kind == 10;
    // The own Parlor: the address shown and opened is the signed-in user's profile address.
    if (kind == 6)
        if (CObjPtr<CGUIUser> self = GetSignedInUser())
            m_sExtra = self->m_sProfileUrl;
    FillTexts();
    return true;
}

void CPopDlg::FillTexts()
{
    const KindInfo& info = PopDlgKind(m_nKind);
    m_sTitle = Tr(info.title);
    SetWindowText(m_sTitle);
    m_Actions.clear();
    for (const char16_t* a : info.actions)
        m_Actions.push_back(Tr(a));
    if (m_nKind == 2) {
        const int n = m_pFiles ? m_pFiles->GetFileCount() : 0;
        m_sSecond = win::FormatW(i18n::Locale::Get().Translate(u"sent you %ld file", u"sent you %ld files", n).c_str(),
                                static_cast<long>(n));
    } else if (m_nKind == 3 && m_nChatUsers >= 2) {
        m_sSecond = Tr(u"started a multi-chat");
    } else if (m_nKind >= 11) {
        std::u16string room;
        if (IMainDlgHost* host = GetMainDlgHost())
            room = host->GetRoomName(m_sExtra);
        m_sSecond = win::FormatW(Tr(info.second).c_str(), room.c_str());
    } else {
        m_sSecond = Tr(info.second);
    }
    m_sMessage = m_nKind == 3 ? CutText(m_sExtra, 50) : std::u16string();
    m_sLink.clear();
    if (m_nKind == 5)
        m_sLink = ShownAddress(m_sExtra);
    else if (m_nKind == 6)
        m_sLink = ShownAddress(m_sExtra);
    m_Icon = info.icon ? PopDlgPng(info.icon) : QImage();
    static const UINT actionPictures[] = {0, 6909, 6926, 2097, 6926};
    m_ActionPicture = m_nKind >= 1 && m_nKind <= 4 ? PopDlgPng(actionPictures[m_nKind]) : QImage();
    const UINT animation = m_nKind == 9 || m_nKind == 10 ? 6938 : m_nKind >= 11 && m_nKind <= 13 ? 6939 : 0;
    if (animation != m_nAnimation) {
        m_nAnimation = animation;
        m_Anim.Destroy();
        EnsureSkinPictures();
        if (animation && m_Anim.LoadResource(nullptr, animation, "GIF"))
            m_Anim.m_bPlaying = true;
    }
    RefreshName();
    if ((m_nKind == 8 || m_nKind == 10) && m_sExtra == u"conf")
        m_sName = win::FormatW(Tr(u"%s is calling you.").c_str(), CutText(m_sName, 18).c_str());
    LayoutActions();
}

HBRUSH CPopDlg::CloseButtonBrush() const
{
    // What the title strip shows under the button: the strip's grey, or the colour of the Parlor band
    // or of the wide background at the button's middle.
    if (!IsWide() && m_nKind != 5 && m_nKind != 6)
        return CreateSolidBrush(kStrip);
    const QImage under = PopDlgPng(IsWide() ? (m_bTall ? 6780 : 6878) : 7041);
    if (under.isNull())
        return nullptr;
    const QPoint middle = IsWide() ? QPoint(365 + 10, 2 + 7) : QPoint(0, 7); // the band is tiled from (2, 2)
    if (!under.rect().contains(middle))
        return nullptr;
    const QRgb c = under.pixel(middle);
    return CreateSolidBrush(static_cast<COLORREF>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)));
}

bool CPopDlg::HasActionLabel() const
{
    return (m_nKind == 1 || m_nKind == 2 || m_nKind == 4) && !m_ActionPicture.isNull();
}

int CPopDlg::ActionLabelX() const { return m_nKind == 1 ? 70 : m_nKind == 2 ? 82 : 68; }

void CPopDlg::LayoutActions()
{
    if (!m_Close.GetStrip())
        return; // not created yet
    m_Close.MoveTo(IsWide() ? 365 : 210, 2);
    if (m_Close.m_hBackBrush)
        DeleteObject(m_Close.m_hBackBrush);
    m_Close.m_hBackBrush = CloseButtonBrush();
    m_Close.Invalidate();
    for (CStaticEx& label : m_Labels)
        label.hide();
    if (!HasActionLabel())
        return;
    // One line: the label's line breaks become blanks.
    std::u16string text = m_Actions.empty() ? std::u16string() : m_Actions[0];
    for (char16_t& c : text)
        if (c == u'\n')
            c = u' ';
    CStaticEx& label = m_Labels[1];
    label.SetWindowText(text);
    const int x = ActionLabelX();
    label.setGeometry(x, 82, std::max(0, width() - 4 - x), 22);
    label.show();
    label.Invalidate();
}

void CPopDlg::RefreshName()
{
    std::u16string name = m_pUser ? m_pUser->GetGuiName() : std::u16string();
    if (name.empty())
        name = m_pUser ? m_pUser->GetUserName() : m_sUserId;
    m_sName = m_nKind >= 7 && m_nKind <= 9 ? CutText(name, 26) : name;
}

BOOL CPopDlg::Create() { return CreateModeless(); }

BOOL CPopDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const RECT work = GetWorkArea();
    const int width = IsWide() ? kWideWidth : kNarrowWidth;
    const int workHeight = work.bottom - work.top;
    int height = kHeight, bottom;
    if (!m_bTall && !m_bOthersTall) {
        const int column = std::max(1, workHeight / kHeight);
        bottom = work.bottom - (m_nIndex % column) * kSlotStep;
    } else {
        const int column = std::max(1, (workHeight - kTallHeight) / kHeight + 1);
        bottom = work.bottom - (m_nIndex % column) * kSlotStep;
        if (!(m_bTall && !m_bOthersTall))
            bottom -= 32;
        if (m_bTall)
            height = m_nKind == 5 || m_nKind == 6 ? kTallParlorHeight : kTallHeight;
    }
    ModifyStyleEx(0, WS_EX_LAYERED | WS_EX_TOPMOST);
    m_nAlpha = 0;
    SetLayeredWindowAttributes(GetSafeHwnd(), 0, 0, LWA_ALPHA);
    setGeometry(work.right - width, bottom - height, width, height);
    // The close button and the three action labels; the labels let the clicks through to the pop-up,
    // whose click targets they are.
    m_Close.Create(u"", kPopDlgClosePicture, this, kCloseButton, IsWide() ? 365 : 210, 2, 0);
    m_Close.m_bEnterClicks = false;
    for (int i = 0; i < 3; ++i) {
        CStaticEx& label = m_Labels[i];
        label.m_bOwnBack = true;
        label.m_crBack = 0x000000;
        label.m_crText = 0xFF9900; // 0, 153, 255
        label.m_bUnderline = true;
        label.m_bWordWrap = false;
        label.Create(u"", 0, RECT{}, this, static_cast<UINT>(kFirstLabel + i));
        label.setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_Anim.m_hOwner = GetSafeHwnd();
    LayoutActions();
    show();
    SetTimer(kTimerFadeIn, kFadeStepMs);
    if (m_nKind >= 9 && m_nKind <= 13)
        SetTimer(kTimerAnimation, kPopDlgAnimationMs);
    return TRUE;
}

void CPopDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerFadeIn:
        if (m_nAlpha < 255) {
            if (m_nKind >= 7) {
                CSettingsReg::CVideo video;
                video.Reset();
                video.Load();
                if (video.AutoAccept) {
                    KillTimer(kTimerFadeIn);
                    Choose(1);
                    return;
                }
            }
            m_nAlpha = std::min(255, m_nAlpha + kFadeStep);
            SetLayeredWindowAttributes(GetSafeHwnd(), 0, static_cast<BYTE>(m_nAlpha), LWA_ALPHA);
        }
        if (m_nAlpha >= 255) {
            KillTimer(kTimerFadeIn);
            if (m_nAutoClose != -1 && !m_bHold)
                SetTimer(kTimerHold, static_cast<UINT>(m_nAutoClose));
        }
        break;
    case kTimerHold:
        KillTimer(kTimerHold);
        SetTimer(kTimerFadeOut, kFadeStepMs);
        break;
    case kTimerFadeOut:
        m_nAlpha = std::max(0, m_nAlpha - kFadeStep);
        SetLayeredWindowAttributes(GetSafeHwnd(), 0, static_cast<BYTE>(m_nAlpha), LWA_ALPHA);
        if (m_nAlpha == 0) {
            KillTimer(kTimerFadeOut);
            PostMessage(WM_CLOSE);
        }
        break;
    case kTimerAnimation: Invalidate(); break;
    default: break;
    }
}

void CPopDlg::OnMouseMove(UINT flags, POINT p)
{
    if ((flags & MK_LBUTTON) && p.y < kTitleBottom) {
        // One move request; the window system drags it from here.
        DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return;
    }
    const bool hand = ResultAt(p) >= 0;
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_nKind == 0) {
        const int link = ResultAt(p) == 1 ? 0 : ResultAt(p) == 2 ? 1 : -1;
        if (link != m_nHoverLink) {
            m_nHoverLink = link;
            Invalidate();
        }
    }
    if (m_nAutoClose != -1) {
        m_bHold = true;
        KillTimer(kTimerHold);
        KillTimer(kTimerFadeOut);
        if (m_nAlpha != 255) {
            KillTimer(kTimerFadeIn);
            m_nAlpha = 255;
            SetLayeredWindowAttributes(GetSafeHwnd(), 0, 255, LWA_ALPHA);
        }
    }
}

LRESULT CPopDlg::OnMouseLeave(WPARAM, LPARAM)
{
    if (m_nHoverLink != -1) {
        m_nHoverLink = -1;
        Invalidate();
    }
    if (m_bHold)
        SetTimer(kTimerFadeOut, kFadeStepMs);
    return 0;
}

RECT CPopDlg::ActionRect(int which) const
{
    const std::vector<RECT> labels = WideLabelAreas(m_nKind);
    return which < static_cast<int>(labels.size()) ? labels[which] : RECT{};
}

int CPopDlg::ResultAt(POINT p) const
{
    const int w = width();
    if (p.y < kTitleBottom)
        return -1;
    switch (m_nKind) {
    case 0:
        if (PopDlgInside(RECT{9, 81, 94, 98}, p))
            return 1;
        if (PopDlgInside(RECT{110, 81, 207, 98}, p))
            return 2;
        return -1;
    case 1:
    case 2:
    case 4: return HasActionLabel() && PopDlgInside(RECT{ActionLabelX(), 82, w - 4, 104}, p) ? 1 : -1;
    case 3:
    case 5:
    case 6: return 1;
    case 14: return -1;
    default: break;
    }
    const std::vector<POINT> images = WideImagePlaces(m_nKind);
    const std::vector<int> results = WideResults(m_nKind);
    for (size_t i = 0; i < images.size(); ++i) {
        const RECT image{images[i].x, images[i].y, images[i].x + 30, images[i].y + 30};
        if (PopDlgInside(image, p) || PopDlgInside(ActionRect(static_cast<int>(i)), p))
            return results[i];
    }
    const POINT icon = m_nKind >= 11 ? POINT{320, 23} : POINT{320, 30};
    if (PopDlgInside(kCallerPicture, p) || PopDlgInside(RECT{icon.x, icon.y, icon.x + 56, icon.y + 61}, p))
        return m_nKind == 13 ? 2 : 1;
    return -1;
}

void CPopDlg::OnLButtonUp(UINT, POINT p)
{
    const int result = ResultAt(p); // nothing on the title strip
    if (result >= 0)
        Choose(result);
}

bool CPopDlg::ConfirmAccept()
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host || !host->IsVideoMessageWindowBusy())
        return true;
    hide();
    CMessageBoxDlg box(nullptr, kMsgBoxYesNo, Tr(u"Velmo video call"),
                       Tr(u"By accepting the call, the video message window will be closed. Your message will be "
                          u"saved in the 'Drafts' folder. Do you want to accept the call?"),
                       false);
    box.m_nDefaultButton = 2;
    m_pOpenBox = &box;
    QPointer<CPopDlg> self(this);
    const int answer = box.DoModal();
    if (!self)
        return false;
    m_pOpenBox = nullptr;
    if (answer == 200 || m_bCloseWhileAsking)
        return false;
    if (answer != IDYES) {
        m_nResult = 0;
        return false;
    }
    return true;
}

void CPopDlg::Choose(int result)
{
    // Accepting: the answer of kinds 7-12, and joining or allowing in kind 13.
    const bool accepts = m_nKind >= 7 && m_nKind <= 13 && (result == 1 || (m_nKind == 13 && result == 2));
    if (accepts) {
        QPointer<CPopDlg> self(this);
        const bool accepted = ConfirmAccept();
        if (!self)
            return;
        if (!accepted) {
            DestroyWindow();
            return;
        }
    }
    m_nResult = result;
    DestroyWindow();
}

void CPopDlg::OnCancel()
{
    if (m_nKind >= 7 && m_nResult == -1)
        m_nResult = 0;
    PostMessage(WM_CLOSE);
}

LRESULT CPopDlg::OnClose(WPARAM, LPARAM)
{
    if (m_pOpenBox) {
        // The box ends with 200; the pop-up goes with the result it had once the box returns.
        m_bCloseWhileAsking = true;
        const_cast<CMessageBoxDlg*>(static_cast<const CMessageBoxDlg*>(m_pOpenBox))->EndDialog(200);
        return 0;
    }
    DestroyWindow();
    return 0;
}

LRESULT CPopDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    KillTimer(kTimerAnimation);
    KillTimer(kTimerFadeIn);
    KillTimer(kTimerHold);
    KillTimer(kTimerFadeOut);
    try {
        if (IMainDlgHost* host = GetMainDlgHost())
            host->OnModuleIsClosing(MODULE_POP_DLG, reinterpret_cast<LPARAM>(this));
        if (m_pUser)
            m_pUser->Detach(this);
        m_pVod = {};
        m_pFiles = {};
        static_cast<hist::CHistoryMgr<hist::CVODMgr>::Events*>(this)->Detach();
        static_cast<hist::CHistoryMgr<hist::CFilesMgr>::Events*>(this)->Detach();
    } catch (...) {
        // The window goes all the same; what was left attached is let go by the destructor.
        LogWrite(POPDLG_LOG(LOG_ERROR), u"Unknown exception in %s", u"CPopDlg::OnDestroy()");
    }
    return DefWindowProc(WM_DESTROY, 0, 0);
}

LRESULT CPopDlg::OnUpdateKind(WPARAM, LPARAM lParam)
{
    const int kind = static_cast<int>(lParam);
    if (kind == 8 || kind == 10)
        m_sExtra = u"conf";
    const bool wasTall = m_bTall;
    if (!InitType(kind, m_sUserId, m_sExtra))
        return 0;
    if (wasTall && kind != 8 && kind != 10 && kind != 5 && kind != 6) {
        m_bTall = false;
        const QRect g = geometry();
        setGeometry(g.x(), g.y() + 32, g.width(), g.height() - 32);
    }
    Invalidate();
    return 0;
}

void CPopDlg::OnHistoryChanged(int)
{
    if ((m_pVod && m_pVod->GetState() != 0 && m_pVod->GetState() != hist::CVODMgrEntry::kStateNone) ||
        (m_pFiles && m_pFiles->m_bNew))
        PostMessage(WM_CLOSE);
}

void CPopDlg::OnLangChanged()
{
    if (m_nKind < 0)
        return;
    FillTexts();
    Invalidate();
}

void CPopDlg::OnNotify(CEvtBase* event)
{
    // Only a change of the pop-up's own contact.
    if (event && event->GetType() == CEvtUserChange::kType && m_nKind >= 0 && m_pUser &&
        event->GetSubject() == static_cast<CSubject*>(m_pUser)) {
        RefreshName();
        Invalidate();
    }
    CObserver::OnNotify(event);
}

// ---- drawing --------------------------------------------------------------------------------------

void CPopDlg::OnPaint()
{
    PAINTSTRUCT ps;
    HDC target = BeginPaint(GetSafeHwnd(), &ps);
    const RECT client = GetClientRect();
    {
        CMemDcAuto dc(target, &client);
        if (QPainter* p = win::gdi::PreparePainter(dc)) {
            p->save();
            const int w = client.right, h = client.bottom;
            if (m_nKind == 5 || m_nKind == 6)
                DrawParlor(*p, w, h);
            else if (IsWide())
                DrawWide(dc, *p, w, h);
            else
                DrawNarrow(*p, w, h);
            p->restore();
        }
    }
    EndPaint(GetSafeHwnd(), &ps);
}

void CPopDlg::DrawNarrow(QPainter& p, int w, int h)
{
    p.fillRect(0, 0, w, h, Qt::black);
    p.setPen(Qt::white);
    p.drawRect(1, 1, w - 3, h - 3);
    p.fillRect(QRect(QPoint(2, 2), QPoint(w - 3, kTitleBottom - 1)), QColor(kStrip));
    p.setPen(QColor(kStrip));
    p.drawLine(2, kTitleBottom, w - 3, kTitleBottom);
    p.setFont(PopDlgTahoma(11, true));
    p.setPen(QColor(kTitleGrey));
    p.drawText(QRect(8, 6, w - 40, 14), Qt::AlignLeft | Qt::AlignTop, PopDlgQ(m_sTitle));
    // The contact's picture in its frame, the presence icon on its top-right corner.
    p.setPen(QColor(kFrameGrey));
    p.drawRect(8, 31, 36, 30);
    DrawContactPicture(p, QRect(QPoint(9, 32), QPoint(42, 59)));
    if (m_pUser && m_pUser->GetUserType() != USER_BUDDY) {
        const QImage strip = PopDlgPng(kPresenceStrip);
        const int cell = strip.width() / kPresenceCells;
        const int frame = m_pUser->IsFacebookXmppUser() ? kSocialPresence : std::clamp(m_pUser->m_nPresence, 0, 5);
        if (cell > 0)
            p.drawImage(QPoint(35, 30), strip, QRect(frame * cell, 0, cell, strip.height()));
    }
    p.setFont(PopDlgTahoma(11, false));
    p.setPen(QColor(kNameOrange));
    p.drawText(QRect(QPoint(53, 34), QPoint(197, 48)), Qt::AlignLeft | Qt::AlignTop, PopDlgQ(m_sName));
    p.setPen(Qt::white);
    p.drawText(QRect(53, 50, 192 - 53, 30), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, PopDlgQ(m_sSecond));
    if (!m_Icon.isNull())
        p.drawImage(192, 35, m_Icon);
    switch (m_nKind) {
    case 0: {
        const QImage video = PopDlgPng(7082), chat = PopDlgPng(7080);
        if (!video.isNull())
            p.drawImage(9, 81, video);
        if (!chat.isNull())
            p.drawImage(110, 81, chat);
        p.setPen(QColor(m_nHoverLink == 0 ? kHoverLink : 0xFFFFFF));
        p.drawText(QRect(QPoint(37, 83), QPoint(105, 97)), Qt::AlignLeft | Qt::AlignTop, PopDlgQ(m_Actions[0]));
        p.setPen(QColor(m_nHoverLink == 1 ? kHoverLink : 0xFFFFFF));
        p.drawText(QRect(QPoint(139, 83), QPoint(207, 97)), Qt::AlignLeft | Qt::AlignTop, PopDlgQ(m_Actions[1]));
        break;
    }
    case 3: DrawChatLine(p, QRect(QPoint(40, 82), QPoint(w - 9, 107))); break;
    default: break;
    }
}

void CPopDlg::DrawChatLine(QPainter& p, const QRect& area)
{
    constexpr int kEmoticonWidth = 18, kGap = 2;
    CSettingsReg::CGeneral general;
    general.Reset();
    general.Load();
    std::vector<PopupChatPiece> pieces;
    if (general.ShowEmoticons)
        pieces = SplitChatEmoticons(m_sMessage);
    else if (!m_sMessage.empty())
        pieces.push_back({m_sMessage, -1});
    p.setFont(PopDlgTahoma(11, false));
    p.setPen(QColor(kLinkBlue));
    const QFontMetrics metrics(p.font());
    IMainDlgHost* host = GetMainDlgHost();
    int used = 0;
    const int lineTop = area.top() + (area.height() - metrics.height()) / 2;
    for (const PopupChatPiece& piece : pieces) {
        const int width = piece.emoticon >= 0 ? kEmoticonWidth : metrics.horizontalAdvance(PopDlgQ(piece.text));
        if (piece.emoticon >= 0 && used + width > area.width())
            break; // an emoticon that does not fit ends the line
        const int x = m_bRightToLeft ? area.right() + 1 - used - width : area.left() + used;
        if (piece.emoticon >= 0) {
            if (host)
                host->DrawEmoticon(p, x, lineTop - 3, piece.emoticon);
        } else {
            p.save();
            p.setClipRect(area);
            p.setLayoutDirection(m_bRightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
            p.drawText(QRect(x, lineTop, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop, PopDlgQ(piece.text));
            p.restore();
        }
        used += width + kGap;
        if (used >= area.width())
            break;
    }
}

void CPopDlg::DrawParlor(QPainter& p, int w, int h)
{
    p.fillRect(0, 0, w, h, Qt::black);
    const QImage band = PopDlgPng(7041), body = PopDlgPng(7040);
    const QRect bandArea(QPoint(2, 2), QPoint(w - 2, 2 + 23));
    const QRect bodyArea(QPoint(2, 25), QPoint(w - 2, std::min(h - 2, 25 + 97)));
    if (!band.isNull())
        p.drawTiledPixmap(bandArea, QPixmap::fromImage(band));
    else
        p.fillRect(bandArea, QColor(0x3A7BD5));
    if (!body.isNull())
        p.drawTiledPixmap(bodyArea, QPixmap::fromImage(body));
    else
        p.fillRect(bodyArea, QColor(0x5B9BE6));
    p.setPen(Qt::white);
    p.drawRect(1, 1, w - 3, h - 3);
    p.drawLine(2, 25, w - 2, 25);
    p.setFont(PopDlgArial(13, true));
    p.drawText(QRect(QPoint(8, 4), QPoint(207, 18)), Qt::AlignLeft | Qt::AlignTop, PopDlgQ(m_sTitle));
    p.setPen(Qt::black);
    p.drawRect(8, 33, 36, 30);
    DrawContactPicture(p, QRect(9, 34, 34, 28));
    if (!m_Icon.isNull())
        p.drawImage(198, 30, m_Icon);
    const QFontMetrics nameMetrics(PopDlgArial(13, true));
    p.setFont(PopDlgArial(13, true));
    p.drawText(QRect(QPoint(50, 30), QPoint(194, 49)), Qt::AlignLeft | Qt::AlignTop,
               nameMetrics.elidedText(PopDlgQ(m_sName), Qt::ElideRight, 145));
    p.setFont(PopDlgArial(12, true));
    p.setPen(Qt::white);
    const QRect measured = QFontMetrics(p.font()).boundingRect(QRect(0, 0, 148, 200), Qt::TextWordWrap, PopDlgQ(m_sSecond));
    p.drawText(QRect(50, measured.height() >= 36 ? 44 : 48, 148, 60), Qt::TextWordWrap, PopDlgQ(m_sSecond));
    p.setFont(PopDlgArial(12, true, true));
    p.setPen(Qt::black);
    const int top = m_nKind == 5 ? 87 : 82;
    const int textWidth = QFontMetrics(p.font()).horizontalAdvance(PopDlgQ(m_sLink));
    const int left = textWidth < w - 4 ? std::max(9, (w - textWidth) / 2) : 9;
    p.drawText(QRect(QPoint(left, top), QPoint(w - 9, top + 25)), Qt::TextWordWrap, PopDlgQ(m_sLink));
    p.setFont(PopDlgArial(11, true));
    p.setPen(Qt::white);
    p.drawText(QRect(QPoint(2, 105), QPoint(w - 3, h - 3)), Qt::AlignCenter, PopDlgQ(m_Actions.empty() ? u"" : m_Actions[0]));
}

void CPopDlg::DrawContactPicture(QPainter& p, const QRect& area)
{
    if (m_pUser && !m_pUser->m_Picture.IsEmpty()) {
        m_pUser->m_Picture.Draw(p, area);
        return;
    }
    const QImage placeholder = PopDlgPng(m_pUser && m_pUser->GetUserType() == USER_BUDDY ? kPlaceholderPicture : kNoPicture);
    if (!placeholder.isNull())
        p.drawImage(area, placeholder);
}

void CPopDlg::DrawWide(HDC dc, QPainter& p, int w, int h)
{
    const QImage background = PopDlgPng(m_bTall ? 6780 : 6878);
    if (!background.isNull())
        p.drawImage(QRect(0, 0, w, h), background);
    else
        p.fillRect(0, 0, w, h, QColor(0x1E1E1E));
    const QImage strip = PopDlgPng(6914);
    if (!strip.isNull()) {
        const int frame = m_nKind <= 8 ? 4 : m_nKind <= 10 ? 6 : 7;
        const int cell = strip.width() / 8;
        p.drawImage(QPoint(4, 3), strip, QRect(frame * cell, 0, cell, strip.height()));
    }
    p.setFont(PopDlgTahoma(11, true));
    p.setPen(Qt::white);
    p.drawText(QPoint(28, 6 + QFontMetrics(p.font()).ascent()), PopDlgQ(m_sTitle));
    const QRect picture = m_bTall ? QRect(8, 32, 86, 72) : QRect(8, 33, 86, 73);
    if (m_nKind <= 8) {
        DrawContactPicture(p, picture);
    } else {
        const QImage caller = PopDlgPng(m_nKind <= 10 ? 6877 : 6876);
        if (!caller.isNull())
            p.drawImage(picture, caller);
    }
    p.setPen(QColor(kWideName));
    p.drawText(QPoint(110, 30 + QFontMetrics(p.font()).ascent()), PopDlgQ(m_sName));
    p.setPen(Qt::white);
    const QFontMetrics metrics(p.font());
    if (metrics.horizontalAdvance(PopDlgQ(m_sSecond)) < 218 && m_sSecond.find(u'\n') == std::u16string::npos)
        p.drawText(QPoint(110, 42 + metrics.ascent()), PopDlgQ(m_sSecond));
    else
        p.drawText(QRect(QPoint(110, 42), QPoint(326, 54 + metrics.height())), Qt::TextWordWrap, PopDlgQ(m_sSecond));
    if (m_nKind == 14) {
        const QImage full = PopDlgPng(6887);
        if (!full.isNull())
            p.drawImage(325, 27, full);
    } else if (m_Anim.GetFrameCount() > 0) {
        // Every paint shows the animation's next frame.
        m_Anim.m_x = 320;
        m_Anim.m_y = m_nKind >= 11 ? 23 : 30;
        p.save();
        m_Anim.DrawNextFrame(dc);
        p.restore();
    } else if (!m_Icon.isNull()) {
        p.drawImage(320, m_nKind >= 11 ? 23 : 30, m_Icon);
    }
    static const UINT images7[] = {6882, 6879, 6880}, images9[] = {6883, 6881}, images11[] = {6884, 6885},
                      images13[] = {6886, 6884, 6885};
    const UINT* ids = m_nKind <= 8 ? images7 : m_nKind <= 10 ? images9 : m_nKind <= 12 ? images11 : images13;
    const std::vector<POINT> places = WideImagePlaces(m_nKind);
    p.setFont(PopDlgTahoma(11, true, true));
    p.setPen(QColor(kLinkBlue));
    for (size_t i = 0; i < places.size() && i < m_Actions.size(); ++i) {
        const QImage image = PopDlgPng(ids[i]);
        if (!image.isNull())
            p.drawImage(places[i].x, places[i].y, image);
        else
            p.fillRect(places[i].x, places[i].y, 30, 30, QColor(kLinkBlue));
        const RECT r = ActionRect(static_cast<int>(i));
        const QRect label(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
        p.drawText(label, (m_nKind >= 11 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop, PopDlgQ(m_Actions[i]));
    }
    if (m_bTall && (m_nKind == 8 || m_nKind == 10)) {
        float rate = 0.0f;
        if (IMainDlgHost* host = GetMainDlgHost())
            rate = host->GetAddCallerRate();
        const std::u16string text = ChargeLine(rate);
        p.setFont(PopDlgTahoma(11, false));
        p.setPen(Qt::white);
        p.drawText(QRect(QPoint(29, 115), QPoint(378, 140)), Qt::TextWordWrap, PopDlgQ(text));
    }
}
