// The video-message window's drafts: a recording kept in Drafts when it ends, the question when the
// window closes, the reply and forward records that switch the window from a stored message to a new
// one and back, and Save As.
#include "guidlgs/VMsgWnd.h"

#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "recording/RecordedCallsHost.h"
#include "rosterui/AddContactsDlg.h"
#include "runtime/Log.h"
#include "services/AppIds.h"
#include "services/Dialogs.h"
#include "services/MainDlg.h"

#include <filesystem>
#include <system_error>

namespace {

#define VMSG_SITE(level) LOG_SITE_NAMED("vmsg", u"VMwsgWnd", level)

using i18n::Tr;

// The Drafts question on screen, which the main window ends as cancelled before it closes the window
// itself. GUI thread only.
CMessageBoxDlg* g_pCloseQuestion = nullptr;

void DeleteMessageFile(const std::u16string& path)
{
    if (path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(win::Utf16ToUtf8(path)), ignored);
}

} // namespace

void CVMsgWnd::CancelCloseQuestion()
{
    if (g_pCloseQuestion)
        g_pCloseQuestion->EndDialog(::IDCANCEL);
}

CMessageBoxDlg* CVMsgWnd::OpenCloseQuestion() { return g_pCloseQuestion; }

// ---- drafts --------------------------------------------------------------------------------------

bool CVMsgWnd::HasNewRecording() { return HasContent() && (m_nMode == kModeNew || m_nMode == kModeReply); }

bool CVMsgWnd::SaveRecording(const std::u16string& path)
{
    if (!m_pEntry || !m_pRecorder)
        return false;
    m_pEntry->m_sSubject = GetSubject();
    BusyGuard busy(*this);
    return m_pRecorder->Save(path, m_pEntry->m_sSubject, nullptr);
}

void CVMsgWnd::SafeMsgToDraft()
{
    if (!GetSafeHwnd() || IsDestroyed() || m_bSavedOnClose || !m_pEntry || !m_pRecorder)
        return;
    try {
        hist::CVODMgrEntry* entry = m_pEntry.Get();
        const std::u16string oldId = entry->m_sId, oldSubject = entry->m_sSubject;
        const int oldState = entry->GetState();
        if (entry->m_sId.empty())
            entry->m_sId = MakeUniqueName() + u".flv";
        entry->ChangeState(hist::CVODMgrEntry::kStateDraft);
        const std::u16string path = entry->GetFilePath(hist::CVODMgrEntry::kStateDraft, true);
        // The recorder writes beside the draft's file and replaces it only once the new one is whole:
        // a refused write leaves the earlier draft, and the record, as they were.
        if (path.empty() || !SaveRecording(path)) {
            entry->m_sId = oldId;
            entry->m_sSubject = oldSubject;
            entry->ChangeState(oldState);
            LogWrite(VMSG_SITE(LOG_ERROR), u"CVMsgWnd::SafeMsgToDraft() - the draft could not be written");
            return;
        }
        entry->m_ftTime = win::UtcNowFileTime();
        entry->m_sLanguage = m_sLanguage;
        if (m_pRecorder->HasVideo())
            entry->m_dwFlags &= ~hist::CVODMgrEntry::kFlagAudioOnly;
        else
            entry->m_dwFlags |= hist::CVODMgrEntry::kFlagAudioOnly;
        if (m_bEmailOnly)
            entry->m_dwFlags |= hist::CVODMgrEntry::kFlagEmailOnly;
        entry->m_sSubject = GetSubject();
        std::error_code ignored;
        const auto size = std::filesystem::file_size(std::filesystem::path(win::Utf16ToUtf8(path)), ignored);
        entry->m_nSize = ignored ? 0 : static_cast<ULONGLONG>(size);
        entry->m_nDuration = m_pRecorder->GetDuration();
        if (CObjPtr<CGUIUser> self = GetSignedInUser())
            entry->m_sDisplayName = self->GetDisplayName();
        m_bChanged = false;
        if (hist::CVODMgr* mgr = entry->GetOwner())
            mgr->OnChanged(0);
        else if (hist::CVODMgr* store = hist::GetVODMgr())
            store->AddEntry(entry, true);
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::SafeMsgToDraft()");
    }
}

void CVMsgWnd::DiscardDraft(hist::CVODMgrEntry* entry)
{
    if (!entry || entry->m_sId.empty())
        return;
    // The path first: a record taken out of its store no longer has a state.
    const std::u16string path = entry->GetCurrentFilePath(false);
    if (hist::CVODMgr* mgr = entry->GetOwner()) {
        // An in-use record may hold the store's last reference.
        mgr->AddHolder();
        entry->Remove();
        mgr->OnChanged(0);
        mgr->DropHolder();
    }
    DeleteMessageFile(path);
}

// ---- closing -------------------------------------------------------------------------------------

