#include "settings/DataFolderPage.h"

#include "guiutils/DCEx.h"
#include "guiutils/ShellOpen.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/ShellFolders.h"
#include "runtime/Log.h"
#include "settings/SettingsDlg.h"

#include <filesystem>
#include <system_error>

#define FOLDER_PAGE_LOG(level) LOG_SITE_NAMED("sett", u"DataFolderPage", level)

namespace {

using i18n::Tr;

} // namespace

BEGIN_MESSAGE_MAP(CDataFolderPage, CSettingsPageBase)
ON_MESSAGE(win::ui::WM_NOTIFY, &CDataFolderPage::OnNotifyMsg)
END_MESSAGE_MAP()

CDataFolderPage::CDataFolderPage(UINT templateId, CSettingsDlg* owner, int pageId, std::u16string title, UINT iconId,
                                 const FolderPart& part)
    : CSettingsPageBase(templateId, owner, pageId, std::move(title), iconId), m_part(part)
{
    m_OpenImage.LoadPngResource(nullptr, kOpenFolderImage);
    m_ChangeImage.LoadPngResource(nullptr, kChangeFolderImage);
}

bool CDataFolderPage::SignedIn() const { return GetOwner() && GetOwner()->IsSignedIn(); }

bool CDataFolderPage::IsFolderChanged() const { return m_editFolder.GetWindowText() != m_strLoadedFolder; }

void CDataFolderPage::CreateFolderControls()
{
    m_editFolder.Create(ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, RECT{0, 0, 400, 24}, this,
                        m_part.editId);
    for (auto [link, id] : {std::pair{&m_lnkOpen, m_part.openLinkId}, std::pair{&m_lnkChange, m_part.changeLinkId}}) {
        link->Create(u"", u"", RECT{0, 0, 200, 16}, this, id);
        link->SetLinkFont({}, 11, FW_NORMAL);
    }
    // Until the window says otherwise the user counts as signed out.
    OnSignedOut();
}

void CDataFolderPage::SetFolderTexts()
{
    m_lnkOpen.SetWindowText(Tr(m_part.openLinkText));
    m_lnkChange.SetWindowText(Tr(u"<a>Change folder</a>"));
}

void CDataFolderPage::LayoutFolderControls()
{
    const int c = IndentColumn();
    const int w1 = m_OpenImage.GetWidth(), w2 = m_ChangeImage.GetWidth();
    PlaceControl(m_editFolder, c, 111, c + 400, 135);
    PlaceControl(m_lnkOpen, c + w1 + 5, 152, c + w1 + 205, 168);
    PlaceControl(m_lnkChange, c + w2 + 295, 152, c + w2 + 495, 168);
}

void CDataFolderPage::DrawFolderPart(HDC dc)
{
    DrawPageText(dc, u"Storage location", RECT{LeftColumn(), 66, RightEdge(), 80}, true);
    DrawPageText(dc, m_part.label, RECT{LeftColumn(), 85, RightEdge(), 99}, false);
    // The edit's border.
    const QRect edit = m_editFolder.geometry();
    CDCEx(dc).FillSolidRect(kOutline, RECT{edit.left() - 1, edit.top() - 1, edit.right() + 2, edit.bottom() + 2});
    // The pictures belong to the links: they show while the links do.
    if (m_lnkOpen.isHidden())
        return;
    if (!m_OpenImage.IsEmpty())
        m_OpenImage.DrawAt(dc, IndentColumn(), 148);
    if (!m_ChangeImage.IsEmpty())
        m_ChangeImage.DrawAt(dc, IndentColumn() + 290, 148);
}

void CDataFolderPage::LoadFolder()
{
    switch (m_part.kind) {
    case kFolderReceivedFiles: m_strLoadedFolder = GetReceivedFilesFolder(false); break;
    case kFolderRecordedCalls: m_strLoadedFolder = GetRecordedFilesFolder(false); break;
    case kFolderVideoMessages: m_strLoadedFolder = GetVideoMessagesFolder(false); break;
    }
    ShowFolder(m_strLoadedFolder);
}

void CDataFolderPage::ShowFolder(const std::u16string& folder)
{
    m_editFolder.SetWindowText(folder);
    // A long path shows from its start.
    m_editFolder.SetSel(0, 0);
}

void CDataFolderPage::ApplyFolder()
{
    std::u16string shown = m_editFolder.GetWindowText();
    ApplyFolderChange(m_part.kind, shown, m_strChosenBase, GetSafeHwnd());
}

void CDataFolderPage::OnSignedIn()
{
    m_editFolder.setEnabled(true);
    m_lnkOpen.show();
    m_lnkChange.show();
    Invalidate();
}

void CDataFolderPage::OnSignedOut()
{
    m_editFolder.setEnabled(false);
    m_lnkOpen.hide();
    m_lnkChange.hide();
    Invalidate();
}

LRESULT CDataFolderPage::OnNotifyMsg(WPARAM, LPARAM lParam)
{
    const auto* hdr = reinterpret_cast<const win::ui::NMHDR*>(lParam);
    if (!hdr || hdr->code != NM_CLICK)
        return 0;
    if (hdr->idFrom == m_part.openLinkId)
        OnLinkOpenFolderClicked();
    else if (hdr->idFrom == m_part.changeLinkId)
        OnLinkChangeFolderClicked();
    return 0;
}

void CDataFolderPage::OnLinkOpenFolderClicked()
{
    try {
        const std::u16string folder = m_editFolder.GetWindowText();
        std::error_code error;
        const std::filesystem::path native = win::ToNativePath(folder);
        // An existing folder is as good as a new one.
        if (folder.empty() || (!std::filesystem::create_directories(native, error) && error)) {
            if (m_part.logOpenFailure)
                LogWrite(FOLDER_PAGE_LOG(LOG_ERROR), u"CDataFolderPage::OnLinkOpenFolderClicked(): cannot create %s",
                         folder.c_str());
            return;
        }
        ShellOpen(folder);
    } catch (...) {
    }
}

void CDataFolderPage::OnLinkChangeFolderClicked()
{
    try {
        std::u16string shown = m_editFolder.GetWindowText();
        if (BrowseForFolder(m_part.kind, shown, m_strChosenBase, GetSafeHwnd()))
            ShowFolder(shown);
    } catch (...) {
    }
}
