#include "model/GlobalParams.h"
#include "model/MsgCatalog.h"
#include "model/SignInReplyReaders.h"
#include "model/SignedInUser.h"
#include "model/XmlChildReaders.h"
#include "model/tests/ModelTestSupport.h"
#include "netutils/NetUtils.h"
#include "runtime/CryptSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace model_tests;
using NETUtils::IXmlNamedNode;

namespace {

const char* const kReplyTags[] = {
    "<params cid='77' advanced_search_enabled='1' partner_dispatcher='2' support_phone='+18005550100' "
    "support_url='https://support.example/c' "
    "abuseurl='https://abuse.example/r' base_picture_url_cdn='https://cdn.example/pics' market_popup='3' "
    "market_popup_url='https://market.example/p'/>",
    "<banners pcalldelay='3' videoadv='https://ads.example/v'/>",
    "<xmpp multilogin='1' xmppiplist='10.0.0.1:5222;10.0.0.2:5222'/>",
    "<rooms parlor_enabled='1'/>",
    "<velmobuddy show='0'/>",
    "<share><twitter show='1' linklogin='https://tw.example/login' linkinvite='https://tw.example/inv'/>"
    "<youtube show='0' link='https://yt.example/up' linklogin='https://yt.example/login'/>"
    "<facebook show='1' link='https://fb.example/' linkinvite='https://fb.example/inv' fbusersrefresh='30' "
    "fbminusers='4' fbxmppDomain='chat.fb.example'/>"
    "<yahoo show='1' linkinvite='https://y.example/'/><aol show='1' linkinvite='https://a.example/'/>"
    "<gmail show='1' linkinvite='https://g.example/'/></share>",
    "<watchtogether enable='true' watchcount='9' resetcall='1' watchviewcount='2'/>"
    "<searchlink value='https://w.example/search'/><startlink value='https://w.example/start'/>"
    "<playerlink value='https://w.example/player'/><endmovielink value='https://w.example/end'/>"
    "<videoads banner_start_time='11' banner_start_time_alternate='12' adwnd_width='300' adwnd_height='250' "
    "banner_ext_time='15'/>",
};

std::string Reply(int skip = -1, const std::string& extra = "")
{
    std::string text = "<login>";
    for (int i = 0; i < static_cast<int>(std::size(kReplyTags)); ++i)
        if (i != skip)
            text += kReplyTags[i];
    return text + extra + "</login>";
}

// Every reader over the reply; the readers' found flags in tag order.
std::vector<bool> ReadAll(IXmlNamedNode* reply, CGlobalParams& p, std::u16string& ipList)
{
    return {ReadParamsTag(reply, p), ReadBannersTag(reply, p), ReadXmppTag(reply, p, ipList), ReadRoomsTag(reply, p),
            ReadBuddyTag(reply, p), ReadShareTag(reply, p), ReadWatchTogetherTag(reply, p)};
}

class GlobalParams : public HomeFixture, private ISignedInUserHost {
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        i18n::MsgCatalog::SetLanguage(u"en_US");
        SetSignedInUserHost(this);
    }
    std::u16string SignedInUserName() override { return u"alice"; }
    void TearDown() override
    {
        SetSignedInUserHost(nullptr);
        i18n::MsgCatalog::SetLanguage(u"en_US");
        HomeFixture::TearDown();
    }
    // A fresh instance: the one an earlier test changed is given up first.
    CGlobalParams* Fresh()
    {
        CGlobalParams::ReleaseInstance();
        return CGlobalParams::GetInstance();
    }

    // A language folder with a catalogue compiled by msgfmt.
    void AddLanguage(const std::string& code)
    {
        const std::string folder = m_bin + "/Languages/" + code;
        WriteFile(folder + "/Velmo.po", "msgid \"Queued\"\nmsgstr \"Queued (" + code + ")\"\n");
        ASSERT_TRUE(RunTool("msgfmt -o '" + folder + "/Velmo.mo' '" + folder + "/Velmo.po'"));
    }
};

} // namespace