bool CVMsgWnd::CloseWindow()
{
    try {
        if (IsBusy())
            m_bClosingNow = true;
        IMainDlgHost* host = GetMainDlgHost();
        const bool signedIn = host && host->WasSignedIn();
        // Closed by the main window (sign-out, exit, a call that needs the camera): a new recording
        // is kept without a question.
        auto keepSilently = [this] {
            const bool recording = m_nRecState == CRecorderBase::rState_Recording;
            if ((m_pEntry && !m_pEntry->m_sId.empty()) || recording) {
                if (HasNewRecording()) {
                    SafeMsgToDraft();
                    m_bSavedOnClose = true;
                }
            }
        };
        if (signedIn && !m_bCloseWithoutAsking) {
            if (HasNewRecording()) {
                activateWindow();
                raise();
                CMessageBoxDlg box(GetSafeHwnd(), kMsgBoxYesNoCancel, Tr(u"Record & send video message"),
                                   Tr(u"Do you want to save the recorded message in the 'Drafts' folder?"), false);
                CMessageBoxDlg* const previous = std::exchange(g_pCloseQuestion, &box);
                const int answer = box.DoModal();
                g_pCloseQuestion = previous;
                if (answer == ::IDYES) {
                    SafeMsgToDraft();
                    m_bSavedOnClose = true;
                } else if (answer == ::IDNO) {
                    m_bCloseWithoutAsking = true;
                    DiscardDraft(m_pEntry.Get());
                } else {
                    return false;
                }
            }
        } else if (m_bCloseWithoutAsking) {
            keepSilently();
        }
        ClosePicker();
        if (GetSafeHwnd() && !IsDestroyed())
            EndWindow(win::ui::IDCANCEL);
        return true;
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::CloseWindow()");
        return false;
    }
}

void CVMsgWnd::EndWindow(int result)
{
    PrepareClose();
    if (m_bModal && IsModalRunning())
        EndDialog(result);
    else
        DestroyWindow();
}

LRESULT CVMsgWnd::OnCloseMsg(WPARAM, LPARAM)
{
    if (CloseWindow())
        m_bSavedOnClose = true;
    return 0;
}

// ---- reply, forward, back ------------------------------------------------------------------------

void CVMsgWnd::SwitchMode(int mode)
{
    ApplyLayout(!m_bEmailOnly);
    SetMode(mode);
    MoveTreeToItsPlace();
    UpdateCameraButton();
}

void CVMsgWnd::OnReply()
{
    if (m_nMode != kModeOpen || !m_pEntry)
        return;
    try {
        m_Error.hide();
        m_nMode = kModeReply;
        m_pSource = m_pEntry;
        hist::DynObjPtr<hist::CVODMgrEntry> reply = hist::CVODMgrEntry::Create();
        // A received message lists its sender first: the reply goes to the sender first.
        if (m_pSource->m_pUsers)
            reply->m_pUsers = m_pSource->m_pUsers->Clone();
        reply->SetInUse(true);
        m_pEntry = reply;
        if (m_bTreeMade)
            m_Tree.GetTree().SetUsers(Recipients());
        SwitchMode(kModeReply);
        if (IMainDlgHost* host = GetMainDlgHost())
            if (const DWORD seconds = host->GetMaxVMsgReplyLength())
                m_nReplyMaxSeconds = seconds;
        m_Slider.SetRange(0, static_cast<int>(m_nReplyMaxSeconds * 1000), true);
        Invalidate();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnReply()");
    }
}

void CVMsgWnd::OnForward()
{
    if (m_nMode != kModeOpen || !m_pEntry)
        return;
    try {
        m_pSource = m_pEntry;
        // The forwarded file is made when the user sends: the record has no id and no recipients yet.
        hist::DynObjPtr<hist::CVODMgrEntry> forward = hist::CVODMgrEntry::Create();
        forward->m_nSize = m_pSource->m_nSize;
        forward->m_nDuration = m_pSource->m_nDuration;
        m_pEntry = forward;
        m_nMode = kModeForward;
        SwitchMode(kModeForward);
        Invalidate();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnForward()");
    }
}

void CVMsgWnd::OnBack()
{
    if ((m_nMode != kModeReply && m_nMode != kModeForward) || !m_pSource)
        return;
    try {
        ClosePicker();
        // A recorded reply is discarded without asking; a forward has made no file yet.
        if (m_nMode == kModeReply)
            DiscardDraft(m_pEntry.Get());
        if (m_pEntry)
            m_pEntry->SetInUse(false);
        m_pEntry = m_pSource;
        m_pSource = {};
        m_nMode = kModeOpen;
        // The recorder plays the message again.
        if (m_pRecorder)
            m_pRecorder->SetRecMode(1);
        SwitchMode(kModeOpen);
        Invalidate();
    } catch (...) {
        LogWrite(VMSG_SITE(LOG_EXCEPTION), u"CVMsgWnd::OnBack()");
    }
}

// ---- Save As -------------------------------------------------------------------------------------

void CVMsgWnd::OnSaveAs()
{
    IRecordedCallsHost& recordings = RecordedCallsHost();
    std::u16string target;
    DWORD format = 0;
    if (recordings.ShowRecordingSaveAsDialog(target, this, m_pRecorder && m_pRecorder->IsVideoOff(), format) != ::IDOK)
        return;
    // A forward exports the message being forwarded.
    const hist::CVODMgrEntry* from = m_nMode == kModeForward && m_pSource ? m_pSource.Get() : m_pEntry.Get();
    const std::u16string source = from ? from->GetCurrentFilePath(false) : m_sFilePath;
    if (source.empty())
        return;
    recordings.ExportRecording(source, target, format, this);
}
