// The "Send files" progress window: it takes the request the file chooser made ("send_file": the
// files with their sizes and the recipients), uploads the files strictly one after another to the
// file service, each under a fresh unique name, shows the progress of each, and when every file is
// stored hands the recipients and the offer document ("item", one "file" per stored file) to the
// main window, which offers the files to each recipient. A failed upload stops the window with
// "Retry", which sends the current file again under a new name; files already stored stay stored.
// GUI thread only.
#pragma once

#include "guidlgs/UploadDlg.h"
#include "guiutils/FileInfo.h"
#include "model/GUIUsers.h"
#include "runtime/XmlDom.h"

#include <memory>
#include <string>
#include <vector>

// What the window tells the main window once every file is stored.
class CTransferFile_Notify {
public:
    // `recipients` as the request named them; `result` the serialised offer document.
    virtual void OnFilesSent(CGUIUsers* recipients, const std::u16string& result) = 0;

protected:
    ~CTransferFile_Notify() = default;
};

inline constexpr UINT IDC_TRANSFER_STATUS = 2037;
inline constexpr UINT IDC_TRANSFER_AUTOCLOSE = 2036;
inline constexpr UINT IDC_TRANSFER_CALLNOTE = 2200;

class CTransferFileDlg : public CUploadDlg {
public:
    static constexpr UINT IDD = 2026;
    static constexpr int kModule = 4; // the main window's module id of the window
    static constexpr UINT kCompletedStatistic = 22;

    explicit CTransferFileDlg(const std::u16string& request, win::ui::Window* parent = nullptr);
    ~CTransferFileDlg() override;

    void SetNotify(CTransferFile_Notify* notify) { m_pNotify = notify; }

    // What the window holds (for its owner and its tests).
    const std::vector<std::unique_ptr<CFileInfo>>& GetFiles() const { return m_Files; }
    size_t GetCurrentIndex() const { return m_nCurrent; }
    bool IsFinished() const { return m_nCurrent >= m_Files.size(); }
    const std::u16string& GetUploadName() const { return m_sUploadName; }
    const std::u16string& GetRecipientNames() const { return m_sRecipientNames; }
    const std::u16string& GetRecipientList() const { return m_sRecipientList; }
    const std::u16string& GetTotalSizeText() const { return m_sTotalSize; }
    CGUIUsers* GetRecipients() const { return m_pRecipients.Get(); }
    std::u16string GetResultXml() const;

    void CreateControls() override;
    void SetTexts() override;

    // The web request's sinks (GUI thread).
    void OnSoapRes(NETUtils::IXmlNamedNode* result) override;
    void OnWebErr(SYSUtils::IErrorInfoEx* error) override;
    void OnProgress(DWORD done, DWORD total) override;

    DECLARE_MESSAGE_MAP()

protected:
    BOOL OnInitDialog() override;
    LRESULT OnCloseMsg(WPARAM, LPARAM);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);
    LRESULT OnRetry(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, POINT point);

private:
    // Reads the request: total size, subject, files (with the request's sizes) and recipients.
    void SetParams();
    void InitResultXml();
    void UploadNextOrFinish();
    void UploadFile();
    void Finish();
    // Whether closing asks first: unfinished, not stopped and signed in.
    bool AsksBeforeClosing() const;

    std::u16string m_sRequest;
    std::vector<std::unique_ptr<CFileInfo>> m_Files;
    size_t m_nCurrent = 0;
    std::u16string m_sUploadName;
    std::u16string m_sTotalSize;
    std::u16string m_sTotalBytes = u"0";
    std::u16string m_sSubject;
    std::u16string m_sRecipientNames;
    std::u16string m_sRecipientList;
    CObjPtr<CGUIUsers> m_pRecipients;
    CTransferFile_Notify* m_pNotify = nullptr;
    SYSUtils::XmlDocumentPtr m_Result;
    bool m_bToolShown = false;
    win::ui::ToolTipCtrl m_Tip;
};