TEST_F(GlobalParams, ConstructsWithTheDefaultsOfEveryField)
{
    CGlobalParams* p = Fresh();
    EXPECT_EQ(p, CGlobalParams::GetInstance());
    EXPECT_EQ(p->m_nPostCallDelay, 0);
    EXPECT_EQ(p->m_nPostCallCount, 0);
    EXPECT_EQ(p->m_bUserParamsLoaded, 0);
    EXPECT_EQ(p->m_pLogo, nullptr) << "no Images/logo.png beside the program";
    EXPECT_EQ(p->m_nCampaignId, -1);
    EXPECT_EQ(p->m_bParlorEnabled, 1);
    EXPECT_EQ(p->m_bAdvancedSearch, 0);
    EXPECT_EQ(p->m_bShowBuddy, 1);
    EXPECT_EQ(p->m_bUserShowsBuddy, 1);
    EXPECT_EQ(p->m_bConnectFacebookChat, 0);
    EXPECT_EQ(p->m_bShowTwitter, 0);
    EXPECT_EQ(p->m_bShowYouTube, 1);
    EXPECT_EQ(p->m_WatchTogether.m_bEnabled, 0);
    EXPECT_EQ(p->m_nWatchCount, 5);
    EXPECT_EQ(p->m_nWatchShowCounter, 0);
    EXPECT_EQ(p->m_bWatchShowSearchMsg, 1);
    EXPECT_EQ(p->m_bWatchSearchShowFacebookOn, 1);
    EXPECT_EQ(p->m_InCallAd.m_nBannerStartTime, 0);
    EXPECT_EQ(p->m_Facebook.m_bChatNotify, 1);
    EXPECT_EQ(p->m_Facebook.m_nUsersRefresh, -1);
    EXPECT_EQ(p->m_Facebook.m_nMinUsers, -1);
    EXPECT_EQ(p->m_Facebook.m_bShow, 0);
    EXPECT_EQ(p->m_Gmail.m_bShow, 0);
    EXPECT_EQ(p->m_InviteTexts.m_nCount, 0);
    EXPECT_EQ(p->m_bWebForgotPassword, 0);
    EXPECT_EQ(p->m_bPartnerDispatcher, 0);
    EXPECT_EQ(p->m_bWebCreateAccount, 0);
    EXPECT_TRUE(p->m_sSupportPhone.empty());
    EXPECT_TRUE(p->m_InviteNetworks.IsEmpty());
    EXPECT_EQ(p->m_nPrivacyFlags, 3u);
    EXPECT_FALSE(p->m_bMultiLogin);
}

TEST_F(GlobalParams, TheProcessHoldsTheInstanceUntilItIsReleased)
{
    CGlobalParams* first = Fresh();
    first->m_sSupportPhone = u"123";
    {
        // A caller that keeps it for a while and lets go leaves the instance alive and the same.
        CObjPtr<CGlobalParams> kept(CGlobalParams::GetInstance());
    }
    ASSERT_EQ(CGlobalParams::GetInstance(), first);
    EXPECT_EQ(first->m_sSupportPhone, u"123");

    // Released while a holder keeps it: the holder's object lives on, the next call makes a new one.
    CObjPtr<CGlobalParams> holder(first);
    CGlobalParams::ReleaseInstance();
    EXPECT_EQ(holder->m_sSupportPhone, u"123");
    CGlobalParams* again = CGlobalParams::GetInstance();
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->m_sSupportPhone.empty()) << "a new, empty instance";
}

