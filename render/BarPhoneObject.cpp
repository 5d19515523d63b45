#include "render/BarPhoneObject.h"

#include "guiutils/SkinPictures.h"
#include "guiutils/SystemButton.h"
#include "platform/ui/gdi/GdiPlus.h"
#include "platform/ui/gdi/GdiPlusGraphics.h"
#include "recording/stream/ShRsrcImage.h"
#include "render/RenderButtons.h"
#include "vcall/VCUser.h"

#include <memory>
#include <mutex>

namespace RenderEngine {

namespace {

constexpr UINT kDropStrip = 9232;
constexpr UINT kBarPhoneObjectNumberTypes = 10038;
constexpr UINT kBarPhoneObjectDeskTelephone = 10052;
// The number-type strip's cells (mobile, home, work, other), each 20 pixels wide.
constexpr int kBarPhoneObjectNumberTypeCell = 20;
constexpr int kBarPhoneObjectNumberTypeCount = 4;
// Where a row puts its icon and its text, relative to the row's top-left corner.
constexpr int kIconSize = 16;
constexpr int kTextLeft = 19;
constexpr int kTextWidth = 158;
constexpr int kHiddenTypeTextLeft = 1;
constexpr int kHiddenTypeTextWidth = 142;
// The "drop" button's distance from the row's right edge.
constexpr int kDropMargin = 16;

// The pictures of all bar phone rows: made once, by the first row, under their own lock.
struct SharedPictures {
    std::unique_ptr<CSystemButton> drop;
    ShRsrcImage numberTypes;
    ShRsrcImage deskTelephone;
};

std::mutex g_picturesLock;
SharedPictures* g_pictures = nullptr;

SharedPictures& Pictures()
{
    std::lock_guard lock(g_picturesLock);
    if (!g_pictures) {
        // Kept to the end of the process: rows come and go with every call.
        static SharedPictures made;
        EnsureSkinPictures();
        made.drop = std::make_unique<CSystemButton>(nullptr, kDropStrip, false);
        made.drop->SetFourFrames(true);
        made.numberTypes.LoadPngResource(kBarPhoneObjectNumberTypes);
        made.deskTelephone.LoadPngResource(kBarPhoneObjectDeskTelephone);
        g_pictures = &made;
    }
    return *g_pictures;
}

bool HasNumberType(CVCUser& user) { return user.m_nHasNumberType.load() != 0; }

} // namespace

CSystemButton* CImplBarPhoneObject::GetDropStrip() { return Pictures().drop.get(); }

CImplBarPhoneObject::CImplBarPhoneObject(const std::u16string& name, CVCUser* user)
    : CImplFlatDDPhoneObjectBase(name, user, 0)
{
    SharedPictures& pictures = Pictures();
    if (!user || !IsTelephone(*user) || !HasNumberType(*user))
        return;
    ComPtr<IRenderObj> drop(static_cast<IRenderObj*>(new CImpl2DButton(u"drop", pictures.drop.get())));
    AddChild(drop.Get());
    ComPtr<IRenderObj::IUIAction> action(new CImplStdButtonAction(CImplStdButtonAction::kDrop, user, 0));
    drop->SetUIAction(action.Get());
    drop->SetVisible(true);
}

void CImplBarPhoneObject::UpdateLayout()
{
    CImplPhoneObjectBase::UpdateLayout();
    if (ComPtr<IRenderObj> drop = FindChild(u"drop"))
        drop->MoveTo(GetPlacement()->pt[6] - Pictures().drop->GetWidth() - kDropMargin, 0);
}

void CImplBarPhoneObject::DrawInto(Gdiplus::Graphics& g)
{
    CObjPtr<CVCUser> user = GetUser();
    if (!user)
        return;
    SharedPictures& pictures = Pictures();
    user->TakeNewFrameFlag();
    user->TakeChangedFlag();
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    const std::u16string name = user->GetDisplayName();
    SetTooltip(name);

    Gdiplus::Font font(u"Tahoma", 11.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush white(Gdiplus::Color(0xFFFFFFFF));
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);

    const RECT r = GetPlacement()->Bounds();
    const float height = static_cast<float>(r.bottom - r.top - 2);
    Gdiplus::RectF text;
    if (user->m_bHideNumberType.load() != 0) {
        text = Gdiplus::RectF(static_cast<float>(r.left + kHiddenTypeTextLeft), static_cast<float>(r.top + 1),
                              static_cast<float>(kHiddenTypeTextWidth), height);
    } else {
        const Gdiplus::Rect icon(r.left, r.top + 1, kIconSize, kIconSize);
        if (HasNumberType(*user)) {
            // A number type outside the strip's cells (unknown included) shows no icon.
            const int32_t kind = user->m_nPhoneKind;
            if (kind >= 0 && kind < kBarPhoneObjectNumberTypeCount && !pictures.numberTypes.IsEmpty()) {
                Gdiplus::Bitmap cells(pictures.numberTypes.GetBitmap());
                g.DrawImage(&cells, icon, kind * kBarPhoneObjectNumberTypeCell, 0, kBarPhoneObjectNumberTypeCell,
                            pictures.numberTypes.GetHeight(), Gdiplus::UnitPixel);
            }
        } else if (!pictures.deskTelephone.IsEmpty()) {
            Gdiplus::Bitmap desk(pictures.deskTelephone.GetBitmap());
            g.DrawImage(&desk, icon);
        }
        text = Gdiplus::RectF(static_cast<float>(r.left + kTextLeft), static_cast<float>(r.top + 1),
                              static_cast<float>(kTextWidth), height);
    }
    g.DrawString(name.c_str(), static_cast<INT>(name.size()), &font, text, &format, &white);

    // The button keeps its place at the row's top (y 0); it is drawn on the row and put back.
    if (ComPtr<IButton> drop = QueryRenderInterface<IButton>(FindChild(u"drop").Get())) {
        const LONG x = drop->GetPlacement()->pt[0];
        drop->SetOrigin(x, r.top);
        drop->Draw(g);
        drop->SetOrigin(x, 0);
    }
}

} // namespace RenderEngine
