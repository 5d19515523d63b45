#include "guidlgs/FBChatBalloon.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/MarkupText.h"
#include "guiutils/MemDc.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/WindowShape.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"

#include <algorithm>

using namespace win::ui;

namespace {

constexpr UINT kFBChatBalloonClosePicture = 4057;
constexpr UINT kBoxStrip = 2154;
constexpr UINT kSendPictureId = 4055;
constexpr UINT kIllustrationId = 4056;
constexpr SIZE kCorner{15, 15};
// The tail: from the body's bottom edge down to its tip.
constexpr int kTailLeft = 198, kTailRight = 250, kTailTip = 224, kTailHeight = 26, kBodyGap = 10;
// Dashes of the two separator lines.
constexpr int kDash = 6, kDashStep = 9, kDashWidth = 2;
// The English "Send" sits on the button picture; the sentence keeps its place blank.
constexpr int kSendBlanks = 16;

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CFBChatBalloon, Dialog)
ON_MESSAGE(WM_CREATE, &CFBChatBalloon::OnCreate)
ON_MESSAGE(WM_ERASEBKGND, &CFBChatBalloon::OnEraseBkgnd)
ON_MESSAGE(WM_SIZE, &CFBChatBalloon::OnSizeMsg)
ON_MESSAGE(WM_CLOSE, &CFBChatBalloon::OnCloseMsg)
ON_COMMAND(IDC_FB_BALLOON_CLOSE, &CFBChatBalloon::OnCloseButton)
END_MESSAGE_MAP()

CFBChatBalloon::CFBChatBalloon(const std::u16string& name, Window* parent)
    : Dialog(parent), m_pParent(parent), m_strName(name), m_DontShow(kBoxStrip)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    ModifyStyle(0, WS_POPUP);
    m_SendPicture.LoadPngResource(nullptr, kSendPictureId);
    m_Illustration.LoadPngResource(nullptr, kIllustrationId);
}

BOOL CFBChatBalloon::Create()
{
    if (!CreateModeless())
        return FALSE;
    show();
    return TRUE;
}

HRGN CFBChatBalloon::MakeRegion(int width, int height)
{
    HRGN body = CreateRoundRectRgn(0, 0, width, height - kBodyGap, kCorner.cx, kCorner.cy);
    const POINT tail[] = {{kTailLeft, height - kTailHeight}, {kTailRight, height - kTailHeight}, {kTailTip, height}};
    HRGN triangle = CreatePolygonRgn(tail, 3, ALTERNATE);
    CombineRgn(body, body, triangle, RGN_OR);
    DeleteObject(triangle);
    return body;
}

LRESULT CFBChatBalloon::OnCreate(WPARAM wParam, LPARAM lParam)
{
    if (Dialog::DefWindowProc(WM_CREATE, wParam, lParam) == -1)
        return -1;
    const POINT origin = m_pParent ? m_pParent->ClientToScreen(POINT{0, 0}) : POINT{0, 0};
    setGeometry(origin.x + kOffset.x, origin.y + kOffset.y, kWidth, kHeight);
    const RECT client = GetClientRect();
    SetWindowRgn(GetSafeHwnd(), MakeRegion(client.right - client.left, client.bottom - client.top), TRUE);
    return 0;
}

BOOL CFBChatBalloon::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_Close.m_crBack = kHeader;
    m_Close.m_bUseBackColour = true;
    m_Close.Create(u"", kFBChatBalloonClosePicture, this, IDC_FB_BALLOON_CLOSE, 0, 0, 0);
    m_Close.SetToolTipText(true, Tr(u"Close"));
    m_DontShow.m_crText = kBoxText;
    m_DontShow.m_crBack = kBody;
    m_DontShow.Create(Tr(u"Don't show again"), this, IDC_FB_BALLOON_DONT_SHOW, RECT{0, 0, 160, 20}, 0);
    Relayout();
    return TRUE;
}

void CFBChatBalloon::Relayout()
{
    const RECT client = GetClientRect();
    const int w = client.right - client.left, h = client.bottom - client.top;
    if (m_Close.GetSafeHwnd() && m_Close.GetStrip()) {
        m_Close.MoveTo(w - 30, 13);
        m_Close.ApplyRect();
    }
    if (m_DontShow.GetSafeHwnd())
        m_DontShow.setGeometry(20, h - 50, 160, 20);
}

