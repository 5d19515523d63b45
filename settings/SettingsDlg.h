// The settings window: a modeless skinned window with the page tree on the left and one of the fifteen
// settings pages on the right, Save and Cancel in the bottom band. Every page is made when the window
// opens and lives until it closes; only the current one shows. Save validates and saves every
// modified page as a whole; Cancel closes without saving. The window is also the channel of the
// pages' settings events to the main window, its subject's observer. It deletes itself once its
// window is gone (after telling CEvGEN_ModuleIsClosing with module 7). GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsSelectorTreeCtrl.h"

#include <map>
#include <memory>
#include <string>

class CSettingsPageBase;

// The settings window's messages: from the tree, may the page with id wParam be left (non-zero
// answer: no); the tree changed the page (wParam the old id or -1, lParam the new one); an event
// object for the window's subject (wParam, one reference handed over).
inline constexpr UINT WM_SETTINGS_CAN_LEAVE = 6025;
inline constexpr UINT WM_SETTINGS_SHOW_PAGE = 6026;
inline constexpr UINT WM_SETTINGS_POSTED_EVENT = 6028;

class CSettingsDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 8400;
    static constexpr UINT IDC_SAVE = 8401, IDC_CANCEL = 8402, IDC_TREE = 8403;
    static constexpr int kModuleId = 7;
    // The client area, the tree's width, the buttons' strip and the bottom band's picture.
    static constexpr int kClientWidth = 784, kClientHeight = 527, kTreeWidth = 190, kPageLeft = 191,
                         kButtonGap = 10;
    static constexpr UINT kButtonStrip = 17001, kBandImage = 17003;
    static constexpr COLORREF kBody = RGB(0xF7, 0xF8, 0xF9), kButtonText = RGB(0xFF, 0xFF, 0xFF),
                              kButtonDisabledText = RGB(0x89, 0x91, 0x9C);
    // Save closes the window at most this long after it was pressed while page saves are pending.
    static constexpr UINT_PTR IDT_SAVE_WAIT = 1;
    static constexpr UINT kSaveWaitMs = 3000;

    CSettingsDlg();
    ~CSettingsDlg() override;

    // Makes the window (template 8400, the desktop as parent), not shown; false when it could not be made.
    bool Create();

    // Selects the page's tree item, which shows the page; an unknown id does nothing.
    void SelectPage(int pageId);
    // Stores the state, then OnSignedIn or OnSignedOut on every page whose window exists.
    void SetSignedIn(bool signedIn);
    // Page 6 reloads its list of blocked contacts; page 7 takes the two privacy flags.
    void OnBlockedUsersChanged();
    void ForwardToVideoCallPage(bool showVideoAuto, bool acceptAnyCalls);
    // A page's error text in a box captioned "Settings", unless a page error was shown since the last
    // Save; afterwards Save is enabled again.
    void ShowPageError(const std::u16string& text, CSettingsPageBase* page);

    // The page map, reachable by page id: null for no such page.
    CSettingsPageBase* GetPage(int pageId) const;
    const std::map<int, std::unique_ptr<CSettingsPageBase>>& Pages() const { return m_pages; }
    int GetCurrentPage() const { return m_nCurrentPage; }
    bool IsSignedIn() const { return m_bSignedIn; }
    CSettingsSelectorTreeCtrl& GetTree() { return m_Tree; }
    CBtnEx& GetSaveButton() { return m_btnSave; }
    CBtnEx& GetCancelButton() { return m_btnCancel; }

    // What pages that save through a web request use: one more save waits for its reply; a reply
    // arrived (failed: the window stays open). The reply that ends the last pending save closes the
    // window unless a reply failed.
    void BeginPageSave() { ++m_nPendingSaves; }
    void EndPageSave(bool failed);
    // Queues an event for the window's subject (WM_SETTINGS_POSTED_EVENT); the window takes its own
    // reference. False when the window is gone (the event is then left as it was).
    static bool PostEvent(HWND settings, CEvtBase* event);

    // The state of a Save that the service pages change: saves still waiting for their reply, and a
    // failed one that keeps the window open.
    int m_nPendingSaves = 0;
    bool m_bKeepOpen = false;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    void OnLangChanged() override;

private:
    void CreatePages();
    void BuildTree();
    void SetTexts();
    void LayoutControls();
    void OnSave();
    LRESULT OnTreeSelChanging(int previousPage);
    void OnShowPage(int oldPage, int newPage);
    void OnPostedEvent(WPARAM event);
    void OnDestroy();
    // The body rectangle in the coordinates of the child windows.
    RECT BodyInWindow() const;
    int BandHeight() const;

    CBtnEx m_btnSave;
    CBtnEx m_btnCancel;
    CSettingsSelectorTreeCtrl m_Tree;
    std::map<int, std::unique_ptr<CSettingsPageBase>> m_pages;
    BitmapCore m_Band;
    HBITMAP m_hBandPattern = nullptr;
    int m_nCurrentPage = -1;
    bool m_bSignedIn = false;
    // Set when a page error box opens; cleared only at the start of Save.
    bool m_bErrorShown = false;
};
