// The progress window that fetches a recorded call published on the service into the recorded-files
// folder as an FLV file: it asks the Messages service for the file's address, sizes the new file to the
// recording's length, maps it for writing and downloads it in parts of 256 KiB, up to five at a time,
// each part written by the web worker straight into its own view of the file. An unfinished download
// leaves no file. GUI thread only (the parts' transfers run on the web worker).
#pragma once

#include "guidlgs/TransferDlg.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "model/VCLRMgr.h"
#include "platform/ui/ProgressCtrl.h"
#include "runtime/UnknownGeneric.h"
#include "services/Downloads.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <list>
#include <memory>
#include <string>

class CDownloadRecDlg;
class CMessageBoxDlg;

namespace recdl {

// The target file: created new in the recorded-files folder, mapped writable at the recording's size.
// At the last release a file whose path was not emptied (an unfinished download) is closed and deleted.
class DLoadFile final : public CUnknownGeneric {
public:
    // The name's first system error: ERROR_INVALID_NAME (123) for a name that is not one plain file
    // name (empty, "." or "..", or holding "/", "\", NUL or a control character); 0 on success.
    DWORD Create(const std::u16string& folder, const std::u16string& name);
    // Maps the whole file writable at `size` bytes (the file grows to it); the system error on failure.
    DWORD Map(uint64_t size);
    // A writable view of `length` bytes at `offset`; null with the system error in `error`.
    BYTE* MapView(uint64_t offset, DWORD length, DWORD& error);
    // The download is complete: the file stays.
    void Keep() { m_sPath.clear(); }
    const std::u16string& GetPath() const { return m_sPath; }
    HANDLE GetHandle() const { return m_hFile; }
    bool IsMapped() const { return m_bMapped; }

    // Whether `name` may be used as the file's name.
    static bool IsPlainName(const std::u16string& name);

private:
    ~DLoadFile() override;
    std::u16string m_sPath;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    bool m_bMapped = false;
};

// One part's view of the file; it keeps the file open until the view is unmapped at its last release.
class FileWMapping final : public CUnknownGeneric {
public:
    FileWMapping(DLoadFile* file, BYTE* view, DWORD length) : m_file(file), m_view(view), m_length(length) {}
    BYTE* Data() const { return m_view; }

private:
    ~FileWMapping() override;
    ComPtr<DLoadFile> m_file;
    BYTE* m_view;
    DWORD m_length;
};

class DLoadData;

// One part in flight: its progress and result sink, with its own request owner.
class DLoadPartMan final : public CUnknownGeneric, public CNetProgress, public WEBUtils::CEventsDL {
public:
    DLoadPartMan(DLoadData* data, DWORD offset, DWORD length) : m_data(data), m_offset(offset), m_length(length) {}

    void OnProgress(DWORD done, DWORD total) override;
    void OnWebFinishedDL() override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    DWORD GetOffset() const { return m_offset; }
    DWORD GetLength() const { return m_length; }
    DWORD GetReceived() const { return m_received; }
    NetUsage& Usage() { return m_usage; }

private:
    friend class DLoadData;
    ~DLoadPartMan() override = default;
    DLoadData* m_data; // not counted: the download holds its parts
    DWORD m_offset;
    DWORD m_length;
    DWORD m_received = 0;
    // The part's view as the transfer writes it: what is left of it tells a part that ended short.
    ComPtr<SYSUtils::IStreamMem> m_stream;
    NetUsage m_usage;
};

// One download: the address, the target file and the parts in flight. Its last release aborts the
// parts still in flight and lets the file go (deleted unless complete).
class DLoadData final : public CUnknownGeneric {
public:
    static constexpr DWORD kPartBytes = 262144;
    static constexpr size_t kMaxParts = 5;

    DLoadData(CDownloadRecDlg* owner, hist::CVCLRMgrEntry* entry);

    // Completes the download when every byte arrived, otherwise keeps up to five parts in flight.
    // False when a part could not be started (its view not mapped): the caller fails the download.
    bool Pump();

    DLoadFile* File() const { return m_file.Get(); }
    std::string m_sUrl;
    bool m_bUrlRoute = false;
    DWORD m_nReceived = 0;
    DWORD m_nNextOffset = 0;
    DWORD GetSize() const;
    size_t GetPartsInFlight() const { return m_parts.size(); }
    // Parts started in all, and the most that were in flight at once.
    size_t GetPartsStarted() const { return m_nStarted; }
    size_t GetMostInFlight() const { return m_nMostInFlight; }

private:
    friend class DLoadPartMan;
    ~DLoadData() override;
    bool StartPart();
    void PartProgress(DLoadPartMan& part, DWORD bytes);
    void PartFinished(DLoadPartMan& part);
    void PartFailed(SYSUtils::IErrorInfoEx* error);

