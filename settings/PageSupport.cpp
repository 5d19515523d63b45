#include "settings/PageSupport.h"

#include "guiutils/GuiEvents.h"
#include "guiutils/HelpTopic.h"
#include "guiutils/ShellOpen.h"
#include "model/DebugLogging.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/ShellFolders.h"
#include "platform/win/Text.h"
#include "runtime/Log.h"
#include "runtime/SettingsFolders.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <filesystem>
#include <system_error>

#define SUPPORT_LOG(level) LOG_SITE_NAMED("sett", u"PageSupport", level)

using namespace win::ui;

namespace {

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CPageSupport, CSettingsPageBase)
ON_COMMAND(CPageSupport::IDC_SEND, &CPageSupport::OnSendClicked)
ON_MESSAGE(WM_NOTIFY, &CPageSupport::OnNotifyMsg)
END_MESSAGE_MAP()

CPageSupport::CPageSupport(CSettingsDlg* owner, std::u16string title)
    : CSettingsPageBase(IDD, owner, 14, std::move(title), kIcon)
{
    m_FolderPicture.LoadPngResource(nullptr, kFolderPicture);
    m_SupportPicture.LoadPngResource(nullptr, kSupportPicture);
    m_InfoIcon.LoadPngResource(nullptr, kInfoIcon);
}

void CPageSupport::InitControls()
{
    m_chkLogging.Create(u"", BS_AUTOCHECKBOX | WS_TABSTOP, RECT{0, 0, 200, 16}, this, IDC_DEBUG_LOGGING);
    m_chkLogging.SetDefaultFont();
    for (auto [link, id] : {std::pair{&m_lnkLearnMore, IDC_LEARN_MORE}, std::pair{&m_lnkOpenFolder, IDC_OPEN_FOLDER},
                            std::pair{&m_lnkGetSupport, IDC_GET_SUPPORT}}) {
        link->Create(u"", u"", RECT{0, 0, 100, 16}, this, id);
        link->SetLinkFont({}, 11, FW_NORMAL);
    }
    m_edFolder.Create(ES_READONLY | ES_AUTOHSCROLL, RECT{0, 0, 400, 24}, this, IDC_LOG_FOLDER);
    m_btnSend.Create(u"", kSendImage, this, IDC_SEND, 0, 0, 0);
}

void CPageSupport::SetTexts()
{
    m_chkLogging.SetWindowText(Tr(u"Enable debug logging."));
    m_lnkLearnMore.SetWindowText(Tr(u"<a>Learn more...</a>"));
    m_lnkOpenFolder.SetWindowText(Tr(u"<a>Open log files folder</a>"));
    m_lnkGetSupport.SetWindowText(Tr(u"<a>Get support</a>"));
    m_btnSend.SetText(Tr(u"Send"));
    m_btnSend.Invalidate();
}

void CPageSupport::LayoutControls()
{
    const RECT client = GetClientRect();
    const int l = client.left, t = client.top, r = RightEdge();
    PlaceControl(m_chkLogging, l + 47, t + 92, l + 375, t + 108);
    PlaceControl(m_lnkLearnMore, l + 380, t + 92, r, t + 108);
    PlaceControl(m_edFolder, l + 47, t + 219, l + 447, t + 243);
    const int folderWidth = m_FolderPicture.IsEmpty() ? 0 : m_FolderPicture.GetWidth();
    PlaceControl(m_lnkOpenFolder, l + 47 + folderWidth + 5, t + 261, r, t + 277);
    m_btnSend.MoveTo(l + 47, t + 363);
    m_btnSend.ApplyRect();
    const int supportWidth = m_SupportPicture.IsEmpty() ? 0 : m_SupportPicture.GetWidth();
    PlaceControl(m_lnkGetSupport, l + 47 + supportWidth + 5, t + 438, r, t + 454);
}

