// The desktop's file and folder pickers behind one interface: the program uses Qt's dialogs, tests
// register a scripted picker. GUI thread only.
#pragma once

#include "platform/threads/MsgQueue.h"
#include "platform/win/WinTypes.h"

#include <string>
#include <vector>

namespace win::ui {

struct FilePickRequest {
    HWND owner = nullptr;
    std::u16string title;
    std::u16string folder;   // where the picker starts; empty: its own choice
    // Pairs of a name and its patterns separated by '|' ("Pictures|*.png;*.jpg|All files|*.*|"),
    // empty for every file.
    std::u16string filter;
    bool open = true;        // false: a name to save under
    bool multiple = false;   // several files may be chosen (open only)
    // Save only: the name the picker offers (empty: none) and the extension added to a name chosen
    // without one (no dot; empty: none) until the user chooses a filter, whose pattern's extension
    // is added from then on.
    std::u16string defaultName;
    std::u16string defaultExtension;
    // Where a picker that knows it writes the 1-based index of the filter the choice was made under
    // (null: nobody asks).
    int* chosenFilter = nullptr;
};

struct IFilePicker {
    // True with the chosen files (full paths, at least one); false when cancelled.
    virtual bool PickFiles(const FilePickRequest& request, std::vector<std::u16string>& chosen) = 0;
    // True with the chosen folder; false when cancelled.
    virtual bool PickFolder(HWND owner, const std::u16string& title, const std::u16string& initialFolder,
                            std::u16string& chosen) = 0;

protected:
    ~IFilePicker() = default;
};

// The picker in use: the registered one, else Qt's dialogs.
IFilePicker& GetFilePicker();
// Registers (null: Qt's dialogs again) the picker. Not owned.
void SetFilePicker(IFilePicker* picker);

// A '|'-separated filter as Qt's name filters ("Pictures (*.png *.jpg)").
std::vector<std::u16string> ToNameFilters(const std::u16string& filter);

} // namespace win::ui
