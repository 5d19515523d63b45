#include "model/VelmoCookieClient.h"

#include "platform/threads/File.h"
#include "platform/win/ShellFolders.h"
#include "runtime/FileFinder.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"

namespace {

constexpr const WCHAR* kCookieFileName = u"user_data.sol";
constexpr const WCHAR* kCookieSubPath = u"/FlashCoockie/Velmo.swf";

bool OpensForReading(const std::u16string& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

} // namespace

CVelmoCookieClient::CVelmoCookieClient() { Load(); }

void CVelmoCookieClient::Clear()
{
    for (std::u16string* f : {&m_sCampaignID, &m_sFriendID, &m_sRoomID, &m_sMail, &m_sWebRegID, &m_sDisplayName,
                              &m_sExtra1, &m_sExtra2, &m_sExtra3})
        f->clear();
}

std::u16string CVelmoCookieClient::GetSharedObjectsFolder()
{
    std::u16string home = win::GetHomeFolder();
    if (home.empty())
        return {};
    return home + u"/.macromedia/Flash_Player/#SharedObjects";
}

std::u16string CVelmoCookieClient::GetSiteFolder()
{
    CSettingsReg::CConn conn;
    conn.Load();
    return conn.WebPortal.Host;
}

void CVelmoCookieClient::Load()
{
    const std::u16string root = GetSharedObjectsFolder();
    const std::u16string site = GetSiteFolder();
    if (root.empty() || site.empty())
        return;
    std::u16string newest;
    for (CFileFinder sub(root, u"*"); sub.IsValid(); sub.FindNext()) {
        const CFileFinder::FindData& d = sub.GetFindData();
        if (!(d.attributes & CFileFinder::kAttributeDirectory) || d.fileName == u"." || d.fileName == u"..")
            continue;
        const std::u16string folder = root + u"/" + d.fileName + u"/" + site + kCookieSubPath;
        CFileFinder file(folder, kCookieFileName);
        if (!file.IsValid() || (file.GetFindData().attributes & CFileFinder::kAttributeDirectory))
            continue;
        std::u16string path;
        file.GetFilePath(path);
        if (file.GetFindData().lastWriteTime > m_ftLastWrite && OpensForReading(path)) {
            m_ftLastWrite = file.GetFindData().lastWriteTime;
            newest = std::move(path);
        }
    }
    if (newest.empty())
        return;
    const std::u16string text = ReadSharedObject(newest);
    if (!text.empty())
        Parse(text);
}

void CVelmoCookieClient::Parse(const std::u16string& text)
{
    struct Field {
        std::u16string* value;
        const WCHAR* found;   // logged with the value
        const WCHAR* missing; // logged when the field is not there
    };
    const Field fields[] = {
        {&m_sCampaignID, u"<<$$COOKIE$$>> - m_sCampaignID id : %s", nullptr},
        {&m_sFriendID, u"<<$$COOKIE$$>> - m_sFriendID id : %s", u"didn't find <friend id>"},
        {&m_sMail, u"<<$$COOKIE$$>> - m_sMail id : %s", u"didn't find <mail>"},
        {&m_sRoomID, u"<<$$COOKIE$$>> - m_sRoomID id : %s", u"didn't find <room id>"},
        {&m_sWebRegID, u"<<$$COOKIE$$>> - m_sWebRegID id : %s", u"didn't find <WebRegID>"},
        {&m_sDisplayName, nullptr, u"didn't find display name"},
        {&m_sExtra1, nullptr, nullptr},
        {&m_sExtra2, nullptr, nullptr},
        {&m_sExtra3, nullptr, nullptr},
    };
    try {
        size_t start = 0;
        for (const Field& f : fields) {
            const size_t end = text.find(u';', start);
            if (end == std::u16string::npos) {
                if (f.missing)
                    LogWrite(LOG_SITE("guts", LOG_ERROR), f.missing);
                return;
            }
            f.value->assign(text, start, end - start);
            if (f.found)
                LogWrite(LOG_SITE("guts", LOG_INFO), f.found, f.value->c_str());
            start = end + 1;
        }
    } catch (...) {
        // The fields read so far stay.
    }
}

std::u16string CVelmoCookieClient::GetValue(int kind) const
{
    if (kind == kFriendId || kind == kMail || kind == kWebRegId) {
        CRegSettings dm;
        if (dm.OpenSection(u"DM", false, KEY_READ)) {
            std::u16string value;
            dm.ReadString(kind == kFriendId ? u"friendId" : kind == kMail ? u"mail" : u"velmoId", value, u"");
            return value;
        }
    }
    switch (kind) {
    case kCampaignId: return m_sCampaignID;
    case kFriendId: return m_sFriendID;
    case kRoomId: return m_sRoomID;
    case kMail: return m_sMail;
    case kWebRegId: return m_sWebRegID;
    case kDisplayName: return m_sDisplayName;
    case kExtra1: return m_sExtra1;
    case kExtra2: return m_sExtra2;
    case kExtra3: return m_sExtra3;
    default: return {};
    }
}
