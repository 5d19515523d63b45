#include "settings/PageTextChat.h"

#include "im/ChatHistoryMgr.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "runtime/SettingsReg.h"
#include "services/Dialogs.h"
#include "settings/SettingsEvents.h"

namespace {

using i18n::Tr;

bool IsTextChatChecked(win::ui::CheckBox& box) { return box.GetCheck() == BST_CHECKED; }

} // namespace

BEGIN_MESSAGE_MAP(CPageTextChat, CSettingsPageBase)
ON_COMMAND(CPageTextChat::IDC_CLEAR_HISTORY, &CPageTextChat::OnClearHistory)
ON_MESSAGE(kChatHistoryRemovedAllMsg, &CPageTextChat::OnHistoryRemoved)
END_MESSAGE_MAP()

CPageTextChat::CPageTextChat(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 2, std::move(title), kIcon)
{
}

void CPageTextChat::InitControls()
{
    m_chkEmoticons.Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, IDC_SHOW_EMOTICONS);
    m_chkHistory.Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, IDC_SAVE_HISTORY);
    m_chkEmoticons.SetDefaultFont();
    m_chkHistory.SetDefaultFont();
    m_btnClear.Create(u"", kClearImage, this, IDC_CLEAR_HISTORY, 0, 0, 0);
    // Until the window says otherwise the user counts as signed out.
    m_chkHistory.setEnabled(false);
    m_btnClear.setEnabled(false);
}

void CPageTextChat::SetTexts()
{
    m_chkEmoticons.SetWindowText(Tr(u"Show Emoticons."));
    m_chkHistory.SetWindowText(Tr(u"Save chat history for all my chat sessions."));
    m_btnClear.SetText(Tr(u"Clear history"));
    m_btnClear.Invalidate();
}

void CPageTextChat::LayoutControls()
{
    PlaceControl(m_chkEmoticons, IndentColumn(), 93, RightEdge(), 109);
    PlaceControl(m_chkHistory, IndentColumn(), 185, RightEdge(), 201);
    m_btnClear.MoveTo(IndentColumn(), 234);
    m_btnClear.ApplyRect();
}

void CPageTextChat::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawPageText(dc, u"Emoticons", RECT{LeftColumn(), 66, RightEdge(), 80}, true);
    DrawSeparator(dc, 135);
    DrawPageText(dc, u"History", RECT{LeftColumn(), 160, RightEdge(), 174}, true);
    DrawPageText(dc, u"Permanently delete chat history with all your contacts.", RECT{IndentColumn(), 217, RightEdge(), 231},
                 false);
}

void CPageTextChat::LoadSettings()
{
    m_bLoadedEmoticons = LoadedGroup<CSettingsReg::CGeneral>().ShowEmoticons != 0;
    m_chkEmoticons.SetCheck(m_bLoadedEmoticons ? BST_CHECKED : BST_UNCHECKED);
}

void CPageTextChat::OnSignedIn()
{
    m_bSignedIn = true;
    m_chkHistory.setEnabled(true);
    m_btnClear.setEnabled(true);
    m_bLoadedHistory = LoadedGroup<CSettingsReg::CGeneral>().SaveChatHistory != 0;
    m_chkHistory.SetCheck(m_bLoadedHistory ? BST_CHECKED : BST_UNCHECKED);
}

void CPageTextChat::OnSignedOut()
{
    m_bSignedIn = false;
    m_chkHistory.setEnabled(false);
    m_btnClear.setEnabled(false);
    m_chkHistory.SetCheck(BST_UNCHECKED);
}

void CPageTextChat::UpdateModifiedFlag()
{
    m_bModified = IsTextChatChecked(m_chkEmoticons) != m_bLoadedEmoticons ||
                  (m_bSignedIn && IsTextChatChecked(m_chkHistory) != m_bLoadedHistory);
}

void CPageTextChat::PageSaveChanges()
{
    const bool emoticons = IsTextChatChecked(m_chkEmoticons);
    auto general = LoadedGroup<CSettingsReg::CGeneral>();
    general.ShowEmoticons = emoticons ? 1 : 0;
    // Signed out the box shows nothing of the user's: the stored choice stays.
    if (m_bSignedIn)
        general.SaveChatHistory = IsTextChatChecked(m_chkHistory) ? 1 : 0;
    general.Save();
    if (emoticons != m_bLoadedEmoticons)
        SendSettingsEvent(new CEvSU_ShowEmoticons(emoticons));
}

void CPageTextChat::OnClearHistory()
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Chat history"),
                       Tr(u"Are you sure that you want to delete all of your chat history records?\n\nBy selecting "
                          u"\"yes\", your chat history with all of your contacts will be permanently deleted."),
                       false);
    if (box.DoModal() != IDYES)
        return;
    // Until the deletion is done (message 4201) a second one cannot be asked for.
    m_btnClear.setEnabled(false);
    SendSettingsEvent(new CEvSU_RemoveChatHistory(GetSafeHwnd()));
}

LRESULT CPageTextChat::OnHistoryRemoved(WPARAM, LPARAM)
{
    m_btnClear.setEnabled(true);
    return 0;
}
