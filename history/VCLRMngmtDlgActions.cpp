// The recorded calls window's commands, menus, service requests and command-client answers.
#include "history/VCLRMngmtDlg.h"

#include "guiutils/MenuXP.h"
#include "guiutils/ShellOpen.h"
#include "history/ClipboardText.h"
#include "history/VCLRSaveDlg.h"
#include "model/AppHelpers.h"
#include "model/MsgCatalog.h"
#include "platform/threads/File.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/win/Text.h"
#include "recording/RecordingConversion.h"
#include "runtime/Log.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

using hist::CVCLRMgr;
using hist::CVCLRMgrEntry;
using namespace win::ui;

namespace {

template <int kLine>
const LogSite* VclrSite()
{
    static const LogSite site{LogTag("hist"), u"VCLRMngmtDlg", kLine, LOG_ERROR};
    return &site;
}

// The upload window's Pause/Resume command: sent to an uploading window, it pauses.
constexpr UINT kUploadPauseCommand = 9643;
constexpr WPARAM kVkF2 = 0x71;
constexpr size_t kSystemTextChars = 260;

bool FileExists(const std::u16string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(win::Utf16ToUtf8(path)), ec);
}

// The system's message for a Windows error (the text of the errno that maps to it), at most
// 260 characters.
std::u16string SystemErrorText(DWORD error)
{
    // Access denied comes from EACCES far more often than from EPERM, which maps to it too.
    int code = error == ERROR_ACCESS_DENIED ? EACCES : 0;
    for (int e = 1; e < 256 && !code; ++e)
        if (win::Win32ErrorFromErrno(e) == error)
            code = e;
    const char* text = code ? std::strerror(code) : "Unknown error";
    std::u16string out;
    for (const char* p = text; *p && out.size() < kSystemTextChars; ++p)
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

} // namespace

bool CVCLRMngmtDlg::HasMainDialog() { return GetMainDlg() != nullptr; }

void CVCLRMngmtDlg::MessageBox(const std::u16string& text, const std::u16string& caption)
{
    CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxOk, Tr(caption), Tr(text), false);
    box.DoModal();
}

// ---- messages ------------------------------------------------------------------------------------

LRESULT CVCLRMngmtDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return OnCreateOwn(wParam, lParam);
    case WM_DESTROY: OnDestroyOwn(); break;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && OnOwnCommand(LOWORD(wParam)))
            return 0;
        break;
    case WM_STATESTATIC_CLICK:
        RequestPublishedFiles(wParam == 1);
        return 0;
    case WM_KEYDOWN:
        if (wParam == kVkF2) {
            const int view = GetCurrentView();
            if ((view == 0 || view == 3) && m_List.GetSelectedCount() == 1 && m_btnEdit.isEnabled())
                PostMessage(WM_COMMAND, IDM_RENAME, 0);
            return 0;
        }
        break;
    default: break;
    }
    return CHistoryBaseDlg<CVCLRListCtrl>::WindowProc(message, wParam, lParam);
}

bool CVCLRMngmtDlg::OnOwnCommand(UINT id)
{
    switch (id) {
    case IDM_RENAME: OnRename(); return true;
    case IDM_VIEW: OnBtnAction(); return true;
    case IDM_SAVE_AS: OnBtnEdit(); return true;
    case IDM_REMOVE:
    case IDM_REMOVE_PUBLISHED: OnBtnRemove(); return true;
    case IDM_UPLOAD: OnBtnNew(); return true;
    case IDC_YOUTUBE:
    case IDM_UPLOAD_YOUTUBE: UploadRecording(true); return true;
    case IDC_RETRY: OnBtnRetry(); return true;
    case IDC_CANCEL_UPLOAD:
    case IDM_CANCEL: OnBtnCancel(); return true;
    case IDC_PAUSE:
    case IDM_PAUSE: OnBtnPause(); return true;
    case IDC_RESUME:
    case IDM_RESUME: OnBtnResume(); return true;
    case IDC_DOWNLOAD:
    case IDM_DOWNLOAD: OnBtnDownload(); return true;
    case IDC_COPY_EMBED:
    case IDC_COPY_URL: OnCopy(id); return true;
    case IDC_OPEN_FOLDER: OnBtnOpenFolderClicked(); return true;
    default: return false;
    }
}

