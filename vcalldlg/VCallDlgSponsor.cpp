// The call window's sponsor picture: fetched from the main window's banner address of the call view
// when banners are shown, fetched again when an ad page gave new sponsor values, and handed to the
// render window's engine; and the line "This video was sponsored by:" above the sponsor animation.
#include "vcalldlg/VCallDlg.h"

#include "vcalldlg/SponsorResults.h"

#include "guiutils/DCEx.h"
#include "guiutils/GdiWrappers.h"
#include "model/BitmapCore.h"
#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "services/MainDlg.h"

#define VCAL_SITE(level) LOG_SITE("vcal", level)

namespace {

// The banner address of the call view, and the banner page of the same kind as another banner's.
constexpr int kCallViewBannerModule = 60;
constexpr int kBannerSameAsOther = 61;

} // namespace

void CVCallDlg::FetchSponsor()
{
    IMainDlgHost* host = GetMainDlgHost();
    const std::u16string address = host ? host->GetBannerUrl(kCallViewBannerModule) : std::u16string();
    if (address.empty())
        return;
    CObjPtr<HTMLResult> result(new HTMLResult(GetSafeHwnd()));
    PocoHttpHelper::GetDataFromURLAsync(result.Get(), win::Utf16ToUtf8(address));
}

void CVCallDlg::ApplySponsorPicture(std::shared_ptr<BitmapCore> picture, const std::u16string& click)
{
    ReacquireRenderService();
    const HWND render = m_RenderWnd.GetSafeHwnd();
    if (!picture || !m_pRenderMgr || !render || !m_pRenderMgr->GetRender(render)) {
        LogWrite(VCAL_SITE(LOG_INFO), u"CVCallDlg::ApplySponsorPicture() - no render engine for the sponsor picture");
        return;
    }
    m_pRenderMgr->SetSponsor(render, std::move(picture), click);
}

LRESULT CVCallDlg::OnSponsorUpdate(WPARAM, LPARAM)
{
    CGlobalParams* params = CGlobalParams::GetInstance();
    if (!params || m_nBannerHeight <= 0)
        return 0;
    const InCallAdParams& ad = params->m_InCallAd;
    if (!ad.m_sBackgroundImageSrc.empty())
        FetchSponsorPicture(GetSafeHwnd(), win::Utf16ToUtf8(ad.m_sBackgroundImageSrc), ad.m_sBackgroundImageTarget);
    // The pane navigates unless its session is locked.
    if (m_pBannerPane && !ad.m_sBannerSrc.empty())
        m_pBannerPane->SetBanner(kBannerSameAsOther);
    return 0;
}

RECT CVCallDlg::SponsorLineRect() const
{
    const RECT body = Body();
    const LONG middle = (body.bottom - m_nBannerHeight - body.top - kToolbarHeight) / 2;
    return RECT{body.left, middle - 45, body.right, middle - 15};
}

void CVCallDlg::OnDraw(HDC hdc)
{
    CDCEx dc(hdc);
    dc.FillSolidRect(0x000000, Body());
    if (m_Sponsor.IsDestroyed() || !m_Sponsor.isVisible())
        return;
    GdiTFont font(u"Tahoma", 14, 1);
    dc.DrawText(i18n::MsgCatalog::GetText(u"This video was sponsored by:"), font, SponsorLineRect(),
                DT_CENTER | DT_SINGLELINE | DT_NOPREFIX, 0xFFFFFF, CLR_INVALID, true);
}
