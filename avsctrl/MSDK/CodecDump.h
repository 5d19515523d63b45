// A copy of a hardware codec's compressed stream in a file, for diagnosis: made only when "velmo.ini"
// beside the program has "dumpCodec" 1 in section "config". The file goes into the user's log folder
// (mode 0600), never beside the program, and its opening is logged.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class CCodecDump {
public:
    CCodecDump() = default;
    ~CCodecDump() { Close(); }
    CCodecDump(const CCodecDump&) = delete;
    CCodecDump& operator=(const CCodecDump&) = delete;

    // Whether the dump is asked for ("dumpCodec" 1; any other value or no file: no).
    static bool IsEnabled();
    // The path of the dump of one codec instance: "<kind>_<id>_<w>x<h>.h264" in the log folder; empty
    // without a log folder.
    static std::u16string PathFor(const char* kind, const void* id, int width, int height);

    // Creates (or truncates) the file; false when it cannot be made.
    bool Open(const std::u16string& path);
    void Write(const BYTE* data, DWORD size);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    HANDLE m_file = nullptr;
};
