#include "guidlgs/SendLogsDlg.h"

#include "model/FormatFileSize.h"
#include "model/GUIUsers.h"
#include "model/MsgCatalog.h"
#include "model/UiText.h"
#include "platform/threads/File.h"
#include "platform/ui/Messages.h"
#include "runtime/Log.h"
#include "runtime/Streams.h"
#include "runtime/SysUtilsException.h"
#include "runtime/SysUtils.h"
#include "services/MainDlg.h"
#include "services/SoapMethods.h"

using namespace win::ui;

namespace {

constexpr COLORREF kCallNoteBack = RGB(238, 243, 247);

using i18n::Tr;

template <class... Args>
std::u16string SendLogsFormat(const std::u16string& format, Args... args)
{
    return i18n::FormatPositionalText(format, args...);
}

} // namespace

BEGIN_MESSAGE_MAP(CSendLogsDlg, CUploadDlg)
ON_MESSAGE(WM_CLOSE, &CSendLogsDlg::OnCloseMsg)
ON_MESSAGE(WM_DESTROY, &CSendLogsDlg::OnDestroyMsg)
ON_MESSAGE(WM_TRANSFER_RETRY, &CSendLogsDlg::OnRetry)
END_MESSAGE_MAP()

CSendLogsDlg::CSendLogsDlg()
    : CUploadDlg(IDD, kKindLogUpload, {IDC_SENDLOGS_STATUS, IDC_SENDLOGS_AUTOCLOSE, IDC_SENDLOGS_CALLNOTE}, nullptr),
      m_sTotalSize(FormatFileSize(0))
{
}

CSendLogsDlg::~CSendLogsDlg() = default;

BOOL CSendLogsDlg::OnInitDialog()
{
    CVelmoBaseDlg::OnInitDialog();
    m_Status.m_bWordWrap = false;
    m_Status.m_bEndEllipsis = true;
    m_CallNote.m_crBack = kCallNoteBack;
    OpenControls();
    const bool found = InitInternal();
    const UINT count = static_cast<UINT>(GetFileCount());
    const std::u16string format =
        i18n::Locale::Get().Translate(u"Sending %u log file (%s)", u"Sending %u log files (%s)", static_cast<int>(count));
    WCHAR title[201]{};
    i18n::FormatPositional(title, std::size(title), format.c_str(), count, m_sTotalSize.c_str());
    SetTitle(title);
    m_btnCancel.setFocus();
    if (found) {
        m_nCurrent = 0;
        SendNext();
    } else {
        m_AutoClose.hide();
        m_Status.hide();
        m_Progress.SetResult(CSendInfoDlg::kNoLogs);
        m_btnCancel.SetText(Tr(u"Close"));
        m_bStopped = true;
    }
    return FALSE;
}

void CSendLogsDlg::SetTexts()
{
    CUploadDlg::SetTexts();
    SetCaption(Tr(u"Send log files"));
    m_Status.SetWindowText(Tr(u"Sending log files..."));
}

bool CSendLogsDlg::InitInternal()
{
    LogWrite(LOG_SITE("gdgs", LOG_INFO), u"CSendLogsDlg::InitInternal()");
    m_LogFiles.clear();
    m_QosLogs.clear();
    m_nTotalSize = 0;
    try {
        m_sFolder = GetLogFolder();
        if (m_sFolder.empty())
            return false;
        // The current log file is closed while the files are listed; a new one begins afterwards.
        const bool logging = IsLogActive();
        if (logging)
            LogShutdown();
        CollectNewestFiles(u"*.vlmlog", kFilesPerKind, m_LogFiles);
        CollectNewestFiles(u"*.qoslog", kFilesPerKind, m_QosLogs);
        if (logging)
            LogInit();
        for (const LogFile& f : m_LogFiles)
            m_nTotalSize += f.size;
        for (const LogFile& f : m_QosLogs)
            m_nTotalSize += f.size;
        m_sTotalSize = FormatFileSize(m_nTotalSize);
        return m_nTotalSize != 0;
    } catch (...) {
        LogWrite(LOG_SITE("gdgs", LOG_EXCEPTION), u"CSendLogsDlg::InitInternal");
        return false;
    }
}