void CPageSupport::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    const RECT client = GetClientRect();
    const int l = LeftColumn(), t = client.top, r = RightEdge(), c = IndentColumn();
    DrawPageText(dc, u"Log files", RECT{l, t + 66, r, t + 80}, true);
    int noteLeft = l;
    if (!m_InfoIcon.IsEmpty()) {
        m_InfoIcon.DrawAt(dc, l, t + 117);
        noteLeft += m_InfoIcon.GetWidth() + 5;
    }
    DrawPageText(dc, u"In order for the changes to take effect, you need to exit Velmo and log in again.",
                 RECT{noteLeft, t + 123, r, t + 137}, false);
    DrawSeparator(dc, t + 150);
    DrawPageText(dc, u"Storage location", RECT{l, t + 174, r, t + 188}, true);
    DrawPageText(dc, u"The log files are saved to:", RECT{l, t + 192, r, t + 206}, false);
    if (!m_FolderPicture.IsEmpty())
        m_FolderPicture.DrawAt(dc, c, t + 255);
    DrawSeparator(dc, t + 295);
    DrawPageText(dc, u"Send log files", RECT{l, t + 316, r, t + 330}, true);
    DrawPageText(dc, u"To send the log files to the Velmo support team, click the 'Send' button.",
                 RECT{l, t + 334, r, t + 348}, false);
    DrawSeparator(dc, t + 413);
    if (!m_SupportPicture.IsEmpty())
        m_SupportPicture.DrawAt(dc, c, t + 432);
}

void CPageSupport::LoadSettings()
{
    std::u16string folder;
    GetSpecialFolderPath(folder, false, nullptr, CSIDL_APPDATA);
    AppendPathComponent(folder, u"Velmo Details");
    AppendPathComponent(folder, u"Logs");
    m_edFolder.SetWindowText(folder);
    m_bLoadedLogging = IsDebugLoggingEnabled();
    m_chkLogging.SetCheck(m_bLoadedLogging ? BST_CHECKED : BST_UNCHECKED);
}

void CPageSupport::UpdateModifiedFlag() { m_bModified = (m_chkLogging.GetCheck() == BST_CHECKED) != m_bLoadedLogging; }

void CPageSupport::PageSaveChanges()
{
    try {
        SetDebugLogging(m_chkLogging.GetCheck() == BST_CHECKED);
    } catch (...) {
        LogWrite(SUPPORT_LOG(LOG_ERROR), u"CSupportDlg::StoreChanges()");
    }
}

void CPageSupport::OnLinkOpenFolderClicked()
{
    try {
        const std::u16string folder = m_edFolder.GetWindowText();
        std::error_code error;
        const std::filesystem::path path = win::Utf16ToUtf8(folder);
        std::filesystem::create_directories(path, error);
        if (error && !std::filesystem::is_directory(path)) {
            LogWrite(SUPPORT_LOG(LOG_ERROR), u"CPageSupport::OnLinkOpenFolderClicked(...)");
            return;
        }
        ShellOpen(folder);
    } catch (...) {
    }
}

void CPageSupport::OnGetSupportClicked()
{
    if (GetSafeHwnd() && !IsDestroyed())
        SendSettingsEvent(new CEvGEN_PostMessage(WM_COMMAND, kSupportCommand, 0));
}

void CPageSupport::OnSendClicked()
{
    try {
        // The box as it is now decides, not the stored setting.
        if (m_chkLogging.GetCheck() == BST_CHECKED) {
            SendSettingsEvent(new CEvGEN_ShowModule(MODULE_SEND_LOGS));
            return;
        }
        Window* parent = GetParentWindow();
        CMessageBoxDlg box(parent ? parent->GetSafeHwnd() : GetSafeHwnd(), kMsgBoxOk, Tr(u"Send log files"),
                           Tr(u"In order to send logs, check the 'Enable debug logging' option and click 'Save'.\nExit "
                              u"Velmo from the Velmo task bar icon. Log in, simulate the problem and send your logs."),
                           true);
        box.DoModal();
    } catch (...) {
    }
}

LRESULT CPageSupport::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr || hdr->code != NM_CLICK)
        return 0;
    switch (hdr->idFrom) {
    case IDC_OPEN_FOLDER: OnLinkOpenFolderClicked(); break;
    case IDC_LEARN_MORE: OpenHelpTopic(kHelpTopic); break;
    case IDC_GET_SUPPORT: OnGetSupportClicked(); break;
    default: break;
    }
    return 0;
}