TEST_F(GlobalParams, SignInReplyFillsEveryReaderField)
{
    CGlobalParams* p = Fresh();
    auto reply = ParseReply(Reply());
    std::u16string ipList;
    EXPECT_EQ(ReadAll(reply, *p, ipList), std::vector<bool>(7, true));

    EXPECT_EQ(p->m_nCampaignId, 77);
    EXPECT_EQ(p->m_bAdvancedSearch, 1);
    EXPECT_EQ(p->m_bPartnerDispatcher, 2);
    EXPECT_EQ(p->m_sSupportPhone, u"+18005550100");
    EXPECT_EQ(p->m_sSupportUrl, u"https://support.example/c");
    EXPECT_EQ(p->GetAbuseUrl(), u"https://abuse.example/r");
    EXPECT_EQ(p->m_nMarketPopup, 3);
    EXPECT_EQ(p->m_sMarketPopupUrl, u"https://market.example/p");
    EXPECT_EQ(p->GetPictureStoreUrl(), u"https://cdn.example/pics");
    EXPECT_EQ(p->m_nPostCallDelay, 3);
    EXPECT_EQ(p->m_InCallAd.m_sVideoAdUrl, u"https://ads.example/v");
    EXPECT_TRUE(p->m_bMultiLogin);
    EXPECT_EQ(ipList, u"10.0.0.1:5222;10.0.0.2:5222");
    EXPECT_EQ(p->m_bParlorEnabled, 1);
    EXPECT_EQ(p->m_bShowBuddy, 0);
    EXPECT_EQ(p->m_bShowTwitter, 1);
    EXPECT_EQ(p->m_Twitter.m_sLinkLogin, u"https://tw.example/login");
    EXPECT_EQ(p->m_Twitter.m_sLinkInvite, u"https://tw.example/inv");
    EXPECT_EQ(p->m_Twitter.m_sLink, u"https://tw.example/inv");
    EXPECT_EQ(p->m_bShowYouTube, 0);
    EXPECT_EQ(p->m_YouTube.m_sLink, u"https://yt.example/up");
    EXPECT_EQ(p->m_YouTube.m_sLinkLogin, u"https://yt.example/login");
    EXPECT_EQ(p->m_Facebook.m_bShow, 1);
    EXPECT_EQ(p->m_Facebook.m_sLink, u"https://fb.example/");
    EXPECT_EQ(p->m_Facebook.m_sLinkInvite, u"https://fb.example/inv");
    EXPECT_EQ(p->m_Facebook.m_sXmppDomain, u"chat.fb.example");
    EXPECT_EQ(p->m_Facebook.m_nUsersRefresh, 30);
    EXPECT_EQ(p->m_Facebook.m_nMinUsers, 4);
    EXPECT_EQ(p->m_Yahoo.m_bShow, 1);
    EXPECT_EQ(p->m_Aol.m_sLinkInvite, u"https://a.example/");
    EXPECT_EQ(p->m_Gmail.m_sLinkInvite, u"https://g.example/");
    EXPECT_EQ(p->m_WatchTogether.m_bEnabled, 1);
    EXPECT_EQ(p->m_nWatchCount, 9);
    EXPECT_EQ(p->m_nWatchShowCounter, -1);
    EXPECT_EQ(p->m_InCallAd.m_nWatchViewCount, 2);
    EXPECT_EQ(p->m_WatchTogether.m_sSearchLink, u"https://w.example/search");
    EXPECT_EQ(p->m_WatchTogether.m_sStartLink, u"https://w.example/start");
    EXPECT_EQ(p->m_WatchTogether.m_sPlayerLink, u"https://w.example/player");
    EXPECT_EQ(p->m_WatchTogether.m_sEndMovieLink, u"https://w.example/end");
    EXPECT_EQ(p->m_InCallAd.m_nBannerStartTime, 11);
    EXPECT_EQ(p->m_InCallAd.m_nBannerStartTimeAlt, 12);
    EXPECT_EQ(p->m_InCallAd.m_nAdWindowWidth, 300);
    EXPECT_EQ(p->m_InCallAd.m_nAdWindowHeight, 250);
    EXPECT_EQ(p->m_InCallAd.m_nBannerExtTime, 15);

    // The saved watch counter is not taken after the service asked for a reset.
    p->LoadUserParams({{u"WatchTogetherShowCounter", u"4"}});
    EXPECT_EQ(p->m_nWatchShowCounter, 0);
    p->LoadUserParams({{u"WatchTogetherShowCounter", u"4"}});
    EXPECT_EQ(p->m_nWatchShowCounter, 4);
}