int CSendLogsDlg::CollectNewestFiles(const std::u16string& pattern, int capacity, std::vector<LogFile>& list) const
{
    list.clear();
    if (capacity <= 0)
        return 0;
    const size_t cap = static_cast<size_t>(capacity);
    for (CFileFinder find(m_sFolder, pattern); find.IsValid(); find.FindNext()) {
        const CFileFinder::FindData& data = find.GetFindData();
        if (data.attributes & CFileFinder::kAttributeDirectory)
            continue;
        LogFile file{data.fileName, data.size, m_fnCreationTime ? m_fnCreationTime(data) : data.creationTime};
        // The first entry not newer than the new file: a file as new as a listed one goes before it.
        size_t at = 0;
        while (at < list.size() && list[at].created > file.created)
            ++at;
        if (at >= cap)
            continue;
        if (list.size() == cap)
            list.pop_back();
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(file));
    }
    return static_cast<int>(list.size());
}

const CSendLogsDlg::LogFile* CSendLogsDlg::CurrentFile() const
{
    if (m_nCurrent < m_LogFiles.size())
        return &m_LogFiles[m_nCurrent];
    if (m_nCurrent < GetFileCount())
        return &m_QosLogs[m_nCurrent - m_LogFiles.size()];
    return nullptr;
}

void CSendLogsDlg::SendNext()
{
    if (m_nCurrent >= GetFileCount()) {
        Complete();
        return;
    }
    try {
        SendCurrentFile();
    } catch (...) {
        OnWebErr(nullptr);
    }
}

void CSendLogsDlg::SendCurrentFile()
{
    const LogFile* file = CurrentFile();
    if (!file)
        return;
    m_sCurrentFile = file->name;
    std::u16string jid;
    if (CObjPtr<CGUIUser> me = GetSignedInUser())
        jid = me->GetJid();
    // A link planted in the log folder is not followed: only the folder's own files go up.
    const std::u16string path = m_sFolder + u"/" + file->name;
    ComPtr<SYSUtils::IStreamFile> stream;
    const HRESULT hr =
        SYSUtils::GetStreamFileFactory()->CreateFile(&stream, path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr, nullptr);
    if (FAILED(hr) || !stream)
        SYSUtils::RaiseError(FAILED(hr) ? hr : E_FAIL, nullptr);
    SOAPUtils::SendLogs::CInput_UploadLogFile request;
    request.Iq().Group("file")["name"] = file->name;
    request.Iq().Group("file")["user_id"] = jid;
    request.data = stream.Get();
    request.Send(this, SOAPUtils::COwner{m_usage, this});
    const UINT number = static_cast<UINT>(m_nCurrent + 1);
    m_Progress.LeftCaption().SetWindowText(
        SendLogsFormat(Tr(u"Sending file %u (%u/%u)"), number, number, static_cast<UINT>(GetFileCount())));
}

void CSendLogsDlg::OnProgress(DWORD done, DWORD total)
{
    if (const LogFile* file = CurrentFile())
        ShowFileProgress(file->size, done, total);
}

void CSendLogsDlg::OnSoapRes(NETUtils::IXmlNamedNode*)
{
    m_bStopped = false;
    ++m_nCurrent;
    SendNext();
}

void CSendLogsDlg::OnWebErr(SYSUtils::IErrorInfoEx*)
{
    m_usage.Abort();
    m_Progress.SetResult(CSendInfoDlg::kFailed);
    m_btnCancel.SetText(Tr(u"Close"));
    m_bStopped = true;
}

void CSendLogsDlg::Complete()
{
    m_Status.SetWindowText(Tr(u"Sent your log files"));
    m_btnCancel.SetText(Tr(u"Close"));
    m_Progress.SetResult(CSendInfoDlg::kCompleted);
    if (m_AutoClose.IsChecked())
        SendMessage(WM_CLOSE, 0, 0);
}

LRESULT CSendLogsDlg::OnRetry(WPARAM, LPARAM)
{
    m_nCurrent = 0;
    SendNext();
    return 0;
}

bool CSendLogsDlg::AsksBeforeClosing() const
{
    IMainDlgHost* host = GetMainDlgHost();
    return m_nCurrent < GetFileCount() && !m_bStopped && !m_bClosing && host && host->WasSignedIn();
}

LRESULT CSendLogsDlg::OnCloseMsg(WPARAM, LPARAM)
{
    // "No" has the focus.
    CloseAsking(AsksBeforeClosing(), Tr(u"Sending log files"), 2, u"CSendLogsDlg::OnClose()", true);
    return 0;
}

LRESULT CSendLogsDlg::OnDestroyMsg(WPARAM, LPARAM)
{
    m_LogFiles.clear();
    m_QosLogs.clear();
    AnnounceClosing(kModule, u"CSendLogsDlg::OnDestroy()", true);
    return Window::DefWindowProc(WM_DESTROY, 0, 0);
}
