#include "guidlgs/VMsgControls.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/MemDc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/ValidatePaint.h"
#include "model/Languages.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <cstdint>

namespace {

using i18n::Tr;

} // namespace

int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = (std::llabs(product) + std::llabs(static_cast<int64_t>(c)) / 2) / std::llabs(static_cast<int64_t>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// ---- Progress bar ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVMSlider, win::ui::Trackbar)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CVMSlider::CVMSlider() = default;

LRESULT CVMSlider::OnEraseBkgnd(HDC target)
{
    const RECT client = GetClientRect();
    const int W = client.right, H = client.bottom;
    const int a = 4, b = W - 4;
    CMemDcAuto dc(target, &client);
    CDCEx d(dc);
    d.FillSolidRect(RGB(51, 51, 51), client);
    d.FillSolidRect(RGB(60, 60, 60), RECT{a, 0, b, H});
    // Lines include their start and leave out their end.
    auto line = [&](COLORREF colour, POINT from, POINT to) {
        GdiTPen pen(colour, 1);
        d.DrawLine(pen, from, to);
    };
    const COLORREF frame = RGB(80, 80, 80);
    line(frame, {a, 0}, {b, 0});
    line(frame, {a, H - 1}, {b, H - 1});
    line(frame, {a, 1}, {a, 3});
    line(frame, {a - 1, 1}, {a - 1, 3});
    line(frame, {b, 1}, {b, 3});
    line(RGB(0, 0, 0), {a, 1}, {b, 1});
    line(RGB(32, 32, 32), {a, 2}, {b, 2});
    const int position = GetPos();
    if (position > 0) {
        const int end = a + 1 + MulDivRound(position, b - a, GetRangeMax());
        COLORREF first = RGB(0, 0, 0), second = RGB(32, 32, 32);
        if (Mode == kPlaying) {
            first = RGB(58, 241, 3);
            second = RGB(53, 119, 32);
        } else if (Mode == kRecording) {
            first = RGB(255, 0, 0);
            second = RGB(153, 0, 0);
        }
        line(first, {a + 1, 1}, {end, 1});
        line(second, {a + 1, 2}, {end, 2});
    }
    return TRUE;
}

void CVMSlider::OnPaint() { ValidatePaint(this); }

// ---- Problem strip --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CErrorMsg, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_COMMAND(IDC_ERRORMSG_CLOSE, &CErrorMsg::OnClose)
END_MESSAGE_MAP()

CErrorMsg::CErrorMsg()
{
    EnsureSkinPictures();
    m_Camera.LoadPngResource(nullptr, kErrorCameraIcon);
    m_Microphone.LoadPngResource(nullptr, kErrorMicrophoneIcon);
    m_Warning.LoadPngResource(nullptr, kErrorWarningIcon);
    m_Tile.LoadPngResource(nullptr, kErrorBackTile);
    m_hTilePattern = MakePatternBitmap(m_Tile);
}

CErrorMsg::~CErrorMsg() { DeleteObject(m_hTilePattern); }

BOOL CErrorMsg::Create(const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(0, WS_CHILD);
    if (!m_Close.Create(u"", kErrorCloseStrip, this, IDC_ERRORMSG_CLOSE, 0, 0, 0))
        return FALSE;
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    OnSize(SIZE_RESTORED, RectWidth(rect), RectHeight(rect));
    hide();
    return TRUE;
}

void CErrorMsg::ShowMessage(int code)
{
    struct Row {
        int code;
        const char16_t* text;
        int icon;
    };
    static constexpr Row kRows[] = {
        {13, u"The video message cannot be found.", kWarningIcon},
        {14, u"The file is not in a video message format", kWarningIcon},
        {30, u"We can't recognize your camera, click to fix.", kCameraIcon},
        {31, u"We can't recognize your camera, click to fix.", kCameraIcon},
        {32, u"No speech was detected.", kMicrophoneIcon},
        {33, u"A microphone was not detected.", kMicrophoneIcon},
        {68, u"Your audio device is not working properly.", kMicrophoneIcon},
        {69, u"Your audio device is not working properly.", kNoIcon},
    };
    IconKind = kCameraIcon;
    for (const Row& row : kRows) {
        if (row.code == code) {
            IconKind = row.icon;
            SetWindowText(Tr(row.text));
            break;
        }
    }
    m_nCode = code;
    show();
    Invalidate();
}

RECT CErrorMsg::HotRect() const
{
    const RECT c = GetClientRect();
    return RECT{c.left + 35, c.top + 13, c.right - 30, c.bottom - 11};
}

void CErrorMsg::OnSize(UINT, int, int)
{
    const RECT c = GetClientRect();
    m_Close.MoveTo(c.right - 25, c.top + 2);
    m_Close.ApplyRect();
}

LRESULT CErrorMsg::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto dc(target, &c);
    CDCEx d(dc);
    d.FillSolidRect(RGB(0, 0, 0), c);
    const int h = m_Tile.GetHeight();
    d.TilePattern(m_hTilePattern, RECT{c.left, c.bottom - h - 1, c.right + 1, c.bottom}, POINT{c.left, c.bottom - h - 1});
    d.FrameRect(GdiTPen(RGB(194, 194, 194), 1), c);
    const std::u16string text = GetWindowText();
    GdiTFont font(u"Tahoma", 11, 4);
    const SIZE size = d.MeasureText(text.c_str(), static_cast<int>(text.size()), font, (c.right - c.left) - 65);
    const int top = size.cy > 13 ? 2 : (c.bottom - c.top - 15) / 2;
    const std::u16string shown = i18n::IsRightToLeft() ? text : u"<B>" + text + u"</B>";
    d.DrawText(shown, font, RECT{c.left + 35, top, c.right - 30, top + 30}, DT_WORDBREAK, RGB(238, 201, 22));
    const BitmapCore* icon = IconKind == kCameraIcon       ? &m_Camera
                             : IconKind == kMicrophoneIcon ? &m_Microphone
                             : IconKind == kWarningIcon    ? &m_Warning
                                                           : nullptr;
    if (icon && !icon->IsEmpty())
        icon->DrawAt(dc, c.left + 10, (c.bottom - c.top - icon->GetHeight()) / 2);
    return TRUE;
}

