#include "settings/PageVideoMessages.h"

#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/Log.h"
#include "runtime/SettingsReg.h"
#include "settings/SettingsEvents.h"

#define VIDEO_MESSAGES_LOG(level) LOG_SITE_NAMED("sett", u"PageVideoMessages", level)

namespace {

using i18n::Tr;

bool IsVideoMessageChecked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }

const CDataFolderPage::FolderPart kVideoMessagesFolder{CPageVideoMessages::IDC_FOLDER, CPageVideoMessages::IDC_OPEN_FOLDER,
                                              CPageVideoMessages::IDC_CHANGE_FOLDER, kFolderVideoMessages,
                                              u"<a>Open video messages folder</a>",
                                              u"My sent and received messages are saved to:", true};

} // namespace

CPageVideoMessages::CPageVideoMessages(CSettingsDlg* owner, std::u16string title)
    : CDataFolderPage(IDD, owner, 4, std::move(title), kIcon, kVideoMessagesFolder)
{
}

void CPageVideoMessages::InitControls()
{
    CreateFolderControls();
    m_chkAutoSend.Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, IDC_AUTO_SEND);
    m_chkAutoSend.SetDefaultFont();
}

void CPageVideoMessages::SetTexts()
{
    SetFolderTexts();
    m_chkAutoSend.SetWindowText(Tr(u"When I log in, send messages from my Outbox automatically."));
}

void CPageVideoMessages::LayoutControls()
{
    LayoutFolderControls();
    PlaceControl(m_chkAutoSend, IndentColumn(), 221, RightEdge(), 237);
}

void CPageVideoMessages::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawFolderPart(dc);
    DrawSeparator(dc, 196);
}

void CPageVideoMessages::LoadSettings()
{
    m_bLoadedAutoSend = LoadedGroup<CSettingsReg::CVideoMessages>().AutoSendOutbox != 0;
    m_chkAutoSend.SetCheck(m_bLoadedAutoSend ? BST_CHECKED : BST_UNCHECKED);
    LoadFolder();
}

void CPageVideoMessages::UpdateModifiedFlag()
{
    m_bModified = IsVideoMessageChecked(m_chkAutoSend) != m_bLoadedAutoSend || FolderChangePending();
}

bool CPageVideoMessages::ValidateChanges()
{
    // Only a folder change has to wait for the video messages.
    if (!FolderChangePending())
        return true;
    const CObjPtr<CEvSU_AskVideoMessageStates> ask(new CEvSU_AskVideoMessageStates);
    SendSettingsEvent(ask.Get());
    const DWORD busy = ask->m_dwBusy, windowOpen = ask->m_dwWindowOpen;
    if (busy)
        m_sErrorText = Tr(u"You cannot change the video messages settings while video messages are being downloaded or "
                          u"recorded.");
    else if (windowOpen)
        m_sErrorText = Tr(u"You cannot apply any changes to the video message settings when the 'Velmo video message' "
                          u"window is open.");
    else
        return true;
    PostMessage(WM_SETTINGS_PAGE_ERROR, 0, 0);
    return false;
}

void CPageVideoMessages::PageSaveChanges()
{
    try {
        auto group = LoadedGroup<CSettingsReg::CVideoMessages>();
        group.AutoSendOutbox = IsVideoMessageChecked(m_chkAutoSend) ? 1 : 0;
        group.Save();
        if (FolderChangePending())
            ApplyFolder();
    } catch (...) {
        LogWrite(VIDEO_MESSAGES_LOG(LOG_ERROR), u"CPageVideoMessages::PageSaveChanges()");
    }
}
