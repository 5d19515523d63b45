// The advertisement window: a small modeless pop-up beside the call window that plays a video ad shared
// in the call (by this side from the watch-together player, or by a participant). It shows the ad's
// service page under a thin strip with a close button, fades the ad's sound for a muted speaker and
// for push-to-talk, and reports the ad's start and end as usage metrics. The call window makes it and
// closes it; the object deletes itself after its window. GUI thread only.
#pragma once

#include "guidlgs/EventBrowserPages.h"
#include "guiutils/BtnEx.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

class CVCallDlg;

class CAdvertisementDlg : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplateId = 9458;
    enum : int { IDC_AD_CLOSE = 9459 };
    static constexpr UINT kCloseStrip = 17021;
    // The frame around the page: the strip above it, one pixel elsewhere.
    static constexpr int kInsetSide = 1, kInsetTop = 21;
    static constexpr double kPlayVolume = 75.0, kTalkVolume = 10.0, kFullVolume = 100.0;

    CAdvertisementDlg(CVCallDlg* callWindow, std::u16string campaignId, bool received);
    ~CAdvertisementDlg() override;

    // Makes, places and shows the window without activating it; false when it could not be made (the
    // object then goes with its window).
    bool Open();

    void SetMuted(bool muted);
    void FadeForPushToTalk(bool pressed);
    void FadeVolume(double from, double to);

    // Where the window goes: its size for the ad settings, and the call window's state and rectangles.
    struct Placement {
        SIZE size{};
        bool callMinimized = false;
        bool callFullScreen = false;
        RECT call{};
        RECT player{};
        RECT work{};
    };
    static RECT PlaceRect(const Placement& p);
    // The window's size for a page of `width` × `height` (as the service sends them): the page with its
    // frame and the strip above it. False when the page is under a pixel either way or the window would
    // not fit in the work area `work`.
    static bool WindowSize(int32_t width, int32_t height, const RECT& work, SIZE& size);
    // The work area of the screen the call window is on (the primary one when it is on none).
    static RECT WorkArea(const QWidget* callWindow);

    // ---- For the call window and the tests ----
    const std::u16string& GetCampaignId() const { return m_strCampaignId; }
    bool IsReceived() const { return m_bReceived; }
    bool IsAdStarted() const { return m_bAdStarted; }
    double GetAdVolume() const { return m_fAdVolume; }
    CEventBrowserWatchTogetherPlayer* GetPage() const { return m_pPage.get(); }
    CBtnEx& CloseButton() { return m_btnClose; }
    // The page's address for a campaign (empty without sign-in parameters).
    static std::u16string PageUrl(const std::u16string& campaignId);

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;
    LRESULT OnCreate(WPARAM, LPARAM);
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnLButtonDown(UINT flags, POINT point);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    void OnCloseButton();
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnAdStartedMsg(WPARAM, LPARAM);
    LRESULT OnNoAd(WPARAM, LPARAM);
    LRESULT OnAdStatus(WPARAM, LPARAM);
    void OnAdEnded(bool completed, bool byUser);

private:
    void CreateBrowser();
    void DestroyBrowser();
    void LayoutControls();
    bool HasPage() const { return m_pPage && !m_pPage->IsDestroyed(); }

    CVCallDlg* m_pCallDlg;
    HWND m_hCallDlg;
    std::u16string m_strCampaignId;
    bool m_bReceived;
    bool m_bMuted = false;
    bool m_bAdStarted = false;
    bool m_bCompleted = false;
    DWORD m_dwAdStartTime = 0;
    CBtnEx m_btnClose;
    std::unique_ptr<CEventBrowserWatchTogetherPlayer> m_pPage;
    double m_fAdVolume = 0.0;
};
