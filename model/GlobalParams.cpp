#include "model/GlobalParams.h"

#include "model/MsgCatalog.h"
#include "model/SignedInUser.h"
#include "model/UrlEncoding.h"
#include "model/XmlChildReaders.h"
#include "netutils/NetUtils.h"
#include "platform/win/Format.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/CryptSettings.h"
#include "runtime/FileFinder.h"
#include "runtime/RegSettings.h"
#include "runtime/ScanNumber.h"
#include "runtime/SettingsReg.h"

#include <QString>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

CGlobalParams* g_instance = nullptr;

bool FileExists(const std::u16string& folder, const WCHAR* name)
{
    CFileFinder finder(folder, name);
    return finder.IsValid() && !(finder.GetFindData().attributes & CFileFinder::kAttributeDirectory);
}

NETUtils::IXmlNamedNode* FirstChildOf(IUnknown* node)
{
    ComQIPtr<NETUtils::IXmlElement> element(node);
    return element ? element->GetFirstChild() : nullptr;
}

std::u16string NameOf(NETUtils::IXmlNamedNode* node)
{
    SYSUtils::WStrRef name;
    node->GetName(name);
    return name.Str();
}

// User-defined parameters of the extended roster that belong to these values.
constexpr const WCHAR* kParamConnectFacebookChat = u"ConnectToFacebookJabber";
constexpr const WCHAR* kParamWatchShowCounter = u"WatchTogetherShowCounter";
constexpr const WCHAR* kParamWatchShowSearchMsg = u"WatchTogetherShowSearchMsg";
constexpr const WCHAR* kParamWatchSearchShowFacebookOn = u"WatchTogetherIsSearchShowFBOn";
constexpr const WCHAR* kParamFacebookChatNotify = u"FacebookChatNotify";
constexpr const WCHAR* kParamTwitterAccessToken = u"TwitterAccessToken";
constexpr const WCHAR* kParamTwitterSecretToken = u"TwitterSecretToken";
constexpr const WCHAR* kParamFacebookToken = u"FacebookTokenEncrypt";

} // namespace

// ---- InviteNetworks -----------------------------------------------------------------------------

void InviteNetworks::Add(Category category, Entry entry)
{
    if (category < 0 || category >= kCategories)
        return;
    const DWORD type = entry.m_dwType;
    m_lstTypes[category].push_back(type);
    m_mapEntries[type] = std::make_unique<Entry>(std::move(entry));
}

void InviteNetworks::Clear()
{
    for (std::vector<DWORD>& list : m_lstTypes)
        list.clear();
    m_mapEntries.clear();
}

const InviteNetworks::Entry* InviteNetworks::Find(DWORD type) const
{
    auto it = m_mapEntries.find(type);
    return it == m_mapEntries.end() ? nullptr : it->second.get();
}

void InviteNetworks::ReadXml(IUnknown* element)
{
    static constexpr struct {
        const WCHAR* name;
        Category category;
    } kNames[] = {{u"import", kImport}, {u"invite", kInvite}, {u"im", kInstantMessaging}, {u"sn", kSocialNetwork}};
    for (NETUtils::IXmlNamedNode* child = FirstChildOf(element); child; child = child->GetNext()) {
        if (child->GetKind() != NETUtils::XML_NODE_ELEMENT)
            continue;
        const std::u16string name = NameOf(child);
        for (const auto& k : kNames) {
            if (name != k.name)
                continue;
            Entry entry;
            uint32_t type = 0;
            ReadXmlChildUInt32(child, u"type", type);
            entry.m_dwType = type;
            ReadXmlChildText(child, u"name", entry.m_sName);
            ReadXmlChildText(child, u"url", entry.m_sLogoUrl);
            Add(k.category, std::move(entry));
        }
    }
}

// ---- CGlobalParams ------------------------------------------------------------------------------

CGlobalParams* CGlobalParams::GetInstance()
{
    if (!g_instance) {
        g_instance = new CGlobalParams();
        g_instance->AddRefObj(); // the process's own reference, given up by ReleaseInstance
    }
    return g_instance;
}

CGlobalParams* CGlobalParams::PeekInstance()
{
    return g_instance;
}

void CGlobalParams::ReleaseInstance()
{
    if (CGlobalParams* instance = std::exchange(g_instance, nullptr))
        instance->ReleaseObj();
}

