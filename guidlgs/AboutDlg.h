// The "About Velmo" window (module 25): the product name and version, the maker's notices, the codec
// credits with the codec vendor's address, and the links to the licence agreement and the privacy
// policy on the maker's web portal. Every link opens through the browser opener (web addresses only).
// One at a time, modeless; its closing tells the main window. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"

#include <string>

class CAboutDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6211;
    static constexpr int kModule = 25;
    static constexpr UINT IDC_ABOUT_CLOSE = 6154;
    static constexpr UINT kButtonStrip = 17040, kHeaderPicture = 17038, kLogoPicture = 17041;
    static constexpr int kBodyWidth = 490, kBodyHeight = 315;
    // The links: the codec vendor, the licence agreement, the privacy policy.
    enum Link : int { kLinkVendor, kLinkEula, kLinkPrivacy, kLinkCount };

    CAboutDlg();
    ~CAboutDlg() override;

    // The link's rectangle in client coordinates (those of the last painting) and its address.
    RECT LinkRect(int link) const { return m_rcLinks[link]; }
    static std::u16string LinkAddress(int link);
    // The link under a client point, or -1.
    int LinkAt(POINT client) const;
    const std::u16string& GetVersion() const { return m_strVersion; }
    CBtnEx& CloseButton() { return m_btnClose; }
    // Lays the links out as the painting does (the painting keeps them up to date).
    void PlaceLinks();

    void OnLangChanged() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter is ignored.
    void OnOK() override {}
    void OnCloseButton();
    LRESULT OnDestroyMsg(WPARAM, LPARAM);

private:
    void ApplyTexts();
    void DrawLinks(HDC dc, bool paint);

    std::u16string m_strVersion;
    RECT m_rcLinks[kLinkCount]{};
    CBtnEx m_btnClose;
    BitmapCore m_header, m_logo;
};
