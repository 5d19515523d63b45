// The chat-history store of the process: one object, opened at sign-in with the path of
// "ChatHistory.db" in the signed-in user's folder and closed at sign-out. Every statement runs on the
// store's own worker thread at the lowest priority; new messages are written in one transaction two
// seconds after the first of them was queued. Results of the reading operations travel to the GUI
// thread as GUI tasks that call the events sink there.
#pragma once

#include "im/ChatHistoryStore.h"
#include "platform/threads/MsgQueue.h"
#include "runtime/ComPtr.h"
#include "runtime/ITaskProcessor.h"
#include "runtime/TimerBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The chat-history window. Every call arrives on the GUI thread; the query is lent for the call.
struct IChatHistoryEvents {
    virtual ~IChatHistoryEvents() = default;
    // The page that holds the match (first row 0: no match, no query), and the match's date.
    virtual void FinishPerformFind(CppSQLite3Query& query, int32_t firstRow, uint64_t anchor) = 0;
    // Every contact id with history.
    virtual void FinishedGetAllContacts(CppSQLite3Query& query) = 0;
    // One page of the view; total 0: empty result, no query.
    virtual void FinishedGetLimitedItems(CppSQLite3Query& query, int32_t total, bool withCount) = 0;
    // Every row of the view.
    virtual void FinishedPrepareExportToFile(CppSQLite3Query& query) = 0;
};

// The message posted to the window that asked for the whole history to be deleted once it is gone.
inline constexpr UINT kChatHistoryRemovedAllMsg = 4201;
// How long CloseDB waits for the queued messages to be written, by the store's clock (tickMs), and the
// real wait between two looks at that clock.
inline constexpr DWORD kChatHistoryCloseWaitMs = 10000;
inline constexpr DWORD kChatHistoryCloseSliceMs = 50;
// How long after the first queued statement the pending statements are written.
inline constexpr DWORD kChatHistoryCommitDelayMs = 2000;

class CChatHistoryTask;

class CChatHistoryMgr {
public:
    struct Options {
        // Milliseconds, as GetTickCount counts them: the commit delay and the close's wait.
        std::function<DWORD()> tickMs;
        // The current FILETIME: the start of a period.
        std::function<uint64_t()> fileTimeNow;
        CChatHistoryStore::Options store;
    };

    CChatHistoryMgr();
    explicit CChatHistoryMgr(Options options);
    ~CChatHistoryMgr();
    CChatHistoryMgr(const CChatHistoryMgr&) = delete;
    CChatHistoryMgr& operator=(const CChatHistoryMgr&) = delete;

    // The store of the process.
    static CChatHistoryMgr& Instance();

    // Makes a new worker and opens the file there; false for an empty path.
    bool InitDB(const std::u16string& path);
    // Writes what is queued (waiting up to 10 s), closes and stops the worker. True when closed or
    // nothing was open, false when the write did not end in time.
    bool CloseDB();
    bool IsDBInitialized();
    // On the calling thread; only after IsDBInitialized said true.
    void GetCounts(int64_t& messages, int64_t& contacts);

    bool AddChatInfo(const std::u16string& from, const std::u16string& text, uint64_t date,
                     const std::array<std::u16string, kChatRecipients>& to);
    bool RemoveChatInfo(std::unique_ptr<std::vector<std::u16string>> numbers,
                        std::unique_ptr<std::vector<std::u16string>> dates);
    bool RemoveContact(const std::u16string& id);
    bool RemoveByChatInfo(const std::u16string& id, int period);
    // `window` gets the message 4201 on the GUI thread once everything is deleted.
    bool RemoveAllChatInfo(HWND window);

    bool GetAllContacts();
    bool GetLimitedItems(const std::u16string& id, int period, bool order, int32_t direction, uint64_t anchor,
                         bool firstPage, bool withCount);
    bool PerformFind(int32_t direction, bool order, bool exportRows, const std::u16string& text, uint64_t anchor);
    bool PrepareExportToFile();
    bool DropTempTable(const std::u16string& name);

    // GUI thread: the chat-history window sets itself while it exists and clears it when it closes.
    void SetEvents(IChatHistoryEvents* sink) { m_events.store(sink); }
    IChatHistoryEvents* Events() const { return m_events.load(); }

    // GUI thread: ends the page or search query running on the worker now, which then fails as
    // interrupted; nothing when no such query runs. Writes are never interrupted.
    void InterruptQuery();
    // Whether a page or search query runs on the worker now.
    bool IsReading();

    // Runs the commit timer's check on the worker now, as its expiry would (for a clock that was moved).
    void RunTimerNow();

    // The date as local date and time text ("<short date> <hours:minutes>"); empty for a text that is
    // no date.
    static std::u16string FormatDate(const std::u16string& date);

    // ---- worker side ----
    CChatHistoryStore& Store() { return m_store; }
    uint64_t Now() const { return m_options.fileTimeNow(); }
    void _Open(const std::u16string& path);
    void _Close();
    // Writes the pending statements now.
    void Commit();
    // After every work item: arms the commit timer for new pending statements, stops it when none.
    void _AfterTask();
    void _OnTimer();
    void _OnTimerExpiry();

    // Worker: marks the span of a page or search query, the only statements InterruptQuery ends.
    class CReadingScope {
    public:
        explicit CReadingScope(CChatHistoryMgr& mgr);
        ~CReadingScope();
        CReadingScope(const CReadingScope&) = delete;
        CReadingScope& operator=(const CReadingScope&) = delete;

    private:
        CChatHistoryMgr& m_mgr;
    };

private:
    class CSQLiteTimer;
    bool Queue(CChatHistoryTask* task);

    Options m_options;
    ComPtr<CSQLiteTimer> m_timer;
    DWORD m_firstQueued = 0;
    CChatHistoryStore m_store;
    std::atomic<IChatHistoryEvents*> m_events{nullptr};
    std::atomic<bool> m_open{false};
    std::mutex m_readLock; // guards m_reading against the GUI thread's interrupt
    bool m_reading = false;
    ComPtr<SYSUtils::ITaskProcessor> m_worker;
};