CGlobalParams::CGlobalParams()
{
    LoadLogo();
    AssignInviteSlots();
    // m_CookieClient has read the web player's cookie in its constructor.
}

CGlobalParams::~CGlobalParams()
{
    delete m_pLogo;
    if (g_instance == this)
        g_instance = nullptr;
}

void CGlobalParams::LoadLogo()
{
    const std::u16string folder = win::GetProgramFolder() + u"/Images";
    if (!FileExists(folder, u"logo.png"))
        return;
    const std::u16string path = folder + u"/logo.png";
    const QImage image(QString::fromUtf16(path.data(), static_cast<qsizetype>(path.size())));
    auto logo = std::make_unique<BitmapCore>();
    if (logo->CreateFromImage(image))
        m_pLogo = logo.release();
}

void CGlobalParams::AssignInviteSlots()
{
    const std::u16string folder = i18n::MsgCatalog::GetCatalogFolder();
    for (const std::u16string& language : i18n::MsgCatalog::GetLanguages()) {
        if (m_InviteTexts.m_nCount >= InviteMessageTable::kSlots)
            break;
        if (!FileExists(folder + u"/" + language, u"Velmo.mo"))
            continue;
        const std::u16string code = language.substr(0, 2);
        if (m_InviteTexts.m_mapLanguageToIndex.count(code))
            continue; // one slot a code: a second slot would never be looked up
        const int index = m_InviteTexts.m_nCount++;
        m_InviteTexts.m_mapLanguageToIndex[code] = index;
        m_InviteTexts.m_sIndexToLanguage[index] = code;
    }
}

void CGlobalParams::SetPictureStoreUrl(const std::u16string& url)
{
    if (!url.empty()) {
        m_sPictureStoreUrl = url;
        return;
    }
    CSettingsReg::CConn conn;
    conn.Load();
    m_sPictureStoreUrl = win::FormatW(u"https://%s/picture_store", conn.WebApi.Host.c_str());
}

std::u16string CGlobalParams::GetYouTubeUploadUrl(bool useLoginLink) const
{
    std::u16string password = m_YouTube.m_sPassword;
    SYSUtils::CryptSettingString(password, SYSUtils::kMarkerYouTubePass, false);
    // The video site's user and password are the page's own texts: escaped, so that an "&" or "#" in
    // them cannot end or add a query value.
    const std::u16string user = win::Utf8ToUtf16(UrlPercentEncode(std::u16string_view(m_YouTube.m_sUser)));
    const std::u16string escapedPassword = win::Utf8ToUtf16(UrlPercentEncode(std::u16string_view(password)));
    const std::u16string& link = useLoginLink ? m_YouTube.m_sLinkLogin : m_YouTube.m_sLink;
    return win::FormatW(u"%s?User=%s&Password=%s&userid=%s&language=%s", link.c_str(), user.c_str(),
                        escapedPassword.c_str(), GetSignedInUserName().c_str(),
                        i18n::MsgCatalog::GetLanguage().c_str());
}

std::u16string CGlobalParams::GetTwitterPageUrl() const
{
    const std::u16string account = GetSignedInUserName();
    const std::u16string language = i18n::MsgCatalog::GetLanguage();
    // Each value is one query value: an "&" or "#" in a token no longer cuts the address.
    const auto value = [](const std::u16string& text) { return win::Utf8ToUtf16(UrlPercentEncodeUnreserved(text)); };
    if (!m_Twitter.m_sLink.empty() && !m_Twitter.m_sAccessToken.empty())
        return win::FormatW(u"%s?access_token=%s&secret_token=%s&uid=%s&campaign_id=%d&lang=%s&nocash=%d",
                            m_Twitter.m_sLink.c_str(), value(m_Twitter.m_sAccessToken).c_str(),
                            value(m_Twitter.m_sAccessTokenSecret).c_str(), value(account).c_str(), m_nCampaignId,
                            value(language).c_str(), std::rand());
    return win::FormatW(u"%s?uid=%s&campaign_id=%d&lang=%s&nocash=%d", m_Twitter.m_sLinkLogin.c_str(),
                        value(account).c_str(), m_nCampaignId, value(language).c_str(), std::rand());
}

std::u16string CGlobalParams::GetInviteText(int kind) const
{
    if (kind < 0 || kind >= InviteMessageTable::kKinds)
        return {};
    const std::u16string code = i18n::MsgCatalog::GetLanguage().substr(0, 2);
    auto it = m_InviteTexts.m_mapLanguageToIndex.find(code);
    if (it == m_InviteTexts.m_mapLanguageToIndex.end())
        return {};
    return m_InviteTexts.m_sTexts[kind][it->second];
}