TEST_F(GlobalParams, EachMissingTagIsReportedAndLeavesItsFields)
{
    CGlobalParams* p = Fresh();
    // Probes of one field each reader sets; all hold their defaults while the element is missing.
    const std::function<bool()> unchanged[] = {
        [&] { return p->m_nCampaignId == -1 && p->m_sSupportPhone.empty() && p->GetPictureStoreUrl().empty(); },
        [&] { return p->m_nPostCallDelay == 0 && p->m_InCallAd.m_sVideoAdUrl.empty(); },
        [&] { return !p->m_bMultiLogin; },
        [&] { return p->m_bParlorEnabled == 1; },
        [&] { return p->m_bShowBuddy == 1; },
        [&] { return p->m_bShowTwitter == 0 && p->m_Gmail.m_sLinkInvite.empty() && p->m_Facebook.m_nMinUsers == -1; },
        [&] { return p->m_nWatchCount == 5 && p->m_WatchTogether.m_bEnabled == 0; },
    };
    for (int skip = 0; skip < 7; ++skip) {
        CGlobalParams& params = *p;
        params.ResetForSignOut();
        params.m_nCampaignId = -1;
        params.m_sSupportPhone.clear();
        params.m_bMultiLogin = false;
        params.m_bParlorEnabled = 1;
        params.m_bShowBuddy = 1;
        params.m_nWatchCount = 5;
        params.m_WatchTogether.m_bEnabled = 0;
        params.m_InCallAd.m_sVideoAdUrl.clear();
        auto reply = ParseReply(Reply(skip));
        std::u16string ipList = u"kept";
        std::vector<bool> expected(7, true);
        expected[skip] = false;
        EXPECT_EQ(ReadAll(reply, params, ipList), expected) << "without tag " << skip;
        EXPECT_TRUE(unchanged[skip]()) << "without tag " << skip;
        if (skip == 2) {
            EXPECT_EQ(ipList, u"kept");
        }
    }
}

TEST_F(GlobalParams, TrickyAttributeRules)
{
    CGlobalParams* p = Fresh();
    struct Case {
        const char* xml;
        std::function<bool()> holds;
        const char* what;
    } cases[] = {
        {"<rooms parlor_enabled='2'/>", [&] { return p->m_bParlorEnabled == 0; }, "only 1 enables the parlor"},
        {"<rooms parlor_enabled='1'/>", [&] { return p->m_bParlorEnabled == 1; }, "1 enables it"},
        {"<watchtogether enable='True'/>", [&] { return p->m_WatchTogether.m_bEnabled == 0; }, "enable is case-sensitive"},
        {"<watchtogether enable='true' watchcount='-3' resetcall='0'/>",
         [&] { return p->m_nWatchCount == 5 && p->m_nWatchShowCounter == 0; }, "negative count and no reset keep"},
        {"<watchtogether watchcount='0'/>", [&] { return p->m_nWatchCount == 0; }, "0 is stored"},
        {"<params advanced_search_enabled='-1' partner_dispatcher='-7'/>",
         [&] { return p->m_bAdvancedSearch == 0 && p->m_bPartnerDispatcher == 0; }, "negative numbers are not stored"},
        {"<params cid='-2'/>", [&] { return p->m_nCampaignId == -2; }, "signed numbers read with their sign"},
        {"<share><youtube link='' linklogin=''/></share>",
         [&] { return p->m_YouTube.m_sLink == u"kept-link" && p->m_YouTube.m_sLinkLogin == u"kept-login"; },
         "empty YouTube links keep the old ones"},
    };
    for (Case& c : cases) {
        p->m_YouTube.m_sLink = u"kept-link";
        p->m_YouTube.m_sLinkLogin = u"kept-login";
        auto reply = ParseReply(std::string("<login>") + c.xml + "</login>");
        std::u16string ip;
        ReadAll(reply, *p, ip);
        EXPECT_TRUE(c.holds()) << c.what;
    }
    // Not a number: the reader raises for the reply's parser to catch.
    auto bad = ParseReply("<login><banners pcalldelay='soon'/></login>");
    EXPECT_THROW(ReadBannersTag(bad, *p), CXmlNumberError);
}

TEST_F(GlobalParams, EmptyPictureStoreLinkFollowsTheWebApiHost)
{
    CGlobalParams* p = Fresh();
    p->SetPictureStoreUrl(u"");
    EXPECT_EQ(p->GetPictureStoreUrl(), u"https://api.velmo.com/picture_store");
    CRegSettings conn;
    ASSERT_TRUE(conn.OpenSection(u"Conn", true, KEY_ALL_ACCESS));
    ASSERT_TRUE(conn.WriteString(u"WebApi", u"api.test.example"));
    conn.Close();
    auto reply = ParseReply("<login><params base_picture_url_cdn=''/></login>");
    ReadParamsTag(reply, *p);
    EXPECT_EQ(p->GetPictureStoreUrl(), u"https://api.test.example/picture_store");
}

