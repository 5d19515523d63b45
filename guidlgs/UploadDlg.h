// What the two sending windows (files, log files) share on top of the transfer face: a status line,
// the "close when completed" box, the note that sending is slow during a call, the progress pane and
// the web request's owner; their places, the pane's byte line and the question before closing while
// the sending runs. The sending itself belongs to the derived windows. GUI thread only.
#pragma once

#include "guidlgs/TransferDlg.h"
#include "guiutils/CheckBoxMulti.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/SendInfoDlg.h"
#include "guiutils/StateStatic.h"
#include "guiutils/StaticEx.h"
#include "services/HttpEng.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CUploadDlg : public CTransferDlg, public SOAPUtils::CEvents, public CNetProgress, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    // The window: a body of 394 x 209 pixels.
    static constexpr int kWidth = 404, kHeight = 245;

    // The control ids of the status line, the box and the call note.
    struct ControlIds {
        UINT status, autoClose, callNote;
    };

    CUploadDlg(UINT templateId, int kind, ControlIds ids, win::ui::Window* parent);
    ~CUploadDlg() override;

    // The modeless window, centred on the desktop's work area and shown; the sending starts at once.
    BOOL Create();

    bool IsStopped() const { return m_bStopped; }
    CStaticEx& StatusLine() { return m_Status; }
    CCheckBoxMulti& AutoCloseBox() { return m_AutoClose; }
    CStateStatic& CallNote() { return m_CallNote; }
    CSendInfoDlg& ProgressPane() { return m_Progress; }

    // The base's button, then the status line, the box and the call note.
    void CreateControls() override;
    // The button's, the box's and the call note's texts.
    void SetTexts() override;
    // The button, then status line (18, 62), pane (18, 82), call note (18, 127), box (18, 160).
    void LayoutControls() override;
    // The call note shows while call traffic is on.
    void OnTrafficChanged() override;

protected:
    LRESULT OnCreateMsg(WPARAM, LPARAM);
    // The action button closes the window (WM_CLOSE).
    void OnActionButton();
    // The shared part of the opening: the controls made and styled, the texts, the pane, the layout;
    // the box ticked.
    void OpenControls();
    // The pane's bar and byte line for the request body's `done` of `total` bytes of a file of `size`.
    void ShowFileProgress(ULONGLONG size, DWORD done, DWORD total);
    // Closing: when `ask`, the window comes to the front and the question (with `caption`, the focus on
    // button `defaultButton`) may keep it open; else, and after Yes, the request ends and the window
    // goes. `where` names the caller in the log of a failure (an error, else a caught exception).
    void CloseAsking(bool ask, const std::u16string& caption, int defaultButton, const WCHAR* where, bool asError);
    // From WM_DESTROY: tells the main window that module `module` goes.
    void AnnounceClosing(int module, const WCHAR* where, bool asError);

    NetUsage m_usage;
    bool m_bStopped = false;
    CStaticEx m_Status;
    CCheckBoxMulti m_AutoClose{2154};
    CStateStatic m_CallNote;
    CSendInfoDlg m_Progress;

private:
    const ControlIds m_ids;
};