void CVCLRMngmtDlg::OnDestroyOwn()
{
    // Replies that come later reach nobody (the tokens die first; only the worker's clean-up of
    // their contexts can fail to be queued).
    for (NetUsage* usage : {&m_usagePublished, &m_usageRemove}) {
        try {
            usage->Abort();
        } catch (...) {
        }
    }
    CVCLRMgr* store = hist::GetVCLRMgr();
    if (m_nServerList == kServerFailed)
        store->m_bNeedsServerRefresh = true;
    // A request given up here is asked again by the next window; readers waiting for it go on.
    if (m_nServerList == kServerLoading) {
        store->SetBusy(false);
        store->m_bNeedsServerRefresh = true;
    }
    m_lblNoItems.SetAnimating(false);
    m_List.Detach();
}

// ---- the command client --------------------------------------------------------------------------

void CVCLRMngmtDlg::SetClient(ICmdClientReplies* client, int action)
{
    m_pClient = client;
    m_nPendingAction = client ? action : kPendingNone;
}

void CVCLRMngmtDlg::RequestApiUpload(const std::u16string& recordingId, const std::u16string& text)
{
    m_nPendingAction = kPendingUpload;
    m_sApiRecording = recordingId;
    m_sApiText = text;
    if (!hist::GetVCLRMgr()->m_bNeedsServerRefresh && m_nServerList != kServerLoading)
        UploadRecording(false);
}

CVCLRMgrEntry* CVCLRMngmtDlg::FindApiRecording() const
{
    CVCLRMgrEntry* found = nullptr;
    hist::GetVCLRMgr()->ForEach([&](CVCLRMgrEntry* e) {
        if (!found && !e->IsLive() && (e->m_sName == m_sApiRecording || CVCLRMgr::HasFileId(e, m_sApiRecording)))
            found = e;
    });
    return found;
}

// ---- commands ------------------------------------------------------------------------------------

void CVCLRMngmtDlg::OnBtnAction()
{
    try {
        CVCLRMgrEntry* entry = FirstSelected();
        switch (GetCurrentView()) {
        case 0: {
            if (!entry || entry->m_nPlayer)
                return;
            if (!FileExists(entry->GetFilePath())) {
                MessageBox(u"The file could not be found.");
                return;
            }
            if (IMainDlgHost* host = GetMainDlgHost()) {
                host->ShowModuleRecording(kPlayerModule, entry, u"", u"", 0);
                entry->m_nPlayer = 1;
                hist::GetVCLRMgr()->OnChanged(0);
            }
            break;
        }
        case 2: OnBtnResume(); break;
        case 3:
            if (entry) {
                std::u16string page;
                entry->GetEmbedHtml(page);
                ShellOpen(page);
            }
            break;
        default: break;
        }
    } catch (...) {
        LogWrite(VclrSite<2185>(), u"CVCLRMngmtDlg::OnBtnAction()");
    }
}

void CVCLRMngmtDlg::OnBtnEdit()
{
    if (CVCLRMgrEntry* entry = FirstSelected()) {
        const hist::DynObjPtr<CVCLRMgrEntry> keep(entry);
        SaveRecordingAs(entry, this);
    }
}

void CVCLRMngmtDlg::OnRename()
{
    try {
        CVCLRMgrEntry* entry = FirstSelected();
        if (!entry)
            return;
        const int s = entry->m_nStatus;
        if (s == CVCLRMgrEntry::kStatusUploading || s == CVCLRMgrEntry::kStatusUploadStopped ||
            s == CVCLRMgrEntry::kStatusUploaded) {
            MessageBox(u"One or more of the selected files are currently being uploaded to the server and cannot be "
                       u"renamed.");
            return;
        }
        if (IMainDlgHost* host = GetMainDlgHost()) {
            const hist::DynObjPtr<CVCLRMgrEntry> keep(entry);
            host->RenameRecording(GetSafeHwnd(), entry, GetCurrentView() == 3);
        }
    } catch (...) {
        LogWrite(VclrSite<2134>(), u"CVCLRMngmtDlg::OnRename()");
    }
}