TEST_F(GlobalParams, ServiceLinksCarryAccountLanguageAndSecrets)
{
    CGlobalParams* p = Fresh();
    i18n::MsgCatalog::SetLanguage(u"de_DE");
    p->m_YouTube.m_sLink = u"https://yt.example/up";
    p->m_YouTube.m_sLinkLogin = u"https://yt.example/login";
    p->SetYouTubeCredentials(u"vid", u"p\u00E4ss");
    EXPECT_NE(p->m_YouTube.m_sPassword, u"p\u00E4ss") << "kept enciphered";
    EXPECT_FALSE(p->m_YouTube.m_sPassword.empty());
    EXPECT_EQ(p->GetYouTubeUploadUrl(false), u"https://yt.example/up?User=vid&Password=p%C3%A4ss&userid=alice&language=de");
    EXPECT_EQ(p->GetYouTubeUploadUrl(true).substr(0, 30), u"https://yt.example/login?User=");
    // The user's and password's own "&", "=" and "#" stay inside their values.
    p->SetYouTubeCredentials(u"a&b=c", u"x#y&z");
    EXPECT_EQ(p->GetYouTubeUploadUrl(false),
              u"https://yt.example/up?User=a%26b%3Dc&Password=x%23y%26z&userid=alice&language=de");
    p->ClearYouTubeCredentials();
    EXPECT_TRUE(p->m_YouTube.m_sUser.empty() && p->m_YouTube.m_sPassword.empty());

    p->m_nCampaignId = 12;
    p->m_Twitter.m_sLinkLogin = u"https://tw.example/login";
    p->m_Twitter.m_sLink = u"https://tw.example/page";
    const std::u16string login = p->GetTwitterPageUrl();
    EXPECT_EQ(login.substr(0, login.rfind(u'=') + 1), u"https://tw.example/login?uid=alice&campaign_id=12&lang=de&nocash=");
    p->m_Twitter.m_sAccessToken = u"AT";
    p->m_Twitter.m_sAccessTokenSecret = u"ST";
    const std::u16string page = p->GetTwitterPageUrl();
    EXPECT_EQ(page.substr(0, page.rfind(u'=') + 1),
              u"https://tw.example/page?access_token=AT&secret_token=ST&uid=alice&campaign_id=12&lang=de&nocash=");
    // A token's own "&", "=" and "#" stay inside its value.
    p->m_Twitter.m_sAccessTokenSecret = u"S&T=#";
    const std::u16string escaped = p->GetTwitterPageUrl();
    EXPECT_EQ(escaped.substr(0, escaped.rfind(u'=') + 1),
              u"https://tw.example/page?access_token=AT&secret_token=S%26T%3D%23&uid=alice&campaign_id=12&lang=de&nocash=");

    p->m_Facebook.m_sAppLink = u"https://fbapp.example/app";
    EXPECT_EQ(p->GetFacebookLogoutUrl(), u"https://fbapp.example/app?action=logout");
}

