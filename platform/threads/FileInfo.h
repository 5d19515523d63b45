// What the file layer knows of folders and files by path: the names in a folder and the facts of one
// entry, with times as FILETIME values (100 ns units since 1601-01-01 UTC).
#pragma once

#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

namespace win {

// Every name in `folder`, "." and ".." included, in the order the file system gives them. False when
// the folder cannot be read (nothing is listed).
bool ListFolder(const std::u16string& folder, std::vector<std::u16string>& names);

struct FileFacts {
    bool directory = false;
    bool writable = false;         // by its owner
    ULONGLONG size = 0;            // 0 for folders
    ULONGLONG creationTime = 0;    // birth time where the file system keeps one, else the change time
    bool birthTimeKnown = false;   // creationTime is the birth time
    ULONGLONG lastAccessTime = 0;
    ULONGLONG lastWriteTime = 0;
};

// The facts of the entry at `path`; a link that leads nowhere is described by itself. False when
// there is no such entry.
bool GetFileFacts(const std::u16string& path, FileFacts& out);

// True when this process may make and remove entries in `folder` (it may write and search it).
bool CanMakeEntriesIn(const std::u16string& folder);

// The extended attribute "user.<name>" of the file at `path`: Linux keeps no settable creation time,
// so a time the program assigns to a file is kept there. False when the file system refuses user
// attributes, the file is missing, or (reading) the attribute is absent.
bool SetFileUserAttribute(const std::u16string& path, const char* name, const std::string& value);
bool GetFileUserAttribute(const std::u16string& path, const char* name, std::string& value);

} // namespace win
