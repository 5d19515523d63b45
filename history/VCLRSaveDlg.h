// "Save as" of a recording: the file picker that names the target and its format, and the small modal
// progress window that writes it on a worker of its own at below-normal priority: a byte copy of the
// FLV file, an AVI file (the video re-encoded to MPEG-4, the MP3 sound kept) or a web page with a
// folder of player files beside it. A target is written through a partial file, so a cancelled or
// failed save leaves no new file and an earlier one as it was. The window runs on the GUI thread and
// hears the worker only through GUI tasks carrying its owner token.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "platform/ui/ProgressCtrl.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/Streams.h"
#include "services/Downloads.h"
#include "services/TaskEx.h"
#include "services/TaskGui.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hist {
class CVCLRMgrEntry;
}

// The export kinds, from the picker's filter index (1 AVI, 2 FLV, anything else the page).
enum VclrExportKind : int { kVclrExportAvi = 0, kVclrExportFlv = 1, kVclrExportHtml = 2 };

// The picker's filter: the AVI entry names its video unless `withoutVideo`.
std::u16string RecordingSaveAsFilter(bool withoutVideo);
// The name the picker offers for `source`: its last path component without its extension.
std::u16string RecordingSaveAsName(const std::u16string& source);
// The picker for the target of `source`; IDOK with the chosen path and the 1-based filter index.
int ChooseSaveAsTarget(const std::u16string& source, win::ui::Window* parent, bool withoutVideo,
                       std::u16string& target, int& filterIndex);

// The page's player files and the movie, each written to "<name>.part" in the page's folder and put
// in place only by Commit; files not committed are deleted when this goes.
class CHtmlExportFiles {
public:
    CHtmlExportFiles() = default;
    CHtmlExportFiles(const CHtmlExportFiles&) = delete;
    CHtmlExportFiles& operator=(const CHtmlExportFiles&) = delete;
    ~CHtmlExportFiles() = default;

    // A new part file for `path`; the stream to write it.
    SYSUtils::IStreamSeq* Add(const std::u16string& path);
    // Moves every part file over its name; raises the system error when one cannot be moved.
    void Commit();

private:
    struct File {
        std::u16string path;
        ComPtr<WEBUtils::IStreamFileAutoDelete> stream;
    };
    std::vector<File> m_files;
};

// The page for the target `pagePath` (which must hold a "."): the folder "<base>_files" beside it
// with "jwplayer.js", "player.swf" and "beelden.zip" from the program's resources, the page text into
// `page`, and the stream of "movie.flv" (in `files`) into which the caller writes the recording.
// Raises E_FAIL for a path without ".", the system error for a folder or file that cannot be made.
SYSUtils::IStreamSeq* WriteHtmlExport(const std::u16string& pagePath, SYSUtils::IStreamSeq* page,
                                      CHtmlExportFiles& files);
// The page's folder prefix as the page refers to it: the name's characters that would end or break
// an attribute or an address escaped with "%" and two hex digits, then "_files/".
std::u16string HtmlExportRelativeFolder(const std::u16string& name);
// The page text for a relative folder prefix, UTF-8, lines joined by LF.
std::string HtmlExportPage(const std::u16string& relativeFolder);
// A program resource's bytes (":/rcdata/<id>"); raises the system error when it is not there.
std::vector<BYTE> LoadRcData(UINT id);

class CVCLRSaveDlg : public CVelmoBaseDlg {
public:
    enum : UINT { IDD = 9001, IDC_PROGRESS = 9600, IDC_CANCEL = 2 };
    static constexpr UINT kIcon = 9612, kCancelStrip = 2017;
    static constexpr int kWidth = 320, kHeight = 140;

    // The worker's task: it writes the target and tells the window through GUI tasks while its owner
    // token lives.
    class CTaskEx_VclrSave : public CTaskEx {
    public:
        using Clock = std::function<uint64_t()>;
        static constexpr uint64_t kProgressPostMs = 300, kPositionSampleMs = 101;
        static constexpr DWORD kBlock = 4096;

        CTaskEx_VclrSave(CVCLRSaveDlg* dlg, std::u16string source, std::u16string target, int kind, Clock clock);

        void Run(IUnknown* context) override;
        void OnUnhandledError(SYSUtils::IErrorInfoEx* error) override;
        // Raises E_ABORT once cancelled; posts the percent at most every 300 ms.
        void ReportProgress();
        // GUI thread: no more GUI tasks, and the worker stops at its next progress report.
        void Cancel();
        bool IsCancelled() const { return m_bCancel.load() != 0; }
        DWORD GetPercent() const { return m_nPercent.load(); }

    private:
        void CopyWithProgress(HANDLE source, SYSUtils::IStreamSeq* target);
        void WriteAvi(HANDLE source);
        void PostFinish(SYSUtils::IErrorInfoEx* error);
        uint64_t Now() const;

        CVCLRSaveDlg* m_pDlg; // not counted: the token dies before the window
        std::atomic<BYTE> m_bCancel{0};
        uint64_t m_nLastPost = 0;
        uint64_t m_nLastSample = 0;
        std::atomic<DWORD> m_nPercent{0}; // written by the worker, read by the window's tests
        const int m_nKind;
        const std::u16string m_sSource, m_sTarget;
        Clock m_clock;
    };

    // `clock` (milliseconds) null: the tick count.
    CVCLRSaveDlg(win::ui::Window* parent, std::u16string source, std::u16string target, int kind,
                 CTaskEx_VclrSave::Clock clock = nullptr);
    ~CVCLRSaveDlg() override;

    // GUI tasks' ends.
    void OnProgress(DWORD percent);
    void OnFinish(SYSUtils::IErrorInfoEx* error);

    win::ui::ProgressCtrl& GetProgress() { return m_Progress; }
    CBtnEx& GetCancel() { return m_btnCancel; }
    CTaskEx_VclrSave* GetTask() const { return m_task.Get(); }
    const std::u16string& GetTarget() const { return m_sTarget; }
    bool IsClosingWithoutAsking() const { return m_bNoConfirm; }
    // The export ended by a failure, not by the user's cancel.
    bool HasFailed() const { return m_bFailed; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { SendMessage(WM_CLOSE); }
    void OnDraw(HDC dc) override;

private:
    void OnClose();
    // The user gave the export up: the task is cancelled and the window ends.
    void Abandon();
    void OnDestroy();
    void StopWorker();

    const std::u16string m_sTarget;
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
    ComPtr<CTaskEx_VclrSave> m_task;
    bool m_bNoConfirm = false;
    bool m_bAsking = false;
    bool m_bFinished = false;
    bool m_bAbandoned = false;
    bool m_bFailed = false;
    win::ui::ProgressCtrl m_Progress;
    CBtnEx m_btnCancel;
    BitmapCore m_Icon;
};

// The whole export of `source` to `target` in the kind: the progress window run modally over `parent`
// until the export ends or the user cancels it. True when the target was written; a failure (not a
// cancel) is told in a message naming the target.
bool RunRecordingExport(const std::u16string& source, const std::u16string& target, int kind,
                        win::ui::Window* parent);
// Picker, then export, for a recorded call's file.
void SaveRecordingAs(hist::CVCLRMgrEntry* entry, win::ui::Window* parent);