void CVCLRMngmtDlg::UploadRecording(bool toYouTube)
{
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    CVCLRMgrEntry* entry = nullptr;
    if (m_pClient) {
        entry = FindApiRecording();
        if (!entry) {
            m_pClient->SendError(25);
            return;
        }
    } else {
        entry = FirstSelected();
    }
    if (entry && !toYouTube) {
        if (HWND open = host->FindPopupForObject(entry)) {
            if (Window* w = Window::FromHandle(open)) {
                w->raise();
                w->activateWindow();
            }
            return;
        }
    }
    if (entry) {
        if (!FileExists(entry->GetFilePath())) {
            MessageBox(u"The file could not be found.");
            return;
        }
        const std::u16string mode = toYouTube ? u"2" : m_pClient && m_bCloseWhenDone ? u"0" : u"1";
        host->ShowModuleRecording(kUploadModule, entry, m_pClient ? m_sApiText : std::u16string(), mode, 0);
        if (m_pClient)
            m_pClient->SendReply(u"RECORDED", u"UPLOADING", m_sApiRecording);
    }
    if (m_nPendingAction == kPendingUpload) {
        m_nPendingAction = kPendingNone;
        if (m_bCloseWhenDone)
            PostMessage(WM_CLOSE);
    }
}

void CVCLRMngmtDlg::OnBtnRemove()
{
    try {
        const std::vector<CVCLRMgrEntry*> selected = SelectedEntries();
        if (selected.empty())
            return;
        IMainDlgHost* host = GetMainDlgHost();
        const int view = GetCurrentView();
        if (view == 3) {
            if (host && host->FindDownloadPopupForObject(selected.front()))
                host->CloseDownloadWindowOf(selected.front());
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Recorded files"),
                               Tr(u"Are you sure you want to delete the selected item from the server?"), false);
            box.m_nDefaultButton = 2;
            if (box.DoModal() != IDYES)
                return;
            SOAPUtils::Messages::CInput_RemovePublishedFiles request;
            for (CVCLRMgrEntry* e : selected)
                request.Group("delete").Add("file")["id"] = e->m_sFileId;
            UpdateNoItemsText();
            request.Send(&m_RemovePublished, SOAPUtils::COwner{m_usageRemove});
            return;
        }
        const int n = static_cast<int>(selected.size());
        const std::u16string question =
            view == 0 ? i18n::Locale::Get().Translate(u"Are you sure you want to delete the selected item?",
                                                      u"Are you sure you want to delete the selected items?", n)
                      : i18n::Locale::Get().Translate(u"Are you sure you want to stop processing this file?",
                                                      u"Are you sure you want to stop processing these files?", n);
        WCHAR text[200] = {};
        i18n::FormatPositional(text, 200, question.c_str(), n);
        CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Recorded files"), text, false);
        box.m_nDefaultButton = 2;
        if (view == 1)
            box.SetFootnote(Tr(u"Note: By canceling the file processing your\nrecording will be lost."));
        if (box.DoModal() != IDYES)
            return;
        CVCLRMgr* store = hist::GetVCLRMgr();
        const hist::CHistoryMgrPtr<CVCLRMgr> keep(store);
        std::vector<hist::DynObjPtr<CVCLRMgrEntry>> held(selected.begin(), selected.end());
        bool skipped = false;
        for (CVCLRMgrEntry* e : selected) {
            if (view == 0 && ((host && host->FindPopupForObject(e)) || e->m_nStatus == CVCLRMgrEntry::kStatusUploaded)) {
                skipped = true;
                continue;
            }
            DWORD error = 0;
            ::DeleteRecordingFiles(e, error);
            if (error == 0 || error == ERROR_FILE_NOT_FOUND) {
                e->RemoveLocalCopy();
            } else {
                CMessageBoxDlg failed(GetSafeHwnd(), kMsgBoxOk, Tr(u"Recorded files"), SystemErrorText(error), false);
                failed.DoModal();
            }
        }
        if (skipped)
            MessageBox(u"One or more of the selected files are currently being uploaded to the server and cannot be "
                       u"deleted.");
        store->OnChanged(0);
        ::StartNextRecordingConversion();
    } catch (...) {
        LogWrite(VclrSite<2425>(), u"CVCLRMngmtDlg::OnBtnRemove()");
    }
}