void CGlobalParams::SetInviteText(const std::u16string& language, const std::u16string& text, int kind)
{
    if (kind < 0 || kind >= InviteMessageTable::kKinds)
        return;
    auto it = m_InviteTexts.m_mapLanguageToIndex.find(language);
    if (it == m_InviteTexts.m_mapLanguageToIndex.end())
        return;
    m_InviteTexts.m_sTexts[kind][it->second] = text;
}

std::u16string CGlobalParams::GetInviteLanguage(int index) const
{
    if (index < 0 || index >= m_InviteTexts.m_nCount)
        return {};
    return m_InviteTexts.m_sIndexToLanguage[index];
}

void CGlobalParams::ReadInviteTexts(IUnknown* reply)
{
    static constexpr struct {
        const WCHAR* name;
        int kind;
    } kKinds[] = {{u"Facebook", InviteMessageTable::kFacebook}, {u"mail", InviteMessageTable::kMail},
                  {u"twitter", InviteMessageTable::kTwitter},   {u"gmail", InviteMessageTable::kGmail},
                  {u"yahoo", InviteMessageTable::kYahoo},       {u"outlook", InviteMessageTable::kOutlook}};
    auto readKind = [this](NETUtils::IXmlNamedNode* kindElement, int kind) {
        NETUtils::IXmlNamedNode* first = FirstChildOf(kindElement);
        for (int slot = 0; slot < m_InviteTexts.m_nCount; ++slot) {
            const std::u16string& code = m_InviteTexts.m_sIndexToLanguage[slot];
            if (NETUtils::IXmlNamedNode* text = NETUtils::FindObjectByName(first, code.c_str()))
                m_InviteTexts.m_sTexts[kind][slot] = XmlElementText(text);
        }
    };
    NETUtils::IXmlNamedNode* first = FirstChildOf(reply);
    for (const auto& k : kKinds)
        if (NETUtils::IXmlNamedNode* e = NETUtils::FindObjectByName(first, k.name))
            readKind(e, k.kind);
    if (NETUtils::IXmlNamedNode* dir = NETUtils::FindObjectByName(first, u"DirOra")) {
        NETUtils::IXmlNamedNode* inner = FirstChildOf(dir);
        if (NETUtils::IXmlNamedNode* e = NETUtils::FindObjectByName(inner, u"VelmoUser"))
            readKind(e, InviteMessageTable::kVelmoUser);
        if (NETUtils::IXmlNamedNode* e = NETUtils::FindObjectByName(inner, u"NonVelmoUser"))
            readKind(e, InviteMessageTable::kNonVelmoUser);
    }
}

void CGlobalParams::SetYouTubeCredentials(const std::u16string& user, const std::u16string& password)
{
    m_YouTube.m_sUser = user;
    m_YouTube.m_sPassword = password;
    SYSUtils::CryptSettingString(m_YouTube.m_sPassword, SYSUtils::kMarkerYouTubePass, true);
}

void CGlobalParams::ClearYouTubeCredentials()
{
    m_YouTube.m_sUser.clear();
    m_YouTube.m_sPassword.clear();
}