void CFBChatBalloon::OnSizeMessage(UINT type, int cx, int cy)
{
    Relayout();
    Dialog::DefWindowProc(WM_SIZE, type, MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
}

LRESULT CFBChatBalloon::OnSizeMsg(WPARAM type, LPARAM size)
{
    OnSizeMessage(static_cast<UINT>(type), LOWORD(size), HIWORD(size));
    return 0;
}

LRESULT CFBChatBalloon::OnCloseMsg(WPARAM, LPARAM)
{
    OnCancel();
    return 0;
}

void CFBChatBalloon::OnCancel()
{
    if (m_DontShow.GetSafeHwnd() && m_DontShow.IsChecked())
        CGlobalParams::GetInstance()->m_Facebook.m_bChatNotify = 0;
    // A modeless balloon ends with its window; the object follows once the window is gone.
    if (!IsDestroyed())
        DestroyWindow();
}

LRESULT CFBChatBalloon::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    try {
        const RECT client = GetClientRect();
        CMemDcAuto buffer(reinterpret_cast<HDC>(wParam), &client);
        DrawBalloon(buffer);
    } catch (const std::exception&) {
        LogWrite(LOG_SITE_NAMED("chat", u"FBChatBalloon", LOG_ERROR), u"CFBChatBalloon::DrawBalloon");
    }
    return TRUE;
}

void CFBChatBalloon::DrawBalloon(HDC dc)
{
    const RECT client = GetClientRect();
    const int w = client.right - client.left, h = client.bottom - client.top;
    CDCEx out(dc);

    HRGN shape = MakeRegion(w, h);
    {
        GdiTBrush body(kBody), outline(kOutline);
        FillRgn(dc, shape, body);
        FrameRgn(dc, shape, outline, 1, 1);
    }
    DeleteObject(shape);

    // The header band: round at the top corners only.
    out.FillRoundRectAA(RECT{2, 2, w - 3, 40}, kCorner, kHeader);
    out.FillSolidRect(kHeader, RECT{2, 10, w - 3, 48});

    for (const int y : {48, h - 60})
        for (int x = 2; x < w - 4; x += kDashStep)
            out.FillSolidRect(kOutline, RECT{x, y, std::min(x + kDash, w - 4), y + kDashWidth});

    // The title twice: a light copy, then the dark one a pixel up and left with the name coloured.
    GdiTFont titleFont(u"Arial", 18, 0);
    const UINT titleFormat = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
    out.DrawPlainText(win::FormatW(Tr(u"Leave a message to %s").c_str(), m_strName.c_str()), titleFont, kTitleRect,
                      titleFormat, kBody);
    const RECT shadowed{kTitleRect.left - 1, kTitleRect.top - 1, kTitleRect.right, kTitleRect.bottom};
    out.DrawText(win::FormatW(Tr(u"Leave a message to <COLOR$36309>%s</COLOR>").c_str(),
                              MarkupText::Literal(m_strName).c_str()),
                 titleFont, shadowed, titleFormat, kTitle, CLR_INVALID, true);

    std::u16string sentence = win::FormatW(Tr(u"Click Send to let %s know you called.").c_str(), m_strName.c_str());
    GdiTFont textFont(u"Arial", 14, 0);
    const UINT textFormat = DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX;
    if (i18n::MsgCatalog::GetLanguage() == u"en") {
        // The word Send stands on the orange button picture, where the sentence leaves a gap for it.
        const std::u16string send = Tr(u"Send");
        win::ReplaceAll(sentence, send, std::u16string(kSendBlanks, u' '));
        m_SendPicture.DrawAt(dc, kSendPicture.x, kSendPicture.y);
        const std::u16string click = Tr(u"Click");
        const int clickWidth = out.MeasureText(click.c_str(), static_cast<int>(click.size()), textFont).cx;
        GdiTFont sendFont(u"Comic Sans", 14, 0);
        out.DrawPlainText(send, sendFont, RECT{22 + 20 + clickWidth, 83, 247, 236}, textFormat, 0x000000);
    }
    out.DrawPlainText(sentence, textFont, RECT{22, 86, 247, 236}, textFormat, kSentence);
    m_Illustration.DrawAt(dc, kIllustration.x, kIllustration.y);
}
