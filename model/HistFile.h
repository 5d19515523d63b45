// The history files on disk: their location, the cipher key, and the stream chain every store
// reads and writes through (file, RC4 cipher, 16384-byte cache). The whole file is one RC4 key
// stream from its first byte; nothing is stored in clear.
#pragma once

#include "platform/win/WinTypes.h"
#include "runtime/ComPtr.h"
#include "runtime/Streams.h"

#include <string>

namespace hist {

// Store kinds; the kind selects the file name.
enum HistoryKind : int {
    kHistFiles = 0,
    kHistVOD = 1,
    kHistVCall = 2,
    kHistPhoneBook = 3,
    kHistMFC = 4,
    kHistVCLR = 5,
    kHistEA = 6,
    kHistUD = 7,
};
// "Files.Hist", "VOD.Hist", ...; null for a kind outside 0-7.
const WCHAR* HistoryFileName(int kind);

// "<app data>/Velmo Details/Users/<userName>/<kind's file>", folders made when missing; empty when
// no folder can be used or the kind is unknown.
std::u16string GetUserHistoryFilePath(std::u16string_view userName, int kind);
// The same for the signed-in user (empty while nobody is signed in).
std::u16string GetHistoryFilePath(int kind);

// The history cipher key: one value for every file and user. Until the settings set one, the
// built-in default serves, so files written by earlier versions stay readable.
inline constexpr DWORD kHistoryKeyLength = 16;
// The setting that holds the installation's history key.
inline constexpr const WCHAR* kHistoryKeyValue = u"HistoryKey";
void SetHistoryKey(const BYTE key[kHistoryKeyLength]);
void GetHistoryKey(BYTE out[kHistoryKeyLength]);
void ResetHistoryKey();

// One open history file with its chain of streams.
class CHistoryStream {
public:
    CHistoryStream() = default;
    CHistoryStream(const CHistoryStream&) = delete;
    CHistoryStream& operator=(const CHistoryStream&) = delete;
    // A write stream that was never closed leaves the file as it was and removes its temporary file.
    ~CHistoryStream();

    // The outer stream (the cache layer); null until opened.
    SYSUtils::IStreamSeq* Stream() const { return m_cache.Get(); }

private:
    friend bool OpenHistoryReadStream(const std::u16string& path, CHistoryStream& out);
    friend void OpenHistoryWriteStream(const std::u16string& path, CHistoryStream& out);
    friend void CloseHistoryStream(CHistoryStream& stream);

    void Open(const std::u16string& path, bool write, SYSUtils::IStreamFile* file);
    void Release();

    ComPtr<SYSUtils::IStreamFile> m_file;
    ComPtr<SYSUtils::IStreamMutator> m_cipher;
    ComPtr<SYSUtils::IStreamMutator> m_cache;
    std::u16string m_path;
    std::u16string m_tmpPath; // set while a write is open
};

// Opens `path` for reading; false (and nothing opened) when the file cannot be opened.
bool OpenHistoryReadStream(const std::u16string& path, CHistoryStream& out);
// Opens "<path>.tmp" for writing (create-always); raises the runtime's exception on failure. The
// file at `path` is replaced only by CloseHistoryStream, so a failed or cut-short save never leaves
// a truncated history behind.
void OpenHistoryWriteStream(const std::u16string& path, CHistoryStream& out);
// Flushes the cache, then the cipher, into the file and closes it. For a write stream the data is
// then forced to disk and the temporary file renamed over the history file; raises on failure.
void CloseHistoryStream(CHistoryStream& stream);

// What a store reads from and writes to its file.
struct IHistoryLoader {
    virtual ~IHistoryLoader() = default;
    virtual bool CanDropWhenIdle() { return true; }
    virtual bool CanAutoSave() { return true; }
    virtual void Load(SYSUtils::IStreamSeq* /*stream*/) {}
    virtual void Save(SYSUtils::IStreamSeq* /*stream*/) {}
    virtual void BeforeLoad() {}
};

// Loads `path` through `loader`; a file that does not exist loads nothing and raises nothing.
void LoadHistoryFile(const std::u16string& path, IHistoryLoader& loader);
// Writes the loader's records to `path` (through the temporary file).
void SaveHistoryFile(const std::u16string& path, IHistoryLoader& loader);
// Keeps a damaged history file as "<path>.bad" (replacing an older one), so that the next save of
// an emptied store does not destroy what could still be recovered. False when nothing was kept.
bool KeepDamagedHistoryFile(const std::u16string& path);
// Logs that a save of `path` failed, with what was raised; called from within the handler.
void LogFailedHistorySave(const std::u16string& path);

} // namespace hist
