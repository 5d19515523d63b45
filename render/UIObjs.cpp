#include "render/UIObjs.h"

#include "guiutils/ShRsrc.h"
#include "guiutils/SkinPictures.h"
#include "guiutils/SystemButton.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "render/DDevice.h"
#include "render/RenderEffects.h"
#include "render/RenderMgr.h"
#include "render/VCRenEng.h"
#include "vcall/REC.h"
#include "vcall/VCUser.h"

#include <array>
#include <cmath>
#include <mutex>

namespace RenderEngine {

namespace {

constexpr const char16_t* kTypeNames[] = {
    u"IUIObj::uiCallCanceled",      u"IUIObj::uiEndOfCall",          u"IUIObj::uiMyCall",
    u"IUIObj::uiSomeCall",          u"IUIObj::uiSwitchToConf",       u"IUIObj::uiNoRespond",
    u"IUIObj::uiConfFailed",        u"IUIObj::uiConnectFailed",      u"IUIObj::uiConnecting",
    u"IUIObj::uiBusy",              u"IUIObj::uiMyCallPhone",        u"IUIObj::uiSomeCallPhone",
    u"IUIObj::uiRecordingNote",     u"IUIObj::uiRecordingNoteOther", u"IUIObj::uiWaitForConnect",
    u"IUIObj::uiSwitchingToStd",    u"IUIObj::uiSwitchingToHQ",      u"IUIObj::uiSwitchingToHQFail",
    u"IUIObj::uiSwitchingToHD",     u"IUIObj::uiSwitchingToHDFail",  u"IUIObj::uiStartingSharing",
    u"IUIObj::uiStoppingSharing",   u"IUIObj::uiEndSharing",         u"IUIObj::uiSharingExitMsg",
    u"IUIObj::uiJoingSharing",      u"IUIObj::uiExitFullScreen",     u"IUIObj::uiSkypeCall",
};

constexpr UINT kPanel = 10063;    // 235 x 93: the stacked overlays
constexpr UINT kBar = 10108;      // 470 x 60: the centred messages
constexpr UINT kRecordingIcon = 10080;

// What the first line shows: a fixed text, the text with the caller's name for its "%s", or the first
// participant's name. What the second shows: nothing, a fixed text, the callee's name, or the callee's
// name with "%s on Facebook" for a social contact.
enum class Line1 { kText, kCaller, kFirstName };
enum class Line2 { kNone, kText, kCallee, kCalleeOrSocial };

struct UITypeInfo {
    int16_t width, height; // 0 x 0: the background picture's size
    UINT background;       // 0: the recording notes' black box
    UINT icon, iconCalleeDown;
    int8_t frames;
    bool loops;
    Line1 line1;
    const char16_t* text1;
    Line2 line2;
    const char16_t* text2;
    const char16_t* text3;
};

constexpr const char16_t* kCalling = u"%s is calling";
constexpr const char16_t* kRecorded =
    u"This call is being recorded. Please disconnect if you don't want to be recorded.";
constexpr const char16_t* kExitFullScreen = u"Press ESC to exit full screen view.";

constexpr UITypeInfo kTypes[27] = {
    /* 0 */ {0, 0, kPanel, 10071, 10069, 1, false, Line1::kText, u"Canceled calling to", Line2::kCallee, nullptr, nullptr},
    /* 1 */ {0, 0, kBar, 10022, 10022, 10, false, Line1::kText, u"Ending conversation", Line2::kNone, nullptr, nullptr},
    /* 2 */ {0, 0, kPanel, 10023, 10023, 10, true, Line1::kCaller, kCalling, Line2::kCalleeOrSocial, nullptr, nullptr},
    /* 3 */ {0, 0, kPanel, 10023, 10023, 10, true, Line1::kCaller, kCalling, Line2::kCalleeOrSocial, nullptr, nullptr},
    /* 4 */ {0, 0, kBar, 10027, 10027, 10, true, Line1::kText, u"Creating a conference. Please wait...", Line2::kNone, nullptr, nullptr},
    /* 5 */ {0, 0, kPanel, 10025, 10026, 1, false, Line1::kCaller, kCalling, Line2::kCalleeOrSocial, nullptr, u"No response"},
    /* 6 */ {0, 0, kBar, 10028, 10028, 1, false, Line1::kText, u"Creating a conference failed...", Line2::kNone, nullptr, nullptr},
    /* 7 */ {0, 0, kBar, 10028, 10028, 1, false, Line1::kText, u"Connection failed", Line2::kNone, nullptr, nullptr},
    /* 8 */ {0, 0, kBar, 10027, 10027, 10, true, Line1::kText, u"Connecting...", Line2::kNone, nullptr, nullptr},
    /* 9 */ {0, 0, kPanel, 10025, 10026, 1, false, Line1::kCaller, kCalling, Line2::kCalleeOrSocial, nullptr, u"Busy"},
    /* 10 */ {0, 0, kPanel, 10024, 10024, 10, true, Line1::kText, u"Connecting...", Line2::kCallee, nullptr, nullptr},
    /* 11 */ {0, 0, kPanel, 10024, 10024, 10, true, Line1::kCaller, kCalling, Line2::kCalleeOrSocial, nullptr, nullptr},
    /* 12 */ {0, 0, 0, 0, 0, 0, false, Line1::kText, kRecorded, Line2::kNone, nullptr, nullptr},
    /* 13 */ {0, 0, 0, 0, 0, 0, false, Line1::kText, kRecorded, Line2::kNone, nullptr, nullptr},
    /* 14 */ {0, 0, kPanel, 10029, 10029, 1, false, Line1::kText,
              u"Keep this Velmo video call window open and wait\nfor your friend to join.", Line2::kNone, nullptr, nullptr},
    /* 15 */ {0, 0, kPanel, 10030, 10030, 14, true, Line1::kFirstName, nullptr, Line2::kText, u"Returns to standard video resolution", nullptr},
    /* 16 */ {0, 0, kPanel, 10031, 10031, 14, true, Line1::kFirstName, nullptr, Line2::kText, u"is sending high resolution video", nullptr},
    /* 17 */ {0, 0, kPanel, 10032, 10032, 1, false, Line1::kFirstName, nullptr, Line2::kText, u"failed to send high resolution video", nullptr},
    /* 18 */ {0, 0, kPanel, 10031, 10031, 14, true, Line1::kFirstName, nullptr, Line2::kText, u"is sending HD video", nullptr},
    /* 19 */ {0, 0, kPanel, 10032, 10032, 1, false, Line1::kFirstName, nullptr, Line2::kText, u"failed to send HD video", nullptr},
    /* 20 */ {0, 0, kBar, 10033, 10033, 1, false, Line1::kCaller, u"%s is sharing his/her desktop", Line2::kNone, nullptr, nullptr},
    /* 21 */ {0, 0, kBar, 10034, 10034, 1, false, Line1::kCaller, u"%s has stopped sharing his/her desktop", Line2::kNone, nullptr, nullptr},
    /* 22 */ {0, 0, kBar, 10034, 10034, 1, false, Line1::kCaller, u"%s has ended the screen sharing", Line2::kNone, nullptr, nullptr},
    /* 23 */ {500, 60, 10079, 0, 0, 0, false, Line1::kText, nullptr, Line2::kText, kExitFullScreen, nullptr},
    /* 24 */ {0, 0, kPanel, 10033, 10033, 1, false, Line1::kFirstName, nullptr, Line2::kText, u"is being shared.", nullptr},
    /* 25 */ {572, 78, 10085, 0, 0, 0, false, Line1::kText, nullptr, Line2::kText,
              u"Press ESC to exit full screen view.\nUse the arrow keys to switch between call participants.", nullptr},
    /* 26 */ {0, 0, kBar, 10091, 10091, 16, true, Line1::kText,
              u"The Call Me link was sent to your Skype friend.\nPlease wait for your friend to join.", Line2::kNone, nullptr, nullptr},
};

const UITypeInfo* InfoOf(int type) { return type >= 0 && type < 27 ? &kTypes[type] : nullptr; }

using i18n::Tr;

std::u16string UIObjsNameOf(CVCUser* user) { return user ? user->GetDisplayName() : std::u16string(); }

bool In(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

// Centred messages, which the stacked count leaves out.
bool IsCentredMessage(int type) { return In(type, {1, 4, 6, 7, 8, 26}); }
bool IsUncounted(int type) { return In(type, {1, 4, 6, 7, 8, 20, 21, 22, 25, 26}); }

SIZE PictureSize(ShRsrc* skin, UINT png, SIZE fallback)
{
    const ShRsrcImage* image = skin ? skin->GetPicture(png) : nullptr;
    return image && !image->IsEmpty() ? SIZE{image->GetWidth(), image->GetHeight()} : fallback;
}

std::unique_ptr<Gdiplus::Font> MakeFont(float pixels, bool bold)
{
    return std::make_unique<Gdiplus::Font>(u"Tahoma", pixels, bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                                           Gdiplus::UnitPixel);
}

float TextWidth(Gdiplus::Graphics& g, const std::u16string& text, const Gdiplus::Font* font)
{
    if (text.empty() || !font)
        return 0.0f;
    Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
    Gdiplus::RectF box;
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), font, Gdiplus::PointF(0, 0), &format, &box);
    return box.Width;
}

void UIObjsDrawPicture(Gdiplus::Graphics& g, const QImage& image, float x, float y)
{
    if (image.isNull())
        return;
    Gdiplus::Bitmap bitmap(image);
    g.DrawImage(&bitmap, x, y);
}

// A failing Direct3D call raises its HRESULT; the render walk catches and logs it.
void UIObjsCheck(HRESULT hr)
{
    if (FAILED(hr))
        SYSUtils::RaiseHResult(hr);
}

std::mutex g_stripLock;
std::atomic<bool> g_stripsLoaded{false};
std::array<std::unique_ptr<CSystemButton>, 5> g_strips;

void LoadStrips()
{
    if (g_stripsLoaded.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(g_stripLock);
    if (g_stripsLoaded.load(std::memory_order_relaxed))
        return;
    EnsureSkinPictures();
    constexpr UINT ids[5] = {10020, 10107, 10111, 10110, 10109};
    for (size_t i = 0; i < 5; ++i)
        g_strips[i] = std::make_unique<CSystemButton>(nullptr, ids[i], false);
    g_stripsLoaded.store(true, std::memory_order_release);
}

} // namespace

std::u16string GetUIObjTypeName(int type)
{
    if (const UITypeInfo* info = InfoOf(type); info)
        return kTypeNames[type];
    const std::string number = std::to_string(type);
    return std::u16string(number.begin(), number.end());
}

CSystemButton* GetUIButtonStrip(UIStrip strip)
{
    LoadStrips();
    return g_strips[static_cast<size_t>(strip)].get();
}

std::u16string SubstituteName(const std::u16string& text, const std::u16string& name)
{
    const size_t at = text.find(u"%s");
    if (at == std::u16string::npos)
        return text;
    std::u16string out = text;
    out.replace(at, 2, name);
    return out;
}

void CImplUIRemoveAction::Execute()
{
    if (!m_object || !m_object->GetEngine())
        return;
    ComPtr<IUIObj> overlay = QueryRenderInterface<IUIObj>(m_object);
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (mgr && overlay)
        mgr->RemoveUI(overlay.Get());
}

void CImplUICancelAction::Execute()
{
    ComPtr<IRenderMgr> mgr;
    GetRenderMgr(&mgr);
    if (mgr)
        mgr->CancelCallTo(m_user.Get());
}

// ---------------------------------------------------------------------------------------------

CImplUIObjBase::CImplUIObjBase(const UIRecord& record)
    : m_first(record.first), m_second(record.second), m_type(record.type), m_time(record.time),
      m_skin(ShRsrc::Instance())
{
    LoadStrips();
    if (m_type == uiMyCall || m_type == uiSomeCall || m_type == uiMyCallPhone || m_type == uiSomeCallPhone) {
        const std::u16string first = m_first ? m_first->GetId() : std::u16string();
        const std::u16string second = m_second ? m_second->GetId() : std::u16string();
        SetName(first + u":" + second);
    } else if (IsRecordingNote()) {
        SetName(GetUIObjTypeName(uiRecordingNote));
    } else {
        SetName(GetUIObjTypeName(m_type));
    }
    if (m_type == uiMyCall || m_type == uiMyCallPhone)
        m_link = RECT{360, 4, 498, 42};
    SetIconByType();
    SetTexts();
    SetTextStyles();
    LayoutContent();
    CreateButtons();
}

CImplUIObjBase::~CImplUIObjBase() = default;

void* CImplUIObjBase::FindInterface(REFIID iid)
{
    if (iid == IUIObj::kIID)
        return static_cast<IUIObj*>(this);
    return CImplRenderObjBase::FindInterface(iid);
}

SIZE CImplUIObjBase::GetObjectSize()
{
    const UITypeInfo* info = InfoOf(m_type);
    if (IsRecordingNote()) {
        if (IRenderEngine* engine = GetEngine())
            return SIZE{engine->GetSize().cx - 4, 35};
        return SIZE{235, 93};
    }
    if (!info)
        return SIZE{0, 0};
    if (info->width)
        return SIZE{info->width, info->height};
    return PictureSize(m_skin.Get(), info->background, info->background == kPanel ? SIZE{235, 93} : SIZE{470, 60});
}

void CImplUIObjBase::SetIconByType()
{
    const UITypeInfo* info = InfoOf(m_type);
    if (!info || !info->icon)
        return;
    const bool calleeUp = m_second && m_second->m_bClientUp.load() != 0;
    SetIcon(calleeUp ? info->icon : info->iconCalleeDown, info->frames, info->loops);
}

void CImplUIObjBase::SetIcon(UINT png, int frames, bool loops)
{
    EnsureSkinPictures();
    m_iconFrames = frames > 0 ? frames : 1;
    m_iconLoops = loops;
    m_iconFrame = 0;
    if (!m_icon.LoadPngResource(png)) {
        m_iconFrames = 0;
        std::fill(std::begin(m_iconRect), std::end(m_iconRect), 0.0f);
        return;
    }
    const float fw = static_cast<float>(m_icon.GetWidth() / m_iconFrames);
    const float fh = static_cast<float>(m_icon.GetHeight());
    const float h = static_cast<float>(GetObjectSize().cy);
    float x = 8.0f, y = (h - fh) / 2.0f;
    if (In(m_type, {uiMyCall, uiNoRespond, uiBusy, uiMyCallPhone}))
        y = (h - fh - 32.0f) / 2.0f;
    else if ((m_type >= 12 && m_type <= 19) || (m_type >= 23 && m_type <= 25))
        x = 2.0f, y = 1.0f;
    m_iconRect[0] = x;
    m_iconRect[1] = y;
    m_iconRect[2] = fw;
    m_iconRect[3] = fh;
}

void CImplUIObjBase::SetTexts()
{
    const UITypeInfo* info = InfoOf(m_type);
    if (!info)
        return;
    switch (info->line1) {
    case Line1::kText:
        m_text1.text = info->text1 ? Tr(info->text1) : std::u16string();
        break;
    case Line1::kCaller:
        m_text1.text = Tr(info->text1);
        m_callerName = UIObjsNameOf(m_first.Get());
        m_fitted = -1;
        break;
    case Line1::kFirstName:
        m_text1.text = UIObjsNameOf(m_first.Get());
        break;
    }
    switch (info->line2) {
    case Line2::kNone:
        break;
    case Line2::kText:
        m_text2.text = Tr(info->text2);
        break;
    case Line2::kCallee:
        m_text2.text = UIObjsNameOf(m_second.Get());
        break;
    case Line2::kCalleeOrSocial:
        m_text2.text = m_second && m_second->m_bSocialContact ? SubstituteName(Tr(u"%s on Facebook"), UIObjsNameOf(m_second.Get()))
                                                               : UIObjsNameOf(m_second.Get());
        break;
    }
    if (info->text3)
        m_text3.text = info->text3; // translated when drawn
}

void CImplUIObjBase::SetTextStyles()
{
    m_text1.font = MakeFont(11.0f, true);
    m_text1.color = 0xFFFFFFFF;
    if (In(m_type, {0, 2, 3, 5, 9, 10, 11})) {
        m_text2.font = MakeFont(11.0f, true);
        m_text3.font = MakeFont(11.0f, true);
        m_text2.color = m_text3.color = 0xFFEABD39;
    } else if (IsRecordingNote()) {
        m_text1.font = MakeFont(11.0f, false);
        m_text1.color = 0xFFEA8C00;
    } else if ((m_type >= 15 && m_type <= 19) || m_type == uiJoingSharing) {
        m_text1.color = 0xFFEABE3C;
        m_text2.font = MakeFont(12.0f, true);
        m_text2.color = 0xFFFFFFFF;
    } else if (m_type == uiSharingExitMsg || m_type == uiExitFullScreen) {
        m_text2.font = MakeFont(15.0f, true);
        m_text2.color = 0xFFFFFFFF;
    } else if (m_type == uiSkypeCall) {
        m_text2.font = MakeFont(12.0f, true);
        m_text2.color = 0xFFFFFFFF;
    }
}

void CImplUIObjBase::LayoutContent()
{
    const SIZE size = GetObjectSize();
    const float W = static_cast<float>(size.cx), H = static_cast<float>(size.cy);
    const float L = m_iconRect[2] + 13.0f;
    const float TW = W - L - 8.0f;
    auto set = [](UIText& t, float x, float y, float w, float h) {
        t.rect[0] = x, t.rect[1] = y, t.rect[2] = w, t.rect[3] = h;
    };
    set(m_text3, L, H - 22.5f, TW, 11.0f);
    const int t = m_type;
    if (In(t, {0, 3, 11, 15, 16, 17, 18, 19})) {
        set(m_text1, L, (H - 23.0f) / 2.0f, TW, 11.0f);
        set(m_text2, L, m_text1.rect[1] + 12.0f, TW, 13.0f);
    } else if (In(t, {2, 5, 9, 10})) {
        set(m_text1, L, (H - 55.0f) / 2.0f, TW, 13.0f);
        set(m_text2, L, m_text1.rect[1] + 14.0f, TW, 13.0f);
    } else if (In(t, {1, 4, 6, 7, 8, 20, 21, 22, 24})) {
        set(m_text1, L, (H - 11.0f) / 2.0f, TW, 11.0f);
    } else if (t == uiSkypeCall) {
        set(m_text1, L, (H - 24.0f) / 2.0f, TW, 24.0f);
    } else if (IsRecordingNote()) {
        set(m_text1, 22.0f, 0.0f, 523.0f, 24.0f);
    } else if (t == uiWaitForConnect) {
        set(m_text1, 51.0f, 7.0f, 440.0f, 34.0f);
    } else if (t == uiSharingExitMsg) {
        set(m_text2, 0.0f, 0.0f, 500.0f, 60.0f);
    } else if (t == uiExitFullScreen) {
        set(m_text2, 0.0f, 0.0f, 572.0f, 78.0f);
    }
}

void CImplUIObjBase::CreateButtons()
{
    const bool cancel = m_type == uiMyCall || m_type == uiMyCallPhone;
    const bool close = m_type == uiSomeCall || m_type == uiSomeCallPhone || m_type == uiSkypeCall;
    if (!cancel && !close)
        return;
    const char16_t* name = cancel ? u"cancel" : u"close";
    if (FindChild(name))
        return;
    CSystemButton* strip = GetUIButtonStrip(cancel ? UIStrip::kCancel : UIStrip::kClose);
    ComPtr<IRenderObj> button(static_cast<IRenderObj*>(new CImpl2DButton(name, strip)));
    const SIZE size = GetObjectSize();
    const int w = strip ? strip->GetWidth() : 0, h = strip ? strip->GetHeight() : 0;
    if (cancel)
        button->SetRect((size.cx - w) / 2, size.cy - h - 5, w, h);
    else
        button->SetRect(size.cx - w - 5, 5, w, h);
    button->SetVisible(true);
    AddChild(button.Get());
}

void CImplUIObjBase::Init(const UIRecord& record)
{
    if (m_type == uiMyCall || m_type == uiMyCallPhone) {
        if (ComPtr<IRenderObj> cancel = FindChild(u"cancel"))
            cancel->SetUIAction(ComPtr<IUIAction>(new CImplUICancelAction(m_second.Get())).Get());
    } else if (m_type == uiSomeCall || m_type == uiSomeCallPhone || m_type == uiSkypeCall) {
        if (ComPtr<IRenderObj> close = FindChild(u"close"))
            close->SetUIAction(ComPtr<IUIAction>(new CImplUIRemoveAction(this)).Get());
    }
    if (record.time > 0.0f) {
        ComPtr<IUIAction> remove(new CImplUIRemoveAction(this));
        ComPtr<ITimeout> delay(new CImplDelayAction(record.time, remove.Get()));
        AddTimeout(delay.Get());
    }
}

std::u16string CImplUIObjBase::FormatMainText()
{
    if (m_callerName.empty())
        return m_text1.text;
    const std::u16string name = UIObjsNameOf(m_first.Get());
    if (name != m_callerName) {
        m_callerName = name;
        m_fitted = -1;
    }
    if (m_fitted < 0) {
        Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
        Gdiplus::Graphics g(&scratch);
        m_fitted = static_cast<int16_t>(std::min<int>(FitName(g), INT16_MAX));
    }
    if (static_cast<size_t>(m_fitted) >= m_callerName.size())
        return SubstituteName(m_text1.text, m_callerName);
    return SubstituteName(m_text1.text, m_callerName.substr(0, static_cast<size_t>(m_fitted)) + u"...");
}

int CImplUIObjBase::FitName(Gdiplus::Graphics& g)
{
    const std::u16string& name = m_callerName;
    const int whole = static_cast<int>(name.size());
    const Gdiplus::Font* font = m_text1.font.get();
    const float width = m_text1.rect[2];
    if (name.empty() || !font || width <= 0.0f)
        return whole;
    auto lineWidth = [&](const std::u16string& shown) { return TextWidth(g, SubstituteName(m_text1.text, shown), font); };
    if (lineWidth(name) <= width)
        return whole;
    const float dots = TextWidth(g, u"...", font);
    const float room = width - TextWidth(g, SubstituteName(m_text1.text, {}), font) - dots;
    const float h = TextWidth(g, u"H", font);
    if (room < 0.0f || h <= 0.0f)
        return whole;
    auto fits = [&](int count) { return lineWidth(name.substr(0, static_cast<size_t>(count)) + u"...") <= width; };
    int count = std::clamp(static_cast<int>((room + dots) / h), 0, whole - 1);
    while (count > 0 && !fits(count))
        --count;
    while (count + 1 < whole && fits(count + 1))
        ++count;
    return count;
}

bool CImplUIObjBase::Animate(IDevice* device, float elapsed)
{
    CImplRenderObjBase::Animate(device, elapsed);
    if (m_type == uiRecordingNoteOther) {
        m_clock = m_lastRefresh = 0.0f;
        return true;
    }
    m_clock += elapsed;
    if (m_type == uiRecordingNote && m_clock - m_lastRefresh >= 1.0f) {
        m_lastRefresh = m_clock;
        SetDirty(true);
    }
    if (m_iconFrames == 0 || m_type == uiRecordingNote)
        return true;
    int frame = static_cast<int>(m_clock * 14.999999f + 0.5f);
    frame = m_iconLoops ? frame % m_iconFrames : std::min(frame, m_iconFrames - 1);
    if (frame != m_iconFrame) {
        m_iconFrame = frame;
        SetDirty(true);
    } else {
        SetDirty(false);
    }
    return true;
}

void CImplUIObjBase::Arrange(int a, int b, int c)
{
    const SIZE size = GetObjectSize();
    const int W = size.cx, H = size.cy;
    ComPtr<IVCRenEng> engine = QueryRenderInterface<IVCRenEng>(GetEngine());
    const int g = engine ? engine->GetLayoutParameter() : 0;
    int n = 0;
    if (engine)
        if (IRenderObj* layer = engine->GetUILayer())
            for (int i = 0, count = layer->GetChildCount(); i < count; ++i)
                if (ComPtr<IUIObj> ui = CImplVCRenEngBase::UIObjAt(layer, i); ui && !IsUncounted(ui->GetType()))
                    ++n;
    RECT r{};
    if (a <= 0) {
        // No area: nothing is placed (the row counts divide by the width).
    } else if (IsCentredMessage(m_type)) {
        const SIZE panel = PictureSize(m_skin.Get(), kPanel, SIZE{235, 93});
        const int rows = n == 0 ? 0 : static_cast<int>(std::ceil(double(n * (panel.cx + 2) - 2) / a));
        r.left = (a - W) / 2;
        r.top = (b - rows * (panel.cy + g) - H) / 2;
        r.right = r.left + W;
        r.bottom = r.top + H;
    } else if (IsRecordingNote()) {
        const bool full = GetEngine() && GetEngine()->IsFullScreen();
        r = RECT{2, full ? 0 : 2, a - 2, full ? 35 : 37};
        m_text1.rect[0] = 6.0f, m_text1.rect[1] = 6.0f;
        m_text1.rect[2] = static_cast<float>(a - 16), m_text1.rect[3] = 23.0f;
    } else if (m_type == uiExitFullScreen) {
        r.left = (a - W) / 2;
        r.bottom = (b - H) / 2;
        r.top = r.bottom - H;
        r.right = r.left + W;
    } else {
        const int t = a / (W + 2);
        if (n > 0 && t > 0) {
            const int row = c / t, column = c % t;
            const int lastRow = (n - 1) / t;
            const int m = row == lastRow && n % t != 0 ? n % t : t;
            r.bottom = b - row * H - (row + 1) * g;
            r.top = r.bottom - H;
            r.left = column * (W + 2) + (a - m * (W + 2) + 2) / 2;
            r.right = r.left + W;
        }
    }
    m_hit = RECT{m_link.left + r.left, m_link.top + r.top, m_link.right + r.left, m_link.bottom + r.top};
    const ObjPlacement placement = ObjPlacement::FromRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (placement == *GetPlacement())
        return;
    Place(placement);
    if (IsRecordingNote()) {
        m_canvas = std::make_unique<Gdiplus::Bitmap>(std::max(a - 4, 1), 35, PixelFormat32bppARGB);
        SetDirty(true);
    }
}

bool CImplUIObjBase::OnMouseMove(UINT flags, int x, int y)
{
    if (IsVisible() && IsShown()) {
        const bool inside = x >= m_hit.left && x < m_hit.right && y >= m_hit.top && y < m_hit.bottom;
        IRenderEngine* engine = GetEngine();
        if (inside != m_hover && engine)
            engine->SetDirty(true);
        m_hover = inside;
        if (inside && engine)
            engine->SetCursor(win::ui::LoadSystemCursor(IDC_HAND_ID));
    }
    return CImplRenderObjBase::OnMouseMove(flags, x, y);
}

bool CImplUIObjBase::OnLButtonUp(UINT flags, int x, int y)
{
    if (IsVisible() && IsShown() && (m_type == uiMyCall || m_type == uiMyCallPhone) && x >= m_hit.left &&
        x < m_hit.right && y >= m_hit.top && y < m_hit.bottom) {
        RunUIAction();
        return false;
    }
    return CImplRenderObjBase::OnLButtonUp(flags, x, y);
}

void CImplUIObjBase::PaintContent()
{
    const SIZE size = GetObjectSize();
    if (size.cx <= 0 || size.cy <= 0)
        return;
    if (!IsRecordingNote() || !m_canvas) {
        if (!m_canvas || m_canvas->GetWidth() != UINT(size.cx) || m_canvas->GetHeight() != UINT(size.cy)) {
            m_canvas = std::make_unique<Gdiplus::Bitmap>(size.cx, size.cy, PixelFormat32bppARGB);
            SetDirtyEx(true, false);
        }
    }
    if (!IsDirty())
        return;
    const int W = static_cast<int>(m_canvas->GetWidth()), H = static_cast<int>(m_canvas->GetHeight());
    Gdiplus::Graphics g(m_canvas.get());
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.Clear(Gdiplus::Color(0x00000000));
    const UITypeInfo* info = InfoOf(m_type);
    if (IsRecordingNote()) {
        Gdiplus::SolidBrush black(Gdiplus::Color(0xFF000000));
        g.FillRectangle(&black, 0, 0, W, H);
        Gdiplus::Pen grey(Gdiplus::Color(0xFF666666), 1.0f);
        g.DrawRectangle(&grey, 0, 0, W - 1, H - 1);
        Gdiplus::Pen blackPen(Gdiplus::Color(0xFF000000), 1.0f);
        g.DrawRectangle(&blackPen, 1, 1, W - 3, H - 3);
        Gdiplus::Pen dark(Gdiplus::Color(0xFF333333), 1.5f);
        g.DrawRectangle(&dark, 2, 2, W - 5, H - 5);
    } else if (info && info->background) {
        if (const ShRsrcImage* bg = m_skin ? m_skin->GetPicture(info->background) : nullptr; bg && !bg->IsEmpty())
            UIObjsDrawPicture(g, bg->GetBitmap(), 0.0f, 0.0f);
    }
    auto rectOf = [](const UIText& t) { return Gdiplus::RectF(t.rect[0], t.rect[1], t.rect[2], t.rect[3]); };
    auto draw = [&](const std::u16string& text, const UIText& line, const Gdiplus::StringFormat& format) {
        if (!line.font || text.empty())
            return;
        Gdiplus::SolidBrush brush{Gdiplus::Color(line.color)};
        g.DrawString(text.c_str(), static_cast<INT>(text.size()), line.font.get(), rectOf(line), &format, &brush);
    };
    {
        Gdiplus::StringFormat format;
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        if (In(m_type, {20, 22, 25, 26}))
            format.SetAlignment(Gdiplus::StringAlignmentCenter);
        if (IsRecordingNote())
            format.SetTrimming(Gdiplus::StringTrimmingWord);
        draw(FormatMainText(), m_text1, format);
    }
    {
        Gdiplus::StringFormat format;
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
        if (m_type == uiSharingExitMsg || m_type == uiExitFullScreen) {
            format.SetAlignment(Gdiplus::StringAlignmentCenter);
            format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        }
        draw(m_text2.text, m_text2, format);
    }
    if (m_type == uiBusy || m_type == uiNoRespond) {
        Gdiplus::StringFormat format;
        format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        draw(Tr(m_text3.text), m_text3, format);
    }
    if (m_iconFrames > 0 && !m_icon.IsEmpty()) {
        const QImage& strip = m_icon.GetBitmap();
        const int fw = static_cast<int>(m_iconRect[2]);
        UIObjsDrawPicture(g, strip.copy(fw * m_iconFrame, 0, fw, strip.height()), m_iconRect[0], m_iconRect[1]);
    }
    if (In(m_type, {uiMyCall, uiNoRespond, uiBusy, uiMyCallPhone})) {
        Gdiplus::Pen line(Gdiplus::Color(0xFF5B5B5B), 1.0f);
        g.DrawLine(&line, 8, H - 32, W - 8, H - 32);
    }
    for (const char16_t* name : {u"close", u"cancel"})
        if (ComPtr<IButton> button = QueryRenderInterface<IButton>(FindChild(name).Get()))
            button->Draw(g);
    if (m_type == uiRecordingNote) {
        const RECT placed = GetPlacement()->Bounds();
        const int right = placed.right, top = placed.top;
        Gdiplus::Pen line(Gdiplus::Color(0xFF4D4D4D), 1.0f);
        g.DrawLine(&line, right - 69, top + 4, right - 69, top + 23);
        static ShRsrcImage recordingIcon;
        static std::once_flag once;
        std::call_once(once, [] {
            EnsureSkinPictures();
            recordingIcon.LoadPngResource(kRecordingIcon);
        });
        if (!recordingIcon.IsEmpty())
            UIObjsDrawPicture(g, recordingIcon.GetBitmap(), float(right - 60), float(top + 8));
        std::u16string elapsed = u"00:00";
        ComPtr<IRenderMgr> mgr;
        GetRenderMgr(&mgr);
        if (mgr)
            if (REC* rec = mgr->GetRecorder(0))
                elapsed = rec->GetElapsedText();
        Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
        Gdiplus::StringFormat format;
        g.DrawString(elapsed.c_str(), static_cast<INT>(elapsed.size()), m_text1.font.get(),
                     Gdiplus::RectF(float(right - 45), float(top + 8), 43.0f, float(H - 16)), &format, &white);
    }
}

bool CImplFlatUIObj::Render(IDevice* device)
{
    if (!IsVisible() || !IsShown())
        return true;
    ComPtr<IDDevice> dd = QueryRenderInterface<IDDevice>(device);
    if (!dd)
        return true;
    PaintContent();
    if (Gdiplus::Bitmap* canvas = GetCanvas()) {
        const RECT placed = GetPlacement()->Bounds();
        dd->DrawImage(canvas, placed.left, placed.top);
    }
    SetDirtyEx(false, true);
    return true;
}

void CImpl3DUIObj::MakeQuad(Vertex (&quad)[4], float u, float v)
{
    const RECT r = GetPlacement()->Bounds();
    const float l = float(r.left) - 0.5f, t = float(r.top) - 0.5f, rt = float(r.right) - 0.5f, b = float(r.bottom) - 0.5f;
    quad[0] = Vertex{l, b, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f};
    quad[1] = Vertex{l, t, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, v};
    quad[2] = Vertex{rt, t, 0.0f, 1.0f, 0xFFFFFFFF, u, v};
    quad[3] = Vertex{rt, b, 0.0f, 1.0f, 0xFFFFFFFF, u, 0.0f};
}

void CImpl3DUIObj::Arrange(int areaWidth, int areaHeight, int index)
{
    CImplUIObjBase::Arrange(areaWidth, areaHeight, index);
    if (!m_vb.m_buffer)
        return;
    VB::Lock lock(m_vb, 0, 4 * sizeof(Vertex));
    if (!lock.m_data)
        return;
    Vertex quad[4];
    MakeQuad(quad, 0.0f, 0.0f);
    auto* out = static_cast<Vertex*>(lock.m_data);
    for (int i = 0; i < 4; ++i)
        out[i].x = quad[i].x, out[i].y = quad[i].y;
}

bool CImpl3DUIObj::Render(IDevice* device)
{
    if (!IsVisible() || !IsShown())
        return true;
    ComPtr<I3DDevice> d3 = QueryRenderInterface<I3DDevice>(device);
    IDirect3DDevice9* dev = d3 ? d3->GetD3DDevice() : nullptr;
    if (!dev)
        return true;
    PaintContent();
    Gdiplus::Bitmap* canvas = GetCanvas();
    if (!canvas)
        return true;
    const UINT W = canvas->GetWidth(), H = canvas->GetHeight();
    bool fresh = false;
    if (!m_texture.m_texture) {
        UIObjsCheck(d3->CreateTexture(W, H, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, m_texture, nullptr));
        fresh = true;
    }
    D3DSURFACE_DESC desc{};
    m_texture.GetDesc(desc);
    if (desc.Format != D3DFMT_A8R8G8B8) {
        m_texture = Texture{};
        return true;
    }
    if (IsDirty() || fresh)
        m_texture.CopyFromBitmap(canvas, true);
    UIObjsCheck(dev->SetTexture(0, m_texture.m_texture));
    UIObjsCheck(SelectTextureStages(dev));
    const float u = float(W) / float(CImplC3DDevice::RoundUpToPowerOfTwo(W));
    const float v = float(H) / float(CImplC3DDevice::RoundUpToPowerOfTwo(H));
    Vertex quad[4];
    MakeQuad(quad, u, v);
    UIObjsCheck(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    UIObjsCheck(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)));
    SetDirtyEx(false, true);
    return true;
}

bool CImpl3DUIObj::DeleteDeviceObjects(IDevice* device)
{
    m_texture = Texture{};
    m_vb = VB{};
    return CImplUIObjBase::DeleteDeviceObjects(device);
}

} // namespace RenderEngine
