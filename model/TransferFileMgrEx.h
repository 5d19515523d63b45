// One URL fetched into one local file on a worker thread of its own, with progress, completion and
// failure posted to a window. The video-message download window owns one, stores its quit event in it
// before Start, and sets that event to cancel.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <string>

// Posted to the notify window: wParam 1 with the bytes received so far in lParam; 2 (lParam 0) when the
// file is complete; 3 with the HRESULT of the failure (E_ABORT for a cancel, kDownloadFailure for a
// failed transfer, E_ACCESSDENIED for refused proxy credentials, E_INVALIDARG for a URL that is neither
// http nor https), or 2 when the transfer ended well but left no file.
inline constexpr UINT WM_TRANSFER_FILE_STATUS = 4231;
inline constexpr WPARAM kTransferProgress = 1;
inline constexpr WPARAM kTransferDone = 2;
inline constexpr WPARAM kTransferFailed = 3;
// The failure code of a transfer that the server refused or the connection broke.
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);

class CTransferFileMgrEx {
public:
    CTransferFileMgrEx();
    // Waits at most 1500 ms for the worker. A worker still running then ends on its own: it holds its
    // own copy of everything it uses and posts only through the window id.
    ~CTransferFileMgrEx();
    CTransferFileMgrEx(const CTransferFileMgrEx&) = delete;
    CTransferFileMgrEx& operator=(const CTransferFileMgrEx&) = delete;

    // The owner's cancel event (not owned; the manager keeps a duplicate for the worker). Store it
    // before Start.
    void SetQuitEvent(HANDLE quitEvent) { m_hQuitEvent = quitEvent; }

    // Copies the texts and the window and starts the worker. Always true; when the thread cannot be
    // made nothing is posted.
    bool Start(const std::u16string& url, const std::u16string& localPath, HWND notifyWindow);

    // Where the file is written until it is complete.
    static std::u16string PartialPath(const std::u16string& localPath) { return localPath + u".part"; }

    struct Job;

private:
    static DWORD threadProc(LPVOID job);

    HANDLE m_hQuitEvent = nullptr;
    HANDLE m_hWorkerThread = nullptr;
    std::shared_ptr<Job> m_job;
};
