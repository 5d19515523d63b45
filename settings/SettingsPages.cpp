#include "settings/SettingsPages.h"

#include "settings/PageAlerts.h"
#include "settings/PageAudioVideo.h"
#include "settings/PageBlockedUsers.h"
#include "settings/PageConnection.h"
#include "settings/PageEMails.h"
#include "settings/PagePersonal.h"
#include "settings/PageReceivedFiles.h"
#include "settings/PageRecordedCalls.h"
#include "settings/PageSounds.h"
#include "settings/PageStartup.h"
#include "settings/PageSupport.h"
#include "settings/PageTextChat.h"
#include "settings/PageVideoCallLink.h"
#include "settings/PageVideoCallSettings.h"
#include "settings/PageVideoMessages.h"
#include "settings/SettingsPageBase.h"

const std::array<SettingsPageInfo, kSettingsPageCount>& SettingsPageTable()
{
    static const std::array<SettingsPageInfo, kSettingsPageCount> pages = {{
        {0, 8428, 8413, u"Startup", u"Startup"},
        {1, 8434, 8414, u"Audio & Video", u"Audio & Video"},
        {2, 8447, 8415, u"Text chat", u"Text Chat"},
        {3, 8452, 8416, u"Received files", u"Received files"},
        {4, 8456, 8417, u"Video messages", u"Video messages"},
        {5, 8463, 8418, u"Personal", u"Personal"},
        {6, 8473, 8419, u"Blocked users", u"Blocked users"},
        {7, 8476, 8420, u"Video call settings", u"Video call settings"},
        {8, 8486, 8421, u"Recorded calls", u"Recorded calls"},
        {9, 8491, 8422, u"Call Me link", u"Call Me link"},
        {10, 8498, 8423, u"Alerts", u"Alerts"},
        {11, 8503, 8424, u"Sounds", u"Sounds"},
        {12, 8511, 8425, u"E-mails", u"E-mails"},
        {13, 8515, 8426, u"Connection", u"Connection"},
        {14, 8524, 8427, u"Support", u"Support"},
    }};
    return pages;
}

const std::array<SettingsGroupInfo, kSettingsGroupCount>& SettingsGroupTable()
{
    static const std::array<SettingsGroupInfo, kSettingsGroupCount> groups = {{
        {4097, 8408, u"General", 0, 4},
        {4098, 8409, u"Privacy", 5, 6},
        {4099, 8410, u"Video calls", 7, 9},
        {4100, 8411, u"Notifications", 10, 12},
        {4101, 8412, u"Advanced", 13, 14},
    }};
    return groups;
}

namespace {

// The maker of a page class built from its owner and its translated title.
template <class Page>
SettingsPageMaker MakerOf()
{
    return [](CSettingsDlg& owner, const SettingsPageInfo&, const std::u16string& title) -> std::unique_ptr<CSettingsPageBase> {
        return std::make_unique<Page>(&owner, title);
    };
}

} // namespace

std::array<SettingsPageMaker, kSettingsPageCount> DefaultSettingsPageMakers()
{
    // The page classes add their rows here as they come.
    std::array<SettingsPageMaker, kSettingsPageCount> makers{};
    makers[0] = MakerOf<CPageStartup>();
    makers[1] = MakerOf<CPageAudioVideo>();
    makers[2] = MakerOf<CPageTextChat>();
    // The data folder pages, the alerts and the sounds.
    makers[3] = MakerOf<CPageReceivedFiles>();
    makers[4] = MakerOf<CPageVideoMessages>();
    makers[8] = MakerOf<CPageRecordedCalls>();
    makers[10] = MakerOf<CPageAlerts>();
    makers[11] = MakerOf<CPageSounds>();
    // The privacy, call, e-mail, connection and support pages.
    makers[5] = MakerOf<CPagePersonal>();
    makers[6] = MakerOf<CPageBlockedUsers>();
    makers[7] = MakerOf<CPageVideoCallSettings>();
    makers[9] = MakerOf<CPageVideoCallLink>();
    makers[12] = MakerOf<CPageEMails>();
    makers[13] = MakerOf<CPageConnection>();
    makers[14] = MakerOf<CPageSupport>();
    return makers;
}

std::array<SettingsPageMaker, kSettingsPageCount>& SettingsPageMakers()
{
    static std::array<SettingsPageMaker, kSettingsPageCount> makers = DefaultSettingsPageMakers();
    return makers;
}