void CErrorMsg::OnPaint() { ValidatePaint(this); }

void CErrorMsg::OnMouseMove(UINT, POINT pt)
{
    const RECT hot = HotRect();
    if (PtInRect(&hot, pt.x, pt.y))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CErrorMsg::OnLButtonUp(UINT, POINT pt)
{
    const RECT hot = HotRect();
    if (PtInRect(&hot, pt.x, pt.y))
        OpenHelpTopic(m_nCode);
}

void CErrorMsg::OnClose()
{
    if (win::ui::Window* parent = GetParentWindow())
        parent->SendMessage(WM_ERRORMSG_CLOSE, 0, 0);
}

// ---- Audio-only picture ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPicAudioOnly, win::ui::Window)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CPicAudioOnly::CPicAudioOnly()
{
    EnsureSkinPictures();
    m_Microphone.LoadPngResource(nullptr, kAudioOnlyMicrophone);
    m_Default.LoadPngResource(nullptr, kAudioOnlyDefaultPicture);
    m_Plate.LoadPngResource(nullptr, kAudioOnlyCaptionPlate);
}

CPicAudioOnly::~CPicAudioOnly()
{
    // Contacts may notify from other threads: no notification may reach the parts that go now.
    DetachAll();
}

BOOL CPicAudioOnly::Create(const RECT& rect, win::ui::Window* parent, UINT id)
{
    setParent(parent);
    SetDlgCtrlID(static_cast<int>(id));
    ModifyStyle(0, WS_CHILD);
    setGeometry(rect.left, rect.top, RectWidth(rect), RectHeight(rect));
    hide();
    return TRUE;
}

void CPicAudioOnly::SetUser(CObjPtr<CGUIUser> contact)
{
    if (!contact)
        return;
    if (m_pUser)
        m_pUser->Detach(this);
    m_pUser = std::move(contact);
    m_pUser->Attach(this);
    LoadPicture();
    if (!IsDestroyed())
        Invalidate();
}

void CPicAudioOnly::SetCaption(const std::u16string& caption)
{
    m_strCaption = caption;
    if (!IsDestroyed())
        Invalidate();
}

void CPicAudioOnly::LoadPicture()
{
    if (!m_pUser)
        return;
    bool custom = false;
    CGUIUser::LoadCachedPicture(m_pUser->GetUserName(), m_Picture, custom, false, nullptr, true);
}

void CPicAudioOnly::OnNotify(CEvtBase* event)
{
    if (event && event->GetType() == CEvtUserChange::kType &&
        (static_cast<CEvtUserChange*>(event)->GetKinds() & USER_CHANGE_PHOTO) != 0) {
        LoadPicture();
        if (!IsDestroyed())
            Invalidate();
    }
    CObserver::OnNotify(event);
}

RECT CPicAudioOnly::FitPicture(const RECT& client, SIZE size)
{
    const int left = client.left + 29, top = client.top + 24, right = client.right - 29, bottom = client.bottom - 24;
    if (size.cx <= 0 || size.cy <= 0)
        return RECT{};
    const double scale = std::min(static_cast<double>(right - left) / size.cx, static_cast<double>(bottom - top) / size.cy);
    const int width = static_cast<int>(size.cx * scale);
    const int height = static_cast<int>(size.cy * scale);
    const int x = (left + right - width) / 2;
    const int y = (top + bottom - height) / 2;
    return RECT{x, y, x + width, y + height};
}

LRESULT CPicAudioOnly::OnEraseBkgnd(HDC target)
{
    const RECT c = GetClientRect();
    CMemDcAuto dc(target, &c);
    CDCEx d(dc);
    d.FillSolidRect(RGB(0, 0, 0), c);
    const BitmapCore& picture = m_Picture.IsEmpty() ? m_Default : m_Picture;
    if (!picture.IsEmpty())
        picture.DrawInRect(dc, FitPicture(c, picture.GetSize()));
    if (!m_Microphone.IsEmpty())
        m_Microphone.DrawAt(dc, 1, 1);
    if (!m_strCaption.empty()) {
        if (!m_Plate.IsEmpty())
            m_Plate.DrawInRect(dc, RECT{2, 186, 2 + 292, 186 + 49});
        GdiTFont font(u"Tahoma", 13, 1);
        const SIZE size = d.MeasureText(m_strCaption.c_str(), static_cast<int>(m_strCaption.size()), font, 279);
        const UINT format = size.cy <= 18 ? (DT_CENTER | DT_VCENTER | DT_SINGLELINE)
                                          : (DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_END_ELLIPSIS);
        d.DrawText(m_strCaption, font, RECT{9, 196, 288, 228}, format, RGB(255, 255, 255));
    }
    return TRUE;
}

void CPicAudioOnly::OnPaint() { ValidatePaint(this); }
