// The wizard's webcam check: it opens the chosen camera in a live preview and asks whether the user
// sees themselves. Yes passes the check (and, for a signed-in user, offers a display photo from the
// preview); "Yes, not clearly" leads to the camera's settings and a better webcam; No leads through
// troubleshooting with the camera list and a second try. A camera that is missing or busy fails the
// check after one retry. The chosen camera is stored as "Video" Camera. Everything but the buttons,
// the list and the preview is painted. GUI thread only: the preview posts its capture results here.
#pragma once

#include "devices/MediaDeviceMgr.h"
#include "guiutils/BtnEx.h"
#include "guiutils/ComboBoxExt.h"
#include "model/BitmapCore.h"
#include "runtime/Observer.h"
#include "settings/CheckPage.h"
#include "settings/StaticCam.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

inline constexpr UINT IDC_CAM_YES = 13548, IDC_CAM_NO = 13549, IDC_CAM_YES_NOT_CLEARLY = 13550,
                      IDC_CAM_TAKE_PHOTO = 13551, IDC_CAM_SKIP = 13552, IDC_CAM_CHECK_AGAIN = 13553,
                      IDC_CAM_LIST = 13571;
// Posted by the page to itself: open the camera again; lParam 0 also fills the camera list anew.
inline constexpr UINT WM_RELOAD_CAMERA = 12025;

class CCameraPage : public CCheckPage, public CCameraNotify, public CObserver {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kAnswerStrip = 13525, kSmallStrip = 13578, kHdBadge = 13594;
    static constexpr COLORREF kLinkColour = RGB(27, 89, 214);
    static constexpr COLORREF kSeparatorColour = RGB(205, 205, 205);
    static constexpr DWORD kStatisticCamera = 39;
    // The pages of the service's web site the links open.
    static constexpr std::u16string_view kTipsPage = u"Help/Video Quality.aspx";
    static constexpr std::u16string_view kStorePage = u"General.aspx?pname=Store";

    enum Link : int { kSupportLink = 0, kChangeLink, kTipsLink, kAdjustLink, kStoreLink, kLinkCount };

    explicit CCameraPage(CCheckAudioVideoDlg* wizard);
    ~CCameraPage() override;

    // ---- CCheckPage ----
    // The webcam tab is chosen: start at loading with the stored camera.
    void Restart() override;
    // The user leaves the tab: idle, the preview stopped.
    void Stop() override;
    void OnLangChanged() override;

    // ---- CCameraNotify ----
    void OnCameraState(int state) override;
    void OnSnapshot(Gdiplus::Bitmap* picture) override;

    // ---- CObserver: the device manager's webcam arrivals and removals ----
    void OnNotify(CEvtBase* event) override;

    void InitCombo();
    void ClearCombo();
    void SaveCamera();
    void UpdateState();
    void Layout();
    // Whether the camera offers a format wider than 800 and higher than 600 pixels.
    static bool IsHDSupported(const CVideoDeviceInfo& device);
    // The width and height pieces of one format text ("YUY2  16 bits 1280 X 720": the 4th and the 6th
    // blank-separated piece); false when the text has fewer pieces.
    static bool FormatSizePieces(std::u16string_view format, std::u16string& width, std::u16string& height);

    int GetState() const { return m_nState; }
    void SetStateForTest(int state) { m_nState = state; }
    const std::u16string& GetCameraPath() const { return m_strCameraPath; }
    const std::u16string& GetCameraName() const { return m_strCameraName; }
    bool IsHD() const { return m_bHD != 0; }
    bool RetryOffered() const { return m_bRetryOffered != 0; }
    bool NoAnswered() const { return m_bNoAnswered != 0; }
    int GetChosenIndex() const { return m_nChosenIndex; }
    const std::vector<std::u16string>& GetNames() const { return m_Names; }
    const RECT& GetLinkRect(int link) const { return m_rcLink[static_cast<size_t>(link)]; }
    // The tips and store addresses the links open.
    static std::u16string TipsAddress();
    static std::u16string StoreAddress();

    CStaticCam& GetPreview() { return m_Preview; }
    CComboBoxExt& GetCameraList() { return m_List; }
    CBtnEx& GetButton(UINT id);

protected:
    BOOL OnInitDialog() override;
    LRESULT OnEraseBkgnd(HDC dc);
    void OnSize(UINT kind, int cx, int cy);
    void OnMouseMove(UINT flags, POINT pt);
    void OnLButtonDown(UINT flags, POINT pt);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnReloadCamera(WPARAM, LPARAM);
    void OnYes();
    void OnNo();
    void OnYesNotClearly();
    void OnTakePhoto();
    void OnSkip();
    void OnCheckAgain();
    void OnSelChangeCamera();
    void OnOK() override {}
    void OnCancel() override {}

private:
    void InitButtons();
    void LoadTexts();
    void SetResult(int result);
    void ClearLinks();
    void OpenChangeWebcam();
    // The device record of a list entry (null for entry 0 and out-of-range rows).
    const CVideoDeviceInfo* EntryRecord(int row) const;

    void DrawState(HDC dc, const RECT& client);
    void DrawHeader(HDC dc, const RECT& client, bool recommendation);
    void DrawTitle(HDC dc, const RECT& client, const std::u16string& text);
    // The red cross (or the green check) 32 px left of the title's start; only with a wizard.
    void DrawMark(HDC dc, const RECT& client, const std::u16string& title, bool passed);
    void DrawSupportLink(HDC dc, const RECT& client, RECT band);
    void DrawSeparator(HDC dc, const RECT& client);

    CBtnEx m_btnYes;
    CBtnEx m_btnNo;
    CBtnEx m_btnYesNotClearly;
    CBtnEx m_btnTakePhoto;
    CBtnEx m_btnSkip;
    CBtnEx m_btnCheckAgain;
    CComboBoxExt m_List;
    CStaticCam m_Preview;
    CMediaDeviceMgr* m_pDeviceMgr; // the subject watched (it outlives its observers)
    int m_nState = 0;
    std::u16string m_strCameraPath;
    std::u16string m_strCameraName;
    int m_bHD = 0;
    int m_bRetryOffered = 0;
    int m_bNoAnswered = 0;
    std::array<RECT, kLinkCount> m_rcLink{};
    std::vector<CVideoDeviceInfo*> m_Records; // entry n's record at n - 1, owned here
    std::vector<std::u16string> m_Names;
    int m_nChosenIndex = 0;
    BitmapCore m_HdBadge;
    bool m_bButtonsMade = false;
};
