// The page host of the audio and video check: a child dialog with a column of three tabs on the left
// (webcam, speakers, microphone, top to bottom), a CHECK button on each tab and a framed page area on
// the right. It keeps the current page (-1 the starting page, 0-2 a tab's check, 3 the summary), the
// tab captions and button texts, and declares the operations through which the check wizard and its
// pages work. Enter and Escape do nothing here. GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/PaneDlg.h"
#include "model/BitmapCore.h"

#include <array>
#include <string>

class CWelcomeCenterDlg;

inline constexpr UINT IDD_WELCOME_CENTER_BASE = 13500;
inline constexpr UINT IDC_CHECK_TAB0 = 19600, IDC_CHECK_TAB1 = 19601, IDC_CHECK_TAB2 = 19602;

class CWelcomeCenterBaseDlg : public CPaneDlg, public CGuiNotifier {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kPageStart = -1, kPageSummary = 3, kTabCount = 3;
    static constexpr UINT kCheckStrip = 13506, kTabPicture = 19604, kCurrentTabPicture = 19606;

    explicit CWelcomeCenterBaseDlg(QWidget* parent = nullptr);
    ~CWelcomeCenterBaseDlg() override;

    // Paints the host through a double buffer over `dc` (its client area); TRUE.
    virtual BOOL OnDraw(HDC dc);
    // The host's tab selection: the tab's CHECK button hidden, the tab current, the page shown.
    virtual void OnSelectTab0();
    virtual void OnSelectTab1();
    virtual void OnSelectTab2();
    // The stored button texts on the CHECK buttons; the second and third move 10 pixels left when
    // their text is wider than 70 pixels in Tahoma 11 bold.
    virtual void LoadTexts();
    // Every CHECK button shown but the current tab's.
    virtual void ShowCurrentPage();
    // The marks beside the tabs; none in the host.
    virtual void DrawTabMarks(HDC dc, const RECT& client);

    // The three CHECK buttons, made once at (2048, 2048), and their places beside the tabs.
    void CreateTabButtons();
    void PlaceTabButtons();

    void OnLangChanged() override;

    int GetCurrentPage() const { return m_nCurrentPage; }
    void SetCurrentPage(int page) { m_nCurrentPage = page; }
    CWelcomeCenterDlg* GetOwner() const { return m_pOwner; }
    void SetOwner(CWelcomeCenterDlg* owner) { m_pOwner = owner; }
    CBtnEx& GetCheckButton(int tab) { return m_btnCheck[static_cast<size_t>(tab)]; }
    const std::u16string& GetTabCaption(int tab) const { return m_strTabCaption[static_cast<size_t>(tab)]; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnEraseBkgnd(HDC dc);
    // The tab's CHECK button hidden, the tab current, the page shown.
    void SelectTab(int tab);

    std::array<CBtnEx, kTabCount> m_btnCheck;
    std::array<std::u16string, kTabCount> m_strTabCaption;
    std::array<std::u16string, kTabCount> m_strBtnText;
    // Set by the derived class.
    std::array<BitmapCore, kTabCount> m_TabIcon;
    BitmapCore m_TabPicture;
    BitmapCore m_CurrentTabPicture;
    // Non-zero: every tab caption 20 pixels lower.
    int m_nCaptionsLowered = 0;
    CWelcomeCenterDlg* m_pOwner = nullptr;
    int m_nCurrentPage = kPageStart;
};
