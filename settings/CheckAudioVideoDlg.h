// The audio and video check wizard: the page host with its five pages (the starting page, the webcam,
// speakers and microphone checks and the summary), the three check results (0 not checked, 1 passed,
// 2 failed), the pictures the pages borrow and the support page. Everything it tells the rest of the
// program goes as events to its owner's (the welcome center's) subject; without an owner it sends
// nothing. GUI thread only.
#pragma once

#include "model/BitmapCore.h"
#include "platform/ui/Cursor.h"
#include "settings/CheckPage.h"
#include "settings/WelcomeCenterBaseDlg.h"

#include <array>
#include <memory>
#include <string>

class CStartingPage;
class CCAVSummaryPage;
class CSubject;

inline constexpr UINT IDD_STARTING_PAGE = 13513, IDD_CAMERA_PAGE = 13514, IDD_SPEAKERS_PAGE = 13515,
                      IDD_MICROPHONE_PAGE = 13516, IDD_SUMMARY_PAGE = 13517;

class CCheckAudioVideoDlg : public CWelcomeCenterBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    enum Result : int { kNotChecked = 0, kPassed = 1, kFailed = 2 };
    enum Tab : int { kTabWebcam = 0, kTabSpeakers = 1, kTabMicrophone = 2 };
    // The statistics it reports: all three checks done (once), and a wizard that was used closing.
    static constexpr DWORD kStatisticAllChecked = 221, kStatisticUsed = 181;

    explicit CCheckAudioVideoDlg(QWidget* parent = nullptr);
    ~CCheckAudioVideoDlg() override;

    void OnSelectTab0() override;
    void OnSelectTab1() override;
    void OnSelectTab2() override;
    void LoadTexts() override;
    void ShowCurrentPage() override;
    void DrawTabMarks(HDC dc, const RECT& client) override;

    // A page's result for its tab: stored, the wizard repainted; once all three are known (and there
    // is an owner) statistic 221 goes out the first time and the welcome center's button reads "Done".
    void SetCheckResult(int tab, int result);
    int GetCheckResult(int tab) const { return m_nResult[static_cast<size_t>(tab)]; }
    bool AllChecked() const;
    int AllChecksReported() const { return m_nAllChecksReported; }

    // Opens the support page in the browser: the user's own when the main window says the user is
    // signed in, else the support site.
    void OpenSupportCenter();
    // The address OpenSupportCenter opens for a signed-in state.
    static std::u16string SupportAddress(bool signedIn);

    // The welcome center's subject, null without an owner.
    CSubject* GetOwnerSubject() const;

    CStartingPage* GetStartingPage() const { return m_pStartingPage.get(); }
    CCheckPage* GetCheckPage(int tab) const { return m_pCheckPage[static_cast<size_t>(tab)].get(); }
    CCAVSummaryPage* GetSummaryPage() const { return m_pSummaryPage.get(); }

    // The pictures the pages borrow.
    const BitmapCore& GetPassedPicture() const { return m_Passed; }
    const BitmapCore& GetFailedPicture() const { return m_Failed; }
    const BitmapCore& GetTipPicture() const { return m_Tip; }
    const BitmapCore& GetStepPicture(int step) const { return m_Step[static_cast<size_t>(step)]; }
    HCURSOR GetHandCursor() const { return m_hHandCursor; }

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);

private:
    // The wizard's own part of choosing a tab: the button back to "Close", the page left stopped, the
    // tab's result cleared, the webcam check restarted; then the host's part.
    void ChooseTab(int tab);
    // Sends a statistic to the owner's subject.
    void PostStatistic(DWORD id);
    bool AllPagesExist() const;
    // The window of a page index (-1 to 3), null for none.
    win::ui::Window* PageWindow(int page) const;

    std::array<int, kTabCount> m_nResult{};
    int m_nAllChecksReported = 0;
    std::unique_ptr<CStartingPage> m_pStartingPage;
    std::array<std::unique_ptr<CCheckPage>, kTabCount> m_pCheckPage;
    std::unique_ptr<CCAVSummaryPage> m_pSummaryPage;
    BitmapCore m_Passed;
    BitmapCore m_Failed;
    BitmapCore m_Tip;
    std::array<BitmapCore, kTabCount> m_Step;
    HCURSOR m_hHandCursor = nullptr;
};
