// The recorded-calls operations that lower code reaches through IRecordedCallsHost: "Save as" of a
// recording (picker and export), opening the recorded calls window for a command client, deleting a
// recording's files and going on with the conversion queue. The program registers one at start-up.
#pragma once

#include "recording/RecordedCallsHost.h"

class CRecordedCallsOps final : public IRecordedCallsHost {
public:
    void SaveRecordedCallAs(hist::CVCLRMgrEntry* entry, win::ui::Window* parent) override;
    // `path` is the source on the way in and the chosen target on the way out.
    int ShowRecordingSaveAsDialog(std::u16string& path, win::ui::Window* parent, bool videoOff, DWORD& format) override;
    bool ExportRecording(const std::u16string& source, const std::u16string& target, DWORD format,
                         win::ui::Window* parent) override;
    bool OpenRecordedCallsForClient(DWORD mode, const std::u16string& recording, DWORD clientId) override;
    void DeleteRecordingFiles(hist::CVCLRMgrEntry* entry) override;
    void StartNextRecordingConversion() override;
};
