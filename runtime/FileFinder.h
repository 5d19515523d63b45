// Lists the entries of a folder whose names match a wildcard pattern, one at a time.
//
// Wildcards have their Windows meaning: '*' stands for any run of characters (dots included), '?' for
// exactly one character, "*.*" for every name; every other character, '[' and ']' included, stands for
// itself, and letters match without regard to case. The entries "." and ".." take part like any other.
// Matches are visited in name order (case-insensitive, then ordinal).
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CFileFinder {
public:
    // Attribute bits of the find data, with their Windows values.
    static constexpr DWORD kAttributeReadOnly = 0x01;
    static constexpr DWORD kAttributeHidden = 0x02;  // names that begin with '.'
    static constexpr DWORD kAttributeDirectory = 0x10;
    static constexpr DWORD kAttributeNormal = 0x80; // none of the others

    // What is known of the current entry. Times are FILETIME values: 100 ns units since 1601-01-01 UTC.
    struct FindData {
        DWORD attributes = 0;
        ULONGLONG creationTime = 0;   // birth time where the file system keeps one, else the change time
        ULONGLONG lastAccessTime = 0;
        ULONGLONG lastWriteTime = 0;
        ULONGLONG size = 0;
        std::u16string fileName;
    };

    // Starts the search for `pattern` in `folder` (a '/' is put between them); the first match, if any,
    // becomes the current entry.
    CFileFinder(std::u16string_view folder, std::u16string_view pattern);
    ~CFileFinder();
    CFileFinder(const CFileFinder&) = delete;
    CFileFinder& operator=(const CFileFinder&) = delete;

    // True while there is a current entry; false when nothing matched or the search has ended.
    bool IsValid() const { return m_valid; }
    // Moves to the next match. False, and the search ends, when there is none.
    bool FindNext();

    // The folder with its '/' followed by the current name.
    void GetFilePath(std::u16string& out) const;
    void GetFileName(std::u16string& out) const;
    const FindData& GetFindData() const { return m_findData; }

    // The wildcard test used by the search.
    static bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);

private:
    void Load(size_t index);

    std::u16string m_folder; // with its trailing '/'
    bool m_valid = false;
    FindData m_findData;
    std::vector<std::u16string> m_matches;
    size_t m_current = 0;
};
