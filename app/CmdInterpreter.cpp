// The desktop command interpreter: the keyword table with its forms and access classes, the steps
// every command goes through, and the error texts of the reply lines.
#include "app/CmdWnd.h"

#include "app/CmdText.h"
#include "model/VCard.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/MainDlg.h"

#include <string>
#include <type_traits>
#include <vector>

namespace {

using Access = CCmdWnd::Access;
using CS = CCmdWnd::ClientState;

// Rows of the table by what they do.
constexpr CCmdWnd::Keyword Plain(const char16_t* name, Access access, CS::PlainHandler handler = nullptr)
{
    return {name, access, true, false, handler, nullptr};
}
constexpr CCmdWnd::Keyword GetSet(const char16_t* name, Access access, CS::PropertyHandler handler = nullptr)
{
    return {name, access, false, true, nullptr, handler};
}
constexpr CCmdWnd::Keyword CmdInterpreterBoth(const char16_t* name, Access access, CS::PlainHandler plain = nullptr,
                                CS::PropertyHandler getSet = nullptr)
{
    return {name, access, true, true, plain, getSet};
}
// Accepted in every form without any action.
constexpr CCmdWnd::Keyword Inert(const char16_t* name)
{
    return {name, Access::None, false, false, nullptr, nullptr};
}

constexpr Access kOpen = Access::Open;
constexpr Access kTrusted = Access::Trusted;

// The words that run while the signed-in user's connection is lost, compared without regard to case.
bool RunsWithoutConnection(const std::u16string& word)
{
    const std::u16string lower = contact_text::ToLower(word);
    return lower == u"activate" || lower == u"signout" || lower == u"exit" || lower == u"callsupport" ||
           lower.find(u"chat") != std::u16string::npos;
}

} // namespace

template <auto Action>
void CCmdWnd::ClientState::Forward(const std::u16string& rest)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    using A = decltype(Action);
    if constexpr (std::is_invocable_v<A, IMainDlgHost&, const std::u16string&, ICmdClientReplies*>)
        (host->*Action)(rest, this);
    else if constexpr (std::is_invocable_v<A, IMainDlgHost&, const std::u16string&>)
        (host->*Action)(rest);
    else
        (host->*Action)();
}

