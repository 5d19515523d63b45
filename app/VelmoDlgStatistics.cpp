// The main window's part of the usage statistics: the snapshot of the client, the machine and the
// contact list that the statistics object asks for before it saves its file, and the values recorded
// once a sign-in has completed; the processor description the main window keeps for the services.
#include "app/MachineInfo.h"
#include "app/VelmoDlg.h"

#include "devices/MediaDeviceMgr.h"
#include "im/ChatHistoryMgr.h"
#include "model/AppHelpers.h"
#include "model/ExtendedRosterMgr.h"
#include "model/GUIUsers.h"
#include "model/JabberCtx.h"
#include "model/MsgCatalog.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/win/Format.h"
#include "platform/win/Text.h"
#include "rosterui/GroupTree.h"
#include "runtime/CpuInfo.h"
#include "runtime/Log.h"
#include "runtime/RegSettings.h"
#include "runtime/SettingsReg.h"
#include "services/AppIds.h"
#include "services/AppShell.h"

#define VELMODLG_LOG(level) LOG_SITE_NAMED("velm", u"VelmoDlg", level)

namespace {

// The statistics ids the main window reports.
enum : DWORD {
    kStatUsersCount = 24,
    kStatUnknownContacts = 25,
    kStatPendingUsers = 28,
    kStatViewMode = 30,
    kStatGroupBy = 31,
    kStatSignedIn = 35,
    kStatHasPicture = 36,
    kStatVersion = 37,
    kStatHasWebcam = 38,
    kStatCamera = 39,
    kStatMemory = 40,
    kStatCpuClock = 41,
    kStatCpuText = 42,
    kStatOsVersion = 76,
    kStatScreen = 81,
    kStatLanguage = 86,
    kStatExtendedRoster = 89,
    kStatWithPhone = 90,
    kStatJava = 124,
    kStatMacAddress = 134,
    kStatChatMessages = 175,
    kStatSaveChatHistory = 176,
    kStatChatPartners = 177,
    kStatUnknownPhoneBook = 200,
    kStatOfflineChats = 213,
    kStatSocialConnected = 236,
    kStatSocialContacts = 239,
    kStatKnownAccounts = 241,
    kStatPlatform = 297,
    kStatDMGuid = 298,
};

void VelmoDlgStatisticsSetText(DWORD id, const std::u16string& text) { PostStatisticText(id, text.c_str()); }

// The contact counts of one pass over the user directory.
struct ContactCounts {
    DWORD contacts = 0, unknown = 0, unknownPhoneBook = 0, knownAccounts = 0, withPhone = 0, pending = 0;
};

ContactCounts CountContacts()
{
    ContactCounts c;
    for (const auto& [key, user] : GetUserDirectory().Entries()) {
        if (!user)
            continue;
        if (user->IsContact()) {
            ++c.contacts;
            const int type = user->GetUserType();
            if (user->m_nPresence == PRESENCE_UNKNOWN)
                ++(type == USER_PHONEBOOK ? c.unknownPhoneBook : c.unknown);
            else if (type == USER_REGULAR)
                ++c.knownAccounts;
            // Mobile, home and office number: the first one tried that is set counts.
            for (int kind = 0; kind < 3; ++kind)
                if (!user->GetPhoneNumber(kind).empty()) {
                    ++c.withPhone;
                    break;
                }
        }
        if (user->m_dwSubscription.load() & 0x8)
            ++c.pending;
    }
    return c;
}

std::u16string ReadDMGuid()
{
    CUserRegKey key;
    std::u16string value;
    if (key.Open(u"Software\\Velmo\\Main", false))
        key.ReadString(u"DMGuid", u"", value);
    return value;
}

} // namespace

bool CVelmoDlg::GetCPUInfo(DWORD& clock, std::u16string& text)
{
    try {
        if (m_strCPUInfo.empty()) {
            CPUAssembly cpu;
            if (!cpu.Detect())
                return false;
            m_dwCPUClock = cpu.GetClockMHz();
            m_strCPUInfo = win::FormatW(u"Name:%s, Vendor:%s, Family:%d, Model:%d",
                                        win::Utf8ToUtf16(cpu.GetName() ? cpu.GetName() : "").c_str(),
                                        win::Utf8ToUtf16(cpu.GetVendor() ? cpu.GetVendor() : "").c_str(),
                                        static_cast<int>(cpu.GetFamily()), static_cast<int>(cpu.GetModel()));
        }
        clock = m_dwCPUClock;
        text = m_strCPUInfo;
        return true;
    } catch (...) {
        LogWrite(VELMODLG_LOG(LOG_ERROR), u"CVelmoDlg::GetCPUInfo");
        return false;
    }
}

