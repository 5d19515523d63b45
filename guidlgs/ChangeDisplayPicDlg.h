// The box that offers a picture taken from a participant's video during a call as a display picture:
// the participant's own, or the signed-in user's when the picture is of the user. Save hands the
// picture to the main window, which stores it (and uploads the user's own); Cancel drops it. Modal,
// GUI thread only.
#pragma once

#include "guiutils/BtnEx.h"
#include "guiutils/GuiNotifier.h"
#include "guiutils/VelmoBaseDlg.h"
#include "model/BitmapCore.h"
#include "model/GUIUser.h"

#include <string>

class CChangeDisplayPicDlg : public CVelmoBaseDlg, public CGuiNotifier {
public:
    static constexpr UINT IDD = 6008;
    static constexpr UINT IDC_SAVE = 6323, IDC_CANCEL = 6330;
    static constexpr UINT kButtonStrip = 2017, kIconPicture = 6395;

    // `parent`: the call window, or its side bar while the call window is hidden.
    explicit CChangeDisplayPicDlg(win::ui::Window* parent);
    ~CChangeDisplayPicDlg() override;

    // The picture and whose it may become: the signed-in user when `userId` is exactly their id,
    // else the contact the main window names for it (none when that fails).
    void SetPicture(const BitmapCore& picture, const std::u16string& userId);

    CGUIUser* GetUser() const { return m_pUser.Get(); }
    const BitmapCore& GetPicture() const { return m_Picture; }
    // The question drawn above the picture (empty without a user).
    std::u16string QuestionText() const;
    CBtnEx& GetButton(UINT id) { return id == IDC_SAVE ? m_Save : m_Cancel; }

    void OnLangChanged() override;

    DECLARE_MESSAGE_MAP()

protected:
    LRESULT OnCreate(WPARAM, LPARAM);
    BOOL OnInitDialog() override;
    void OnDraw(HDC dc) override;
    // Enter acts only through a focused button.
    void OnOK() override {}
    void OnBtnSave();
    void OnBtnCancel();

private:
    bool IsOwnUser() const;

    BitmapCore m_Picture;
    BitmapCore m_Icon;
    CObjPtr<CGUIUser> m_pUser;
    CBtnEx m_Save;
    CBtnEx m_Cancel;
};
