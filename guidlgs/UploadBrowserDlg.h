// The embedded video-site upload page: it shows the service's gateway page, which signs the user in to
// the video site and hands over an upload address and a token by clicks on three hidden elements;
// the page then posts the local file to that address itself and shows the page the upload's answer
// leads to, or the gateway's error page. Every notification of the upload goes on to the parent
// window. The page is a hostile peer: only http and https addresses it names are used, and neither
// the token, the credentials nor an address is logged. GUI thread only.
#pragma once

#include "guidlgs/EventBrowser.h"
#include "guiutils/GuiNotifier.h"
#include "services/HttpUploadFile.h"

#include <string>

// wParam of WM_HTTPUPLOADFILE that the page posts itself: the gateway finished before the file was
// ready.
inline constexpr WPARAM kUploadGatewayReady = 4;

class CUploadBrowserDlg : public CEventBrowser, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 6977;
    // The upload's pacing while a call's traffic is on (20 bytes every 10 ms).
    static constexpr DWORD kCallRate = 16;

    // The page at `address` for `parent`, which gets the upload's notifications.
    CUploadBrowserDlg(const std::u16string& address, win::ui::Window* parent);
    ~CUploadBrowserDlg() override;

    // The child window of the parent, navigating to the page; joins the embedded-browser focus list.
    BOOL Create(win::ui::Window* parent);
    // The local file; with an upload address known the upload starts.
    void SetUploadFile(const std::u16string& path);

    void OnTrafficChanged() override;

    // What the page holds (for its tests). The token is never shown anywhere else.
    const std::u16string& GetUploadFile() const { return m_sFilePath; }
    const std::u16string& GetUploadUrl() const { return m_sUploadUrl; }
    const std::u16string& GetErrorUrl() const { return m_sErrorUrl; }
    const std::string& GetToken() const { return m_sToken; }
    LPARAM GetTotal() const { return m_nTotal; }
    DWORD GetRate() const { return m_nRate; }
    int GetUploadsStarted() const { return m_nUploadsStarted; }

    // The page's address for the share settings' login link or plain link, which carries the
    // account's password: made only from an https link. Any other link gives an empty address (no
    // page) and a warning that names no address.
    static std::u16string PageAddress(bool loginLink);

    // The developer key: the registry value "YouTubeDeveloperKey" under the program's "Main" section;
    // empty when it is not set.
    static std::u16string DeveloperKey();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnGateway(const CPageElementEvent& event);
    void OnGatewayCredentials(const CPageElementEvent& event);
    void OnGatewayCancel();
    LRESULT OnHttpUploadFile(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void StartUpload();

    win::ui::Window* m_pParent;
    CHttpUploadFile m_uploader;
    std::u16string m_sFilePath;
    std::u16string m_sUploadUrl;
    std::u16string m_sErrorUrl;
    std::string m_sToken;
    LPARAM m_nTotal = 0;
    DWORD m_nRate = 0;
    int m_nUploadsStarted = 0;
};