void CVelmoDlg::CollectStatistics()
{
    VelmoDlgStatisticsSetText(kStatVersion, GetAppVersionString());
    VelmoDlgStatisticsSetText(kStatOsVersion, GetOSVersion());
    const std::u16string java = GetJavaRuntimeVersion();
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CVelmoDlg() - JAVA RUN TIME VERSION : %s", java.c_str());
    VelmoDlgStatisticsSetText(kStatJava, java);
    const std::u16string mac = GetMacAddressText();
    LogWrite(VELMODLG_LOG(LOG_INFO), u"CVelmoDlg::CVelmoDlg() - MAC Address : %s", mac.c_str());
    VelmoDlgStatisticsSetText(kStatMacAddress, mac);
    const CObjPtr<CGUIUser> me = GetSignedInUser();
    PostStatistic(kStatHasPicture, me && !me->m_Picture.IsEmpty() ? 1 : 0);

    const ContactCounts counts = CountContacts();
    PostStatistic(kStatKnownAccounts, counts.knownAccounts);
    PostStatistic(kStatUsersCount, counts.contacts);
    PostStatistic(kStatUnknownContacts, counts.unknown);
    PostStatistic(kStatPendingUsers, counts.pending);
    const CGroupTree* tree = MainTree();
    PostStatistic(kStatViewMode, tree ? static_cast<DWORD>(tree->m_nViewMode) : 0);
    PostStatistic(kStatGroupBy, tree ? static_cast<DWORD>(tree->m_nGroupBy) : 0);
    PostStatistic(kStatWithPhone, counts.withPhone);
    PostStatistic(kStatUnknownPhoneBook, counts.unknownPhoneBook);
    if (CExtendedRosterMgr* roster = CExtendedRosterMgr::GetInstance()) {
        const CObjPtr<CGUIUsers> book = roster->GetPhoneBook();
        PostStatistic(kStatExtendedRoster, book ? static_cast<DWORD>(book->GetCount()) : 0);
    }

    DWORD clock = 0;
    std::u16string cpu;
    GetCPUInfo(clock, cpu);
    PostStatistic(kStatCpuClock, clock);
    VelmoDlgStatisticsSetText(kStatCpuText, cpu);
    PostStatistic(kStatMemory, GetPhysicalMemoryMB());
    VelmoDlgStatisticsSetText(kStatScreen, win::FormatW(u"%dx%d", GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                      GetSystemMetrics(SM_CYVIRTUALSCREEN)));
    VelmoDlgStatisticsSetText(kStatLanguage, i18n::Locale::Get().GetLanguageName());

    int64_t messages = 0, partners = 0;
    CChatHistoryMgr& chats = CChatHistoryMgr::Instance();
    if (chats.IsDBInitialized())
        chats.GetCounts(messages, partners);
    PostStatistic(kStatChatMessages, static_cast<DWORD>(messages));
    PostStatistic(kStatChatPartners, static_cast<DWORD>(partners));
    CSettingsReg::CGeneral general;
    general.Load();
    PostStatistic(kStatSaveChatHistory, general.SaveChatHistory ? 1 : 0);
    // Reported once: the next collection counts only offline chats that arrive meanwhile.
    PostStatistic(kStatOfflineChats, static_cast<DWORD>(m_nOfflineChatHighest));
    m_nOfflineChatHighest = 0;

    IJabberCtx* social = SocialJabberCtx();
    PostStatistic(kStatSocialConnected, social && social->IsConnected() ? 1 : 0);
    PostStatistic(kStatSocialContacts, social ? static_cast<DWORD>(social->CountAndClearContacts()) : 0);
    VelmoDlgStatisticsSetText(kStatPlatform, u"Win PC");
    VelmoDlgStatisticsSetText(kStatDMGuid, ReadDMGuid());
}

void CVelmoDlg::RecordSignInStatistics()
{
    PostStatistic(kStatSignedIn, 1);
    if (!g_pMediaDeviceMgr)
        return;
    if (g_pMediaDeviceMgr->GetVideoDeviceCount() > 0)
        PostStatistic(kStatHasWebcam, 1);
    CSettingsReg::CVideo video;
    video.Load();
    CVideoDeviceInfo camera;
    std::u16string id;
    if (g_pMediaDeviceMgr->FindVideoDevice(video.Camera, camera) &&
        CMediaDeviceMgr::GetDeviceIdFromPath(camera.strDevicePath, id))
        VelmoDlgStatisticsSetText(kStatCamera, camera.strName + u"@" + id);
}