void CVCLRMngmtDlg::OnBtnRetry()
{
    for (CVCLRMgrEntry* e : SelectedEntries())
        if (e->m_nStatus == CVCLRMgrEntry::kStatusFailed) {
            e->m_nProgress = 0;
            e->m_nStatus = CVCLRMgrEntry::kStatusLive;
        }
    m_btnRetry.setEnabled(false);
    CVCLRMgr* store = hist::GetVCLRMgr();
    store->ArmAutoSave();
    store->OnChanged(0);
    ::StartNextRecordingConversion();
}

void CVCLRMngmtDlg::OnBtnCancel()
{
    if (GetCurrentView() == 1) {
        OnBtnRemove();
        return;
    }
    IMainDlgHost* host = GetMainDlgHost();
    if (!host)
        return;
    for (CVCLRMgrEntry* e : SelectedEntries()) {
        if (HWND upload = host->FindPopupForObject(e)) {
            PostMessageW(upload, WM_CLOSE, 0, 0);
        } else if (e->m_nStatus == CVCLRMgrEntry::kStatusUploaded) {
            CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoKind, Tr(u"Uploading recorded file"),
                               Tr(u"Are you sure you want to cancel the upload?"), false);
            box.m_nDefaultButton = 2;
            if (box.DoModal() == IDYES)
                e->m_nStatus = CVCLRMgrEntry::kStatusConverted;
        }
    }
    CVCLRMgr* store = hist::GetVCLRMgr();
    try {
        store->Save();
    } catch (...) {
        store->ArmAutoSave(); // written by the next save
    }
    store->OnChanged(0);
}

void CVCLRMngmtDlg::OnBtnPause()
{
    IMainDlgHost* host = GetMainDlgHost();
    CVCLRMgrEntry* entry = FirstSelected();
    if (!host || !entry)
        return;
    if (HWND upload = host->FindPopupForObject(entry))
        SendMessageW(upload, WM_COMMAND, kUploadPauseCommand, 0);
}

void CVCLRMngmtDlg::OnBtnResume()
{
    IMainDlgHost* host = GetMainDlgHost();
    CVCLRMgrEntry* entry = FirstSelected();
    if (host && entry)
        host->ShowModuleRecording(kUploadModule, entry, u"", u"", 1);
}

void CVCLRMngmtDlg::OnBtnDownload()
{
    IMainDlgHost* host = GetMainDlgHost();
    CVCLRMgrEntry* entry = FirstSelected();
    if (host && entry)
        host->ShowModuleRecording(kDownloadModule, entry, u"", u"", 0);
}

void CVCLRMngmtDlg::OnCopy(UINT id)
{
    const std::u16string text = (id == IDC_COPY_EMBED ? m_edEmbed : m_edUrl).GetWindowText();
    CopyTextToClipboard(text, GetSafeHwnd());
}

void CVCLRMngmtDlg::OnBtnOpenFolderClicked()
{
    try {
        ShellOpen(GetRecordedFilesFolder(true));
    } catch (...) {
        LogWrite(VclrSite<2591>(), u"CVCLRMngmtDlg::OnBtnOpenFolderClicked()");
    }
}

// ---- the rows' menus -----------------------------------------------------------------------------

