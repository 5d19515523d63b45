// The client's usage statistics: 129 numbered values (counters, sums, last values, maxima, time spans
// and texts) reported by number while a user is signed in. One signed-in user's values for one period
// of at most a day live in one enciphered file "{GUID}.bin" in the user's folder; finished periods go
// to the statistics web service once a day and each file is deleted once the service has taken it.
// GUI thread only.
#pragma once

#include "platform/win/WinTypes.h"
#include "services/AppShell.h"
#include "services/NetUsage.h"
#include "services/Soap.h"
#include "services/TimerNode.h"

#include <array>
#include <functional>
#include <list>
#include <string>

class CVelmoStatistics : public SOAPUtils::CEvents, public CTimerNode, public IStatisticsTarget {
public:
    enum ValueKind : BYTE { kCount, kSum, kLast, kMax, kSpan, kText, kTextSet };
    struct ValueDesc {
        int id;
        ValueKind kind;
    };
    static constexpr size_t kValueCount = 129;
    // The values in file and request order.
    static const std::array<ValueDesc, kValueCount>& ValueTable();

    // The marker text written first into every statistics file (enciphered).
    static const WCHAR* const kFileMarker;
    // Longest span total a period may hold: a day.
    static constexpr DWORD kMaxSpanMs = 86400000;
    static constexpr ULONGLONG kDay = 864000000000ull; // FILETIME units
    static constexpr UINT kSendRetryMs = 30000;
    static constexpr UINT kDailySlackMs = 10000;

    // What the call window copies when it closes.
    struct LastCallSummary {
        DWORD durationMs = 0;
        DWORD latencyIn = 0, latencyOut = 0, lossIn = 0, lossOut = 0, uploadBandwidth = 0;
        std::u16string webcam;
    };

    // `now`: the wall clock (FILETIME, UTC); empty for the system's.
    explicit CVelmoStatistics(std::function<ULONGLONG()> now = {});
    ~CVelmoStatistics() override;

    // A numeric report; ids without a numeric value are ignored.
    void Set(DWORD id, DWORD value) override;
    // A text report; ids without a text value are ignored.
    void SetText(DWORD id, const std::u16string& text) override;

    void Start();
    void End();
    void SaveToCurrentFile();
    void SendAll();
    void SendNext();
    void SendNextTimerStart();
    void OnTimer() override;
    void UpdateSendList(bool bRemoveFile);

    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    // The end-of-period timer.
    class CTimerNodeStopCurrent : public CTimerNode {
    public:
        explicit CTimerNodeStopCurrent(CVelmoStatistics& owner) : m_owner(owner) {}
        void OnTimer() override;

    private:
        CVelmoStatistics& m_owner;
    };

    // Empty on any thread but the application's.
    LastCallSummary GetLastCallSummary() const;

    // Reading what is held (by id; 0 / empty for an id without a value).
    int32_t GetValue(int id) const;
    std::u16string GetTextValue(int id) const;
    // The span's accumulated milliseconds.
    DWORD GetSpanTotal(int id) const { return GetValue(id); }
    // The value as the request writes it.
    std::u16string SentText(int id) const;

    const std::u16string& GetCurrentPath() const { return m_strCurrentPath; }
    ULONGLONG GetCreationTime() const { return m_ftCreation; }
    ULONGLONG GetNextSendTime() const { return m_ftNextSend; }
    const std::list<std::u16string>& GetSendList() const { return m_lstSending; }
    CTimerNodeStopCurrent& StopTimer() { return m_timerStop; }

    // The wall clock (FILETIME, UTC); tests put their own.
    void SetClock(std::function<ULONGLONG()> now) { m_now = std::move(now); }
    ULONGLONG Now() const { return m_now(); }
    // The millisecond tick the spans are measured with (GetTickCount); tests put their own.
    void SetTickSource(std::function<DWORD()> tick) { m_tick = std::move(tick); }

    // The request document of the held values.
    void BuildStatisticsXml(const std::u16string& userName, const std::u16string& password,
                            const std::u16string& authKey, const std::u16string& pid, std::u16string& xml) const;
    // Reads a statistics file into the held values (raises when it cannot be read).
    void LoadFile(const std::u16string& path, std::u16string& userName, std::u16string& password,
                  std::u16string& authKey);
    // Reads the records of an opened statistics stream (after the marker).
    void LoadRecords(SYSUtils::IStreamSeq* stream, std::u16string& userName, std::u16string& password,
                     std::u16string& authKey);

    // The creation time a statistics file carries: the file attribute, else its record 0, else the
    // file system's own.
    static ULONGLONG FileCreationTime(const std::u16string& path, ULONGLONG fileSystemTime);
    // "%02d-%s-%04d (%s) %02d:%02d:%02d" of a UTC FILETIME.
    static std::u16string TimeText(ULONGLONG ft);

private:
    void ResetValues();
    bool TryLoad(const std::u16string& path);
    void LoadAndBuild(const std::u16string& path, std::u16string& xml);
    void SendHead();
    ULONGLONG GetDailySendTime() const;
    void WriteFile(const std::u16string& path, const std::u16string& user, const std::u16string& password,
                   const std::u16string& authKey);
    void WriteTraceCopy(const std::u16string& path, const std::u16string& user);
    bool SpansTooLong() const;
    void StopSpan(size_t index);
    int IndexOf(DWORD id) const;

    std::array<int32_t, kValueCount> m_values{};
    std::array<std::u16string, kValueCount> m_texts;
    std::array<DWORD, kValueCount> m_startTicks{};

    std::u16string m_strCurrentPath;
    ULONGLONG m_ftCreation = 0;
    ULONGLONG m_ftStored = 0;
    ULONGLONG m_ftNextSend = 0;
    std::list<std::u16string> m_lstSending;
    NetUsage m_usage;
    DWORD m_bTrace = 0;
    BYTE m_bStopping = 0;
    CTimerNodeStopCurrent m_timerStop{*this};
    LastCallSummary m_lastCall;
    DWORD m_appThread = 0;
    std::function<ULONGLONG()> m_now;
    std::function<DWORD()> m_tick;
};
