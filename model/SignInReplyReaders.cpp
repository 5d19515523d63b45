#include "model/SignInReplyReaders.h"

#include "model/GlobalParams.h"
#include "model/XmlChildReaders.h"
#include "netutils/NetUtils.h"
#include "runtime/Log.h"

namespace {

using NETUtils::IXmlElement;
using NETUtils::IXmlNamedNode;

// The child element of `parent` named `name`, or null.
IXmlNamedNode* FindReplyChild(IUnknown* parent, const WCHAR* name)
{
    ComQIPtr<IXmlElement> element(parent);
    if (!element)
        return nullptr;
    for (IXmlNamedNode* child = element->GetFirstChild(); child; child = child->GetNext()) {
        child = NETUtils::FindObjectByName(child, name);
        if (!child || child->GetKind() == NETUtils::XML_NODE_ELEMENT)
            return child;
    }
    return nullptr;
}

IXmlNamedNode* FindTag(IUnknown* reply, const WCHAR* name)
{
    IXmlNamedNode* tag = FindReplyChild(reply, name);
    if (!tag)
        LogWrite(LOG_SITE("guts", LOG_ERROR), u"%s tag not found", name);
    return tag;
}

// A signed 32-bit number (the unsigned reader's wrap-around gives the sign); unchanged when missing.
void ReadInt(IUnknown* element, const WCHAR* name, int32_t& out)
{
    uint32_t value = static_cast<uint32_t>(out);
    ReadXmlChildUInt32(element, name, value);
    out = static_cast<int32_t>(value);
}

// Stored only when the attribute is there with a value of 0 or greater.
void ReadNonNegative(IUnknown* element, const WCHAR* name, int32_t& out)
{
    int32_t value = -1;
    ReadInt(element, name, value);
    if (value >= 0)
        out = value;
}

void ReadNonEmpty(IUnknown* element, const WCHAR* name, std::u16string& out)
{
    std::u16string value;
    ReadXmlChildText(element, name, value);
    if (!value.empty())
        out = std::move(value);
}

void ReadMailProvider(IUnknown* share, const WCHAR* name, CEMail& mail)
{
    IXmlNamedNode* e = FindReplyChild(share, name);
    if (!e)
        return;
    ReadInt(e, u"show", mail.m_bShow);
    ReadXmlChildText(e, u"linkinvite", mail.m_sLinkInvite);
}

} // namespace

bool ReadParamsTag(IUnknown* reply, CGlobalParams& params)
{
    IXmlNamedNode* e = FindTag(reply, u"params");
    if (!e)
        return false;
    ReadInt(e, u"cid", params.m_nCampaignId);
    ReadNonNegative(e, u"advanced_search_enabled", params.m_bAdvancedSearch);
    ReadNonNegative(e, u"partner_dispatcher", params.m_bPartnerDispatcher);
    ReadXmlChildText(e, u"support_phone", params.m_sSupportPhone);
    ReadXmlChildText(e, u"support_url", params.m_sSupportUrl);
    ReadXmlChildText(e, u"abuseurl", params.m_sAbuseUrl);
    ReadInt(e, u"market_popup", params.m_nMarketPopup);
    ReadXmlChildText(e, u"market_popup_url", params.m_sMarketPopupUrl);
    std::u16string pictures;
    ReadXmlChildText(e, u"base_picture_url_cdn", pictures);
    params.SetPictureStoreUrl(pictures);
    return true;
}

bool ReadBannersTag(IUnknown* reply, CGlobalParams& params)
{
    IXmlNamedNode* e = FindTag(reply, u"banners");
    if (!e)
        return false;
    ReadInt(e, u"pcalldelay", params.m_nPostCallDelay);
    ReadXmlChildText(e, u"videoadv", params.m_InCallAd.m_sVideoAdUrl);
    return true;
}

bool ReadXmppTag(IUnknown* reply, CGlobalParams& params, std::u16string& ipList)
{
    IXmlNamedNode* e = FindTag(reply, u"xmpp");
    if (!e)
        return false;
    ReadXmlChildText(e, u"xmppiplist", ipList);
    int32_t multi = params.m_bMultiLogin ? 1 : 0;
    ReadInt(e, u"multilogin", multi);
    params.m_bMultiLogin = multi != 0;
    return true;
}

