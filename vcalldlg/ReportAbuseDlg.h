// The report-abuse dialog: the service's report page for one user (a call participant or a contact)
// in a skinned window with a Close button. The inner dialog builds the page's address, shows a
// loading animation with the connecting text while the page loads, the page once it loaded, and the
// failure text after a navigation error; the page's own cancel closes the whole dialog. GUI thread
// only.
#pragma once

#include "guidlgs/EventBrowserPages.h"
#include "guiutils/AnimGifCntrl.h"
#include "guiutils/BtnEx.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"

#include <memory>

class CVCUser;

class CReportAbuseDlg : public win::ui::Dialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 9441;
    static constexpr UINT kAnimationId = 9442, kAnimationGif = 17034;
    static constexpr int kAnimationSize = 43;

    explicit CReportAbuseDlg(win::ui::Window* parent);
    ~CReportAbuseDlg() override;

    void SetParticipant(CVCUser* participant);
    void SetContact(CGUIUser* contact);
    // The page's address for the reported user: the configured page with the signed-in user's name,
    // the reported user's name and display name and the language, each value percent-encoded. Empty,
    // with the failed flag set, without a reported user or for a page address that is not a web one.
    std::u16string BuildPageAddress();

    // The three states: loading (page made, zero-sized), shown, failed (no page).
    bool IsFailed() const { return m_bFailed; }
    CEventBrowserReportAbuse* Page() const { return m_pPage.get(); }
    CAnimGifCntrl& Animation() { return m_animation; }

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int width, int height);
    LRESULT OnEraseBkgnd(HDC dc);
    LRESULT OnDestroy(WPARAM, LPARAM);
    LRESULT OnPageLoaded(WPARAM, LPARAM);
    LRESULT OnNavigateError(WPARAM, LPARAM);
    LRESULT OnPageCancel(WPARAM, LPARAM);

private:
    void CreateLoadingAnimation();
    void OpenPage();
    void PlaceLoadingAnimation();
    void StopAnimation();
    void ClosePage();

    bool m_bFailed = false;
    std::unique_ptr<CEventBrowserReportAbuse> m_pPage;
    CAnimGifCntrl m_animation;
    CObjPtr<CVCUser> m_pParticipant;
    CObjPtr<CGUIUser> m_pContact;
};

class CReportAbuseBaseDlg : public CVelmoBaseDlg {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT IDD = 9443;
    static constexpr UINT kCloseId = 9444, kClosePicture = 17039;
    static constexpr int kWidth = 600, kHeight = 566;
    static constexpr RECT kPageRect{0, 26, 600, 506};

    CReportAbuseBaseDlg(win::ui::Window* parent, CVCUser* participant);
    CReportAbuseBaseDlg(win::ui::Window* parent, CGUIUser* contact);
    ~CReportAbuseBaseDlg() override;

    CReportAbuseDlg* Inner() const { return m_pInner.get(); }
    CBtnEx& CloseButton() { return m_btnClose; }

protected:
    BOOL OnInitDialog() override;
    LRESULT OnSizeMsg(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(HDC dc);
    void OnCloseButton() { EndDialog(win::ui::IDCANCEL); }
    LRESULT OnCloseMsg(WPARAM, LPARAM)
    {
        EndDialog(win::ui::IDCANCEL);
        return 0;
    }

private:
    void LayoutCloseButton();
    void PlacePage();

    CBtnEx m_btnClose;
    std::unique_ptr<CReportAbuseDlg> m_pInner;
    CObjPtr<CVCUser> m_pParticipant;
    CObjPtr<CGUIUser> m_pContact;
};