void CVCLRMngmtDlg::OnItemRightClick()
{
    if (!HasMainDialog())
        return;
    const int view = GetCurrentView();
    const UINT selected = m_List.GetSelectedCount();
    HMENU menu = CreatePopupMenu();
    auto add = [&](UINT id, const char16_t* text, bool grey) {
        AppendMenuW(menu, MF_STRING | (grey ? MF_GRAYED : 0), id, Tr(text));
    };
    if (view == 0 || view == 1) {
        const bool inProcess = view == 1, notOne = selected != 1;
        add(IDM_RENAME, u"Rename", inProcess || !m_btnEdit.isEnabled());
        add(IDM_VIEW, u"View", inProcess || !m_btnAction.isEnabled());
        add(IDM_SAVE_AS, u"Save as", inProcess || !m_btnEdit.isEnabled());
        add(IDM_UPLOAD, u"Upload", inProcess || notOne || !m_btnNew.isEnabled());
        add(IDM_UPLOAD_YOUTUBE, u"Upload to YouTube", inProcess || notOne || !m_btnNew.isEnabled());
        add(IDM_REMOVE, inProcess ? u"Cancel" : u"Remove", !m_btnRemove.isEnabled());
    } else if (view == 2) {
        add(IDM_PAUSE, u"Pause", !m_btnPause.isEnabled());
        add(IDM_RESUME, u"Resume", !m_btnResume.isEnabled());
        add(IDM_CANCEL, u"Cancel", false);
    } else {
        add(IDM_RENAME, u"Rename", selected > 1);
        add(IDM_DOWNLOAD, u"Download", !m_btnDownload.isEnabled());
        add(IDM_VIEW, u"View", selected > 1);
        add(IDM_REMOVE_PUBLISHED, u"Remove", !m_btnRemove.isEnabled());
    }
    CMenuXP xp;
    xp.InitDefaults();
    xp.AttachMenu(menu);
    xp.MakeOwnerDrawn(menu);
    const POINT at = GetCursorPos();
    xp.TrackPopup(this, at.x, at.y, at.x, at.y, TPM_LEFTALIGN);
}

// ---- the published list --------------------------------------------------------------------------

void CVCLRMngmtDlg::RequestPublishedFiles(bool showStatus)
{
    m_nServerList = kServerLoading;
    if (showStatus)
        UpdateNoItemsText();
    CVCLRMgr* store = hist::GetVCLRMgr();
    store->SetBusy(true);
    try {
        SOAPUtils::Messages::CInput_GetPublishedFiles request;
        request.Send(this, SOAPUtils::COwner{m_usagePublished});
    } catch (...) {
        store->SetBusy(false);
        m_nServerList = kServerFailed;
        UpdateNoItemsText();
    }
}

void CVCLRMngmtDlg::RefreshAfterServer()
{
    if (GetCurrentView() == 3) {
        m_List.SetCurrentView(3);
        m_List.RebuildForView();
        UpdateState();
        UpdateNoItemsText();
    } else {
        UpdateState();
    }
}

void CVCLRMngmtDlg::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    CVCLRMgr* store = hist::GetVCLRMgr();
    bool handled = false;
    try {
        store->UpdateFromServer(result);
        store->SetBusy(false);
        m_nServerList = kServerLoaded;
        Invalidate();
        if (m_nPendingAction == kPendingUpload) {
            handled = true;
            UploadRecording(false);
        } else if (m_nPendingAction == kPendingPublished) {
            handled = true;
            if (m_pClient)
                m_pClient->SendReply(u"RECORDED", u"PUBLISHED", store->BuildRecordedFilesXml(CVCLRMgr::kFilesPublished));
            m_nPendingAction = kPendingNone;
            if (m_bCloseWhenDone)
                PostMessage(WM_CLOSE);
        }
    } catch (...) {
        store->SetBusy(false);
        m_nServerList = kServerFailed;
    }
    if (!handled)
        RefreshAfterServer();
}

void CVCLRMngmtDlg::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    CVCLRMgr* store = hist::GetVCLRMgr();
    store->SetBusy(false);
    m_nServerList = kServerFailed;
    if (GetCurrentView() == 3 && m_List.GetItemCount() > 0)
        store->ForgetServerCopies();
    RefreshAfterServer();
}

void CVCLRMngmtDlg::CRemovePublished::OnSoapRes(NETUtils::IXmlNamedNode* result)
{
    CVCLRMgr* store = hist::GetVCLRMgr();
    try {
        store->UpdateFromServer(result);
        m_dlg.m_nServerList = kServerLoaded;
        m_dlg.Invalidate();
        store->OnChanged(0);
    } catch (...) {
        m_dlg.m_nServerList = kServerFailed;
    }
}

void CVCLRMngmtDlg::CRemovePublished::OnWebErr(SYSUtils::IErrorInfoEx* /*error*/)
{
    m_dlg.MessageBox(u"The files could not be deleted.");
    m_dlg.RefreshAfterServer();
}