    CDownloadRecDlg* m_owner; // not counted
    hist::DynObjPtr<hist::CVCLRMgrEntry> m_entry;
    ComPtr<DLoadFile> m_file;
    std::list<ComPtr<DLoadPartMan>> m_parts;
    size_t m_nStarted = 0;
    size_t m_nMostInFlight = 0;
};

} // namespace recdl

inline constexpr UINT IDC_DLREC_FILENAME = 9644;
inline constexpr UINT IDC_DLREC_ACTIVITY = 9645;
inline constexpr UINT IDC_DLREC_SIZES = 9646;
inline constexpr UINT IDC_DLREC_BAR = 9647;
inline constexpr UINT IDC_DLREC_RESULT = 9648;
inline constexpr UINT IDC_DLREC_AUTOCLOSE = 9649;
inline constexpr UINT IDC_DLREC_CALLNOTE = 9650;

class CDownloadRecDlg : public CTransferDlg, public SOAPUtils::CEvents, public CGuiNotifier {
public:
    static constexpr UINT IDD = 9632;
    static constexpr int kModule = 40;
    static constexpr int kWidth = 394, kHeight = 205;
    static constexpr UINT_PTR kRefreshTimer = 1;
    static constexpr UINT kRefreshMs = 200;
    enum State : int { kDownloading = 0, kFailed = 1, kCompleted = 2 };

    explicit CDownloadRecDlg(hist::CVCLRMgrEntry* entry, win::ui::Window* parent = nullptr);
    ~CDownloadRecDlg() override;

    // The modeless window, centred on the desktop's work area and shown.
    BOOL Create();
    // Asks for the address, creates the target file and shows its name. A file that cannot be
    // created under any name fails the download.
    void StartDownload();

    // The reply of the address request and the failure of it or of any part.
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnTrafficChanged() override;

    // Every byte arrived: the file stays, the folder is scanned, and the window closes itself when
    // the auto-close box is checked.
    void OnCompleted();

    void CreateControls() override;
    void SetTexts() override;
    void LayoutControls() override;

    int GetState() const { return m_nState; }
    hist::CVCLRMgrEntry* GetEntry() const { return m_pEntry.Get(); }
    recdl::DLoadData* GetData() const { return m_pData.Get(); }
    const std::u16string& GetFileNameUsed() const { return m_sFileName; }
    CStaticEx& FileNameLine() { return m_FileName; }
    CStaticEx& ActivityLabel() { return m_Activity; }
    CStaticEx& SizesLine() { return m_Sizes; }
    win::ui::ProgressCtrl& Bar() { return m_Bar; }
    CStateStatic& ResultLine() { return m_Result; }
    CCheckBoxMulti& AutoCloseBox() { return m_AutoClose; }
    CStateStatic& CallNote() { return m_CallNote; }
    // The progress texts and bar as the 200 ms timer refreshes them.
    void RefreshProgress();

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnCloseNoConfirm(WPARAM, LPARAM);
    LRESULT OnTimerMessage(WPARAM, LPARAM);
    void OnButton();

private:
    void SetState(int state);
    // The result line with its text, icon and colours, in place of the progress controls.
    void ShowResult(const std::u16string& text, UINT icon, COLORREF textColour, COLORREF back);
    // The failure path: the parts aborted, the unfinished file deleted, state 1 (or, for a soft abort
    // of this window's own request, the window closed).
    void Fail(SYSUtils::IErrorInfoEx* error);
    void CloseWindow();
    // The names tried for the target file, in order, until one can be created.
    bool CreateTarget();

    hist::DynObjPtr<hist::CVCLRMgrEntry> m_pEntry;
    ComPtr<recdl::DLoadData> m_pData;
    int m_nState = kDownloading;
    std::u16string m_sFileName;
    NetUsage m_usage;
    bool m_bNoConfirm = false;
    bool m_bTimer = false;
    // The close question while it is on screen.
    CMessageBoxDlg* m_pBox = nullptr;

    CStaticEx m_FileName;
    CStaticEx m_Activity;
    CStaticEx m_Sizes;
    win::ui::ProgressCtrl m_Bar;
    CStateStatic m_Result;
    CCheckBoxMulti m_AutoClose{2154};
    CStateStatic m_CallNote;
};
