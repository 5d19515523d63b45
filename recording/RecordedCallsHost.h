// The recorded-calls window's operations as recording, video messages and the command API reach
// them. The window lives higher up (the history windows); it implements this interface and registers
// itself at start-up. Without a registered window callers reach CRecordedCallsNoHost, whose
// operations do nothing or report failure.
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
    virtual void SaveRecordedCallAs(hist::CVCLRMgrEntry* entry, win::ui::Window* parent) = 0;
    // The save-as dialog of recordings; IDOK (1) when a path was chosen, with the path and format.
    virtual int ShowRecordingSaveAsDialog(std::u16string& path, win::ui::Window* parent, bool videoOff,
                                          DWORD& format) = 0;
    // Writes the recording at `source` to `target` in `format`; false when it could not.
    virtual bool ExportRecording(const std::u16string& source, const std::u16string& target, DWORD format,
                                 win::ui::Window* parent) = 0;
    // Opens the recorded-calls window for a command-API client: upload mode uploads the named
    // recording, list mode sends the client the recorded and published lists once the history loaded.
    // False when the window could not be opened.
    virtual bool OpenRecordedCallsForClient(DWORD mode, const std::u16string& recording, DWORD clientId) = 0;
    // Deletes a recording's files.
    virtual void DeleteRecordingFiles(hist::CVCLRMgrEntry* entry) = 0;
    // Starts the conversion queue's next recording.
    virtual void StartNextRecordingConversion() = 0;

protected:
    ~IRecordedCallsHost() = default;
};

// What callers reach while no window is registered: nothing is done, the dialog is cancelled
// (IDCANCEL, 2) and the export and the opening fail. Also the base of test hosts that answer a few
// operations only.
class CRecordedCallsNoHost : public IRecordedCallsHost {
public:
    virtual ~CRecordedCallsNoHost() = default;
    void SaveRecordedCallAs(hist::CVCLRMgrEntry*, win::ui::Window*) override {}
    int ShowRecordingSaveAsDialog(std::u16string&, win::ui::Window*, bool, DWORD&) override { return 2; }
    bool ExportRecording(const std::u16string&, const std::u16string&, DWORD, win::ui::Window*) override
    {
        return false;
    }
    bool OpenRecordedCallsForClient(DWORD, const std::u16string&, DWORD) override { return false; }
    void DeleteRecordingFiles(hist::CVCLRMgrEntry*) override {}
    void StartNextRecordingConversion() override {}
};

// Registers (or, with null, removes) the recorded-calls window's host. Not owned.
void SetRecordedCallsHost(IRecordedCallsHost* host);
// The registered host, or the CRecordedCallsNoHost.
IRecordedCallsHost& RecordedCallsHost();
// Whether a host is registered.
bool HasRecordedCallsHost();