void CGlobalParams::LoadUserParams(const std::map<std::u16string, std::u16string>& values)
{
    // A name the store does not hold reads as an empty value, as from the store itself.
    auto value = [&values](const WCHAR* name) {
        auto it = values.find(name);
        return it == values.end() ? std::u16string() : it->second;
    };
    // An empty stored secret leaves the field as it is; one under another marker deciphers to empty.
    auto secret = [](const std::u16string& stored, const WCHAR* marker, std::u16string& out) {
        if (stored.empty())
            return;
        std::u16string plain = stored;
        SYSUtils::CryptSettingString(plain, marker, false);
        out = std::move(plain);
    };
    m_bConnectFacebookChat = value(kParamConnectFacebookChat) == u"1" ? 1 : 0;
    // A Facebook sign-in brings its own token; otherwise the stored one counts only for an account
    // linked to a Facebook id.
    if (!m_Facebook.m_bSignedInWithFacebook && !m_Facebook.m_sFacebookId.empty())
        secret(value(kParamFacebookToken), SYSUtils::kMarkerFaceToken, m_Facebook.m_sAccessToken);
    if (!m_Facebook.m_sAccessToken.empty() && m_Facebook.m_bSignedInWithFacebook)
        m_bConnectFacebookChat = 1;
    secret(value(kParamTwitterAccessToken), SYSUtils::kMarkerTwitAccess, m_Twitter.m_sAccessToken);
    secret(value(kParamTwitterSecretToken), SYSUtils::kMarkerTwitSecret, m_Twitter.m_sAccessTokenSecret);
    m_Facebook.m_bChatNotify = value(kParamFacebookChatNotify) == u"0" ? 0 : 1;
    if (m_nWatchShowCounter == -1) {
        m_nWatchShowCounter = 0; // the service asked for the counter to start again
    } else {
        const std::u16string stored = value(kParamWatchShowCounter);
        size_t pos = 0;
        uint32_t n = 0;
        m_nWatchShowCounter = ModelScan::ScanUnsigned(stored, pos, n) ? static_cast<int32_t>(n) : 0;
    }
    m_bWatchShowSearchMsg = value(kParamWatchShowSearchMsg) == u"0" ? 0 : 1;
    m_bWatchSearchShowFacebookOn = value(kParamWatchSearchShowFacebookOn) == u"0" ? 0 : 1;
    m_bUserParamsLoaded = 1;
}

const std::vector<const WCHAR*>& CGlobalParams::UserParamNames()
{
    static const std::vector<const WCHAR*> names = {
        kParamConnectFacebookChat,  kParamFacebookToken,    kParamTwitterAccessToken,
        kParamTwitterSecretToken,   kParamFacebookChatNotify, kParamWatchShowCounter,
        kParamWatchShowSearchMsg,   kParamWatchSearchShowFacebookOn,
    };
    return names;
}

std::vector<std::pair<std::u16string, std::u16string>> CGlobalParams::CollectUserParams() const
{
    std::vector<std::pair<std::u16string, std::u16string>> values;
    auto flag = [&values](const WCHAR* name, int32_t on) { values.emplace_back(name, on ? u"1" : u"0"); };
    auto secret = [&values](const WCHAR* name, const WCHAR* marker, std::u16string plain) {
        SYSUtils::CryptSettingString(plain, marker, true);
        values.emplace_back(name, std::move(plain));
    };
    flag(kParamConnectFacebookChat, m_bConnectFacebookChat);
    // Always written: an empty value is how an unlinked account is stored.
    secret(kParamFacebookToken, SYSUtils::kMarkerFaceToken, m_Facebook.m_sAccessToken);
    if (!m_Twitter.m_sAccessToken.empty())
        secret(kParamTwitterAccessToken, SYSUtils::kMarkerTwitAccess, m_Twitter.m_sAccessToken);
    if (!m_Twitter.m_sAccessTokenSecret.empty())
        secret(kParamTwitterSecretToken, SYSUtils::kMarkerTwitSecret, m_Twitter.m_sAccessTokenSecret);
    flag(kParamFacebookChatNotify, m_Facebook.m_bChatNotify);
    values.emplace_back(kParamWatchShowCounter, win::FormatW(u"%d", m_nWatchShowCounter));
    flag(kParamWatchShowSearchMsg, m_bWatchShowSearchMsg);
    flag(kParamWatchSearchShowFacebookOn, m_bWatchSearchShowFacebookOn);
    return values;
}

void CGlobalParams::ReadVendorId()
{
    CRegSettings user;
    if (!user.OpenSection(u"User", false, KEY_READ))
        return;
    const std::u16string text = user.ReadStringRaw(u"VendorID");
    if (!text.empty())
        m_nCampaignId = win::LeadingInt(text);
}

void CGlobalParams::ResetForSignOut()
{
    m_InviteNetworks.Clear();
    m_Twitter = TwitterParams{};
    m_bShowTwitter = 0;
    m_Facebook = FacebookParams{};
    m_YouTube = YouTubeParams{};
    m_bShowYouTube = 1;
    m_Yahoo.Clear();
    m_Aol.Clear();
    m_Gmail.Clear();
    m_PreCall = PreCallLinks{};
    m_sPictureStoreUrl.clear();
    m_bUserShowsBuddy = 1;
    m_bUserParamsLoaded = 0;
    m_nPostCallCount = 0;
    m_nPostCallDelay = 0;
    m_nPrivacyFlags = 3;
}
