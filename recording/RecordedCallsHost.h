// The recorded-calls window's operations as recording, video messages and the command API reach
// them. The window lives higher up (the history windows); it implements this interface and registers
// itself at start-up. Every operation has a default that does nothing or reports failure, so callers
// work without a registered window.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

namespace hist {
class CVCLRMgrEntry;
}
namespace win::ui {
class Window;
}

class IRecordedCallsHost {
public:
    // Export formats of a recording.
    enum : DWORD { kFormatAviWithVideo = 0, kFormatAviAudioOnly = 1, kFormatFlv = 2, kFormatHtml = 3 };
    // Modes of the recorded-calls window opened for a command-API client.
    enum : DWORD { kModeUpload = 1, kModeList = 3 };

    // The save-as flow of a recorded call: the file dialog, then the save worker that writes FLV (its
    // source a CAVDataContainer_FromFlv_Ex reporting progress), AVI or HTML.
    virtual void SaveRecordedCallAs(hist::CVCLRMgrEntry* /*entry*/, win::ui::Window* /*parent*/) {}
    // The save-as dialog of recordings; IDOK (1) when a path was chosen, with the path and format.
    virtual int ShowRecordingSaveAsDialog(std::u16string& /*path*/, win::ui::Window* /*parent*/, bool /*videoOff*/,
                                          DWORD& /*format*/)
    {
        return 2; // IDCANCEL
    }
    // Writes the recording at `source` to `target` in `format`; false when it could not.
    virtual bool ExportRecording(const std::u16string& /*source*/, const std::u16string& /*target*/,
                                 DWORD /*format*/, win::ui::Window* /*parent*/)
    {
        return false;
    }
    // Opens the recorded-calls window for a command-API client: upload mode uploads the named
    // recording, list mode sends the client the recorded and published lists once the history loaded.
    // False when the window could not be opened.
    virtual bool OpenRecordedCallsForClient(DWORD /*mode*/, const std::u16string& /*recording*/, DWORD /*clientId*/)
    {
        return false;
    }
    // Deletes a recording's files.
    virtual void DeleteRecordingFiles(hist::CVCLRMgrEntry* /*entry*/) {}
    // Starts the conversion queue's next recording.
    virtual void StartNextRecordingConversion() {}

protected:
    ~IRecordedCallsHost() = default;
};

// Registers (or, with null, removes) the recorded-calls window's host. Not owned.
void SetRecordedCallsHost(IRecordedCallsHost* host);
// The registered host, or one whose operations all take their defaults.
IRecordedCallsHost& RecordedCallsHost();
// Whether a host is registered.
bool HasRecordedCallsHost();
