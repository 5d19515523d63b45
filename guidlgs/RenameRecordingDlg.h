// The "Rename file" dialog of one recorded call, run modally by the recorded calls window: a local
// recording's file is renamed in the recorded-files folder (never over another file) and its entry
// takes the new name; a published one is renamed on the service and its entry takes the new
// published name once the service answered. Every failure shows a box and leaves the dialog open
// with the typed text. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/EditMsg.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/StaticEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/VCLRMgr.h"
#include "services/NetUsage.h"
#include "services/Soap.h"

#include <string>

class CRenameRecordingDlg : public CVelmoBaseDlg, public CGuiNotifier, public SOAPUtils::CEvents {
public:
    static constexpr UINT IDD = 6642;
    static constexpr UINT IDC_CURRENT_LABEL = 6643, IDC_CURRENT_NAME = 6644, IDC_NEW_LABEL = 6645, IDC_NEW_NAME = 6646,
                          IDC_SAVE = 6647, IDC_CANCEL = 6648;
    static constexpr UINT kButtonStrip = 2017;
    static constexpr int kBodyWidth = 320, kBodyHeight = 153, kNameLimit = 50, kStripCell = 41;
    static constexpr COLORREF kBodyColour = 0xF0F0F0;

    // Error codes the rename's messages tell apart.
    static constexpr DWORD kErrorNotFound = 2, kErrorExists = 183;

    CRenameRecordingDlg(win::ui::Window* parent, hist::CVCLRMgrEntry* entry, bool published);
    ~CRenameRecordingDlg() override;

    // The rename itself (the Save button): see the class comment.
    void OnBtnSave();

    // The service's answer to a published rename.
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;

    // Renames `from` to `to` unless `to` exists: 0, or kErrorExists, kErrorNotFound or another
    // system error code.
    static DWORD RenameWithoutReplacing(const std::u16string& from, const std::u16string& to);
    // Proves that `path` can be made: an existing file counts; otherwise a file is made there and
    // deleted again. 0 or the error code of the failed creation.
    static DWORD ProbeNewFile(const std::u16string& path);
    // The text typed in, trimmed and without its ".flv" ending where it is not the whole name; empty
    // when nothing is left. `forbidden` is set when the text holds a character a file name cannot.
    static std::u16string CleanName(const std::u16string& typed, bool& forbidden);

    CEditMsg& GetEdit() { return m_editName; }
    CBtnEx& GetSaveButton() { return m_btnSave; }
    const std::u16string& GetCurrentName() const { return m_sCurrentName; }
    const std::u16string& GetPendingName() const { return m_sNewName; }

    // The texts again, in the new language.
    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter saves while Save is enabled.
    void OnOK() override;
    void OnBtnCancel();
    LRESULT OnEditEnter(WPARAM, LPARAM);

private:
    void ApplyTexts();
    void ShowMessage(const std::u16string& text);
    // The failure text of a rename or probe that failed with `code`.
    static std::u16string FailureText(DWORD code);
    void MarkChanged();

    hist::DynObjPtr<hist::CVCLRMgrEntry> m_entry;
    const bool m_bPublished;
    std::u16string m_sCurrentName;
    std::u16string m_sNewName;
    NetUsage m_usage;

    CStaticEx m_lblCurrent, m_lblCurrentName, m_lblNew;
    CEditMsg m_editName;
    CBtnEx m_btnSave, m_btnCancel;
};