TEST_F(GlobalParams, StoredTokensRoundTripEnciphered)
{
    CGlobalParams* p = Fresh();
    p->m_Twitter.m_sAccessToken = u"tw-access";
    p->m_Twitter.m_sAccessTokenSecret = u"tw-secret";
    p->m_Facebook.m_sAccessToken = u"fb-token";
    p->m_bWatchShowSearchMsg = 0;
    p->m_nWatchShowCounter = 3;
    const auto collected = p->CollectUserParams();
    std::vector<std::u16string> order;
    for (const auto& [name, value] : collected)
        order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"ConnectToFacebookJabber", u"FacebookTokenEncrypt",
                                                  u"TwitterAccessToken", u"TwitterSecretToken", u"FacebookChatNotify",
                                                  u"WatchTogetherShowCounter", u"WatchTogetherShowSearchMsg",
                                                  u"WatchTogetherIsSearchShowFBOn"}));
    std::map<std::u16string, std::u16string> saved(collected.begin(), collected.end());
    for (const WCHAR* name : {u"TwitterAccessToken", u"TwitterSecretToken", u"FacebookTokenEncrypt"}) {
        EXPECT_FALSE(saved[name].empty());
        EXPECT_EQ(saved[name].find(u"tw-"), std::u16string::npos);
        EXPECT_EQ(saved[name].find(u"fb-"), std::u16string::npos);
    }
    EXPECT_EQ(saved[u"WatchTogetherShowCounter"], u"3");
    // Each secret has its own marker: a value under another's name does not decipher.
    std::u16string crossed = saved[u"TwitterAccessToken"];
    SYSUtils::CryptSettingString(crossed, SYSUtils::kMarkerTwitSecret, false);
    EXPECT_EQ(crossed, u"");

    p->ResetForSignOut();
    EXPECT_TRUE(p->m_Twitter.m_sAccessToken.empty());
    p->m_Facebook.m_sFacebookId = u"100200";
    saved[u"ConnectToFacebookJabber"] = u"1";
    saved[u"FacebookChatNotify"] = u"0";
    p->LoadUserParams(saved);
    EXPECT_EQ(p->m_Twitter.m_sAccessToken, u"tw-access");
    EXPECT_EQ(p->m_Twitter.m_sAccessTokenSecret, u"tw-secret");
    EXPECT_EQ(p->m_Facebook.m_sAccessToken, u"fb-token");
    EXPECT_EQ(p->m_bWatchShowSearchMsg, 0);
    EXPECT_EQ(p->m_nWatchShowCounter, 3);
    EXPECT_EQ(p->m_bConnectFacebookChat, 1);
    EXPECT_EQ(p->m_Facebook.m_bChatNotify, 0);
    EXPECT_EQ(p->m_bUserParamsLoaded, 1);

    // Without a token nothing of it is stored, and no Twitter value is written while it is empty.
    p->ResetForSignOut();
    const auto empty = p->CollectUserParams();
    std::map<std::u16string, std::u16string> unlinked(empty.begin(), empty.end());
    EXPECT_EQ(unlinked.count(u"FacebookTokenEncrypt"), 1u);
    EXPECT_EQ(unlinked[u"FacebookTokenEncrypt"], u"");
    EXPECT_EQ(unlinked.count(u"TwitterAccessToken") + unlinked.count(u"TwitterSecretToken"), 0u);
}

