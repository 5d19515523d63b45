#include "history/RecordedCallsOps.h"

#include "history/VCLRSaveDlg.h"
#include "recording/RecordingConversion.h"
#include "services/Dialogs.h"

void CRecordedCallsOps::SaveRecordedCallAs(hist::CVCLRMgrEntry* entry, win::ui::Window* parent)
{
    SaveRecordingAs(entry, parent);
}

int CRecordedCallsOps::ShowRecordingSaveAsDialog(std::u16string& path, win::ui::Window* parent, bool videoOff,
                                                 DWORD& format)
{
    std::u16string target;
    int index = 1;
    const int result = ChooseSaveAsTarget(path, parent, videoOff, target, index);
    if (result != IDOK)
        return result;
    path = target;
    format = index == 1 ? (videoOff ? kFormatAviAudioOnly : kFormatAviWithVideo) : index == 2 ? kFormatFlv : kFormatHtml;
    return IDOK;
}

bool CRecordedCallsOps::ExportRecording(const std::u16string& source, const std::u16string& target, DWORD format,
                                        win::ui::Window* parent)
{
    const int kind = format == kFormatFlv ? kVclrExportFlv : format == kFormatHtml ? kVclrExportHtml : kVclrExportAvi;
    return RunRecordingExport(source, target, kind, parent);
}

bool CRecordedCallsOps::OpenRecordedCallsForClient(DWORD /*mode*/, const std::u16string& /*recording*/,
                                                   DWORD /*clientId*/)
{
    // A command client reaches the window through the main window's ShowModuleForClient, which hands
    // the window the client to answer; a bare client number has nobody to answer.
    return false;
}

void CRecordedCallsOps::DeleteRecordingFiles(hist::CVCLRMgrEntry* entry)
{
    if (!entry)
        return;
    DWORD error = 0;
    ::DeleteRecordingFiles(entry, error);
}

void CRecordedCallsOps::StartNextRecordingConversion() { ::StartNextRecordingConversion(); }
