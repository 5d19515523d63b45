// The welcome center (module 52 of the main window): a skinned top-level window with its title, the
// audio and video check wizard as its only child and one button at the bottom right, which offers the
// summary once all three checks have a result and closes the window otherwise. It holds the camera
// while it is open (camera-in-use bit 16 of the main window) and tells the main window when it goes;
// the main window observes its subject and answers everything the wizard and its pages ask. GUI
// thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/GUIUser.h"
#include "runtime/ObjPtr.h"

#include <memory>
#include <string>

class CCheckAudioVideoDlg;

inline constexpr UINT IDD_WELCOME_CENTER = 13589;
inline constexpr UINT IDC_WELCOME_CENTER_BUTTON = 13590;

class CWelcomeCenterDlg : public CVelmoBaseDlg, public CGuiNotifier, public CObserver {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kModuleId = 52;
    static constexpr UINT kButtonStrip = 17001;
    // The camera-in-use bit the welcome center holds.
    static constexpr int kCameraInUseBit = 16;

    explicit CWelcomeCenterDlg(win::ui::Window* parent = nullptr);
    ~CWelcomeCenterDlg() override;

    void OnDraw(HDC dc) override;
    void OnNotify(CEvtBase* event) override;
    void OnLangChanged() override;

    // The steps of opening the window, in their order.
    void CreateCloseButton();
    void LoadTexts();
    void ShowWizard();
    void Layout();
    // The bottom button: the summary when every check has a result and it is not shown yet, else
    // closing.
    void OnCloseButton();

    // The bottom button's text, repainted.
    void SetButtonText(const std::u16string& text);
    CBtnEx& GetCloseButton() { return m_btnClose; }
    CCheckAudioVideoDlg* GetWizard() const { return m_pWizard.get(); }
    // Whether the user chose here to start the personal video room, which the main window enters
    // once this window has gone.
    void SetStartsVideoRoom(bool start) { m_bStartVideoRoom = start; }
    bool StartsVideoRoom() const { return m_bStartVideoRoom; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    LRESULT OnCreate(WPARAM, LPARAM);
    LRESULT OnDestroy(WPARAM, LPARAM);

private:
    // The title's place in the body.
    RECT TitleRect() const;

    CBtnEx m_btnClose;
    std::unique_ptr<CCheckAudioVideoDlg> m_pWizard;
    // The signed-in user this window observes (its picture and name changes), null when none.
    CObjPtr<CGUIUser> m_pSignedInUser;
    bool m_bStartVideoRoom = false;
};
