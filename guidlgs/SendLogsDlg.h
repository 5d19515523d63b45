// The "Send log files" window: it uploads the newest diagnostic files of the log folder to the
// service (the two newest ".vlmlog" and the two newest ".qoslog" files, newest first), one request
// per file and one file after the other, with a progress pane. Logging pauses while the files are
// listed and starts again with a new file. A failure stops it with "Retry", which starts again from
// the first file. The main window opens it as module 48 and keeps one. GUI thread only.
#pragma once

#include "guidlgs/UploadDlg.h"
#include "runtime/FileFinder.h"

#include <functional>
#include <string>
#include <vector>

class CSendLogsDlg : public CUploadDlg {
public:
    static constexpr UINT IDD = 6851;
    static constexpr int kModule = 48;
    static constexpr UINT IDC_SENDLOGS_AUTOCLOSE = 6852, IDC_SENDLOGS_STATUS = 6853, IDC_SENDLOGS_CALLNOTE = 6854;
    static constexpr int kFilesPerKind = 2;

    // A listed file: its name without the folder, its size and its creation time (FILETIME units).
    struct LogFile {
        std::u16string name;
        ULONGLONG size = 0;
        ULONGLONG created = 0;
    };
    // Where a file's creation time comes from (the find record's by default).
    using CreationTimeSource = std::function<ULONGLONG(const CFileFinder::FindData&)>;

    CSendLogsDlg();
    ~CSendLogsDlg() override;


    // Lists the files (logging paused meanwhile); true when they hold any bytes.
    bool InitInternal();
    // Fills `list` with the `capacity` newest files of the folder matching `pattern`, newest first (a
    // file as new as a listed one goes before it); the count.
    int CollectNewestFiles(const std::u16string& pattern, int capacity, std::vector<LogFile>& list) const;
    // Sends the file at the current index, or completes when none is left.
    void SendNext();
    void SendCurrentFile();

    // The web request's sinks (GUI thread).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnProgress(DWORD done, DWORD total) override;

    void SetTexts() override;

    // Set before Create: the creation time of each file found.
    CreationTimeSource m_fnCreationTime;

    const std::u16string& GetFolder() const { return m_sFolder; }
    const std::vector<LogFile>& GetLogFiles() const { return m_LogFiles; }
    const std::vector<LogFile>& GetQosLogs() const { return m_QosLogs; }
    size_t GetFileCount() const { return m_LogFiles.size() + m_QosLogs.size(); }
    size_t GetCurrentIndex() const { return m_nCurrent; }
    ULONGLONG GetTotalSize() const { return m_nTotalSize; }
    const std::u16string& GetTotalSizeText() const { return m_sTotalSize; }
    const std::u16string& GetCurrentFileName() const { return m_sCurrentFile; }

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    // Enter does nothing.
    void OnOK() override {}
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnRetry(WPARAM, LPARAM);

private:
    const LogFile* CurrentFile() const;
    void Complete();
    // Closing asks first while files remain, nothing failed, the user is signed in and the closing
    // mark is clear.
    bool AsksBeforeClosing() const;

    std::vector<LogFile> m_LogFiles;
    std::vector<LogFile> m_QosLogs;
    size_t m_nCurrent = 0;
    std::u16string m_sFolder;
    ULONGLONG m_nTotalSize = 0;
    std::u16string m_sTotalSize;
    std::u16string m_sCurrentFile;
};