bool ReadRoomsTag(IUnknown* reply, CGlobalParams& params)
{
    IXmlNamedNode* e = FindTag(reply, u"rooms");
    if (!e)
        return false;
    int32_t enabled = params.m_bParlorEnabled;
    ReadInt(e, u"parlor_enabled", enabled);
    params.m_bParlorEnabled = enabled == 1 ? 1 : 0;
    return true;
}

bool ReadBuddyTag(IUnknown* reply, CGlobalParams& params)
{
    IXmlNamedNode* e = FindTag(reply, u"velmobuddy");
    if (!e)
        return false;
    ReadInt(e, u"show", params.m_bShowBuddy);
    return true;
}

bool ReadShareTag(IUnknown* reply, CGlobalParams& params)
{
    IXmlNamedNode* share = FindTag(reply, u"share");
    if (!share)
        return false;
    if (IXmlNamedNode* e = FindReplyChild(share, u"twitter")) {
        ReadInt(e, u"show", params.m_bShowTwitter);
        ReadXmlChildText(e, u"linklogin", params.m_Twitter.m_sLinkLogin);
        ReadXmlChildText(e, u"linkinvite", params.m_Twitter.m_sLinkInvite);
        params.m_Twitter.m_sLink = params.m_Twitter.m_sLinkInvite;
    }
    if (IXmlNamedNode* e = FindReplyChild(share, u"youtube")) {
        ReadInt(e, u"show", params.m_bShowYouTube);
        ReadNonEmpty(e, u"link", params.m_YouTube.m_sLink);
        ReadNonEmpty(e, u"linklogin", params.m_YouTube.m_sLinkLogin);
    }
    if (IXmlNamedNode* e = FindReplyChild(share, u"facebook")) {
        FacebookParams& fb = params.m_Facebook;
        ReadInt(e, u"show", fb.m_bShow);
        ReadXmlChildText(e, u"link", fb.m_sLink);
        ReadXmlChildText(e, u"linkinvite", fb.m_sLinkInvite);
        ReadXmlChildText(e, u"fbxmppDomain", fb.m_sXmppDomain);
        ReadInt(e, u"fbusersrefresh", fb.m_nUsersRefresh);
        ReadInt(e, u"fbminusers", fb.m_nMinUsers);
    }
    ReadMailProvider(share, u"yahoo", params.m_Yahoo);
    ReadMailProvider(share, u"aol", params.m_Aol);
    ReadMailProvider(share, u"gmail", params.m_Gmail);
    return true;
}

bool ReadWatchTogetherTag(IUnknown* reply, CGlobalParams& params)
{
    IXmlNamedNode* e = FindTag(reply, u"watchtogether");
    if (!e)
        return false;
    std::u16string enable;
    ReadXmlChildText(e, u"enable", enable);
    params.m_WatchTogether.m_bEnabled = enable == u"true" ? 1 : 0;
    ReadNonNegative(e, u"watchcount", params.m_nWatchCount);
    int32_t reset = 0;
    ReadInt(e, u"resetcall", reset);
    if (reset > 0)
        params.m_nWatchShowCounter = -1;
    ReadNonNegative(e, u"watchviewcount", params.m_InCallAd.m_nWatchViewCount);

    const struct {
        const WCHAR* name;
        std::u16string* link;
    } links[] = {{u"searchlink", &params.m_WatchTogether.m_sSearchLink},
                 {u"startlink", &params.m_WatchTogether.m_sStartLink},
                 {u"playerlink", &params.m_WatchTogether.m_sPlayerLink},
                 {u"endmovielink", &params.m_WatchTogether.m_sEndMovieLink}};
    for (const auto& l : links)
        if (IXmlNamedNode* link = FindReplyChild(reply, l.name))
            ReadXmlChildText(link, u"value", *l.link);

    if (IXmlNamedNode* ads = FindReplyChild(reply, u"videoads")) {
        InCallAdParams& ad = params.m_InCallAd;
        ReadInt(ads, u"banner_start_time", ad.m_nBannerStartTime);
        ReadInt(ads, u"banner_start_time_alternate", ad.m_nBannerStartTimeAlt);
        ReadInt(ads, u"adwnd_width", ad.m_nAdWindowWidth);
        ReadInt(ads, u"adwnd_height", ad.m_nAdWindowHeight);
        ReadInt(ads, u"banner_ext_time", ad.m_nBannerExtTime);
    }
    return true;
}
