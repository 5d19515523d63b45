// The replay of the desktop commands that arrived while nobody was signed in: once the first roster
// of the sign-in is in, each kept command runs in a fixed order as its action runs when signed in,
// answering nobody.
#include "app/VelmoDlg.h"

#include "app/CmdText.h"
#include "app/CmdUsers.h"
#include "services/MainDlg.h"
#include "model/GUIUsers.h"
#include "runtime/Log.h"

#include <algorithm>

namespace {

// The keys in the order they run. The sending of files from the button (12) runs after the search
// of contacts it usually follows.
constexpr int kReplayOrder[] = {
    CVelmoDlg::kPendingCall, CVelmoDlg::kPendingInvite, CVelmoDlg::kPendingVod, CVelmoDlg::kPendingVodn,
    CVelmoDlg::kPendingInviteByMail, CVelmoDlg::kPendingInviteVideoMessage, CVelmoDlg::kPendingInviteSocial,
    CVelmoDlg::kPendingInviteChat, CVelmoDlg::kPendingImport, CVelmoDlg::kPendingEditMyCard,
    CVelmoDlg::kPendingChangePassword, CVelmoDlg::kPendingPictureFromFile, CVelmoDlg::kPendingPictureFromWebcam,
    CVelmoDlg::kPendingMostFrequent, CVelmoDlg::kPendingHistoryVideoMessages, CVelmoDlg::kPendingCallSupport,
    CVelmoDlg::kPendingNewInvite, CVelmoDlg::kPendingWelcomeCenter, CVelmoDlg::kPendingFacebookInvite,
    CVelmoDlg::kPendingSideCarOpen, CVelmoDlg::kPendingSideCarOpenWB, CVelmoDlg::kPendingWatchTogetherSearch,
    CVelmoDlg::kPendingWatchTogether, CVelmoDlg::kPendingHistoryCalls, CVelmoDlg::kPendingHistoryFiles,
    CVelmoDlg::kPendingHistoryRecordings, CVelmoDlg::kPendingEditMyCardPage, CVelmoDlg::kPendingEnterRoom,
    CVelmoDlg::kPendingPhoneBook, CVelmoDlg::kPendingSetEthnicity, CVelmoDlg::kPendingSettings,
    CVelmoDlg::kPendingSortBy, CVelmoDlg::kPendingViewBy, CVelmoDlg::kPendingContactsTab,
    CVelmoDlg::kPendingSearchContact, CVelmoDlg::kPendingSearchContactEx, CVelmoDlg::kPendingSendFilesButton,
    CVelmoDlg::kPendingChat, CVelmoDlg::kPendingVideoMessage, CVelmoDlg::kPendingSendFiles,
    CVelmoDlg::kPendingViewContactCard, CVelmoDlg::kPendingRemoveContact, CVelmoDlg::kPendingSendContactList,
    CVelmoDlg::kPendingRenameContact, CVelmoDlg::kPendingReplaceContactPicture,
    CVelmoDlg::kPendingRestoreContactPicture, CVelmoDlg::kPendingChangeStatus, CVelmoDlg::kPendingVodButton,
    CVelmoDlg::kPendingImportOutlook, CVelmoDlg::kPendingOwnRoom,
};

bool VelmoDlgPendingCommandsCountsAsContact(CGUIUser* user) { return user && user->IsContact(); }


} // namespace

LRESULT CVelmoDlg::OnRunPendingCommands(WPARAM, LPARAM)
{
    if (m_pendingCommands.empty())
        return 0;
    for (const int key : kReplayOrder) {
        auto it = m_pendingCommands.find(key);
        if (it == m_pendingCommands.end())
            continue;
        const std::u16string text = it->second;
        // The own room's entry stays until the sign-out, and the replay ends with it.
        if (key == kPendingOwnRoom) {
            RunCommandAction(key);
            return 0;
        }
        m_pendingCommands.erase(it);
        switch (key) {
        case kPendingCall: CallUsersCmd(text, nullptr); break;
        case kPendingInvite:
            if (!InviteCommandUser(text, u"", m_pReplayOwnNameBox))
                return 0;
            break;
        case kPendingVod: OpenVideoMessageById(text); break;
        case kPendingVodn: {
            const size_t colon = text.find(u':');
            if (colon == std::u16string::npos || colon == 0 || colon + 1 == text.size())
                return 0;
            if (!OpenReceivedVideoMessage(text.substr(0, colon), text.substr(colon + 1)))
                return 0;
            break;
        }
        case kPendingSideCarOpen:
        case kPendingSideCarOpenWB:
            if (IMainDlgHost* host = GetMainDlgHost())
                host->OnCommandSideCarOpen(text, key == kPendingSideCarOpen ? 1 : 0);
            break;
        case kPendingWatchTogetherSearch: RunStartWatchTogetherSearch(); break;
        case kPendingEditMyCardPage: ShowModule(MODULE_EDIT_MY_CARD, nullptr, u"", nullptr, CommandPage(text), u"", 0); break;
        case kPendingEnterRoom: OnCommandVCallEnterRoom(text, nullptr); break;
        case kPendingWatchTogether: OnCommandWatchTogether(text); break;
        case kPendingSetEthnicity: CallWSToSetEthnicity(text); break;
        case kPendingSettings: ShowModule(MODULE_SETTINGS, nullptr, u"", nullptr, CommandPage(text), u"", 0); break;
        case kPendingSortBy:
        case kPendingViewBy: SortOrViewByCommand(key, text); break;
        case kPendingContactsTab: break; // the action showed the window already
        case kPendingChat:
            if (!OpenCommandChat(text))
                return 0;
            break;
        case kPendingVideoMessage:
        case kPendingSendFiles: {
            // Without ids the window opens for nobody yet; with them, for the accepted contacts among them.
            const int module = key == kPendingVideoMessage ? MODULE_RECORD_VIDEO_MESSAGE : MODULE_SELECT_FILES;
            if (text.empty())
                ShowModule(module, nullptr, u"", nullptr, 0, u"", 0);
            else
                OpenForCommandUsers(module, CommandUsers(text, false, IsAcceptedContact), 0);
            break;
        }
        case kPendingRemoveContact:
            OpenForCommandUsers(MODULE_REMOVE_CONTACT, CommandUsers(text, false, VelmoDlgPendingCommandsCountsAsContact), 0);
            break;
        case kPendingSendContactList:
            OpenForCommandUsers(MODULE_SEND_CONTACT_LIST, CommandUsers(text, false, IsAcceptedContact), 1);
            break;
        case kPendingViewContactCard:
        case kPendingRenameContact:
        case kPendingReplaceContactPicture:
        case kPendingRestoreContactPicture: RunForCommandUser(key, CommandUser(text, false)); break;
        case kPendingChangeStatus: ChangeStatusByCommand(text, false); break;
        case kPendingInviteByMail:
        default: RunCommandAction(key); break;
        }
    }
    return 0;
}