// Which stored Facebook token counts, and whether the chat is wanted, by how the user signed in.
TEST_F(GlobalParams, TheStoredFacebookTokenCountsOnlyForALinkedAccountSignedInOtherwise)
{
    std::u16string stored = u"fb-stored";
    SYSUtils::CryptSettingString(stored, SYSUtils::kMarkerFaceToken, true);
    std::u16string otherMarker = u"fb-stored";
    SYSUtils::CryptSettingString(otherMarker, SYSUtils::kMarkerFacePass, true);
    struct Case {
        const char* name;
        int signedInWithFacebook;
        const char16_t* linkedId;
        const char16_t* tokenBefore;
        std::u16string storedToken;
        const char16_t* storedConnect;
        const char16_t* tokenAfter;
        int connect;
    };
    const Case cases[] = {
        {"linked, signed in otherwise", 0, u"100200", u"", stored, u"0", u"fb-stored", 0},
        {"not linked: the stored token is not read", 0, u"", u"", stored, u"1", u"", 1},
        {"a wrong marker deciphers to empty", 0, u"100200", u"", otherMarker, u"1", u"", 1},
        {"a Facebook sign-in keeps its token and wants the chat", 1, u"100200", u"fb-signin", stored, u"0",
         u"fb-signin", 1},
        {"a Facebook sign-in without a token leaves the stored choice", 1, u"", u"", stored, u"0", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGlobalParams* p = Fresh();
        p->m_Facebook.m_bSignedInWithFacebook = c.signedInWithFacebook;
        p->m_Facebook.m_sFacebookId = c.linkedId;
        p->m_Facebook.m_sAccessToken = c.tokenBefore;
        p->m_Twitter.m_sAccessToken = u"kept";
        p->m_nWatchShowCounter = 7;
        p->LoadUserParams({{u"FacebookTokenEncrypt", c.storedToken},
                           {u"ConnectToFacebookJabber", c.storedConnect},
                           {u"TwitterAccessToken", u""},
                           {u"WatchTogetherShowCounter", u""}});
        EXPECT_EQ(p->m_Facebook.m_sAccessToken, c.tokenAfter);
        EXPECT_EQ(p->m_bConnectFacebookChat, c.connect);
        EXPECT_EQ(p->m_Twitter.m_sAccessToken, u"kept") << "an empty stored value leaves the field";
        EXPECT_EQ(p->m_nWatchShowCounter, 0) << "an empty stored counter gives 0";
        EXPECT_EQ(p->m_Facebook.m_bChatNotify, 1);
        EXPECT_EQ(p->m_bWatchShowSearchMsg, 1);
    }
}

TEST_F(GlobalParams, SignOutResetsItsListAndKeepsTheRest)
{
    CGlobalParams* p = Fresh();
    auto reply = ParseReply(Reply());
    std::u16string ip;
    ReadAll(reply, *p, ip);
    p->m_InviteNetworks.Add(InviteNetworks::kInvite, {u"Net", u"https://logo", 5});
    p->m_Twitter.m_sAccessToken = u"t";
    p->m_YouTube.m_sUser = u"u";
    p->m_Gmail.m_sAccessToken = u"g";
    p->m_PreCall.m_sGet12Way = u"https://pre";
    p->m_bUserShowsBuddy = 0;
    p->m_bUserParamsLoaded = 1;
    p->m_nPostCallCount = 2;
    p->m_nPrivacyFlags = 1;
    p->m_Facebook.m_nMinUsers = 9;

    p->ResetForSignOut();
    EXPECT_TRUE(p->m_InviteNetworks.IsEmpty());
    EXPECT_TRUE(p->m_InviteNetworks.GetList(InviteNetworks::kInvite).empty());
    EXPECT_TRUE(p->m_Twitter.m_sAccessToken.empty() && p->m_Twitter.m_sLinkLogin.empty());
    EXPECT_EQ(p->m_bShowTwitter, 0);
    EXPECT_EQ(p->m_Facebook.m_nMinUsers, -1);
    EXPECT_EQ(p->m_Facebook.m_bChatNotify, 1);
    EXPECT_TRUE(p->m_YouTube.m_sUser.empty() && p->m_YouTube.m_sLink.empty());
    EXPECT_EQ(p->m_bShowYouTube, 1);
    EXPECT_TRUE(p->m_Gmail.m_sAccessToken.empty() && p->m_Yahoo.m_sLinkInvite.empty());
    EXPECT_EQ(p->m_Aol.m_bShow, 0);
    EXPECT_TRUE(p->m_PreCall.m_sGet12Way.empty());
    EXPECT_TRUE(p->GetPictureStoreUrl().empty());
    EXPECT_EQ(p->m_bUserShowsBuddy, 1);
    EXPECT_EQ(p->m_bUserParamsLoaded, 0);
    EXPECT_EQ(p->m_nPostCallCount, 0);
    EXPECT_EQ(p->m_nPostCallDelay, 0);
    EXPECT_EQ(p->m_nPrivacyFlags, 3u);
    // Kept.
    EXPECT_EQ(p->m_sSupportPhone, u"+18005550100");
    EXPECT_EQ(p->m_WatchTogether.m_sSearchLink, u"https://w.example/search");
    EXPECT_EQ(p->m_WatchTogether.m_sEndMovieLink, u"https://w.example/end");
    EXPECT_EQ(p->m_nCampaignId, 77);
    EXPECT_EQ(p->GetAbuseUrl(), u"https://abuse.example/r");
    EXPECT_EQ(p->m_nWatchCount, 9);
}

TEST_F(GlobalParams, OnlyTheFirstTenCatalogueLanguagesGetInviteSlots)
{
    const char* codes[] = {"ar", "de", "es", "fr", "he", "it", "ja", "ko", "nl", "pt_BR", "ru", "zh"};
    for (const char* code : codes)
        AddLanguage(code);
    fs::create_directories(m_bin + "/Languages/aa"); // no catalogue: no slot
    CGlobalParams* p = Fresh();
    ASSERT_EQ(p->m_InviteTexts.m_nCount, 10);
    EXPECT_EQ(p->GetInviteLanguage(0), u"ar");
    EXPECT_EQ(p->GetInviteLanguage(9), u"pt") << "two-letter code";
    EXPECT_EQ(p->GetInviteLanguage(10), u"");
    EXPECT_EQ(p->GetInviteLanguage(-1), u"");

    auto reply = ParseReply("<invites><Facebook><ar>fb-ar</ar><pt>fb-pt</pt><ru>fb-ru</ru></Facebook>"
                            "<mail><de>mail-de</de></mail><outlook/>"
                            "<DirOra><VelmoUser><de>user-de</de></VelmoUser><NonVelmoUser><de>non-de</de></NonVelmoUser>"
                            "</DirOra></invites>");
    p->ReadInviteTexts(reply);
    p->SetInviteText(u"de", u"tw-de", InviteMessageTable::kTwitter);
    p->SetInviteText(u"ru", u"tw-ru", InviteMessageTable::kTwitter); // no slot: ignored
    p->SetInviteText(u"de", u"bad", 8);

    struct Case {
        const char16_t* language;
        int kind;
        const char16_t* text;
    } cases[] = {
        {u"ar_AR", InviteMessageTable::kFacebook, u"fb-ar"}, {u"pt_BR", InviteMessageTable::kFacebook, u"fb-pt"},
        {u"de_DE", InviteMessageTable::kMail, u"mail-de"},   {u"de_DE", InviteMessageTable::kTwitter, u"tw-de"},
        {u"de_DE", InviteMessageTable::kVelmoUser, u"user-de"}, {u"de_DE", InviteMessageTable::kNonVelmoUser, u"non-de"},
        {u"ru_RU", InviteMessageTable::kFacebook, u""},      {u"ru_RU", InviteMessageTable::kTwitter, u""},
        {u"zh_CN", InviteMessageTable::kMail, u""},          {u"de_DE", 8, u""},
        {u"de_DE", -1, u""},                                 {u"fr_FR", InviteMessageTable::kMail, u""},
    };
    for (const Case& c : cases) {
        i18n::MsgCatalog::SetLanguage(c.language);
        EXPECT_EQ(p->GetInviteText(c.kind), c.text) << win::Utf16ToUtf8(c.language) << " kind " << c.kind;
    }
}

TEST_F(GlobalParams, LogoComesFromImagesBesideTheProgram)
{
    WriteFile(m_dir + "/logo.ppm", std::string("P6\n4 2\n255\n") + std::string(24, '\x7F'));
    fs::create_directories(m_bin + "/Images");
    ASSERT_TRUE(RunTool("pnmtopng '" + m_dir + "/logo.ppm' > '" + m_bin + "/Images/logo.png' 2>/dev/null"));
    {
        CGlobalParams* p = Fresh();
        ASSERT_NE(p->m_pLogo, nullptr);
        EXPECT_EQ(p->m_pLogo->GetWidth(), 4);
        EXPECT_EQ(p->m_pLogo->GetHeight(), 2);
    }
    WriteFile(m_bin + "/Images/logo.png", "not a picture");
    CGlobalParams* broken = Fresh();
    EXPECT_EQ(broken->m_pLogo, nullptr);
}

TEST_F(GlobalParams, InviteNetworksReadTheirCategoriesAndOwnTheirEntries)
{
    CGlobalParams* p = Fresh();
    auto reply = ParseReply("<info><import name='Mail' type='3' url='https://l/3'/><invite name='Chat' type='7' url='u7'/>"
                            "<im name='Im' type='9' url='u9'/><sn name='Soc' type='7' url='u7b'/><other type='1'/></info>");
    p->m_InviteNetworks.ReadXml(reply);
    EXPECT_EQ(p->m_InviteNetworks.GetList(InviteNetworks::kImport), std::vector<DWORD>{3});
    EXPECT_EQ(p->m_InviteNetworks.GetList(InviteNetworks::kInvite), std::vector<DWORD>{7});
    EXPECT_EQ(p->m_InviteNetworks.GetList(InviteNetworks::kInstantMessaging), std::vector<DWORD>{9});
    EXPECT_EQ(p->m_InviteNetworks.GetList(InviteNetworks::kSocialNetwork), std::vector<DWORD>{7});
    ASSERT_NE(p->m_InviteNetworks.Find(7), nullptr);
    EXPECT_EQ(p->m_InviteNetworks.Find(7)->m_sName, u"Soc");
    EXPECT_EQ(p->m_InviteNetworks.Find(3)->m_sLogoUrl, u"https://l/3");
    EXPECT_EQ(p->m_InviteNetworks.Find(1), nullptr);
}
