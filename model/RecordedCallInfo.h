// The information a live call record ("VideoRec2") carries in its trailer, after the end record: the
// start time, the duration, the participants and the creator, then the trailer's length as the last
// four bytes of the file. All numbers little-endian; names as a byte length and UTF-16LE text.
#pragma once

#include "platform/threads/Handle.h"

#include <string>
#include <vector>

inline constexpr DWORD kDamagedRecordDuration = 1200; // seconds, for a record without a trailer

struct RecordedCallInfo {
    ULONGLONG m_ftStart = 0; // FILETIME (UTC) of the record's creation
    DWORD m_nDuration = 0;   // whole seconds, rounded up
    DWORD m_nReserved = 0;
    std::vector<std::u16string> m_Participants;
    std::u16string m_sCreator;

    // Appends the trailer (without its length) to `out`.
    void Write(std::string& out) const;
    // Parses a trailer; a field that does not fit raises the runtime's exception with E_FAIL.
    void Read(const void* data, size_t size);
    // Reads the trailer of the record at `path`: true when found; false for a record without one (cut
    // off or damaged), whose duration is then kDamagedRecordDuration and whose other fields stay as
    // they were. An open failure raises with the system's error; a trailer shorter than its length
    // raises E_INVALIDARG.
    bool ReadFromFile(const std::u16string& path);
    // Writes the trailer and its length at the trailer's place (for a damaged record 4 bytes before its
    // end) and cuts the file there.
    void RewriteInFile(const std::u16string& path) const;
};

// Reads the trailer length L, the file's last 4 bytes; fewer than 4 bytes or an L beyond the bytes
// before that length word logs the damage and gives 0. Positions the file at end - L - 4 and returns L.
DWORD FindRecordingTrailer(HANDLE file);
