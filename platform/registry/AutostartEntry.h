// The program's autostart entry: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, XDG Autostart) that the desktop session starts at log-in. It is what
// the current user's Run key value is on Windows: the config folder stands for the key (it "opens"
// when it is a folder this process may write), the entry file for the value (present when it has a
// non-empty Exec line).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace registry {

class CAutostartEntry {
public:
    // The entry `fileName` ("velmo.desktop") of the user's autostart folder.
    explicit CAutostartEntry(std::string fileName);

    // Whether the user's config folder is a folder this process may write; what it finds is kept for
    // the calls below.
    bool Open();
    bool IsOpen() const { return m_bOpen; }
    // The entry file exists and its [Desktop Entry] group has a non-empty Exec value.
    bool IsSet() const;
    // Writes the entry (Type=Application, Name=`name`, Exec=`program` as one argument followed by
    // `args`), making the autostart folder when needed and replacing an old entry in one step. False
    // when the folder is not open, a text cannot be carried by an Exec line, or the write failed.
    bool Write(std::string_view name, std::string_view program, const std::vector<std::string>& args) const;
    // Deletes the entry; an entry that is not there is no error.
    bool Remove() const;

    // The entry's full path (empty before Open found the folder).
    const std::string& Path() const { return m_path; }

    // The Exec value of the [Desktop Entry] group of a desktop file's text, as stored (escapes kept);
    // empty when there is none.
    static std::string ExecOf(std::string_view text);
    // The entry's text; empty when a text cannot be carried by an Exec line.
    static std::string EntryText(std::string_view name, std::string_view program, const std::vector<std::string>& args);

private:
    std::string m_fileName;
    std::string m_folder; // the autostart folder
    std::string m_path;
    bool m_bOpen = false;
};

} // namespace registry
