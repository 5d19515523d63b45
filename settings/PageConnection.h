// Settings page 13, "Connection": the port on which incoming call connections are taken (and whether
// port 443 serves as an alternative), hardware acceleration of video where the service permits it, and
// the program's proxy (detected from the system, SOCKS 4, SOCKS 5 with user and password, or none).
// The page writes the "Conn" and "Video" groups; the changes take effect at the next sign-in, which the
// page tells the user. The proxy password is kept enciphered by the "Conn" group. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/CheckBoxEx.h"
#include "guiutils/ComboBoxExt.h"
#include "guiutils/EditEx.h"
#include "model/BitmapCore.h"
#include "settings/SettingsPageBase.h"

#include <array>

// An edit that takes only the digits 0 to 9 as typed characters (editing keys still work).
class CDigitsEdit : public CEditEx {
protected:
    BOOL PreTranslateMessage(MSG* msg) override;
};

class CPageConnection : public CSettingsPageBase {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 8515, kIcon = 8426;
    static constexpr UINT IDC_PORT443 = 8516, IDC_PORT = 8517, IDC_PROXY_TYPE = 8518, IDC_PROXY_SERVER = 8519,
                          IDC_PROXY_PORT = 8520, IDC_PROXY_USER = 8521, IDC_PROXY_PASSWORD = 8522,
                          IDC_RESTORE = 8523, IDC_HARDWARE = 8540;
    static constexpr UINT kRestoreImage = 8444, kInfoIcon = 17006;
    // The port taken for incoming connections when none is stored.
    static constexpr int kDefaultPort = 37674;
    static constexpr UINT kPortDigits = 5, kTextLimit = 100;
    static constexpr int kProxyTypeCount = 4;
    // Posted to itself after a refusal: the refused field takes the focus once the settings window,
    // which is disabled while it saves, takes input again.
    static constexpr UINT WM_FOCUS_REFUSED_FIELD = 0x8000 + 13;

    CPageConnection(CSettingsDlg* owner, std::u16string title);

    bool CanLeavePage() override;
    void UpdateModifiedFlag() override;
    void PageSaveChanges() override;
    void LoadSettings() override;
    void OnSignedIn() override {}
    void OnSignedOut() override {}
    void InitControls() override;
    void SetTexts() override;
    void LayoutControls() override;
    void DrawPage(HDC dc) override;

    // Sets the four proxy edits as the proxy type asks (disabled ones emptied) and makes it the
    // current type; with `refill` the enabled ones get their loaded values back.
    void EnableProxyFields(int proxyType, bool refill);

    // A port text as the page reads it: its decimal number, 0 when it is empty or holds anything but digits.
    static long ReadPortNumber(const std::u16string& text);

    int CurrentProxyType() const { return m_nProxyType; }
    bool HardwareAccelerationPermitted() const { return m_bHardwarePermitted; }
    CDigitsEdit& PortEdit() { return m_edPort; }
    CDigitsEdit& ProxyPortEdit() { return m_edProxyPort; }
    CEditEx& ServerEdit() { return m_edServer; }
    CEditEx& UserEdit() { return m_edUser; }
    CEditEx& PasswordEdit() { return m_edPassword; }
    CCheckBoxCtrl& Port443Box() { return m_chkPort443; }
    CCheckBoxCtrl& HardwareBox() { return m_chkHardware; }
    CComboBoxExt& ProxyTypeBox() { return m_cbProxyType; }
    CBtnEx& RestoreButton() { return m_btnRestore; }

private:
    void OnProxyTypeSelected();
    void OnRestoreDefaultClicked();
    // A validation failure: the message shown through the settings window and the focus on `control`.
    bool Refuse(std::u16string_view english, win::ui::Edit& control);
    LRESULT OnFocusRefusedField(WPARAM, LPARAM);

    CDigitsEdit m_edPort;
    CCheckBoxCtrl m_chkPort443;
    CCheckBoxCtrl m_chkHardware;
    CComboBoxExt m_cbProxyType;
    CEditEx m_edServer;
    CDigitsEdit m_edProxyPort;
    CEditEx m_edUser;
    CEditEx m_edPassword;
    CBtnEx m_btnRestore;
    BitmapCore m_InfoIcon;

    UINT m_nRefusedField = 0;
    int m_nProxyType = -1;
    bool m_bHardwarePermitted = false;
    // The values as loaded.
    std::u16string m_strLoadedPort;
    bool m_bLoadedPort443 = false;
    bool m_bLoadedHardware = false;
    int m_nLoadedProxyType = -1;
    std::u16string m_strLoadedServer, m_strLoadedProxyPort, m_strLoadedUser, m_strLoadedPassword;
};
