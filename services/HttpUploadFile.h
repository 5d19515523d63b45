// Uploads one video file with an access token as a multipart/form-data POST, on a thread of its own,
// and tells the owner's window how it goes through the registered message WM_HTTPUPLOADFILE.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

// The registered message's name.
inline constexpr WCHAR kHttpUploadFileMessageName[] = u"classCHttpUploadFile";
// wParam of WM_HTTPUPLOADFILE: started (lParam the length of the body, once an upload), progress
// (lParam bytes sent so far), finished (lParam 0 on success), failed (lParam the error code or the HTTP
// status).
inline constexpr WPARAM kUploadStarted = 0;
inline constexpr WPARAM kUploadProgress = 1;
inline constexpr WPARAM kUploadFinished = 2;
inline constexpr WPARAM kUploadFailed = 3;
// The registered message number.
UINT HttpUploadFileMessage();
#define WM_HTTPUPLOADFILE (HttpUploadFileMessage())

class CHttpUploadFile {
public:
    enum State : int {
        kSendHead = 0,
        kSendFile = 1,
        kSendTail = 2,
        kEndRequest = 3,
        kFinished = 4,
        kClosed = 5,
    };
    static constexpr size_t kChunk = 1460;
    static constexpr DWORD kCloseWaitMs = 5000;
    static constexpr int kMaxProxyPrompts = 2;

    CHttpUploadFile();
    ~CHttpUploadFile();
    CHttpUploadFile(const CHttpUploadFile&) = delete;
    CHttpUploadFile& operator=(const CHttpUploadFile&) = delete;

    // Starts uploading `file` to `url` (http or https, with its port); false when nothing was started
    // (an unusable URL, a file that cannot be opened, an upload still running).
    bool Start(const std::u16string& url, const std::u16string& file);
    // Ends the upload; waits up to 5 seconds for it to let go. Nothing is posted after it returns.
    void Close();

    // Set by the owner before Start.
    void SetToken(std::string token) { m_strToken = std::move(token); }
    void SetWindow(HWND hwnd) { m_hWnd = hwnd; }
    // kbit/s; 0 is full speed. Also while an upload runs: the next write takes the new pace.
    void SetRate(DWORD rate) { m_dwRate.store(rate, std::memory_order_relaxed); }

    // The "Location" of the answer, when it had one; read after the finished message.
    std::u16string GetLocation() const;
    const std::string& GetBoundary() const { return m_strBoundary; }
    int GetState() const;

    // The part head for a file name: the name's quotes and line ends are replaced, so that it cannot
    // forge fields; the content type is "video/" and the text after the first '.' (unless the name
    // starts with it), else the whole name.
    static std::string BodyHead(const std::string& boundary, const std::string& fileName);
    static std::string BodyTail(const std::string& boundary, const std::string& token);
    // Bytes of one file write: the rate's bytes in 10 ms (at most kChunk), kChunk at rate 0.
    static size_t ChunkSize(DWORD rate);

private:
    enum class Outcome { Done, Failed, ProxyAuth, Closed };
    void Run();
    Outcome Attempt(const std::string& proxyUser, const std::string& proxyPassword, DWORD& code);
    bool HandleProxy(std::string& user, std::string& password);
    // Posts to the owner's window unless the upload was closed.
    void Post(WPARAM what, LPARAM value);
    // Waits `ms` or until Close; false when closed.
    bool Pause(DWORD ms);
    bool IsClosed() const;

    std::string m_strUrl;
    std::string m_strToken;
    std::string m_strBoundary;
    std::string m_strHead;
    std::string m_strTail;
    std::u16string m_strLocation;
    std::ifstream m_file;
    std::u16string m_strFilePath;
    int m_nState = kClosed;
    HWND m_hWnd = nullptr;
    uint64_t m_dwSent = 0;
    uint64_t m_dwContentLength = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_changed; // Close and the end of the thread
    int m_nProxyPrompts = 0;
    std::atomic<DWORD> m_dwRate{0};
    bool m_bIdle = true;
    bool m_bClosing = false;
    std::thread m_thread;
};
