#include "guidlgs/HelpTopics.h"

#include "guiutils/HelpTopic.h"
#include "guiutils/ShellOpen.h"
#include "model/MsgCatalog.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "services/AppIds.h"
#include "services/AppShell.h"

#include <array>

namespace {

// The page anchors by topic id; every anchor but those of topics 11 and 29 jumps inside the help page.
constexpr std::array<const char16_t*, 84> kAnchors = {
    u"#Sound_problem.htm", // 0
    u"#Microphone_failed_test.htm", // 1
    u"#Change_your_connection_settings.htm", // 2
    u"#Change_your_video_options.htm", // 3
    u"#Change_your_audio_devices.htm", // 4
    u"#Define_your_audio_video_message_settings.htm", // 5
    u"#Camera_not_working_properly_in_video_message.htm#nopreview", // 6
    u"#Connection_test_failed.htm", // 7
    u"#Send_a_new_voice_or_video_message.htm", // 8
    u"#using_messages.htm", // 9
    u"#Microphone_not_working_properly.htm", // 10
    u"Camera_not_working_properly_in_video_message.htm", // 11
    u"#Sound_problem.htm", // 12
    u"#lost_files.htm", // 13
    u"#file_format.htm", // 14
    nullptr, // 15
    nullptr, // 16
    nullptr, // 17
    nullptr, // 18
    nullptr, // 19
    u"#Add_a_contact_to_your_contact_list.htm", // 20
    u"#Import_Tarn_Video_contacts_from_your_email_contacts.htm", // 21
    u"#using_text_chat.htm", // 22
    u"#send_files.htm", // 23
    u"#received_files_settings.htm", // 24
    u"#Velmo.htm", // 25
    u"#change_general_settings.htm", // 26
    u"#notifications.htm", // 27
    u"#set_sound_notifications.htm", // 28
    u"supportcenter.html", // 29
    u"#Camera_not_working_properly_in_video_message.htm#notactivated", // 30
    u"#Camera_not_working_properly_in_video_message.htm", // 31
    u"#Microphone_not_working_properly.htm#notactivated", // 32
    u"#Microphone_not_working_properly.htm#notdetected", // 33
    u"#bandwidth_problem.htm", // 34
    u"#participate_video_call.htm", // 35
    u"#login_main.htm", // 36
    u"#edit_card.htm", // 37
    u"#Tell_a_friend_about_Tarn_Video.htm", // 38
    u"#manage_blocked_contacts.htm", // 39
    u"#create_group.htm", // 40
    u"#view_call_history.htm", // 41
    u"#Manage_video_messages.htm", // 42
    u"#Manage your received files.htm", // 43
    u"#send_contact_list.htm", // 44
    u"#get_new_account.htm", // 45
    u"#Edit_your_personal_settings_attach_photo.htm", // 46
    u"#Display_a_contacts_card.htm", // 47
    u"#cpu.htm", // 48
    u"#privacy.htm", // 49
    u"#recorded.htm", // 50
    u"#external.htm", // 51
    u"#managerecorded.htm", // 52
    u"#managephonebk.htm", // 53
    u"#invitefriends.htm#email", // 54
    u"#invitefriends.htm#video", // 55
    u"#managephonebk.htm", // 56
    nullptr, // 57
    u"#Send_a_new_voice_or_video_message.htm#addrecip", // 58
    u"#Change_your_video_options.htm#upload", // 59
    u"#change_general_settings.htm", // 60
    u"#emails.htm", // 61
    u"#support.htm", // 62
    u"#Change_your_connection_settings.htm", // 63
    u"#change_general_settings.htm", // 64
    u"#invitefriends.htm#im", // 65
    u"#invitefriends.htm#Socialnetwork", // 66
    u"#notifications.htm#tips", // 67
    nullptr, // 68
    nullptr, // 69
    u"#webvideocall.htm", // 70
    u"#video_call_settings.htm", // 71
    u"#change_general_settings.htm", // 72
    u"#Change_your_video_options.htm#resolution", // 73
    u"#call_non_velmo.htm", // 74
    u"#videocallroom.htm", // 75
    u"#callnonvelmo.htm", // 76
    u"#video_call_settings.htm", // 77
    u"#Microphone_not_working_properly.htm", // 78
    u"#chat_history.htm", // 79
    u"#participate in the conversation.htm", // 80
    u"#lostconnection.htm", // 81
    u"#video3Dacceleration.htm", // 82
    u"#video_low_memory.htm", // 83
};

constexpr int kSupportCenterTopic = 29;
constexpr int kMainHelpTopic = 25;

} // namespace

const char16_t* GetHelpTopicAnchor(int topic)
{
    return topic >= 0 && topic < static_cast<int>(kAnchors.size()) ? kAnchors[topic] : nullptr;
}

std::u16string MakeHelpTopicUrl(int topic, const std::u16string& version, const std::u16string& language,
                                const std::u16string& helpAddress, const std::u16string& productSite)
{
    const char16_t* anchor = GetHelpTopicAnchor(topic);
    if (!anchor)
        return {};
    if (topic == kSupportCenterTopic)
        return EscapeAddressSpaces(productSite + u"/" + anchor);
    const size_t dot = version.rfind(u'.');
    const std::u16string cut = dot == std::u16string::npos ? version.substr(0, 5) : version.substr(0, dot);
    return EscapeAddressSpaces(helpAddress + u"/windows/" + cut + u"/" + language + u"/" + anchor);
}

std::u16string EscapeAddressSpaces(const std::u16string& address)
{
    std::u16string escaped;
    escaped.reserve(address.size());
    for (char16_t c : address) {
        if (c == u' ')
            escaped += u"%20";
        else
            escaped += c;
    }
    return escaped;
}

std::u16string GetHelpTopicUrl(int topic)
{
    if (!GetHelpTopicAnchor(topic))
        return {};
    return MakeHelpTopicUrl(topic, GetAppVersionString(), GetLanguageCode2(),
                            CSettingsReg::CConn::LoadText(kHelpAddressValue, kDefaultHelpAddress),
                            CSettingsReg::CConn::LoadText(kProductSiteValue, kDefaultProductSite));
}

void OpenHelpTopicPage(int topic)
{
    const std::u16string address = GetHelpTopicUrl(topic);
    if (!address.empty())
        OpenUrl(address);
    // Counted also when nothing opened: the user asked for help.
    PostStatistic(topic == kMainHelpTopic ? kStatHelpMain : kStatHelpTopic, 0);
}

void InstallHelpTopics() { SetHelpTopicOpener(&OpenHelpTopicPage); }

void OpenUrl(const std::u16string& address)
{
    switch (ShellOpen(address)) {
    case ShellOpenResult::Refused:
        LogWrite(LOG_SITE("gdgs", LOG_WARNING), u"OpenUrl: refused to open [%s]", address.c_str());
        break;
    case ShellOpenResult::Failed:
        LogWrite(LOG_SITE("gdgs", LOG_WARNING), u"OpenUrl: could not open [%s]", address.c_str());
        break;
    default:
        break;
    }
}

std::u16string GetLanguageCode2() { return i18n::Locale::Get().GetLanguageCode(true); }
