// The recorded-calls history ("VCLR.Hist"): its entries mirror the recordings found on disk (live
// records waiting for conversion in the user's folder, converted FLV files in the recorded-files
// folder) and the recordings the service lists as published. The file only restores what the disk
// cannot tell: that a converted recording was uploaded, and under which file id.
#pragma once

#include "model/GUIUsers.h"
#include "model/HistoryMgr.h"
#include "netutils/Xml.h"
#include "runtime/Observer.h"

#include <functional>

namespace hist {

class CVCLRMgr;

class CVCLRMgrEntry final : public DynObj<CVCLRMgr> {
public:
    enum : int {
        kStatusConverted = 0,   // an FLV file on disk, not on the service
        kStatusFailed = 3,      // a live record whose conversion failed
        kStatusLive = 5,        // a live record waiting for conversion, or being converted
        kStatusOnServer = 6,    // listed by the service
        kStatusDownloading = 7,
        kStatusUploading = 8,
        kStatusUploadStopped = 9,
        kStatusUploaded = 10,
    };

    // Entries are not indexed: every entry has the same key.
    const std::u16string& Key() const override;

    void Remove();
    // Back to a local recording when a file exists (status 0), else out of the store.
    void ForgetServerCopy();
    // The local file is gone: a recording also on the service (status 6 or 7) keeps its server part
    // without a local name; any other leaves the store.
    void RemoveLocalCopy();
    // A recording leaving the server view (status 6 becomes 0 and the server list is due again), then
    // the store is saved and its observers told.
    void SaveAndNotify();
    bool HasFile() const;
    bool IsLive() const { return m_nStatus == kStatusFailed || m_nStatus == kStatusLive; }
    bool IsServerCopy() const { return m_nStatus == kStatusOnServer || m_nStatus == kStatusDownloading; }
    // The converted file: the recorded-files folder, the name and ".flv".
    std::u16string GetFilePath() const;
    // "mm:ss", the minutes going past 99.
    std::u16string GetDurationText() const;
    std::u16string GetDateText() const;
    std::u16string GetStatusText() const;
    // The recording on the web portal: its location and file id, each escaped for a URL.
    std::u16string GetPlayUrl() const;
    // A page that plays the recording with the portal's player; `pageUrlOut` receives the player page.
    std::u16string GetEmbedHtml(std::u16string& pageUrlOut) const;

    // Reads a converted file: duration, creation time, size, participants, file id and creator. A file
    // without a file id gets a new one, written into the file as its "onVelmoData" tag. Raises the
    // runtime's exception when the file cannot be read or stamped.
    void ReadFlvInfo(const std::u16string& path);
    // Takes the values of one recording of the service's list.
    void FillFromServer(NETUtils::IXmlNamedNode* element);

    std::u16string m_sName;
    int m_nStatus = kStatusConverted;
    ULONGLONG m_ftTime = 0;
    DWORD m_nDuration = 0; // whole seconds
    CObjPtr<CGUIUsers> m_pUsers;
    DWORD m_nSize = 0;
    DWORD m_nProgress = 0;
    DWORD m_nUnused = 0;
    DWORD m_bIncomplete = 0;
    // 1 while the recorded-call player has the recording open (not stored).
    DWORD m_nPlayer = 0;
    std::u16string m_sFileId;
    std::u16string m_sUrl;
    std::u16string m_sTitle;

private:
    friend class CVCLRMgr;
    CVCLRMgrEntry();
    void AddParticipant(const std::u16string& id);
};

class CVCLRMgr final : public CHistoryMgr<CVCLRMgr>, public CSubject {
public:
    using EntryType = CVCLRMgrEntry;
    enum ScanKind { kScanLive, kScanConverted };
    struct Counts {
        int converted = 0, live = 0, published = 0, server = 0;
    };

    CVCLRMgr() : CHistoryMgr<CVCLRMgr>(kHistVCLR) {}

