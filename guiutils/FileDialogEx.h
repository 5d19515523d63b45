// The file picker of the program: opens (or saves) through the desktop's picker, remembers per purpose
// (a value name) the folder of the last choice under Software\Velmo\Main\SelectFiles and starts there,
// or in the user's documents folder when none is remembered or it is gone. A choice on another
// machine is remembered as no folder. Several files may be chosen at once; the choice is held in a
// name buffer the platform's way: one full path, or the folder and then each file name, each ended by
// a null character and the whole by a second one. GUI thread only.
#pragma once

#include "platform/ui/Window.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// The folder picker of the desktop registered as the one CFolderDialogEx uses (null: none again).
void RegisterDesktopFolderPicker(bool on);

class CFileDialogEx {
public:
    static constexpr size_t kNameBufferChars = 32769;  // the longest choice is kNameBufferChars - 1
    static constexpr INT_PTR kIdOk = 1;
    static constexpr INT_PTR kIdCancel = 2;
    using POSITION = const WCHAR*;

    CFileDialogEx(std::u16string title, DWORD flags, std::u16string filter, win::ui::Window* parent,
                  std::u16string valueName, bool open = true);

    // A save picker's offered name and the extension (no dot) given to a name chosen without one.
    void SetSaveDefaults(std::u16string extension, std::u16string name)
    {
        m_strDefaultExtension = std::move(extension);
        m_strDefaultName = std::move(name);
    }

    // kIdOk with the choice in the name buffer, kIdCancel when cancelled (or when the choice does not
    // fit the buffer).
    INT_PTR DoModal();
    // The 1-based index of the filter the last choice was made under (1 when the picker did not say).
    int GetFilterIndex() const { return m_nFilterIndex; }
    // Where the last DoModal started.
    const std::u16string& GetStartFolder() const { return m_strStartFolder; }

    // The walk over a choice: the first entry, then each file name (without its folder) in turn; the
    // position is null after the last one.
    POSITION GetStartPosition() const { return m_Name[0] ? m_Name.data() : nullptr; }
    std::u16string GetNextFileName(POSITION& pos) const;
    // The folder of the choice.
    std::u16string GetFolderPath() const;
    // The full paths of the choice.
    std::vector<std::u16string> GetPathNames() const;

    // The remembered folder of the value name (empty: none) and its store.
    std::u16string LoadFolder() const;
    void SaveFolder(const std::u16string& folder) const;
    // Remembers the folder of the choice (no folder for one on another machine); the choice is always
    // taken.
    bool OnFileNameOK();

    const std::vector<WCHAR>& NameBuffer() const { return m_Name; }

private:
    // Whether the buffer holds a folder followed by file names.
    bool IsMultiple() const;
    // Puts the chosen paths into the name buffer; false when they do not fit.
    bool FillNameBuffer(const std::vector<std::u16string>& paths);

    std::vector<WCHAR> m_Name;
    std::u16string m_strValueName;
    std::u16string m_strTitle;
    std::u16string m_strFilter;
    win::ui::Window* m_pParent;
    DWORD m_dwFlags;
    bool m_bOpen;
    std::u16string m_strStartFolder;
    std::u16string m_strDefaultExtension;
    std::u16string m_strDefaultName;
    int m_nFilterIndex = 1;
};
