// A file chosen or dropped for sending: what the file lists show of it (name, the small picture of its
// kind, size) and where it really is. A symbolic link stands for its target: the record holds the
// target's path, size and picture under the link's own display name. A ".lnk" file is an ordinary file
// here. FormatFileSize (model/FormatFileSize.h) and FormatFileTime give the lists' texts.
#pragma once

#include "model/BitmapCore.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CFileInfo {
public:
    enum Kind : DWORD {
        kNotDescribed = 0,  // no path
        kFile = 1,
        kFolder = 2,
        kLinkBroken = 3,    // a symbolic link whose target is not there
        kMissing = 4,       // no such file
    };
    static constexpr int kIconSize = 16;

    // Describes `path`; an empty `displayName` shows the path's file name.
    CFileInfo(const std::u16string& displayName, const std::u16string& path);
    CFileInfo(const CFileInfo&) = delete;
    CFileInfo& operator=(const CFileInfo&) = delete;

    std::u16string m_strName;
    std::u16string m_strPath;
    std::unique_ptr<BitmapCore> m_pIcon;  // null when the desktop has no picture for the kind
    ULONGLONG m_nSize = 0;
    DWORD m_nKind = kNotDescribed;
    ULONGLONG m_ftLastWrite = 0;          // UTC FILETIME; 0 when unknown
};

// The local date and time of a UTC FILETIME, as FormatDateTime writes it; empty when the value is no
// calendar time.
std::u16string FormatFileTime(ULONGLONG utcFileTime);

// Whether a drag of these paths may be dropped as files to send: refused only when there are paths
// and none of them is an existing regular file (folders, broken links and missing files alone).
bool HasFileToSend(const std::vector<std::u16string>& paths);