    bool CanAutoSave() override { return false; }
    void BeforeLoad() override;
    using CHistoryMgr<CVCLRMgr>::Load;
    using CHistoryMgr<CVCLRMgr>::Save;
    void Load(SYSUtils::IStreamSeq* stream) override;
    void Save(SYSUtils::IStreamSeq* stream) override;

    void Rescan();
    bool ScanFolder(ScanKind kind);
    // The service's list of published recordings (its child elements, each with "id", "name", "date",
    // "duration", "size", "url" and "userlist" children).
    void UpdateFromServer(NETUtils::IXmlNamedNode* list);
    void ForgetServerCopies();
    CVCLRMgrEntry* AddEntry();
    void RemoveEntry(CVCLRMgrEntry* entry);
    CVCLRMgrEntry* FindByFileId(const std::u16string& fileId, const CVCLRMgrEntry* except) const;
    Counts GetCounts() const;

    // Which recorded calls a "files" document lists: local recordings (entries with a name that are
    // neither live nor failed), published ones (on the service or being downloaded from it), or the
    // one entry of a file id that was just created or uploaded.
    // (The last two are the codes of CEvt_VCLR_STATUS.)
    enum FilesFilter : int { kFilesLocal = 2, kFilesPublished = 3, kFilesCreated = 4, kFilesUploaded = 5 };
    // The "files" document (XML text) of the entries that pass the filter, in the history's order:
    // one "file" element each, with "path" and "name" (local, created) or the published name and
    // the portal's "EmbedCode", "ViewURL" and "FileURL" (published, uploaded), then "id", "size",
    // "duration" and "time", and a "users" child with one "user" per participant. For the created
    // and uploaded filters `fileId` names the entry by its file id, bare or followed by ".flv".
    std::u16string BuildRecordedFilesXml(int filter, std::u16string_view fileId = {}) const;
    // Whether an entry has the file id, bare or followed by ".flv" (an empty id has none).
    static bool HasFileId(const CVCLRMgrEntry* entry, std::u16string_view fileId);

    const std::u16string& GetUserName() const { return m_sUserName; }
    bool m_bNeedsServerRefresh = true;
    // Set while the history is being loaded (its lists are not complete yet): the recorded-calls
    // window marks it when it asks the service for the published recordings, the service's list
    // (UpdateFromServer) or the window on the request's failure clears it. Readers that need the
    // whole list wait for the load then.
    void SetBusy(bool busy) { m_bBusy = busy; }
    bool IsBusy() const { return m_bBusy; }

    // A failed load keeps what the scan found.
    void OnLoadFailed() override {}

private:
    std::u16string m_sUserName;
    bool m_bBusy = false;
};

inline CVCLRMgr* GetVCLRMgr() { return CVCLRMgr::GetInstance(); }

// A recorded call was created (its conversion to FLV finished) or uploaded; the text is the
// recording's file id name. The main window's observers hear it.
class CEvt_VCLR_STATUS final : public CEvtOfType<EvtId::CEvt_VCLR_STATUS> {
public:
    enum Status : WORD { kCreated = 4, kUploaded = 5 };
    CEvt_VCLR_STATUS(WORD status, std::u16string_view text) : m_Status(status), m_Text(text) {}
    const WORD m_Status;
    const std::u16string m_Text;
};

// Sends a CEvt_VCLR_STATUS to the main window's observers; nothing without a main window.
void NotifyVCLRStatus(WORD status, std::u16string_view fileId);

// The recorded call whose conversion runs now, or null. Recording registers the source when it
// starts; until then nothing converts.
CVCLRMgrEntry* GetConvertingEntry();
void SetConvertingEntrySource(std::function<CVCLRMgrEntry*()> source);

// Each reserved character of a URL as "%" and two lower-case hex digits of its low byte.
std::u16string UrlEncodeText(std::u16string_view text);

} // namespace hist