const std::vector<CCmdWnd::Keyword>& CCmdWnd::Keywords()
{
    static const std::vector<Keyword> table = {
        CmdInterpreterBoth(u"CALL", kOpen, &CS::OnCall, &CS::OnCallProperty),
        Plain(u"SEARCH", kOpen, &CS::OnSearch),
        Plain(u"ACTIVATE", kTrusted, &CS::OnActivate),
        Plain(u"VOD", kTrusted, &CS::OnVod),
        Plain(u"VODN", kTrusted, &CS::OnVodn),
        Plain(u"EXIT", kTrusted, &CS::OnExit),
        Plain(u"INV_M", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandInvM>),
        Plain(u"INV_VM", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandInvVM>),
        Plain(u"INV_SN", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandInvSN>),
        Plain(u"INV_IM", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandInvIM>),
        Plain(u"INVITE", kTrusted, &CS::OnInvite),
        Plain(u"LOGIN", kTrusted, &CS::OnLogin),
        GetSet(u"USER", kOpen, &CS::OnUser),
        Plain(u"CREATE", kOpen, &CS::OnCreate),
        CmdInterpreterBoth(u"CHAT", kOpen, &CS::OnChat, &CS::OnChatProperty),
        Plain(u"VIDEOMSG", kOpen, &CS::OnVideoMsg),
        Inert(u"GROUP"),
        Plain(u"SENDFILES", kOpen, &CS::OnSendFiles),
        GetSet(u"SESSION", kOpen, &CS::OnSetSession),
        Plain(u"BLOCK", kOpen, &CS::OnBlock),
        Plain(u"IMPORT", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandImport>),
        Plain(u"BSETTINGSTESTCAMERA", kTrusted),
        Plain(u"BSENDFILES", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandBSendFiles>),
        Plain(u"BVOD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandBVod>),
        Plain(u"BIMPORT", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandBImport>),
        Plain(u"BINVITEBYMAIL", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandBInviteByMail>),
        Plain(u"OPEN", kTrusted, &CS::OnActivate),
        Plain(u"LOGOUTLOGIN", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandLogoutLogin>),
        Plain(u"PHONETAB", kTrusted),
        Plain(u"CONTACTSTAB", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandContactsTab>),
        Plain(u"CALLMETAB", kTrusted),
        Plain(u"SKYPETAB", kTrusted),
        Plain(u"VCALLACTION", kOpen, &CS::OnVCallAction),
        GetSet(u"VCALLDEVICES", kOpen, &CS::OnVCallDevices),
        GetSet(u"VERSION", kOpen, &CS::OnVersion),
        GetSet(u"WEBLINK", kOpen, &CS::OnWebLink),
        Inert(u"USERSTATE"),
        GetSet(u"DISPLAYNAME", kOpen, &CS::OnDisplayName),
        Plain(u"SETTINGS", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSettings>),
        Plain(u"CHANGESTATUS", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandChangeStatus>),
        Plain(u"EDITMYCARD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandEditMyCard>),
        Plain(u"CHANGEPASSWORD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandChangePassword>),
        Plain(u"CHANGEDISPLAYPICFROMFILE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandChangeDisplayPicFromFile>),
        Plain(u"CHANGEDISPLAYPICFROMWEBCAM", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandChangeDisplayPicFromWebcam>),
        Plain(u"HISTORYVM", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandHistoryVM>),
        Plain(u"HISTORYVC", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandHistoryVC>),
        Plain(u"HISTORYSF", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandHistorySF>),
        Plain(u"HISTORYVCLR", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandHistoryVCLR>),
        Plain(u"HISTORYPB", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandHistoryPB>),
        Plain(u"HISTORYEA", kTrusted),
        Plain(u"SEARCHCONTACT", kTrusted, &CS::OnSearchContact),
        Plain(u"SEARCHCONTACTEX", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSearchContactEx>),
        Plain(u"MANAGEBLOCKCONTACTS", kTrusted, &CS::OnManageBlockContacts),
        Plain(u"SHOWMOSTFREQUENTLY", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandShowMostFrequently>),
        Plain(u"SORTBY", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSortBy>),
        Plain(u"VIEWBY", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandViewBy>),
        Plain(u"CHATCMD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandChatCMD>),
        Plain(u"VMCMD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandVMCMD>),
        Plain(u"SENDFILESCMD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSendFilesCMD>),
        Plain(u"VIEWCONTACTCARD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandViewContactCard>),
        Plain(u"REMOVECONTACT", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandRemoveContact>),
        Plain(u"BLOCKCMD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandBlockCMD>),
        Plain(u"UNBLOCKCMD", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandUnblockCMD>),
        Plain(u"SENDCONTACTLIST", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSendContactList>),
        Inert(u"SENDFAVORITELIST"),
        Inert(u"ADDFAVORITE"),
        Inert(u"SWITCHFAVORITEMODE"),
        Plain(u"RENAMECONTACT", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandRenameContact>),
        Plain(u"REPLACECONTACTPICTURE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandReplaceContactPicture>),
        Plain(u"RESTORECONTACTPICTURE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandRestoreContactPicture>),
        Plain(u"SETLANG", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSetLang>),
        Plain(u"SWITCHSIDEBAR", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSwitchSideBar>),
        Plain(u"PHONECALL", kTrusted),
        Plain(u"SETETHNICITY", kTrusted, &CS::OnSetEthnicity),
        Plain(u"DONOTSHOWWELCOMEPOPUP", kTrusted),
        Plain(u"EDITMYCARDPAGE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandEditMyCardPage>),
        Plain(u"CLICKBUYCREDITS", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandClickBuyCredits>),
        Plain(u"SIGNOUT", kTrusted, &CS::Forward<&IMainDlgHost::SignOutOrSignIn>),
        Plain(u"SIGNIN", kTrusted, &CS::Forward<&IMainDlgHost::SignOutOrSignIn>),
        Plain(u"IMPORTOUTLOOK", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandImportOutlook>),
        Inert(u"INVITESKYPE"),
        Plain(u"WEBVIDEOCALLLINK", kTrusted),
        Plain(u"VELMOBUDDY", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandVelmoBuddy>),
        Plain(u"NEWINVITE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandNewInvite>),
        CmdInterpreterBoth(u"RECORDED", kOpen, nullptr, &CS::OnRecordedProperty),
        Plain(u"VCALLENTERROOM", kTrusted, &CS::OnVCallEnterRoom),
        Plain(u"FACEBOOKINVITE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandFacebookInvite>),
        Plain(u"WELCOMECENTER", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandWelcomeCenter>),
        Plain(u"SIDECAROPEN", kTrusted, &CS::OnSideCarOpen),
        Plain(u"SIDECAROPENWB", kTrusted, &CS::OnSideCarOpenWB),
        Plain(u"SIDECARCLOSE", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandSideCarClose>),
        Plain(u"CALLSUPPORT", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandCallSupport>),
        Plain(u"VIDEOOPTINOUT", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandVideoOptInOut>),
        Plain(u"STARTWATCHTOGETHERSEARCH", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandStartWatchTogetherSearch>),
        Plain(u"WATCHTOGETHER", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandWatchTogether>),
        Plain(u"WATCHTOGETHERBANNER", kTrusted, &CS::Forward<&IMainDlgHost::OnCommandWatchTogetherBanner>),
    };
    return table;
}

const CCmdWnd::Keyword* CCmdWnd::FindKeyword(const std::u16string& name)
{
    if (name.empty())
        return nullptr;
    for (const Keyword& row : Keywords())
        if (name == row.name)
            return &row;
    return nullptr;
}

std::u16string CCmdWnd::ApiErrorText(unsigned code)
{
    switch (code & 0xFFFFu) {
    case 1: return u"Access denied";
    case 2: return u"Invalid Id";
    case 3: return u"Syntax error";
    case 4: return u"You need log in before";
    case 5: return u"You cannot call someone who is offline";
    case 6: return u"Call busy";
    case 7: return u"Userlist is empty";
    case 8: return u"Invalid property";
    case 9: return u"Other search is active";
    case 10: return u"Other user's property get is active";
    case 11: return u"Other chat session is active";
    case 12: return u"Dialing this country is not supported";
    case 13: return u"One or more of the users you chose are currently in the 'Pending' list.";
    case 14: return u"You cannot start a chat with more than one offline user.";
    case 15: return u"This opperation was not approved by user.";
    case 16: return u"Are you trying to call an e-mail address???";
    case 17: return u"This user is already in this call.";
    case 22: return u"The number you are trying to dial is invalid.";
    case 23: return u"You have already used all of your minutes of free phone calls";
    case 24: return u"The conference can have up to 6 Velmo participants";
    case 25: return u"The file you requested to upload is not found.";
    case 27: return u"You don't have enough storage space to upload this file.";
    case 28: return u"The file you requested to upload already exists on server.";
    case 29: return u"You cannot call yourself";
    default: {
        const std::string number = std::to_string(code & 0xFFFFu);
        return u"Error " + std::u16string(number.begin(), number.end());
    }
    }
}

void CCmdWnd::ClientState::ProcessCommand(const std::u16string& whole)
{
    // Only the text up to a NUL counts, as the window decodes a message.
    const std::u16string text = whole.substr(0, whole.find(u'\0'));
    const CmdText cmd = SplitCmdText(text);
    const Keyword* row = FindKeyword(cmd.keyword);
    if (!row) {
        SendError(3);
        return;
    }
    const bool plain = cmd.form == CmdText::Form::Plain;
    if (!plain && cmd.argument.empty())
        return;

    IMainDlgHost* host = GetMainDlgHost();
    // Signed in without the service's connection: the user is told, the client hears nothing. While
    // signed out every command goes on; the handlers that need a user refuse on their own.
    const std::u16string& tested = plain ? cmd.keyword : cmd.argument;
    if (host && host->WasSignedIn() && !RunsWithoutConnection(tested) && host->ShowConnectionLostDlg(nullptr)) {
        LogWrite(LOG_SITE_NAMED("velm", u"Command", LOG_INFO),
                 u"CCmdWnd::ClientState::ProcessCommand() - Jabber disconnected show oops dialog");
        return;
    }
    if (host)
        host->ShowMainWindow(false);

    if (!(plain ? row->actsPlain : row->actsGetSet))
        return;
    if (row->access == Access::Trusted && !trusted) {
        SendError(1);
        return;
    }
    if (plain) {
        if (row->plain)
            (this->*row->plain)(cmd.rest);
    } else if (row->getSet) {
        (this->*row->getSet)(cmd.argument, cmd.rest, cmd.form == CmdText::Form::Get);
    }
}

void CCmdWnd::ClientState::OnVersion(const std::u16string& /*argument*/, const std::u16string& /*rest*/, bool /*get*/)
{
    SendReply(u"VERSION", {}, GetAppVersionString());
}
