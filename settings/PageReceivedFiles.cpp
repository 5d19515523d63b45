#include "settings/PageReceivedFiles.h"

#include "runtime/Log.h"

#define RECEIVED_FILES_LOG(level) LOG_SITE_NAMED("sett", u"PageReceivedFiles", level)

namespace {

const CDataFolderPage::FolderPart kReceivedFilesFolder{CPageReceivedFiles::IDC_FOLDER, CPageReceivedFiles::IDC_OPEN_FOLDER,
                                              CPageReceivedFiles::IDC_CHANGE_FOLDER, kFolderReceivedFiles,
                                              u"<a>Open received files folder</a>",
                                              u"My received files are saved to:", true};

} // namespace

CPageReceivedFiles::CPageReceivedFiles(CSettingsDlg* owner, std::u16string title)
    : CDataFolderPage(IDD, owner, 3, std::move(title), kIcon, kReceivedFilesFolder)
{
}

void CPageReceivedFiles::InitControls() { CreateFolderControls(); }

void CPageReceivedFiles::SetTexts() { SetFolderTexts(); }

void CPageReceivedFiles::LayoutControls() { LayoutFolderControls(); }

void CPageReceivedFiles::DrawPage(HDC dc)
{
    CSettingsPageBase::DrawPage(dc);
    DrawFolderPart(dc);
}

void CPageReceivedFiles::LoadSettings() { LoadFolder(); }

void CPageReceivedFiles::UpdateModifiedFlag() { m_bModified = FolderChangePending(); }

void CPageReceivedFiles::PageSaveChanges()
{
    if (!SignedIn())
        return;
    try {
        ApplyFolder();
    } catch (...) {
        LogWrite(RECEIVED_FILES_LOG(LOG_ERROR), u"CPageReceivedFiles::PageSaveChanges()");
    }
}
